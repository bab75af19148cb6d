#include "base64.h"

#include <gtest/gtest.h>
#include <stdint.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "codec_test_util.h"

namespace {

std::string encoded(const std::string& plain) { return runEncoder(encodeBase64, plain); }

std::string flat(const std::string& plain) { return runEncoder(encodeB, plain); }

Decoded decoded(const std::string& text, int dropCrAfterCr = 0) {
  return runDecoder(decodeBase64, text, dropCrAfterCr);
}

std::vector<std::string> splitCrLf(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t at; (at = text.find("\r\n", start)) != std::string::npos; start = at + 2)
    lines.push_back(text.substr(start, at - start));
  EXPECT_EQ(start, text.size()) << "text does not end with CR LF";
  return lines;
}

// The bytes (i * step + offset) mod 256, as the fixtures below were made.
std::string sequence(size_t n, unsigned step, unsigned offset) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * step + offset) & 0xFF);
  return s;
}

TEST(Base64, Rfc4648Vectors) {
  const struct {
    const char* plain;
    const char* text;
  } vectors[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  for (const auto& v : vectors) {
    EXPECT_EQ(flat(v.plain), v.text) << v.plain;
    EXPECT_EQ(encoded(v.plain), std::string(v.text) + "\r\n") << v.plain;
    Decoded d = decoded(v.text);
    EXPECT_EQ(d.bytes, v.plain) << v.text;
    EXPECT_EQ(d.result, 0) << v.text;
  }
}

// The "B" words of RFC 2047's examples.
TEST(Base64, Rfc2047Words) {
  EXPECT_EQ(decoded("SWYgeW91IGNhbiByZWFkIHRoaXMgeW8=").bytes, "If you can read this yo");
  EXPECT_EQ(decoded("dSB1bmRlcnN0YW5kIHRoZSBleGFtcGxlLg==").bytes, "u understand the example.");
  EXPECT_EQ(flat("If you can read this yo"), "SWYgeW91IGNhbiByZWFkIHRoaXMgeW8=");
}

// Made with python3: base64.encodebytes(bytes((i * 37 + 11) & 0xFF for i in
// range(200))) and the same for (i * 101 + 7) over 171 bytes, "\n" written
// here as CR LF.
TEST(Base64, AgreesWithAnIndependentEncoder) {
  const std::string lines200 =
      "CzBVep/E6Q4zWH2ix+wRNluApcrvFDleg6jN8hc8YYar0PUaP2SJrtP4HUJnjLHW+yBFao+02f4j\r\n"
      "SG2St9wBJktwlbrfBClOc5i94gcsUXabwOUKL1R5nsPoDTJXfKHG6xA1Wn+kye4TOF2Cp8zxFjtg\r\n"
      "harP9Bk+Y4it0vccQWaLsNX6H0RpjrPY/SJHbJG22wAlSm+Uud4DKE1yl7zhBitQdZq/5AkuU3id\r\n"
      "wucMMVZ7oMXqDzRZfqPI7RI3XIGmy/AVOl+Eqc4=\r\n";
  const std::string lines171 =
      "B2zRNpsAZcovlPlewyiN8le8IYbrULUaf+RJrhN43UKnDHHWO6AFas80mf5jyC2S91zBJovwVbof\r\n"
      "hOlOsxh94kesEXbbQKUKb9Q5ngNozTKX/GHGK5D1Wr8kie5TuB2C50yxFnvgRaoPdNk+owht0jec\r\n"
      "AWbLMJX6X8QpjvNYvSKH7FG2G4DlSq8Ued5DqA1y1zyhBmvQNZr/ZMkuk/hdwieM8Va7IIXqT7QZ\r\n";
  std::string data200 = sequence(200, 37, 11);
  std::string data171 = sequence(171, 101, 7);
  EXPECT_EQ(encoded(data200), lines200);
  // 171 bytes are three whole lines: the encoder ends them with an empty one.
  EXPECT_EQ(encoded(data171), lines171 + "\r\n");
  EXPECT_EQ(decoded(lines200).bytes, data200);
  EXPECT_EQ(decoded(lines171).bytes, data171);
}

TEST(Base64, LineLayout) {
  EXPECT_EQ(encoded(""), "\r\n");
  EXPECT_EQ(encoded("A"), "QQ==\r\n");
  std::string line57(57, 'x');
  std::string text = encoded(line57);
  ASSERT_EQ(text.size(), 76u + 2 + 2);
  EXPECT_EQ(text.substr(76), "\r\n\r\n");
}

// Sizes around the group of three and the line of 57 bytes: every line but
// the last holds 76 characters, the last is empty exactly when the input
// fills whole lines, and both encodings decode back to the input.
TEST(Base64, EncodingsDecodeBackAtEverySize) {
  std::mt19937 rng(4648);
  std::vector<size_t> sizes;
  for (size_t n = 0; n <= 120; ++n) sizes.push_back(n);
  for (size_t n : {170, 171, 172, 1139, 1140, 1141, 4096}) sizes.push_back(n);
  for (size_t n : sizes) {
    std::string plain = randomBytes(rng, n);
    std::string text = encoded(plain);
    std::vector<std::string> lines = splitCrLf(text);
    ASSERT_FALSE(lines.empty()) << n;
    for (size_t i = 0; i + 1 < lines.size(); ++i) EXPECT_EQ(lines[i].size(), 76u) << n;
    EXPECT_EQ(lines.back().empty(), n % 57 == 0) << n;
    EXPECT_EQ(lines.size(), n / 57 + 1) << n;
    Decoded back = decoded(text);
    EXPECT_EQ(back.bytes, plain) << n;
    EXPECT_EQ(back.result, 0) << n;

    std::string word = flat(plain);
    EXPECT_EQ(word.size(), (n + 2) / 3 * 4) << n;
    EXPECT_EQ(word.find_first_of("\r\n"), std::string::npos) << n;
    EXPECT_EQ(decoded(word).bytes, plain) << n;
  }
}

TEST(Base64, DecodingRules) {
  const struct {
    std::string text, bytes;
    int result;
  } cases[] = {
      {"QUJD", "ABC", 0},
      {"QUI=", "AB", 0},
      {"QQ==", "A", 0},
      {"QUI", "", 0},  // an incomplete group gives nothing
      {"QU*JD", "ABC", -1},
      {"QUJD\r\nQUJD", "ABCABC", 0},
      {" Q\tU J\nD ", "ABC", 0},
      {"QUJD=QUJD", "ABC", 0},    // nothing after the group holding "="
      {"QUI=\r\nQUJD", "AB", 0},  // nor after a padded group
      {"QQ=\r\n=", "A", 0},       // white space inside the last group
      {"QQ=*=", "A", -1},
      {"QQ=A", "", 0},  // a pad in any other place gives nothing
      {"Q===", "", 0},
      {"=QUJD", "", 0},
      {"QUJD=*", "ABC", -1},
      // Bytes of the upper half are foreign; 0xC1 is not read as "A".
      {"QUJD\x80", "ABC", -1},
      {"QU\xC1JD", "ABC", -1},
      {std::string("QU\0JD", 5), "ABC", -1},
      {"", "", 0},
  };
  expectDecodedRows([](const std::string& text) { return decoded(text); }, cases);
}

// Uuencoded parts mislabelled as base64 begin with a "begin" line; only the
// string function skips it.
TEST(Base64, StringDecoderSkipsALeadingBeginLine) {
  const struct {
    std::string text, bytes;
    int result;
  } cases[] = {
      {"\r\n\r\nbegin 644 a.txt\r\nQUJD", "ABC", 0},
      {"BEGIN x\nQUJD", "ABC", 0},
      {"beginQUJD\r\nQUJD", "ABC", 0},
      {"beginQUJD", "", 0},
      {std::string("begin\0QUJD", 10), "ABC", -1},  // skipping stops at the NUL
      {"begi", "m\xe8\"", 0},                       // shorter than "begin": data
      {" begin\r\nQUJD", "m\xe8\"\x9d\x05\t", 0},   // not at the start: read as data
  };
  expectDecodedRows([](const std::string& text) { return decoded(text); }, cases);
  ExactInput in("begin 644\r\nQUJD");
  ExactOutput out(12);
  size_t length = 0;
  ASSERT_EQ(base64DecodeBuffer(in.data(), in.size(), out.data(), out.capacity(), &length, 0), 0);
  EXPECT_EQ(length, 9u);  // "begi", "n644" and "QUJD" as data
}

TEST(Base64, DropFlagLeavesOutACrAfterACr) {
  std::string plain = "a\r\r\nb\r\r\r";
  std::string text = flat(plain);
  EXPECT_EQ(decoded(text, 0).bytes, plain);
  EXPECT_EQ(decoded(text, 1).bytes, "a\r\nb\r");
}

TEST(Base64, SourceAndDestinationMayBeOneString) {
  DwString s("foobar");
  ASSERT_EQ(encodeBase64(s, s), 0);
  EXPECT_EQ(str(s), "Zm9vYmFy\r\n");
  ASSERT_EQ(decodeBase64(s, s, 0), 0);
  EXPECT_EQ(str(s), "foobar");
  ASSERT_EQ(encodeB(s, s), 0);
  EXPECT_EQ(str(s), "Zm9vYmFy");
}

// The routines take the capacity they are given at its word: the exact
// need is accepted (a NUL only when a byte is left), one byte less is
// refused before anything is written.
TEST(Base64Buffer, CapacityIsCheckedBeforeWriting) {
  std::mt19937 rng(2045);
  for (size_t n = 0; n <= 60; ++n) {
    ExactInput in(randomBytes(rng, n));
    size_t groups = n / 3;
    size_t lineNeed = groups * 4 + groups / 19 * 2 + (n % 3 != 0 ? 4 : 0) + 2;
    size_t flatNeed = (n + 2) / 3 * 4 + 1;
    struct Routine {
      int (*encode)(const char*, size_t, char*, size_t, size_t*);
      size_t need;
      size_t length;
    } routines[] = {{base64EncodeBuffer, lineNeed, lineNeed},
                    {base64EncodeBufferFlat, flatNeed, flatNeed - 1}};
    for (const Routine& r : routines) {
      size_t length = 7;
      if (r.need > 0) {
        ExactOutput small(r.need - 1);
        EXPECT_EQ(r.encode(in.data(), n, small.data(), small.capacity(), &length), -1) << n;
        EXPECT_EQ(small.at(0), '#') << n;
        EXPECT_EQ(length, 7u) << n;
      }
      ExactOutput exact(r.need);
      ASSERT_EQ(r.encode(in.data(), n, exact.data(), exact.capacity(), &length), 0) << n;
      EXPECT_EQ(length, r.length) << n;
      ExactOutput roomy(r.need + 1);
      ASSERT_EQ(r.encode(in.data(), n, roomy.data(), roomy.capacity(), &length), 0) << n;
      EXPECT_EQ(roomy.at(length), '\0') << n;
    }
    std::string text = flat(std::string(in.data(), n));
    ExactInput encodedIn(text);
    size_t decodeNeed = (text.size() + 3) / 4 * 3;
    size_t length = 7;
    if (decodeNeed > 0) {
      ExactOutput small(decodeNeed - 1);
      EXPECT_EQ(base64DecodeBuffer(encodedIn.data(), text.size(), small.data(), small.capacity(),
                                   &length, 0),
                -1)
          << n;
    }
    ExactOutput exact(decodeNeed);
    ASSERT_EQ(base64DecodeBuffer(encodedIn.data(), text.size(), exact.data(), exact.capacity(),
                                 &length, 0),
              0)
        << n;
    EXPECT_EQ(exact.text(length), std::string(in.data(), n));
  }
}

TEST(Base64Buffer, NullPointersAreRefused) {
  char out[64];
  size_t length = 0;
  EXPECT_EQ(base64EncodeBuffer(nullptr, 0, out, sizeof out, &length), -1);
  EXPECT_EQ(base64EncodeBuffer("a", 1, nullptr, sizeof out, &length), -1);
  EXPECT_EQ(base64EncodeBuffer("a", 1, out, sizeof out, nullptr), -1);
  EXPECT_EQ(base64EncodeBufferFlat(nullptr, 0, out, sizeof out, &length), -1);
  EXPECT_EQ(base64EncodeBufferFlat("a", 1, nullptr, sizeof out, &length), -1);
  EXPECT_EQ(base64EncodeBufferFlat("a", 1, out, sizeof out, nullptr), -1);
  EXPECT_EQ(base64DecodeBuffer(nullptr, 0, out, sizeof out, &length, 0), -1);
  EXPECT_EQ(base64DecodeBuffer("QQ==", 4, nullptr, sizeof out, &length, 0), -1);
  EXPECT_EQ(base64DecodeBuffer("QQ==", 4, out, sizeof out, nullptr, 0), -1);
}

// Counts whose worst case wraps in 32 bits must be refused, not turned into
// a small need that lets the routine read on past the source.
TEST(Base64Buffer, HugeCountsDoNotWrapTheNeededCapacity) {
  ExactInput in("QUJD");
  ExactOutput out(64);
  size_t length = 0;
  const size_t huge[] = {SIZE_MAX, SIZE_MAX - 1, SIZE_MAX - 2, SIZE_MAX / 3 * 2};
  for (size_t n : huge) {
    EXPECT_EQ(base64DecodeBuffer(in.data(), n, out.data(), out.capacity(), &length, 0), -1) << n;
    EXPECT_EQ(base64EncodeBuffer(in.data(), n, out.data(), out.capacity(), &length), -1) << n;
    EXPECT_EQ(base64EncodeBufferFlat(in.data(), n, out.data(), out.capacity(), &length), -1) << n;
  }
}

// Every prefix of a text with line breaks and padding, at its exact size:
// the decoder stays inside it and gives the bytes of the whole groups read.
TEST(Base64Buffer, TruncatedInputAtEveryPosition) {
  std::string plain = "Any carnal pleasure, and more: 0123456789 abcdefghijklmnop";
  std::string text = encoded(plain);
  for (size_t cut = 0; cut <= text.size(); ++cut) {
    ExactInput in(text.substr(0, cut));
    ExactOutput out((cut + 3) / 4 * 3);
    size_t length = 0;
    ASSERT_EQ(base64DecodeBuffer(in.data(), cut, out.data(), out.capacity(), &length, 0), 0) << cut;
    size_t characters = 0;
    for (size_t i = 0; i < cut; ++i) characters += text[i] != '\r' && text[i] != '\n';
    // Only the last group holds padding, which gives fewer bytes.
    size_t whole = std::min(characters / 4 * 3, plain.size());
    EXPECT_EQ(out.text(length), plain.substr(0, whole)) << cut;
  }
}

}  // namespace
