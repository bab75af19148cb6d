// The fixture of the configuration tests: runs the settings start-up with
// the daemon's tables on a private directory (the program lives in its
// "bin" directory, the INI file beside it), collects the error lists as
// plain values, and afterwards tears the settings down and puts every value
// the start-up or a key may change back.
#ifndef VEXOR_TESTS_SHELL_CONFIG_FIXTURE_H
#define VEXOR_TESTS_SHELL_CONFIG_FIXTURE_H

#include <string>

#include <gtest/gtest.h>

#include "config_state.h"
#include "daemon_config.h"
#include "temp_dir.h"

class ConfigTest : public ::testing::Test, protected ConfigState {
 protected:
  void SetUp() override {
    dir_.makeDir("bin");
    setConfigProgram(&daemonConfigProgram);
  }

  void TearDown() override { restoreConfigState(); }

  std::string programFile() const { return dir_.path("bin/vexord"); }
  std::string iniFile() const { return dir_.path("bin/vexor32.ini"); }

  // The settings start-up with the program and these arguments.
  void start(const Strings& arguments = {}) { startProgram(programFile(), arguments); }

  // Writes the INI file, starts with it and reads it; readIniFile's result.
  int load(const std::string& ini, Strings arguments = {}) {
    copyPath(iniPath, dir_.writeFile("bin/vexor32.ini", ini).c_str());
    start(arguments);
    return readIniFile(nullptr);
  }
  // The same with the text inside a "[Daemon]" section.
  int loadSection(const std::string& lines) { return load("[Daemon]\n" + lines); }
  // A new start-up: the settings of the last one go first.
  int reload(const std::string& ini) {
    freeSettings();
    return load(ini);
  }

  TempDir dir_;
};

#endif
