#include "scanner_config.h"

#include <string.h>
#include <strings.h>
#include <syslog.h>

#include "command_options.h"
#include "config_keys.h"
#include "file_io.h"
#include "log.h"
#include "settings.h"
#include "settings_globals.h"

uint32_t playSounds = 0;
uint32_t waitAfterScan = 0;
uint32_t nonStop = 0;
uint32_t selfScanEnabled = 1;
vxStringList* scanPaths = nullptr;
char listFileName[kPathSize] = "";

namespace {

const uint8_t kOpen = kOpenTokenCount;

const KeyWord actionWords[] = {
    {"Move", kActionMove},     {"Rename", kActionRename}, {"Cure", kActionCure},
    {"Delete", kActionDelete}, {"Report", kActionReport}, {"ReportOnly", kActionReport},
    {nullptr, 0}};

// Option rows name their letters after a two-letter name.
const uint32_t kNameLength = 2;

// A word of mainSettings, or a scratch word while there are none (out of
// memory at the start-up).
uint32_t scratchWord;
uint32_t* mainWord(uint32_t VexorMainSettings::*word) {
  return mainSettings != nullptr ? &(mainSettings->*word) : &scratchWord;
}

char lowerLetter(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The action code of a letter 'd', 'm' or 'r', else 0.
uint32_t actionOfLetter(char letter) {
  switch (letter) {
    case 'd':
      return kActionDelete;
    case 'm':
      return kActionMove;
    case 'r':
      return kActionRename;
    default:
      return 0;
  }
}

template <uint32_t VexorMainSettings::*word, int allowCure>
int parseActionKey(char** tokens, int count) {
  return parseAction(tokens, count, allowCure, settingsWord(word));
}

template <uint32_t VexorMainSettings::*word>
void formatActionKey(char* buffer) {
  formatAction(buffer, *settingsWord(word));
}

template <uint32_t VexorMainSettings::*word>
int parseSettingsSwitchOption(const char* argument, uint32_t length) {
  return parseSwitchOption(argument, length, mainWord(word));
}

template <uint32_t* target>
int parseGlobalSwitchOption(const char* argument, uint32_t length) {
  return parseSwitchOption(argument, length, target);
}

template <uint32_t selection>
int parseSelectionOption(const char* argument, uint32_t length) {
  *mainWord(&VexorMainSettings::fileSelection) = selection;
  return 0;
}

int parseStandardInputOption(const char* argument, uint32_t length) {
  copyPath(listFileName, "-");
  return 0;
}

int parsePathOption(const char* argument, uint32_t length) {
  const uint32_t prefixLength = 5;  // "path="
  if (scanPaths == nullptr || scanPaths->addString(argument + prefixLength) == 0) return -1;
  return 0;
}

int parseNoSelfScanOption(const char* argument, uint32_t length) {
  selfScanEnabled = 0;
  return 0;
}

int parseNonStopOption(const char* argument, uint32_t length) {
  nonStop = 1;
  return 0;
}

int parseNoReportOption(const char* argument, uint32_t length) {
  logToFile = 0;
  return 0;
}

// "RP=" or "LOG=" and the report target: '+' appends, "syslog" is the
// system log, any other text a file beside the program; nothing after the
// prefix (or the '+') keeps the target. A path that cannot be made absolute
// within a path buffer would report into (and at the start-up remove)
// another file than the one named, so it makes the option invalid.
int parseReportOption(const char* argument, uint32_t length) {
  const char* value = argument + (strncasecmp(argument, "RP=", 3) == 0 ? 3 : 4);
  uint32_t append = value[0] == '+';
  if (append) ++value;
  char resolved[kPathSize];
  bool toSyslog = isEqualNoCase(value, "syslog");
  if (value[0] != '\0' && !toSyslog && resolveFilePath(value, resolved, 1) == nullptr) return -1;
  logToFile = 1;
  overwriteLog = append ? 0 : 1;
  if (toSyslog) {
    syslogMode = 1;
  } else if (value[0] != '\0') {
    copyPath(logFileName, resolved);
    syslogMode = 0;
  }
  return 0;
}

// "AR", "ML" and "CN": the kind's check word (none for other containers),
// action word and prompt word.
struct ContainerKind {
  uint32_t VexorMainSettings::*check;
  uint32_t VexorMainSettings::*action;
  uint32_t VexorMainSettings::*prompt;
};

// The letters after the name are applied in turn; the first that is none
// of "-dmrnp" makes the option invalid, and those before it stay applied.
int applyContainerOption(const char* argument, uint32_t length, const ContainerKind& kind) {
  logArchived = 1;
  *mainWord(kind.action) = kActionReport;
  *mainWord(kind.prompt) = 0;
  if (kind.check != nullptr) *mainWord(kind.check) = 1;
  for (uint32_t i = kNameLength; i < length; ++i) {
    char letter = lowerLetter(argument[i]);
    uint32_t action = actionOfLetter(letter);
    if (letter == '-') {
      if (kind.check != nullptr) *mainWord(kind.check) = 0;
    } else if (action != 0) {
      *mainWord(kind.action) = action;
    } else if (letter == 'n') {
      logArchived = 0;
    } else if (letter == 'p') {
      *mainWord(kind.prompt) = 1;
    } else {
      return -1;
    }
  }
  return 0;
}

int parseArchivesOption(const char* argument, uint32_t length) {
  static const ContainerKind kind = {&VexorMainSettings::checkArchives, &VexorMainSettings::archiveAction,
                                     &VexorMainSettings::promptOnArchive};
  return applyContainerOption(argument, length, kind);
}

int parseMailFilesOption(const char* argument, uint32_t length) {
  static const ContainerKind kind = {&VexorMainSettings::checkMailFiles, &VexorMainSettings::mailAction,
                                     &VexorMainSettings::promptOnMail};
  return applyContainerOption(argument, length, kind);
}

int parseContainersOption(const char* argument, uint32_t length) {
  static const ContainerKind kind = {nullptr, &VexorMainSettings::containerAction,
                                     &VexorMainSettings::promptOnContainer};
  return applyContainerOption(argument, length, kind);
}

// "UP": only '-' (packed files off) and 'n' (no packer lines) are letters;
// any other makes the option invalid before anything changes.
int parsePackedOption(const char* argument, uint32_t length) {
  bool off = false;
  bool quiet = false;
  for (uint32_t i = kNameLength; i < length; ++i) {
    char letter = lowerLetter(argument[i]);
    if (letter == '-') {
      off = true;
    } else if (letter == 'n') {
      quiet = true;
    } else {
      return -1;
    }
  }
  *mainWord(&VexorMainSettings::checkPackedFiles) = off ? 0 : 1;
  logPacked = quiet ? 0 : 1;
  return 0;
}

// The letters of "CU", "SP" and "IC", each on all the given action and
// prompt words: '-' Report, 'd', 'm', 'r' their actions, 'p' the prompts.
// Every letter is applied; any other letter makes the option invalid.
int applyActionLetters(const char* letters, uint32_t* const* actions, uint32_t* const* prompts,
                       int words) {
  int result = 0;
  for (const char* p = letters; *p != '\0'; ++p) {
    char letter = lowerLetter(*p);
    uint32_t action = letter == '-' ? static_cast<uint32_t>(kActionReport) : actionOfLetter(letter);
    for (int i = 0; i < words; ++i) {
      if (action != 0) *actions[i] = action;
      if (letter == 'p') *prompts[i] = 1;
    }
    if (action == 0 && letter != 'p') result = -1;
  }
  return result;
}

// "CU": infected objects are cured; without letters an incurable object
// that was only reported is deleted, with a prompt.
int parseCureOption(const char* argument, uint32_t length) {
  uint32_t* infected = mainWord(&VexorMainSettings::infectedAction);
  uint32_t* incurable = mainWord(&VexorMainSettings::incurableAction);
  uint32_t* promptInfected = mainWord(&VexorMainSettings::promptOnInfected);
  uint32_t* promptIncurable = mainWord(&VexorMainSettings::promptOnIncurable);
  *promptInfected = 0;
  *promptIncurable = 0;
  *infected = kActionCure;
  if (length == kNameLength) {
    if (*incurable == kActionReport) {
      *incurable = kActionDelete;
      *promptIncurable = 1;
    }
    return 0;
  }
  uint32_t* const actions[] = {infected, incurable};
  uint32_t* const prompts[] = {promptInfected, promptIncurable};
  return applyActionLetters(argument + kNameLength, actions, prompts, 2);
}

// "SP" and "IC": one action word and its prompt word.
template <uint32_t VexorMainSettings::*action, uint32_t VexorMainSettings::*prompt>
int parseObjectActionOption(const char* argument, uint32_t length) {
  uint32_t* const actions[] = {mainWord(action)};
  uint32_t* const prompts[] = {mainWord(prompt)};
  *prompts[0] = 0;
  return applyActionLetters(argument + kNameLength, actions, prompts, 1);
}

// "@<file>" or "@+<file>": a name that does not fit would make the scan
// read, and afterwards delete, another file.
int parseListFileOption(const char* argument, uint32_t length) {
  const uint32_t nameStart = 1;
  if (length < 2 || length - nameStart > kPathSize - 1) return -1;
  copyPath(listFileName, argument + nameStart);
  return 0;
}

}  // namespace

void setScannerDefaults() {
  setDefaultSettings();
  syslogMode = 0;
  // The scanner starts once, so its initial facility is set here.
  syslogFacility = LOG_USER;
  waitAfterScan = 0;
  playSounds = 0;
}

int parseAction(char** tokens, int count, int allowCure, uint32_t* target) {
  if (!allowCure && isEqualNoCase(tokens[1], "Cure")) return 0;
  return parseWordValue(tokens[1], actionWords, target);
}

void formatAction(char* buffer, uint32_t code) {
  const char* name = "Report";
  for (const KeyWord* w = actionWords; w->word != nullptr; ++w) {
    if (w->value == code) {
      name = w->word;
      break;
    }
  }
  strcpy(buffer, name);
}

// The scanner's own keys, behind the keys both programs read (sharedIniKeys).
const IniKey scannerKeyTable[] = {
    {"WaitAfterScan", parseSwitchKey<&waitAfterScan>, formatSwitchKey<&waitAfterScan>, 2, 2, 0},
    {"PlaySounds", parseSwitchKey<&playSounds>, formatSwitchKey<&playSounds>, 2, 2, 0},
    {"PromptOnInfectedAction", parseSettingsSwitchKey<&VexorMainSettings::promptOnInfected>,
     formatSettingsSwitchKey<&VexorMainSettings::promptOnInfected>, 2, 2, 0},
    {"PromptOnIncurableAction", parseSettingsSwitchKey<&VexorMainSettings::promptOnIncurable>,
     formatSettingsSwitchKey<&VexorMainSettings::promptOnIncurable>, 2, 2, 0},
    {"PromptOnSuspiciousAction", parseSettingsSwitchKey<&VexorMainSettings::promptOnSuspicious>,
     formatSettingsSwitchKey<&VexorMainSettings::promptOnSuspicious>, 2, 2, 0},
    {"PromptOnInfectedArchiveAction", parseSettingsSwitchKey<&VexorMainSettings::promptOnArchive>,
     formatSettingsSwitchKey<&VexorMainSettings::promptOnArchive>, 2, 2, 0},
    {"PromptOnInfectedMailAction", parseSettingsSwitchKey<&VexorMainSettings::promptOnMail>,
     formatSettingsSwitchKey<&VexorMainSettings::promptOnMail>, 2, 2, 0},
    {"PromptOnInfectedContainerAction", parseSettingsSwitchKey<&VexorMainSettings::promptOnContainer>,
     formatSettingsSwitchKey<&VexorMainSettings::promptOnContainer>, 2, 2, 0},
    {"PromptOnAction", parseSettingsSwitchKey<&VexorMainSettings::promptOnAction>,
     formatSettingsSwitchKey<&VexorMainSettings::promptOnAction>, 2, 2, 0},
    {"ScanSubDirectories", parseSettingsSwitchKey<&VexorMainSettings::scanSubDirectories>,
     formatSettingsSwitchKey<&VexorMainSettings::scanSubDirectories>, 2, 2, 0},
    {"InfectedFiles", parseActionKey<&VexorMainSettings::infectedAction, 1>,
     formatActionKey<&VexorMainSettings::infectedAction>, 2, 2, 0},
    {"SuspiciousFiles", parseActionKey<&VexorMainSettings::suspiciousAction, 0>,
     formatActionKey<&VexorMainSettings::suspiciousAction>, 2, 2, 0},
    {"IncurableFiles", parseActionKey<&VexorMainSettings::incurableAction, 0>,
     formatActionKey<&VexorMainSettings::incurableAction>, 2, 2, 0},
    {"ActionInfectedArchive", parseActionKey<&VexorMainSettings::archiveAction, 0>,
     formatActionKey<&VexorMainSettings::archiveAction>, 2, 2, 0},
    {"ActionInfectedMail", parseActionKey<&VexorMainSettings::mailAction, 0>,
     formatActionKey<&VexorMainSettings::mailAction>, 2, 2, 0},
    {"ActionInfectedContainer", parseActionKey<&VexorMainSettings::containerAction, 0>,
     formatActionKey<&VexorMainSettings::containerAction>, 2, 2, 0},
    {nullptr, nullptr, nullptr, 0, 0, 0},
};

// Rows are tried in this order on the first characters of the argument
// after its '-'. The "-" row compares two characters (the name and its end)
// so that it takes only "--" and leaves "--ni" to the row "-ni"; "ST" is
// compared over five, so only the whole name matches.
const CommandOption scannerOptionTable[] = {
    {4, 65535, "ini=", parseIniOption},
    {2, 1, "-", parseStandardInputOption},
    {5, 65535, "path=", parsePathOption},
    {4, 65535, "LNG=", parseLanguageOption},
    {3, 255, "DBG", parseDebugOption},
    {3, 3, "OLD", parseAcceptedOption},
    {3, 3, "-ni", parseAcceptedOption},
    {2, 2, "DS", parseAcceptedOption},
    {2, 2, "CH", parseNoSelfScanOption},
    {3, 65535, "RP=", parseReportOption},
    {4, 65535, "LOG=", parseReportOption},
    {2, 2, "NR", parseNoReportOption},
    {2, 2, "AL", parseSelectionOption<FileSelection::All>},
    {2, 2, "EX", parseSelectionOption<FileSelection::ByType>},
    {2, 2, "FM", parseSelectionOption<FileSelection::ByFormat>},
    {2, 3, "OK", parseGlobalSwitchOption<&logScanned>},
    {2, 255, "AR", parseArchivesOption},
    {2, 255, "UP", parsePackedOption},
    {2, 255, "ML", parseMailFilesOption},
    {2, 255, "CN", parseContainersOption},
    {2, 255, "CU", parseCureOption},
    {2, 255, "SP",
     parseObjectActionOption<&VexorMainSettings::suspiciousAction, &VexorMainSettings::promptOnSuspicious>},
    {2, 255, "IC",
     parseObjectActionOption<&VexorMainSettings::incurableAction, &VexorMainSettings::promptOnIncurable>},
    {2, 3, "HA", parseSettingsSwitchOption<&VexorMainSettings::heuristicAnalysis>},
    {2, 2, "QU", parseAcceptedOption},
    {1, 1, "?", parseHelpOption},
    {4, 4, "help", parseHelpOption},
    {2, 3, "SD", parseSettingsSwitchOption<&VexorMainSettings::scanSubDirectories>},
    {2, 3, "PR", parseSettingsSwitchOption<&VexorMainSettings::promptOnAction>},
    {2, 3, "PF", parseGlobalSwitchOption<&applicationSwitchB>},
    {2, 3, "TB", parseSettingsSwitchOption<&VexorMainSettings::switch5>},
    // Questions are never shown.
    {2, 2, "GO", parseAcceptedOption},
    {2, 2, "NS", parseNonStopOption},
    {1, 65535, "@", parseListFileOption},
    // Output goes through the text screen already.
    {2, 3, "CL", parseAcceptedOption},
    {2, 2, "OT", parseTerminalOption},
    {2, 2, "OQ", parseQuietOption},
    {2, 3, "FL", parseFollowLinksOption},
    {5, 5, "ST", parseAcceptedOption},
    {2, 3, "WA", parseGlobalSwitchOption<&waitAfterScan>},
    {0, 0, nullptr, nullptr},
};

// No condition lines: a line that begins like one is looked up as a key.
const ConfigProgram scannerConfigProgram = {
    "[Scanner]", scannerKeyTable, scannerOptionTable, kReportScanner, setScannerDefaults, nullptr, nullptr, nullptr,
};
