// The fixture of the daemon frame's unit tests: the daemon's message table
// built, every finished log line collected in lines() instead of a log, and
// the state the units touch put back afterwards.
#ifndef VEXOR_TESTS_DAEMON_FRAME_FIXTURE_H
#define VEXOR_TESTS_DAEMON_FRAME_FIXTURE_H

#include <string>

#include <gtest/gtest.h>

#include "daemon_messages.h"
#include "log.h"
#include "message_output.h"
#include "message_table.h"
#include "temp_dir.h"

class FrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setMessageCatalog(&daemonMessageCatalog);
    ASSERT_EQ(initMessageTable(), 1);
    savedLogToFile_ = logToFile;
    savedHook_ = logFlushHook;
    logToFile = 1;
    logFlushHook = collect;
    resetOutputBuffer();
    resetLogBuffer();
    collected().clear();
  }
  void TearDown() override {
    resetOutputBuffer();
    resetLogBuffer();
    logFlushHook = savedHook_;
    logToFile = savedLogToFile_;
    freeMessageTable();
  }
  // Every line logged since the test began.
  static const std::string& lines() { return collected(); }

  TempDir dir;

 private:
  static std::string& collected() {
    static std::string text;
    return text;
  }
  static void collect() {
    collected() += logBuffer;
    resetLogBuffer();
  }

  uint32_t savedLogToFile_ = 1;
  void (*savedHook_)() = nullptr;
};

#endif
