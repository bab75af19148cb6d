// DwString, the byte string of the whole system: the configuration readers,
// the log, the MIME library and the daemon's mail code.
//
// A string is a view (start offset and length) into a reference-counted
// SharedStringBuffer. Copies, assignments and substrings share the buffer and
// copy no byte; a string that is about to change first takes a private copy
// (copy on write). Any byte may occur, NUL included: Data gives the bytes
// without a terminator, CStr with one. Buffers are powers of two of at least
// 16 bytes, and every new or emptied string gets a fresh buffer of its own.
// The pointers from Data and CStr belong to the string and stay valid until
// it changes or dies.
//
// Positions and lengths are clamped, never rejected; npos means "no position"
// in results and "up to the end" as a length. Nothing throws and nothing is
// printed. A failed allocation, or a result too long to hold, leaves an edited
// string unchanged; a string whose private copy cannot be made (CStr, writes)
// becomes empty; a constructor that cannot allocate leaves the string without
// a buffer, which reads as empty and ignores edits. Reference counts are plain
// integers: a string and its sharers belong to one thread.
#ifndef VEXOR_SHELL_DW_STRING_H
#define VEXOR_SHELL_DW_STRING_H

#include <stddef.h>
#include <stdint.h>

struct SharedStringBuffer {
  uint32_t capacity;  // bytes allocated: a power of two, at least 16
  char* bytes;        // from new[]
  int32_t refCount;   // strings viewing this buffer; freed at 0
};

class DwString {
 public:
  static constexpr size_t npos = static_cast<size_t>(-1);

  DwString();
  // Views (pos, len) of the source in its buffer; an empty part gets a fresh
  // buffer instead. With the defaults this is the copy constructor.
  DwString(const DwString& other, size_t pos = 0, size_t len = npos);
  // A copy of n bytes; null gives the empty string.
  DwString(const char* bytes, size_t n);
  // A copy of a C string; null gives the empty string.
  DwString(const char* text);
  // n copies of c.
  DwString(size_t n, char c);
  virtual ~DwString();

  virtual const char* ClassName() const;
  virtual void ReservedHook1();
  virtual void ReservedHook2();

  // Shares the other's buffer and view; self-assignment changes nothing.
  DwString& operator=(const DwString& other);
  DwString& operator=(const char* text);

  size_t Length() const { return length_; }
  size_t Size() const { return length_; }
  size_t MaxSize() const { return 0xFFFFFFFEu; }
  // The buffer's capacity less the terminator's byte; 0 without a buffer.
  size_t Capacity() const;
  bool IsEmpty() const { return length_ == 0; }
  // Cuts to n bytes (only the length changes) or pads with zero bytes.
  void Resize(size_t n);
  // Makes the buffer private with room for n bytes and a NUL, unless it is
  // private and already larger than n.
  void Reserve(size_t n);
  // Assigns the empty text (a fresh buffer).
  void Clear();

  // The byte at i; at or beyond the end, a zero byte.
  const char& operator[](size_t i) const;
  // A writable byte of a private buffer (taken through CStr); at or beyond
  // the end, the first byte of the view.
  char& operator[](size_t i);
  // The bytes followed by a NUL. Copies a shared buffer into a private one
  // first, so it may reallocate (and, when that fails, empty) the string even
  // though the value does not change.
  const char* CStr() const;
  // The first byte of the view; no terminator, no copying.
  const char* Data() const;

  // Appending, inserting and replacing accept the string itself, or bytes
  // inside its own buffer, as the source.
  DwString& operator+=(const DwString& s) { return Append(s); }
  DwString& operator+=(const char* text) { return Append(text); }
  DwString& operator+=(char c) { return Append(1, c); }

  DwString& Append(const DwString& s);
  DwString& Append(const DwString& s, size_t pos, size_t len);
  // Null bytes change nothing.
  DwString& Append(const char* bytes, size_t n);
  DwString& Append(const char* text);
  DwString& Append(size_t n, char c);

  // Shares the other's buffer and views (pos, len) of it.
  DwString& Assign(const DwString& s);
  DwString& Assign(const DwString& s, size_t pos, size_t len);
  DwString& Assign(const char* bytes, size_t n);
  DwString& Assign(const char* text);
  DwString& Assign(size_t n, char c);

  DwString& Insert(size_t pos, const DwString& s);
  DwString& Insert(size_t pos, const DwString& s, size_t pos2, size_t len2);
  DwString& Insert(size_t pos, const char* bytes, size_t n);
  DwString& Insert(size_t pos, const char* text);
  DwString& Insert(size_t pos, size_t n, char c);

  DwString& Replace(size_t pos, size_t len, const DwString& s);
  DwString& Replace(size_t pos, size_t len, const DwString& s, size_t pos2, size_t len2);
  DwString& Replace(size_t pos, size_t len, const char* bytes, size_t n);
  DwString& Replace(size_t pos, size_t len, const char* text);
  DwString& Replace(size_t pos, size_t len, size_t n, char c);

  DwString& Erase(size_t pos = 0, size_t len = npos);
  // A string sharing this buffer, as the substring constructor.
  DwString SubStr(size_t pos = 0, size_t len = npos) const;
  // Drops leading and trailing SP, HT, CR and LF by moving the view.
  void Trim();
  // The C library's folding of the bytes below 0x80, in a private buffer.
  void ConvertToLowerCase();
  void ConvertToUpperCase();

  // Copies up to n bytes from pos into dest, without a NUL; the count.
  size_t Copy(char* dest, size_t n, size_t pos = 0) const;
  void Swap(DwString& other);

