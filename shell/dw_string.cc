/*
 * Implements a byte string whose objects are views, a start and a length, into reference-counted
 * buffers. Copies, substrings and assignments from another string share the buffer, while inserts,
 * appends, erasures and replacements come down to editRange(), which works in place only in a
 * buffer held once and otherwise builds a new one. Start plus length stays below the capacity, so
 * a NUL fits behind the view, but callers can rely on one only through CStr(). The buffer pointer
 * is null after a failed first allocation; such a string reads as empty and editRange() ignores
 * it.
 */
#include "dw_string.h"

#include <ctype.h>
#include <string.h>

#include "char_class.h"

namespace {

// The result of every out-of-range read.
const char zeroByte = 0;
// What a write through operator[] lands on when no private buffer can be had,
// so that it never reaches a buffer another string still views.
char scratchByte = 0;

const uint32_t kMinBufferSize = 16;
const uint64_t kMaxBufferSize = 0x80000000u;  // the largest power of two in 32 bits
const uint64_t kMaxLength = 0xFFFFFFFEu;

// A buffer of the smallest power of two (at least 16) that holds `needed`
// bytes, zero-filled; null when out of memory or when no such size exists.
SharedStringBuffer* newBuffer(uint64_t needed) {
  // This bound also keeps the doubling below from overflowing: 17 bytes give 32, and the last size
  // it can reach is 0x80000000. As one byte is needed for the NUL, a text cannot exceed 0x7FFFFFFF
  // bytes, well short of kMaxLength.
  if (needed > kMaxBufferSize) return nullptr;
  uint32_t size = kMinBufferSize;
  while (size < needed) size <<= 1;
  SharedStringBuffer* buffer = new SharedStringBuffer();
  if (buffer == nullptr) return nullptr;
  buffer->bytes = new char[size];
  if (buffer->bytes == nullptr) {
    delete buffer;
    return nullptr;
  }
  buffer->capacity = size;
  buffer->refCount = 1;
  return buffer;
}

void releaseBuffer(SharedStringBuffer* buffer) {
  if (buffer == nullptr || --buffer->refCount > 0) return;
  delete[] buffer->bytes;
  delete buffer;
}

bool pointsInto(const SharedStringBuffer* buffer, const char* p) {
  // Compared as integers, because relational operators on pointers into different arrays give no
  // dependable order. The whole capacity counts, not just one string's view, since an edit may
  // move bytes anywhere in the buffer.
  uintptr_t begin = reinterpret_cast<uintptr_t>(buffer->bytes);
  uintptr_t at = reinterpret_cast<uintptr_t>(p);
  return at >= begin && at - begin < buffer->capacity;
}

// memmove must not see null pointers, even for 0 bytes.
void moveBytes(char* dest, const char* src, size_t n) {
  if (n > 0) memmove(dest, src, n);
}

// n bytes from src, or n copies of c when src is null.
void putBytes(char* dest, const char* src, size_t n, char c) {
  if (n == 0) return;
  if (src != nullptr)
    memmove(dest, src, n);
  else
    memset(dest, c, n);
}

size_t minSize(size_t a, size_t b) { return a < b ? a : b; }

size_t textLength(const char* text) { return text != nullptr ? strlen(text) : 0; }
const char* textOrEmpty(const char* text) { return text != nullptr ? text : ""; }

int sign(int value) { return value < 0 ? -1 : value > 0 ? 1 : 0; }

int unsignedByte(unsigned char c) { return c; }

// A byte taken as a signed value, without relying on the sign of char.
int signedByte(unsigned char c) { return c < 0x80 ? c : c - 256; }

// Only bytes below 0x80 go to tolower: the letters above stay as they are.
int foldedByte(unsigned char c) {
  // 'B' and 'b' both become 98, while 0xC4 is not folded and becomes -60.
  return signedByte(c < 0x80 ? static_cast<unsigned char>(tolower(c)) : c);
}

int compareWith(const char* a, size_t m, const char* b, size_t n, int (*key)(unsigned char)) {
  const unsigned char* x = reinterpret_cast<const unsigned char*>(a);
  const unsigned char* y = reinterpret_cast<const unsigned char*>(b);
  size_t common = minSize(m, n);
  // The key maps both bytes before the difference is taken, so one loop serves three orders. Under
  // unsignedByte 0x80 is 128 and sorts after 'a' (97); under signedByte it is -128 and sorts
  // before it.
  for (size_t i = 0; i < common; ++i) {
    int d = key(x[i]) - key(y[i]);
    if (d != 0) return sign(d);
  }
  // When the common bytes are equal the shorter text comes first: "ab" is less than "abc".
  return m < n ? -1 : m > n ? 1 : 0;
}

// The byte order of Compare. Every byte counts, also those behind an embedded
// NUL, where a C-string compare would stop.
int compareUnsigned(const char* a, size_t m, const char* b, size_t n) {
  return compareWith(a, m, b, n, unsignedByte);
}

// Membership table of a byte set, indexed by unsigned byte.
struct ByteSet {
  bool member[256];
  ByteSet(const char* bytes, size_t n) : member() {
    // Read as unsigned, so that bytes from 0x80 up do not become negative indexes.
    const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes);
    for (size_t i = 0; i < n; ++i) member[p[i]] = true;
  }
  bool has(char c) const { return member[static_cast<unsigned char>(c)]; }
};

