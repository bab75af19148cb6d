/*
 * Drives BufferedFile through opening, reading, seeking, writing and closing, and checks what each
 * step returns. The parameterized suite runs its tests once over a disk file and once over a block
 * in memory, so both sources must give the same answers; the second suite covers what needs a real
 * path, such as growth, permissions and write errors. Both fixtures compare the count of open
 * streams with the one files_ saved, so a test has to close each stream it opened, even one whose
 * writes failed.
 */
#include "buffered_file.h"

#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "file_io.h"
#include "file_state_guard.h"
#include "temp_dir.h"

namespace {

enum Source { kFile, kMemory };

class BufferedFileTest : public ::testing::TestWithParam<Source> {
 protected:
  void TearDown() override { EXPECT_EQ(openFileCount, files_.savedCount()) << "a stream was left open"; }

  // A read stream over the content from the source under test.
  BufferedFile* openOver(const std::string& content) {
    if (GetParam() == kMemory) {
      block_ = content;
      return BufferedFile::open(nullptr, 0, &block_[0], static_cast<int>(block_.size()));
    }
    return BufferedFile::open(dir_.writeFile("in", content).c_str(), 0, nullptr, 0);
  }

  TempDir dir_;
  // A member rather than a local of openOver, so that the address handed to open stays valid after
  // openOver returns.
  std::string block_;
  FileStateGuard files_;
};

// Collects lines until a call returns 0. That can stand for the end because blank lines never come
// back as 0: without keepEnd they are skipped, and with it they arrive as their line end, at least
// one character long.
std::vector<std::string> readLines(BufferedFile* file, int maximum, bool keepEnd) {
  std::vector<std::string> lines;
  // The extra byte holds the terminator of a line that fills the whole maximum. The 'z' filling
  // ensures that the '\0' strlen finds was written by the call and was not there before.
  std::vector<char> buffer(maximum + 1, 'z');
  // Bounds the loop at 100 calls, so a reader that never reports the end fails the comparison
  // instead of hanging the test.
  for (int guard = 0; guard < 100; ++guard) {
    int n = keepEnd ? file->readLineKeepEnd(buffer.data(), maximum) : file->readLine(buffer.data(), maximum);
    EXPECT_EQ(strlen(buffer.data()), static_cast<size_t>(n));
    if (n == 0) break;
    lines.push_back(std::string(buffer.data(), n));
  }
  return lines;
}

struct LineCase {
  std::string content;
  int maximum;
  bool keepEnd;
  std::vector<std::string> lines;
};

TEST_P(BufferedFileTest, LineReading) {
  // "\r", "\n" and "\r\n" all end a line. With maximum 3, "abc\ndef" gives "abc" before its line
  // end is reached; the next call skips that "\n" as if it were a blank line and returns "def".
  // With keepEnd and maximum 2, "abcd\n" gives "ab", "cd" and then the line end alone.
  const LineCase cases[] = {
      {"a\r\n\r\nb", 80, false, {"a", "b"}},
      {"\n\r\nfirst\rsecond\n\nthird\r\n", 80, false, {"first", "second", "third"}},
      {"", 80, false, {}},
      {"\r\n\r\n", 80, false, {}},
      {"abcdefg", 3, false, {"abc", "def", "g"}},
      {"abc\ndef", 3, false, {"abc", "def"}},
      {"a\r\nb\n\nc", 80, true, {"a\r\n", "b\n", "\n", "c"}},
      {"abcd\n", 2, true, {"ab", "cd", "\n"}},
      {"", 80, true, {}},
  };
  for (const LineCase& c : cases) {
    // A block size of 0 asks for a buffer of the stream's own, not for a block.
    if (c.content.empty() && GetParam() == kMemory) continue;
    BufferedFile* file = openOver(c.content);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(readLines(file, c.maximum, c.keepEnd), c.lines) << c.content;
    // A 0 from readLine must mean that the content is used up, so no byte may be left for getChar.
    EXPECT_EQ(file->getChar(), -1);
    EXPECT_EQ(file->close(), 0);
  }
}

TEST_P(BufferedFileTest, MaximumZeroConsumesNothing) {
  BufferedFile* file = openOver("\nxy");
  ASSERT_NE(file, nullptr);
  // The 'z' shows that the terminator is written even when no character may be stored; the "\n"
  // has to remain for the getChar below, although readLine otherwise skips leading line ends.
  char buffer[1] = {'z'};
  EXPECT_EQ(file->readLine(buffer, 0), 0);
  EXPECT_EQ(buffer[0], '\0');
  EXPECT_EQ(file->getChar(), '\n');
  EXPECT_EQ(file->close(), 0);
}

TEST_P(BufferedFileTest, ReadSeekAndEnd) {
  BufferedFile* file = openOver("0123456789");
  ASSERT_NE(file, nullptr);
  // Zeroed because read is checked for its bytes and count only: the '\0' that EXPECT_STREQ needs
  // after the ten digits comes from here.
  char buffer[32] = {};
  EXPECT_EQ(file->read(buffer, 20), 10);
  EXPECT_STREQ(buffer, "0123456789");
  EXPECT_EQ(file->position(), 10);
  EXPECT_EQ(file->read(buffer, 5), 0);

  EXPECT_EQ(file->seek(4), 4);
  EXPECT_EQ(file->position(), 4);
  EXPECT_EQ(file->getChar(), '4');
  EXPECT_EQ(file->seek(0), 0);
  EXPECT_EQ(file->getChar(), '0');
  // The offset equal to the size is a valid target and leaves the stream at its end, while -1 is
  // refused. The refusal must not disable the stream, so the seek to 9 after it still succeeds.
  EXPECT_EQ(file->seek(10), 10);
  EXPECT_EQ(file->getChar(), -1);
  EXPECT_EQ(file->seek(-1), -1);
  EXPECT_EQ(file->seek(9), 9);
  EXPECT_EQ(file->getChar(), '9');
  EXPECT_EQ(file->close(), 0);
}

TEST_P(BufferedFileTest, BytesAboveTheSignBitAreNotNegative) {
  // 0xFF read through a signed char would become -1 and look like the end of the stream. The
  // explicit length 2 fixes the content at these two bytes.
  BufferedFile* file = openOver(std::string("\xff\x80", 2));
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->getChar(), 0xFF);
  EXPECT_EQ(file->getChar(), 0x80);
  EXPECT_EQ(file->getChar(), -1);
  EXPECT_EQ(file->close(), 0);
}

