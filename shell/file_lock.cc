#include "file_lock.h"

#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "file_io.h"

// Between tries: long enough not to burn the processor while a writer holds
// the log, short against the length of one log write.
enum { kRetryDelayMs = 10 };

static int setWholeFileLock(int fd, short type) {
  struct flock lock;
  memset(&lock, 0, sizeof lock);
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0;
  lock.l_pid = getpid();
  return fcntl(fd, F_SETLK, &lock);
}

// Milliseconds of a clock that never jumps; -1 when it cannot be read.
static int64_t monotonicMs() {
  struct timespec now;
  if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) return -1;
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

int lockFile(int fd, int seconds) {
  int64_t start = monotonicMs();
  int64_t limit = static_cast<int64_t>(seconds) * 1000;
  for (;;) {
    int result = setWholeFileLock(fd, F_WRLCK);
    if (result != -1) return result;
    if (errno != EAGAIN && errno != EACCES) return -1;
    // Without a clock the time limit cannot be kept: give up at once.
    int64_t now = monotonicMs();
    if (start == -1 || now == -1 || now - start >= limit) return -1;
    sleepMs(kRetryDelayMs);
  }
}

int unlockFile(int fd) {
  return setWholeFileLock(fd, F_UNLCK);
}
