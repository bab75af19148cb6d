#include "containers.h"

#include "archive_formats.h"
#include "host_services.h"
#include "mail_format.h"
#include "object_scanner.h"
#include "signatures.h"
#include "test_formats.h"

uint32_t engineMaxNesting = 64;
uint32_t engineMaxObjects = 200000;

namespace {

struct ContainerFrame {
  ContainerFormat* format;   // null: an empty frame
  ByteSource source;
  char* path;                // object file opened by OpenContainer, owned
  uint32_t heuristic;
  bool opened;
  bool extract;
};

// The stack, grown in steps; freed when its last frame goes.
ContainerFrame* frames;
uint32_t frameCapacity;
uint32_t frameCount;
uint32_t objectsWalked;
bool objectBoundReached;

ContainerFrame* topFrame() { return frameCount == 0 ? nullptr : &frames[frameCount - 1]; }

ContainerFrame* openFrame() {
  ContainerFrame* frame = topFrame();
  return frame != nullptr && frame->opened ? frame : nullptr;
}

// A new zero-filled frame on top, null when memory runs out.
ContainerFrame* addFrame() {
  if (frameCount == frameCapacity) {
    uint32_t capacity = frameCapacity == 0 ? 8 : frameCapacity * 2;
    ContainerFrame* grown = static_cast<ContainerFrame*>(engineAllocArray(capacity, sizeof(ContainerFrame)));
    if (grown == nullptr) return nullptr;
    copyBytes(grown, frames, frameCount * sizeof(ContainerFrame));
    engineFree(frames);
    frames = grown;
    frameCapacity = capacity;
  }
  ContainerFrame* frame = &frames[frameCount++];
  fillBytes(frame, 0, sizeof *frame);
  borrowMemorySource(&frame->source, nullptr, 0);
  return frame;
}

void popFrame() {
  ContainerFrame* frame = topFrame();
  if (frame == nullptr) return;
  if (frame->format != nullptr) {
    if (frame->opened) frame->format->close();
    engineFree(frame->format);
  }
  releaseSource(&frame->source);
  engineFree(frame->path);
  if (--frameCount == 0) {
    engineFree(frames);
    frames = nullptr;
    frameCapacity = 0;
  }
}

// The recognisers that need no more than the head.
bool looksLikeTestContainerIn(ByteSource*, const uint8_t* head, uint32_t length) {
  return looksLikeTestContainer(head, length);
}
bool looksLikeZipIn(ByteSource*, const uint8_t* head, uint32_t length) { return looksLikeZip(head, length); }
bool looksLikeGzipIn(ByteSource*, const uint8_t* head, uint32_t length) { return looksLikeGzip(head, length); }
bool looksLikeTarIn(ByteSource*, const uint8_t* head, uint32_t length) { return looksLikeTar(head, length); }

// The object's bytes matched as those of any unknown file.
ScanResult matchRawBytes(ByteSource* source, uint32_t heuristic) {
  ObjectFindings findings;
  beginObject(&findings);
  ScanResult result = matchObjectBytes(source, heuristic, &findings, 0) | findings.result;
  releaseFindings(&findings);
  return result;
}

}  // namespace

bool canPushContainer() { return frameCount < engineMaxNesting; }

ContainerFormat* recogniseContainer(ByteSource* source, const uint8_t* head, uint32_t length,
                                    bool* noMemory) {
  // The test container comes first: its magic could begin a mail header
  // line otherwise; mail is the loosest test of the heads; a ZIP behind a
  // stub comes after them all, as any file may end in one (a TAR whose last
  // entry is a ZIP is still a TAR).
  struct Recogniser {
    bool (*looksLike)(ByteSource*, const uint8_t*, uint32_t);
    ContainerFormat* (*make)(const uint8_t*, uint32_t);
  };
  static const Recogniser recognisers[] = {
      {looksLikeTestContainerIn, newTestContainerFormat},
      {looksLikeZipIn, newZipFormat},
      {looksLikeGzipIn, newGzipFormat},
      {looksLikeTarIn, newTarFormat},
      {looksLikeMail, newMailFormat},
  };
  *noMemory = false;
  for (const Recogniser& r : recognisers) {
    if (!r.looksLike(source, head, length)) continue;
    ContainerFormat* format = r.make(head, length);
    *noMemory = format == nullptr;
    return format;
  }
  return recogniseZipBehindStub(source, head, length, noMemory);
}

