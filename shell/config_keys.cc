/*
 * Holds configuration values as globals with their defaults, and turns the tokens of one
 * configuration line into them. Each key handler gets the line's tokens, with the values from
 * tokens[1] on, and returns 1 to accept the line or 0 to refuse it. Handlers share the number,
 * word and list helpers of the unnamed namespace; some write to the current settings object
 * instead of a global. Those that read tokens[1] do not check count, so the caller must have made
 * sure of a value. List keys also depend on marks that resetListKeyMarks must set again before
 * another file is read.
 */
#include "config_keys.h"

#include <string.h>

#include "file_io.h"
#include "log.h"
#include "memory.h"
#include "settings_globals.h"
#include "text_video.h"

// Many of these initial values are repeated in setDefaultSettings; a changed default has to be
// changed in both places.
char enginePath[kPathSize] = "/usr/local/vexor/lib/vexor32.dll";
char tempPath[kPathSize] = "/tmp";
char lngFileName[kPathSize] = "";
char userName[kPathSize] = "";
char pidFile[kPathSize] = "/var/vexor/run/vexord.pid";
char socketFile[kPathSize] = "/var/vexor/run/.vexord";
char busyFile[kPathSize] = "";
char alertPath[kPathSize] = "";
char backupFilesTo[kPathSize] = "";

// The lists start as null and the handlers allow for that: a list key's values are then dropped
// and the line accepted, while a Socket line is refused.
vxStringList* virusBaseMasks = nullptr;
vxStringList* interfaceList = nullptr;
vxStringList* missingHeaders = nullptr;
vxList* unixSocketEntries = nullptr;
vxList* tcpSocketEntries = nullptr;

uint32_t maxFileSizeToExtract = kNoLimit;
uint32_t maxArchiveLevel = 0;
uint32_t maxCompressionRatio = kNoLimit;
uint32_t compressionCheckThreshold = kNoLimit;
uint32_t maxChildren = 16;
uint32_t useMaxMemory = kNoLimit;

int32_t scanPriority = 0;
uint32_t userId = kUnsetId;
uint32_t groupId = kUnsetId;
uint32_t socketMode = kSocketModeTcp;
uint32_t daemonPort = 3000;
uint32_t socketAccess = 0666;
uint32_t socketTimeout = 10;
uint32_t fileTimeout = 30;
uint32_t socketReuseAddr = 0;
int32_t listeningQueue = 128;
uint32_t runForeground = 0;
uint32_t preFork = 0;
uint32_t errorLevel = 0;

uint32_t useDiskForSwap = 1;
uint32_t logInfo = 1;
uint32_t logStatistics = 1;
uint32_t logInfected = 1;
uint32_t logProcessInfo = 1;
uint32_t enableDeleteArchiveAction = 0;
uint32_t stopOnFirstInfected = 0;
uint32_t scanEncodedHeaders = 0;
uint32_t filterParts = 0;
uint32_t debugFilter = 0;
uint32_t debugConditions = 0;
uint32_t debugMail = 0;

uint32_t recodeNonprintable = 1;
uint32_t recodeMode = kRecodeReplace;
char recodeChar = '_';

uint32_t showProgressBar = 0;
// Two separate bytes without a closing NUL, so this is not to be used as a C string.
unsigned char progressBar[2] = {0xB0, 0xB2};
uint32_t progressBarColor = 3;

int32_t debugLevel = 0;

// In this and the following word tables the null word ends the search in parseWordValue, so it
// must stay last.
const KeyWord logEncodingWords[] = {{"KOI8-R", 0}, {"windows-1251", 1}, {nullptr, 0}};
const KeyWord errorLevelWords[] = {{"Old", 0}, {"New", 1}, {nullptr, 0}};
// The values are syslog facility codes, already shifted left by three bits: Mail is 2 * 8 = 16.
// The priorities below fit the low three bits, so Mail with Warning combines to 16 + 4 = 20.
const KeyWord syslogFacilityWords[] = {
    {"Kernel", 0},    {"User", 8},      {"Mail", 16},     {"Daemon", 24},   {"Local0", 128},
    {"Local1", 136},  {"Local2", 144},  {"Local3", 152},  {"Local4", 160},  {"Local5", 168},
    {"Local6", 176},  {"Local7", 184},  {nullptr, 0}};
