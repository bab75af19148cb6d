#include "quoted_printable.h"

#include <gtest/gtest.h>
#include <stdint.h>

#include <random>
#include <string>
#include <vector>

#include "codec_test_util.h"

namespace {

std::string encoded(const std::string& plain) { return runEncoder(encodeQuotedPrintable, plain); }

Decoded decoded(const std::string& text, int dropCrAfterCr = 0) {
  return runDecoder(decodeQuotedPrintable, text, dropCrAfterCr);
}

// The buffer routine, which skips no leading white space.
Decoded decodedBuffer(const std::string& text) {
  ExactInput in(text);
  DwString out("stale");
  int result = quotedPrintableDecodeBuffer(in.data(), in.size(), out, 0);
  return {str(out), result};
}

TEST(QuotedPrintableDecode, Rules) {
  const struct {
    std::string text, bytes;
    int result;
  } cases[] = {
      {"a=3Db", "a=b", 0},
      {"ab=\r\ncd", "abcd", 0},       // soft line break
      {"ab=  \t\r\ncd", "abcd", 0},   // also behind trailing blanks
      {"ab  \r\ncd", "ab\r\ncd", 0},  // trailing blanks go
      {"ab\ncd", "ab\r\ncd", 0},      // every hard line end becomes CR LF
      {"line\r\n", "line\r\n", 0},
      {"line", "line", 0},              // the last line gets no line end
      {"a\rb\n", "a\rb\r\n", 0},        // a CR inside a line is kept
      {"=e9=E9", "\xe9\xe9", 0},        // digits in either case
      {"\xe9", "\x69", 0},              // literal bytes lose their top bit
      {"=\xB3\xC4", "=", 0},            // so do the digits, before the test
      {"ab\xA0\r\ncd", "ab\r\ncd", 0},  // and 0xA0 trims as a space
      {"ab=4", "ab4", -1},              // "=" and one byte: the "=" goes
      {"==", "=", -1},
      {"a=zzb", "a=b", -1},  // not hexadecimal: both consumed
      {"a=4zb", "a=b", -1},
      {"x=\n=\n", "x", 0},
      {std::string("ab\0cd", 5), "ab", 0},  // the input ends at a NUL
      {"\r\n \t\v\fabc", "abc", 0},         // leading white space is skipped
      {"", "", 0},
  };
  expectDecodedRows([](const std::string& text) { return decoded(text); }, cases);
  EXPECT_EQ(decodedBuffer("\r\n abc").bytes, "\r\n abc");
}

// Made with python3: quopri.encodestring of the text below.
TEST(QuotedPrintableDecode, DecodesAnIndependentEncoder) {
  const std::string text =
      "Gr\xfc\xdf"
      "e aus M\xfcnchen = 100%\ttab \n"
      "A long line that goes on and on and on and on and on and on and on and on and on and on and "
      "end.\n"
      "trailing space   \n";
  const std::string python =
      "Gr=FC=DFe aus M=FCnchen =3D 100%\ttab=20\n"
      "A long line that goes on and on and on and on and on and on and on and on a=\n"
      "nd on and on and end.\n"
      "trailing space  =20\n";
  Decoded d = decoded(python);
  EXPECT_EQ(d.bytes, crLfLines(text));
  EXPECT_EQ(d.result, 0);
}

TEST(QuotedPrintableDecode, DropFlagLeavesOutACrAfterACr) {
  EXPECT_EQ(decoded("a=0D=0Db\r\r\rc").bytes, "a\r\rb\r\r\rc");
  EXPECT_EQ(decoded("a=0D=0Db\r\r\rc", 1).bytes, "a\rb\rc");
}

// Every prefix of an encoded text at its exact size: the decoder stays
// inside it, and only a prefix that ends inside an escape is flawed.
TEST(QuotedPrintableDecode, TruncatedInputAtEveryPosition) {
  std::string text = encoded("caf\xe9 = 5\xa4 \r\n.end of the line, with " + std::string(70, 'x'));
  for (size_t cut = 0; cut <= text.size(); ++cut) {
    std::string prefix = text.substr(0, cut);
    Decoded d = decodedBuffer(prefix);
    bool insideEscape = cut >= 2 && prefix[cut - 2] == '=' && prefix[cut - 1] != '\r';
    EXPECT_EQ(d.result, insideEscape ? -1 : 0) << cut;
  }
}

TEST(QuotedPrintableEncode, Rules) {
  const struct {
    std::string plain, text;
  } cases[] = {
      {"a=b", "a=3Db"},
      {"a b", "a b"},
      {"a ", "a=20"},  // a space that would end a line
      {"a \r\nb", "a=20\r\nb"},
      {"a\tb", "a=09b"},
      {"a\nb\rc", "a=0Ab=0Dc"},  // lone line-end bytes are data
      {std::string("\xe9\x7f\x00~!", 5), "=E9=7F=00~!"},
      {".x", "=2Ex"},  // the start of a line is guarded
      {"a.x", "a.x"},
      {"a\r\n.x", "a\r\n=2Ex"},
      {"From me", "=46rom me"},
      {"Frog", "Frog"},
      {"a\r\nFrom ", "a\r\n=46rom=20"},
      {"", ""},
      {std::string(100, 'x'), std::string(73, 'x') + "=\r\n" + std::string(27, 'x')},
      // No soft break right before a hard one.
      {std::string(73, 'x') + "\r\ny", std::string(73, 'x') + "\r\ny"},
      // A soft break starts a line as well.
      {std::string(73, 'x') + ".y", std::string(73, 'x') + "=\r\n=2Ey"},
      {std::string(72, 'x') + "\xff", std::string(72, 'x') + "=FF=\r\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(encoded(c.plain), c.text) << c.plain;
    EXPECT_EQ(quotedPrintableEncodedSize(c.plain.data(), c.plain.size()), c.text.size()) << c.plain;
  }
}

// Random text with line breaks: the size is exact, lines keep to 76
// characters with no blank at their end, only printable ASCII is written,
// and the decoder gives the input back.
TEST(QuotedPrintableEncode, EncodingDecodesBack) {
  std::mt19937 rng(2045);
  const char pieces[][6] = {"\r\n", " ", "\t", ".", "From", "=", "\n", "\r", "x", "\xe9"};
  for (int round = 0; round < 300; ++round) {
    std::string plain;
    size_t n = rng() % 400;
    while (plain.size() < n) {
      if (rng() % 3 == 0)
        plain += pieces[rng() % 10];
      else
        plain += static_cast<char>(rng() % 256);
    }
    std::string text = encoded(plain);
    ASSERT_EQ(quotedPrintableEncodedSize(plain.data(), plain.size()), text.size()) << round;
    size_t start = 0;
    for (size_t at; (at = text.find("\r\n", start)) != std::string::npos; start = at + 2) {
      EXPECT_LE(at - start, 76u) << round;
      if (at > start) {
        EXPECT_NE(text[at - 1], ' ') << round;
      }
    }
    EXPECT_LE(text.size() - start, 76u) << round;
    for (size_t i = 0; i < text.size(); ++i) {
      unsigned char c = static_cast<unsigned char>(text[i]);
      bool lineEnd =
          text.compare(i, 2, "\r\n") == 0 || (i > 0 && text.compare(i - 1, 2, "\r\n") == 0);
      EXPECT_TRUE(lineEnd || (c >= 32 && c <= 126)) << round << " at " << i;
    }
    Decoded back = decodedBuffer(text);
    EXPECT_EQ(back.bytes, plain) << round;
    EXPECT_EQ(back.result, 0) << round;
  }
}

// The string decoder's skip of leading white space is kept: a body that
// begins with a blank or an empty line loses it.
TEST(QuotedPrintableEncode, LeadingWhiteSpaceIsLostByTheStringDecoder) {
  EXPECT_EQ(decoded(encoded(" a")).bytes, "a");
  EXPECT_EQ(decoded(encoded("\r\na")).bytes, "a");
}

TEST(QuotedPrintableBuffer, CapacityAndNullPointers) {
  const std::string plain = "caf\xe9 au lait \r\n.";
  ExactInput in(plain);
  size_t need = quotedPrintableEncodedSize(in.data(), in.size());
  size_t length = 7;
  ExactOutput small(need - 1);
  EXPECT_EQ(
      quotedPrintableEncodeBuffer(in.data(), in.size(), small.data(), small.capacity(), &length),
      -1);
  EXPECT_EQ(small.at(0), '#');
  EXPECT_EQ(length, 7u);
  ExactOutput exact(need);
  ASSERT_EQ(
      quotedPrintableEncodeBuffer(in.data(), in.size(), exact.data(), exact.capacity(), &length),
      0);
  EXPECT_EQ(exact.text(length), "caf=E9 au lait=20\r\n=2E");
  ExactOutput roomy(need + 1);
  ASSERT_EQ(
      quotedPrintableEncodeBuffer(in.data(), in.size(), roomy.data(), roomy.capacity(), &length),
      0);
  EXPECT_EQ(roomy.at(need), '\0');

  char out[8];
  EXPECT_EQ(quotedPrintableEncodeBuffer(nullptr, 0, out, sizeof out, &length), -1);
  EXPECT_EQ(quotedPrintableEncodeBuffer("a", 1, nullptr, sizeof out, &length), -1);
  EXPECT_EQ(quotedPrintableEncodeBuffer("a", 1, out, sizeof out, nullptr), -1);
  EXPECT_EQ(quotedPrintableEncodedSize(nullptr, 5), 0u);
  EXPECT_EQ(quotedPrintableEncodedSize("a", 0), 0u);
  DwString destination("stale");
  EXPECT_EQ(quotedPrintableDecodeBuffer(nullptr, 3, destination, 0), -1);
  EXPECT_EQ(str(destination), "");
}

// The encoder looks ahead for CR LF and "From ": every prefix of a text
// full of both, at its exact size, is encoded without reading past it.
TEST(QuotedPrintableBuffer, EncoderStaysInsideItsInput) {
  const std::string text = "a \r\nFrom .x\r\nFro";
  for (size_t cut = 0; cut <= text.size(); ++cut) {
    ExactInput in(text.substr(0, cut));
    size_t need = quotedPrintableEncodedSize(in.data(), cut);
    ExactOutput out(need);
    size_t length = 0;
    ASSERT_EQ(quotedPrintableEncodeBuffer(in.data(), cut, out.data(), out.capacity(), &length), 0)
        << cut;
    EXPECT_EQ(out.text(length), encoded(text.substr(0, cut))) << cut;
  }
}

TEST(QuotedPrintable, SourceAndDestinationMayBeOneString) {
  DwString s("a=b \r\nc");
  ASSERT_EQ(encodeQuotedPrintable(s, s), 0);
  EXPECT_EQ(str(s), "a=3Db=20\r\nc");
  ASSERT_EQ(decodeQuotedPrintable(s, s, 0), 0);
  EXPECT_EQ(str(s), "a=b \r\nc");
  s = "x=3Dy \r\n";
  ASSERT_EQ(quotedPrintableDecodeBuffer(s.Data(), s.Length(), s, 0), 0);
  EXPECT_EQ(str(s), "x=y\r\n");
}

}  // namespace
