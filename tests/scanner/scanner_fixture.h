// The fixture of the scanner's configuration and report tests: the settings
// start-up with the scanner's record on a private directory (the program in
// its "bin" directory, the INI file beside it), a scanPaths list, the
// scanner's message table, a start-up that writes the report to a file of
// the test's, and afterwards the tear-down and every value the start-up, a
// key, an option or the report may change put back.
#ifndef VEXOR_TESTS_SCANNER_SCANNER_FIXTURE_H
#define VEXOR_TESTS_SCANNER_SCANNER_FIXTURE_H

#include <string.h>

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "config_state.h"
#include "file_io.h"
#include "file_state_guard.h"
#include "log.h"
#include "message_output.h"
#include "message_table.h"
#include "pe_loader.h"
#include "scanner_config.h"
#include "scanner_messages.h"
#include "scanner_report.h"
#include "settings.h"
#include "settings_globals.h"
#include "temp_dir.h"
#include "text_video.h"

class ScannerTest : public ::testing::Test, protected ConfigState {
 protected:
  void SetUp() override {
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
    restoreConfigState();
    delete scanPaths;
    memcpy(logFileName, savedLogFileName_, sizeof logFileName);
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
  }

  std::string programFile() const { return dir_.path("bin/vexor"); }
  std::string binPath(const std::string& name) const { return dir_.path("bin/" + name); }

  // The settings start-up with the program and these arguments; without an
  // INI file of the test's own, iniPath names one that does not exist.
  void start(const Strings& arguments = {}) { startProgram(programFile(), arguments); }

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

  // A scanner start-up with its lines going quietly to report(), a file of
  // the test's directory.
  void startReport(const Strings& arguments = {}) {
    run(arguments);
    installReportHooks();
    outputMode = kOutputQuiet;
    copyPath(logFileName, report().c_str());
  }
  std::string report() const { return dir_.path("report.log"); }

  TempDir dir_;
  FileStateGuard files_;

 private:
  // The scanner's own values and what its tests replace.
  struct Saved {
    uint32_t applicationSwitchB = ::applicationSwitchB;
    vxStringList* scanPaths = ::scanPaths;
    uint32_t nonStop = ::nonStop;
    uint32_t selfScanEnabled = ::selfScanEnabled;
    uint32_t waitAfterScan = ::waitAfterScan;
    uint32_t playSounds = ::playSounds;
    void (*logFlushHook)() = ::logFlushHook;
    void (*logResetHook)() = ::logResetHook;
    vxTextVideo* textVideo = ::textVideo;
  };
  Saved saved_;
  char savedLogFileName_[kPathSize];
};

#endif