size_t scanForward(const char* p, size_t from, size_t length, const ByteSet& set, bool inSet) {
  for (size_t i = from; i < length; ++i)
    if (set.has(p[i]) == inSet) return i;
  return DwString::npos;
}

size_t scanBackward(const char* p, size_t from, const ByteSet& set, bool inSet) {
  // Counts from one above, since an unsigned index cannot fall below 0: with from = 2 the loop
  // visits 2, 1 and 0. Callers pass an index inside the text, so from + 1 cannot wrap.
  for (size_t i = from + 1; i-- > 0;)
    if (set.has(p[i]) == inSet) return i;
  return DwString::npos;
}

// Order of the comparison operators.
int order(const DwString& a, const DwString& b) {
  return compareBytes(a.Data(), a.Length(), b.Data(), b.Length());
}

int order(const DwString& a, const char* b) {
  return compareBytes(a.Data(), a.Length(), textOrEmpty(b), textLength(b));
}

// The other overload yields -1, 0 or 1, so its negation cannot overflow.
int order(const char* a, const DwString& b) { return -order(b, a); }

}  // namespace

DwString::DwString() : buffer_(newBuffer(1)), start_(0), length_(0) {}

DwString::DwString(const DwString& other, size_t pos, size_t len)
    : buffer_(nullptr), start_(0), length_(0) {
  // A position past the end gives an empty string, and the length is cut to what is left: from 10
  // bytes, position 8 with npos gives 2.
  pos = minSize(pos, other.length_);
  len = minSize(len, other.length_ - pos);
  // An empty result takes a small buffer of its own rather than keep the source's alive.
  if (len == 0 || other.buffer_ == nullptr) {
    buffer_ = newBuffer(1);
    return;
  }
  buffer_ = other.buffer_;
  ++buffer_->refCount;
  start_ = other.start_ + pos;
  length_ = len;
}

// The constructors size the buffer for the result, so that the edit below
// runs in place.
DwString::DwString(const char* bytes, size_t n)
    : buffer_(newBuffer(bytes != nullptr ? static_cast<uint64_t>(n) + 1 : 1)),
      start_(0),
      length_(0) {
  // Null bytes leave the string empty, whatever the count.
  ReplaceBytes(0, 0, bytes, n);
}

DwString::DwString(const char* text) : DwString(text, textLength(text)) {}

DwString::DwString(size_t n, char c)
    : buffer_(newBuffer(static_cast<uint64_t>(n) + 1)), start_(0), length_(0) {
  ReplaceFill(0, 0, n, c);
}

DwString::~DwString() { releaseBuffer(buffer_); }

const char* DwString::ClassName() const { return "DwString"; }

void DwString::ReservedHook1() {}

void DwString::ReservedHook2() {}

