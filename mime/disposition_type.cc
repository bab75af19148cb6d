/*
 * Reads a Content-Disposition body into a type, held as text and as code, plus a parameter list,
 * and writes these back into the field text. Parse makes one pass with a tokenizer: the type word
 * is taken first, then the parameter list continues from the same position. The setters change the
 * parsed pieces and mark the node modified, and Compose rebuilds the text only under that mark, so
 * an untouched field keeps its bytes. Compose writes the type from its text, not from its code,
 * which is why SetType updates both.
 */
#include "disposition_type.h"

#include "keyword_tables.h"
#include "mime_tokens.h"
#include "text_builder.h"

namespace {
const char kClassName[] = "DwDispositionType";
}

DwCreationHook<DwDispositionType> DwDispositionType::creationHook = nullptr;

DwDispositionType* DwDispositionType::NewDispositionType(const DwString& text,
                                                         DwMessageComponent* parent) {
  return newComponent<DwDispositionType>(creationHook, text, parent);
}

DwDispositionType::DwDispositionType() : type_(kDispositionNull) {
  classId_ = kCidDispositionType;
  className_ = kClassName;
}

DwDispositionType::DwDispositionType(const DwDispositionType& other)
    : DwFieldBody(other),
      type_(other.type_),
      typeText_(other.typeText_),
      filename_(other.filename_) {
  classId_ = kCidDispositionType;
  className_ = kClassName;
  parameters_.CopyFrom(other.parameters_, this);
}

DwDispositionType::DwDispositionType(const DwString& text, DwMessageComponent* parent)
    : DwFieldBody(text, parent), type_(kDispositionNull) {
  classId_ = kCidDispositionType;
  className_ = kClassName;
}

DwDispositionType::~DwDispositionType() {}

DwDispositionType& DwDispositionType::operator=(const DwDispositionType& other) {
  // The parameters are deleted before the other's are cloned, so self-assignment would lose them
  // without this check.
  if (this == &other) return *this;
  parameters_.DeleteAll();
  DwFieldBody::operator=(other);
  type_ = other.type_;
  typeText_ = other.typeText_;
  filename_ = other.filename_;
  parameters_.CopyFrom(other.parameters_, this);
  if (parent_ != nullptr) parent_->MarkModified();
  return *this;
}

void DwDispositionType::Parse() {
  isModified_ = 0;
  type_ = kDispositionNull;
  typeText_.Resize(0);
  parameters_.DeleteAll();
  // The old results are cleared before this test, so an empty text leaves code 0, no type text and
  // no parameters.
  if (string_.IsEmpty()) return;
  DwRfc1521Tokenizer tokenizer(string_);
  if (seekMimeWord(tokenizer, false)) {
    typeText_ = tokenizer.TokenText();
    // Steps past the type word so that the parameter list starts behind it.
    tokenizer.Advance();
  }
  parameters_.Parse(tokenizer, string_, this);
  TypeTextToEnum();
}

void DwDispositionType::Compose() {
  if (!isModified_) return;
  // The parameters stay in the list, so a type set later brings them back into the text at the
  // next Compose.
  if (typeText_.IsEmpty()) {
    string_.Resize(0);
    return;
  }
  DwTextBuilder text;
  text.Append(typeText_);
  if (!parameters_.Compose(text, folding_)) return;
  string_ = text.Text();
  isModified_ = 0;
}

DwMessageComponent* DwDispositionType::Clone() const { return cloneWithChildren(*this, &DwDispositionType::NumParameters); }

// SetType(1) on an "inline" field leaves the text "inline", which Compose writes and the next
// Parse reads as code 2 again.
void DwDispositionType::TypeEnumToText() {
  if (type_ == kDispositionInline)
    typeText_ = "inline";
  else if (type_ == kDispositionAttachment)
    typeText_ = "attachment";
}

// A type such as "form-data" is a type all the same: it counts as unknown
// rather than as no type at all.
void DwDispositionType::TypeTextToEnum() {
  if (typeText_.IsEmpty())
    type_ = kDispositionNull;
  else if (equalsKeywordNoCase(typeText_, "attachment"))
    type_ = kDispositionAttachment;
  else if (equalsKeywordNoCase(typeText_, "inline"))
    type_ = kDispositionInline;
  else
    type_ = kDispositionUnknown;
}

void DwDispositionType::SetType(int code) {
  type_ = code;
  TypeEnumToText();
  MarkModified();
}

// Keeps the caller's spelling: "INLINE" gives code 2, but Compose writes "INLINE".
void DwDispositionType::SetTypeText(const DwString& text) {
  typeText_ = text;
  TypeTextToEnum();
  MarkModified();
}

const DwString& DwDispositionType::Filename() {
  return parameters_.FillCache(filename_, "filename", "name");
}

int DwDispositionType::SetFilename(const DwString& filename) {
  if (parameters_.SetValue("filename", "Filename", filename, this) != 0) return -1;
  // The cache follows only after the list took the value, so a failure leaves both as they were.
  filename_ = filename;
  return 0;
}

// Appending is inserting at the current count: with two parameters present the new one gets index
// 2.
int DwDispositionType::AddParameter(DwParameter* parameter) {
  return parameters_.InsertMarked(NumParameters(), parameter, this);
}

int DwDispositionType::InsertParameterAt(int index, DwParameter* parameter) {
  return parameters_.InsertMarked(index, parameter, this);
}

DwParameter* DwDispositionType::RemoveParameterAt(int index) {
  return parameters_.RemoveMarked(index, this);
}

void DwDispositionType::DeleteAllParameters() { parameters_.DeleteAllMarked(this); }
