#include "codec_output.h"

#include "memory.h"

// A DwString buffer is at most 2^31 bytes with its NUL.
static const uint64_t kMaxCodecBuffer = 0x80000000u;

DwCodecBuffer::DwCodecBuffer(uint64_t size) : bytes_(nullptr), size_(0) {
  if (size > kMaxCodecBuffer) return;
  // One byte at least, so that an empty result still has a block to point at.
  bytes_ = static_cast<char*>(allocZeroed(size > 0 ? static_cast<size_t>(size) : 1));
  if (bytes_ != nullptr) size_ = static_cast<size_t>(size);
}

DwCodecBuffer::~DwCodecBuffer() { freeBlock(bytes_); }

int DwCodecBuffer::AssignTo(DwString& destination, size_t n) const {
  if (bytes_ != nullptr && n <= size_) {
    // A fresh string shows a failed allocation as a wrong length, where an
    // assignment into the destination would fail silently.
    DwString result(bytes_, n);
    if (result.Length() == n) {
      destination = result;
      return 0;
    }
  }
  destination.Resize(0);  // cutting needs no memory, unlike Clear
  return -1;
}
