// The tables the matcher scans with, built from the committed records.
//
// Records fall into four groups by pattern length: 8 bytes and more, 4 to
// 7, 2 and 3, and 1. A group keys each of its records by the last `width`
// bytes of the pattern (8, 4, 2 or 1; the 8 folded into one word), so that a
// match is found at the byte where it ends. The group's filter is a table of
// 32-bit words, about one per record: a key sets four bits of one word, the
// word and the bits chosen by a hash of the key, and a position whose key
// finds one of its four bits clear holds no match of the group (for random
// data about 1 in 500 positions passes a full filter). Behind the filter,
// buckets hold (key, record) pairs, those of one bucket in the order matches
// ending at the same byte are reported: longer patterns first, then later
// records first. Building takes time and memory linear in the number of
// records; a failed build leaves nothing allocated.
#ifndef VEXOR_ENGINE_PATTERN_INDEX_H
#define VEXOR_ENGINE_PATTERN_INDEX_H

#include <stdint.h>

#include "base_format.h"

const uint32_t patternGroupCount = 4;
const uint32_t longWindowWidth = 8;

struct WindowEntry {
  uint32_t key;
  uint32_t record;
};

struct WindowGroup {
  uint32_t width;          // window bytes
  uint32_t count;          // records in the group
  uint32_t filterShift;    // 32 - log2 of the filter's words
  uint32_t bucketShift;    // 32 - log2 of the bucket count
  uint32_t* filter;
  uint32_t* bucketStart;   // bucket b: entries[bucketStart[b] .. bucketStart[b + 1])
  WindowEntry* entries;
};

struct PatternIndex {
  WindowGroup groups[patternGroupCount];  // widths 8, 4, 2, 1
  uint32_t maxPatternLength;              // 0 without records
};

// Builds the index over `count` records; false when memory runs out.
bool buildPatternIndex(const BaseRecord* records, uint32_t count, PatternIndex* index);
void freePatternIndex(PatternIndex* index);

// Words of four set bits, picked by low bits of a key's hash (its high bits
// pick the filter word).
const uint32_t filterMaskBits = 10;
struct FilterMasks {
  uint32_t words[1u << filterMaskBits];
};
extern const FilterMasks filterMasks;

inline uint32_t loadWord(const uint8_t* at) {
  uint32_t word;
  __builtin_memcpy(&word, at, 4);
  return word;
}

// The key of the 8 bytes that end before `end`.
inline uint32_t longWindowKey(const uint8_t* end) {
  uint32_t high = loadWord(end - 4);
  return loadWord(end - 8) ^ ((high << 16) | (high >> 16));
}

// The key of the `width` bytes that end before `end`; the short widths keep
// every byte, so that equal keys mean equal windows.
inline uint32_t windowKey(uint32_t width, const uint8_t* end) {
  switch (width) {
    case longWindowWidth: return longWindowKey(end);
    case 4: return loadWord(end - 4);
    case 2: return static_cast<uint32_t>(end[-2]) | static_cast<uint32_t>(end[-1]) << 8;
    default: return end[-1];
  }
}

// The key's hash, whose high bits pick its filter word and its bucket.
inline uint32_t keyHash(uint32_t key) { return key * 0x9E3779B1u; }

inline const uint32_t* filterWord(const WindowGroup& group, uint32_t key) {
  return group.filter + (keyHash(key) >> group.filterShift);
}

inline uint32_t filterMask(uint32_t key) {
  return filterMasks.words[(keyHash(key) >> 2) & ((1u << filterMaskBits) - 1)];
}

inline bool mayMatch(const WindowGroup& group, uint32_t key) {
  uint32_t mask = filterMask(key);
  return (*filterWord(group, key) & mask) == mask;
}

inline uint32_t filterBytes(const WindowGroup& group) {
  return (1u << (32 - group.filterShift)) * 4;
}

#endif