DwString& DwString::operator=(const DwString& other) {
  if (this != &other) Assign(other);
  return *this;
}

DwString& DwString::operator=(const char* text) { return Assign(text); }

// One byte is set aside for the NUL. The room before start_ is included, because editRange() can
// slide the text down into it.
size_t DwString::Capacity() const { return buffer_ != nullptr ? buffer_->capacity - 1 : 0; }

void DwString::Resize(size_t n) {
  if (buffer_ == nullptr) return;
  // Shrinking moves only the end of this view, so it needs no private buffer and leaves the bytes
  // of other strings alone. Growing appends zero bytes.
  if (n <= length_)
    length_ = n;
  else
    ReplaceFill(length_, 0, n - length_, 0);
}

void DwString::Reserve(size_t n) {
  if (buffer_ == nullptr) return;
  // A shared buffer is replaced however large it is, since edits cannot run in place while it is
  // shared. The new size never falls below the current text, and a failed allocation changes
  // nothing.
  if (buffer_->refCount < 2 && buffer_->capacity > n) return;
  uint64_t needed = static_cast<uint64_t>(n < length_ ? length_ : n) + 1;
  moveToBuffer(needed);
}

void DwString::Clear() { ReplaceBytes(0, length_, nullptr, 0); }

const char& DwString::operator[](size_t i) const {
  if (buffer_ == nullptr || i >= length_) return zeroByte;
  return buffer_->bytes[start_ + i];
}

char& DwString::operator[](size_t i) {
  // The reference points into the buffer, so it should be used before the string is next edited or
  // copied. An index out of range gives the first byte here, where the const overload gives a zero
  // byte.
  char* p = privateBytes();
  if (p == nullptr) {
    scratchByte = 0;
    return scratchByte;
  }
  p[length_] = 0;  // terminated as by CStr
  return i < length_ ? p[i] : p[0];
}

const char* DwString::CStr() const {
  // Needs a private buffer although it only adds a NUL: after SubStr(0, 2) of "hello" both strings
  // view the same bytes, and the NUL would overwrite the first 'l' of the original. When no
  // private buffer can be had, the result is an empty C string. The pointer lasts only until the
  // string's buffer is replaced.
  char* p = privateBytes();
  if (p == nullptr) return &zeroByte;
  p[length_] = 0;
  return p;
}

const char* DwString::Data() const {
  // Nothing guarantees a NUL at the view's end, so the pointer must be used together with
  // Length().
  return buffer_ != nullptr ? buffer_->bytes + start_ : &zeroByte;
}

DwString& DwString::Append(const DwString& s) { return Append(s, 0, npos); }

DwString& DwString::Append(const DwString& s, size_t pos, size_t len) {
  return Replace(length_, 0, s, pos, len);
}

DwString& DwString::Append(const char* bytes, size_t n) { return Replace(length_, 0, bytes, n); }

DwString& DwString::Append(const char* text) { return Replace(length_, 0, text); }

DwString& DwString::Append(size_t n, char c) { return Replace(length_, 0, n, c); }

DwString& DwString::Assign(const DwString& s) { return Assign(s, 0, npos); }

DwString& DwString::Assign(const DwString& s, size_t pos, size_t len) {
  // shareView() dereferences the source's buffer, so a source without one is treated as empty text
  // here.
  if (s.buffer_ == nullptr)
    Clear();
  else
    shareView(s, pos, len);
  return *this;
}

DwString& DwString::Assign(const char* bytes, size_t n) { return Replace(0, length_, bytes, n); }

DwString& DwString::Assign(const char* text) { return Replace(0, length_, text); }

DwString& DwString::Assign(size_t n, char c) { return Replace(0, length_, n, c); }

DwString& DwString::Insert(size_t pos, const DwString& s) { return Replace(pos, 0, s, 0, npos); }

DwString& DwString::Insert(size_t pos, const DwString& s, size_t pos2, size_t len2) {
  return Replace(pos, 0, s, pos2, len2);
}

DwString& DwString::Insert(size_t pos, const char* bytes, size_t n) {
  return Replace(pos, 0, bytes, n);
}

