/*
 * Cuts a header block into fields and joins them again, holding them in fields_ in text order.
 * Parse only finds where each field ends, through fieldLength, and leaves the inside to DwField;
 * Compose concatenates the text the fields deliver. The typed accessors go through FindOrMakeBody,
 * which adds what is missing, so merely reading a header with one can change the block and mark it
 * modified. Use a Has method or FindField to look without that effect.
 */
#include "headers.h"

#include "text_builder.h"

namespace {

const char kClassName[] = "DwHeaders";
const int kFirstSlots = 30;

bool anyBody(const DwFieldBody&) { return true; }

// The length of the field text at p: up to and including an LF that the
// next byte does not continue (SP or HT), or to the end.
size_t fieldLength(const DwString& text, size_t p) {
  const char* s = text.Data();
  size_t n = text.Length();
  // In "A: 1\r\n 2\r\nB: 3\r\n" the LF at 5 is followed by a space and passed over; the one at 9
  // is followed by B, so the first length is 10 and the next 6. At the end of the text the result
  // is 0, which stops the loop in Parse.
  size_t i = p;
  while (i < n) {
    if (s[i++] != '\n') continue;
    if (i == n || (s[i] != ' ' && s[i] != '\t')) break;
  }
  return i - p;
}

}  // namespace

DwCreationHook<DwHeaders> DwHeaders::creationHook = nullptr;

DwHeaders* DwHeaders::NewHeaders(const DwString& text, DwMessageComponent* parent) {
  return newComponent<DwHeaders>(creationHook, text, parent);
}

DwHeaders::DwHeaders() : fields_(kFirstSlots) {
  classId_ = kCidHeaders;
  className_ = kClassName;
}

DwHeaders::DwHeaders(const DwHeaders& other) : DwMessageComponent(other), fields_(kFirstSlots) {
  classId_ = kCidHeaders;
  className_ = kClassName;
  fields_.AppendClonesOf(other.fields_, this);
}

DwHeaders::DwHeaders(const DwString& text, DwMessageComponent* parent)
    : DwMessageComponent(text, parent), fields_(kFirstSlots) {
  classId_ = kCidHeaders;
  className_ = kClassName;
}

DwHeaders::~DwHeaders() {}

DwMessageComponent* DwHeaders::Clone() const { return new DwHeaders(*this); }

DwHeaders& DwHeaders::operator=(const DwHeaders& other) {
  if (this == &other) return *this;
  // The self-assignment test above protects this step, which would otherwise destroy the fields
  // about to be cloned.
  fields_.DeleteAll();
  DwMessageComponent::operator=(other);
  fields_.AppendClonesOf(other.fields_, this);
  if (parent_ != nullptr) parent_->MarkModified();
  return *this;
}

void DwHeaders::Parse() {
  isModified_ = 0;
  fields_.DeleteAll();
  size_t p = 0;
  for (;;) {
    size_t length = fieldLength(string_, p);
    if (length == 0) break;
    DwField* field = DwField::NewField(string_.SubStr(p, length), this);
    if (field != nullptr) field->Parse();
    if (field == nullptr || fields_.Insert(fields_.Count(), field, this) != 0) {
      // Fields that a Compose would write without the rest: none instead.
      delete field;
      // The modified flag is already 0, so Compose leaves the original string_ alone until
      // something marks the headers.
      fields_.DeleteAll();
      return;
    }
    p += length;
  }
}

void DwHeaders::Compose() {
  if (!isModified_) return;
  DwTextBuilder image;
  for (int i = 0; i < fields_.Count(); ++i) {
    DwField* field = fields_.At(i);
    field->Compose();
    // The field could not be composed; stopping before string_ is assigned avoids a block with an
    // outdated line in it.
    if (field->IsModified()) return;
    image.Append(field->GetString());
  }
  if (image.Failed()) return;
  string_ = image.Text();
  isModified_ = 0;
}

DwField& DwHeaders::FieldAt(int index) const { return fields_.Checked(index); }

int DwHeaders::AddField(DwField* field) { return InsertFieldAt(fields_.Count(), field); }

int DwHeaders::InsertFieldAt(int index, DwField* field) {
  if (field == nullptr) return -1;
  int rc = fields_.Insert(index, field, this);
  MarkModified();
  return rc;
}

DwField* DwHeaders::RemoveFieldAt(int index) { return fields_.RemoveMarked(index, this); }

void DwHeaders::DeleteAllFields() { fields_.DeleteAllMarked(this); }

DwField* DwHeaders::FindField(const char* name) const {
  if (name == nullptr) return nullptr;
  for (int i = 0; i < fields_.Count(); ++i) {
    DwField* field = fields_.At(i);
    if (compareIgnoreCase(field->FieldNameText(), name) == 0) return field;
  }
  return nullptr;
}

DwField* DwHeaders::FindField(const DwString& name) const {
  for (int i = 0; i < fields_.Count(); ++i) {
    DwField* field = fields_.At(i);
    if (compareIgnoreCase(field->FieldNameText(), name) == 0) return field;
  }
  return nullptr;
}

DwFieldBody& DwHeaders::FieldBody(const char* name) {
  DwFieldBody* body = FindOrMakeBody(name, anyBody);
  return body != nullptr ? *body : emptySpareNode<DwText>();
}

DwFieldBody* DwHeaders::FindOrMakeBody(const char* name, bool (*fits)(const DwFieldBody&)) {
  DwField* field = FindField(name);
  // Set only for a field that is not yet in fields_, so the failure path deletes a new field but
  // never one the headers already own.
  DwField* added = nullptr;
  if (field == nullptr) {
    field = added = DwField::NewField(DwString(), this);
    if (field == nullptr) return nullptr;
    // Compose writes the name in this spelling, while lookups ignore case.
    field->SetFieldNameText(DwString(name));
  }
  // A body of another class than the name calls for is there when the
  // field was renamed or given a body by hand; it is replaced like a
  // missing one, so the caller always gets the class it asked for.
  DwFieldBody* body = field->FieldBody();
  if (body != nullptr && fits(*body)) return body;
  body = createFieldBody(field->FieldNameText(), DwString(), field);
  // A creation hook may return a class that does not fit, and TypedBody would then cast it
  // wrongly, so that counts as failure. The insert is tested last and runs only with a usable
  // body, so a failure adds no empty field.
  if (body == nullptr || !fits(*body) ||
      (added != nullptr && fields_.Insert(fields_.Count(), added, this) != 0)) {
    delete body;
    delete added;
    return nullptr;
  }
  // This deletes a body that did not fit, and its content with it: the replacement was made from
  // an empty text.
  field->SetFieldBody(body);
  MarkModified();
  return body;
}
