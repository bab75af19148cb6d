/*
 * Turns a program's command line and one section of its INI file into settings, collecting what it
 * rejects instead of stopping. initSettings must run first: it builds the lists and settings
 * objects, applies the defaults and picks the INI path from the arguments. readIniFile then joins
 * physical lines into logical ones, offers each to the condition hooks and passes the rest to the
 * parse handler of the matching key row, while parseCommandLine does the same for arguments
 * through the option table. Both leave their rejects in shared lists that reportSettingsErrors
 * prints and freeSettings deletes. The lists, the line buffers and the current program record are
 * globals, so calls must not overlap.
 */
#include "config_reader.h"

#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

#include "buffered_file.h"
#include "config_keys.h"
#include "memory.h"
#include "message_output.h"
#include "message_table.h"
#include "shared_ini_keys.h"
#include "pe_loader.h"
#include "settings.h"
#include "settings_globals.h"
#include "text_video.h"

// While this is null no section matches and no key is found, and an argument other than "-ni"
// counts as invalid.
const ConfigProgram* configProgram = nullptr;

vxStringList* invalidOptions = nullptr;
vxList* badIniLines = nullptr;
vxList* obsoleteKeys = nullptr;
vxStringList* argumentList = nullptr;

char iniPath[kPathSize] = "/usr/local/etc/vexor/vexor32.ini";

