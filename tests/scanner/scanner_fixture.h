// The fixture of the scanner's configuration and report tests: the settings
// start-up with the scanner's record on a private directory (the program in
// its "bin" directory, the INI file beside it), a scanPaths list, the
// scanner's message table, and afterwards the tear-down and every value the
// start-up, a key, an option or the report may change put back.
#ifndef VEXOR_TESTS_SCANNER_SCANNER_FIXTURE_H
#define VEXOR_TESTS_SCANNER_SCANNER_FIXTURE_H

#include <string.h>

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "command_options.h"
#include "config_keys.h"
#include "config_reader.h"
#include "file_io.h"
#include "log.h"
#include "message_output.h"
#include "message_table.h"
#include "pe_loader.h"
#include "scanner_config.h"
#include "scanner_messages.h"
#include "settings.h"
#include "settings_globals.h"
#include "temp_dir.h"
#include "text_video.h"

using Strings = std::vector<std::string>;

class ScannerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    memcpy(savedIniPath_, iniPath, sizeof iniPath);
    memcpy(savedLogFileName_, logFileName, sizeof logFileName);
    dir_.makeDir("bin");
    setConfigProgram(&scannerConfigProgram);
    scanPaths = new vxStringList(1);
    listFileName[0] = '\0';
    setMessageCatalog(&scannerMessageCatalog);
    ASSERT_EQ(initMessageTable(), 1);
    textVideo = nullptr;
  }

  void TearDown() override {
    resetOutputBuffer();
    resetLogBuffer();
    freeMessageTable();
    freeSettings();
    delete scanPaths;
    if (peLoader != saved_.peLoader) delete peLoader;
    peLoader = saved_.peLoader;
    programPath = saved_.programPath;
    // The core's defaults are the values the binary starts with.
    setDefaultSettings();
    copyPath(tempPath, "/tmp");
    memcpy(iniPath, savedIniPath_, sizeof iniPath);
    memcpy(logFileName, savedLogFileName_, sizeof logFileName);
    configProgram = saved_.configProgram;
    currentSettings = saved_.currentSettings;
    helpRequest = saved_.helpRequest;
    maxChildren = saved_.maxChildren;
    userId = saved_.userId;
    groupId = saved_.groupId;
    socketAccess = saved_.socketAccess;
    syslogFacility = saved_.syslogFacility;
    syslogPriority = saved_.syslogPriority;
    runForeground = saved_.runForeground;
    useMaxMemory = saved_.useMaxMemory;
    showProgressBar = saved_.showProgressBar;
    memcpy(progressBar, saved_.progressBar, sizeof progressBar);
    progressBarColor = saved_.progressBarColor;
    applicationSwitchB = saved_.applicationSwitchB;
    scanPaths = saved_.scanPaths;
    listFileName[0] = '\0';
    nonStop = saved_.nonStop;
    selfScanEnabled = saved_.selfScanEnabled;
    waitAfterScan = saved_.waitAfterScan;
    playSounds = saved_.playSounds;
    logFlushHook = saved_.logFlushHook;
    logResetHook = saved_.logResetHook;
    textVideo = saved_.textVideo;
    openFileCount = saved_.openFileCount;
    openFileLimit = saved_.openFileLimit;
    openFileReserve = saved_.openFileReserve;
  }

  std::string programFile() const { return dir_.path("bin/vexor"); }
  std::string binPath(const std::string& name) const { return dir_.path("bin/" + name); }

  // The settings start-up with the program and these arguments; without an
  // INI file of the test's own, iniPath names one that does not exist.
  void start(const Strings& arguments = {}) {
    arguments_ = arguments;
    arguments_.insert(arguments_.begin(), programFile());
    argv_.clear();
    for (std::string& argument : arguments_) argv_.push_back(&argument[0]);
    argv_.push_back(nullptr);
    initSettings(static_cast<int>(arguments_.size()), argv_.data());
  }

  // A fresh start-up as the scanner runs it: the previous one torn down and
  // the values only the program start sets put back, the INI file (empty:
  // none) read, then the command line. parseCommandLine's result.
  int run(const Strings& arguments, const std::string& ini = "") {
    freeSettings();
    helpRequest = 0;
    nonStop = 0;
    selfScanEnabled = 1;
    applicationSwitchB = 0;
    listFileName[0] = '\0';
    if (scanPaths != nullptr) scanPaths->clear();
    if (ini.empty()) {
      copyPath(iniPath, dir_.path("bin/missing.ini").c_str());
    } else {
      copyPath(iniPath, dir_.writeFile("bin/vexor32.ini", ini).c_str());
    }
    start(arguments);
    readIniFile(nullptr);
    return parseCommandLine();
  }

  static std::vector<std::pair<uint32_t, std::string>> badLines() {
    std::vector<std::pair<uint32_t, std::string>> lines;
    for (const BadIniLine* bad = firstBadIniLine(); bad != nullptr; bad = nextBadIniLine())
      lines.push_back({bad->line, bad->text});
    return lines;
  }
  static Strings invalid() {
    Strings options;
    for (const char* option = firstInvalidOption(); option != nullptr; option = nextInvalidOption())
      options.push_back(option);
    return options;
  }
  static Strings items(vxList* list) {
    Strings texts;
    if (list == nullptr || list->core == nullptr) return texts;
    for (void* item = list->core->first(); item != nullptr; item = list->core->next())
      texts.push_back(static_cast<const char*>(item));
    return texts;
  }

  TempDir dir_;

 private:
  struct Saved {
    PE_Lib* peLoader = ::peLoader;
    const char* programPath = ::programPath;
    const ConfigProgram* configProgram = ::configProgram;
    VexorMainSettings* currentSettings = ::currentSettings;
    uint32_t helpRequest = ::helpRequest;
    uint32_t maxChildren = ::maxChildren;
    uint32_t userId = ::userId;
    uint32_t groupId = ::groupId;
    uint32_t socketAccess = ::socketAccess;
    uint32_t syslogFacility = ::syslogFacility;
    uint32_t syslogPriority = ::syslogPriority;
    uint32_t runForeground = ::runForeground;
    uint32_t useMaxMemory = ::useMaxMemory;
    uint32_t showProgressBar = ::showProgressBar;
    unsigned char progressBar[2] = {::progressBar[0], ::progressBar[1]};
    uint32_t progressBarColor = ::progressBarColor;
    uint32_t applicationSwitchB = ::applicationSwitchB;
    vxStringList* scanPaths = ::scanPaths;
    uint32_t nonStop = ::nonStop;
    uint32_t selfScanEnabled = ::selfScanEnabled;
    uint32_t waitAfterScan = ::waitAfterScan;
    uint32_t playSounds = ::playSounds;
    void (*logFlushHook)() = ::logFlushHook;
    void (*logResetHook)() = ::logResetHook;
    vxTextVideo* textVideo = ::textVideo;
    int openFileCount = ::openFileCount;
    int openFileLimit = ::openFileLimit;
    int openFileReserve = ::openFileReserve;
  };
  Saved saved_;
  char savedIniPath_[kPathSize];
  char savedLogFileName_[kPathSize];
  Strings arguments_;
  std::vector<char*> argv_;
};

#endif
