// The fixture of the message output and log tests: saves every global the
// two units read or write, starts each test from a known state (a log file
// in a private directory, no time stamp, Quiet mode, no screen, empty
// buffers) and puts the globals back afterwards.
#ifndef VEXOR_TESTS_SHELL_OUTPUT_FIXTURE_H
#define VEXOR_TESTS_SHELL_OUTPUT_FIXTURE_H

#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "file_io.h"
#include "file_state_guard.h"
#include "log.h"
#include "message_output.h"
#include "temp_dir.h"
#include "text_video.h"

// The old values are taken in two steps: saved_ copies the plain globals while the fixture object
// is constructed, which GoogleTest does anew for each test, and SetUp copies the path array before
// setLogFile overwrites it. A further global that tests change needs a line in Saved and another
// in TearDown.
class OutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    memcpy(savedLogFileName_, logFileName, sizeof savedLogFileName_);
    setLogFile(dir_.path("vexord.log"));
    logToFile = 1;
    logTime = 0;
    limitLog = 0;
    maxLogSize = 512;
    overwriteLog = 0;
    logEncoding = 0;
    syslogMode = 0;
    logFlushHook = nullptr;
    logResetHook = nullptr;
    forkPid = static_cast<int>(getpid());
    outputMode = kOutputQuiet;
    textVideo = nullptr;
    useTextVideo = 1;
    detached = 0;
    verboseLog = 0;
    consoleHooks = ConsoleHooks{nullptr, nullptr, nullptr};
    clearBuffers();
    captured().clear();
  }

  void TearDown() override {
    clearBuffers();
    // A test may leave its own screen, allocated with new, in textVideo, and it is deleted here.
    // The comparison spares a screen that was there before the test, so this has to run before
    // textVideo is put back below.
    if (textVideo != saved_.textVideo) delete textVideo;
    memcpy(logFileName, savedLogFileName_, sizeof savedLogFileName_);
    logToFile = saved_.logToFile;
    logTime = saved_.logTime;
    limitLog = saved_.limitLog;
    maxLogSize = saved_.maxLogSize;
    overwriteLog = saved_.overwriteLog;
    // SetUp leaves the facility, the priority and the program name as it finds them; they are put
    // back all the same, because a test may set them.
    syslogFacility = saved_.syslogFacility;
    syslogPriority = saved_.syslogPriority;
    logEncoding = saved_.logEncoding;
    syslogMode = saved_.syslogMode;
    logFlushHook = saved_.logFlushHook;
    logResetHook = saved_.logResetHook;
    crashReportProgramName = saved_.crashReportProgramName;
    forkPid = saved_.forkPid;
    outputMode = saved_.outputMode;
    textVideo = saved_.textVideo;
    useTextVideo = saved_.useTextVideo;
    detached = saved_.detached;
    verboseLog = saved_.verboseLog;
    consoleHooks = saved_.consoleHooks;
  }

  static void clearBuffers() {
    resetOutputBuffer();
    resetLogBuffer();
    reportLines.clear();
  }

  static void setLogFile(const std::string& path) {
    // Strictly less, so that at least one zero byte of the memset stays behind the path as its
    // terminator.
    ASSERT_LT(path.size(), sizeof logFileName);
    memset(logFileName, 0, sizeof logFileName);
    memcpy(logFileName, path.data(), path.size());
  }

  std::string logText() const { return readWholeFile(logFileName); }
  bool logExists() const { return access(logFileName, F_OK) == 0; }

  // The raw text of every log-buffer flush, before any clean-up, when
  // captureFlushes has put the recorder in place of the log writer.
  static std::vector<std::string>& captured() {
    // Static, because recordFlush is installed as a plain function pointer and has no fixture
    // object to write to. The list therefore outlives a test, which is why SetUp empties it.
    static std::vector<std::string> texts;
    return texts;
  }
  static void recordFlush() {
    // Copies by length, so a NUL inside the text is kept; an empty flush adds no entry.
    if (logLength > 0) captured().push_back(std::string(logBuffer, logLength));
    logLength = 0;
    logBuffer[0] = 0;
  }
  static void captureFlushes() { logFlushHook = recordFlush; }

  TempDir dir_;
  FileStateGuard files_;

 private:
  struct Saved {
    // The :: is needed: without it each initialiser would read the member of the same name, not
    // the global.
    uint32_t logToFile = ::logToFile;
    uint32_t logTime = ::logTime;
    uint32_t limitLog = ::limitLog;
    uint32_t maxLogSize = ::maxLogSize;
    uint32_t overwriteLog = ::overwriteLog;
    uint32_t syslogFacility = ::syslogFacility;
    uint32_t syslogPriority = ::syslogPriority;
    uint32_t logEncoding = ::logEncoding;
    uint32_t syslogMode = ::syslogMode;
    void (*logFlushHook)() = ::logFlushHook;
    void (*logResetHook)() = ::logResetHook;
    const char* crashReportProgramName = ::crashReportProgramName;
    int forkPid = ::forkPid;
    int outputMode = ::outputMode;
    vxTextVideo* textVideo = ::textVideo;
    int useTextVideo = ::useTextVideo;
    int detached = ::detached;
    int verboseLog = ::verboseLog;
    ConsoleHooks consoleHooks = ::consoleHooks;
  };
  Saved saved_;
  char savedLogFileName_[kPathSize];
};

#endif
