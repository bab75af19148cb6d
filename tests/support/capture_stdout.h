// Collects what the code under test writes to standard output (descriptor 1,
// so both stdio and write(2) are caught) between start and the call of take.
#ifndef VEXOR_TESTS_CAPTURE_STDOUT_H
#define VEXOR_TESTS_CAPTURE_STDOUT_H

#include <string>

class CaptureStdout {
 public:
  CaptureStdout();   // starts capturing
  ~CaptureStdout();  // restores standard output
  CaptureStdout(const CaptureStdout&) = delete;
  CaptureStdout& operator=(const CaptureStdout&) = delete;

  // Everything written since the start or the last take.
  std::string take();

 private:
  int savedFd_;
  int captureFd_;
  long consumed_;
};

#endif
