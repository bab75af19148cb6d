/*
 * Keeps one parameter in two forms: its text in string_ and the pair attribute_ and value_. Parse
 * derives the pair from the text, the setters change the pair and mark the node, and Compose
 * rebuilds the text only when that mark is set. The token reader at the end is shared with
 * DwParameterList, which uses it to find where each parameter's text ends before the parameter
 * parses that text itself.
 */
#include "parameter.h"

#include "keyword_tables.h"
#include "mime_tokens.h"
#include "text_builder.h"

namespace {

const char kClassName[] = "DwParameter";

// Shortens the view only (read through Data, which takes no private copy),
// so it cannot fail.
void dropTrailingLineEnds(DwString& text) {
  const char* bytes = text.Data();
  size_t n = text.Length();
  while (n > 0 && (bytes[n - 1] == '\r' || bytes[n - 1] == '\n')) --n;
  text.Resize(n);
}

// The length test keeps a lone quote from counting as both the opening and the closing one.
bool isEnclosedIn(const DwString& text, char mark) {
  size_t n = text.Length();
  return n >= 2 && text[0] == mark && text[n - 1] == mark;
}

}  // namespace

DwCreationHook<DwParameter> DwParameter::creationHook = nullptr;

DwParameter* DwParameter::NewParameter(const DwString& text, DwMessageComponent* parent) {
  return newComponent<DwParameter>(creationHook, text, parent);
}

DwParameter::DwParameter() {
  classId_ = kCidParameter;
  className_ = kClassName;
}

DwParameter::DwParameter(const DwParameter& other)
    : DwMessageComponent(other), attribute_(other.attribute_), value_(other.value_) {
  classId_ = kCidParameter;
  className_ = kClassName;
  dropTrailingLineEnds(attribute_);
  dropTrailingLineEnds(value_);
}

DwParameter::DwParameter(const DwString& text, DwMessageComponent* parent)
    : DwMessageComponent(text, parent) {
  classId_ = kCidParameter;
  className_ = kClassName;
}

DwParameter::~DwParameter() {}

DwParameter& DwParameter::operator=(const DwParameter& other) {
  if (this == &other) return *this;
  DwMessageComponent::operator=(other);
  attribute_ = other.attribute_;
  value_ = other.value_;
  dropTrailingLineEnds(attribute_);
  dropTrailingLineEnds(value_);
  return *this;
}

void DwParameter::Parse() {
  isModified_ = 0;
  // Emptied before the early return, so nothing from an earlier parse survives when the text is
  // empty or incomplete.
  attribute_.Resize(0);
  value_.Resize(0);
  if (string_.IsEmpty()) return;
  DwRfc1521Tokenizer tokenizer(string_);
  DwString raw;
  // For charset="us-ascii" the raw value has 10 characters, and taking 8 from offset 1 gives
  // us-ascii. If the read fails after the attribute, attribute_ is kept and value_ stays empty.
  if (readParameterTokens(tokenizer, attribute_, raw, nullptr)) {
    // A complete quoted-string token carries both of its quotes.
    if (isEnclosedIn(raw, '"'))
      value_.Assign(raw, 1, raw.Length() - 2);
    else
      value_ = raw;
  }
  // Some mailers quote a boundary in single quotes; two of them alone are an
  // empty boundary, which must read as empty.
  if (equalsKeywordNoCase(attribute_, "boundary") && isEnclosedIn(value_, '\''))
    value_.Assign(value_, 1, value_.Length() - 2);
  // Comes after the quotes are removed, so line ends just inside a closing quote are trimmed too.
  dropTrailingLineEnds(value_);
  dropTrailingLineEnds(attribute_);
}

void DwParameter::Compose() {
  // An unmodified parameter keeps its text as received, including its spacing and quoting.
  if (!isModified_) return;
  DwTextBuilder text;
  text.Append(attribute_);
  text.Append("=\"");
  text.Append(value_);
  text.Append("\"");
  // Leaving the modified flag set is the only sign of failure; DwParameterList::Compose checks it.
  if (text.Failed()) return;
  string_ = text.Text();
  isModified_ = 0;
}

DwMessageComponent* DwParameter::Clone() const { return new DwParameter(*this); }

void DwParameter::SetAttribute(const DwString& attribute) {
  MarkModified();
  attribute_ = attribute;
  dropTrailingLineEnds(attribute_);
}

void DwParameter::SetValue(const DwString& value) {
  MarkModified();
  value_ = value;
  dropTrailingLineEnds(value_);
}

bool readParameterTokens(DwRfc1521Tokenizer& tokenizer, DwString& attribute, DwString& value,
                         DwTokenString* span) {
  // The flag tells whether a quoted string will do: not for an attribute, but for a value below.
  if (!seekMimeWord(tokenizer, false)) return false;
  if (span != nullptr) span->StartAt(tokenizer);
  attribute = tokenizer.TokenText();
  tokenizer.Advance();
  if (!seekTSpecial(tokenizer, '=')) return false;
  tokenizer.Advance();
  if (!seekMimeWord(tokenizer, true)) return false;
  value = tokenizer.TokenText();
  tokenizer.Advance();
  // The tokenizer must already be past the value, because the span ends where the current token
  // begins.
  if (span != nullptr) span->ExtendUpTo(tokenizer);
  return true;
}
