#include "char_class.h"

#include <string.h>

#include <gtest/gtest.h>

namespace {

// The expected flags of every byte, built from the four classes as mail
// standards list them, compared with the table entry by entry.
TEST(CharClassTable, EveryByteCarriesExactlyItsClasses) {
  const char* const specials = "()<>,;:\\.[]\"@";       // RFC 822
  const char* const tspecials = "()<>,;:\\/[]?=\"@";    // RFC 2045
  ASSERT_EQ(strlen(specials), 13u);
  ASSERT_EQ(strlen(tspecials), 15u);
  for (int b = 0; b < 256; ++b) {
    int want = 0;
    if (b < 0x20 || b == 0x7F) want |= kCharControl;
    if (b == ' ' || b == '\t' || b == '\n' || b == '\r') want |= kCharWhiteSpace;
    if (b != 0 && strchr(specials, b) != nullptr) want |= kCharSpecial;
    if (b != 0 && strchr(tspecials, b) != nullptr) want |= kCharTSpecial;
    EXPECT_EQ(charClassTable[b], want) << "byte 0x" << std::hex << b;
  }
}

TEST(CharClassTable, HasCharClassTestsAnyOfTheFlags) {
  EXPECT_TRUE(hasCharClass('\t', kCharControl));
  EXPECT_TRUE(hasCharClass('\t', kCharWhiteSpace));
  EXPECT_FALSE(hasCharClass('\v', kCharWhiteSpace));
  EXPECT_TRUE(hasCharClass('/', kCharSpecial | kCharTSpecial));
  EXPECT_FALSE(hasCharClass('/', kCharSpecial));
  EXPECT_FALSE(hasCharClass(0xE0, kCharControl | kCharWhiteSpace | kCharSpecial | kCharTSpecial));
}

}  // namespace
