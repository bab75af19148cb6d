#include "splay_decoder.h"

#include <stdint.h>

#include "line_reader.h"
#include "memory.h"

// Node 1 is the root, 2-256 the other inner nodes, 257-513 the leaves (leaf
// 257 + s stands for symbol s).
enum {
  kRoot = 1,
  kInnerNodes = 256,
  kFirstLeaf = 257,
  kLastNode = 513,
  kSplayTablesSize = 10240
};

struct SplayTables {
  uint16_t left[kInnerNodes + 1];
  uint16_t right[kInnerNodes + 1];
  uint16_t up[kLastNode + 1];
};
static_assert(sizeof(SplayTables) <= kSplayTablesSize, "splay tables outgrow their block");

static SplayTables* tables;
static SplayByteSource readByte;
static int inputByte;
static int bitsLeft;
static unsigned lastSymbol;

static SplayTables* allocSplayTables() {
  return static_cast<SplayTables*>(allocZeroed(kSplayTablesSize));
}

static void freeSplayTables() {
  freeBlock(tables);
  tables = nullptr;
}

int splayInit(SplayByteSource source) {
  freeSplayTables();
  tables = allocSplayTables();
  if (tables == nullptr) return -1;
  for (int i = 2; i <= kLastNode; ++i) tables->up[i] = static_cast<uint16_t>(i / 2);
  for (int i = 1; i <= kInnerNodes; ++i) {
    tables->left[i] = static_cast<uint16_t>(2 * i);
    tables->right[i] = static_cast<uint16_t>(2 * i + 1);
  }
  readByte = source;
  inputByte = 0;
  bitsLeft = 0;
  lastSymbol = 0;
  return 0;
}

void splayFree() {
  freeSplayTables();
  readByte = nullptr;
}

// Moves the leaf towards the root: each step swaps the pair above it with
// its grandparent's other child, which halves the depth of a frequent path.
static void splayLeaf(unsigned a) {
  uint16_t* left = tables->left;
  uint16_t* right = tables->right;
  uint16_t* up = tables->up;
  while (a != kRoot) {
    unsigned c = up[a];
    if (c == kRoot) break;
    unsigned d = up[c];
    unsigned b = left[d];
    if (c == b) {
      b = right[d];
      right[d] = static_cast<uint16_t>(a);
    } else {
      left[d] = static_cast<uint16_t>(a);
    }
    if (left[c] == a) {
      left[c] = static_cast<uint16_t>(b);
    } else {
      right[c] = static_cast<uint16_t>(b);
    }
    up[a] = static_cast<uint16_t>(d);
    up[b] = static_cast<uint16_t>(c);
    a = d;
  }
}

unsigned splayDecode() {
  if (tables == nullptr || readByte == nullptr) return lastSymbol = kSplayEndOfInput;
  unsigned a = kRoot;
  do {
    if (bitsLeft == 0) {
      inputByte = readByte();
      if (inputByte < 0) return lastSymbol = kSplayEndOfInput;
      bitsLeft = 8;
    }
    --bitsLeft;
    a = ((inputByte >> bitsLeft) & 1) != 0 ? tables->right[a] : tables->left[a];
  } while (a < kFirstLeaf);
  splayLeaf(a);
  return lastSymbol = a - kFirstLeaf;
}

int splayGetChar() {
  // Past the end mark only padding bits follow: decoding them would invent
  // bytes.
  if (lastSymbol >= kSplayEndMark) return -1;
  unsigned symbol = splayDecode();
  return symbol < kSplayEndMark ? static_cast<int>(symbol) : -1;
}

static int nextDecodedByte(void*) {
  return splayGetChar();
}

int splayReadLine(char* buffer, int maximum) {
  return readTextLine(buffer, maximum, nextDecodedByte, nullptr);
}
