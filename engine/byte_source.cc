/*
 * Moves an object's bytes between memory, host file handles and temporary files, and keeps the
 * bounds on that work. Bytes enter an extract sink through sinkWrite, which checks the stated
 * limit, the per-entry cap and the unpack budget before growSink makes room or spillSink moves the
 * block to a temporary file. sinkToSource then hands the block or the file to a source, read by
 * readSource or sourceBytes until releaseSource. File-level counters for temporary space and
 * unpacked bytes are shared by all sinks and sources, so each charge must be given back once by
 * whoever holds the temporary path.
 */
#include "byte_source.h"

#include "host_services.h"

uint32_t engineMemoryExtractLimit = 1u << 20;
uint32_t engineMaxExtractSize = 256u << 20;
uint32_t engineMaxTempSpace = 512u << 20;
uint64_t engineMaxUnpackedBytes = uint64_t(4) << 30;

namespace {

const uint32_t firstSinkCapacity = 64u << 10;

// Bytes in the temporary files of live sinks and sources, and bytes unpacked
// for the current top-level object.
uint64_t tempSpaceInUse;
uint64_t unpackedBytes;
// Sticky until beginObjectWork: after one refusal, even a smaller write that would still fit is
// refused.
bool unpackBudgetReached;

// Clamps at zero, so that giving back more than is charged cannot wrap the unsigned counter and
// block later spills.
void releaseTempSpace(uint32_t bytes) { tempSpaceInUse -= bytes < tempSpaceInUse ? bytes : tempSpaceInUse; }

// The sum is formed in 64 bits and cannot wrap; a refusal leaves the counter as it was.
bool takeTempSpace(uint32_t bytes) {
  if (tempSpaceInUse + bytes > engineMaxTempSpace) return false;
  tempSpaceInUse += bytes;
  return true;
}

void clearSource(ByteSource* source) {
  source->data = nullptr;
  source->length = 0;
  source->ownsData = false;
  source->handle = -1;
  source->tempPath = nullptr;
  source->readFailed = false;
}

// Moves the sink's memory bytes into a new temporary file.
ScanResult spillSink(ExtractSink* sink) {
  // Charged before the file exists. From here on the charge equals sink->length while tempPath is
  // set, which is the amount releaseSink gives back.
  if (!takeTempSpace(sink->length)) return scanNoMemoryToExtract;
  char* path = static_cast<char*>(engineAlloc(hostTempPathSize));
  int32_t handle = path == nullptr ? -1 : hostMakeTemp(path);
  if (handle == -1) {
    engineFree(path);
    releaseTempSpace(sink->length);
    return scanNoMemoryToExtract;
  }
  // The sink owns handle and path before the write, so that after a failed write releaseSink
  // closes and removes the file, frees the block and returns the charge.
  sink->tempHandle = handle;
  sink->tempPath = path;
  // Ends the path even if the host filled the whole buffer.
  path[hostTempPathSize - 1] = '\0';
  if (sink->length != 0 &&
      hostWrite(handle, sink->data, sink->length) != static_cast<int32_t>(sink->length)) {
    return scanNoMemoryToExtract;
  }
  engineFree(sink->data);
  sink->data = nullptr;
  sink->capacity = 0;
  return 0;
}

// Room for `more` bytes in memory, or a spill to a temporary file.
ScanResult growSink(ExtractSink* sink, uint32_t more) {
  // Cannot wrap: sinkWrite has already held the sum to engineMaxExtractSize.
  uint32_t needed = sink->length + more;
  if (needed <= sink->capacity) return 0;
  // On success the sink has a temporary file and no block, so the caller must test tempHandle
  // again before it copies.
  if (needed > engineMemoryExtractLimit) return spillSink(sink);
  uint32_t capacity = sink->capacity == 0 ? firstSinkCapacity : sink->capacity;
  while (capacity < needed) capacity = capacity > 0x7FFFFFFFu ? needed : capacity * 2;
  // Doubling may pass the limit, but needed does not, so the clamped block still fits. With a
  // limit of 100000 and 70000 bytes needed, 65536 doubles to 131072 and is cut to 100000.
  if (capacity > engineMemoryExtractLimit) capacity = engineMemoryExtractLimit;
  uint8_t* data = static_cast<uint8_t*>(engineAlloc(capacity));
  // Without memory for a larger block, the bytes go to a file instead of failing the entry.
  if (data == nullptr) return spillSink(sink);
  copyBytes(data, sink->data, sink->length);
  engineFree(sink->data);
  sink->data = data;
  sink->capacity = capacity;
  return 0;
}

}  // namespace

