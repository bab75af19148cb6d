// Every codec reports exhausted memory as -1 and never as success with an
// empty or partial result. Memory is exhausted for real: the check runs in a
// child process whose address space may grow only a little.
#include <gtest/gtest.h>

#include <string>

#include "base64.h"
#include "codec_test_util.h"
#include "folding.h"
#include "large_text_fixture.h"
#include "line_ends.h"
#include "memory_limit.h"
#include "q_encoding.h"
#include "quoted_printable.h"
#include "uuencode.h"

namespace {

// Room for a temporary buffer of the large text's size, not for the result
// string's buffer of twice that size as well.
const size_t kMiddleHeadroom = 12 * kMegabyte;

// A string function failed cleanly: -1 and an empty destination.
bool failedCleanly(int result, const DwString& destination) {
  return result == -1 && destination.Length() == 0;
}

// large_ is large enough that every codec's temporary buffer exceeds the
// tight headroom.
using CodecMemoryTest = LargeTextTest;

TEST_F(CodecMemoryTest, StringCodecsReportAFailedTemporaryBuffer) {
  typedef int (*Codec)(const DwString&, DwString&);
  DwString uuText = "begin 644 x\r\n" + large_;
  const struct {
    const char* name;
    Codec codec;
    const DwString* source;
  } codecs[] = {
      {"encodeBase64", encodeBase64, &large_},
      {"encodeB", encodeB, &large_},
      {"encodeQuotedPrintable", encodeQuotedPrintable, &large_},
      {"encodeQ", encodeQ, &large_},
      {"decodeQ", decodeQ, &large_},
      {"toCrLf", toCrLf, &large_},
      {"toLf", toLf, &large_},
      {"toCr", toCr, &large_},
      {"decodeBase64", [](const DwString& s, DwString& d) { return decodeBase64(s, d, 0); },
       &large_},
      {"decodeQuotedPrintable",
       [](const DwString& s, DwString& d) { return decodeQuotedPrintable(s, d, 0); }, &large_},
      {"decodeUu", [](const DwString& s, DwString& d) { return decodeUu(s, d, 0); }, &uuText},
      {"encodeUu", [](const DwString& s, DwString& d) { return encodeUu(s, d, "x"); }, &large_},
  };
  for (const auto& c : codecs) {
    EXPECT_TRUE(holdsWithHeadroom(kTightHeadroom, [&] {
      DwString destination("stale");
      return failedCleanly(c.codec(*c.source, destination), destination);
    })) << c.name;
  }
}

// The temporary buffer is had, the result string is not.
TEST_F(CodecMemoryTest, StringCodecsReportAFailedResultString) {
  EXPECT_TRUE(holdsWithHeadroom(kMiddleHeadroom, [&] {
    DwString destination("stale");
    return failedCleanly(decodeQ(large_, destination), destination);
  }));
  EXPECT_TRUE(holdsWithHeadroom(kMiddleHeadroom, [&] {
    DwString destination("stale");
    return failedCleanly(toLf(large_, destination), destination);
  }));
}

TEST_F(CodecMemoryTest, FoldingLeavesTheBodyAlone) {
  DwString words(kLargeSize, 'w');
  for (size_t i = 7; i < words.Length(); i += 8) words[i] = ' ';
  const char* before = words.Data();
  EXPECT_TRUE(holdsWithHeadroom(kTightHeadroom, [&] {
    return foldText(words, 15) == -1 && words.Length() == kLargeSize && words.Data() == before;
  }));
  DwString lines(kLargeSize, '\n');
  EXPECT_TRUE(holdsWithHeadroom(
      kTightHeadroom, [&] { return unfoldText(lines) == -1 && lines.Length() == kLargeSize; }));
}

TEST_F(CodecMemoryTest, UuencodeKeepsItsStrings) {
  DwUuencode encoder;
  encoder.SetBinaryChars(large_);
  encoder.SetAsciiChars(DwString("old text"));
  EXPECT_TRUE(holdsWithHeadroom(kTightHeadroom, [&] {
    return encoder.Encode() == kUuOutOfMemory && encoder.AsciiChars() == "old text";
  }));
  // Six megabytes of data: their text still fits the middle headroom, the
  // grown binary bytes do not.
  DwUuencode source;
  source.SetBinaryChars(DwString(6 * kMegabyte, 'b'));
  ASSERT_EQ(source.Encode(), 0);
  DwUuencode decoder;
  decoder.SetBinaryChars(DwString("kept"));
  decoder.SetAsciiChars(source.AsciiChars());
  for (size_t headroom : {kTightHeadroom, kMiddleHeadroom}) {
    EXPECT_TRUE(holdsWithHeadroom(headroom, [&] {
      return decoder.Decode(0) == kUuOutOfMemory && decoder.BinaryChars() == "kept";
    })) << headroom;
  }
}

}  // namespace
