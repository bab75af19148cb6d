#include "mechanism.h"

#include "keyword_tables.h"
#include "tokenizer.h"

namespace {
const char kClassName[] = "DwMechanism";
}

DwCreationHook<DwMechanism> DwMechanism::creationHook = nullptr;

DwMechanism* DwMechanism::NewMechanism(const DwString& text, DwMessageComponent* parent) {
  return newComponent<DwMechanism>(creationHook, text, parent);
}

DwMechanism::DwMechanism() : encoding_(kCteNull) {
  classId_ = kCidMechanism;
  className_ = kClassName;
}

DwMechanism::DwMechanism(const DwMechanism& other)
    : DwFieldBody(other), encoding_(other.encoding_) {
  classId_ = kCidMechanism;
  className_ = kClassName;
}

DwMechanism::DwMechanism(const DwString& text, DwMessageComponent* parent)
    : DwFieldBody(text, parent), encoding_(kCteNull) {
  classId_ = kCidMechanism;
  className_ = kClassName;
}

DwMechanism::~DwMechanism() {}

DwMechanism& DwMechanism::operator=(const DwMechanism& other) {
  if (this == &other) return *this;
  DwFieldBody::operator=(other);
  encoding_ = other.encoding_;
  return *this;
}

// The keyword is the text's one word. A comment or quoted string that the
// text ends inside ends it, as a reader that takes what it can would see it.
// A word that only begins like a keyword ("7-bit") is unknown, as it is for
// the keyword table itself.
void DwMechanism::Parse() {
  isModified_ = 0;
  encoding_ = string_.IsEmpty() ? kCteNull : kCteUnknown;
  DwRfc1521Tokenizer tokenizer(string_);
  DwString keyword;
  for (; tokenizer.TokenType() > kTokenNull; tokenizer.Advance()) {
    if (tokenizer.TokenType() == kTokenComment) continue;
    // A second word, a tspecial or a quoted string: no keyword.
    if (tokenizer.TokenType() != kTokenMimeToken || !keyword.IsEmpty()) return;
    keyword = tokenizer.TokenText();
  }
  if (!keyword.IsEmpty()) encoding_ = transferEncodingFromText(keyword);
}

void DwMechanism::Compose() { isModified_ = 0; }

DwMessageComponent* DwMechanism::Clone() const { return new DwMechanism(*this); }

int DwMechanism::SetEncoding(int code) {
  if (code >= kCte7bit && code <= kCteUuencode) {
    DwString text;
    transferEncodingToText(code, text);
    if (text.IsEmpty()) return -1;
    string_ = text;
  }
  encoding_ = code;
  MarkModified();
  return 0;
}
