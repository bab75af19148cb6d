// The fixture of the tests of the engine's host side: in-memory files, the
// file window, the current-file cache, the host services, the engine slots
// and the virus bases. Each test starts with no in-memory file, the handle
// counter at its start, no window, an inactive cache, empty report lists,
// the daemon's message texts and every log line captured; whatever it
// changes of these globals, and of the settings the services read, is put
// back afterwards. A test task context prints its object's line the way the
// scan task does.
#ifndef VEXOR_TESTS_SHELL_HOST_FIXTURE_H
#define VEXOR_TESTS_SHELL_HOST_FIXTURE_H

#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config_keys.h"
#include "current_file_cache.h"
#include "daemon_messages.h"
#include "file_state_guard.h"
#include "host_services.h"
#include "log.h"
#include "memory_files.h"
#include "message_output.h"
#include "message_table.h"
#include "temp_dir.h"
#include "text_video.h"

// What the services ask of a scan task, recorded.
class TestTask : public HostTaskContext {
 public:
  explicit TestTask(std::string object = "object") : object(std::move(object)) {}
  virtual ~TestTask() = default;

  void printCurrentObject() override {
    beginMessage(0);
    printMessage("%s", object.c_str());
    ++objectLines;
  }
  void addUnpackDepth() override { ++unpackDepth; }
  uint32_t checkPackedFiles() override { return checkPacked; }

  uint32_t context() { return engineWord(static_cast<HostTaskContext*>(this)); }

  std::string object;
  uint32_t checkPacked = 1;
  uint32_t unpackDepth = 0;
  int objectLines = 0;
};

class HostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetHostState();
    setMessageCatalog(&daemonMessageCatalog);
    ASSERT_EQ(initMessageTable(), 1);
    logToFile = 1;
    logFlushHook = recordFlush;
    outputMode = kOutputQuiet;
    textVideo = nullptr;
    detached = 0;
    resetOutputBuffer();
    resetLogBuffer();
    captured().clear();
  }

  void TearDown() override {
    resetHostState();
    freeMessageTable();
    setMessageCatalog(nullptr);
    resetOutputBuffer();
    resetLogBuffer();
    memcpy(tempPath, saved_.tempPath, sizeof tempPath);
    useDiskForSwap = saved_.useDiskForSwap;
    logInfected = saved_.logInfected;
    hostQueryHooks = saved_.hooks;
    tempNameCounter = saved_.tempNameCounter;
    logToFile = saved_.logToFile;
    logFlushHook = saved_.logFlushHook;
    outputMode = saved_.outputMode;
    textVideo = saved_.textVideo;
    detached = saved_.detached;
  }

  static void resetHostState() {
    currentFileCache->release();
    if (regionHandle != -1) closeFile(regionHandle);
    regionOffset = regionLength = regionPosition = 0;
    regionHandle = -1;
    resetMemoryFiles();
    virusReportLines.clear();
    virusCodeLines.clear();
    mailReportLines.clear();
  }

  // Every line that reached the log since the last call, without its
  // newline; empty lines are dropped, as the log drops them, and so are
  // colour changes.
  static std::vector<std::string> takeLines() {
    std::string text;
    for (const std::string& flush : captured()) text += flush;
    captured().clear();
    std::vector<std::string> lines;
    for (size_t start = 0; start < text.size();) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      if (end > start) lines.push_back(text.substr(start, end - start));
      start = end + 1;
    }
    return lines;
  }

  static std::vector<std::string> listTexts(vxStringList& list) {
    std::vector<std::string> texts;
    for (void* item = list.core->first(); item != nullptr; item = list.core->next())
      texts.push_back(static_cast<const char*>(item));
    return texts;
  }

  static void setTempPath(const std::string& path) {
    ASSERT_LT(path.size(), sizeof tempPath);
    memset(tempPath, 0, sizeof tempPath);
    memcpy(tempPath, path.data(), path.size());
  }

  TempDir dir_;
  FileStateGuard files_;

 private:
  static std::vector<std::string>& captured() {
    static std::vector<std::string> texts;
    return texts;
  }
  static void recordFlush() {
    if (logLength > 0) captured().push_back(std::string(logBuffer, logLength));
    resetLogBuffer();
  }

  struct Saved {
    Saved() { memcpy(tempPath, ::tempPath, sizeof tempPath); }
    char tempPath[kPathSize];
    uint32_t useDiskForSwap = ::useDiskForSwap;
    uint32_t logInfected = ::logInfected;
    HostQueryHooks hooks = ::hostQueryHooks;
    uint32_t tempNameCounter = ::tempNameCounter;
    uint32_t logToFile = ::logToFile;
    void (*logFlushHook)() = ::logFlushHook;
    int outputMode = ::outputMode;
    vxTextVideo* textVideo = ::textVideo;
    int detached = ::detached;
  };
  Saved saved_;
};

#endif
