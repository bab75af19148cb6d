// The tables the matcher scans with, built from the committed records.
//
// Records fall into four groups by pattern length: 8 bytes and more, 4 to
// 7, 2 and 3, and 1. A group keys each of its records by a hash of the last
// `width` bytes of the pattern (8, 4, 2 or 1), so that a match is found at
// the byte where it ends. The group's filter is a bit table that stays small
// enough for the cache: every key sets two bits in one 64-byte block, and a
// position whose window hash finds either bit clear holds no match of the
// group. Behind the filter, buckets hold (hash, record) pairs, those of one
// bucket in the order matches ending at the same byte are reported: longer
// patterns first, then later records first. Building takes time and memory
// linear in the number of records; a failed build leaves nothing allocated.
#ifndef VEXOR_ENGINE_PATTERN_INDEX_H
#define VEXOR_ENGINE_PATTERN_INDEX_H

#include <stdint.h>

#include "base_format.h"

const uint32_t patternGroupCount = 4;
const uint32_t longWindowWidth = 8;

struct WindowEntry {
  uint32_t hash;
  uint32_t record;
};

struct WindowGroup {
  uint32_t width;          // window bytes
  uint32_t count;          // records in the group
  uint32_t filterShift;    // 32 - log2 of the filter's bits
  uint32_t blockMask;      // bits of one filter block - 1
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

inline uint32_t loadWord(const uint8_t* at) {
  uint32_t word;
  __builtin_memcpy(&word, at, 4);
  return word;
}

// The hash of the 8 bytes that end before `end`.
inline uint32_t longWindowHash(const uint8_t* end) {
  uint32_t high = loadWord(end - 4);
  return (loadWord(end - 8) ^ ((high << 16) | (high >> 16))) * 0x9E3779B1u;
}

// The hash of the `width` bytes that end before `end`; the short widths keep
// every byte, so that equal hashes mean equal windows.
inline uint32_t windowHash(uint32_t width, const uint8_t* end) {
  switch (width) {
    case longWindowWidth: return longWindowHash(end);
    case 4: return loadWord(end - 4) * 0x9E3779B1u;
    case 2: return (static_cast<uint32_t>(end[-2]) | static_cast<uint32_t>(end[-1]) << 8) << 16;
    default: return static_cast<uint32_t>(end[-1]) << 24;
  }
}

inline bool filterBit(const WindowGroup& group, uint32_t bit) {
  return ((group.filter[bit >> 5] >> (bit & 31)) & 1) != 0;
}

// The filter's first bit for a hash; the second lies in the same block.
inline uint32_t firstFilterBit(const WindowGroup& group, uint32_t hash) {
  return hash >> group.filterShift;
}
inline uint32_t secondFilterBit(const WindowGroup& group, uint32_t hash) {
  uint32_t first = firstFilterBit(group, hash);
  return (first & ~group.blockMask) | (((hash * 0x85EBCA77u) >> 23) & group.blockMask);
}

#endif
