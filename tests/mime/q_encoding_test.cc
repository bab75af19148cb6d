/*
 * Checks the Q encoding of mail header words in both directions, through the string functions and
 * through the buffer functions. The tables compare decoded bytes together with the result code,
 * because flawed input still produces output. The buffer tests use inputs and outputs of exact
 * size and check the reported length, which is the full size needed even when less was written. A
 * caller can therefore measure with a null output first and allocate afterwards.
 */
#include "q_encoding.h"

#include <gtest/gtest.h>
#include <stdint.h>

#include <string>

#include "codec_test_util.h"

namespace {

std::string encoded(const std::string& plain) { return runEncoder(encodeQ, plain); }

Decoded decoded(const std::string& text) { return runDecoder(decodeQ, text); }

// A "=" without two upper-case hexadecimal digits behind it is copied as it stands and turns the
// result to -1, but decoding goes on: "=3D=" gives "==".
TEST(QDecode, Rules) {
  const struct {
    std::string text, bytes;
    int result;
  } cases[] = {
      {"a_b=3F", "a b?", 0},
      {"=3d", "=3d", -1},  // lower-case digits are no escape
      {"=G1", "=G1", -1},
      {"ab=4", "ab=4", -1},  // too near the end
      {"ab=", "ab=", -1},
      {"=3D=", "==", -1},
      {"a b", "ab", 0},  // bytes that may not stand in a word are dropped
      {"a?\x01\x7f\x80\x9f"
       "b",
       "ab", 0},
      {"\xa0\xe9\xff", "\xa0\xe9\xff", 0},
      {"=00=FF", std::string("\0\xff", 2), 0},
      {"", "", 0},
  };
  expectDecodedRows(decoded, cases);
}

// The texts of RFC 2047's examples, and the inner text of an encoded word
// made with python3: email.quoprimime.header_encode(b"Andr\xe9 caf\xe9 = ?_
// x.y", charset="iso-8859-1").
TEST(QDecode, PublishedAndIndependentWords) {
  const struct {
    const char* text;
    const char* bytes;
  } words[] = {
      {"Keith_Moore", "Keith Moore"},
      {"Andr=E9", "Andr\xe9"},
      {"Keld_J=F8rn_Simonsen", "Keld J\xf8rn Simonsen"},
      {"Patrik_F=E4ltstr=F6m", "Patrik F\xe4ltstr\xf6m"},
      {"Andr=E9_caf=E9_=3D_=3F=5F_x=2Ey", "Andr\xe9 caf\xe9 = ?_ x.y"},
  };
  for (const auto& w : words) {
    Decoded d = decoded(w.text);
    EXPECT_EQ(d.bytes, w.bytes) << w.text;
    EXPECT_EQ(d.result, 0) << w.text;
  }
}

TEST(QEncode, RulesAndRoundTripOfEveryByte) {
  // A space becomes "_", so a real underscore has to be escaped to survive decoding.
  EXPECT_EQ(encoded("a b?_"), "a_b=3F=5F");
  EXPECT_EQ(encoded("x=y\t\x7f\xe9"), "x=3Dy=09=7F=E9");
  EXPECT_EQ(encoded(""), "");
  std::string every;
  for (int b = 0; b < 256; ++b) every += static_cast<char>(b);
  std::string text = encoded(every);
  for (char c : text) {
    unsigned char u = static_cast<unsigned char>(c);
    // Neither blanks nor "?" may appear in the output, since "?" separates the fields of an
    // encoded word.
    EXPECT_TRUE(u >= 33 && u <= 126 && u != '?') << int(u);
  }
  Decoded back = decoded(text);
  EXPECT_EQ(back.bytes, every);
  EXPECT_EQ(back.result, 0);
}

// Output that does not fit is counted, never written.
TEST(QBuffer, CountsWhatDoesNotFit) {
  ExactInput in("a b=");
  size_t length = 0;
  ASSERT_EQ(qEncodeBuffer(in.data(), in.size(), nullptr, 0, &length), 0);
  // Three bytes for "a_b" and three for "=3D" make six.
  EXPECT_EQ(length, 6u);
  ExactOutput part(4);
  ASSERT_EQ(qEncodeBuffer(in.data(), in.size(), part.data(), part.capacity(), &length), 0);
  EXPECT_EQ(length, 6u);
  // The output is cut at the capacity, even in the middle of an escape, and gets no terminator.
  EXPECT_EQ(part.text(4), "a_b=");
  ExactOutput roomy(7);
  ASSERT_EQ(qEncodeBuffer(in.data(), in.size(), roomy.data(), roomy.capacity(), &length), 0);
  // With one byte to spare, a NUL follows the text; the length does not count it.
  EXPECT_EQ(roomy.text(7), std::string("a_b=3D\0", 7));
  EXPECT_EQ(qEncodeBuffer(in.data(), in.size(), nullptr, 0, nullptr), 0);
  EXPECT_EQ(qEncodeBuffer(nullptr, 0, nullptr, 0, &length), -1);

  ExactInput word("A=42_C");
  ExactOutput two(2);
  ASSERT_EQ(qDecodeBuffer(word.data(), word.size(), two.data(), two.capacity(), &length), 0);
  EXPECT_EQ(length, 4u);
  EXPECT_EQ(two.text(2), "AB");
  ExactOutput five(5);
  ASSERT_EQ(qDecodeBuffer(word.data(), word.size(), five.data(), five.capacity(), &length), 0);
  EXPECT_EQ(five.text(5), std::string("AB C\0", 5));
  EXPECT_EQ(qDecodeBuffer(nullptr, 1, five.data(), five.capacity(), &length), -1);
}

TEST(QBuffer, AllOnesCountReadsUpToTheNul) {
  const char text[] = "a_=41\0ignored";
  char out[16];
  size_t length = 0;
  // SIZE_MAX stands for text that ends at its NUL, so "ignored" is not reached.
  ASSERT_EQ(qDecodeBuffer(text, SIZE_MAX, out, sizeof out, &length), 0);
  EXPECT_EQ(std::string(out, length), "a A");
  // With a real count the NUL is a control byte, dropped like any other.
  ASSERT_EQ(qDecodeBuffer(text, sizeof text - 1, out, sizeof out, &length), 0);
  EXPECT_EQ(std::string(out, length), "a Aignored");
}

TEST(QBuffer, TruncatedInputAtEveryPosition) {
  const std::string text = "x=3D=E9_b=4";
  // These are the prefixes that stop inside an escape, the whole text among them.
  const char* flawed[] = {"x=", "x=3", "x=3D=", "x=3D=E", "x=3D=E9_b=", "x=3D=E9_b=4"};
  for (size_t cut = 0; cut <= text.size(); ++cut) {
    std::string prefix = text.substr(0, cut);
    ExactInput in(prefix);
    // Decoding never lengthens text, so an output as large as the input is enough.
    ExactOutput out(cut);
    size_t length = 0;
    int result = qDecodeBuffer(in.data(), cut, out.data(), out.capacity(), &length);
    bool isFlawed = false;
    for (const char* f : flawed) isFlawed = isFlawed || prefix == f;
    EXPECT_EQ(result, isFlawed ? -1 : 0) << prefix;
    EXPECT_LE(length, cut);
  }
}

TEST(QEncoding, SourceAndDestinationMayBeOneString) {
  DwString s("a b?");
  // The encoded text grows from four bytes to six, so writing over the source while reading it
  // would destroy input.
  ASSERT_EQ(encodeQ(s, s), 0);
  EXPECT_EQ(str(s), "a_b=3F");
  ASSERT_EQ(decodeQ(s, s), 0);
  EXPECT_EQ(str(s), "a b?");
}

}  // namespace
