#include "pattern_index.h"

#include "host_services.h"

namespace {

const uint32_t groupWidths[patternGroupCount] = {longWindowWidth, 4, 2, 1};
// About one filter word per record: with four bits per key, a full filter
// lets about 1 in 500 random positions through.
const uint32_t maxFilterLog = 26;

// Four distinct bits in each mask, from a fixed pseudo-random sequence.
constexpr FilterMasks makeFilterMasks() {
  FilterMasks table{};
  uint32_t seed = 0x2545F491u;
  for (uint32_t& mask : table.words) {
    uint32_t bits = 0;
    while (bits < 4) {
      seed = seed * 1103515245u + 12345u;
      uint32_t bit = 1u << (seed >> 27);
      if ((mask & bit) == 0) {
        mask |= bit;
        ++bits;
      }
    }
  }
  return table;
}

uint32_t groupOf(uint32_t patternLength) {
  uint32_t g = 0;
  while (patternLength < groupWidths[g]) ++g;
  return g;
}

// log2 of the smallest power of two >= wanted, within [low, high].
uint32_t log2Size(uint32_t wanted, uint32_t low, uint32_t high) {
  uint32_t log = low;
  while (log < high && (1u << log) < wanted) ++log;
  return log;
}

// Sizes and allocates the tables of a group of `count` records.
bool allocateGroup(WindowGroup* group, uint32_t count) {
  group->count = count;
  if (count == 0) return true;
  uint32_t filterLog = log2Size(count, 1, maxFilterLog);
  uint32_t bucketLog = log2Size(count, 1, 30);
  group->filterShift = 32 - filterLog;
  group->bucketShift = 32 - bucketLog;
  group->filter = static_cast<uint32_t*>(engineAllocArray(1u << filterLog, 4));
  group->bucketStart = static_cast<uint32_t*>(engineAllocArray((1u << bucketLog) + 1, 4));
  group->entries = static_cast<WindowEntry*>(engineAllocArray(count, sizeof(WindowEntry)));
  return group->filter != nullptr && group->bucketStart != nullptr && group->entries != nullptr;
}

}  // namespace

// Built by the compiler: the module runs no static initialisers.
const FilterMasks filterMasks = makeFilterMasks();

bool buildPatternIndex(const BaseRecord* records, uint32_t count, PatternIndex* index) {
  for (uint32_t g = 0; g < patternGroupCount; ++g) {
    index->groups[g] = WindowGroup{groupWidths[g], 0, 0, 0, nullptr, nullptr, nullptr};
  }
  index->maxPatternLength = 0;
  // Records in report order, longest patterns first and later records
  // first among equal lengths: a counting sort by length.
  uint32_t* lengthStart = static_cast<uint32_t*>(engineAllocArray(baseMaxPatternLength + 1, 4));
  uint32_t* order = static_cast<uint32_t*>(engineAllocArray(count, 4));
  uint32_t* keys = static_cast<uint32_t*>(engineAllocArray(count, 4));
  uint32_t groupCounts[patternGroupCount] = {};
  bool ok = lengthStart != nullptr && order != nullptr && keys != nullptr;
  if (ok) {
    for (uint32_t r = 0; r < count; ++r) {
      uint32_t length = records[r].patternLength;
      lengthStart[length]++;
      groupCounts[groupOf(length)]++;
      if (length > index->maxPatternLength) index->maxPatternLength = length;
      keys[r] = windowKey(groupWidths[groupOf(length)], records[r].pattern + length);
    }
    uint32_t before = 0;
    for (uint32_t length = baseMaxPatternLength + 1; length-- > 0;) {
      uint32_t n = lengthStart[length];
      lengthStart[length] = before;
      before += n;
    }
    for (uint32_t r = count; r-- > 0;) order[lengthStart[records[r].patternLength]++] = r;
    for (uint32_t g = 0; g < patternGroupCount && ok; ++g) {
      ok = allocateGroup(&index->groups[g], groupCounts[g]);
    }
  }
  if (ok) {
    // Filter masks and bucket sizes; then the buckets filled from their ends
    // backwards, in reverse report order, which leaves each bucketStart at
    // its bucket's first entry.
    for (uint32_t r = 0; r < count; ++r) {
      WindowGroup* group = &index->groups[groupOf(records[r].patternLength)];
      group->filter[keyHash(keys[r]) >> group->filterShift] |= filterMask(keys[r]);
      group->bucketStart[keyHash(keys[r]) >> group->bucketShift]++;
    }
    for (WindowGroup& group : index->groups) {
      if (group.count == 0) continue;
      uint32_t buckets = 1u << (32 - group.bucketShift);
      for (uint32_t b = 1; b <= buckets; ++b) group.bucketStart[b] += group.bucketStart[b - 1];
    }
    for (uint32_t i = count; i-- > 0;) {
      uint32_t r = order[i];
      WindowGroup* group = &index->groups[groupOf(records[r].patternLength)];
      uint32_t at = --group->bucketStart[keyHash(keys[r]) >> group->bucketShift];
      group->entries[at] = WindowEntry{keys[r], r};
    }
  }
  engineFree(lengthStart);
  engineFree(order);
  engineFree(keys);
  if (!ok) freePatternIndex(index);
  return ok;
}

void freePatternIndex(PatternIndex* index) {
  for (WindowGroup& group : index->groups) {
    engineFree(group.filter);
    engineFree(group.bucketStart);
    engineFree(group.entries);
    group.filter = nullptr;
    group.bucketStart = nullptr;
    group.entries = nullptr;
    group.count = 0;
  }
  index->maxPatternLength = 0;
}