namespace {

// The resolved program path, when argv[0] was resolved or found in PATH.
char programPathBuffer[kPathSize];
// The reader's line buffers: one logical line and a copy of its text.
char iniLine[kIniLineSize];
// Holds the line as it was before splitting, so that a bad line is recorded whole and not as its
// tokens.
char iniLineText[kBadLineTextMax + 1];

// The scanner shows each invalid argument in its own colour.
const int kScannerArgumentAttribute = 11;
const int kScannerTextAttribute = 3;

// Bytes that the condition-line test passes over: up to 0x20, and 0x80-0xFF
// (negative as signed bytes).
bool isConditionBlank(char c) {
  // The cast gives the same answer where plain char is unsigned: 0xE0 becomes -32 and is passed
  // over. NUL is excluded so that the skipping loops stop at the end of the text.
  return static_cast<signed char>(c) <= 0x20 && c != '\0';
}

// NUL is not a space here, which is what ends the forward skip in readIniLine on a blank line.
bool isLineSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Finds argv[0] in PATH: the first "component/name" that can be read and
// executed goes into programPathBuffer. 1 when one was found.
int findInSearchPath(const char* name) {
  // Walks the PATH components from left to right. An empty component is skipped, not taken as the
  // working directory, and so is one whose joined path would not fit.
  const char* path = getenv("PATH");
  if (path == nullptr) return 0;
  size_t nameLength = strlen(name);
  while (*path == ':') ++path;
  while (*path != '\0') {
    const char* end = strchr(path, ':');
    size_t length = end != nullptr ? static_cast<size_t>(end - path) : strlen(path);
    // The sum counts the component, the '/' and the name; staying below kPathSize - 1 leaves room
    // for the NUL that the second memcpy brings along.
    if (length > 0 && length + nameLength + 1 < kPathSize - 1) {
      char candidate[kPathSize];
      memcpy(candidate, path, length);
      candidate[length] = '/';
      memcpy(candidate + length + 1, name, nameLength + 1);
      if (access(candidate, R_OK | X_OK) == 0) {
        copyPath(programPathBuffer, candidate);
        return 1;
      }
    }
    if (end == nullptr) break;
    path = end + 1;
  }
  return 0;
}

void setProgramPath(const char* argument) {
  // The raw argument is the fallback when neither lookup below succeeds. programPath then points
  // into argv itself, so that text must stay alive and unchanged.
  programPath = argument;
  // A name with a '/' is found from the working directory, as exec found
  // it; only a bare name goes through PATH.
  if (argument[0] == '~' || argument[0] == '.' || strchr(argument, '/') != nullptr) {
    if (resolvePath(argument, programPathBuffer, 0) != nullptr) programPath = programPathBuffer;
  } else if (findInSearchPath(argument)) {
    programPath = programPathBuffer;
  }
}

// The "-ini=" and "-ini:" arguments choose the file before it is read; the
// last one wins.
void prescanArguments() {
  // A list object can exist without its core, so both are tested before the walk.
  if (argumentList == nullptr || argumentList->core == nullptr) return;
  for (void* item = argumentList->core->first(); item != nullptr; item = argumentList->core->next()) {
    const char* argument = static_cast<const char*>(item);
    // Both prefixes are five characters long, so "-ini=/etc/a.ini" yields "/etc/a.ini". The
    // argument stays in the list and meets the option table later, which therefore needs a row
    // that accepts it.
    if (strncasecmp(argument, "-ini=", 5) == 0 || strncasecmp(argument, "-ini:", 5) == 0)
      copyPath(iniPath, argument + 5);
  }
}

// Takes the pointer by reference so that the global itself becomes null. Deleting a null pointer
// does nothing, so a list that was never made needs no test.
template <typename T>
void deleteAndClear(T*& object) {
  delete object;
  object = nullptr;
}

// The position of a walk is kept behind the list, not by the caller: a second walk over the same
// list, begun inside the first, moves the first one too.
void* firstItem(vxList* list) {
  return list != nullptr && list->core != nullptr ? list->core->first() : nullptr;
}

void* nextItem(vxList* list) {
  return list != nullptr && list->core != nullptr ? list->core->next() : nullptr;
}

// Copies the text into a buffer of size bytes, cut to fit, always ended.
void copyCut(char* buffer, size_t size, const char* text) {
  // strnlen looks at no more than size - 1 bytes, which leaves one for the NUL. size must be at
  // least 1, or the subtraction wraps.
  size_t length = strnlen(text, size - 1);
  memcpy(buffer, text, length);
  buffer[length] = '\0';
}

// Appends text to the logical line as far as it fits.
void appendCut(char* buffer, uint32_t size, const char* text) {
  size_t used = strlen(buffer);
  // strncat writes its NUL after the characters it is allowed, hence the extra 1. With size 10 and
  // 7 bytes used, at most 2 more are added and the NUL takes the tenth.
  if (used + 1 < size) strncat(buffer, text, size - 1 - used);
}

// A condition line goes to the program's hook: 1 when the line was one
// (whatever the hook said), 0 when it is an ordinary line.
int handleConditionLine(char* line, uint32_t lineNumber) {
  // Runs before the section and comment tests, so a condition line counts in whatever part of the
  // file it stands. A line starting with '#' never matches, as '#' is not passed over as a blank.
  if (configProgram == nullptr) return 0;
  struct ConditionKeyword {
    const char* word;
    bool part;
    int reject;
  };
  static const ConditionKeyword keywords[] = {
      {"AcceptCondition", false, 0},
      {"RejectCondition", false, 1},
      {"AcceptPartCondition", true, 0},
      {"RejectPartCondition", true, 1},
  };
  char* p = line;
  while (isConditionBlank(*p)) ++p;
  for (const ConditionKeyword& keyword : keywords) {
    int (*hook)(const char*, int) =
        keyword.part ? configProgram->addPartCondition : configProgram->addMessageCondition;
    size_t length = strlen(keyword.word);
    // A missing hook skips its keywords, so such a line falls through to the ordinary key lookup.
    // No keyword is a prefix of another, so the order of the table does not matter.
    if (hook == nullptr || strncasecmp(p, keyword.word, length) != 0) continue;
    char* rest = p + length;
    while (isConditionBlank(*rest)) ++rest;
    // The bad-line record keeps only the text after the keyword, unlike the records of ordinary
    // lines, which keep the whole line.
    if (!hook(rest, keyword.reject)) addBadIniLine(rest, lineNumber);
    return 1;
  }
  return 0;
}

// Steps b to e of one logical line; the result says whether the reader is
// inside its section afterwards.
bool handleIniLine(char* line, uint32_t lineNumber, bool inSection) {
  copyCut(iniLineText, sizeof iniLineText, line);
  char* tokens[kMaxConfigTokens];
  int count = splitConfigLine(tokens, line);
  if (count == 0) return inSection;
  // This test must come before the inSection test below, or no section could ever be entered. The
  // brackets are part of the comparison, and any other lone '[' token leaves the section.
  if (count == 1 && tokens[0][0] == '[')
    return configProgram != nullptr && configProgram->sectionName != nullptr &&
           isEqualNoCase(tokens[0], configProgram->sectionName);
  if (tokens[0][0] == '#' || !inSection) return inSection;
  int row = findIniKey(tokens[0], count);
  // An unknown key and a wrong token count both give -1. The short circuit then keeps iniKeyRow
  // from returning a null row to call through.
  if (row < 0 || iniKeyRow(row)->parse(tokens, count) == 0) addBadIniLine(iniLineText, lineNumber);
  return inSection;
}

}  // namespace

