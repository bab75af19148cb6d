// Descriptors and plain file calls of the core.
//
// Every descriptor opened through openFile (and every directory opened by a
// directory search) counts against one process-wide budget: once
// openFileCount has reached openFileLimit, nothing more is opened and the
// caller gets -1 without any system call. The log writer widens the limit by
// the reserve for the time of one write, so that a log line can still be
// written when scanning has used the budget up. A forked child inherits the
// counts. Failures are reported as -1; nothing is printed here.
#ifndef VEXOR_SHELL_FILE_IO_H
#define VEXOR_SHELL_FILE_IO_H

#include <stdint.h>
#include <sys/stat.h>
#include <sys/types.h>

extern int openFileCount;    // descriptors open through openFile and searches
extern int openFileLimit;    // the largest allowed count
extern int openFileReserve;  // kept free below the system's soft limit

// A file as the file system knows it, whatever its names: its device and
// inode. known 0: none.
struct FileIdentity {
  uint32_t known = 0;
  dev_t device = 0;
  ino_t inode = 0;
};
inline FileIdentity identityOf(const struct stat& info) { return FileIdentity{1, info.st_dev, info.st_ino}; }
// 1 when both are known and the same file.
inline int isSameFile(const FileIdentity& a, const FileIdentity& b) {
  return a.known && b.known && a.device == b.device && a.inode == b.inode;
}

// The FollowLinks setting: whether symbolic links count by their targets.
extern uint32_t followLinks;

// Sets the budget at start-up: a reserve of 16 below the soft RLIMIT_NOFILE
// (lowered while it is not below that limit), the limit being the rest; 1024
// when the system limit cannot be read.
void computeDescriptorBudget();

// open(2) of the path with flags | access, mode 0600 when creating; -1 when
// the budget is used up or the call fails.
int openFile(const char* path, int flags, int access);
// The same for a name in the directory open as directory (openat(2)).
int openFileAt(int directory, const char* name, int flags, int access);
// close(2) and one unit of the budget back; -1 for the descriptor -1.
int closeFile(int fd);
int readFile(int fd, void* buffer, uint32_t count);
int writeFile(int fd, const void* buffer, uint32_t count);
// Writes all count bytes, going on after a short write or a signal: 1, or 0
// when the file takes no more.
int writeWholeFile(int fd, const void* data, uint32_t count);
// lseek(2); the new position as a 32-bit word, or -1 (also for a position
// of 4 GiB - 1 or more, which no other word holds).
int32_t seekFile(int fd, int32_t offset, int origin);
// The size from fstat(2) (low 32 bits), or (uint32_t)-1 when it fails.
uint32_t getFileSize(int fd);

// Renames a file to a name that must not exist yet: link(2) then unlink(2),
// so an entry that appears under the new name meanwhile (also a link) is
// never replaced. 0, or -1 with nothing changed.
int renameWithoutReplacing(const char* from, const char* to);

// The mode from lstat(2), or -1. A symbolic link gives -1 unless followLinks
// is on, and then the mode of its target (-1 when that is missing).
int getFileMode(const char* path);
// 1 when the mode is a directory's; 0 for -1.
int isDirectoryMode(int mode);

void sleepMs(uint32_t milliseconds);

#endif
