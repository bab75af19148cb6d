// The settings values that configuration keys own, their parse handlers and
// their defaults, shared by both programs' key tables.
//
// A program's key table (an IniKey array) names these handlers; the values
// live here, except those of the log (log.h), the action and log-line globals
// (settings_globals.h), outputMode (text_video.h), followLinks (file_io.h) and
// the words of the per-scan settings. Handlers return 0 for a bad line and
// then leave their target unchanged; numbers that do not fit their field are
// bad lines or clamped, never wrapped. Paths are cut to 1024 characters and
// always NUL-terminated. The lists are made and deleted by the settings
// start-up and tear-down (config_reader.h); a missing list takes no values.
// Values marked "initial" are set only at program start, so a reload keeps
// what the last file said. Plain memory: a forked child has its own copy.
#ifndef VEXOR_SHELL_CONFIG_KEYS_H
#define VEXOR_SHELL_CONFIG_KEYS_H

#include <stdint.h>

#include "config_reader.h"
#include "list.h"
#include "settings.h"
#include "text_utils.h"

// A size or ratio of -1: no limit.
const uint32_t kNoLimit = 0xFFFFFFFF;
// A UserID or GroupID of -1: not set.
const uint32_t kUnsetId = 0xFFFFFFFF;

enum SocketModeValue : uint32_t { kSocketModeUnix = 0, kSocketModeTcp = 1 };
enum RecodeModeValue : uint32_t { kRecodeQuotedPrintable = 0, kRecodeReplace = 3 };

enum { kUnixSocketPathSize = 1028, kUnixSocketPathMax = 1024 };

// One "Socket" line with a port: the addresses as NUL-ended texts one after
// another, ended by an empty text, in a zero-filled block of blockSize bytes
// (their lengths with the NULs, plus 16) that the entry owns.
struct TcpSocketEntry {
  uint32_t port;
  char* addresses;
  uint32_t blockSize;
};

// One "Socket" line with a path: the path (at most 1024 characters) and the
// access mode of the socket file.
struct UnixSocketEntry {
  char path[kUnixSocketPathSize];
  uint32_t mode;
};

// Paths and names, their keys in brackets.
extern char enginePath[kPathSize];     // [EnginePath] "/usr/local/vexor/lib/vexor32.dll"
extern char tempPath[kPathSize];       // [TempPath] "/tmp"
extern char lngFileName[kPathSize];    // [LngFileName] empty: the built-in messages
extern char userName[kPathSize];       // [User] empty
extern char pidFile[kPathSize];        // [PidFile] "/var/vexor/run/vexord.pid"
extern char socketFile[kPathSize];     // [SocketFile] "/var/vexor/run/.vexord"
extern char busyFile[kPathSize];       // [BusyFile] empty
extern char alertPath[kPathSize];      // [AlertPath] empty; read by nothing
extern char backupFilesTo[kPathSize];  // [BackupFilesTo] empty

// Guarded lists made by the settings start-up.
extern vxStringList* virusBaseMasks;  // [VirusBase] "/var/vexor/bases/*.vdb"
extern vxStringList* interfaceList;   // [Interfaces] addresses of the legacy TCP socket
extern vxStringList* missingHeaders;  // [MissingHeader] header names
extern vxList* unixSocketEntries;     // [Socket] UnixSocketEntry records
extern vxList* tcpSocketEntries;      // [Socket] TcpSocketEntry records

// Limits and sizes.
extern uint32_t maxFileSizeToExtract;       // [MaxFileSizeToExtract] bytes, kNoLimit
extern uint32_t maxArchiveLevel;            // [MaxArchiveLevel] 0: no limit
extern uint32_t maxCompressionRatio;        // [MaxCompressionRatio] kNoLimit
extern uint32_t compressionCheckThreshold;  // [CompressionCheckThreshold] KB, kNoLimit
extern uint32_t maxChildren;                // [MaxChildren] 16, at most 1024 (initial)
extern uint32_t useMaxMemory;               // [UseMaxMemory] bytes, kNoLimit (initial); read by nothing

// The daemon's process and sockets.
extern int32_t scanPriority;       // [ScanPriority] 0, -20 to 20
extern uint32_t userId;            // [UserID] kUnsetId (initial)
extern uint32_t groupId;           // [GroupID] kUnsetId (initial)
extern uint32_t socketMode;        // [SocketMode] kSocketModeTcp
extern uint32_t daemonPort;        // [DaemonPort] 3000
extern uint32_t socketAccess;      // [SocketAccess] 0666 (initial)
extern uint32_t socketTimeout;     // [SocketTimeout] 10 seconds
extern uint32_t fileTimeout;       // [FileTimeout] 30 seconds
extern uint32_t socketReuseAddr;   // [SocketReuseAddr] 0; read by nothing
extern int32_t listeningQueue;     // [ListeningQueue] 128
extern uint32_t runForeground;     // [RunForeground] 0 (initial)
extern uint32_t preFork;           // [PreFork] 0
extern uint32_t errorLevel;        // [ErrorLevel] 0 Old, 1 New; read by nothing

