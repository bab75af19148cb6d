#include "signatures.h"

#include "byte_source.h"
#include "host_services.h"
#include "pattern_index.h"

namespace {

// One base file in memory; its records point into the image behind it.
struct BaseImage {
  BaseImage* next;
  uint32_t size;
  uint32_t count;
  uint8_t* image;
};

// The committed records and the index over them.
struct Tables {
  uint32_t recordCount;
  BaseRecord* records;
  uint32_t* virusOf;         // first record of the same name
  uint32_t* seen;            // object generation that last found the virus
  uint32_t* recordSeen;      // object generation that last found the record
  PatternIndex index;
};

BaseImage* baseImages;
Tables* tables;
uint32_t objectGeneration;

// The history of a piece joined to its first bytes, so that windows and
// matches across the border are looked at in one block. Objects are matched
// one at a time, so one buffer serves every scan.
uint8_t joinBuffer[2 * baseMaxPatternLength];

void freeTables(Tables* t) {
  if (t == nullptr) return;
  engineFree(t->records);
  engineFree(t->virusOf);
  engineFree(t->seen);
  engineFree(t->recordSeen);
  freePatternIndex(&t->index);
  engineFree(t);
}

uint32_t hashName(const BaseRecord& r) {
  uint32_t h = 2166136261u;
  for (uint32_t i = 0; i < r.nameLength; ++i) h = (h ^ static_cast<uint8_t>(r.name[i])) * 16777619u;
  return h;
}

bool sameName(const BaseRecord& a, const BaseRecord& b) {
  return a.nameLength == b.nameLength && sameBytes(a.name, b.name, a.nameLength);
}

// virusOf[i]: the first record with the name of record i.
bool groupNames(Tables* t) {
  if (t->recordCount > 0x10000000u) return false;
  uint32_t slots = 16;
  while (slots < t->recordCount * 2) slots *= 2;
  uint32_t* table = static_cast<uint32_t*>(engineAllocArray(slots, 4));
  if (table == nullptr) return false;
  for (uint32_t i = 0; i < t->recordCount; ++i) {
    uint32_t slot = hashName(t->records[i]) & (slots - 1);
    // Slots hold record index + 1; 0 is free.
    while (table[slot] != 0 && !sameName(t->records[table[slot] - 1], t->records[i])) {
      slot = (slot + 1) & (slots - 1);
    }
    if (table[slot] == 0) table[slot] = i + 1;
    t->virusOf[i] = table[slot] - 1;
  }
  engineFree(table);
  return true;
}

void noteFinding(ObjectFindings* findings, const Finding& finding) {
  if (findings->count == findings->capacity) {
    uint32_t capacity = findings->capacity == 0 ? 8 : findings->capacity * 2;
    Finding* items = static_cast<Finding*>(engineAllocArray(capacity, sizeof(Finding)));
    if (items == nullptr) {
      findings->lost = true;
      return;
    }
    copyBytes(items, findings->items, findings->count * sizeof(Finding));
    engineFree(findings->items);
    findings->items = items;
    findings->capacity = capacity;
  }
  findings->items[findings->count++] = finding;
}

// One block of the object being matched: `bytes` holds the object from
// offset `base` on.
struct Scan {
  const Tables* tables;
  const MatchState* state;
  ObjectFindings* findings;
  const uint8_t* bytes;
  uint32_t base;
};

// A match of record r that ends at object offset `end`.
void reportRecord(const Scan& scan, uint32_t r, uint32_t end) {
  const Tables* t = scan.tables;
  const BaseRecord& record = t->records[r];
  uint32_t start = end - record.patternLength;
  if ((record.flags & baseFlagFixedOffset) != 0 && start != record.offset) return;
  if (record.kind == virusKindSuspicious && scan.state->heuristic == 0) return;
  if (t->recordSeen[r] == objectGeneration) return;
  t->recordSeen[r] = objectGeneration;
  noteFinding(scan.findings, Finding{r, start, scan.state->layer});
  scan.findings->result |= record.kind;
  uint32_t virus = t->virusOf[r];
  if (t->seen[virus] == objectGeneration) return;
  t->seen[virus] = objectGeneration;
  char name[baseMaxNameLength + 1];
  copyText(name, sizeof name, record.name, record.nameLength);
  hostReportVirus(name, record.kind);
}

// The records of a group whose window key passed the filter: each one
// whose whole pattern ends before `at` is a match.
void checkWindow(const Scan& scan, const WindowGroup& group, uint32_t key, const uint8_t* at) {
  uint32_t end = scan.base + static_cast<uint32_t>(at - scan.bytes);
  uint32_t bucket = keyHash(key) >> group.bucketShift;
  for (uint32_t i = group.bucketStart[bucket]; i < group.bucketStart[bucket + 1]; ++i) {
    if (group.entries[i].key != key) continue;
    uint32_t r = group.entries[i].record;
    const BaseRecord& record = scan.tables->records[r];
    if (end >= record.patternLength &&
        sameBytes(at - record.patternLength, record.pattern, record.patternLength)) {
      reportRecord(scan, r, end);
    }
  }
}

// Every group from `first` on whose window fits in the `end` bytes before
// `at` (object offset end).
void checkGroups(const Scan& scan, const uint8_t* at, uint32_t end, uint32_t first) {
  for (uint32_t g = first; g < patternGroupCount; ++g) {
    const WindowGroup& group = scan.tables->index.groups[g];
    if (group.count == 0 || end < group.width) continue;
    uint32_t key = windowKey(group.width, at);
    if (mayMatch(group, key)) checkWindow(scan, group, key, at);
  }
}

// Windows whose filter words are fetched ahead of the test, for a filter
// larger than a core's own cache (512 KB): the loads from the shared cache
// or memory then overlap instead of stalling the test one by one. Smaller
// filters are faster without.
const uint32_t lookAhead = 64;
const uint32_t lookAheadFilterBytes = 512u << 10;

// The matches that end at each of the bytes [from, to) of the block, each
// of which has at least longWindowWidth bytes of the object before it; the
// long group has records.
template <bool fetchAhead, bool shortPatterns>
void scanSpan(const Scan& scan, uint32_t from, uint32_t to) {
  const WindowGroup& group = scan.tables->index.groups[0];
  // Copies, which the calls in the loop cannot be thought to change.
  const uint8_t* const bytes = scan.bytes;
  const uint32_t* const filter = group.filter;
  const uint32_t shift = group.filterShift;
  auto visit = [&scan, &group, bytes, filter, shift](const uint8_t* at, uint32_t key) {
    uint32_t mask = filterMask(key);
    if ((filter[keyHash(key) >> shift] & mask) == mask) checkWindow(scan, group, key, at);
    if (shortPatterns) checkGroups(scan, at, scan.base + static_cast<uint32_t>(at - bytes), 1);
  };
  const uint8_t* at = bytes + from;
  const uint8_t* const end = bytes + to;
  if (fetchAhead && to - from > lookAhead) {
    // ahead[i] holds the key of the window ending lookAhead bytes on.
    uint32_t ahead[lookAhead];
    for (uint32_t i = 0; i < lookAhead; ++i) {
      ahead[i] = longWindowKey(at + i);
      __builtin_prefetch(filter + (keyHash(ahead[i]) >> shift));
    }
    for (uint32_t i = 0; at < end - lookAhead; ++at, i = (i + 1) % lookAhead) {
      uint32_t key = ahead[i];
      ahead[i] = longWindowKey(at + lookAhead);
      __builtin_prefetch(filter + (keyHash(ahead[i]) >> shift));
      visit(at, key);
    }
  }
  for (; at < end; ++at) visit(at, longWindowKey(at));
}

// The matches that end after byte `from` and up to byte `to` of the block.
// A match ending at block offset e may start at e - maxPatternLength, which
// the caller keeps within the block.
void scanBlock(const Scan& scan, uint32_t from, uint32_t to) {
  uint32_t e = from + 1;
  // Ends too near the object's start for a long window.
  for (; e <= to && scan.base + e < longWindowWidth; ++e) checkGroups(scan, scan.bytes + e, scan.base + e, 0);
  if (e > to) return;
  const PatternIndex& index = scan.tables->index;
  if (index.groups[0].count == 0) {
    for (; e <= to; ++e) checkGroups(scan, scan.bytes + e, scan.base + e, 1);
    return;
  }
  bool shortPatterns = false;
  for (uint32_t g = 1; g < patternGroupCount; ++g) shortPatterns |= index.groups[g].count != 0;
  bool fetchAhead = filterBytes(index.groups[0]) > lookAheadFilterBytes;
  if (shortPatterns) {
    fetchAhead ? scanSpan<true, true>(scan, e, to + 1) : scanSpan<false, true>(scan, e, to + 1);
  } else {
    fetchAhead ? scanSpan<true, false>(scan, e, to + 1) : scanSpan<false, false>(scan, e, to + 1);
  }
}

}  // namespace

