/*
 * Both spellings come from one encoder and differ only in the separator passed; the decoder reads
 * the unseparated one.
 */
#include "hex_text.h"

#include <stdlib.h>

namespace {

// Two digits a byte, the separator between the pairs.
std::string hexWith(const std::string& bytes, const char* separator) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i != 0) out += separator;
    // A plain char may be signed: without the cast a byte from 0x80 up could shift to a negative
    // index into digits.
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

}  // namespace

std::string hexOf(const std::string& bytes) { return hexWith(bytes, ""); }

std::string hexBytes(const std::string& bytes) { return hexWith(bytes, " "); }

std::string fromHex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    const char pair[3] = {hex[i], hex[i + 1], '\0'};
    out += static_cast<char>(strtoul(pair, nullptr, 16));
  }
  return out;
}