// Switches of scanning, logging and mail.
extern uint32_t useDiskForSwap;             // [UseDiskForSwap] 1
extern uint32_t logInfo;                    // [LogInfo] 1; read by nothing
extern uint32_t logStatistics;              // [LogStatistics] 1
extern uint32_t logInfected;                // [LogInfected] 1
extern uint32_t logProcessInfo;             // [LogProcessInfo] 1
extern uint32_t enableDeleteArchiveAction;  // [EnableDeleteArchiveAction] 0
extern uint32_t stopOnFirstInfected;        // [StopOnFirstInfected] 0
extern uint32_t scanEncodedHeaders;         // [ScanEncodedHeaders] 0
extern uint32_t filterParts;                // [FilterParts] 0
extern uint32_t debugFilter;                // [DebugFilter] 0; read by nothing
extern uint32_t debugConditions;            // [DebugConditions] 0
extern uint32_t debugMail;                  // [DebugMail] 0

// Printing of object names.
extern uint32_t recodeNonprintable;  // [RecodeNonprintable] 1
extern uint32_t recodeMode;          // [RecodeMode] kRecodeReplace
extern char recodeChar;              // [RecodeChar] '_'

// The progress bar, read by nothing (initial values).
extern uint32_t showProgressBar;         // [ShowProgressBar] 0
extern unsigned char progressBar[2];     // [ProgressBar] 0xB0, 0xB2
extern uint32_t progressBarColor;        // [ProgressBarColor] 3

// 1 writes a trace of every file scan; -1 from the bare option "-DBG".
extern int32_t debugLevel;

// Every value above (but the initial ones and TempPath) and the log, action
// and log-line values its keys set, to the daemon's defaults; the VirusBase
// list, when there is one, to its one default mask.
void setDefaultSettings();
// Each list key's next line in a file empties its list first; the INI
// reader calls this at the start of every file.
void resetListKeyMarks();

// One word of a word-valued key.
struct KeyWord {
  const char* word;
  uint32_t value;
};
// Word tables end with a null word.
extern const KeyWord logEncodingWords[];     // KOI8-R, windows-1251
extern const KeyWord errorLevelWords[];      // Old, New
extern const KeyWord syslogFacilityWords[];  // Kernel, User, Mail, Daemon, Local0-Local7
extern const KeyWord syslogPriorityWords[];  // Alert, Warning, Notice, Info
extern const KeyWord recodeModeWords[];      // QP, QuotedPrintable, Replace

// The value of the word that equals the text (ignoring case) into target:
// 1, or 0 when none does.
int parseWordValue(const char* text, const KeyWord* words, uint32_t* target);
// The word of currentSettings, or a scratch word while there are no settings.
uint32_t* settingsWord(uint32_t VexorMainSettings::*word);

// The families as row operations on a fixed target.
template <uint32_t* target>
int parseSwitchKey(char** tokens, int count) {
  return parseYesNoKey(tokens, target);
}
template <uint32_t* target>
void formatSwitchKey(char* buffer) {
  formatYesNoKey(buffer, *target);
}
template <uint32_t VexorMainSettings::*word>
int parseSettingsSwitchKey(char** tokens, int count) {
  return parseYesNoKey(tokens, settingsWord(word));
}
template <uint32_t VexorMainSettings::*word>
void formatSettingsSwitchKey(char* buffer) {
  formatYesNoKey(buffer, *settingsWord(word));
}
template <const KeyWord* words, uint32_t* target>
int parseWordKey(char** tokens, int count) {
  return parseWordValue(tokens[1], words, target);
}
template <char* target>
int parsePathKey(char** tokens, int count) {
  copyPath(target, tokens[1]);
  return 1;
}

// Keys with rules of their own, in the order of the daemon's table.
int parseFilesTypesKey(char** tokens, int count);
int parseUserMasksKey(char** tokens, int count);
int parseScanFilesKey(char** tokens, int count);
int parseRenameFilesToKey(char** tokens, int count);
int parseExcludePathsKey(char** tokens, int count);
int parseVirusBaseKey(char** tokens, int count);
int parseLogFileNameKey(char** tokens, int count);
int parseTempPathKey(char** tokens, int count);
int parseMaxFileSizeToExtractKey(char** tokens, int count);
int parseShowProgressBarKey(char** tokens, int count);
int parseProgressBarKey(char** tokens, int count);
int parseProgressBarColorKey(char** tokens, int count);
int parseScanPriorityKey(char** tokens, int count);
int parseUseMaxMemoryKey(char** tokens, int count);
int parseMaxLogSizeKey(char** tokens, int count);
int parseOutputModeKey(char** tokens, int count);
int parseInterfacesKey(char** tokens, int count);
int parseUserIdKey(char** tokens, int count);
int parseGroupIdKey(char** tokens, int count);
int parseSocketModeKey(char** tokens, int count);
int parseDaemonPortKey(char** tokens, int count);
int parseSocketTimeoutKey(char** tokens, int count);
int parseFileTimeoutKey(char** tokens, int count);
int parseSocketFileKey(char** tokens, int count);
int parseSocketKey(char** tokens, int count);
int parseMaxArchiveLevelKey(char** tokens, int count);
int parseIgnoredKey(char** tokens, int count);
int parseMaxChildrenKey(char** tokens, int count);
int parseMaxCompressionRatioKey(char** tokens, int count);
int parseCompressionCheckThresholdKey(char** tokens, int count);
int parseRecodeCharKey(char** tokens, int count);
int parseFilterRuleKey(char** tokens, int count);
int parseMissingHeaderKey(char** tokens, int count);
int parseSocketAccessKey(char** tokens, int count);
int parseListeningQueueKey(char** tokens, int count);

#endif
