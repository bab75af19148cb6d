// The encoder that the product lacks: the splay-tree prefix code of language
// bodies, written from the decoder's rules (the same initial tree, the same
// splaying after every symbol), so that tests can make compressed input.
#ifndef VEXOR_TESTS_SPLAY_ENCODER_H
#define VEXOR_TESTS_SPLAY_ENCODER_H

#include <stddef.h>

#include <string>
#include <vector>

// The code of the symbols (0-255 bytes, 256 the end mark), the last byte
// padded with zero bits. With symbolEnds, the bit position after each symbol
// is appended there.
std::string splayEncodeSymbols(const std::vector<int>& symbols, std::vector<size_t>* symbolEnds = nullptr);
// The bytes of the text, followed by the end mark when endMark is set.
std::string splayEncode(const std::string& text, bool endMark = true);

#endif
