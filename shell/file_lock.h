// Whole-file write locks with a time limit, which serialise the processes
// (the daemon's master and children) that append to one log file.
//
// The lock is an fcntl(2) record lock over the whole file and belongs to the
// process that took it: a forked child does not inherit it, and the holder
// loses it when it closes any of its descriptors of the file. Failures are
// -1; nothing is printed.
#ifndef VEXOR_SHELL_FILE_LOCK_H
#define VEXOR_SHELL_FILE_LOCK_H

// Takes the write lock of the open file, trying again every few milliseconds
// while another process holds it, until `seconds` have passed since the first
// try. The fcntl result, or -1 on time-out or any other error.
// REQUIRES: fd is open for writing.
int lockFile(int fd, int seconds);
// Releases that lock; the fcntl result.
int unlockFile(int fd);

#endif