const KeyWord syslogPriorityWords[] = {{"Alert", 1}, {"Warning", 4}, {"Notice", 5}, {"Info", 6}, {nullptr, 0}};
const KeyWord recodeModeWords[] = {
    {"QP", kRecodeQuotedPrintable}, {"QuotedPrintable", kRecodeQuotedPrintable}, {"Replace", kRecodeReplace},
    {nullptr, 0}};

namespace {

const KeyWord scanFilesWords[] = {{"All", FileSelection::All},
                                  {"ByType", FileSelection::ByType},
                                  {"ByFormat", FileSelection::ByFormat},
                                  {"ByMasks", FileSelection::ByMasks},
                                  {nullptr, 0}};
const KeyWord socketModeWords[] = {{"TCP", kSocketModeTcp}, {"UNIX", kSocketModeUnix}, {nullptr, 0}};
const KeyWord outputModeWords[] = {{"Terminal", kOutputTerminal}, {"Quiet", kOutputQuiet}, {nullptr, 0}};

const char kDefaultVirusBase[] = "/var/vexor/bases/*.vdb";
const char kDefaultTcpAddress[] = "127.0.0.1";
const char kSocketKey[] = "Socket";
const char kUserKey[] = "User";

// Every text that is no number counts as this; digits beyond 32 bits give
// kBeyond32Bits, which no field takes.
const int64_t kNoNumber = -1;
// One more than the largest 32-bit value, so a range test can tell "too large" from 0xFFFFFFFF,
// which is still a valid number.
const int64_t kBeyond32Bits = int64_t(1) << 32;
// The largest size in KB whose bytes still fit 32 bits.
const int64_t kMaxKilobytes = 0xFFFFFFFF / 1024;
const uint32_t kMaxChildrenLimit = 1024;
// The first value that DaemonPort refuses.
const int64_t kMaxLegacyPort = 0xFFFF;
const uint32_t kTcpBlockSpare = 16;
const uint32_t kDefaultSocketMode = 0666;

// Each value indexes listKeyFirstUse. A new key needs its own 1 in that array's initializer too,
// or its first line would add to the list instead of replacing it until resetListKeyMarks has run.
enum ListKey { kFilesTypesList, kUserMasksList, kExcludePathsList, kVirusBaseList, kInterfacesList,
               kMissingHeaderList, kListKeyCount };
// 1 until the list's key is met in the file being read.
uint32_t listKeyFirstUse[kListKeyCount] = {1, 1, 1, 1, 1, 1};

// Takes the value of a settings key while there is no current settings object; see settingsWord.
uint32_t scratchWord;

// A text in the given base, digits only, saturating at kBeyond32Bits; an
// empty text is 0. kNoNumber for any other byte.
int64_t parseDigits(const char* text, int base) {
  int64_t value = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    int digit = *p - '0';
    if (digit < 0 || digit >= base) return kNoNumber;
    // Growth stops at the limit, so the product cannot overflow 64 bits however long the text is.
    // The loop still runs on, so a bad byte after many digits is found. In base 8, "660" goes 6,
    // 54, 432.
    if (value < kBeyond32Bits) value = value * base + digit;
  }
  return value < kBeyond32Bits ? value : kBeyond32Bits;
}

int64_t parseKeyNumber(const char* text) {
  return parseDigits(text, 10);
}

// A leading '-' allowed: "-" alone is 0, "-x" no number.
int64_t parseSignedKeyNumber(const char* text) {
  if (text[0] != '-') return parseKeyNumber(text);
  // "-5" parses "5" and negates it.
  int64_t value = parseKeyNumber(text + 1);
  return value == kNoNumber ? kNoNumber : -value;
}

// A size in KB of at least minimum whose bytes fit 32 bits, in bytes or
// (bytes 0) in KB; 0 for a bad line.
int parseKilobytes(const char* text, int64_t minimum, int inBytes, uint32_t* target) {
  int64_t value = parseKeyNumber(text);
  // The upper limit is 4194303 KB, which is 4294966272 bytes; one KB more would wrap to 0 in 32
  // bits. Callers pass a minimum of at least 1, which also refuses kNoNumber, as that is -1.
  if (value < minimum || value > kMaxKilobytes) return 0;
  *target = static_cast<uint32_t>(inBytes ? value * 1024 : value);
  return 1;
}

