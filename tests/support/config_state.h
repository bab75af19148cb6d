// The settings start-up of a configuration test and the core's
// configuration state around it: the values the start-up, a key or an option
// may change are noted when the object is made and put back by
// restoreConfigState, which also tears the settings down; the error lists
// are read back as plain values. Header only: for tests linked with either
// build of the core.
#ifndef VEXOR_TESTS_CONFIG_STATE_H
#define VEXOR_TESTS_CONFIG_STATE_H

#include <string.h>

#include <string>
#include <utility>
#include <vector>

#include "command_options.h"
#include "config_keys.h"
#include "config_reader.h"
#include "log.h"
#include "pe_loader.h"
#include "settings.h"
#include "settings_globals.h"
#include "text_utils.h"
#include "text_video.h"

using BadLines = std::vector<std::pair<uint32_t, std::string>>;
using Strings = std::vector<std::string>;
using KeyPairs = std::vector<std::pair<std::string, std::string>>;

class ConfigState {
 protected:
  ConfigState() { memcpy(savedIniPath_, iniPath, sizeof iniPath); }

  // The settings start-up with the program and these arguments.
  void startProgram(const std::string& programFile, const Strings& arguments) {
    arguments_ = arguments;
    arguments_.insert(arguments_.begin(), programFile);
    argv_.clear();
    for (std::string& argument : arguments_) argv_.push_back(&argument[0]);
    argv_.push_back(nullptr);
    initSettings(static_cast<int>(arguments_.size()), argv_.data());
  }

  void restoreConfigState() {
    freeSettings();
    if (peLoader != saved_.peLoader) delete peLoader;
    peLoader = saved_.peLoader;
    programPath = saved_.programPath;
    // The core's defaults are the values the program starts with.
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

 private:
  // Values only the program start sets, and what the start-up replaces.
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
