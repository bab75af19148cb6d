/*
 * Checks the KOI8-R to windows-1251 recoder byte by byte, then on a whole text. A helper turns a
 * single byte into a one-character string, so the table tests can state plain byte pairs. The
 * tests split the nonzero bytes between them: 1 to 127 stay as they are, the letters fill 0xC0 to
 * 0xFF and the groups cover 0x80 to 0xBF.
 */
#include "koi8_recode.h"

#include <string.h>

#include <string>

#include <gtest/gtest.h>

namespace {

// Both output bytes start as 'x', so a terminator that was not written shows up. The byte must not
// be 0: the input would be empty and out[1] would keep its 'x'.
unsigned char recodeByte(unsigned char byte) {
  char in[2] = {static_cast<char>(byte), '\0'};
  char out[2] = {'x', 'x'};
  recodeKoi8ToWin1251(in, out);
  EXPECT_EQ(out[1], '\0');
  return static_cast<unsigned char>(out[0]);
}

TEST(Koi8Recode, BytesBelow128Stay) {
  for (int b = 1; b < 128; ++b) EXPECT_EQ(recodeByte(static_cast<unsigned char>(b)), b) << b;
}

// The alphabet a to ya in KOI8-R; windows-1251 has it in order from 0xE0
// (small) and 0xC0 (capitals).
TEST(Koi8Recode, Letters) {
  const unsigned char alphabet[32] = {0xC1, 0xC2, 0xD7, 0xC7, 0xC4, 0xC5, 0xD6, 0xDA, 0xC9, 0xCA, 0xCB,
                                      0xCC, 0xCD, 0xCE, 0xCF, 0xD0, 0xD2, 0xD3, 0xD4, 0xD5, 0xC6, 0xC8,
                                      0xC3, 0xDE, 0xDB, 0xDD, 0xDF, 0xD9, 0xD8, 0xDC, 0xC0, 0xD1};
  // Index 2 shows the step of 0x20 between the cases: 0xD7 must give 0xE2, and 0xF7 must give
  // 0xC2.
  for (int i = 0; i < 32; ++i) {
    EXPECT_EQ(recodeByte(alphabet[i]), 0xE0 + i) << "small letter " << i;
    EXPECT_EQ(recodeByte(static_cast<unsigned char>(alphabet[i] + 0x20)), 0xC0 + i) << "capital " << i;
  }
}

TEST(Koi8Recode, SharedSignsAndLookAlikes) {
  struct Group {
    unsigned char result;
    std::string bytes;
  };
  const Group groups[] = {
      {0xA8, "\xB3"},  // YO
      {0xB8, "\xA3"},  // yo
      {0xA0, "\x9A"},  // no-break space
      {0xB0, "\x9C"},  // degree sign
      {0xB7, "\x9E"},  // middle dot
      {0xA9, "\xBF"},  // copyright sign
      {'-', "\x80\x82\x85\x8B\x8C\x8D\x90\x91\x92\xA2\xAC\xAD\xAE"},
      {0xA6, "\x81\x8E\x8F\x94\xA1\xAF\xB0\xB1\xB2\xB4\xB5\xB9\xBA\xBB"},
      {0xAC, "\x83\xA6\xA7\xA8"},
      {'L', "\x84\xA9\xAA\xAB"},
      {'+', "\x86\x87\x89\x8A\xBC\xBD\xBE"},
      {'T', "\x88\xB6\xB7\xB8"},
      {'?', "\x93\x97\x98\x99\x9B\x9D\x9F"},
      {0x95, "\x95"},
      {'v', "\x96"},
      {'=', "\xA0"},
      {0xE3, "\xA4\xA5"},
  };
  int covered[256] = {};
  for (const Group& g : groups) {
    // The unsigned loop variable keeps bytes from 0x80 up positive; a signed char would index
    // covered with a negative number.
    for (unsigned char b : g.bytes) {
      EXPECT_EQ(recodeByte(b), g.result) << std::hex << static_cast<int>(b);
      ++covered[b];
    }
  }
  // Together with the letters the groups name every byte of 0x80-0xBF once.
  for (int b = 0x80; b < 0xC0; ++b) EXPECT_EQ(covered[b], 1) << std::hex << b;
}

TEST(Koi8Recode, WholeTextWithItsNulAlsoInPlace) {
  const char koi8[] = "Vexor: \xF7\xE9\xF2\xF5\xF3 \xCE\xC1\xCA\xC4\xC5\xCE \x9C";
  const char expected[] = "Vexor: \xC2\xC8\xD0\xD3\xD1 \xED\xE0\xE9\xE4\xE5\xED \xB0";
  char out[sizeof koi8 + 4];
  memset(out, 'x', sizeof out);
  EXPECT_EQ(recodeKoi8ToWin1251(koi8, out), out);
  EXPECT_STREQ(out, expected);
  EXPECT_EQ(out[sizeof koi8], 'x');  // nothing behind the NUL

  char same[sizeof koi8];
  memcpy(same, koi8, sizeof koi8);
  recodeKoi8ToWin1251(same, same);
  EXPECT_STREQ(same, expected);

  // There is room for the NUL alone, which empty input must still write.
  char empty[1] = {'x'};
  recodeKoi8ToWin1251("", empty);
  EXPECT_EQ(empty[0], '\0');
}

}  // namespace
