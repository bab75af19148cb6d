#include "entity.h"

#include "nesting.h"
#include "spare_node.h"
#include "text_builder.h"

namespace {

const char kEntityName[] = "DwEntity";
const char kMessageName[] = "DwMessage";
const char kBodyPartName[] = "DwBodyPart";

// Where the header text ends and the body text begins.
struct HeaderSplit {
  size_t headerEnd;
  size_t bodyStart;
};

// The test is loose: a ":" or "=" anywhere in the line is enough, so a body line such as "see:
// below" that follows the header without an empty line counts as header.
bool isHeaderLine(const char* line, size_t length) {
  if (length > 0 && (line[0] == ' ' || line[0] == '\t')) return true;
  for (size_t i = 0; i < length; ++i) {
    if (line[i] == ':' || line[i] == '=') return true;
  }
  return false;
}

// For "A: 1" CR LF CR LF "Hi" the empty line starts at 6: the header ends at 6, the body starts at
// 8, and the two bytes between belong to neither.
HeaderSplit splitHeader(const DwString& text) {
  const char* s = text.Data();
  size_t n = text.Length();
  size_t p = 0;
  while (p < n) {
    size_t lf = text.Find('\n', p);
    // A last line without LF is not tested and stays in the header, so "Hello" alone is all
    // header.
    if (lf == DwString::npos) break;
    // A bare LF ends a line too; lf > p keeps the look back for CR inside the current line.
    size_t contentEnd = lf > p && s[lf - 1] == '\r' ? lf - 1 : lf;
    if (contentEnd == p) return {p, lf + 1};
    // Nothing is dropped here: the line that ended the header is the first line of the body.
    if (!isHeaderLine(s + p, contentEnd - p)) return {p, p};
    p = lf + 1;
  }
  return {n, n};
}

}  // namespace

DwEntity::DwEntity() : headers_(nullptr), body_(nullptr) {
  classId_ = kCidEntity;
  className_ = kEntityName;
  MakeMissingChildren();
}

DwEntity::DwEntity(const DwEntity& other)
    : DwMessageComponent(other), headers_(nullptr), body_(nullptr) {
  classId_ = kCidEntity;
  className_ = kEntityName;
  CopyChildrenOf(other);
}

// Until Parse is called the headers and body are empty even when the text is not.
DwEntity::DwEntity(const DwString& text, DwMessageComponent* parent)
    : DwMessageComponent(text, parent), headers_(nullptr), body_(nullptr) {
  classId_ = kCidEntity;
  className_ = kEntityName;
  MakeMissingChildren();
}

DwEntity::DwEntity(const char* bytes, size_t length, DwMessageComponent* parent)
    : DwMessageComponent(bytes, length, parent), headers_(nullptr), body_(nullptr) {
  classId_ = kCidEntity;
  className_ = kEntityName;
  MakeMissingChildren();
}

DwEntity::~DwEntity() {
  delete headers_;
  delete body_;
}

// Leaves existing children alone, so it can be called again: Parse does so to retry a child that
// could not be made earlier.
void DwEntity::MakeMissingChildren() {
  if (headers_ == nullptr) headers_ = DwHeaders::NewHeaders(DwString(), this);
  if (body_ == nullptr) body_ = DwBody::NewBody(DwString(), this);
}

// The copy constructor's copy is detached and fits as the source does; an
// assignment's may hang deeper in a tree, and then its body keeps only its
// text.
void DwEntity::CopyChildrenOf(const DwEntity& other) {
  headers_ = static_cast<DwHeaders*>(other.Headers().Clone());
  if (headers_ != nullptr) headers_->SetParent(this);
  if (fitsBelow(this, nestingHeight(other) - 1)) {
    body_ = static_cast<DwBody*>(other.Body().Clone());
    if (body_ != nullptr) body_->SetParent(this);
  } else {
    body_ = DwBody::NewBody(other.Body().GetString(), this);
  }
  MakeMissingChildren();
}