void beginObjectWork() {
  unpackedBytes = 0;
  unpackBudgetReached = false;
}

bool unpackBudgetSpent() { return unpackBudgetReached; }

void borrowMemorySource(ByteSource* source, const uint8_t* data, uint32_t length) {
  clearSource(source);
  // The const is cast away only to fit the field; ownsData stays false, so releaseSource leaves
  // the block alone.
  source->data = const_cast<uint8_t*>(data);
  source->length = length;
}

bool openFileSource(ByteSource* source, const char* path) {
  clearSource(source);
  int32_t handle = hostOpen(path, hostOpenRead);
  if (handle == -1) return false;
  int32_t length = hostLength(handle);
  if (length == -1) {
    // The source does not hold the handle yet, so releaseSource could not close it.
    hostClose(handle);
    return false;
  }
  source->handle = handle;
  source->length = static_cast<uint32_t>(length);
  return true;
}

int32_t readSource(ByteSource* source, uint32_t offset, void* buffer, uint32_t length) {
  // Reading at or past the end is no failure. This also keeps the subtraction below from wrapping:
  // with 100 bytes, offset 90 and 20 wanted, 10 are read.
  if (offset >= source->length) return 0;
  if (length > source->length - offset) length = source->length - offset;
  // The count is returned as a signed word, where a larger one would look like an error.
  if (length > 0x7FFFFFFFu) length = 0x7FFFFFFFu;
  if (source->data != nullptr) {
    copyBytes(buffer, source->data + offset, length);
    return static_cast<int32_t>(length);
  }
  if (source->handle == -1 || hostSeek(source->handle, offset) != static_cast<int32_t>(offset)) {
    source->readFailed = true;
    return -1;
  }
  uint8_t* to = static_cast<uint8_t*>(buffer);
  uint32_t done = 0;
  while (done < length) {
    int32_t n = hostRead(source->handle, to + done, length - done);
    // An answer larger than the request would move done past the buffer's end, so it counts as a
    // failed read.
    if (n < 0 || static_cast<uint32_t>(n) > length - done) {
      source->readFailed = true;
      return -1;
    }
    if (n == 0) break;  // the file ended early
    done += static_cast<uint32_t>(n);
  }
  return static_cast<int32_t>(done);
}

void releaseSource(ByteSource* source) {
  if (source->ownsData) engineFree(source->data);
  // A source with data has no handle to close: sourceBytes closes the file when it loads it.
  if (source->data == nullptr && source->handle != -1) hostClose(source->handle);
  if (source->tempPath != nullptr) {
    hostUnlink(source->tempPath);
    engineFree(source->tempPath);
    releaseTempSpace(source->length);
  }
  clearSource(source);
}

void moveSource(ByteSource* to, ByteSource* from) {
  *to = *from;
  // Leaves one owner, so that releasing `from` later frees nothing.
  clearSource(from);
}

// Turns a file source into a memory source on first use, so later calls return the same block. The
// pointer lasts until the source is released. On failure the source keeps its file. An empty
// source without a block gives a valid pointer, since null means failure.
const uint8_t* sourceBytes(ByteSource* source) {
  if (source->data != nullptr || source->length == 0) {
    return source->data != nullptr ? source->data : reinterpret_cast<const uint8_t*>("");
  }
  uint8_t* data = static_cast<uint8_t*>(engineAlloc(source->length));
  if (data == nullptr) return nullptr;
  // A short read is refused too, as the tail of the block would be unset.
  if (readSource(source, 0, data, source->length) != static_cast<int32_t>(source->length)) {
    engineFree(data);
    return nullptr;
  }
  if (source->handle != -1) hostClose(source->handle);
  source->handle = -1;
  if (source->tempPath != nullptr) {
    hostUnlink(source->tempPath);
    engineFree(source->tempPath);
    // The bytes now live in memory and no longer count as temporary space; clearing tempPath keeps
    // releaseSource from returning the charge again.
    releaseTempSpace(source->length);
    source->tempPath = nullptr;
  }
  source->data = data;
  source->ownsData = true;
  return data;
}

