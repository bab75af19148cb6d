/*
 * Turns each flat accessor into a short walk through the owned node tree: find the headers, reach
 * one field or the body, then read or write it. Header access starts at Headers(), so a null
 * result there covers both a missing message and missing headers. Reads ask the Has... test before
 * the accessor, because the accessor makes a missing header. Writes instead let it make one and
 * then check with IsInside that the node really hangs in this message. Text goes in through
 * SetNodeText and comes out through ImageOf.
 */
#include "basic_message.h"

BasicMessage::BasicMessage() : message_(DwMessage::NewMessage(DwString(), nullptr)) {}

// The charset is read only here, so later changes to the Content-Type or a TakeMessage do not
// refresh it.
BasicMessage::BasicMessage(DwMessage* message) : message_(message) {
  DwHeaders* headers = Headers();
  if (headers == nullptr || !headers->HasContentType()) return;
  charset_ = headers->ContentType().Charset();
  charset_.ConvertToLowerCase();
}

BasicMessage::~BasicMessage() { delete message_; }

void BasicMessage::TakeMessage(DwMessage* message) {
  // Without this test, passing the message already held would delete it and keep a dangling
  // pointer.
  if (message == message_) return;
  delete message_;
  message_ = message;
}

int BasicMessage::SetAutomaticFields() {
  DwHeaders* headers = Headers();
  if (headers == nullptr) return -1;
  // The version is written first, so a failure at the message id below returns -1 with
  // MIME-Version already set.
  if (SetNodeText(headers->MimeVersion(), *message_, DwString("1.0")) != 0) return -1;
  DwMsgId& id = headers->MessageId();
  if (!IsInside(id, *message_)) return -1;
  return id.NewMessageId();
}

const DwString& BasicMessage::AsString() {
  if (message_ == nullptr) return emptyText_;
  return ImageOf(*message_);
}

int64_t BasicMessage::Date() {
  DwHeaders* headers = Headers();
  if (headers == nullptr || !headers->HasDate()) return -1;
  return headers->Date().ToSeconds();
}

int BasicMessage::SetDate(uint32_t seconds) {
  DwHeaders* headers = Headers();
  if (headers == nullptr) return -1;
  DwDateTime& date = headers->Date();
  if (!IsInside(date, *message_)) return -1;
  date.SetFromSeconds(seconds, 1);
  return 0;
}

const DwString& BasicMessage::TypeStr() { return ContentTypeValue(&DwMediaType::TypeText, emptyText_); }

int BasicMessage::Type() { return ContentTypeValue(&DwMediaType::Type, 0); }

int BasicMessage::SetTypeStr(const DwString& text) { return SetContentTypeValue(&DwMediaType::SetTypeText, text); }

int BasicMessage::SetType(int code) { return SetContentTypeValue(&DwMediaType::SetType, code); }

const DwString& BasicMessage::SubtypeStr() { return ContentTypeValue(&DwMediaType::SubtypeText, emptyText_); }

int BasicMessage::Subtype() { return ContentTypeValue(&DwMediaType::Subtype, 0); }

int BasicMessage::SetSubtypeStr(const DwString& text) {
  return SetContentTypeValue(&DwMediaType::SetSubtypeText, text);
}

int BasicMessage::SetSubtype(int code) { return SetContentTypeValue(&DwMediaType::SetSubtype, code); }

const DwString& BasicMessage::ContentTransferEncodingStr() {
  return HeaderText(&DwHeaders::HasContentTransferEncoding, &DwHeaders::ContentTransferEncoding);
}

int BasicMessage::ContentTransferEncoding() {
  DwHeaders* headers = Headers();
  if (headers == nullptr || !headers->HasContentTransferEncoding()) return 0;
  return headers->ContentTransferEncoding().Encoding();
}

int BasicMessage::SetContentTransferEncodingStr(const DwString& text) {
  return SetHeaderText(&DwHeaders::ContentTransferEncoding, text);
}

int BasicMessage::SetContentTransferEncoding(int code) {
  DwHeaders* headers = Headers();
  if (headers == nullptr) return -1;
  DwMechanism& mechanism = headers->ContentTransferEncoding();
  if (!IsInside(mechanism, *message_)) return -1;
  return mechanism.SetEncoding(code);
}

const DwString& BasicMessage::Body() {
  if (message_ == nullptr) return emptyText_;
  return ImageOf(message_->Body());
}

// DwBody::Parse picks its way of splitting from the parent's Content-Type, so set a multipart type
// and its boundary before the body. Set afterwards, they do not make this class parse the body
// again.
int BasicMessage::SetBody(const DwString& text) {
  if (message_ == nullptr) return -1;
  return SetNodeText(message_->Body(), *message_, text);
}

DwHeaders* BasicMessage::Headers() const {
  if (message_ == nullptr) return nullptr;
  DwHeaders& headers = message_->Headers();
  return IsInside(headers, *message_) ? &headers : nullptr;
}

DwMediaType* BasicMessage::MakeContentType() {
  DwHeaders* headers = Headers();
  if (headers == nullptr) return nullptr;
  DwMediaType& type = headers->ContentType();
  return IsInside(type, *message_) ? &type : nullptr;
}

const DwString& BasicMessage::ImageOf(DwMessageComponent& node) {
  node.Compose();
  return node.GetString();
}

int BasicMessage::SetNodeText(DwMessageComponent& node, const DwMessageComponent& root,
                              const DwString& text) {
  if (!IsInside(node, root)) return -1;
  // The text must be in place before Parse, which builds the node's fields from it.
  node.SetString(text);
  node.Parse();
  return 0;
}

bool BasicMessage::IsInside(const DwMessageComponent& node, const DwMessageComponent& root) {
  // Climbs the parent links from node up. A body under the message matches root at its second
  // step, while a detached node runs out at null and gives false.
  for (const DwMessageComponent* at = &node; at != nullptr; at = at->Parent()) {
    if (at == &root) return true;
  }
  return false;
}
