// Saves the core's process-wide file state (the descriptor budget and the
// link policy) and puts it back when it goes, so that a test that changes it
// leaves the others alone. Header only: it is for tests linked with the core.
#ifndef VEXOR_TESTS_FILE_STATE_GUARD_H
#define VEXOR_TESTS_FILE_STATE_GUARD_H

#include <stdint.h>

#include "file_io.h"

class FileStateGuard {
 public:
  FileStateGuard()
      : count_(openFileCount), limit_(openFileLimit), reserve_(openFileReserve), follow_(followLinks) {}
  ~FileStateGuard() {
    openFileCount = count_;
    openFileLimit = limit_;
    openFileReserve = reserve_;
    followLinks = follow_;
  }
  FileStateGuard(const FileStateGuard&) = delete;
  FileStateGuard& operator=(const FileStateGuard&) = delete;

  // The descriptor count when the guard was made.
  int savedCount() const { return count_; }

 private:
  int count_, limit_, reserve_;
  uint32_t follow_;
};

#endif
