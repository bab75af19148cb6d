/*
 * Scans one object, cures it when asked, and passes containers on. scanFileObject opens the file
 * and calls scanObject, which unpacks packed data and recurses on the result, pushes a recognised
 * container and stops there, or matches the bytes through matchObjectBytes. Results are bit sets
 * joined with OR, so a limit that was met is reported next to what was found. scanObject takes
 * over its source: it releases it on each path except after a successful pushContainer.
 */
#include "object_scanner.h"

#include "containers.h"
#include "host_services.h"
#include "test_formats.h"

namespace {

const uint32_t scanChunkSize = 64u << 10;
const uint32_t headSize = 512;

// Objects are scanned one at a time and nothing nests inside a chunk's
// matching, so one buffer serves every scan.
uint8_t scanChunk[scanChunkSize];

// Rewrites the object so that every find is gone: fills first, then the cut
// at the earliest truncating find.
ScanResult cureInPlace(const char* path, const ObjectFindings& findings) {
  int32_t handle = hostOpen(path, hostOpenReadWrite);
  if (handle == -1) return scanWriteError;
  bool ok = true;
  bool truncate = false;
  uint32_t cut = 0;
  uint8_t fill[256];
  for (uint32_t i = 0; i < findings.count && ok; ++i) {
    const Finding& finding = findings.items[i];
    const BaseRecord* record = findingRecord(finding);
    if (record->cure == baseCureTruncate) {
      // The earliest cut covers the later ones: finds at 900 and 400 cut at 400.
      if (!truncate || finding.start < cut) cut = finding.start;
      truncate = true;
      continue;
    }
    fillBytes(fill, static_cast<uint8_t>(record->fillByte), sizeof fill);
    ok = hostSeek(handle, finding.start) == static_cast<int32_t>(finding.start);
    // One seek is enough because each write moves the file position on; a pattern of 600 bytes
    // goes out as 256, 256 and 88.
    for (uint32_t done = 0; ok && done < record->patternLength;) {
      uint32_t piece = record->patternLength - done;
      if (piece > sizeof fill) piece = sizeof fill;
      ok = hostWrite(handle, fill, piece) == static_cast<int32_t>(piece);
      done += piece;
    }
  }
  if (ok && truncate) ok = hostTruncate(handle, cut) != -1;
  if (hostClose(handle) == -1) ok = false;
  return ok ? scanCured : scanWriteError;
}

ScanResult cureObject(const char* path, const ObjectFindings& findings) {
  // Finds inside packed data cannot be rewritten in place.
  bool curable = !findings.lost && findings.count != 0;
  for (uint32_t i = 0; i < findings.count && curable; ++i) {
    curable = findings.items[i].layer == 0 && findingRecord(findings.items[i])->cure != baseCureNone;
  }
  if (!curable) return scanIncurable;
  // Without the host's leave no bits are added, so the object is reported as found but neither
  // cured nor incurable.
  if (!hostMayCure()) return 0;
  return cureInPlace(path, findings);
}

}  // namespace

ScanResult matchObjectBytes(ByteSource* source, uint32_t heuristic, ObjectFindings* findings,
                            uint32_t layer) {
  // One state runs through all chunks, while offset follows the bytes really read, so a short read
  // skips nothing.
  MatchState state;
  initMatchState(&state, heuristic, layer);
  uint32_t offset = 0;
  for (;;) {
    int32_t n = readSource(source, offset, scanChunk, scanChunkSize);
    if (n < 0) return scanReadError;
    if (n == 0) return 0;
    matchBytes(&state, scanChunk, static_cast<uint32_t>(n), findings);
    offset += static_cast<uint32_t>(n);
  }
}

ScanResult scanObject(ByteSource* source, const char* path, uint32_t heuristic,
                      ObjectFindings* findings, uint32_t layer, bool containers) {
  uint8_t head[headSize];
  int32_t n = readSource(source, 0, head, headSize);
  if (n < 0) {
    releaseSource(source);
    return scanReadError;
  }
  uint32_t headLength = static_cast<uint32_t>(n);
  // The host is asked last, and only about data that looks packed and is still within the layer
  // limit.
  if (layer < engineMaxPackedLayers && looksLikeTestPacked(head, headLength, source->length) &&
      hostCheckPacked(path != nullptr ? path : "")) {
    ExtractSink sink;
    initExtractSink(&sink);
    ScanResult bits = unpackTestPacked(source, &sink);
    releaseSource(source);
    ByteSource inner;
    if (bits == 0 && !sinkToSource(&sink, &inner)) bits = scanNoMemoryToExtract;
    releaseSink(&sink);
    if (bits != 0) return bits;
    // The null path and the raised layer mark the data as not being the file itself; cureObject
    // refuses finds whose layer is not 0.
    return scanObject(&inner, nullptr, heuristic, findings, layer + 1, containers);
  }
  ScanResult limit = 0;
  if (containers) {
    bool noMemory = false;
    ContainerFormat* format = recogniseContainer(source, head, headLength, &noMemory);
    if (noMemory) {
      releaseSource(source);
      return scanNoMemoryToExtract;
    }
    if (format != nullptr && !canPushContainer()) {
      engineFree(format);
      // The container is not opened, but its own bytes are still matched below.
      limit = scanNestingLimit;
    } else if (format != nullptr) {
      // A file reached through packed layers is data of ours, not the file.
      const char* reopen = layer == 0 ? path : nullptr;
      if (pushContainer(format, source, reopen, heuristic)) return scanContainer;
      limit = scanNoMemoryToExtract;  // not walked, but its bytes are matched
    }
  }
  ScanResult result = matchObjectBytes(source, heuristic, findings, layer);
  releaseSource(source);
  return result | findings->result | limit;
}

ScanResult scanFileObject(uint32_t cure, uint32_t heuristic, const char* path) {
  releaseContainers();
  if (path == nullptr) return scanReadError;
  ByteSource source;
  if (!openFileSource(&source, path)) return scanReadError;
  ObjectFindings findings;
  beginObject(&findings);
  ScanResult result = scanObject(&source, path, heuristic, &findings, 0);
  // A pushed container has not been matched itself at this point, so there are no finds to cure.
  if (cure != 0 && (result & scanContainer) == 0 &&
      (result & (scanInfected | scanModification | scanSuspicious)) != 0) {
    result |= cureObject(path, findings);
  }
  releaseFindings(&findings);
  return result;
}