void initExtractSink(ExtractSink* sink) {
  sink->mode = sinkExtract;
  sink->data = nullptr;
  sink->capacity = 0;
  sink->length = 0;
  sink->tempHandle = -1;
  sink->tempPath = nullptr;
  sink->limit = 0xFFFFFFFFu;
  sink->stopped = false;
  sink->overrun = false;
}

// The buffer stays the caller's: releaseSink frees data in extract mode only.
void initHeaderSink(ExtractSink* sink, uint8_t* buffer, uint32_t size) {
  initExtractSink(sink);
  sink->mode = sinkHeader;
  sink->data = buffer;
  sink->capacity = size;
}

void initCountSink(ExtractSink* sink) {
  initExtractSink(sink);
  sink->mode = sinkCount;
}

// Set this before any bytes are taken; a limit below the current length would make the subtraction
// in sinkWrite wrap.
void limitSink(ExtractSink* sink, uint32_t limit) { sink->limit = limit; }

ScanResult sinkWrite(ExtractSink* sink, const uint8_t* data, uint32_t length) {
  // Header bytes return before the caps, so peeking at an entry spends none of the unpack budget.
  if (sink->mode == sinkHeader) {
    uint32_t room = sink->capacity - sink->length;
    uint32_t take = length < room ? length : room;
    copyBytes(sink->data + sink->length, data, take);
    sink->length += take;
    sink->stopped = sink->length == sink->capacity;
    return 0;
  }
  // With a limit of 100 and 90 bytes held, a write of 20 keeps 10 and sets both flags, yet may
  // still answer 0; callers learn of the excess from overrun.
  if (length > sink->limit - sink->length) {
    // The rest is more than the container stated: what fits is kept.
    length = sink->limit - sink->length;
    sink->overrun = true;
    sink->stopped = true;
  }
  // Two tests instead of a sum, which could wrap in 32 bits.
  if (length > engineMaxExtractSize || sink->length > engineMaxExtractSize - length) {
    return scanNoMemoryToExtract;
  }
  if (unpackBudgetReached || unpackedBytes + length > engineMaxUnpackedBytes) {
    unpackBudgetReached = true;
    return scanTooLarge;
  }
  unpackedBytes += length;
  // Counted bytes use up the budget as extracted ones do, but need no room.
  if (sink->mode == sinkCount) {
    sink->length += length;
    return 0;
  }
  if (sink->tempHandle == -1) {
    ScanResult grown = growSink(sink, length);
    if (grown != 0) return grown;
  }
  // Tested again because growSink may just have spilled the sink.
  if (sink->tempHandle == -1) {
    copyBytes(sink->data + sink->length, data, length);
  } else if (!takeTempSpace(length)) {
    return scanNoMemoryToExtract;
  } else if (hostWrite(sink->tempHandle, data, length) != static_cast<int32_t>(length)) {
    // The length has not grown yet, so releaseSink would not return this part of the charge.
    releaseTempSpace(length);
    return scanNoMemoryToExtract;
  }
  sink->length += length;
  return 0;
}

bool sinkToSource(ExtractSink* sink, ByteSource* source) {
  clearSource(source);
  source->length = sink->length;
  if (sink->tempHandle == -1) {
    source->data = sink->data;
    source->ownsData = true;
    if (source->data == nullptr) {
      // An empty entry: a one-byte block keeps the source in memory.
      source->data = static_cast<uint8_t*>(engineAlloc(1));
      if (source->data == nullptr) return false;
    }
    sink->data = nullptr;
    return true;
  }
  // The temporary-space charge passes along with the path: releaseSource gives back
  // source->length, and a later releaseSink finds no path and gives back nothing.
  source->handle = sink->tempHandle;
  source->tempPath = sink->tempPath;
  sink->tempHandle = -1;
  sink->tempPath = nullptr;
  return true;
}

void releaseSink(ExtractSink* sink) {
  if (sink->mode == sinkExtract) {
    engineFree(sink->data);
    if (sink->tempHandle != -1) hostClose(sink->tempHandle);
    if (sink->tempPath != nullptr) {
      hostUnlink(sink->tempPath);
      engineFree(sink->tempPath);
      releaseTempSpace(sink->length);
    }
  }
  // Back to an empty extract sink, so a second release does nothing.
  initExtractSink(sink);
}
