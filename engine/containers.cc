#include "containers.h"

#include "archive_formats.h"
#include "host_services.h"
#include "mail_format.h"
#include "object_scanner.h"
#include "signatures.h"
#include "test_formats.h"

uint32_t engineMaxNesting = 8;

namespace {

// The last slot is kept for a frame the host asks about without a pending
// container, so that its close pops nothing real.
const uint32_t frameSlots = 33;

struct ContainerFrame {
  ContainerFormat* format;   // null: an empty frame
  ByteSource source;
  char* path;                // object file opened by OpenContainer, owned
  bool opened;
  bool extract;
};

ContainerFrame frames[frameSlots];
uint32_t frameCount;

ContainerFrame* topFrame() { return frameCount == 0 ? nullptr : &frames[frameCount - 1]; }

ContainerFrame* openFrame() {
  ContainerFrame* frame = topFrame();
  return frame != nullptr && frame->opened ? frame : nullptr;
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
  frame->format = nullptr;
  frame->path = nullptr;
  frame->opened = false;
  frame->extract = false;
  --frameCount;
}

uint32_t nestingCap() {
  return engineMaxNesting < frameSlots - 1 ? engineMaxNesting : frameSlots - 1;
}

}  // namespace

bool canPushContainer() { return frameCount < nestingCap(); }

ContainerFormat* recogniseContainer(const uint8_t* head, uint32_t length, bool* noMemory) {
  // The test container comes first: its magic could begin a mail header
  // line otherwise; mail is last, being the loosest test.
  struct Recogniser {
    bool (*looksLike)(const uint8_t*, uint32_t);
    ContainerFormat* (*make)(const uint8_t*, uint32_t);
  };
  static const Recogniser recognisers[] = {
      {looksLikeTestContainer, newTestContainerFormat},
      {looksLikeZip, newZipFormat},
      {looksLikeGzip, newGzipFormat},
      {looksLikeTar, newTarFormat},
      {looksLikeMail, newMailFormat},
  };
  *noMemory = false;
  for (const Recogniser& r : recognisers) {
    if (!r.looksLike(head, length)) continue;
    ContainerFormat* format = r.make(head, length);
    *noMemory = format == nullptr;
    return format;
  }
  return nullptr;
}

bool pushContainer(ContainerFormat* format, ByteSource* source, const char* path) {
  char* copy = nullptr;
  if (path != nullptr) {
    uint32_t length = textLength(path);
    copy = static_cast<char*>(engineAlloc(length + 1));
    if (copy != nullptr) copyText(copy, length + 1, path, length);
  }
  if (frameCount >= nestingCap() || (path != nullptr && copy == nullptr)) {
    engineFree(format);
    releaseSource(source);
    return false;
  }
  ContainerFrame* frame = &frames[frameCount++];
  frame->format = format;
  frame->path = copy;
  frame->opened = false;
  frame->extract = false;
  if (path != nullptr) {
    releaseSource(source);
    borrowMemorySource(&frame->source, nullptr, 0);
  } else {
    moveSource(&frame->source, source);
  }
  return true;
}

void releaseContainers() {
  while (frameCount != 0) popFrame();
}

int32_t containerTypeOp(char* kindName) {
  ContainerFrame* frame = topFrame();
  if (frame == nullptr || frame->opened) {
    // Asked about a container that was never announced: an empty frame.
    if (frameCount == frameSlots) return 0;
    frame = &frames[frameCount++];
    borrowMemorySource(&frame->source, nullptr, 0);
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
  return static_cast<int32_t>(frame->format->open(&frame->source));
}

int32_t nextEntryOp(ContainerEntry* entry, uint32_t headerWanted) {
  ContainerFrame* frame = openFrame();
  if (frame == nullptr || frame->format == nullptr || !frame->extract || entry == nullptr) {
    return nextEntryNoMore;
  }
  int32_t answer = frame->format->next(&frame->source, entry);
  if (answer != 0 || headerWanted == 0) return answer;
  ExtractSink sink;
  uint32_t wanted = headerWanted < sizeof entry->header ? headerWanted : sizeof entry->header;
  initHeaderSink(&sink, entry->header, wanted);
  return static_cast<int32_t>(frame->format->extract(&frame->source, &sink));
}

int32_t scanEntryOp(ContainerEntry* entry, uint32_t heuristic) {
  ContainerFrame* frame = openFrame();
  if (frame == nullptr || frame->format == nullptr) return 0;
  ScanResult answer = frame->format->entryAnswer();
  if (answer != 0) return static_cast<int32_t>(answer);
  ExtractSink sink;
  initExtractSink(&sink);
  ScanResult bits = frame->format->extract(&frame->source, &sink);
  ByteSource data;
  if (bits == 0 && !sinkToSource(&sink, &data)) bits = scanNoMemoryToExtract;
  if (bits != 0) {
    releaseSink(&sink);
    return static_cast<int32_t>(bits);
  }
  releaseSink(&sink);
  ObjectFindings findings;
  beginObject(&findings);
  ScanResult result = scanObject(&data, nullptr, heuristic, &findings, 0);
  releaseFindings(&findings);
  return static_cast<int32_t>(result);
}

void closeContainerOp() { popFrame(); }