DwString& DwString::Insert(size_t pos, const char* text) { return Replace(pos, 0, text); }

DwString& DwString::Insert(size_t pos, size_t n, char c) { return Replace(pos, 0, n, c); }

DwString& DwString::Replace(size_t pos, size_t len, const DwString& s) {
  return Replace(pos, len, s, 0, npos);
}

// The source may be this string: its bytes then lie in the own buffer, which
// the editing primitive detects and keeps alive until they are copied.
DwString& DwString::Replace(size_t pos, size_t len, const DwString& s, size_t pos2, size_t len2) {
  // Clamped before the pointer is formed, so that it stays within the source's view.
  pos2 = minSize(pos2, s.length_);
  len2 = minSize(len2, s.length_ - pos2);
  ReplaceBytes(pos, len, s.Data() + pos2, len2);
  return *this;
}

DwString& DwString::Replace(size_t pos, size_t len, const char* bytes, size_t n) {
  ReplaceBytes(pos, len, bytes, n);
  return *this;
}

DwString& DwString::Replace(size_t pos, size_t len, const char* text) {
  // A null text counts as empty and so deletes the range, whereas null bytes with a nonzero count
  // leave the string unchanged.
  ReplaceBytes(pos, len, textOrEmpty(text), textLength(text));
  return *this;
}

DwString& DwString::Replace(size_t pos, size_t len, size_t n, char c) {
  ReplaceFill(pos, len, n, c);
  return *this;
}

DwString& DwString::Erase(size_t pos, size_t len) {
  ReplaceBytes(pos, len, nullptr, 0);
  return *this;
}

DwString DwString::SubStr(size_t pos, size_t len) const { return DwString(*this, pos, len); }

void DwString::Trim() {
  if (buffer_ == nullptr) return;
  // Only the view's bounds move, so a shared buffer can stay shared: " ab " has length 4 and ends
  // with start_ one higher and length 2.
  const unsigned char* p = reinterpret_cast<const unsigned char*>(Data());
  size_t first = 0;
  while (first < length_ && hasCharClass(p[first], kCharWhiteSpace)) ++first;
  size_t end = length_;
  while (end > first && hasCharClass(p[end - 1], kCharWhiteSpace)) --end;
  if (end == first) {
    Clear();
    return;
  }
  start_ += first;
  length_ = end - first;
}

void DwString::ConvertToLowerCase() { convertCase(tolower); }

void DwString::ConvertToUpperCase() { convertCase(toupper); }

size_t DwString::Copy(char* dest, size_t n, size_t pos) const {
  if (dest == nullptr) return 0;
  pos = minSize(pos, length_);
  size_t count = minSize(n, length_ - pos);
  // No NUL is added; the returned count tells the caller where the copy ends.
  moveBytes(dest, Data() + pos, count);
  return count;
}

void DwString::Swap(DwString& other) {
  // The references only change holders, so no count is touched and nothing can fail.
  SharedStringBuffer* buffer = buffer_;
  uint32_t start = start_;
  uint32_t length = length_;
  buffer_ = other.buffer_;
  start_ = other.start_;
  length_ = other.length_;
  other.buffer_ = buffer;
  other.start_ = start;
  other.length_ = length;
}

size_t DwString::Find(const DwString& pattern, size_t pos) const {
  return Find(pattern.Data(), pos, pattern.length_);
}

size_t DwString::Find(const char* bytes, size_t pos, size_t n) const {
  if (bytes == nullptr) return npos;
  pos = minSize(pos, length_);
  // An empty pattern is found at the clamped position, while a null one is not found at all.
  if (n == 0) return pos;
  // Keeps length_ - n below from wrapping or ending before pos. In "abcab" a search for "ab" from
  // 1 tries 1 to 3 and returns 3.
  if (n > length_ - pos) return npos;
  const char* p = Data();
  for (size_t i = pos; i <= length_ - n; ++i)
    if (memcmp(p + i, bytes, n) == 0) return i;
  return npos;
}

size_t DwString::Find(const char* text, size_t pos) const {
  return Find(text, pos, textLength(text));
}