INSTANTIATE_TEST_SUITE_P(Sources, BufferedFileTest, ::testing::Values(kFile, kMemory),
                         [](const ::testing::TestParamInfo<Source>& info) {
                           // Gives the test names the endings File and Memory in place of an
                           // index.
                           return std::string(info.param == kFile ? "File" : "Memory");
                         });

class BufferedFileOnDisk : public ::testing::Test {
 protected:
  void TearDown() override { EXPECT_EQ(openFileCount, files_.savedCount()) << "a stream was left open"; }

  TempDir dir_;
  FileStateGuard files_;
};

// Makes bytes whose sequence shifts every 251 positions, so data taken from the wrong offset is
// noticed. The product i * 7 alone repeats every 256 bytes: at 16384 it gives 0 again as at 0, but
// i / 251 adds 65 there, so the two bytes differ.
std::string pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return s;
}

TEST_F(BufferedFileOnDisk, SizeInMidReadLeavesTheReadingAlone) {
  const std::string content = pattern(40000);  // more than two buffers
  std::string path = dir_.writeFile("big", content);
  BufferedFile* file = BufferedFile::open(path.c_str(), 0, nullptr, 0);
  ASSERT_NE(file, nullptr);
  std::string got;
  for (size_t i = 0; i < content.size(); ++i) {
    // Asks for the size early in the reading, at 16384 and again later. The getChar that follows
    // must still return byte i, so finding the size may not disturb the buffered bytes or the
    // place where reading goes on.
    if (i == 100 || i == 16384 || i == 20000) {
      EXPECT_EQ(file->size(), 40000) << "at " << i;
    }
    int c = file->getChar();
    ASSERT_GE(c, 0) << "at " << i;
    got.push_back(static_cast<char>(c));
  }
  EXPECT_EQ(got, content);
  EXPECT_EQ(file->getChar(), -1);

  EXPECT_EQ(file->seek(30000), 30000);
  char buffer[16];
  EXPECT_EQ(file->read(buffer, 16), 16);
  EXPECT_EQ(std::string(buffer, 16), content.substr(30000, 16));
  EXPECT_EQ(file->close(), 0);
}

// The end stays the end even when the file grows, until a seek.
TEST_F(BufferedFileOnDisk, EndFlagStaysUntilSeek) {
  std::string path = dir_.writeFile("grow", "ab");
  BufferedFile* file = BufferedFile::open(path.c_str(), 0, nullptr, 0);
  ASSERT_NE(file, nullptr);
  char buffer[8];
  // Asking for 8 bytes and getting 2 makes the stream meet its end, which is what the getChar
  // after the growth depends on.
  EXPECT_EQ(file->read(buffer, 8), 2);
  dir_.writeFile("grow", "abcd");
  EXPECT_EQ(file->getChar(), -1);
  // Seeking to the current position moves nothing, yet it clears the end, and the next read finds
  // the 'c' added at offset 2.
  EXPECT_EQ(file->seek(2), 2);
  EXPECT_EQ(file->getChar(), 'c');
  EXPECT_EQ(file->close(), 0);
}

