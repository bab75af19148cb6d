// Bytes as lower-case hex digits: run together, as signature lists hold
// patterns and tests hand bytes to the helper scripts they run, or a byte
// a pair and a space between, for messages about replies; and back. Nothing here uses
// GoogleTest, so the command-line client links it alone.
#ifndef VEXOR_TESTS_HEX_TEXT_H
#define VEXOR_TESTS_HEX_TEXT_H

#include <string>

// "000001b0" style: nothing between the pairs.
std::string hexOf(const std::string& bytes);
// "00 00 01 b0" style.
std::string hexBytes(const std::string& bytes);
// The bytes of digits run together (either case); an odd last digit is left
// out.
std::string fromHex(const std::string& hex);

#endif  // VEXOR_TESTS_HEX_TEXT_H
