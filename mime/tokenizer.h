// Tokenizers of structured header field bodies: DwRfc822Tokenizer cuts a
// text into the tokens of RFC 822 (specials, atoms, comments, quoted strings,
// domain literals) for addresses and message ids; DwRfc1521Tokenizer into
// those of RFC 2045 (tspecials and tokens instead of specials and atoms) for
// media types, dispositions and parameters. DwTokenString records the span of
// the source that a run of tokens covers, spacing included.
//
// Both keep a shared copy of their source and hand out token texts as views
// of it; no token ever reaches beyond the source's length. A quoted string,
// comment or domain literal that the source ends inside is an error token
// (type kTokenError, empty) after which the tokenizer stands at the end.
#ifndef VEXOR_MIME_TOKENIZER_H
#define VEXOR_MIME_TOKENIZER_H

#include <stddef.h>

#include "dw_string.h"

enum DwTokenType {
  kTokenError = -1,  // unterminated quoted string, comment or domain literal
  kTokenNull = 0,    // no more tokens
  kTokenSpecial = 1,
  kTokenAtom = 2,
  kTokenComment = 3,        // parentheses kept
  kTokenQuotedString = 4,   // quotes kept
  kTokenDomainLiteral = 5,  // brackets kept
  kTokenTSpecial = 6,
  kTokenMimeToken = 7,
};

class DwTokenizer {
 public:
  // No token yet: empty, at 0, type kTokenError.
  explicit DwTokenizer(const DwString& source);
  explicit DwTokenizer(const char* source);
  virtual ~DwTokenizer();

  const DwString& TokenText() const { return token_; }
  int TokenType() const { return tokenType_; }
  // Drops the delimiters of a comment, quoted string or domain literal of
  // more than one byte: the opening one if present, then the closing one if
  // present. Any other token stays as it is.
  void UnwrapToken();

 protected:
  // Each scans from the opening byte at tokenStart_ and sets the token, its
  // length and nextStart_; the type is already set and becomes kTokenError
  // when the source ends first. A backslash passes over the next byte.
  void ScanQuotedString();
  void ScanComment();  // parentheses nest
  void ScanDomainLiteral();

  // The next token from nextStart_ on, as both tokenizers cut it: white
  // space and control bytes passed over, then a quoted string, comment or
  // domain literal; else a byte of specialClass alone, as specialType; at
  // the end kTokenNull. Else the token is a word, as wordType, that the
  // caller scans: true then, with tokenStart_ on its first byte.
  bool ScanNextToken(int specialClass, int specialType, int wordType);
  // The token runs from tokenStart_ to the first white space, control byte
  // or byte of the given class, or to the end.
  void ScanWord(int specialClass);

  DwString source_;
  DwString token_;
  size_t tokenStart_;
  size_t tokenLength_;
  size_t nextStart_;
  int tokenType_;

 private:
  friend class DwTokenString;
  // The delimited scans: up to the closing byte at depth 0; nestOpen, when
  // not 0, raises the depth.
  void ScanDelimited(char nestOpen, char close);
  // The common steps of ScanNextToken: true when they settled the token
  // (also at the end); false leaves a special or a word, with tokenStart_
  // on it.
  bool ScanCommonToken();
  // The byte at tokenStart_ alone.
  void TakeByte();
  unsigned char StartByte() const;
  void SetToken(size_t start, size_t length);
};

class DwRfc822Tokenizer : public DwTokenizer {
 public:
  // Both scan the first token at once.
  explicit DwRfc822Tokenizer(const DwString& source);
  explicit DwRfc822Tokenizer(const char* source);

  // The next token's type.
  int Advance();
  // Back to the first token; its type.
  int Rewind();

 private:
  void ScanToken();
  // An atom: up to white space, a control byte or a special.
  void ScanAtom();
};

class DwRfc1521Tokenizer : public DwTokenizer {
 public:
  explicit DwRfc1521Tokenizer(const DwString& source);
  explicit DwRfc1521Tokenizer(const char* source);

  int Advance();
  int Rewind();

 private:
  void ScanToken();
  // A token: up to white space, a control byte or a tspecial.
  void ScanMimeToken();
};

// The character of a special token, or 0 for any other token.
inline char specialOf(const DwTokenizer& tokenizer) {
  return tokenizer.TokenType() == kTokenSpecial ? tokenizer.TokenText()[0] : '\0';
}

class DwTokenString {
 public:
  // REQUIRES: the text that the tokenizers passed to the operations read.
  explicit DwTokenString(const DwString& source);
  virtual ~DwTokenString();

  // The span is the current token (empty at the end or on an error token).
  void StartAt(const DwTokenizer& tokenizer);
  // The span grows through the current token; a token before the span's
  // start changes nothing.
  void ExtendThrough(const DwTokenizer& tokenizer);
  // The span grows up to, not into, the current token; likewise.
  void ExtendUpTo(const DwTokenizer& tokenizer);
  const DwString& Text() const { return text_; }

 private:
  void SetSpan(size_t length);

  DwString source_;
  DwString text_;
  size_t start_;
  size_t length_;
};

#endif