size_t DwString::Find(char c, size_t pos) const {
  if (pos >= length_) return npos;
  const char* p = Data();
  const void* hit = memchr(p + pos, c, length_ - pos);
  return hit != nullptr ? static_cast<size_t>(static_cast<const char*>(hit) - p) : npos;
}

size_t DwString::RFind(const DwString& pattern, size_t pos) const {
  return RFind(pattern.Data(), pos, pattern.length_);
}

size_t DwString::RFind(const char* bytes, size_t pos, size_t n) const {
  if (bytes == nullptr || n > length_) return npos;
  // The last start at which the pattern still fits. The position limits where a match begins, not
  // where it ends: in "abcab", "ab" with npos is tried at 3 first and found there.
  size_t from = minSize(pos, length_ - n);
  if (n == 0) return from;
  const char* p = Data();
  for (size_t i = from + 1; i-- > 0;)
    if (memcmp(p + i, bytes, n) == 0) return i;
  return npos;
}

size_t DwString::RFind(const char* text, size_t pos) const {
  return RFind(text, pos, textLength(text));
}

size_t DwString::RFind(char c, size_t pos) const {
  if (length_ == 0) return npos;
  const char* p = Data();
  // The empty string was ruled out above, so length_ - 1 cannot wrap.
  for (size_t i = minSize(pos, length_ - 1) + 1; i-- > 0;)
    if (p[i] == c) return i;
  return npos;
}

size_t DwString::FindFirstOf(const DwString& set, size_t pos) const {
  return FindFirstOf(set.Data(), pos, set.length_);
}

size_t DwString::FindFirstOf(const char* bytes, size_t pos, size_t n) const {
  if (bytes == nullptr || pos >= length_) return npos;
  // An empty set accepts the first position tried, and the searches for bytes outside a set find
  // nothing when it is empty. std::string does the reverse in both cases, so calls cannot be
  // carried over unchecked.
  if (n == 0) return pos;
  return scanForward(Data(), pos, length_, ByteSet(bytes, n), true);
}

size_t DwString::FindFirstOf(const char* set, size_t pos) const {
  return FindFirstOf(set, pos, textLength(set));
}

size_t DwString::FindLastOf(const DwString& set, size_t pos) const {
  return FindLastOf(set.Data(), pos, set.length_);
}

size_t DwString::FindLastOf(const char* bytes, size_t pos, size_t n) const {
  if (bytes == nullptr || length_ == 0) return npos;
  // A position past the end, npos included, starts the search at the last byte.
  size_t from = minSize(pos, length_ - 1);
  if (n == 0) return from;
  return scanBackward(Data(), from, ByteSet(bytes, n), true);
}

size_t DwString::FindLastOf(const char* set, size_t pos) const {
  return FindLastOf(set, pos, textLength(set));
}

size_t DwString::FindFirstNotOf(const DwString& set, size_t pos) const {
  return FindFirstNotOf(set.Data(), pos, set.length_);
}

size_t DwString::FindFirstNotOf(const char* bytes, size_t pos, size_t n) const {
  if (bytes == nullptr || n == 0 || pos >= length_) return npos;
  return scanForward(Data(), pos, length_, ByteSet(bytes, n), false);
}

size_t DwString::FindFirstNotOf(const char* set, size_t pos) const {
  return FindFirstNotOf(set, pos, textLength(set));
}

size_t DwString::FindLastNotOf(const DwString& set, size_t pos) const {
  return FindLastNotOf(set.Data(), pos, set.length_);
}

size_t DwString::FindLastNotOf(const char* bytes, size_t pos, size_t n) const {
  if (bytes == nullptr || n == 0 || length_ == 0) return npos;
  return scanBackward(Data(), minSize(pos, length_ - 1), ByteSet(bytes, n), false);
}

size_t DwString::FindLastNotOf(const char* set, size_t pos) const {
  return FindLastNotOf(set, pos, textLength(set));
}

int DwString::Compare(const DwString& s) const {
  // Bytes are ordered as unsigned here, while the relational operators use signed bytes through
  // order(): a 0x80 byte ranks above "a" here and below it there. Code that sorts and then
  // searches must use the same one for both.
  return compareUnsigned(Data(), length_, s.Data(), s.length_);
}

