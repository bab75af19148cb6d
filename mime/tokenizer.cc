/*
 * Cuts a header text into tokens by moving nextStart_ forward through source_. Both tokenizers
 * share ScanNextToken, which settles delimited tokens, single specials and the end itself and
 * leaves just words to the caller; they differ in the class of specials and the types they report.
 * Scans finish through SetToken, which keeps the offsets and the token text in step. DwTokenString
 * reads those offsets to measure a span over its own copy of the same text.
 */
#include "tokenizer.h"

#include "char_class.h"

namespace {
// Skipped between tokens and also ends a word, so both places must use the same set.
const int kSeparatorClasses = kCharWhiteSpace | kCharControl;
}

// --- DwTokenizer ---------------------------------------------------------------

DwTokenizer::DwTokenizer(const DwString& source)
    : source_(source), tokenStart_(0), tokenLength_(0), nextStart_(0), tokenType_(kTokenError) {}

DwTokenizer::DwTokenizer(const char* source)
    : source_(source), tokenStart_(0), tokenLength_(0), nextStart_(0), tokenType_(kTokenError) {}

DwTokenizer::~DwTokenizer() {}

// nextStart_ stays put, so the next scan still begins behind the closing delimiter. The type stays
// too, so a second call can strip another layer: "((a))" becomes "(a)", then "a".
void DwTokenizer::UnwrapToken() {
  if (tokenLength_ <= 1) return;
  char open, close;
  switch (tokenType_) {
    case kTokenComment: open = '('; close = ')'; break;
    case kTokenQuotedString: open = '"'; close = '"'; break;
    case kTokenDomainLiteral: open = '['; close = ']'; break;
    default: return;
  }
  const char* bytes = source_.Data();
  size_t start = tokenStart_;
  size_t length = tokenLength_;
  if (bytes[start] == open) {
    ++start;
    --length;
  }
  if (length > 0 && bytes[start + length - 1] == close) --length;
  SetToken(start, length);
}

void DwTokenizer::ScanQuotedString() { ScanDelimited(0, '"'); }

void DwTokenizer::ScanComment() { ScanDelimited('(', ')'); }

void DwTokenizer::ScanDomainLiteral() { ScanDelimited(0, ']'); }

void DwTokenizer::ScanDelimited(char nestOpen, char close) {
  const char* bytes = source_.Data();
  size_t end = source_.Length();
  // The opening byte at tokenStart_ counts as the first level. "(a(b)c)" takes the depth through
  // 2, 1 and 0 and gives one token of 7 bytes.
  int depth = 1;
  for (size_t i = tokenStart_ + 1; i < end; ++i) {
    char c = bytes[i];
    if (c == '\\') {
      ++i;  // the escaped byte, if the source holds one
    } else if (nestOpen != 0 && c == nestOpen) {
      ++depth;
    } else if (c == close && --depth == 0) {
      // The depth drops only on a closing byte, as the second test runs only after the first
      // holds. Without nesting it is still 1 there, so the first unescaped closing byte ends the
      // token.
      SetToken(tokenStart_, i + 1 - tokenStart_);
      nextStart_ = i + 1;
      return;
    }
  }
  // Replaces the type set before the scan. With nextStart_ at the end, the following scan reports
  // kTokenNull.
  tokenType_ = kTokenError;
  SetToken(tokenStart_, 0);
  nextStart_ = end;
}

bool DwTokenizer::ScanCommonToken() {
  const char* bytes = source_.Data();
  size_t end = source_.Length();
  tokenType_ = kTokenNull;
  size_t start = nextStart_;
  while (start < end && hasCharClass(static_cast<unsigned char>(bytes[start]), kSeparatorClasses))
    ++start;
  SetToken(start, 0);
  if (start >= end) return true;
  switch (bytes[start]) {
    case '"':
      tokenType_ = kTokenQuotedString;
      ScanQuotedString();
      return true;
    case '(':
      tokenType_ = kTokenComment;
      ScanComment();
      return true;
    case '[':
      tokenType_ = kTokenDomainLiteral;
      ScanDomainLiteral();
      return true;
    default:
      // nextStart_ has not moved yet; TakeByte or ScanWord must do it, or the same byte would be
      // scanned again.
      return false;
  }
}

