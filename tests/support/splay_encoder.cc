/*
 * Packs symbols into bits with a prefix code that adapts as it goes. Each symbol is written as its
 * path in the current tree, then its leaf is splayed towards the root, so a quick repeat tends to
 * cost fewer bits. A decoder must make the same moves in step.
 */
#include "splay_encoder.h"

#include <stdint.h>

namespace {

// Node 1 is the root, leaf 257 + s stands for symbol s.
class SplayTree {
 public:
  SplayTree() : left_(257), right_(257), up_(514) {
    for (int i = 2; i <= 513; ++i) up_[i] = i / 2;
    for (int i = 1; i <= 256; ++i) {
      left_[i] = 2 * i;
      right_[i] = 2 * i + 1;
    }
  }

  // The path from the root to the symbol's leaf, 1 for a right turn.
  std::vector<bool> code(int symbol) const {
    std::vector<bool> reversed;
    for (int a = symbol + 257; a != 1; a = up_[a]) reversed.push_back(right_[up_[a]] == a);
    return std::vector<bool>(reversed.rbegin(), reversed.rend());
  }

  // The decoder's semi-splay of a leaf, step for step.
  void splay(int symbol) {
    // Swaps a with its parent's sibling b, climbing two levels a time. In the fresh tree symbol 0
    // first trades 257 for 129, and ends with 4 bits (1111) instead of 8 (00000001).
    int a = symbol + 257;
    while (a != 1) {
      int c = up_[a];
      if (c == 1) break;
      int d = up_[c];
      int b = left_[d];
      if (c == b) {
        b = right_[d];
        right_[d] = a;
      } else {
        left_[d] = a;
      }
      if (left_[c] == a) {
        left_[c] = b;
      } else {
        right_[c] = b;
      }
      up_[a] = d;
      up_[b] = c;
      a = d;
    }
  }

 private:
  std::vector<int> left_, right_, up_;
};

}  // namespace

std::string splayEncodeSymbols(const std::vector<int>& symbols, std::vector<size_t>* symbolEnds) {
  SplayTree tree;
  std::string out;
  size_t bits = 0;
  for (int symbol : symbols) {
    for (bool bit : tree.code(symbol)) {
      if (bits % 8 == 0) out.push_back('\0');
      if (bit) out.back() = static_cast<char>(static_cast<uint8_t>(out.back()) | (0x80 >> (bits % 8)));
      ++bits;
    }
    if (symbolEnds != nullptr) symbolEnds->push_back(bits);
    // Only after coding: a decoder learns the symbol once its bits are read.
    tree.splay(symbol);
  }
  return out;
}

std::string splayEncode(const std::string& text, bool endMark) {
  std::vector<int> symbols;
  // Unsigned, so bytes from 0x80 up don't become negative symbols.
  for (unsigned char c : text) symbols.push_back(c);
  if (endMark) symbols.push_back(256);
  return splayEncodeSymbols(symbols);
}
