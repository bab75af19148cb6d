// The configuration reader of both programs: the settings start-up, the INI
// reader (one section, backslash continuation, comment and condition lines),
// the command-line parser, the three error lists and their report, and the
// settings tear-down.
//
// What differs between the programs is data the program supplies in its
// ConfigProgram record (setConfigProgram, before initSettings): its section
// name, its key and option tables, its report wording, its defaults and its
// condition-line hooks. The settings objects and lists made by initSettings
// belong to this unit until freeSettings deletes them; peLoader is left to
// the program's own tear-down. Nothing stops the reading: bad lines, unknown
// keys and invalid options are collected for reportSettingsErrors; a missing
// list or settings object (out of memory) is treated as empty. A forked
// child has its own copy of everything. Single-threaded: start-up and reload.
#ifndef VEXOR_SHELL_CONFIG_READER_H
#define VEXOR_SHELL_CONFIG_READER_H

#include <stdint.h>

#include "list.h"
#include "text_utils.h"

class BufferedFile;
class VexorMainSettings;

// One row of a key table. parse gets the tokens of the line (token 0 is the
// key) and their count and returns 0 for a bad line; format, where a row has
// one, writes the value's written form ("Yes"/"No" for switches, at most 4
// bytes). The counts include the key; 255 stands for an open list. flag is
// carried for the table's sake and read by nothing. A row without a key ends
// the table.
struct IniKey {
  const char* key;
  int (*parse)(char** tokens, int count);
  void (*format)(char* buffer);
  uint8_t minTokens;
  uint8_t maxTokens;
  uint8_t flag;
};

enum { kOpenTokenCount = 255 };

// One row of an option table: the first compareLength characters of the
// argument after its '-' are compared with name, ignoring case (as C
// strings, so a shorter argument or name must end at the same place); an
// argument longer than maxLength is invalid. handler gets the argument
// without its '-' and that text's length and returns 0 when it accepts it.
// A row whose compareLength is 0 ends the table.
struct CommandOption {
  uint32_t compareLength;
  uint32_t maxLength;
  const char* name;
  int (*handler)(const char* argument, uint32_t length);
};

// How reportSettingsErrors words the lists.
enum ReportStyle {
  kReportDaemon = 0,   // "%s: %u" per bad line, "%s!" once, obsolete keys
  kReportScanner = 1,  // "%s %u" per bad line, "%s:" and the arguments
};

// What a program supplies. Null condition hooks mean the program has no
// condition lines (they are looked up as keys); a null setDefaults leaves
// every value as it is.
struct ConfigProgram {
  const char* sectionName;  // "[Daemon]", compared ignoring case
  const IniKey* keyTable;  // its own keys, looked up after sharedIniKeys
  const CommandOption* optionTable;
  ReportStyle reportStyle;
  // Every key's default, at each start-up (and reload).
  void (*setDefaults)();
  // Compile the condition text (reject 0 accept, 1 reject): 1, or 0 when it
  // does not compile (the line is then a bad line).
  int (*addMessageCondition)(const char* text, int reject);
  int (*addPartCondition)(const char* text, int reject);
  void (*freeConditions)();
};

extern const ConfigProgram* configProgram;
// REQUIRES: before initSettings.
void setConfigProgram(const ConfigProgram* program);

enum {
  kBadLineTextMax = 1024,  // bytes of a bad line's text that are kept
  kKeyNameSize = 1026,
  // One logical INI line and its NUL; longer lines are cut.
  kIniLineSize = 16384,
};

struct BadIniLine {
  uint32_t line;  // the first physical line of the logical line
  char text[kBadLineTextMax + 4];
};

struct ObsoleteKey {
  char newKey[kKeyNameSize];
  char oldKey[kKeyNameSize];
};

// The error lists and the arguments (argv[1] onwards), made by initSettings.
extern vxStringList* invalidOptions;  // every rejected argument, with its '-'
extern vxList* badIniLines;           // BadIniLine records
extern vxList* obsoleteKeys;          // ObsoleteKey records, one per line met
extern vxStringList* argumentList;

// The INI file; "/usr/local/etc/vexor/vexor32.ini" unless "-ini=" says
// otherwise. Always NUL-terminated.
extern char iniPath[kPathSize];

// The settings start-up: programPath from argv[0] (resolved, or found
// through PATH), the lists, peLoader (unless one exists), mainSettings, the
// program's defaults, TempPath "/tmp", argumentList and the "-ini=" pre-scan.
// REQUIRES: freeSettings ran since the last initSettings.
void initSettings(int argc, char** argv);
// Reads the program's section of iniPath; per-scan keys go to the given
// settings, or to mainSettings when there are none. The number of bad lines
// recorded, or -1 (nothing changed) when the file cannot be opened.
int readIniFile(VexorMainSettings* settings);
// Applies argumentList through the option table: 1 when no option is
// invalid afterwards, else 0.
int parseCommandLine();
// The index of the first row whose key equals the text (ignoring case), or
// -1 when there is none or the count lies outside that row's bounds.
int findIniKey(const char* key, int count);
// Row n of the running program's keys: the shared keys (shared_ini_keys.h),
// then the program's own; null past the last.
const IniKey* iniKeyRow(int row);

// The bytes up to and including the next newline (or the end of the file),
// cut to size - 1 with a NUL; the rest of a longer line is read and dropped.
// The number of bytes read, 0 at the end of the file.
uint32_t readPhysicalLine(BufferedFile* file, char* buffer, uint32_t size);
// One logical line into buffer (size bytes, NUL-terminated, cut when full):
// physical lines whose trimmed text ends in '\' continue it, that '\' turned
// into a blank. The number of physical lines it took, 0 at the end of the
// file.
uint32_t readIniLine(BufferedFile* file, char* buffer, uint32_t size);

// 0 for "No", "Off" and "0", 1 for "Yes", "On" and "1" (ignoring case), -1
// for anything else (also null).
int parseYesNo(const char* text);
// The switch value of tokens[1] into target: 1, or 0 (target unchanged) when
// the word is none of the six.
int parseYesNoKey(char** tokens, uint32_t* target);
// "Yes" for non-zero, else "No". REQUIRES: buffer holds 4 bytes.
void formatYesNoKey(char* buffer, uint32_t value);
// The bare two-letter option stores 1, the name and '-' store 0 (both
// return 0); anything else returns -1 and stores nothing.
int parseSwitchOption(const char* argument, uint32_t length, uint32_t* target);

void addInvalidOption(const char* argument);
// Nothing when a record with the same number and the same text (ignoring
// case; compared as kept, cut to kBadLineTextMax bytes) is there.
void addBadIniLine(const char* text, uint32_t line);
void addObsoleteKey(const char* oldKey, const char* newKey);
// The first and next record of each list; null at the end or without a list.
// REQUIRES: the list is not changed between the calls.
const char* firstInvalidOption();
const char* nextInvalidOption();
const BadIniLine* firstBadIniLine();
const BadIniLine* nextBadIniLine();
const ObsoleteKey* firstObsoleteKey();
const ObsoleteKey* nextObsoleteKey();

// Prints the error lists as lines in the program's report style. Returns 0.
int reportSettingsErrors();
// Deletes what initSettings made (but peLoader) and the conditions; every
// pointer becomes null, and so does currentSettings when it was mainSettings.
void freeSettings();

#endif