TEST_F(BufferedFileOnDisk, OpenFailures) {
  // Compared again after the refused calls: a failed open must not keep a place in the count, or
  // repeated failures would use up the limit.
  int count = openFileCount;
  char block[4];
  EXPECT_EQ(BufferedFile::open(dir_.path("missing").c_str(), 0, nullptr, 0), nullptr);
  EXPECT_EQ(BufferedFile::open(dir_.path("no/such/dir").c_str(), 1, nullptr, 0), nullptr);
  // Without a path there must be a block to read from: no block, a null block with a size, a
  // negative size and a memory stream for writing are all refused.
  EXPECT_EQ(BufferedFile::open(nullptr, 0, nullptr, 0), nullptr);
  EXPECT_EQ(BufferedFile::open(nullptr, 1, block, 4), nullptr);
  EXPECT_EQ(BufferedFile::open(nullptr, 0, nullptr, 4), nullptr);
  EXPECT_EQ(BufferedFile::open(nullptr, 0, block, -1), nullptr);
  EXPECT_EQ(openFileCount, count);

  std::string path = dir_.writeFile("present", "x");
  // Puts the limit at the current count, so one more disk stream, for reading or for writing,
  // would exceed it.
  openFileLimit = openFileCount;
  EXPECT_EQ(BufferedFile::open(path.c_str(), 0, nullptr, 0), nullptr);
  EXPECT_EQ(BufferedFile::open(dir_.path("out").c_str(), 1, nullptr, 0), nullptr);
  // A memory stream opens nothing, so the budget does not matter.
  BufferedFile* memory = BufferedFile::open(nullptr, 0, block, 4);
  ASSERT_NE(memory, nullptr);
  EXPECT_EQ(memory->size(), -1);
  EXPECT_EQ(memory->close(), 0);
}

TEST_F(BufferedFileOnDisk, WriteThroughOwnAndLentBuffers) {
  const std::string content = pattern(40000);
  char lent[5];
  struct Case {
    void* block;
    int size;
  };
  const Case cases[] = {{nullptr, 0}, {lent, 5}};
  for (const Case& c : cases) {
    std::string path = dir_.writeFile("out", "old content that must go");
    BufferedFile* file = BufferedFile::open(path.c_str(), 1, c.block, c.size);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(openFileCount, files_.savedCount() + 1);
    size_t done = 0;
    // The pieces grow as 1, 4, 13, 40 and so on up to 9841, and the tenth is cut to the remaining
    // 25243 bytes. With the lent 5-byte buffer, the first two writes fill it exactly and the later
    // ones are larger than it, so filling, flushing and long writes all occur.
    for (size_t piece = 1; done < content.size(); piece = piece * 3 + 1) {
      size_t n = std::min(piece, content.size() - done);
      ASSERT_EQ(file->write(content.data() + done, static_cast<int>(n)), static_cast<int>(n));
      done += n;
    }
    EXPECT_EQ(file->position(), 40000);
    // A write stream refuses reading and seeking, and the attempts must not harm the output, which
    // is compared after the close.
    EXPECT_EQ(file->getChar(), -1);
    EXPECT_EQ(file->seek(0), -1);
    // The close comes before the comparison because bytes still in the buffer reach the file only
    // then.
    EXPECT_EQ(file->close(), 0);
    EXPECT_EQ(readWholeFile(path), content) << "buffer size " << c.size;
  }
}

TEST_F(BufferedFileOnDisk, CreatedFileIsOwnerOnly) {
  // With this mask a file created with 0666 would end up as 0644, so the expected 0600 has to come
  // from the mode that open itself asks for.
  mode_t savedMask = umask(022);
  std::string path = dir_.path("created");
  BufferedFile* file = BufferedFile::open(path.c_str(), 1, nullptr, 0);
  // The mask belongs to the whole process, so it is put back before an assertion can leave the
  // test.
  umask(savedMask);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->close(), 0);
  EXPECT_EQ(getFileMode(path.c_str()) & 0777, 0600);
}

TEST_F(BufferedFileOnDisk, ReadStreamRefusesWrites) {
  std::string path = dir_.writeFile("in", "abc");
  BufferedFile* file = BufferedFile::open(path.c_str(), 0, nullptr, 0);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->write("x", 1), -1);
  EXPECT_EQ(file->close(), 0);
  EXPECT_EQ(readWholeFile(path), "abc");
}

// A device that refuses every write: the failure must reach the caller,
// from the write whose flush failed or from the close that flushes last.
TEST_F(BufferedFileOnDisk, WriteFailuresAreReported) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  // Ten bytes more than the default buffer holds, so the write has to flush before it returns and
  // meets the error itself.
  const std::string big = pattern(BufferedFile::kDefaultBufferSize + 10);

  BufferedFile* small = BufferedFile::open("/dev/full", 1, nullptr, 0);
  ASSERT_NE(small, nullptr);
  EXPECT_EQ(small->write("hello", 5), 5);  // still in the buffer
  EXPECT_EQ(small->close(), -1);

  BufferedFile* large = BufferedFile::open("/dev/full", 1, nullptr, 0);
  ASSERT_NE(large, nullptr);
  EXPECT_EQ(large->write(big.data(), static_cast<int>(big.size())), -1);
  // The failure stays with the stream: a single byte that would fit in a buffer is refused too,
  // and close reports the error once more.
  EXPECT_EQ(large->write("x", 1), -1);
  EXPECT_EQ(large->close(), -1);

  char lent[4];
  BufferedFile* exact = BufferedFile::open("/dev/full", 1, lent, 4);
  ASSERT_NE(exact, nullptr);
  EXPECT_EQ(exact->write("abc", 3), 3);
  EXPECT_EQ(exact->write("d", 1), -1);  // fills the buffer, the flush fails
  EXPECT_EQ(exact->close(), -1);
}

}  // namespace
