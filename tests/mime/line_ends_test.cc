/*
 * Checks the conversion of line ends to CR LF, LF or CR, for strings and for buffers of fixed
 * capacity. Both forms treat CR LF as one line end and a lone CR or LF as another. toCrLfSize
 * gives the size of the CR LF form in advance, and the tests hold it against what the conversion
 * writes.
 */
#include "line_ends.h"

#include <gtest/gtest.h>

#include <string>

#include "codec_test_util.h"

namespace {

// One signature for the three directions lets a table or a helper run the same checks on each.
typedef int (*Convert)(const DwString&, DwString&);
typedef int (*ConvertBuffer)(const char*, size_t, char*, size_t, size_t*);

std::string converted(Convert convert, const std::string& text) {
  DwString out("stale");
  EXPECT_EQ(convert(dw(text), out), 0);
  return str(out);
}

// Only CR followed by LF is a pair. "\n\r" is two line ends, and "\r\r\n" is a lone CR and then a
// pair, so two as well.
TEST(LineEnds, EveryLineEndTakesTheTargetForm) {
  const struct {
    std::string text, crLf, lf, cr;
  } cases[] = {
      {"\r\r\n", "\r\n\r\n", "\n\n", "\r\r"},
      {"\n\r", "\r\n\r\n", "\n\n", "\r\r"},
      {"\r\n", "\r\n", "\n", "\r"},
      {"\n\r\n", "\r\n\r\n", "\n\n", "\r\r"},
      {"a\nb\rc\r\nd", "a\r\nb\r\nc\r\nd", "a\nb\nc\nd", "a\rb\rc\rd"},
      {"\n\n", "\r\n\r\n", "\n\n", "\r\r"},
      {std::string("x\0y", 3), std::string("x\0y", 3), std::string("x\0y", 3),
       std::string("x\0y", 3)},
      {"", "", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(converted(toCrLf, c.text), c.crLf) << c.text;
    EXPECT_EQ(converted(toLf, c.text), c.lf) << c.text;
    EXPECT_EQ(converted(toCr, c.text), c.cr) << c.text;
    EXPECT_EQ(toCrLfSize(c.text.data(), c.text.size()), c.crLf.size()) << c.text;
  }
  EXPECT_EQ(toCrLfSize(nullptr, 4), 0u);
}

// The buffer routines stop at the capacity, also in the middle of a CR LF,
// and add a NUL only when room is left.
TEST(LineEnds, BufferRoutinesStopAtTheCapacity) {
  const struct {
    ConvertBuffer convert;
    std::string whole;
  } routines[] = {
      {toCrLfBuffer, "ab\r\n\r\ncd\r\n"},
      {toLfBuffer, "ab\n\ncd\n"},
      {toCrBuffer, "ab\r\rcd\r"},
  };
  // Holds a lone LF, a CR directly after it and a CR at the end: three line ends.
  ExactInput in("ab\n\rcd\r");
  for (const auto& r : routines) {
    // Runs from no room to one byte more than needed. For the ten-byte CR LF form, capacity 3
    // yields "ab\r", capacity 10 the whole without a NUL, and 11 adds the NUL.
    for (size_t capacity = 0; capacity <= r.whole.size() + 1; ++capacity) {
      ExactOutput out(capacity);
      size_t length = 99;
      ASSERT_EQ(r.convert(in.data(), in.size(), out.data(), out.capacity(), &length), 0);
      size_t expected = capacity < r.whole.size() ? capacity : r.whole.size();
      EXPECT_EQ(length, expected) << r.whole << " " << capacity;
      EXPECT_EQ(out.text(length), r.whole.substr(0, expected)) << capacity;
      if (capacity > r.whole.size()) {
        EXPECT_EQ(out.at(length), '\0');
      }
    }
    char buffer[4];
    size_t length = 99;
    // An input of length 0 succeeds with length 0, while a null pointer for input, output or
    // length is refused.
    EXPECT_EQ(r.convert(in.data(), 0, buffer, sizeof buffer, &length), 0);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(r.convert(nullptr, 1, buffer, sizeof buffer, &length), -1);
    EXPECT_EQ(r.convert(in.data(), 1, nullptr, sizeof buffer, &length), -1);
    EXPECT_EQ(r.convert(in.data(), 1, buffer, sizeof buffer, nullptr), -1);
  }
}

// A CR at the very end of the input is lone: nothing is read behind it.
TEST(LineEnds, TruncatedInputAtEveryPosition) {
  const std::string text = "a\r\nb\rc\n\r";
  for (size_t cut = 0; cut <= text.size(); ++cut) {
    ExactInput in(text.substr(0, cut));
    // The output gets exactly the computed size. Cut after "a\r", the need is 3 bytes, as the lone
    // CR grows into a pair.
    size_t need = static_cast<size_t>(toCrLfSize(in.data(), cut));
    ExactOutput out(need);
    size_t length = 0;
    ASSERT_EQ(toCrLfBuffer(in.data(), cut, out.data(), out.capacity(), &length), 0);
    EXPECT_EQ(length, need) << cut;
  }
}

// The first conversion grows the text from 3 to 4 bytes, so writing straight over the source would
// destroy bytes not yet read.
TEST(LineEnds, SourceAndDestinationMayBeOneString) {
  DwString s("a\nb");
  ASSERT_EQ(toCrLf(s, s), 0);
  EXPECT_EQ(str(s), "a\r\nb");
  ASSERT_EQ(toCr(s, s), 0);
  EXPECT_EQ(str(s), "a\rb");
  ASSERT_EQ(toLf(s, s), 0);
  EXPECT_EQ(str(s), "a\nb");
}

}  // namespace
