// Raw deflate data of a container entry, inflated into a sink; zlib's
// allocations go to the host's memory services.
#ifndef VEXOR_ENGINE_INFLATE_STREAM_H
#define VEXOR_ENGINE_INFLATE_STREAM_H

#include <stdint.h>

#include "byte_source.h"
#include "engine_interface.h"

struct InflateOutcome {
  uint32_t crc;          // CRC-32 of the bytes written
  uint32_t written;
  uint32_t consumed;     // compressed bytes used up to the stream's end
  bool complete;         // the stream ended (not stopped by the sink)
};

// Inflates the deflate stream of at most `available` bytes at `offset`:
// 0, scanDecompressionError for bad or cut data, scanNoMemoryToExtract when
// memory runs out, or the sink's bits. A full header sink ends it early.
ScanResult inflateToSink(ByteSource* source, uint32_t offset, uint32_t available,
                         ExtractSink* sink, InflateOutcome* outcome);

// Copies stored data the same way, with its CRC.
ScanResult copyStoredToSink(ByteSource* source, uint32_t offset, uint32_t length,
                            ExtractSink* sink, InflateOutcome* outcome);

#endif
