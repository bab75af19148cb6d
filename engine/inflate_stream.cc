/*
 * Both functions stream an entry from a ByteSource to an ExtractSink in pieces of up to 32 KiB,
 * through buffers that live only for the call. The CRC and byte count in the InflateOutcome grow
 * as pieces go out, so they describe what was handed over even after an early end. The loops end
 * on an error, on a stopped sink or at the end of the data, and `complete` marks the last case.
 */
#include "inflate_stream.h"

#include <zlib.h>

#include "host_services.h"

namespace {

const uint32_t pieceSize = 32u << 10;

voidpf allocForZlib(voidpf, uInt items, uInt size) {
  return engineAllocArray(items, size);
}

void freeForZlib(voidpf, voidpf block) { engineFree(block); }

void startOutcome(InflateOutcome* outcome) {
  outcome->crc = static_cast<uint32_t>(crc32(0L, Z_NULL, 0));
  outcome->written = 0;
  outcome->consumed = 0;
  outcome->complete = false;
}

// The CRC and count take in the piece before the sink answers, so they also cover a piece that the
// sink refuses.
ScanResult emit(ExtractSink* sink, const uint8_t* data, uint32_t length, InflateOutcome* outcome) {
  outcome->crc = static_cast<uint32_t>(crc32(outcome->crc, data, length));
  outcome->written += length;
  return sinkWrite(sink, data, length);
}

}  // namespace

ScanResult inflateToSink(ByteSource* source, uint32_t offset, uint32_t available,
                         ExtractSink* sink, InflateOutcome* outcome) {
  startOutcome(outcome);
  // Small entries of nested archives are the common case: no larger input
  // buffer than the data.
  uint32_t inSize = available < pieceSize ? (available == 0 ? 1 : available) : pieceSize;
  uint8_t* in = static_cast<uint8_t*>(engineAlloc(inSize));
  uint8_t* out = static_cast<uint8_t*>(engineAlloc(pieceSize));
  z_stream stream;
  // zlib reads the input and allocator fields during set-up; the zero avail_in also makes the
  // first pass of the loop read input.
  fillBytes(&stream, 0, sizeof stream);
  stream.zalloc = allocForZlib;
  stream.zfree = freeForZlib;
  bool started = false;
  ScanResult result = 0;
  if (in == nullptr || out == nullptr) {
    result = scanNoMemoryToExtract;
  } else {
    // Negative window bits select raw deflate, which has no zlib header or checksum, so the CRC
    // has to be computed here.
    int rc = inflateInit2(&stream, -MAX_WBITS);
    started = rc == Z_OK;
    if (!started) result = rc == Z_MEM_ERROR ? scanNoMemoryToExtract : scanDecompressionError;
  }
  uint32_t read = 0;
  while (result == 0 && !outcome->complete && !sink->stopped) {
    if (stream.avail_in == 0) {
      // With 70000 bytes available the reads are 32768, 32768 and 4464.
      uint32_t want = available - read < inSize ? available - read : inSize;
      int32_t n = want == 0 ? 0 : readSource(source, offset + read, in, want);
      if (n <= 0) {
        result = n < 0 ? scanReadError : scanDecompressionError;  // cut short
        break;
      }
      read += static_cast<uint32_t>(n);
      stream.next_in = in;
      stream.avail_in = static_cast<uInt>(n);
    }
    stream.next_out = out;
    stream.avail_out = pieceSize;
    int rc = inflate(&stream, Z_NO_FLUSH);
    if (rc == Z_MEM_ERROR) {
      result = scanNoMemoryToExtract;
    } else if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
      result = scanDecompressionError;
    } else {
      result = emit(sink, out, pieceSize - stream.avail_out, outcome);
      outcome->complete = rc == Z_STREAM_END;
    }
  }
  // zlib may leave input unused behind the stream's end: 100 bytes read with 12 left make 88
  // consumed.
  if (outcome->complete) outcome->consumed = read - stream.avail_in;
  if (started) inflateEnd(&stream);
  engineFree(in);
  engineFree(out);
  return result;
}

ScanResult copyStoredToSink(ByteSource* source, uint32_t offset, uint32_t length,
                            ExtractSink* sink, InflateOutcome* outcome) {
  startOutcome(outcome);
  uint8_t* piece = static_cast<uint8_t*>(engineAlloc(pieceSize));
  if (piece == nullptr) return scanNoMemoryToExtract;
  ScanResult result = 0;
  while (result == 0 && outcome->written < length && !sink->stopped) {
    uint32_t want = length - outcome->written < pieceSize ? length - outcome->written : pieceSize;
    int32_t n = readSource(source, offset + outcome->written, piece, want);
    // A short read counts as cut data, since the caller asked for exactly `length` bytes.
    if (n != static_cast<int32_t>(want)) {
      result = n < 0 ? scanReadError : scanDecompressionError;
      break;
    }
    result = emit(sink, piece, want, outcome);
  }
  outcome->complete = result == 0 && outcome->written == length;
  outcome->consumed = outcome->written;
  engineFree(piece);
  return result;
}