int32_t loadBaseFile(const char* path) {
  int32_t handle = hostOpen(path, hostOpenRead);
  if (handle == -1) return -1;
  int32_t length = hostLength(handle);
  BaseImage* base = nullptr;
  if (length >= 0 && static_cast<uint32_t>(length) <= baseMaxFileSize) {
    base = static_cast<BaseImage*>(engineAlloc(sizeof(BaseImage)));
  }
  int32_t count = -1;
  if (base != nullptr) {
    base->size = static_cast<uint32_t>(length);
    base->image = static_cast<uint8_t*>(engineAlloc(base->size));
    ByteSource source;
    borrowMemorySource(&source, nullptr, 0);
    source.handle = handle;
    source.length = base->size;
    if (base->image != nullptr &&
        readSource(&source, 0, base->image, base->size) == static_cast<int32_t>(base->size)) {
      count = checkBaseImage(base->image, base->size);
    }
  }
  hostClose(handle);
  if (count == -1) {
    if (base != nullptr) engineFree(base->image);
    engineFree(base);
    return -1;
  }
  base->count = static_cast<uint32_t>(count);
  base->next = baseImages;
  baseImages = base;
  return count;
}

int32_t commitBases() {
  uint32_t records = 0;
  for (BaseImage* b = baseImages; b != nullptr; b = b->next) {
    if (b->count > 0x7FFFFFFFu - records) return -1;
    records += b->count;
  }
  Tables* t = static_cast<Tables*>(engineAlloc(sizeof(Tables)));
  if (t == nullptr) return -1;
  t->recordCount = records;
  t->records = static_cast<BaseRecord*>(engineAllocArray(records, sizeof(BaseRecord)));
  t->virusOf = static_cast<uint32_t*>(engineAllocArray(records, 4));
  t->seen = static_cast<uint32_t*>(engineAllocArray(records, 4));
  t->recordSeen = static_cast<uint32_t*>(engineAllocArray(records, 4));
  if (t->records == nullptr || t->virusOf == nullptr || t->seen == nullptr ||
      t->recordSeen == nullptr) {
    freeTables(t);
    return -1;
  }
  // Records in load order: the list holds the last loaded base first.
  uint32_t r = records;
  for (BaseImage* b = baseImages; b != nullptr; b = b->next) {
    r -= b->count;
    uint32_t offset = baseHeaderSize;
    for (uint32_t i = 0; i < b->count; ++i) readBaseRecord(b->image, &offset, &t->records[r + i]);
  }
  if (!groupNames(t) || !buildPatternIndex(t->records, records, &t->index)) {
    freeTables(t);
    return -1;
  }
  freeTables(tables);
  tables = t;
  return static_cast<int32_t>(records);
}

