/*
 * Splits the text of one header line into a name, a raw body text and a typed body, and builds the
 * line again from them. Parse cuts string_ at the colon and passes both parts to createFieldBody,
 * which picks the body's class from a table by name; the new body is then parsed in turn. Compose
 * goes the other way, body first and the line around it second, but only while the modified flag
 * is set, so the setters end with MarkModified. Code that replaces body_ must delete the old one,
 * since the field is its owner.
 */
#include "field.h"

#include "address_list.h"
#include "content_file_type.h"
#include "date_time.h"
#include "disposition_type.h"
#include "dw_text.h"
#include "mailbox_list.h"
#include "mechanism.h"
#include "media_type.h"
#include "msg_id.h"
#include "stamp.h"
#include "text_builder.h"

namespace {

const char kClassName[] = "DwField";

using BodyFactory = DwFieldBody* (*)(const DwString& text, DwMessageComponent* parent);

// The New functions return pointers to different classes, so their addresses do not fit one
// function pointer type. This wrapper converts the result to DwFieldBody* and gives all table rows
// the same signature.
template <class Body, Body* (*New)(const DwString&, DwMessageComponent*)>
DwFieldBody* makeBody(const DwString& text, DwMessageComponent* parent) {
  return New(text, parent);
}

const BodyFactory kMakeText = makeBody<DwText, DwText::NewText>;
const BodyFactory kMakeAddressList = makeBody<DwAddressList, DwAddressList::NewAddressList>;
const BodyFactory kMakeMailboxList = makeBody<DwMailboxList, DwMailboxList::NewMailboxList>;
const BodyFactory kMakeMailbox = makeBody<DwMailbox, DwMailbox::NewMailbox>;
const BodyFactory kMakeDateTime = makeBody<DwDateTime, DwDateTime::NewDateTime>;
const BodyFactory kMakeMsgId = makeBody<DwMsgId, DwMsgId::NewMsgId>;

struct FieldBodyRow {
  const char* name;
  BodyFactory make;
};

// One row per field name with a typed body of its own; every other name
// gets a DwText, "resent-to" among them.
const FieldBodyRow kFieldBodies[] = {
    {"bcc", kMakeAddressList},
    {"cc", kMakeAddressList},
    {"to", kMakeAddressList},
    {"reply-to", kMakeAddressList},
    {"resent-bcc", kMakeAddressList},
    {"resent-cc", kMakeAddressList},
    {"resent-reply-to", kMakeAddressList},
    {"from", kMakeMailboxList},
    {"resent-from", kMakeMailboxList},
    {"sender", kMakeMailbox},
    {"resent-sender", kMakeMailbox},
    {"return-path", kMakeMailbox},
    {"date", kMakeDateTime},
    {"resent-date", kMakeDateTime},
    {"message-id", kMakeMsgId},
    {"resent-message-id", kMakeMsgId},
    {"content-id", kMakeMsgId},
    {"received", makeBody<DwStamp, DwStamp::NewStamp>},
    {"content-type", makeBody<DwMediaType, DwMediaType::NewMediaType>},
    {"content-transfer-encoding", makeBody<DwMechanism, DwMechanism::NewMechanism>},
    {"content-disposition", makeBody<DwDispositionType, DwDispositionType::NewDispositionType>},
    {"x-content-file", makeBody<DwContentFileType, DwContentFileType::NewContentFileType>},
};

bool isWhite(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

DwFieldBodyCreationHook fieldBodyCreationHook = nullptr;

DwFieldBody* createFieldBody(const DwString& fieldName, const DwString& bodyText,
                             DwMessageComponent* parent) {
  // A hook that is set replaces the table completely: its result is returned even when it is null.
  if (fieldBodyCreationHook != nullptr) return fieldBodyCreationHook(fieldName, bodyText, parent);
  for (const FieldBodyRow& row : kFieldBodies) {
    if (compareIgnoreCase(fieldName, row.name) == 0) return row.make(bodyText, parent);
  }
  return kMakeText(bodyText, parent);
}

DwCreationHook<DwField> DwField::creationHook = nullptr;

DwField* DwField::NewField(const DwString& text, DwMessageComponent* parent) {
  return newComponent<DwField>(creationHook, text, parent);
}

DwField::DwField() : body_(nullptr) {
  classId_ = kCidField;
  className_ = kClassName;
}

// body_ starts as null and is filled last; when the clone fails, the copy still has the name and
// the raw body text to compose from.
DwField::DwField(const DwField& other)
    : DwMessageComponent(other), name_(other.name_), bodyText_(other.bodyText_), body_(nullptr) {
  classId_ = kCidField;
  className_ = kClassName;
  body_ = CloneBodyOf(other);
}

DwField::DwField(const DwString& text, DwMessageComponent* parent)
    : DwMessageComponent(text, parent), body_(nullptr) {
  classId_ = kCidField;
  className_ = kClassName;
}

DwField::~DwField() { delete body_; }

DwMessageComponent* DwField::Clone() const { return new DwField(*this); }

DwFieldBody* DwField::CloneBodyOf(const DwField& other) {
  if (other.body_ == nullptr) return nullptr;
  DwFieldBody* body = static_cast<DwFieldBody*>(other.body_->Clone());
  // The clone has to point to this field as its parent, not to the field it was copied from.
  if (body != nullptr) body->SetParent(this);
  return body;
}

DwField& DwField::operator=(const DwField& other) {
  // Without this test a self-assignment would delete body_ and then try to clone the deleted
  // object.
  if (this == &other) return *this;
  DwMessageComponent::operator=(other);
  name_ = other.name_;
  bodyText_ = other.bodyText_;
  delete body_;
  body_ = CloneBodyOf(other);
  if (parent_ != nullptr) parent_->MarkModified();
  return *this;
}

void DwField::Parse() {
  isModified_ = 0;
  const char* text = string_.Data();
  size_t n = string_.Length();
  // For "Subject : Hi \r\n" (15 bytes) the colon is at 8. nameEnd moves back from 8 to 7, start
  // moves from 9 to 10 and end from 15 to 12, giving the name "Subject" and the body text "Hi".
  size_t colon = string_.Find(':');
  // Without a colon the whole text, less trailing white space, becomes the name and the body text
  // is empty.
  if (colon == DwString::npos) colon = n;
  size_t nameEnd = colon;
  while (nameEnd > 0 && isWhite(text[nameEnd - 1])) --nameEnd;
  name_ = string_.SubStr(0, nameEnd);
  size_t start = colon < n ? colon + 1 : n;
  while (start < n && (text[start] == ' ' || text[start] == '\t')) ++start;
  // The line end goes with the trailing white space; a last field of the
  // input that has none keeps every byte of its body.
  size_t end = n;
  while (end > start && isWhite(text[end - 1])) --end;
  bodyText_ = string_.SubStr(start, end - start);
  delete body_;
  // Must follow the two assignments above, because the name selects the class and the body text is
  // what the new body will parse.
  body_ = createFieldBody(name_, bodyText_, this);
  if (body_ != nullptr) body_->Parse();
}

void DwField::Compose() {
  if (!isModified_) return;
  if (body_ != nullptr) {
    body_->Compose();
    // With a typed body present, its text overrides whatever bodyText_ held; without one, the raw
    // text is written as it is.
    bodyText_ = body_->GetString();
  }
  DwTextBuilder image;
  image.Append(name_);
  // The separator is fixed, so a field read as "A:b" comes out as "A: b" once it has been
  // modified.
  image.Append(": ");
  image.Append(bodyText_);
  image.Append("\r\n");
  if (image.Failed()) return;
  string_ = image.Text();
  isModified_ = 0;
}

void DwField::SetFieldNameText(const DwString& name) {
  name_ = name;
  MarkModified();
}

void DwField::SetFieldBodyText(const DwString& text) {
  bodyText_ = text;
  // The old typed body has to go, or the next Compose would overwrite the new text with that
  // body's own.
  delete body_;
  body_ = nullptr;
  MarkModified();
}

void DwField::SetFieldBody(DwFieldBody* body) {
  // Going on with the same pointer would delete the body and then keep it as the current one.
  if (body == body_) return;
  delete body_;
  body_ = body;
  if (body_ != nullptr) body_->SetParent(this);
  MarkModified();
}