int DwString::Compare(size_t pos, size_t len, const DwString& s, size_t pos2, size_t len2) const {
  pos2 = minSize(pos2, s.length_);
  len2 = minSize(len2, s.length_ - pos2);
  return Compare(pos, len, s.Data() + pos2, len2);
}

int DwString::Compare(const char* text) const {
  return compareUnsigned(Data(), length_, textOrEmpty(text), textLength(text));
}

int DwString::Compare(size_t pos, size_t len, const char* bytes, size_t n) const {
  pos = minSize(pos, length_);
  len = minSize(len, length_ - pos);
  // Null bytes count as an empty text whatever n says.
  if (bytes == nullptr) n = 0;
  return compareUnsigned(Data() + pos, len, textOrEmpty(bytes), n);
}

void DwString::ReplaceBytes(size_t pos, size_t len, const char* bytes, size_t n) {
  // To editRange() null means fill, so null with a count stops here and an empty source is passed
  // on as "" instead.
  if (bytes == nullptr && n > 0) return;
  editRange(pos, len, bytes != nullptr ? bytes : "", n, 0);
}

void DwString::ReplaceFill(size_t pos, size_t len, size_t n, char c) {
  editRange(pos, len, nullptr, n, c);
}

void DwString::Unshare() const {
  if (buffer_ == nullptr || buffer_->refCount < 2) return;
  // On failure the view becomes empty while the buffer stays shared; privateBytes() tells from the
  // count that it got no buffer of its own.
  if (!moveToBuffer(static_cast<uint64_t>(length_) + 1)) length_ = 0;
}

// bytes == null means n copies of c.
void DwString::editRange(size_t pos, size_t len, const char* bytes, size_t n, char c) {
  if (buffer_ == nullptr) return;
  // Clamping first keeps the subtractions below from wrapping. With length 10, pos 2, len 3 and n
  // 5 the new length is 12 and the tail is 5 bytes.
  pos = minSize(pos, length_);
  len = minSize(len, length_ - pos);
  // A result beyond the largest length is refused like a failed allocation
  // rather than cut short.
  uint64_t grown = static_cast<uint64_t>(length_) - len + n;
  if (grown > kMaxLength) return;
  size_t newLength = static_cast<size_t>(grown);
  size_t tail = length_ - pos - len;

  if (newLength == 0) {
    // A text that becomes empty trades its buffer for a minimal one, so a large or shared one is
    // not held on to. If none can be had, the old text stays.
    SharedStringBuffer* fresh = newBuffer(1);
    if (fresh == nullptr) return;
    releaseBuffer(buffer_);
    buffer_ = fresh;
    start_ = 0;
    length_ = 0;
    return;
  }

  // Source bytes inside the own buffer would be overwritten by an edit in
  // place: an extra reference forces the copy into a new buffer and keeps
  // them readable until then.
  SharedStringBuffer* hold = nullptr;
  if (bytes != nullptr && pointsInto(buffer_, bytes)) {
    hold = buffer_;
    ++hold->refCount;
  }

  // Tests the whole capacity, not the room from start_ on; the branches below find where the text
  // fits. The comparison is strict because the NUL needs a byte too.
  if (buffer_->refCount < 2 && newLength < buffer_->capacity) {
    char* origin = buffer_->bytes;
    char* base = origin + start_;
    if (n < len) {
      // Fewer bytes go in than come out, so they stay within the removed range and cannot reach
      // the tail before it closes up.
      putBytes(base + pos, bytes, n, c);
      moveBytes(base + pos + n, base + pos + len, tail);
    } else if (static_cast<uint64_t>(start_) + newLength < buffer_->capacity) {
      // The tail moves out of the way first, or a longer replacement would overwrite its start.
      moveBytes(base + pos + n, base + pos + len, tail);
      putBytes(base + pos, bytes, n, c);
    } else if (n - len <= start_) {
      // Grow into the room before the start; the tail stays where it is.
      size_t growth = n - len;
      // The head moves before the new bytes go in, since they can overlap its old end. With
      // capacity 16, start 4 and length 11, inserting 2 bytes at 3 moves the head to 2, writes at
      // 5 and 6 and leaves the tail at 7.
      moveBytes(base - growth, base, pos);
      putBytes(base - growth + pos, bytes, n, c);
      start_ -= growth;
    } else {
      // Neither side has enough room alone, so the text is laid out from the buffer's beginning.
      // The new bytes go last because they can cover the old places of head and tail. With
      // capacity 16, start 2 and length 10, inserting 5 bytes at 4 puts the tail at 9, the head at
      // 0 and the new bytes at 4.
      moveBytes(origin + pos + n, base + pos + len, tail);
      moveBytes(origin, base, pos);
      putBytes(origin + pos, bytes, n, c);
      start_ = 0;
    }
    length_ = newLength;
  } else {
    // Reached when the buffer is shared, the source lies in it or the text no longer fits. The old
    // buffer is released only after the three copies, and without a new one the string is left as
    // it was.
    SharedStringBuffer* fresh = newBuffer(static_cast<uint64_t>(newLength) + 1);
    if (fresh != nullptr) {
      const char* base = buffer_->bytes + start_;
      moveBytes(fresh->bytes, base, pos);
      putBytes(fresh->bytes + pos, bytes, n, c);
      moveBytes(fresh->bytes + pos + n, base + pos + len, tail);
      fresh->bytes[newLength] = 0;
      releaseBuffer(buffer_);
      buffer_ = fresh;
      start_ = 0;
      length_ = newLength;
    }
  }
  // Gives back the extra reference, which frees the old buffer if no string uses it any more.
  // Nothing happens when none was taken.
  releaseBuffer(hold);
}

