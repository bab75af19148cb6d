// Random-access inputs of the engine and the sinks that entries are
// extracted into.
//
// A ByteSource is the data of one object: a block in memory or a file behind
// a host handle (the object itself, or a temporary file that an extraction
// spilled to). Whoever holds a source releases it once with releaseSource,
// which frees the block, closes the handle and removes a temporary file;
// moving a source hands that duty over. Failures are plain return values.
//
// An ExtractSink collects the bytes of one entry. It keeps them in memory up
// to engineMemoryExtractLimit and spills to a temporary file from the host
// beyond that; more than engineMaxExtractSize bytes, a refused temporary file,
// a failed write or temporary files of more than engineMaxTempSpace bytes
// live at once (all nesting levels together) are "no memory to extract". A
// header sink fills a fixed buffer and stops the extraction quietly when it
// is full; a counting sink only counts. A sink may be given the size the
// container states: it takes no byte beyond it, marks the overrun and stops.
//
// The work spent on one top-level object is bounded: the bytes that extract
// and counting sinks take, all entries at all levels together, stop at
// engineMaxUnpackedBytes ("too large"); beginObjectWork starts the count.
#ifndef VEXOR_ENGINE_BYTE_SOURCE_H
#define VEXOR_ENGINE_BYTE_SOURCE_H

#include <stdint.h>

#include "engine_interface.h"

// Caps of the engine, variables so that tests can lower them.
extern uint32_t engineMemoryExtractLimit;  // bytes kept in memory per entry
extern uint32_t engineMaxExtractSize;      // bytes extracted per entry
extern uint32_t engineMaxTempSpace;        // bytes of live temporary files
extern uint64_t engineMaxUnpackedBytes;    // bytes unpacked per top-level object

// Starts the work count of a new top-level object.
void beginObjectWork();
// Whether the unpacked bytes of this object reached their bound.
bool unpackBudgetSpent();

struct ByteSource {
  uint8_t* data;        // memory source
  uint32_t length;
  bool ownsData;        // the block is freed on release
  int32_t handle;       // file source when data is null; -1 none
  char* tempPath;       // temporary file to remove on release, owned
  bool readFailed;      // a read failed: what follows cannot be trusted
};

// A source over a block owned elsewhere.
void borrowMemorySource(ByteSource* source, const uint8_t* data, uint32_t length);
// Opens a file through the host for reading; false on failure.
bool openFileSource(ByteSource* source, const char* path);
// Up to length bytes from offset; fewer at the end, -1 when reading fails
// (which the source remembers).
int32_t readSource(ByteSource* source, uint32_t offset, void* buffer, uint32_t length);
void releaseSource(ByteSource* source);
// Moves a source; `from` is left empty.
void moveSource(ByteSource* to, ByteSource* from);
// The whole source as one block in memory (a memory source's own block, or
// a copy that the source then owns); null when it cannot be had.
const uint8_t* sourceBytes(ByteSource* source);

enum SinkMode : uint32_t { sinkExtract, sinkHeader, sinkCount };

struct ExtractSink {
  uint32_t mode;
  uint8_t* data;
  uint32_t capacity;    // bytes of data (header mode: the buffer's size)
  uint32_t length;      // bytes taken, also in count mode
  int32_t tempHandle;   // -1 while in memory
  char* tempPath;
  uint32_t limit;       // bytes taken at most (the stated size)
  bool stopped;         // a header sink is full, or the limit was passed
  bool overrun;         // more bytes came than the limit allows
};

void initExtractSink(ExtractSink* sink);
void initHeaderSink(ExtractSink* sink, uint8_t* buffer, uint32_t size);
void initCountSink(ExtractSink* sink);
// Holds the sink to `limit` bytes.
void limitSink(ExtractSink* sink, uint32_t limit);
// 0, or ScanResult bits; a full header sink takes what fits and stops.
ScanResult sinkWrite(ExtractSink* sink, const uint8_t* data, uint32_t length);
// Turns an extract sink into a source over its bytes; false on failure (the
// sink is released either way).
bool sinkToSource(ExtractSink* sink, ByteSource* source);
void releaseSink(ExtractSink* sink);

#endif