// A number of seconds: digits only and 32 bits.
int parseSeconds(const char* text, uint32_t* target) {
  int64_t value = parseKeyNumber(text);
  // kNoNumber is negative, so the first test refuses text that is no number; 0 is accepted.
  if (value < 0 || value >= kBeyond32Bits) return 0;
  *target = static_cast<uint32_t>(value);
  return 1;
}

// An id: no number stores kUnsetId, more than 32 bits is a bad line.
int parseIdNumber(const char* text, uint32_t* target) {
  int64_t value = parseKeyNumber(text);
  // Only the upper bound is tested: kNoNumber is let through on purpose, and the cast below turns
  // -1 into 0xFFFFFFFF.
  if (value >= kBeyond32Bits) return 0;
  *target = static_cast<uint32_t>(value);
  return 1;
}

// Octal digits only, at most 32 bits (an empty text is 0).
int parseOctalMode(const char* text, uint32_t* target) {
  int64_t value = parseDigits(text, 8);
  if (value < 0 || value >= kBeyond32Bits) return 0;
  *target = static_cast<uint32_t>(value);
  return 1;
}

// The first line of the key in a file empties the list; every value is
// added as given. Always accepted.
int setListSetting(vxStringList* list, ListKey key, char** tokens, int count) {
  // Values in the file replace the defaults, but several lines of one key add up: a first line
  // with "/a" clears the list and adds "/a", a second with "/b" leaves both. The mark is cleared
  // even when the list is null.
  if (listKeyFirstUse[key]) {
    listKeyFirstUse[key] = 0;
    if (list != nullptr) list->clear();
  }
  if (list == nullptr) return 1;
  for (int i = 1; i < count; ++i) list->addString(tokens[i]);
  return 1;
}

// The list is named by member pointer because the object it belongs to is whichever one
// currentSettings points to at the time of the call; null without one.
vxWildStringList* currentList(vxWildStringList* VexorMainSettings::*list) {
  return currentSettings != nullptr ? currentSettings->*list : nullptr;
}

int addTcpSocketEntry(char** tokens, int count) {
  // The port comes first and any addresses follow it; without addresses the entry gets the
  // loopback address alone. Port 65535 is accepted here, unlike in parseDaemonPortKey, and 0 is
  // not.
  int64_t port = parseKeyNumber(tokens[1]);
  if (port < 1 || port > 65535 || tcpSocketEntries == nullptr) return 0;
  const char* const defaultAddresses[] = {kDefaultTcpAddress};
  const char* const* addresses = count > 2 ? tokens + 2 : defaultAddresses;
  int addressCount = count > 2 ? count - 2 : 1;
  uint32_t textBytes = 0;
  // Each address takes its length plus a NUL. The default of 9 characters needs 10 bytes, and with
  // the 16 spare ones the block has 26.
  for (int i = 0; i < addressCount; ++i) textBytes += static_cast<uint32_t>(strlen(addresses[i])) + 1;
  // The zero fill behind the texts holds the closing empty text.
  TcpSocketEntry entry = {static_cast<uint32_t>(port), nullptr, textBytes + kTcpBlockSpare};
  entry.addresses = static_cast<char*>(allocZeroed(entry.blockSize));
  if (entry.addresses == nullptr) return 0;
  char* p = entry.addresses;
  for (int i = 0; i < addressCount; ++i) {
    size_t length = strlen(addresses[i]);
    memcpy(p, addresses[i], length);
    // The step passes over the NUL, which the zeroed allocation already supplies, so the texts
    // stand one behind the other and an empty text ends them.
    p += length + 1;
  }
  // The entry carries only the pointer to the address block, so the block is freed here only when
  // the entry was not added; afterwards it must live as long as the entry is used.
  if (tcpSocketEntries->add(&entry, sizeof entry) == 0) {
    freeBlock(entry.addresses);
    return 0;
  }
  return 1;
}

int addUnixSocketEntry(char** tokens, int count) {
  if (count > 3 || unixSocketEntries == nullptr) return 0;
  UnixSocketEntry entry = {};
  strncpy(entry.path, tokens[1], kUnixSocketPathMax);
  entry.mode = kDefaultSocketMode;
  // The default mode is set first for lines without a third token. A bad octal text returns before
  // the add, so no half-read entry reaches the list.
  if (count == 3 && !parseOctalMode(tokens[2], &entry.mode)) return 0;
  return unixSocketEntries->add(&entry, sizeof entry) != 0;
}

}  // namespace