// ScanNextToken has already ruled out a separator or special as the first byte, so a word holds at
// least one byte and the scan advances.
void DwTokenizer::ScanWord(int specialClass) {
  const char* bytes = source_.Data();
  size_t end = tokenStart_;
  while (end < source_.Length() &&
         !hasCharClass(static_cast<unsigned char>(bytes[end]), kSeparatorClasses | specialClass))
    ++end;
  SetToken(tokenStart_, end - tokenStart_);
  nextStart_ = end;
}

bool DwTokenizer::ScanNextToken(int specialClass, int specialType, int wordType) {
  // Runs before the class test, so an opening quote, parenthesis or bracket starts a delimited
  // token even if specialClass contains it.
  if (ScanCommonToken()) return false;
  if (hasCharClass(StartByte(), specialClass)) {
    tokenType_ = specialType;
    TakeByte();
    return false;
  }
  tokenType_ = wordType;
  return true;
}

void DwTokenizer::TakeByte() {
  SetToken(tokenStart_, 1);
  nextStart_ = tokenStart_ + 1;
}

unsigned char DwTokenizer::StartByte() const {
  return static_cast<unsigned char>(source_.Data()[tokenStart_]);
}

void DwTokenizer::SetToken(size_t start, size_t length) {
  tokenStart_ = start;
  tokenLength_ = length;
  token_ = source_.SubStr(start, length);
}

// --- DwRfc822Tokenizer ---------------------------------------------------------

DwRfc822Tokenizer::DwRfc822Tokenizer(const DwString& source) : DwTokenizer(source) { ScanToken(); }

DwRfc822Tokenizer::DwRfc822Tokenizer(const char* source) : DwTokenizer(source) { ScanToken(); }

int DwRfc822Tokenizer::Advance() {
  ScanToken();
  return tokenType_;
}

int DwRfc822Tokenizer::Rewind() {
  // Resetting this offset is enough, because the scan sets the token, its offsets and its type
  // anew.
  nextStart_ = 0;
  ScanToken();
  return tokenType_;
}

void DwRfc822Tokenizer::ScanToken() {
  if (ScanNextToken(kCharSpecial, kTokenSpecial, kTokenAtom)) ScanAtom();
}

void DwRfc822Tokenizer::ScanAtom() { ScanWord(kCharSpecial); }

// --- DwRfc1521Tokenizer --------------------------------------------------------

DwRfc1521Tokenizer::DwRfc1521Tokenizer(const DwString& source) : DwTokenizer(source) {
  ScanToken();
}

DwRfc1521Tokenizer::DwRfc1521Tokenizer(const char* source) : DwTokenizer(source) { ScanToken(); }

int DwRfc1521Tokenizer::Advance() {
  ScanToken();
  return tokenType_;
}

int DwRfc1521Tokenizer::Rewind() {
  nextStart_ = 0;
  ScanToken();
  return tokenType_;
}

void DwRfc1521Tokenizer::ScanToken() {
  if (ScanNextToken(kCharTSpecial, kTokenTSpecial, kTokenMimeToken)) ScanMimeToken();
}

void DwRfc1521Tokenizer::ScanMimeToken() { ScanWord(kCharTSpecial); }

// --- DwTokenString -------------------------------------------------------------

DwTokenString::DwTokenString(const DwString& source) : source_(source), start_(0), length_(0) {}

DwTokenString::~DwTokenString() {}

void DwTokenString::StartAt(const DwTokenizer& tokenizer) {
  start_ = tokenizer.tokenStart_;
  // Relies on the enum values from kTokenSpecial to kTokenMimeToken being contiguous, with the
  // error and end types below them.
  bool realToken = tokenizer.tokenType_ >= kTokenSpecial && tokenizer.tokenType_ <= kTokenMimeToken;
  SetSpan(realToken ? tokenizer.tokenLength_ : 0);
}

void DwTokenString::ExtendThrough(const DwTokenizer& tokenizer) {
  // The guard keeps the unsigned subtraction from wrapping. With start_ 5, a token at 9 of length
  // 3 gives a span of 7.
  if (tokenizer.tokenStart_ >= start_)
    SetSpan(tokenizer.tokenStart_ + tokenizer.tokenLength_ - start_);
}

void DwTokenString::ExtendUpTo(const DwTokenizer& tokenizer) {
  // At the end of the text tokenStart_ is the source length, so the span then takes in everything
  // left, trailing white space included.
  if (tokenizer.tokenStart_ >= start_) SetSpan(tokenizer.tokenStart_ - start_);
}

void DwTokenString::SetSpan(size_t length) {
  length_ = length;
  text_ = source_.SubStr(start_, length_);
}
