/*
 * Points descriptor 1 at an unnamed temporary file until destruction, while take hands out what
 * has arrived since its last call.
 */
#include "capture_stdout.h"

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

CaptureStdout::CaptureStdout() : savedFd_(-1), captureFd_(-1), consumed_(0) {
  // Text buffered before the capture still goes to the old output.
  fflush(stdout);
  FILE* file = tmpfile();
  if (file == nullptr) {
    ADD_FAILURE() << "tmpfile failed";
    return;
  }
  captureFd_ = dup(fileno(file));
  fclose(file);
  savedFd_ = dup(1);
  dup2(captureFd_, 1);
}

CaptureStdout::~CaptureStdout() {
  fflush(stdout);
  if (savedFd_ >= 0) {
    dup2(savedFd_, 1);
    close(savedFd_);
  }
  if (captureFd_ >= 0) close(captureFd_);
}

std::string CaptureStdout::take() {
  fflush(stdout);
  std::string text;
  if (captureFd_ < 0) return text;
  char chunk[4096];
  for (;;) {
    // pread leaves the file offset alone. Descriptor 1 shares that offset through dup2, so seeking
    // back to read would move the place where the next output lands.
    ssize_t n = pread(captureFd_, chunk, sizeof chunk, consumed_);
    if (n <= 0) break;
    text.append(chunk, static_cast<size_t>(n));
    consumed_ += n;
  }
  return text;
}