// Only the pointer is kept, so the record and its tables must outlive every later call here.
void setConfigProgram(const ConfigProgram* program) {
  configProgram = program;
}

void initSettings(int argc, char** argv) {
  if (argc > 0 && argv != nullptr && argv[0] != nullptr) setProgramPath(argv[0]);

  unixSocketEntries = new vxList(1);
  tcpSocketEntries = new vxList(1);
  interfaceList = new vxStringList(1);
  // The program's tear-down deletes the loader; one that is still there is
  // kept rather than lost.
  if (peLoader == nullptr) peLoader = new PE_Lib(1);
  virusBaseMasks = new vxStringList(1);
  missingHeaders = new vxStringList(1);
  mainSettings = new VexorMainSettings;
  argumentList = new vxStringList(0);
  invalidOptions = new vxStringList(0);
  badIniLines = new vxList(0);
  obsoleteKeys = new vxList(0);

  // The lists and mainSettings have to exist by now, since defaults may go into them: a default
  // VirusBase mask has nowhere to go without its list.
  if (configProgram != nullptr && configProgram->setDefaults != nullptr) configProgram->setDefaults();
  // setDefaultSettings leaves TempPath alone, so its default is set here.
  copyPath(tempPath, "/tmp");

  if (argumentList != nullptr) {
    for (int i = 1; i < argc; ++i) argumentList->addString(argv[i]);
  }
  // Reads argumentList, so it has to follow the loop that fills it.
  prescanArguments();
}

int readIniFile(VexorMainSettings* settings) {
  BufferedFile* file = BufferedFile::open(iniPath, 0, nullptr, 0);
  if (file == nullptr) return -1;
  // The handlers of per-scan keys reach their target through this global, so it is set before the
  // first line is parsed. It keeps pointing at the caller's object after the return.
  currentSettings = settings != nullptr ? settings : mainSettings;
  // Makes the first line of each list key replace what an earlier file or the defaults put there,
  // while later lines add to it.
  resetListKeyMarks();
  uint32_t lineNumber = 1;
  bool inSection = false;
  for (;;) {
    uint32_t physicalLines = readIniLine(file, iniLine, sizeof iniLine);
    if (physicalLines == 0) break;
    if (!handleConditionLine(iniLine, lineNumber)) inSection = handleIniLine(iniLine, lineNumber, inSection);
    // Advancing by physical lines keeps the numbers true to the file: a logical line that starts
    // at 5 and spans three lines is reported as 5, and the next one is 8.
    lineNumber += physicalLines;
  }
  file->close();
  // Counts the whole list, which is not emptied here, so records from an earlier read are
  // included.
  return badIniLines != nullptr ? static_cast<int>(badIniLines->count()) : 0;
}

