// Helpers of the MIME codec tests: strings from and to DwString, inputs and
// outputs on the heap at their exact size (so that the sanitizer sees every
// byte read or written beyond them), reproducible random bytes, and the
// string codecs run on a stale destination.
#ifndef VEXOR_TESTS_MIME_CODEC_TEST_UTIL_H
#define VEXOR_TESTS_MIME_CODEC_TEST_UTIL_H

#include <stddef.h>

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "dw_string.h"
#include "dw_string_text.h"

// A copy of the bytes in a heap block of exactly their size. An empty input
// still gets a (one-byte) block so that the routines see a valid pointer.
class ExactInput {
 public:
  explicit ExactInput(const std::string& s) : bytes_(s.begin(), s.end()) {
    if (bytes_.empty()) bytes_.reserve(1);
  }
  const char* data() const { return bytes_.data() != nullptr ? bytes_.data() : &none_; }
  size_t size() const { return bytes_.size(); }

 private:
  std::vector<char> bytes_;
  char none_ = 0;
};

// An output block of exactly `capacity` bytes, filled with a marker.
class ExactOutput {
 public:
  explicit ExactOutput(size_t capacity)
      : bytes_(capacity > 0 ? capacity : 1, '#'), capacity_(capacity) {}
  char* data() { return bytes_.data(); }
  size_t capacity() const { return capacity_; }
  std::string text(size_t n) const { return std::string(bytes_.data(), n); }
  char at(size_t i) const { return bytes_[i]; }

 private:
  std::vector<char> bytes_;
  size_t capacity_;
};

inline std::string randomBytes(std::mt19937& rng, size_t n) {
  std::uniform_int_distribution<int> byte(0, 255);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(byte(rng));
  return s;
}

inline std::string crLfLines(const std::string& lfText) {
  std::string out;
  for (char c : lfText) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// The string encoder over the plain bytes, into a destination that held
// other bytes before; the encoder must succeed.
template <typename Encoder>
std::string runEncoder(Encoder encoder, const std::string& plain) {
  DwString out("stale");
  EXPECT_EQ(encoder(dw(plain), out), 0);
  return str(out);
}

// What a string decoder gave: the bytes of its destination and its result.
struct Decoded {
  std::string bytes;
  int result;
};

// The string decoder over the text, into a destination that held other
// bytes before, with any further arguments it takes.
template <typename Decoder, typename... Arguments>
Decoded runDecoder(Decoder decoder, const std::string& text, Arguments... arguments) {
  DwString out("stale");
  int result = decoder(dw(text), out, arguments...);
  return {str(out), result};
}

// Each row's text through decode (text to Decoded) gives the row's bytes
// and result.
template <typename Decode, typename Row, size_t count>
void expectDecodedRows(Decode decode, const Row (&rows)[count]) {
  for (const Row& row : rows) {
    Decoded d = decode(row.text);
    EXPECT_EQ(d.bytes, row.bytes) << row.text;
    EXPECT_EQ(d.result, row.result) << row.text;
  }
}

#endif
