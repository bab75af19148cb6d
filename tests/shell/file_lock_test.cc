/*
 * Tests a file lock with a time limit in seconds by letting separate processes compete for one
 * file. LockHolder takes the lock in a child and reports over a pipe before the test goes on, and
 * otherProcessCanLock probes from a short-lived child. Wall time shows how long lockFile waited,
 * and processor time shows whether it slept meanwhile.
 */
#include "file_lock.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "monotonic_clock.h"
#include "temp_dir.h"

namespace {

// User and system time of this process together. Time spent sleeping does not count, so a busy
// wait stands out.
long cpuMs() {
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000L +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000L;
}

// Another process that takes the lock, holds it for holdMs (or until the
// test lets it go), releases it with unlockFile and exits when told to.
class LockHolder {
 public:
  LockHolder(const std::string& path, int holdMs) {
    int ready[2], release[2];
    if (pipe(ready) != 0 || pipe(release) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      close(release[1]);
      int fd = open(path.c_str(), O_RDWR);
      char locked = fd >= 0 && lockFile(fd, 0) == 0;
      if (write(ready[1], &locked, 1) != 1) _exit(2);
      struct pollfd wait = {release[0], POLLIN, 0};
      // Returns when the parent closes its end of the release pipe, or after holdMs, whichever
      // comes first.
      poll(&wait, 1, holdMs);
      int unlocked = unlockFile(fd);
      char byte;
      // Keeps the process alive after unlocking until the parent closes the pipe, so the lock is
      // freed by unlockFile and not by the exit.
      while (read(release[0], &byte, 1) > 0) {
      }
      _exit(unlocked == 0 ? 0 : 1);
    }
    close(ready[1]);
    close(release[0]);
    release_ = release[1];
    char locked = 0;
    // Waits for the child's report. If the child dies first, the read gets no byte and locked_
    // stays false.
    locked_ = read(ready[0], &locked, 1) == 1 && locked == 1;
    close(ready[0]);
  }
  // Lets the holder go and returns its exit status.
  int finish() {
    // finish may run twice, once from the test and once from the destructor. pid_ is 0 after the
    // first successful wait, so the pipe is closed only once.
    if (pid_ <= 0) return -1;
    close(release_);
    int status = 0;
    if (waitpid(pid_, &status, 0) != pid_) return -1;
    pid_ = 0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  ~LockHolder() { finish(); }
  bool locked() const { return locked_; }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
  bool locked_ = false;
};

// Whether some other process can take the lock right now.
bool otherProcessCanLock(const std::string& path) {
  pid_t child = fork();
  if (child == 0) {
    int fd = open(path.c_str(), O_RDWR);
    // The child's exit also drops a lock it obtained, so the probe leaves nothing locked.
    _exit(fd >= 0 && lockFile(fd, 0) == 0 ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class FileLock : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.writeFile("log", "line\n");
    fd_ = open(path_.c_str(), O_RDWR);
    ASSERT_GE(fd_, 0);
  }
  void TearDown() override { close(fd_); }

  TempDir dir_;
  std::string path_;
  int fd_ = -1;
};

TEST_F(FileLock, FreeLockIsTakenAtOnceAndKeepsOthersOut) {
  int64_t start = monotonicMs();
  EXPECT_EQ(lockFile(fd_, 2), 0);
  EXPECT_LT(monotonicMs() - start, 500);
  EXPECT_FALSE(otherProcessCanLock(path_));
  EXPECT_EQ(unlockFile(fd_), 0);
  EXPECT_TRUE(otherProcessCanLock(path_));
}

// Held past the limit: -1 after about the limit, having slept, not spun.
TEST_F(FileLock, LockHeldTooLongTimesOut) {
  LockHolder holder(path_, 10000);
  ASSERT_TRUE(holder.locked());
  int64_t start = monotonicMs();
  long cpuStart = cpuMs();
  EXPECT_EQ(lockFile(fd_, 1), -1);
  int64_t elapsed = monotonicMs() - start;
  EXPECT_GE(elapsed, 1000);
  EXPECT_LT(elapsed, 1800);
  EXPECT_LT(cpuMs() - cpuStart, 300) << "lockFile kept the processor busy";
  EXPECT_EQ(holder.finish(), 0);
  EXPECT_EQ(lockFile(fd_, 0), 0);
}

TEST_F(FileLock, LockReleasedEarlierIsTaken) {
  LockHolder holder(path_, 300);
  ASSERT_TRUE(holder.locked());
  int64_t start = monotonicMs();
  EXPECT_EQ(lockFile(fd_, 3), 0);
  int64_t elapsed = monotonicMs() - start;
  // Less than the 300 ms hold time, because the holder's wait began before start was taken.
  EXPECT_GE(elapsed, 250);
  EXPECT_LT(elapsed, 2000);  // the holder still runs: its unlockFile freed it
  EXPECT_EQ(holder.finish(), 0);
}

TEST_F(FileLock, OtherErrorsAreNotRetried) {
  int readOnly = open(path_.c_str(), O_RDONLY);
  ASSERT_GE(readOnly, 0);
  int64_t start = monotonicMs();
  // Neither an invalid descriptor nor one opened only for reading can be helped by waiting. Both
  // calls must return well within the 3 seconds allowed.
  EXPECT_EQ(lockFile(-1, 3), -1);
  EXPECT_EQ(lockFile(readOnly, 3), -1);
  EXPECT_LT(monotonicMs() - start, 500);
  close(readOnly);
}

}  // namespace
