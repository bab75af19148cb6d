/*
 * Exercises the file wrappers against real files in a temporary directory, and with them the
 * process-wide count and limit of open files that openFile and closeFile share. The tests set
 * openFileCount, openFileLimit and followLinks directly to reach the edge cases, and the fixture's
 * guard puts them back. Cases that lower the descriptor limit run in forked children, because that
 * limit holds for the whole process. The last test covers a rename that must refuse any existing
 * target.
 */
#include "file_io.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "file_state_guard.h"
#include "temp_dir.h"

namespace {

// Keeps the process-wide budget and link policy of the other tests intact.
class FileIo : public ::testing::Test {
 protected:
  FileStateGuard files_;
  TempDir dir_;
};

TEST_F(FileIo, BudgetRefusesAtTheLimitAndCloseMakesRoom) {
  std::string path = dir_.writeFile("f", "x");
  // The count is compared with its value at the start, since the process may already have files
  // counted.
  int before = openFileCount;
  int fd = openFile(path.c_str(), 0, O_RDONLY);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(openFileCount, before + 1);

  // Setting the limit to the current count makes the next open one too many. Closing fd then frees
  // exactly one place, which the following open uses up.
  openFileLimit = openFileCount;
  EXPECT_EQ(openFile(path.c_str(), 0, O_RDONLY), -1);
  EXPECT_EQ(openFileCount, openFileLimit);

  EXPECT_EQ(closeFile(fd), 0);
  int again = openFile(path.c_str(), 0, O_RDONLY);
  EXPECT_GE(again, 0);
  EXPECT_EQ(openFile(path.c_str(), 0, O_RDONLY), -1);
  EXPECT_EQ(closeFile(again), 0);
}

TEST_F(FileIo, CloseNeverTakesTheCountBelowZero) {
  std::string path = dir_.writeFile("f", "x");
  // Opened with open itself, so this descriptor was never counted. With the count at 0, closing it
  // must not lead to -1.
  int fd = open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  openFileCount = 0;
  EXPECT_EQ(closeFile(fd), 0);
  EXPECT_EQ(openFileCount, 0);
  EXPECT_EQ(closeFile(-1), -1);
  EXPECT_EQ(openFileCount, 0);
}

TEST_F(FileIo, FailedOpenCostsNothing) {
  int before = openFileCount;
  EXPECT_EQ(openFile(dir_.path("missing").c_str(), 0, O_RDONLY), -1);
  EXPECT_EQ(openFileCount, before);
}

TEST_F(FileIo, CreatedFilesAreOwnerOnly) {
  // This mask would turn a requested 0666 into 0644, so a result of 0600 shows that the mode asked
  // for is already owner-only. The old mask returns before the assertion, which could leave the
  // test early.
  mode_t savedMask = umask(022);
  std::string path = dir_.path("new");
  int fd = openFile(path.c_str(), O_CREAT | O_TRUNC, O_RDWR);
  umask(savedMask);
  ASSERT_GE(fd, 0);
  struct stat st;
  ASSERT_EQ(fstat(fd, &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(closeFile(fd), 0);
}

TEST_F(FileIo, ReadWriteSeekAndSize) {
  std::string path = dir_.path("data");
  int fd = openFile(path.c_str(), O_CREAT | O_TRUNC, O_RDWR);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(writeFile(fd, "hello world", 11), 11);
  EXPECT_EQ(getFileSize(fd), 11u);
  EXPECT_EQ(seekFile(fd, 6, SEEK_SET), 6);
  char buffer[8] = {};
  EXPECT_EQ(readFile(fd, buffer, 5), 5);
  EXPECT_STREQ(buffer, "world");
  // At the end of the file a read answers 0. The answer -1 is kept for errors.
  EXPECT_EQ(readFile(fd, buffer, 5), 0);
  EXPECT_EQ(seekFile(fd, -1, SEEK_SET), -1);
  // Positions from 4 GiB - 1 on fit no answer word but -1 (a sparse file).
  ASSERT_EQ(ftruncate(fd, off_t(0xFFFFFFFEu)), 0);
  // As an int this position is -2, so it can still be told from the failure answer. One byte more
  // would be 0xFFFFFFFF, which is -1.
  EXPECT_EQ(static_cast<uint32_t>(seekFile(fd, 0, SEEK_END)), 0xFFFFFFFEu);
  ASSERT_EQ(ftruncate(fd, (off_t(1) << 32) + 11), 0);
  // Cut to 32 bits, the position 4 GiB + 11 would read as 11, a believable but wrong answer. It
  // has to fail instead.
  EXPECT_EQ(seekFile(fd, 0, SEEK_END), -1);
  EXPECT_EQ(closeFile(fd), 0);

  EXPECT_EQ(readFile(-1, buffer, 1), -1);
  EXPECT_EQ(writeFile(-1, buffer, 1), -1);
  EXPECT_EQ(seekFile(-1, 0, SEEK_SET), -1);
}

TEST_F(FileIo, SymbolicLinkToDirectoryCountsOnlyWhenFollowed) {
  dir_.makeDir("target");
  std::string link = dir_.path("link");
  std::string dangling = dir_.path("dangling");
  ASSERT_EQ(symlink(dir_.path("target").c_str(), link.c_str()), 0);
  ASSERT_EQ(symlink(dir_.path("nowhere").c_str(), dangling.c_str()), 0);

  followLinks = 0;
  // With followLinks off, even a link to an existing directory answers -1, while the directory
  // itself is still recognized.
  EXPECT_EQ(getFileMode(link.c_str()), -1);
  EXPECT_EQ(isDirectoryMode(getFileMode(dir_.path("target").c_str())), 1);

  followLinks = 1;
  int mode = getFileMode(link.c_str());
  EXPECT_EQ(isDirectoryMode(mode), 1);
  EXPECT_EQ(getFileMode(dangling.c_str()), -1);
  EXPECT_EQ(getFileMode(dir_.path("missing").c_str()), -1);

  // The failure answer of getFileMode may be passed straight in and counts as no directory.
  EXPECT_EQ(isDirectoryMode(-1), 0);
  EXPECT_EQ(isDirectoryMode(S_IFREG | 0644), 0);
}

// The budget is computed from the soft limit, so each case lowers it in a
// child of its own and sends reserve and limit back through a pipe.
TEST_F(FileIo, BudgetFollowsTheSoftDescriptorLimit) {
  struct Case {
    rlim_t soft;
    int reserve;
    int limit;
  };
  // The reserve is the smaller of 16 and the soft limit less one, and the limit is the rest: 100
  // gives 16 and 84, 10 gives 9 and 1. At least one file can thus be opened, even with a soft
  // limit of 1.
  const Case cases[] = {{10, 9, 1}, {1, 0, 1}, {16, 15, 1}, {17, 16, 1}, {100, 16, 84}};
  for (const Case& c : cases) {
    int channel[2];
    ASSERT_EQ(pipe(channel), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(channel[0]);
      struct rlimit limit;
      // No case expects -100, so a failed getrlimit or setrlimit shows as a wrong result.
      int result[2] = {-100, -100};
      if (getrlimit(RLIMIT_NOFILE, &limit) == 0) {
        limit.rlim_cur = c.soft;
        if (setrlimit(RLIMIT_NOFILE, &limit) == 0) {
          computeDescriptorBudget();
          result[0] = openFileReserve;
          result[1] = openFileLimit;
        }
      }
      // _exit ends the child without running the parent's exit handlers or flushing its copied
      // stdio buffers.
      _exit(write(channel[1], result, sizeof result) == sizeof result ? 0 : 1);
    }
    // While the parent holds a write end, the read below would never see the end of the pipe if
    // the child died without writing.
    close(channel[1]);
    int result[2] = {0, 0};
    ssize_t got = read(channel[0], result, sizeof result);
    close(channel[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_EQ(got, static_cast<ssize_t>(sizeof result));
    EXPECT_EQ(result[0], c.reserve) << "soft limit " << c.soft;
    EXPECT_EQ(result[1], c.limit) << "soft limit " << c.soft;
  }
}

TEST_F(FileIo, SleepLastsAtLeastItsTimeAlsoBeyondOneSecond) {
  struct timespec start, end;
  clock_gettime(CLOCK_MONOTONIC, &start);
  sleepMs(1050);
  clock_gettime(CLOCK_MONOTONIC, &end);
  // The nanosecond part may be negative and still adds up: from 1.98 s to 3.03 s gives 2000 - 950
  // = 1050 ms.
  long elapsedMs = (end.tv_sec - start.tv_sec) * 1000L + (end.tv_nsec - start.tv_nsec) / 1000000L;
  EXPECT_GE(elapsedMs, 1050);
  EXPECT_LT(elapsedMs, 3000);
}

}  // namespace

namespace {

// The rename never replaces what stands under the new name, a dangling link
// included, and leaves both names as they were when it refuses.
TEST(RenameWithoutReplacing, RefusesEveryExistingEntry) {
  TempDir dir;
  std::string from = dir.writeFile("from", "data");
  std::string taken = dir.writeFile("taken", "keep");
  std::string dangling = dir.path("dangling");
  ASSERT_EQ(symlink(dir.path("nowhere").c_str(), dangling.c_str()), 0);

  EXPECT_EQ(renameWithoutReplacing(from.c_str(), taken.c_str()), -1);
  // A check that follows links would take this name for free, as the target is missing. lstat
  // below looks at the link itself.
  EXPECT_EQ(renameWithoutReplacing(from.c_str(), dangling.c_str()), -1);
  EXPECT_EQ(readWholeFile(taken), "keep");
  EXPECT_EQ(readWholeFile(from), "data");
  struct stat st;
  EXPECT_EQ(lstat(dangling.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));

  std::string free = dir.path("free");
  EXPECT_EQ(renameWithoutReplacing(from.c_str(), free.c_str()), 0);
  EXPECT_EQ(readWholeFile(free), "data");
  EXPECT_NE(access(from.c_str(), F_OK), 0);
  EXPECT_EQ(renameWithoutReplacing(dir.path("missing").c_str(), dir.path("other").c_str()), -1);
}

}  // namespace
