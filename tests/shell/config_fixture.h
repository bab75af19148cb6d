// The fixture of the configuration tests: runs the settings start-up with
// the daemon's tables on a private directory (the program lives in its
// "bin" directory, the INI file beside it), collects the error lists as
// plain values, and afterwards tears the settings down and puts every value
// the start-up or a key may change back.
#ifndef VEXOR_TESTS_SHELL_CONFIG_FIXTURE_H
#define VEXOR_TESTS_SHELL_CONFIG_FIXTURE_H

#include <string.h>

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "command_options.h"
#include "config_keys.h"
#include "config_reader.h"
#include "daemon_config.h"
#include "log.h"
#include "pe_loader.h"
#include "settings.h"
#include "settings_globals.h"
#include "temp_dir.h"
#include "text_video.h"

using BadLines = std::vector<std::pair<uint32_t, std::string>>;
using Strings = std::vector<std::string>;
using KeyPairs = std::vector<std::pair<std::string, std::string>>;

class ConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    memcpy(savedIniPath_, iniPath, sizeof iniPath);
    dir_.makeDir("bin");
    setConfigProgram(&daemonConfigProgram);
  }

  void TearDown() override {
    freeSettings();
    if (peLoader != saved_.peLoader) delete peLoader;
    peLoader = saved_.peLoader;
    programPath = saved_.programPath;
    // The defaults are the values the program starts with.
    setDefaultSettings();
    copyPath(tempPath, "/tmp");
    memcpy(iniPath, savedIniPath_, sizeof iniPath);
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
  }

  std::string programFile() const { return dir_.path("bin/vexord"); }
  std::string iniFile() const { return dir_.path("bin/vexor32.ini"); }

  // The settings start-up with the program and these arguments.
  void start(const Strings& arguments = {}) {
    arguments_ = arguments;
    arguments_.insert(arguments_.begin(), programFile());
    argv_.clear();
    for (std::string& argument : arguments_) argv_.push_back(&argument[0]);
    argv_.push_back(nullptr);
    initSettings(static_cast<int>(arguments_.size()), argv_.data());
  }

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

  static BadLines badLines() {
    BadLines lines;
    for (const BadIniLine* bad = firstBadIniLine(); bad != nullptr; bad = nextBadIniLine())
      lines.push_back({bad->line, bad->text});
    return lines;
  }
  static std::vector<uint32_t> badLineNumbers() {
    std::vector<uint32_t> numbers;
    for (const BadIniLine* bad = firstBadIniLine(); bad != nullptr; bad = nextBadIniLine())
      numbers.push_back(bad->line);
    return numbers;
  }
  static Strings invalid() {
    Strings options;
    for (const char* option = firstInvalidOption(); option != nullptr; option = nextInvalidOption())
      options.push_back(option);
    return options;
  }
  static KeyPairs obsolete() {
    KeyPairs keys;
    for (const ObsoleteKey* key = firstObsoleteKey(); key != nullptr; key = nextObsoleteKey())
      keys.push_back({key->oldKey, key->newKey});
    return keys;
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
  };
  Saved saved_;
  char savedIniPath_[kPathSize];
  Strings arguments_;
  std::vector<char*> argv_;
};

#endif