// Restores defaults in place, over whatever was read before. Not every setting defined above is
// covered: tempPath, maxChildren, useMaxMemory, userId and groupId, among others, keep the values
// they have.
void setDefaultSettings() {
  copyPath(moveFilesTo, "infected");
  memset(renameFilesTo, 0, sizeof renameFilesTo);
  memcpy(renameFilesTo, "#??", 3);
  if (virusBaseMasks != nullptr) {
    virusBaseMasks->clear();
    virusBaseMasks->addString(kDefaultVirusBase);
  }
  logToFile = 1;
  overwriteLog = 0;
  logScanned = 0;
  logPacked = 1;
  logArchived = 1;
  syslogMode = 1;
  copyPath(logFileName, "/var/vexor/log/vexor.log");
  logEncoding = 0;
  lngFileName[0] = '\0';
  maxFileSizeToExtract = kNoLimit;
  scanPriority = 0;
  copyPath(enginePath, "/usr/local/vexor/lib/vexor32.dll");
  useDiskForSwap = 1;
  limitLog = 0;
  maxLogSize = 512;
  outputMode = kOutputTerminal;
  userName[0] = '\0';
  socketMode = kSocketModeTcp;
  errorLevel = 0;
  daemonPort = 3000;
  socketTimeout = 10;
  fileTimeout = 30;
  followLinks = 0;
  socketReuseAddr = 0;
  copyPath(pidFile, "/var/vexor/run/vexord.pid");
  copyPath(socketFile, "/var/vexor/run/.vexord");
  maxArchiveLevel = 0;
  busyFile[0] = '\0';
  logTime = 1;
  logInfo = 1;
  logStatistics = 1;
  maxCompressionRatio = kNoLimit;
  compressionCheckThreshold = kNoLimit;
  alertPath[0] = '\0';
  enableDeleteArchiveAction = 0;
  recodeNonprintable = 1;
  recodeMode = kRecodeReplace;
  recodeChar = '_';
  scanEncodedHeaders = 0;
  filterParts = 0;
  debugFilter = 0;
  debugConditions = 0;
  debugMail = 0;
  stopOnFirstInfected = 0;
  preFork = 0;
  backupFilesTo[0] = '\0';
  logInfected = 1;
  logProcessInfo = 1;
  listeningQueue = 128;
  debugLevel = 0;
  applicationSpareWord = 0;
}

// Has to run before each file is read; otherwise the first line of a list key in the second file
// would add to the first file's values.
void resetListKeyMarks() {
  for (uint32_t& mark : listKeyFirstUse) mark = 1;
}

// Returns 0 without touching the target when no word matches, so a misspelt value leaves the old
// setting in force.
int parseWordValue(const char* text, const KeyWord* words, uint32_t* target) {
  for (const KeyWord* w = words; w->word != nullptr; ++w) {
    if (isEqualNoCase(text, w->word)) {
      *target = w->value;
      return 1;
    }
  }
  return 0;
}

// Never null, so a handler can check its value the same way with or without a settings object;
// without one the result lands in scratchWord and has no effect.
uint32_t* settingsWord(uint32_t VexorMainSettings::*word) {
  return currentSettings != nullptr ? &(currentSettings->*word) : &scratchWord;
}

int parseFilesTypesKey(char** tokens, int count) {
  return setListSetting(currentList(&VexorMainSettings::extensions), kFilesTypesList, tokens, count);
}

int parseUserMasksKey(char** tokens, int count) {
  // The masks are the process's, whichever settings object is being read.
  vxStringList* masks = mainSettings != nullptr ? mainSettings->masks : nullptr;
  return setListSetting(masks, kUserMasksList, tokens, count);
}

int parseScanFilesKey(char** tokens, int count) {
  return parseWordValue(tokens[1], scanFilesWords, settingsWord(&VexorMainSettings::fileSelection));
}

int parseRenameFilesToKey(char** tokens, int count) {
  const char* value = tokens[1];
  size_t length = strlen(value);
  if (length < 1 || length > 3 || strpbrk(value, "*.") != nullptr) return 0;
  if (strspn(value, "?") == length) return 0;
  memset(renameFilesTo, 0, sizeof renameFilesTo);
  memcpy(renameFilesTo, value, length);
  return 1;
}