// With size 4, the line "abcdef" and its newline leave "abc" in the buffer and return 7. Counting
// bytes read rather than kept lets an empty line return 1, so that 0 can only mean the end of the
// file.
uint32_t readPhysicalLine(BufferedFile* file, char* buffer, uint32_t size) {
  uint32_t read = 0;
  uint32_t kept = 0;
  for (;;) {
    int c = file->getChar();
    if (c < 0) break;
    ++read;
    if (kept + 1 < size) buffer[kept++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  buffer[kept] = '\0';
  return read;
}

uint32_t readIniLine(BufferedFile* file, char* buffer, uint32_t size) {
  // Static because of its size; the function can therefore not be entered twice at once.
  static char physical[kIniLineSize];
  buffer[0] = '\0';
  uint32_t lines = 0;
  while (readPhysicalLine(file, physical, sizeof physical) > 0) {
    ++lines;
    char* start = physical;
    while (isLineSpace(*start)) ++start;
    size_t length = strlen(start);
    while (length > 0 && isLineSpace(start[length - 1])) --length;
    // The length test comes first because a blank line has no last character to look at; such a
    // line ends the logical line. Comments are recognised only later, so a comment ending in '\'
    // takes the next line with it.
    if (length == 0 || start[length - 1] != '\\') {
      appendCut(buffer, size, physical);
      return lines;
    }
    // "Key a\" followed by "b" becomes "Key a b": the blank keeps the two words apart. Continued
    // pieces go in trimmed, the last piece as it was read.
    start[length - 1] = ' ';
    start[length] = '\0';
    // A full buffer does not stop the loop, so the remaining continuation lines are still consumed
    // and counted rather than read as lines of their own.
    appendCut(buffer, size, start);
  }
  // Reached at the end of the file, either with nothing read or after a final line that ended in
  // '\'; the text gathered so far is then still handed over.
  return lines;
}

// The first row whose prefix matches decides, and no later row is tried if it rejects the
// argument. A short name must therefore stand after longer names that begin with it.
int parseCommandLine() {
  if (argumentList != nullptr && argumentList->core != nullptr) {
    for (void* item = argumentList->core->first(); item != nullptr; item = argumentList->core->next()) {
      const char* argument = static_cast<const char*>(item);
      if (strcmp(argument, "-ni") == 0) continue;
      if (argument[0] != '-' || configProgram == nullptr || configProgram->optionTable == nullptr) {
        addInvalidOption(argument);
        continue;
      }
      const char* text = argument + 1;
      uint32_t length = static_cast<uint32_t>(strlen(text));
      const CommandOption* option = configProgram->optionTable;
      while (option->compareLength != 0 && strncasecmp(text, option->name, option->compareLength) != 0) ++option;
      // The end row has to be ruled out before its handler could be called.
      if (option->compareLength == 0 || length > option->maxLength || option->handler(text, length) != 0)
        addInvalidOption(argument);
    }
  }
  return invalidOptions == nullptr || invalidOptions->count() == 0;
}

// Counted once and cached, so the shared table must not change length after the first call.
static int sharedIniKeyCount() {
  static int rows = -1;
  if (rows < 0) {
    rows = 0;
    while (sharedIniKeys[rows].key != nullptr) ++rows;
  }
  return rows;
}

// With 10 shared rows, row 12 is row 2 of the program's own table. That table is walked rather
// than indexed, so a row past its end gives null instead of a read beyond it.
const IniKey* iniKeyRow(int row) {
  if (row < 0) return nullptr;
  int shared = sharedIniKeyCount();
  if (row < shared) return &sharedIniKeys[row];
  if (configProgram == nullptr || configProgram->keyTable == nullptr) return nullptr;
  for (int own = 0; configProgram->keyTable[own].key != nullptr; ++own)
    if (own == row - shared) return &configProgram->keyTable[own];
  return nullptr;
}

int findIniKey(const char* key, int count) {
  if (configProgram == nullptr) return -1;
  for (int row = 0;; ++row) {
    const IniKey* entry = iniKeyRow(row);
    if (entry == nullptr) return -1;
    if (!isEqualNoCase(key, entry->key)) continue;
    // The search stops at the first row with this name, even when the count does not fit. A shared
    // key therefore hides a program key of the same name.
    return count >= entry->minTokens && count <= entry->maxTokens ? row : -1;
  }
}

int parseYesNo(const char* text) {
  if (text == nullptr) return -1;
  static const char* const kNo[] = {"No", "Off", "0"};
  static const char* const kYes[] = {"Yes", "On", "1"};
  for (const char* word : kNo) {
    if (isEqualNoCase(text, word)) return 0;
  }
  for (const char* word : kYes) {
    if (isEqualNoCase(text, word)) return 1;
  }
  return -1;
}

// Reads tokens[1] without seeing the count, so a row that uses this needs a minTokens of at least
// 2.
int parseYesNoKey(char** tokens, uint32_t* target) {
  int value = parseYesNo(tokens[1]);
  if (value < 0) return 0;
  *target = static_cast<uint32_t>(value);
  return 1;
}

void formatYesNoKey(char* buffer, uint32_t value) {
  strcpy(buffer, value != 0 ? "Yes" : "No");
}

// The length leaves out the leading '-': "-AB-" arrives as "AB-" with length 3 and stores 0. The
// letters are not checked here, as the option table has already matched them.
int parseSwitchOption(const char* argument, uint32_t length, uint32_t* target) {
  if (length == 2) {
    *target = 1;
    return 0;
  }
  if (length == 3 && argument[2] == '-') {
    *target = 0;
    return 0;
  }
  return -1;
}

void addInvalidOption(const char* argument) {
  if (invalidOptions != nullptr) invalidOptions->addString(argument);
}

void addBadIniLine(const char* text, uint32_t line) {
  if (badIniLines == nullptr) return;
  BadIniLine record = {};
  record.line = line;
  copyCut(record.text, kBadLineTextMax + 1, text);
  // The duplicate check walks the list itself, so this must not be called from inside another walk
  // over the bad lines. It keeps a second reading of an unchanged file from recording its bad
  // lines twice.
  for (const BadIniLine* seen = firstBadIniLine(); seen != nullptr; seen = nextBadIniLine()) {
    if (seen->line == line && isEqualNoCase(seen->text, record.text)) return;
  }
  badIniLines->add(&record, sizeof record);
}

void addObsoleteKey(const char* oldKey, const char* newKey) {
  if (obsoleteKeys == nullptr) return;
  ObsoleteKey record = {};
  copyCut(record.oldKey, sizeof record.oldKey, oldKey);
  copyCut(record.newKey, sizeof record.newKey, newKey);
  // There is no duplicate check here, so each call adds a record.
  obsoleteKeys->add(&record, sizeof record);
}

const char* firstInvalidOption() {
  return static_cast<const char*>(firstItem(invalidOptions));
}

const char* nextInvalidOption() {
  return static_cast<const char*>(nextItem(invalidOptions));
}

const BadIniLine* firstBadIniLine() {
  return static_cast<const BadIniLine*>(firstItem(badIniLines));
}

const BadIniLine* nextBadIniLine() {
  return static_cast<const BadIniLine*>(nextItem(badIniLines));
}

const ObsoleteKey* firstObsoleteKey() {
  return static_cast<const ObsoleteKey*>(firstItem(obsoleteKeys));
}

const ObsoleteKey* nextObsoleteKey() {
  return static_cast<const ObsoleteKey*>(nextItem(obsoleteKeys));
}

int reportSettingsErrors() {
  bool scanner = configProgram != nullptr && configProgram->reportStyle == kReportScanner;
  for (const BadIniLine* bad = firstBadIniLine(); bad != nullptr; bad = nextBadIniLine()) {
    printMessage(scanner ? "%s %u" : "%s: %u", coreMessage(kMsgInvalidIniLine), bad->line);
    endMessage(0);
  }
  // This call only tests for an entry; the scanner's loop starts again from the first, so none is
  // skipped.
  if (firstInvalidOption() != nullptr) {
    if (scanner) {
      printMessage("%s:", coreMessage(kMsgInvalidOption));
      for (const char* option = firstInvalidOption(); option != nullptr; option = nextInvalidOption()) {
        // Each argument is wrapped in two colour changes, the second restoring the text attribute,
        // so the blank before the next argument is printed in the normal colour.
        printMessage(" %c%c%s%c%c", kColourEscape, kScannerArgumentAttribute, option, kColourEscape,
                     kScannerTextAttribute);
      }
    } else {
      printMessage("%s!", coreMessage(kMsgInvalidOption));
    }
    endMessage(0);
  }
  if (!scanner) {
    for (const ObsoleteKey* key = firstObsoleteKey(); key != nullptr; key = nextObsoleteKey()) {
      // The message text is itself the format string, so every wording of it must take two
      // strings, the old key first.
      printMessage(coreMessage(kMsgObsoleteKey), key->oldKey, key->newKey);
      endMessage(0);
    }
  }
  return 0;
}

void freeSettings() {
  deleteAndClear(interfaceList);
  if (configProgram != nullptr && configProgram->freeConditions != nullptr) configProgram->freeConditions();
  deleteAndClear(unixSocketEntries);
  // Each entry owns its address block, so the blocks are freed while the list can still be walked.
  for (void* item = firstItem(tcpSocketEntries); item != nullptr; item = nextItem(tcpSocketEntries)) {
    TcpSocketEntry* entry = static_cast<TcpSocketEntry*>(item);
    freeBlock(entry->addresses);
    entry->addresses = nullptr;
  }
  deleteAndClear(tcpSocketEntries);
  // Has to precede the deletion: once mainSettings is null the comparison would fail and
  // currentSettings would keep pointing at freed memory. An object supplied by a caller is left in
  // place.
  if (currentSettings == mainSettings) currentSettings = nullptr;
  deleteAndClear(mainSettings);
  deleteAndClear(missingHeaders);
  deleteAndClear(virusBaseMasks);
  deleteAndClear(argumentList);
  deleteAndClear(invalidOptions);
  deleteAndClear(badIniLines);
  deleteAndClear(obsoleteKeys);
}
