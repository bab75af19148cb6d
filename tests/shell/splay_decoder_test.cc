#include "splay_decoder.h"

#include <stdint.h>

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "splay_encoder.h"

namespace {

// The decoder's input: a string handed out byte by byte.
std::string input;
size_t inputPos;
int sourceCalls;

int readInput() {
  ++sourceCalls;
  if (inputPos >= input.size()) return -1;
  return static_cast<unsigned char>(input[inputPos++]);
}

class SplayDecoderTest : public ::testing::Test {
 protected:
  void start(const std::string& bytes) {
    input = bytes;
    inputPos = 0;
    sourceCalls = 0;
    ASSERT_EQ(splayInit(readInput), 0);
  }
  void TearDown() override { splayFree(); }

  // Every byte up to the first -1.
  std::string decodeAll() {
    std::string out;
    for (int c = splayGetChar(); c >= 0; c = splayGetChar()) out.push_back(static_cast<char>(c));
    return out;
  }
};

// In the fresh tree, leaf 257 + s sits at the path of the binary digits of
// 257 + s below its leading 1: the first byte s of a stream is coded as the
// byte s + 1, byte 255 and the end mark as nine bits 000000000 and 000000001.
TEST_F(SplayDecoderTest, FirstSymbolsFollowTheCompleteTree) {
  struct Case {
    std::string code;
    std::vector<unsigned> symbols;
  } cases[] = {
      {"", {kSplayEndOfInput}},
      {"\x42", {'A', kSplayEndOfInput}},
      {std::string("\x01", 1), {0, kSplayEndOfInput}},
      {std::string("\xFF", 1), {254, kSplayEndOfInput}},
      {std::string("\x00\x00", 2), {255, kSplayEndOfInput}},
      {std::string("\x00\x80", 2), {kSplayEndMark}},
      // The input ends inside a code: no symbol.
      {std::string("\x00", 1), {kSplayEndOfInput}},
  };
  for (const Case& c : cases) {
    start(c.code);
    std::vector<unsigned> got;
    for (size_t i = 0; i < c.symbols.size(); ++i) got.push_back(splayDecode());
    EXPECT_EQ(got, c.symbols) << testing::PrintToString(c.code);
  }
  // The test encoder agrees with these hand-made codes.
  EXPECT_EQ(splayEncode("A", false), "\x42");
  EXPECT_EQ(splayEncodeSymbols({255}), std::string("\x00\x00", 2));
  EXPECT_EQ(splayEncodeSymbols({256}), std::string("\x00\x80", 2));
}

std::string randomBytes(size_t n, unsigned seed) {
  std::mt19937 generator(seed);
  std::string out;
  for (size_t i = 0; i < n; ++i) out.push_back(static_cast<char>(generator() & 0xFF));
  return out;
}

std::string allBytes() {
  std::string out;
  for (int i = 0; i < 256; ++i) out.push_back(static_cast<char>(i));
  return out + out;
}

TEST_F(SplayDecoderTest, DecodesWhatTheEncoderWrote) {
  const std::string texts[] = {
      "",
      "x",
      "Hello, language file!\r\nSecond line\n",
      allBytes(),
      std::string(20000, 'a'),  // one leaf splayed up to the root and kept there
      randomBytes(30000, 7),
      std::string(500, 'a') + randomBytes(3000, 11) + std::string(500, '\0') + "tail",
  };
  for (const std::string& text : texts) {
    start(splayEncode(text));
    EXPECT_EQ(decodeAll(), text) << "length " << text.size();
    // The end sticks: the padding after the end mark is never decoded.
    int calls = sourceCalls;
    EXPECT_EQ(splayGetChar(), -1);
    EXPECT_EQ(splayGetChar(), -1);
    EXPECT_EQ(sourceCalls, calls);
  }
}

// Cutting a stream at any byte gives exactly the symbols whose codes end
// within the bytes kept, then the end of the input: a code is never a
// prefix of another.
TEST_F(SplayDecoderTest, TruncatedInputGivesTheWholeSymbolsThenTheEnd) {
  std::vector<int> symbols;
  for (unsigned char c : std::string("abracadabra, abracadabra!") + randomBytes(200, 3)) symbols.push_back(c);
  std::vector<size_t> ends;
  std::string code = splayEncodeSymbols(symbols, &ends);
  for (size_t kept = 0; kept <= code.size(); ++kept) {
    start(code.substr(0, kept));
    size_t whole = 0;
    while (whole < ends.size() && ends[whole] <= kept * 8) ++whole;
    for (size_t i = 0; i < whole; ++i) ASSERT_EQ(splayDecode(), static_cast<unsigned>(symbols[i])) << kept;
    EXPECT_EQ(splayDecode(), static_cast<unsigned>(kSplayEndOfInput)) << kept;
  }
}

TEST_F(SplayDecoderTest, EndMarkEndsTheTextBeforeFurtherCode) {
  start(splayEncodeSymbols({'o', 'k', 256, 'n', 'o', '\n'}));
  EXPECT_EQ(decodeAll(), "ok");
  EXPECT_EQ(splayGetChar(), -1);
  char line[16];
  EXPECT_EQ(splayReadLine(line, 15), 0);
  EXPECT_STREQ(line, "");
}

TEST_F(SplayDecoderTest, ReadLineSkipsLineEndsAndSplitsLongLines) {
  struct Case {
    std::string body;
    int maximum;
    std::vector<std::string> lines;
  } cases[] = {
      {"", 10, {}},
      {"\r\n\n\r\rfirst\r\nsecond\n\n\nthird", 20, {"first", "second", "third"}},
      {"\n\n", 20, {}},
      {"abcdefghijklmnopqrstuvwxy\n", 10, {"abcdefghij", "klmnopqrst", "uvwxy"}},
      // A line of exactly maximum bytes leaves its line end for the next
      // call, which skips it: no empty line appears.
      {"0123456789\nnext", 10, {"0123456789", "next"}},
      {"a\rb\nc\r\nd", 1, {"a", "b", "c", "d"}},
  };
  for (const Case& c : cases) {
    start(splayEncode(c.body));
    std::vector<std::string> got;
    // Exactly maximum + 1 bytes, so that a write past them is caught.
    std::vector<char> buffer(c.maximum + 1, 'z');
    for (int guard = 0; guard < 50; ++guard) {
      int n = splayReadLine(buffer.data(), c.maximum);
      ASSERT_EQ(std::string(buffer.data()).size(), static_cast<size_t>(n));
      if (n == 0) break;
      got.push_back(buffer.data());
    }
    EXPECT_EQ(got, c.lines) << testing::PrintToString(c.body);
  }
}

TEST_F(SplayDecoderTest, ReadLineWithNoRoomReadsNothing) {
  start(splayEncode("\nkept\n"));
  char one = 'z';
  EXPECT_EQ(splayReadLine(&one, 0), 0);
  EXPECT_EQ(one, '\0');
  EXPECT_EQ(sourceCalls, 0);
  char line[8];
  EXPECT_EQ(splayReadLine(line, 7), 4);
  EXPECT_STREQ(line, "kept");
}

TEST_F(SplayDecoderTest, InitStartsAFreshTreeAndFreeEndsTheStream) {
  std::string code = splayEncode("the same text twice");
  start(code);
  EXPECT_EQ(decodeAll(), "the same text twice");
  start(code);  // a second init without a free in between
  EXPECT_EQ(decodeAll(), "the same text twice");
  start(code);
  splayFree();
  EXPECT_EQ(splayDecode(), static_cast<unsigned>(kSplayEndOfInput));
  EXPECT_EQ(sourceCalls, 0);
}

}  // namespace
