// Where the MIME library's codecs put their bytes.
//
// A DwByteSink stands for a caller's output buffer of fixed capacity: bytes
// beyond the capacity are counted but never written, so a routine can both
// size and fill with one walk and cannot run past the buffer. A
// DwCodecBuffer is the temporary buffer a DwString codec function fills
// before handing the bytes to its destination string; it owns its block and
// reports a failed allocation as a null Bytes(). Nothing here prints.
#ifndef VEXOR_MIME_CODEC_OUTPUT_H
#define VEXOR_MIME_CODEC_OUTPUT_H

#include <stddef.h>
#include <stdint.h>

#include "dw_string.h"

class DwByteSink {
 public:
  // A null buffer counts as capacity 0. `before` is the byte that precedes
  // the output where it continues earlier output (NUL for none): the CR drop
  // of PutDecoded looks at it until a byte is written.
  DwByteSink(char* buffer, size_t capacity, char before = '\0')
      : buffer_(buffer), capacity_(buffer != nullptr ? capacity : 0), count_(0), before_(before) {}

  void Put(char c) {
    if (count_ < capacity_) buffer_[count_] = c;
    ++count_;
  }
  void Put(const char* bytes, size_t n) {
    for (size_t i = 0; i < n; ++i) Put(bytes[i]);
  }
  // A decoded byte: with dropCrAfterCr set, a CR is left out when the byte
  // written just before it is a CR.
  void PutDecoded(char c, int dropCrAfterCr) {
    if (dropCrAfterCr != 0 && c == '\r' && LastWritten() == '\r') return;
    Put(c);
  }

  // Every byte put, also those that did not fit; 64 bits, so never wraps.
  uint64_t Count() const { return count_; }
  size_t Written() const { return count_ < capacity_ ? static_cast<size_t>(count_) : capacity_; }
  bool Full() const { return count_ >= capacity_; }
  // The last byte written, or `before` when none was.
  char LastWritten() const { return Written() > 0 ? buffer_[Written() - 1] : before_; }
  // Writes a NUL behind the bytes written when the capacity leaves room.
  void Terminate() {
    if (count_ < capacity_) buffer_[count_] = '\0';
  }

 private:
  char* buffer_;
  size_t capacity_;
  uint64_t count_;
  char before_;
};

class DwCodecBuffer {
 public:
  // The size is taken in 64 bits so that worst-case sums cannot wrap; a size
  // larger than any DwString can hold is refused like a failed allocation.
  explicit DwCodecBuffer(uint64_t size);
  ~DwCodecBuffer();
  DwCodecBuffer(const DwCodecBuffer&) = delete;
  DwCodecBuffer& operator=(const DwCodecBuffer&) = delete;

  // Null when the block could not be had.
  char* Bytes() const { return bytes_; }
  size_t Size() const { return size_; }

  // Makes the destination a string of the first n bytes and returns 0. When
  // that string cannot be made, the buffer is missing or n exceeds its size,
  // the destination is emptied and the result is -1.
  int AssignTo(DwString& destination, size_t n) const;

 private:
  char* bytes_;
  size_t size_;
};

#endif