void unloadBases() {
  freeTables(tables);
  tables = nullptr;
  while (baseImages != nullptr) {
    BaseImage* next = baseImages->next;
    engineFree(baseImages->image);
    engineFree(baseImages);
    baseImages = next;
  }
}

void beginObject(ObjectFindings* findings) {
  findings->items = nullptr;
  findings->count = 0;
  findings->capacity = 0;
  findings->lost = false;
  findings->result = 0;
  // Generation 0 is what fresh marks hold; it never names an object.
  if (++objectGeneration == 0) {
    if (tables != nullptr) {
      fillBytes(tables->seen, 0, tables->recordCount * 4);
      fillBytes(tables->recordSeen, 0, tables->recordCount * 4);
    }
    objectGeneration = 1;
  }
}

void releaseFindings(ObjectFindings* findings) {
  engineFree(findings->items);
  findings->items = nullptr;
  findings->count = 0;
  findings->capacity = 0;
}

void initMatchState(MatchState* state, uint32_t heuristic, uint32_t layer) {
  state->position = 0;
  state->layer = layer;
  state->heuristic = heuristic;
  state->tailLength = 0;
}

void matchBytes(MatchState* state, const uint8_t* data, uint32_t length,
                ObjectFindings* findings) {
  const Tables* t = tables;
  if (t == nullptr || t->recordCount == 0) return;
  // Offsets are 32-bit words: nothing past 4 GB is looked at.
  if (length > 0xFFFFFFFFu - state->position) length = 0xFFFFFFFFu - state->position;
  // The bytes a match ending in this piece may need from before it.
  uint32_t keep = t->index.maxPatternLength - 1;
  uint32_t history = state->tailLength < keep ? state->tailLength : keep;
  uint32_t head = length < keep ? length : keep;
  copyBytes(joinBuffer, state->tail + state->tailLength - history, history);
  copyBytes(joinBuffer + history, data, head);
  scanBlock(Scan{t, state, findings, joinBuffer, state->position - history}, history, history + head);
  if (length > head) scanBlock(Scan{t, state, findings, data, state->position}, head, length);
  if (length >= keep) {
    copyBytes(state->tail, data + length - keep, keep);
    state->tailLength = keep;
  } else {
    uint32_t joined = history + head;
    state->tailLength = joined < keep ? joined : keep;
    copyBytes(state->tail, joinBuffer + joined - state->tailLength, state->tailLength);
  }
  state->position += length;
}

const BaseRecord* findingRecord(const Finding& finding) {
  return &tables->records[finding.record];
}
