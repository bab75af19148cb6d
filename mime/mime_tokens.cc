/*
 * Moves a tokenizer forward to a wanted token and leaves it there, so that the caller can read the
 * token and then advance itself.
 */
#include "mime_tokens.h"

namespace {

// kTokenNull and kTokenError both end a search.
bool hasToken(const DwTokenizer& tokenizer) { return tokenizer.TokenType() > kTokenNull; }

}  // namespace

bool isTSpecialToken(const DwTokenizer& tokenizer, char c) {
  return tokenizer.TokenType() == kTokenTSpecial && tokenizer.TokenText().Length() == 1 &&
         tokenizer.TokenText().Data()[0] == c;
}

bool seekMimeWord(DwRfc1521Tokenizer& tokenizer, bool quotedToo) {
  for (; hasToken(tokenizer); tokenizer.Advance()) {
    int type = tokenizer.TokenType();
    if (type == kTokenMimeToken || (quotedToo && type == kTokenQuotedString)) return true;
    if (isTSpecialToken(tokenizer, ';')) return false;
  }
  return false;
}

bool seekTSpecial(DwRfc1521Tokenizer& tokenizer, char c) {
  for (; hasToken(tokenizer); tokenizer.Advance()) {
    // Tested before the ";" stop below; in the other order a search for ";" itself would fail.
    if (isTSpecialToken(tokenizer, c)) return true;
    if (isTSpecialToken(tokenizer, ';')) return false;
  }
  return false;
}
