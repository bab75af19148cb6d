// Every codec reports exhausted memory as -1 and never as success with an
// empty or partial result. Memory is exhausted for real: the check runs in a
// child process whose address space may grow only a little.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "base64.h"
#include "codec_test_util.h"
#include "folding.h"
#include "line_ends.h"
#include "q_encoding.h"
#include "quoted_printable.h"
#include "uuencode.h"

namespace {

const size_t kMegabyte = 1 << 20;
// Large enough that every codec's temporary buffer exceeds the headroom.
const size_t kSourceSize = 8 * kMegabyte;
const size_t kTightHeadroom = 4 * kMegabyte;
// Room for a temporary buffer of the source's size, not for the result
// string's buffer of twice that size as well.
const size_t kMiddleHeadroom = 12 * kMegabyte;

bool canMeasureAddressSpace() { return access("/proc/self/statm", R_OK) == 0; }

// Runs the check in a child whose address space may grow by `headroom`
// bytes; true when the check held there.
bool holdsWithHeadroom(size_t headroom, const std::function<bool()>& check) {
  fflush(nullptr);
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    unsigned long pages = 0;
    FILE* statm = fopen("/proc/self/statm", "r");
    if (statm == nullptr || fscanf(statm, "%lu", &pages) != 1) _exit(2);
    fclose(statm);
    rlimit limit;
    limit.rlim_cur = limit.rlim_max =
        static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + headroom;
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(3);
    _exit(check() ? 0 : 1);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A string function failed cleanly: -1 and an empty destination.
bool failedCleanly(int result, const DwString& destination) {
  return result == -1 && destination.Length() == 0;
}

class CodecMemoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!canMeasureAddressSpace()) GTEST_SKIP() << "no /proc/self/statm";
    letters_ = DwString(kSourceSize, 'a');
    ASSERT_EQ(letters_.Length(), kSourceSize);
  }

  DwString letters_;
};

TEST_F(CodecMemoryTest, StringCodecsReportAFailedTemporaryBuffer) {
  typedef int (*Codec)(const DwString&, DwString&);
  DwString uuText = "begin 644 x\r\n" + letters_;
  const struct {
    const char* name;
    Codec codec;
    const DwString* source;
  } codecs[] = {
      {"encodeBase64", encodeBase64, &letters_},
      {"encodeB", encodeB, &letters_},
      {"encodeQuotedPrintable", encodeQuotedPrintable, &letters_},
      {"encodeQ", encodeQ, &letters_},
      {"decodeQ", decodeQ, &letters_},
      {"toCrLf", toCrLf, &letters_},
      {"toLf", toLf, &letters_},
      {"toCr", toCr, &letters_},
      {"decodeBase64", [](const DwString& s, DwString& d) { return decodeBase64(s, d, 0); },
       &letters_},
      {"decodeQuotedPrintable",
       [](const DwString& s, DwString& d) { return decodeQuotedPrintable(s, d, 0); }, &letters_},
      {"decodeUu", [](const DwString& s, DwString& d) { return decodeUu(s, d, 0); }, &uuText},
      {"encodeUu", [](const DwString& s, DwString& d) { return encodeUu(s, d, "x"); }, &letters_},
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
    return failedCleanly(decodeQ(letters_, destination), destination);
  }));
  EXPECT_TRUE(holdsWithHeadroom(kMiddleHeadroom, [&] {
    DwString destination("stale");
    return failedCleanly(toLf(letters_, destination), destination);
  }));
}

TEST_F(CodecMemoryTest, FoldingLeavesTheBodyAlone) {
  DwString words(kSourceSize, 'w');
  for (size_t i = 7; i < words.Length(); i += 8) words[i] = ' ';
  const char* before = words.Data();
  EXPECT_TRUE(holdsWithHeadroom(kTightHeadroom, [&] {
    return foldText(words, 15) == -1 && words.Length() == kSourceSize && words.Data() == before;
  }));
  DwString lines(kSourceSize, '\n');
  EXPECT_TRUE(holdsWithHeadroom(
      kTightHeadroom, [&] { return unfoldText(lines) == -1 && lines.Length() == kSourceSize; }));
}

TEST_F(CodecMemoryTest, UuencodeKeepsItsStrings) {
  DwUuencode encoder;
  encoder.SetBinaryChars(letters_);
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