int parseExcludePathsKey(char** tokens, int count) {
  for (int i = 1; i < count; ++i) {
    size_t length = strlen(tokens[i]);
    // One trailing separator is cut in the caller's token itself, so setListSetting below adds the
    // shortened text: "/data/" is stored as "/data".
    if (length > 0 && (tokens[i][length - 1] == '/' || tokens[i][length - 1] == '\\')) tokens[i][length - 1] = '\0';
  }
  vxStringList* list = currentSettings != nullptr ? currentSettings->excludePaths : nullptr;
  // The key alone empties the list, also after other lines of it.
  if (count == 1 && list != nullptr) list->clear();
  return setListSetting(list, kExcludePathsList, tokens, count);
}

int parseVirusBaseKey(char** tokens, int count) {
  return setListSetting(virusBaseMasks, kVirusBaseList, tokens, count);
}

int parseLogFileNameKey(char** tokens, int count) {
  // The word switches the log to syslog and leaves logFileName as it was; a file name switches
  // syslogMode off, but only once it has been resolved.
  if (isEqualNoCase(tokens[1], "syslog")) {
    syslogMode = 1;
    return 1;
  }
  // A name that cannot be made absolute would send the log somewhere else
  // than asked, so the line is refused instead.
  char resolved[kPathSize];
  if (resolveFilePath(tokens[1], resolved, 1) == nullptr) return 0;
  copyPath(logFileName, resolved);
  syslogMode = 0;
  return 1;
}

int parseTempPathKey(char** tokens, int count) {
  char resolved[kPathSize];
  // A directory that cannot be resolved or made leaves tempPath unchanged, yet the line still
  // counts as accepted. The text is stored as given, not in its resolved form.
  if (resolvePath(tokens[1], resolved, 1) != nullptr && makePath(resolved)) copyPath(tempPath, tokens[1]);
  return 1;
}

int parseMaxFileSizeToExtractKey(char** tokens, int count) {
  // Given in KB and stored in bytes: 100 becomes 102400.
  return parseKilobytes(tokens[1], 1, 1, &maxFileSizeToExtract);
}

int parseShowProgressBarKey(char** tokens, int count) {
  showProgressBar = 0;
  return 1;
}

int parseProgressBarKey(char** tokens, int count) {
  // Exactly two bytes are needed, one for each element; any other length keeps the old pair
  // without refusing the line.
  if (strlen(tokens[1]) == 2) memcpy(progressBar, tokens[1], 2);
  return 1;
}

int parseProgressBarColorKey(char** tokens, int count) {
  int64_t value = parseKeyNumber(tokens[1]);
  // Values outside 1 to 128 are ignored, not refused.
  if (value >= 1 && value <= 128) progressBarColor = static_cast<uint32_t>(value);
  return 1;
}

int parseScanPriorityKey(char** tokens, int count) {
  int64_t value = parseSignedKeyNumber(tokens[1]);
  if (value < -20 || value > 20) return 0;
  scanPriority = static_cast<int32_t>(value);
  return 1;
}

int parseUseMaxMemoryKey(char** tokens, int count) {
  // The smallest value accepted is 1024 KB, stored as 1048576 bytes.
  return parseKilobytes(tokens[1], 1024, 1, &useMaxMemory);
}

int parseMaxLogSizeKey(char** tokens, int count) {
  // Unlike the two memory and extraction sizes, this one stays in KB, the unit of its default of
  // 512.
  return parseKilobytes(tokens[1], 1, 0, &maxLogSize);
}

int parseOutputModeKey(char** tokens, int count) {
  // A local word is needed because outputMode is an int while parseWordValue writes a uint32_t; it
  // is read only after a match has set it.
  uint32_t mode;
  if (!parseWordValue(tokens[1], outputModeWords, &mode)) return 0;
  outputMode = static_cast<int>(mode);
  return 1;
}

int parseInterfacesKey(char** tokens, int count) {
  addObsoleteKey("Interfaces", kSocketKey);
  return setListSetting(interfaceList, kInterfacesList, tokens, count);
}

int parseUserIdKey(char** tokens, int count) {
  // The key is recorded as obsolete before its value is checked, so a refused line is recorded
  // too. The other handlers that call addObsoleteKey keep the same order.
  addObsoleteKey("UserID", kUserKey);
  return parseIdNumber(tokens[1], &userId);
}

int parseGroupIdKey(char** tokens, int count) {
  addObsoleteKey("GroupID", kUserKey);
  return parseIdNumber(tokens[1], &groupId);
}

