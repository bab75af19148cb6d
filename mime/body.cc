#include "body.h"

#include <stdlib.h>

#include "entity.h"
#include "keyword_tables.h"
#include "nesting.h"
#include "text_builder.h"

namespace {

const char kClassName[] = "DwBody";
const int kFirstSlots = 10;

struct Delimiter {
  size_t start;    // where the text before the delimiter ends
  size_t next;     // after the delimiter line: where the next part begins
  bool isClosing;  // the boundary was followed by "--"
};

// Finds the boundary lines of one body text. The search for a delimiter
// without its two hyphens runs only where no regular one follows anywhere
// in the rest; the search remembers where a regular search last failed, so
// that the parts found by the bare search do not each scan the rest again.
class DelimiterSearch {
 public:
  DelimiterSearch(const DwString& text, const DwString& boundary)
      : s_(text.Data()),
        n_(text.Length()),
        b_(boundary.Data()),
        m_(boundary.Length()),
        regularFailedFrom_(text.Length() + 1) {}

  // The next delimiter at or after p; false (start and next both at the
  // end) when there is none.
  bool Find(size_t p, Delimiter& found) {
    size_t end = 0;
    bool hit = false;
    if (p < regularFailedFrom_) {
      hit = FindRegular(p, found.start, end);
      // Searches start at 0 or right after an LF, where a regular match
      // at the start is the same as one after that LF: so a failure from p
      // holds for every later start too.
      if (!hit) regularFailedFrom_ = p;
    }
    if (!hit) hit = FindBare(p, found.start, end);
    if (!hit) {
      found.start = found.next = n_;
      found.isClosing = false;
      return false;
    }
    found.isClosing = end + 1 < n_ && s_[end] == '-' && s_[end + 1] == '-';
    if (found.isClosing) end += 2;
    while (end < n_ && s_[end] != '\n') ++end;
    found.next = end < n_ ? end + 1 : n_;
    return true;
  }

 private:
  // The m_ boundary bytes at i, ending early as equal at a NUL on both
  // sides. REQUIRES: i + m_ <= n_.
  bool BoundaryAt(size_t i) const {
    for (size_t k = 0; k < m_; ++k) {
      if (s_[i + k] != b_[k]) return false;
      if (b_[k] == '\0') return true;
    }
    return true;
  }
  bool HyphensAt(size_t i) const { return s_[i] == '-' && s_[i + 1] == '-'; }

  bool FindRegular(size_t p, size_t& start, size_t& end) const {
    if (p + m_ + 1 < n_ && HyphensAt(p) && BoundaryAt(p + 2)) {
      start = p;
      end = p + m_ + 2;
      return true;
    }
    for (size_t i = p; i + m_ + 2 < n_; ++i) {
      if (s_[i] == '\n' && HyphensAt(i + 1) && BoundaryAt(i + 3)) {
        start = i;
        end = i + m_ + 3;
        return true;
      }
      if (s_[i] == '\r' && s_[i + 1] == '\n' && s_[i + 2] == '-' && i + m_ + 3 < n_ &&
          s_[i + 3] == '-' && BoundaryAt(i + 4)) {
        start = i;
        end = i + m_ + 4;
        return true;
      }
    }
    return false;
  }

  bool FindBare(size_t p, size_t& start, size_t& end) const {
    if (p + m_ + 1 < n_ && BoundaryAt(p)) {
      start = p;
      end = p + m_;
      return true;
    }
    for (size_t i = p; i + m_ + 2 < n_; ++i) {
      if (s_[i] == '\n' && BoundaryAt(i + 1)) {
        start = i;
        end = i + 1 + m_;
        return true;
      }
      if (s_[i] == '\r' && s_[i + 1] == '\n' && i + m_ + 1 < n_ && BoundaryAt(i + 2)) {
        start = i;
        end = i + 2 + m_;
        return true;
      }
    }
    return false;
  }

  const char* s_;
  size_t n_;
  const char* b_;
  size_t m_;
  size_t regularFailedFrom_;
};

}  // namespace

DwCreationHook<DwBody> DwBody::creationHook = nullptr;

DwBody* DwBody::NewBody(const DwString& text, DwMessageComponent* parent) {
  return newComponent<DwBody>(creationHook, text, parent);
}

DwBody::DwBody() : parts_(kFirstSlots), message_(nullptr) {
  classId_ = kCidBody;
  className_ = kClassName;
}

DwBody::DwBody(const DwBody& other)
    : DwMessageComponent(other),
      preamble_(other.preamble_),
      epilogue_(other.epilogue_),
      parts_(kFirstSlots),
      message_(nullptr) {
  classId_ = kCidBody;
  className_ = kClassName;
  CopyChildrenOf(other);
}

DwBody::DwBody(const DwString& text, DwMessageComponent* parent)
    : DwMessageComponent(text, parent), parts_(kFirstSlots), message_(nullptr) {
  classId_ = kCidBody;
  className_ = kClassName;
}

DwBody::~DwBody() { delete message_; }

DwMessageComponent* DwBody::Clone() const { return new DwBody(*this); }

DwBody& DwBody::operator=(const DwBody& other) {
  if (this == &other) return *this;
  parts_.DeleteAll();
  delete message_;
  message_ = nullptr;
  DwMessageComponent::operator=(other);
  preamble_ = other.preamble_;
  epilogue_ = other.epilogue_;
  CopyChildrenOf(other);
  if (parent_ != nullptr) parent_->MarkModified();
  return *this;
}

