/*
 * Wraps the system's file calls and keeps a count of open descriptors, so that openings stop at a
 * limit before the system's own is reached. computeDescriptorBudget sets that limit, openFileAt
 * takes a unit after a successful open, and closeFile gives it back, so a descriptor opened here
 * must also be closed here.
 */
#include "file_io.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

int openFileCount = 0;
int openFileLimit = 1024;
int openFileReserve = 16;
uint32_t followLinks = 0;

void computeDescriptorBudget() {
  openFileLimit = 1024;
  openFileReserve = 16;
  struct rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  // An unlimited or huge soft limit still has to fit the int budget.
  rlim_t soft = limit.rlim_cur;
  if (soft == RLIM_INFINITY || soft > 0x7FFFFFFF) soft = 0x7FFFFFFF;
  while (openFileReserve > 0 && static_cast<rlim_t>(openFileReserve) >= soft) --openFileReserve;
  // A soft limit of 1024 gives 1008 with 16 in reserve; a soft limit of 10 lowers the reserve to 9
  // and leaves 1.
  openFileLimit = static_cast<int>(soft) - openFileReserve;
}

int openFile(const char* path, int flags, int access) { return openFileAt(AT_FDCWD, path, flags, access); }

int openFileAt(int directory, const char* name, int flags, int access) {
  if (openFileCount >= openFileLimit) return -1;
  int mode = flags | access;
  int fd = (mode & O_CREAT) ? openat(directory, name, mode, 0600) : openat(directory, name, mode);
  if (fd < 0) return -1;
  ++openFileCount;
  return fd;
}

int closeFile(int fd) {
  if (fd == -1) return -1;
  // The unit goes back even if close fails.
  if (openFileCount > 0) --openFileCount;
  return close(fd);
}

int readFile(int fd, void* buffer, uint32_t count) {
  if (fd == -1) return -1;
  return static_cast<int>(read(fd, buffer, count));
}

int writeFile(int fd, const void* buffer, uint32_t count) {
  if (fd == -1) return -1;
  return static_cast<int>(write(fd, buffer, count));
}

int writeWholeFile(int fd, const void* data, uint32_t count) {
  const char* next = static_cast<const char*>(data);
  while (count > 0) {
    int written = writeFile(fd, next, count);
    if (written < 0 && errno == EINTR) continue;
    // A write of 0 bytes ends the loop too, which could otherwise spin for ever.
    if (written <= 0) return 0;
    next += written;
    count -= static_cast<uint32_t>(written);
  }
  return 1;
}

int32_t seekFile(int fd, int32_t offset, int origin) {
  if (fd == -1) return -1;
  off_t position = lseek(fd, offset, origin);
  // A position that no 32-bit word other than -1 holds is no answer.
  if (position < 0 || position >= off_t(0xFFFFFFFFu)) return -1;
  // A position of 3 GiB comes back as a negative number, so callers must test for -1 and not for
  // less than 0.
  return static_cast<int32_t>(static_cast<uint32_t>(position));
}

uint32_t getFileSize(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return static_cast<uint32_t>(-1);
  return static_cast<uint32_t>(st.st_size);
}

int renameWithoutReplacing(const char* from, const char* to) {
  if (link(from, to) != 0) return -1;
  if (unlink(from) != 0) {
    // Takes the new name away again, so that a failure leaves the old name alone.
    unlink(to);
    return -1;
  }
  return 0;
}

int getFileMode(const char* path) {
  struct stat st;
  if (lstat(path, &st) != 0) return -1;
  if (!S_ISLNK(st.st_mode)) return static_cast<int>(st.st_mode);
  if (!followLinks || stat(path, &st) != 0) return -1;
  return static_cast<int>(st.st_mode);
}

int isDirectoryMode(int mode) {
  // Mode 040755 is 0x41ED, whose type bits are 0x4000.
  return mode != -1 && (mode & 0xF000) == 0x4000;
}

void sleepMs(uint32_t milliseconds) {
  // nanosleep, since usleep may refuse a second or more.
  struct timespec delay;
  delay.tv_sec = milliseconds / 1000;
  delay.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
  // A signal can end the sleep early, so callers check their condition again in a loop.
  nanosleep(&delay, nullptr);
}