DwEntity& DwEntity::operator=(const DwEntity& other) {
  // The children are deleted before the other's are cloned, so assigning an entity to itself has
  // to stop here.
  if (this == &other) return *this;
  DwMessageComponent::operator=(other);
  delete headers_;
  delete body_;
  // Until the copies are in place, null keeps the getters from handing out deleted nodes.
  headers_ = nullptr;
  body_ = nullptr;
  CopyChildrenOf(other);
  if (parent_ != nullptr) parent_->MarkModified();
  return *this;
}

DwHeaders& DwEntity::Headers() const {
  return headers_ != nullptr ? *headers_ : emptySpareNode<DwHeaders>();
}

DwBody& DwEntity::Body() const { return body_ != nullptr ? *body_ : emptySpareNode<DwBody>(); }

void DwEntity::Parse() {
  isModified_ = 0;
  MakeMissingChildren();
  // Without its children the entity cannot be rebuilt: it keeps its text.
  if (headers_ == nullptr || body_ == nullptr) return;
  HeaderSplit split = splitHeader(string_);
  Headers().SetString(string_.SubStr(0, split.headerEnd));
  Body().SetString(string_.SubStr(split.bodyStart, string_.Length() - split.bodyStart));
  Headers().Parse();
  Body().Parse();
}

void DwEntity::Compose() {
  if (!isModified_ || headers_ == nullptr || body_ == nullptr) return;
  DwBody& body = Body();
  DwHeaders& headers = Headers();
  body.Compose();
  headers.Compose();
  // A child still marked modified could not be composed, and joining its old text would lose the
  // change.
  if (body.IsModified() || headers.IsModified()) return;
  DwTextBuilder image;
  image.Append(headers.GetString());
  // Writes the empty line that the split dropped; an entity that was split without one gains it
  // here.
  image.Append("\r\n");
  image.Append(body.GetString());
  if (image.Failed()) return;
  string_ = image.Text();
  isModified_ = 0;
}

DwCreationHook<DwMessage> DwMessage::creationHook = nullptr;

DwMessage* DwMessage::NewMessage(const DwString& text, DwMessageComponent* parent) {
  return newComponent<DwMessage>(creationHook, text, parent);
}

// The DwEntity constructor has already made the children and set its own identity, which is
// replaced here.
DwMessage::DwMessage() {
  classId_ = kCidMessage;
  className_ = kMessageName;
}

DwMessage::DwMessage(const DwMessage& other) : DwEntity(other) {
  classId_ = kCidMessage;
  className_ = kMessageName;
}

DwMessage::DwMessage(const DwString& text, DwMessageComponent* parent) : DwEntity(text, parent) {
  classId_ = kCidMessage;
  className_ = kMessageName;
}

DwMessage::DwMessage(const char* bytes, size_t length, DwMessageComponent* parent)
    : DwEntity(bytes, length, parent) {
  classId_ = kCidMessage;
  className_ = kMessageName;
}

DwMessageComponent* DwMessage::Clone() const { return new DwMessage(*this); }

DwMessage& DwMessage::operator=(const DwMessage& other) {
  DwEntity::operator=(other);
  return *this;
}

DwCreationHook<DwBodyPart> DwBodyPart::creationHook = nullptr;

DwBodyPart* DwBodyPart::NewBodyPart(const DwString& text, DwMessageComponent* parent) {
  return newComponent<DwBodyPart>(creationHook, text, parent);
}

// As in DwMessage, the identity set by the DwEntity constructor is replaced.
DwBodyPart::DwBodyPart() {
  classId_ = kCidBodyPart;
  className_ = kBodyPartName;
}

DwBodyPart::DwBodyPart(const DwBodyPart& other) : DwEntity(other) {
  classId_ = kCidBodyPart;
  className_ = kBodyPartName;
}

DwBodyPart::DwBodyPart(const DwString& text, DwMessageComponent* parent)
    : DwEntity(text, parent) {
  classId_ = kCidBodyPart;
  className_ = kBodyPartName;
}

DwMessageComponent* DwBodyPart::Clone() const { return new DwBodyPart(*this); }

DwBodyPart& DwBodyPart::operator=(const DwBodyPart& other) {
  DwEntity::operator=(other);
  return *this;
}