  // Searches give npos when nothing is found or a pattern or set is null.
  // Patterns are found by a plain scan; an empty one at min(pos, length).
  size_t Find(const DwString& pattern, size_t pos = 0) const;
  size_t Find(const char* bytes, size_t pos, size_t n) const;
  size_t Find(const char* text, size_t pos = 0) const;
  // npos also when pos is at or beyond the end.
  size_t Find(char c, size_t pos = 0) const;
  size_t RFind(const DwString& pattern, size_t pos = npos) const;
  size_t RFind(const char* bytes, size_t pos, size_t n) const;
  size_t RFind(const char* text, size_t pos = npos) const;
  // The last c at or before min(pos, length - 1).
  size_t RFind(char c, size_t pos = npos) const;

  // Set searches: forwards from pos (npos when pos is at or beyond the end),
  // backwards from min(pos, length - 1). An empty set matches at once for
  // the "Of" searches and never for the "NotOf" searches.
  size_t FindFirstOf(const DwString& set, size_t pos = 0) const;
  size_t FindFirstOf(const char* bytes, size_t pos, size_t n) const;
  size_t FindFirstOf(const char* set, size_t pos = 0) const;
  size_t FindLastOf(const DwString& set, size_t pos = npos) const;
  size_t FindLastOf(const char* bytes, size_t pos, size_t n) const;
  size_t FindLastOf(const char* set, size_t pos = npos) const;
  size_t FindFirstNotOf(const DwString& set, size_t pos = 0) const;
  size_t FindFirstNotOf(const char* bytes, size_t pos, size_t n) const;
  size_t FindFirstNotOf(const char* set, size_t pos = 0) const;
  size_t FindLastNotOf(const DwString& set, size_t pos = npos) const;
  size_t FindLastNotOf(const char* bytes, size_t pos, size_t n) const;
  size_t FindLastNotOf(const char* set, size_t pos = npos) const;

  // -1, 0 or 1: unsigned bytes over the common length, then the shorter
  // first. A null C string counts as empty.
  int Compare(const DwString& s) const;
  int Compare(size_t pos, size_t len, const DwString& s, size_t pos2 = 0, size_t len2 = npos) const;
  int Compare(const char* text) const;
  int Compare(size_t pos, size_t len, const char* bytes, size_t n) const;

 private:
  // The editing primitives under every constructor from bytes, assignment of
  // bytes, append, insert, erase and replace: the view's bytes (pos, len)
  // become n bytes from `bytes` (null with n > 0 changes nothing) or n
  // copies of c.
  void ReplaceBytes(size_t pos, size_t len, const char* bytes, size_t n);
  void ReplaceFill(size_t pos, size_t len, size_t n, char c);
  // Copies a shared view into a private buffer; empties it on failure.
  void Unshare() const;

  void editRange(size_t pos, size_t len, const char* bytes, size_t n, char c);
  bool moveToBuffer(uint64_t size) const;
  void shareView(const DwString& other, size_t pos, size_t len);
  char* privateBytes() const;
  void convertCase(int (*fold)(int));

  // CStr may move a const string into a private buffer: the value stays, so
  // the representation is mutable.
  mutable SharedStringBuffer* buffer_;
  mutable uint32_t start_;
  mutable uint32_t length_;
};

// -1, 0 or 1 over the common length with bytes as signed values (0x80 and
// above sort before every byte below 0x80), then the shorter range first.
int compareBytes(const char* a, size_t m, const char* b, size_t n);
// The same after folding the letters below 0x80 to lower case.
int compareBytesIgnoreCase(const char* a, size_t m, const char* b, size_t n);

// compareBytesIgnoreCase of the two strings; a null C string counts as empty.
int compareIgnoreCase(const DwString& a, const char* b);
int compareIgnoreCase(const DwString& a, const DwString& b);

// Comparisons through compareBytes; a null C string counts as empty.
bool operator==(const DwString& a, const DwString& b);
bool operator==(const DwString& a, const char* b);
bool operator==(const char* a, const DwString& b);
bool operator!=(const DwString& a, const DwString& b);
bool operator!=(const DwString& a, const char* b);
bool operator!=(const char* a, const DwString& b);
bool operator<(const DwString& a, const DwString& b);
bool operator<(const DwString& a, const char* b);
bool operator<(const char* a, const DwString& b);
bool operator>(const DwString& a, const DwString& b);
bool operator>(const DwString& a, const char* b);
bool operator>(const char* a, const DwString& b);
bool operator<=(const DwString& a, const DwString& b);
bool operator<=(const DwString& a, const char* b);
bool operator<=(const char* a, const DwString& b);
bool operator>=(const DwString& a, const DwString& b);
bool operator>=(const DwString& a, const char* b);
bool operator>=(const char* a, const DwString& b);

DwString operator+(const DwString& a, const DwString& b);
DwString operator+(const char* a, const DwString& b);
DwString operator+(char a, const DwString& b);
DwString operator+(const DwString& a, const char* b);
DwString operator+(const DwString& a, char b);

// Copies the bytes and a NUL into a buffer of bufferSize bytes, cutting what
// does not fit; returns the bytes copied (0 for a null or empty buffer).
size_t copyToBuffer(char* buffer, size_t bufferSize, const DwString& s);
// Copies at most n bytes and zeroes the rest of the n; no NUL when the
// string fills them. Returns the bytes copied.
size_t copyToBufferPadded(char* buffer, size_t n, const DwString& s);
// A new[] copy with a NUL, owned by the caller; null when out of memory.
char* duplicateToBuffer(const DwString& s);

#endif
