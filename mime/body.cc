#include "body.h"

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

// A search pattern: `hyphens` hyphens, then the boundary bytes, with the
// prefix table of the linear-time (Knuth-Morris-Pratt) matcher.
class BoundaryPattern {
 public:
  BoundaryPattern(size_t hyphens, const char* boundary, size_t length)
      : hyphens_(hyphens), boundary_(boundary), length_(hyphens + length),
        prefix_(new size_t[hyphens + length]) {
    if (prefix_ == nullptr) return;
    prefix_[0] = 0;
    for (size_t i = 1, k = 0; i < length_; ++i) {
      while (k > 0 && At(i) != At(k)) k = prefix_[k - 1];
      if (At(i) == At(k)) ++k;
      prefix_[i] = k;
    }
  }
  ~BoundaryPattern() { delete[] prefix_; }
  BoundaryPattern(const BoundaryPattern&) = delete;
  BoundaryPattern& operator=(const BoundaryPattern&) = delete;

  bool IsReady() const { return prefix_ != nullptr; }

  // The first place q >= from in s where the pattern stands and `take(q)`
  // says 1; `take` says -1 to end the search (then npos), 0 to go on.
  template <class Take>
  size_t Scan(const char* s, size_t n, size_t from, Take take) const {
    for (size_t i = from, k = 0; i < n; ++i) {
      while (k > 0 && s[i] != At(k)) k = prefix_[k - 1];
      if (s[i] == At(k)) ++k;
      if (k < length_) continue;
      size_t q = i + 1 - length_;
      int verdict = take(q);
      if (verdict > 0) return q;
      if (verdict < 0) break;
      k = prefix_[k - 1];
    }
    return DwString::npos;
  }

 private:
  char At(size_t k) const { return k < hyphens_ ? '-' : boundary_[k - hyphens_]; }

  size_t hyphens_;
  const char* boundary_;
  size_t length_;
  size_t* prefix_;
};

// Finds the boundary lines of one body text. A delimiter is "--" and the
// boundary at the start of a line (or at the search start); the boundary
// without its hyphens counts only where no regular delimiter follows
// anywhere in the rest. The boundary is compared as a prefix, and a NUL
// byte that both sides hold ends the comparison as equal, so the pattern is
// the boundary up to its first NUL; the room a delimiter needs before the
// end of the text is counted with the whole boundary length. Both searches
// run in time linear in the text, and the search remembers where a regular
// search failed, so that the parts found by the bare search do not each
// scan the rest again.
class DelimiterSearch {
 public:
  DelimiterSearch(const DwString& text, const DwString& boundary)
      : s_(text.Data()),
        n_(text.Length()),
        m_(boundary.Length()),
        regular_(2, boundary.Data(), patternLength(boundary)),
        bare_(0, boundary.Data(), patternLength(boundary)),
        regularFailedFrom_(text.Length() + 1) {}

  // False when the pattern tables could not be had.
  bool IsReady() const { return regular_.IsReady() && bare_.IsReady(); }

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
  static size_t patternLength(const DwString& boundary) {
    const char* b = boundary.Data();
    for (size_t k = 0; k < boundary.Length(); ++k)
      if (b[k] == '\0') return k + 1;
    return boundary.Length();
  }

  bool CrLfBefore(size_t q, size_t p) const {
    return q >= p + 2 && s_[q - 2] == '\r' && s_[q - 1] == '\n';
  }
  bool LfBefore(size_t q, size_t p) const { return q >= p + 1 && s_[q - 1] == '\n'; }

  // "--" and the boundary at q: at p itself, or after an LF or CR LF.
  bool FindRegular(size_t p, size_t& start, size_t& end) const {
    size_t q = regular_.Scan(s_, n_, p, [&](size_t at) {
      if (at + m_ + 1 >= n_) return -1;
      return at == p || LfBefore(at, p) ? 1 : 0;
    });
    if (q == DwString::npos) return false;
    start = CrLfBefore(q, p) ? q - 2 : LfBefore(q, p) ? q - 1 : q;
    end = q + m_ + 2;
    return true;
  }

  // The boundary alone at q: at p itself or after an LF (each with one byte
  // of room more), or after a CR LF.
  bool FindBare(size_t p, size_t& start, size_t& end) const {
    size_t q = bare_.Scan(s_, n_, p, [&](size_t at) {
      if (at + m_ >= n_) return -1;
      if (CrLfBefore(at, p)) return 1;
      return (at == p || LfBefore(at, p)) && at + m_ + 1 < n_ ? 1 : 0;
    });
    if (q == DwString::npos) return false;
    start = CrLfBefore(q, p) ? q - 2 : LfBefore(q, p) ? q - 1 : q;
    end = q + m_;
    return true;
  }

  const char* s_;
  size_t n_;
  size_t m_;
  BoundaryPattern regular_;
  BoundaryPattern bare_;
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
  if (!search.IsReady()) return;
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
      if (!AddParsedPart(start, hit ? found.start : n)) {
        // Composing only the parts that could be made would lose the
        // rest: the body stays whole instead.
        parts_.DeleteAll();
        preamble_.Resize(0);
        epilogue_.Resize(0);
        isModified_ = 0;
        return;
      }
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
    if (message_->IsModified()) return;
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
    if (part->IsModified()) return;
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

DwBodyPart& DwBody::BodyPartAt(int index) const { return parts_.Checked(index); }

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
