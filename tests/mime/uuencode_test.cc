#include "uuencode.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "codec_test_util.h"

namespace {

const char kCatText[] = "begin 644 a.txt\r\n#0V%T\r\n`\r\nend\r\n";

struct UuDecoded {
  std::string bytes;
  int result;
  unsigned mode;
  std::string name;
};

// Decodes in an object that already carries a mode and a name, so that
// keeping and replacing them can be told apart.
UuDecoded decoded(const DwString& text, int dropCrAfterCr = 0) {
  DwUuencode uu;
  uu.SetFileMode(0600);
  uu.SetFileName("previous");
  uu.SetAsciiChars(text);
  int result = uu.Decode(dropCrAfterCr);
  return {str(uu.BinaryChars()), result, uu.FileMode(), uu.FileName()};
}

UuDecoded decoded(const std::string& text, int dropCrAfterCr = 0) {
  return decoded(dw(text), dropCrAfterCr);
}

std::string encoded(const std::string& bytes, const char* name, uint16_t mode = 0644) {
  DwUuencode uu;
  uu.SetFileName(name);
  uu.SetFileMode(mode);
  uu.SetBinaryChars(dw(bytes));
  EXPECT_EQ(uu.Encode(), 0);
  return str(uu.AsciiChars());
}

TEST(Uuencode, ThreeBytes) {
  EXPECT_EQ(encoded("Cat", "a.txt"), kCatText);
  UuDecoded d = decoded(std::string(kCatText));
  EXPECT_EQ(d.bytes, "Cat");
  EXPECT_EQ(d.result, 0);
  EXPECT_EQ(d.mode, 420u);
  EXPECT_EQ(d.name, "a.txt");
}

TEST(Uuencode, NewObjectAndEmptyInput) {
  DwUuencode uu;
  EXPECT_EQ(uu.FileMode(), 0644);
  EXPECT_STREQ(uu.FileName(), "");
  EXPECT_EQ(encoded("", "x"), "begin 644 x\r\n`\r\nend\r\n");
  EXPECT_EQ(encoded("", ""), "begin 644 \r\n`\r\nend\r\n");
}

// Made with python3: binascii.b2a_uu(chunk, backtick=True) over the 45-byte
// chunks of bytes((i * 59 + 5) & 0xFF for i in range(100)).
TEST(Uuencode, AgreesWithAnIndependentEncoder) {
  std::string data(100, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 59 + 5) & 0xFF);
  const std::string python =
      "M!4![MO$L9Z+=&%..R00_>K7P*V:AW!=2C<@#/GFT[RIEH-L648S'`CUXL^XI\n"
      "M9)_:%5\"+Q@$\\=[+M*&.>V11/BL4`.W:Q[\"=BG=@33HG$_SIUL.LF89S7$DV(\n"
      "*P_XY=*_J)6\";U@``\n";
  EXPECT_EQ(encoded(data, "data.bin", 0600),
            "begin 600 data.bin\r\n" + crLfLines(python) + "`\r\nend\r\n");
  UuDecoded d = decoded("begin 600 data.bin\n" + python + "`\nend\n");
  EXPECT_EQ(d.bytes, data);
  EXPECT_EQ(d.result, 0);
  EXPECT_EQ(d.mode, 0600u);
}

// Sizes around the group of three and the line of 45 bytes.
TEST(Uuencode, EncodingDecodesBackAtEverySize) {
  std::mt19937 rng(1980);
  std::string longName(255, 'n');
  for (size_t n : {0, 1, 2, 3, 4, 44, 45, 46, 47, 89, 90, 91, 92, 135, 1000}) {
    std::string bytes = randomBytes(rng, n);
    std::string text = encoded(bytes, longName.c_str(), 0755);
    UuDecoded d = decoded(text);
    EXPECT_EQ(d.bytes, bytes) << n;
    EXPECT_EQ(d.result, 0) << n;
    EXPECT_EQ(d.mode, 0755u) << n;
    EXPECT_EQ(d.name, longName) << n;
    // Every data line but the last holds 45 bytes: "M" and 60 characters.
    size_t full = n / 45;
    for (size_t line = 0, at = text.find("\r\n") + 2; line < full; ++line, at += 63)
      EXPECT_EQ(text.compare(at, 63, "M" + text.substr(at + 1, 60) + "\r\n"), 0) << n;
  }
}