int parseSocketModeKey(char** tokens, int count) {
  addObsoleteKey("SocketMode", kSocketKey);
  return parseWordValue(tokens[1], socketModeWords, &socketMode);
}

int parseDaemonPortKey(char** tokens, int count) {
  addObsoleteKey("DaemonPort", kSocketKey);
  // No number and 65535 are refused; a larger port too, as wrapping it to
  // 16 bits would listen on some other port.
  int64_t value = parseKeyNumber(tokens[1]);
  // The largest port taken is 65534; 0 passes.
  if (value < 0 || value >= kMaxLegacyPort) return 0;
  daemonPort = static_cast<uint32_t>(value);
  return 1;
}

int parseSocketTimeoutKey(char** tokens, int count) {
  return parseSeconds(tokens[1], &socketTimeout);
}

int parseFileTimeoutKey(char** tokens, int count) {
  return parseSeconds(tokens[1], &fileTimeout);
}

int parseSocketFileKey(char** tokens, int count) {
  addObsoleteKey("SocketFile", kSocketKey);
  copyPath(socketFile, tokens[1]);
  return 1;
}

int parseSocketKey(char** tokens, int count) {
  // A leading "/" marks a Unix socket path; anything else has to be a port number. An empty value
  // goes to the TCP branch, where it parses as 0 and is refused.
  return tokens[1][0] == '/' ? addUnixSocketEntry(tokens, count) : addTcpSocketEntry(tokens, count);
}

int parseMaxArchiveLevelKey(char** tokens, int count) {
  int64_t value = parseKeyNumber(tokens[1]);
  // This key is never refused: text that is no number becomes 0, and a number beyond 32 bits
  // becomes the largest 32-bit value.
  if (value < 1) value = 0;
  maxArchiveLevel = value < kBeyond32Bits ? static_cast<uint32_t>(value) : 0xFFFFFFFF;
  return 1;
}

int parseIgnoredKey(char** tokens, int count) {
  return 1;
}

int parseMaxChildrenKey(char** tokens, int count) {
  int64_t value = parseKeyNumber(tokens[1]);
  if (value < 0) return 0;
  // Too large a number is lowered to the limit, not refused: 5000 gives 1024. Numbers that
  // saturated in parseDigits end there as well.
  maxChildren = value > kMaxChildrenLimit ? kMaxChildrenLimit : static_cast<uint32_t>(value);
  return 1;
}

int parseMaxCompressionRatioKey(char** tokens, int count) {
  int64_t value = parseKeyNumber(tokens[1]);
  // 0 is refused along with text that is no number, so the ratio is at least 1 once a line has set
  // it.
  if (value < 1 || value >= kBeyond32Bits) return 0;
  maxCompressionRatio = static_cast<uint32_t>(value);
  return 1;
}

int parseCompressionCheckThresholdKey(char** tokens, int count) {
  // Kept in KB, from 1 to 4194303.
  return parseKilobytes(tokens[1], 1, 0, &compressionCheckThreshold);
}

int parseRecodeCharKey(char** tokens, int count) {
  // Exactly one byte, so a character that takes several bytes in UTF-8 is refused.
  if (strlen(tokens[1]) != 1) return 0;
  recodeChar = tokens[1][0];
  return 1;
}

int parseFilterRuleKey(char** tokens, int count) {
  // The rule itself is not read; the line only records the key with the names of the conditions
  // that replace it.
  addObsoleteKey("FilterRule", "RejectCondition/AcceptCondition");
  return 1;
}

int parseMissingHeaderKey(char** tokens, int count) {
  return setListSetting(missingHeaders, kMissingHeaderList, tokens, count);
}

int parseSocketAccessKey(char** tokens, int count) {
  addObsoleteKey("SocketAccess", kSocketKey);
  // The digits are octal: "660" is stored as 432, the same value as 0660.
  return parseOctalMode(tokens[1], &socketAccess);
}

int parseListeningQueueKey(char** tokens, int count) {
  int64_t value = parseKeyNumber(tokens[1]);
  // The target is signed, so the limit is INT32_MAX instead of the full 32 bits; a larger number
  // would turn negative in the cast.
  if (value < 0 || value > INT32_MAX) return 0;
  listeningQueue = static_cast<int32_t>(value);
  return 1;
}