// The view into a new private buffer of `size` bytes at start 0, with a NUL
// behind it; false (nothing changed) when that buffer cannot be had.
bool DwString::moveToBuffer(uint64_t size) const {
  // Callers ask for at least length_ + 1 bytes. Only the storage changes, not the text, which is
  // why const methods can use this.
  SharedStringBuffer* fresh = newBuffer(size);
  if (fresh == nullptr) return false;
  moveBytes(fresh->bytes, buffer_->bytes + start_, length_);
  fresh->bytes[length_] = 0;
  releaseBuffer(buffer_);
  buffer_ = fresh;
  start_ = 0;
  return true;
}

void DwString::shareView(const DwString& other, size_t pos, size_t len) {
  pos = minSize(pos, other.length_);
  len = minSize(len, other.length_ - pos);
  // Computed before any member changes, because other may be this string.
  uint32_t start = other.start_ + pos;
  // When both strings already view one buffer, only the bounds change and the count stays right as
  // it is.
  if (other.buffer_ != buffer_) {
    ++other.buffer_->refCount;
    releaseBuffer(buffer_);
    buffer_ = other.buffer_;
  }
  start_ = start;
  length_ = len;
}

// The view's bytes in a buffer this string owns alone, or null when it has
// none and none can be made (a failed copy leaves the shared buffer alone).
char* DwString::privateBytes() const {
  if (buffer_ == nullptr) return nullptr;
  Unshare();
  if (buffer_->refCount > 1) return nullptr;
  return buffer_->bytes + start_;
}

void DwString::convertCase(int (*fold)(int)) {
  // Made private first, so that other strings on the same buffer keep their case.
  char* p = privateBytes();
  if (p == nullptr) return;
  for (size_t i = 0; i < length_; ++i) {
    unsigned char c = static_cast<unsigned char>(p[i]);
    // Bytes from 0x80 up are skipped, so UTF-8 sequences come through unchanged whatever the
    // locale.
    if (c < 0x80) p[i] = static_cast<char>(fold(c));
  }
}

int compareBytes(const char* a, size_t m, const char* b, size_t n) {
  return compareWith(a, m, b, n, signedByte);
}