bool pushContainer(ContainerFormat* format, ByteSource* source, const char* path, uint32_t heuristic) {
  char* copy = nullptr;
  if (path != nullptr) {
    uint32_t length = textLength(path);
    copy = static_cast<char*>(engineAlloc(length + 1));
    if (copy != nullptr) copyText(copy, length + 1, path, length);
  }
  ContainerFrame* frame = nullptr;
  if (canPushContainer() && (path == nullptr || copy != nullptr)) frame = addFrame();
  if (frame == nullptr) {
    engineFree(copy);
    engineFree(format);
    return false;
  }
  frame->format = format;
  frame->path = copy;
  frame->heuristic = heuristic;
  if (path != nullptr) {
    releaseSource(source);
  } else {
    moveSource(&frame->source, source);
  }
  return true;
}

void releaseContainers() {
  while (frameCount != 0) popFrame();
  objectsWalked = 0;
  objectBoundReached = false;
  beginObjectWork();
}

int32_t containerTypeOp(char* kindName) {
  ContainerFrame* frame = topFrame();
  if (frame == nullptr || frame->opened) {
    // Asked about a container that was never announced: an empty frame,
    // one beyond the bound at most.
    if (frameCount > engineMaxNesting) return 0;
    frame = addFrame();
    if (frame == nullptr) return 0;
  }
  const char* name = frame->format != nullptr ? frame->format->kindName() : "";
  if (kindName != nullptr) copyText(kindName, containerKindNameSize, name, textLength(name));
  return frame->format != nullptr ? static_cast<int32_t>(frame->format->typeCode()) : 0;
}

int32_t openContainerOp(uint32_t extract) {
  ContainerFrame* frame = topFrame();
  if (frame == nullptr || frame->opened) return static_cast<int32_t>(scanReadError);
  frame->opened = true;
  frame->extract = extract != 0;
  if (frame->format == nullptr) return 0;
  if (frame->path != nullptr && !openFileSource(&frame->source, frame->path)) {
    return static_cast<int32_t>(scanReadError);
  }
  ScanResult bits = frame->format->open(&frame->source);
  // Not opened: no entries, but the bytes are matched as for any file.
  if (bits != 0) {
    frame->extract = false;
    bits |= matchRawBytes(&frame->source, frame->heuristic);
  }
  return static_cast<int32_t>(bits);
}

int32_t nextEntryOp(ContainerEntry* entry, uint32_t headerWanted) {
  ContainerFrame* frame = openFrame();
  // After a failed read (reported by the entry it hit) nothing of the
  // container can be trusted.
  if (frame == nullptr || frame->format == nullptr || !frame->extract || entry == nullptr ||
      frame->source.readFailed || objectBoundReached || unpackBudgetSpent()) {
    return nextEntryNoMore;
  }
  int32_t answer = frame->format->next(&frame->source, entry);
  if (answer == nextEntryNoMore) return answer;
  // Every answer counts, so that no walk goes on for ever.
  if (!frame->format->endless() && ++objectsWalked > engineMaxObjects) {
    objectBoundReached = true;
    return static_cast<int32_t>(scanTooLarge);
  }
  if (answer != 0 || headerWanted == 0) return answer;
  // The header bytes only help the host choose; an entry that cannot be
  // extracted says why when it is scanned.
  ExtractSink sink;
  uint32_t wanted = headerWanted < sizeof entry->header ? headerWanted : sizeof entry->header;
  initHeaderSink(&sink, entry->header, wanted);
  frame->format->extract(&frame->source, &sink);
  return 0;
}

int32_t scanEntryOp(ContainerEntry* entry, uint32_t heuristic) {
  ContainerFrame* frame = openFrame();
  if (frame == nullptr || frame->format == nullptr) return 0;
  ScanResult answer = frame->format->entryAnswer();
  if (answer != 0) return static_cast<int32_t>(answer);
  ExtractSink sink;
  initExtractSink(&sink);
  ScanResult bits = frame->format->extract(&frame->source, &sink);
  // What was extracted of a damaged, cut or limited entry is still matched;
  // only a sink that failed holds nothing to trust.
  const ScanResult partial = scanCrcError | scanHeaderCrcError | scanDecompressionError | scanReadError |
                             scanTooLarge | scanNestingLimit;
  ByteSource data;
  if ((bits & ~partial) == 0 && !sinkToSource(&sink, &data)) bits |= scanNoMemoryToExtract;
  releaseSink(&sink);
  if ((bits & ~partial) != 0) return static_cast<int32_t>(bits);
  ObjectFindings findings;
  beginObject(&findings);
  // A partial entry is no container to walk: its answer must carry the
  // damage, which a pending frame's answer cannot.
  ScanResult result = scanObject(&data, nullptr, heuristic, &findings, 0, bits == 0);
  releaseFindings(&findings);
  return static_cast<int32_t>(result | bits);
}

void closeContainerOp() { popFrame(); }
