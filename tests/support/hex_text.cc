#include "hex_text.h"

namespace {

// Two digits a byte, the separator between the pairs.
std::string hexWith(const std::string& bytes, const char* separator) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i != 0) out += separator;
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

}  // namespace

std::string hexOf(const std::string& bytes) { return hexWith(bytes, ""); }

std::string hexBytes(const std::string& bytes) { return hexWith(bytes, " "); }