TEST(Uuencode, HeaderRules) {
  const struct {
    std::string text, bytes;
    int result;
    unsigned mode;
    std::string name;
  } cases[] = {
      // A mail preamble before the header.
      {"Hello,\r\nsee below.\r\nbegin 600 b.bin\r\n#0V%T\r\n`\r\nend\r\n", "Cat", 0, 0600, "b.bin"},
      {"x\nbegin 644 a.txt\n#0V%T\n`\nend\n", "Cat", 0, 0644, "a.txt"},
      // Data lines without a header keep mode and name.
      {encoded(std::string(45, 'q'), "z").substr(13), std::string(45, 'q'), 0, 0600, "previous"},
      // No line starts with "begin ": nothing decoded, mode 0, no name.
      {"#0V%T\r\n`\r\nend\r\n", "", -1, 0, ""},
      {"begin644 a\r\n#0V%T\r\n", "", -1, 0, ""},
      {"xbegin 644 a\r\n#0V%T\r\n", "", -1, 0, ""},
      {"", "", -1, 0, ""},
      // Every digit is taken as octal; blanks and line ends may come first.
      {"begin 789 x\r\n`\r\nend", "", 0, 7 * 64 + 8 * 8 + 9, "x"},
      {"begin \r\n 12 name with blanks\r\n`\r\nend", "", 0, 10, "name"},
      {"begin 7777777 x\r\n`\r\nend", "", 0, 07777777 & 0xFFFF, "x"},
      // No "end", or a text that ends before the closing line: -1, bytes kept.
      {"begin 644 a\r\n#0V%T\r\n", "Cat", -1, 0644, "a"},
      {"begin 644 a\r\n#0V%T\r\n`\r\n", "Cat", -1, 0644, "a"},
      {"begin 644 a\r\n#0V%T\r\n`\r\nen", "Cat", -1, 0644, "a"},
  };
  for (const auto& c : cases) {
    UuDecoded d = decoded(c.text);
    EXPECT_EQ(d.bytes, c.bytes) << c.text;
    EXPECT_EQ(d.result, c.result) << c.text;
    EXPECT_EQ(d.mode, c.mode) << c.text;
    EXPECT_EQ(d.name, c.name) << c.text;
  }
}

TEST(Uuencode, FileNamesAreCutAt255Characters) {
  std::string name300(300, 'f');
  DwUuencode uu;
  uu.SetFileName(name300.c_str());
  EXPECT_EQ(std::string(uu.FileName()), std::string(255, 'f'));
  uu.SetFileName(nullptr);
  EXPECT_STREQ(uu.FileName(), "");
  UuDecoded d = decoded("begin 644 " + name300 + "\r\n#0V%T\r\n`\r\nend\r\n");
  EXPECT_EQ(d.name, std::string(255, 'f'));
  EXPECT_EQ(d.bytes, "Cat");
  EXPECT_EQ(d.result, 0);
}

// Bad characters still give six bits each; a line shorter than its count
// takes characters from the next line, as the format has it.
TEST(Uuencode, MalformedDataLines) {
  UuDecoded bad = decoded(std::string("begin 644 a\r\n#~~~~\r\n`\r\nend\r\n"));
  EXPECT_EQ(bad.bytes, "\x79\xe7\x9e");  // four times (126 - 32) & 63
  EXPECT_EQ(bad.result, 0);
  UuDecoded shortLine = decoded(std::string("begin 644 a\r\n&0V%T\r\n`\r\nend\r\n"));
  // Six bytes take "\r\n`\r" as well; "end" then reads as a line of five.
  EXPECT_EQ(shortLine.bytes.size(), 9u);
  EXPECT_EQ(shortLine.bytes.substr(0, 3), "Cat");
  EXPECT_EQ(shortLine.result, -1);
}

TEST(Uuencode, DecodingAppendsAndDropsDoubledCr) {
  DwUuencode uu;
  uu.SetBinaryChars(DwString("\r"));
  uu.SetAsciiChars(dw(encoded("\r\r\nx\r", "d")));
  ASSERT_EQ(uu.Decode(1), 0);
  EXPECT_EQ(str(uu.BinaryChars()), "\r\nx\r");  // the CR before the text counts too
  uu.SetBinaryChars(DwString());
  ASSERT_EQ(uu.Decode(0), 0);
  EXPECT_EQ(str(uu.BinaryChars()), "\r\r\nx\r");
}

// Every prefix of a text, as a view into the whole: a decoder that read past
// the view's end would find the rest of the text there and give more than
// the same prefix in a string of its own.
TEST(Uuencode, TruncatedInputAtEveryPosition) {
  std::string bytes(50, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  DwString whole = dw("Preamble\r\n" + encoded(bytes, "t.bin"));
  for (size_t cut = 0; cut <= whole.Length(); ++cut) {
    UuDecoded view = decoded(whole.SubStr(0, cut));
    UuDecoded own = decoded(dw(str(whole).substr(0, cut)));
    EXPECT_EQ(view.bytes, own.bytes) << cut;
    EXPECT_EQ(view.result, own.result) << cut;
    EXPECT_EQ(bytes.compare(0, view.bytes.size(), view.bytes), 0) << cut;
    EXPECT_EQ(view.result, cut + 2 >= whole.Length() ? 0 : -1) << cut;
  }
}

TEST(UuencodeWrappers, DecodeAndEncodeReturnLengths) {
  DwString out("stale");
  EXPECT_EQ(decodeUu(DwString(kCatText), out, 0), 3);
  EXPECT_EQ(str(out), "Cat");
  // The decoder's own -1 is not passed on.
  EXPECT_EQ(decodeUu(DwString("begin 644 a\r\n#0V%T\r\n"), out, 0), 3);
  EXPECT_EQ(str(out), "Cat");
  EXPECT_EQ(decodeUu(DwString("no header"), out, 0), 0);
  EXPECT_EQ(str(out), "");
  EXPECT_EQ(encodeUu(DwString("Cat"), out, "a.txt"), static_cast<int>(sizeof kCatText - 1));
  EXPECT_EQ(str(out), kCatText);
  DwString s("Cat");
  ASSERT_GT(encodeUu(s, s, "a.txt"), 0);
  ASSERT_EQ(decodeUu(s, s, 0), 3);
  EXPECT_EQ(str(s), "Cat");
}

}  // namespace