int compareBytesIgnoreCase(const char* a, size_t m, const char* b, size_t n) {
  // Folding also affects the order, not just equality: '_' (95) sorts before 'B' here, which
  // counts as 98, but after it in compareBytes(), where 'B' is 66.
  return compareWith(a, m, b, n, foldedByte);
}

int compareIgnoreCase(const DwString& a, const char* b) {
  return compareBytesIgnoreCase(a.Data(), a.Length(), textOrEmpty(b), textLength(b));
}

int compareIgnoreCase(const DwString& a, const DwString& b) {
  return compareBytesIgnoreCase(a.Data(), a.Length(), b.Data(), b.Length());
}

// These operators all go through order(), so they agree with one another. Embedded NULs count as
// bytes of a DwString, and a null text equals an empty string.
bool operator==(const DwString& a, const DwString& b) { return order(a, b) == 0; }
bool operator==(const DwString& a, const char* b) { return order(a, b) == 0; }
bool operator==(const char* a, const DwString& b) { return order(a, b) == 0; }
bool operator!=(const DwString& a, const DwString& b) { return order(a, b) != 0; }
bool operator!=(const DwString& a, const char* b) { return order(a, b) != 0; }
bool operator!=(const char* a, const DwString& b) { return order(a, b) != 0; }
bool operator<(const DwString& a, const DwString& b) { return order(a, b) < 0; }
bool operator<(const DwString& a, const char* b) { return order(a, b) < 0; }
bool operator<(const char* a, const DwString& b) { return order(a, b) < 0; }
bool operator>(const DwString& a, const DwString& b) { return order(a, b) > 0; }
bool operator>(const DwString& a, const char* b) { return order(a, b) > 0; }
bool operator>(const char* a, const DwString& b) { return order(a, b) > 0; }
bool operator<=(const DwString& a, const DwString& b) { return order(a, b) <= 0; }
bool operator<=(const DwString& a, const char* b) { return order(a, b) <= 0; }
bool operator<=(const char* a, const DwString& b) { return order(a, b) <= 0; }
bool operator>=(const DwString& a, const DwString& b) { return order(a, b) >= 0; }
bool operator>=(const DwString& a, const char* b) { return order(a, b) >= 0; }
bool operator>=(const char* a, const DwString& b) { return order(a, b) >= 0; }

DwString operator+(const DwString& a, const DwString& b) {
  // While the copy shares a's buffer, Append() cannot edit in place and builds a new one, so a
  // keeps its text. If that allocation fails, the result is a alone.
  DwString result(a);
  result.Append(b);
  return result;
}

DwString operator+(const char* a, const DwString& b) {
  DwString result(a);
  result.Append(b);
  return result;
}

DwString operator+(char a, const DwString& b) {
  DwString result(1, a);
  result.Append(b);
  return result;
}

DwString operator+(const DwString& a, const char* b) {
  DwString result(a);
  result.Append(b);
  return result;
}

DwString operator+(const DwString& a, char b) {
  DwString result(a);
  result.Append(1, b);
  return result;
}

size_t copyToBuffer(char* buffer, size_t bufferSize, const DwString& s) {
  if (buffer == nullptr || bufferSize == 0) return 0;
  // Leaves room for the NUL, so a long text is cut: "hello" into 4 bytes gives "hel" and returns
  // 3.
  size_t count = s.Copy(buffer, bufferSize - 1);
  buffer[count] = 0;
  return count;
}

size_t copyToBufferPadded(char* buffer, size_t n, const DwString& s) {
  if (buffer == nullptr) return 0;
  size_t count = s.Copy(buffer, n);
  // Only the unused rest is zeroed, so a text of n bytes or more leaves no NUL: "hello" fills 5
  // bytes completely, while 8 bytes end in three zeros.
  if (count < n) memset(buffer + count, 0, n - count);
  return count;
}

char* duplicateToBuffer(const DwString& s) {
  // The caller owns the array and must free it with delete[]. Embedded NULs are copied too, so
  // strlen() on the result can be shorter than Length().
  char* copy = new char[s.Length() + 1];
  if (copy == nullptr) return nullptr;
  s.Copy(copy, s.Length());
  copy[s.Length()] = 0;
  return copy;
}