// A copy made detached (the copy constructor) always fits, as the source
// does; one made in a tree may not.
void DwBody::CopyChildrenOf(const DwBody& other) {
  for (int i = 0; i < other.parts_.Count(); ++i) {
    const DwBodyPart* source = other.parts_.At(i);
    if (!fitsBelow(this, nestingHeight(*source))) continue;
    DwBodyPart* copy = static_cast<DwBodyPart*>(source->Clone());
    if (copy == nullptr) break;
    if (parts_.Insert(parts_.Count(), copy, this) != 0) {
      delete copy;
      break;
    }
  }
  if (other.message_ != nullptr && fitsBelow(this, nestingHeight(*other.message_))) {
    message_ = static_cast<DwMessage*>(other.message_->Clone());
    if (message_ != nullptr) message_->SetParent(this);
  }
}

int DwBody::ParentType() const {
  const DwEntity* entity = dynamic_cast<const DwEntity*>(parent_);
  if (entity == nullptr || !entity->Headers().HasContentType()) return kTypeNull;
  return entity->Headers().ContentType().Type();
}

void DwBody::Parse() {
  isModified_ = 0;
  parts_.DeleteAll();
  delete message_;
  message_ = nullptr;
  preamble_.Resize(0);
  epilogue_.Resize(0);
  if (!fitsBelow(this, 1)) return;
  int type = ParentType();
  if (type == kTypeMultipart) {
    ParseMultipart();
  } else if (type == kTypeMessage) {
    message_ = DwMessage::NewMessage(string_, this);
    if (message_ != nullptr) message_->Parse();
  }
}

bool DwBody::AddParsedPart(size_t start, size_t end) {
  DwBodyPart* part = DwBodyPart::NewBodyPart(string_.SubStr(start, end - start), this);
  if (part == nullptr) return false;
  part->Parse();
  if (parts_.Insert(parts_.Count(), part, this) != 0) {
    delete part;
    return false;
  }
  return true;
}

void DwBody::ParseMultipart() {
  DwEntity* entity = static_cast<DwEntity*>(parent_);
  DwString boundary = entity->Headers().ContentType().Boundary();
  // Without a boundary every line that begins with two hyphens would be a
  // delimiter and the content would be cut apart: such a body stays whole.
  if (boundary.IsEmpty()) return;
  DelimiterSearch search(string_, boundary);
  size_t n = string_.Length();
  Delimiter found;
  if (!search.Find(0, found)) return;
  preamble_ = string_.SubStr(0, found.start);
  size_t start = found.next;
  // The parts up to the closing delimiter, then once more the parts that
  // follow a delimiter in the epilogue, the text before it dropped.
  for (int run = 0; run < 2; ++run) {
    if (run == 1) {
      if (!search.Find(start, found)) return;
      start = found.next;
    }
    bool closed = false;
    while (!closed) {
      bool hit = search.Find(start, found);
      if (!AddParsedPart(start, hit ? found.start : n)) return;
      if (!hit) {
        epilogue_.Resize(0);
        return;
      }
      start = found.next;
      closed = found.isClosing;
    }
    epilogue_ = string_.SubStr(start, n - start);
  }
}

void DwBody::Compose() {
  if (!isModified_) return;
  int type = ParentType();
  if (type == kTypeMultipart) {
    ComposeMultipart();
    return;
  }
  if (type == kTypeMessage && message_ != nullptr) {
    message_->Compose();
    string_ = message_->GetString();
  }
  isModified_ = 0;
}

void DwBody::ComposeMultipart() {
  DwEntity* entity = static_cast<DwEntity*>(parent_);
  DwString boundary = entity->Headers().ContentType().Boundary();
  DwTextBuilder image;
  image.Append(preamble_);
  for (int i = 0; i < parts_.Count(); ++i) {
    DwBodyPart* part = parts_.At(i);
    part->Compose();
    image.Append("\r\n--");
    image.Append(boundary);
    image.Append("\r\n");
    image.Append(part->GetString());
  }
  image.Append("\r\n--");
  image.Append(boundary);
  image.Append("--\r\n");
  image.Append(epilogue_);
  if (image.Failed()) return;
  string_ = image.Text();
  isModified_ = 0;
}

DwBodyPart& DwBody::BodyPartAt(int index) const {
  DwBodyPart* part = parts_.At(index);
  if (part == nullptr) abort();
  return *part;
}

int DwBody::AddBodyPart(DwBodyPart* part) { return InsertBodyPartAt(parts_.Count(), part); }

int DwBody::InsertBodyPartAt(int index, DwBodyPart* part) {
  if (part == nullptr || !fitsBelow(this, nestingHeight(*part))) return -1;
  return parts_.InsertMarked(index, part, this);
}

DwBodyPart* DwBody::RemoveBodyPartAt(int index) { return parts_.RemoveMarked(index, this); }

void DwBody::DeleteAllBodyParts() { parts_.DeleteAllMarked(this); }

int DwBody::SetMessage(DwMessage* message) {
  if (message == message_) return 0;
  if (message != nullptr && !fitsBelow(this, nestingHeight(*message))) return -1;
  delete message_;
  message_ = message;
  if (message_ != nullptr) message_->SetParent(this);
  MarkModified();
  return 0;
}

void DwBody::SetPreamble(const DwString& text) {
  preamble_ = text;
  MarkModified();
}

void DwBody::SetEpilogue(const DwString& text) {
  epilogue_ = text;
  MarkModified();
}
