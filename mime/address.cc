/*
 * Holds what mailboxes and groups share, the class identity and the valid flag, and quotes display
 * names for composed text. IsMailbox and IsGroup compare classId_, which each constructor here
 * sets to kCidAddress, so a derived constructor must set its own id afterwards.
 */
#include "address.h"

#include "tokenizer.h"

namespace {

const char kClassName[] = "DwAddress";

bool isPlainPhrase(const DwString& name) {
  DwRfc822Tokenizer tokenizer(name);
  for (int type = tokenizer.TokenType(); type != kTokenNull; type = tokenizer.Advance())
    if (type != kTokenAtom && type != kTokenQuotedString) return false;
  return true;
}

}  // namespace

DwAddress::DwAddress() : isValid_(0) {
  classId_ = kCidAddress;
  className_ = kClassName;
}

DwAddress::DwAddress(const DwAddress& other) : DwFieldBody(other), isValid_(other.isValid_) {
  classId_ = kCidAddress;
  className_ = kClassName;
}

DwAddress::DwAddress(const DwString& text, DwMessageComponent* parent)
    : DwFieldBody(text, parent), isValid_(0) {
  classId_ = kCidAddress;
  className_ = kClassName;
}

DwAddress& DwAddress::operator=(const DwAddress& other) {
  if (this == &other) return *this;
  DwFieldBody::operator=(other);
  isValid_ = other.isValid_;
  return *this;
}

void appendPhrase(DwTextBuilder& text, const DwString& name) {
  // "J. Doe" holds a special, the dot, and so gets quotes; an empty name has no tokens, counts as
  // plain and appends nothing.
  if (isPlainPhrase(name)) {
    text.Append(name);
    return;
  }
  text.Append("\"", 1);
  const char* p = name.Data();
  for (size_t i = 0; i < name.Length(); ++i) {
    if (p[i] == '"' || p[i] == '\\') text.Append("\\", 1);
    text.Append(p + i, 1);
  }
  text.Append("\"", 1);
}
