/*
 * Drives the INI reader, the start-up and the error report through their global variables, and
 * checks what each leaves behind. A test hands text and arguments to the fixture's start or load
 * calls, which run the start-up and, for load, the read; it then compares settings, lists and
 * recorded bad lines. Single value parsers are called directly on small token arrays. Command-line
 * arguments are only collected at start-up, so the report tests call parseCommandLine themselves
 * before reportSettingsErrors. Because the state is global, tests that start more than once free
 * the settings in between, and anything a test installs must be undone in its tear-down.
 */
#include "config_reader.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "buffered_file.h"
#include "config_fixture.h"
#include "daemon_messages.h"
#include "message_output.h"
#include "message_table.h"
#include "temp_dir.h"

namespace {

using Numbers = std::vector<uint32_t>;

class IniReader : public ConfigTest {};

// Logical lines, sections and comments: which lines are bad, by number, and
// whether a probe key inside the section took effect.
TEST_F(IniReader, LinesSectionsAndCommentsByNumber) {
  // The numbers in bad are physical line numbers starting at 1, and a continued line goes by the
  // number of its first physical line. logTimeAfter tells whether the probe key was really
  // applied, which the bad lines alone would not show.
  struct Case {
    const char* name;
    std::string ini;
    Numbers bad;
    uint32_t logTimeAfter;  // LogTime is 1 by default
  };
  const Case cases[] = {
      {"a continued line is one line with three tokens, the next line two further",
       "[Daemon]\nLogTime = No \\\n  Yes\nBogus = 1\n", {2, 4}, 1},
      {"continued values belong to the key", "[Daemon]\nLogTime = \\\n No\nBogus\n", {4}, 0},
      {"a last line ending in a backslash without newline", "[Daemon]\nLogTime = No\nBogus = 1 \\", {3}, 0},
      {"a backslash alone continues into nothing at the end", "[Daemon]\nLogTime = No \\\n", {}, 0},
      {"CR LF line ends", "[Daemon]\r\nBogus\r\n\r\nLogTime = No\r\nBogus2\r\n", {2, 5}, 0},
      {"keys before any section or in another section are ignored",
       "Bogus = 1\nLogTime = No\n[Scanner]\nBogus = 2\nLogTime = No\n", {}, 1},
      {"the section name ignores case", "[daemon]\nLogTime = No\n", {}, 0},
      {"a section line with a second token is a bad line, and no section line",
       "[Daemon]\n[Daemon] x\nLogTime = No\n", {2}, 0},
      {"such a line outside the section is ignored", "[Daemon] x\nLogTime = No\n", {}, 1},
      {"comments", "[Daemon]\n# Bogus\n#Bogus = 1\n; Bogus\n   ; Bogus\nLogTime = No ; Bogus\n", {}, 0},
      {"another section closes it, the same opens it again",
       "[Daemon]\n[Other]\nBogus\nLogTime = No\n[DAEMON]\nBogus\n", {6}, 1},
      {"empty and blank lines count", "\n\n[Daemon]\n\n \t \nBogus\n", {6}, 1},
      {"an unknown key and a count outside the bounds", "[Daemon]\nLogTim = No\nLogTime\nLogTime = a b\n",
       {2, 3, 4}, 1},
      {"a line longer than the line buffer is one line", "[Daemon]\nBogus = " + std::string(20000, 'x') +
                                                             "\nLogTime = No\nBogus2\n",
       {2, 4}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one fixture, so each reload has to bring LogTime back to 1 first; otherwise
    // a No from one case would show up in the next. The result is the number of bad lines, 0 when
    // there are none.
    int result = reload(c.ini);
    EXPECT_EQ(badLineNumbers(), c.bad);
    EXPECT_EQ(result, static_cast<int>(c.bad.size()));
    EXPECT_EQ(logTime, c.logTimeAfter);
  }
}

TEST_F(IniReader, BadLineKeepsItsWholeLogicalTextCutTo1024Bytes) {
  // loadSection puts the section line in front, so the first line given here is number 2 and the
  // second, after the continuation, is number 4. The backslash and its line end turn into one
  // space, which with the blanks around them gives three between a and b.
  loadSection("Bogus = a \\\n b\nBogus = " + std::string(2000, 'y') + "\n");
  BadLines lines = badLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], (std::pair<uint32_t, std::string>{2, "Bogus = a   b\n"}));
  EXPECT_EQ(lines[1].first, 4u);
  // The cut counts the key too: "Bogus = " takes 8 bytes and 1016 of the 2000 y's fill up the
  // 1024. The newline is lost with the rest.
  EXPECT_EQ(lines[1].second, "Bogus = " + std::string(1016, 'y'));
}

TEST_F(IniReader, SameBadLineIsRecordedOnce) {
  EXPECT_EQ(loadSection("Bogus = 1\n"), 1);
  // Reading the file again meets the same line with the same number.
  EXPECT_EQ(readIniFile(nullptr), 1);
  // Both reads returned 1 although the list grew only once, so the result counts bad lines met,
  // not entries added. A duplicate needs the same number and the same text regardless of case, and
  // the text recorded first is the one kept. A change in either the number or the text makes a new
  // entry, as the next two calls show.
  addBadIniLine("BOGUS = 1\n", 2);
  EXPECT_EQ(badLines(), (BadLines{{2, "Bogus = 1\n"}}));
  addBadIniLine("Bogus = 1\n", 3);
  addBadIniLine("Bogus = 2\n", 2);
  EXPECT_EQ(badLineNumbers(), (Numbers{2, 3, 2}));
}

TEST_F(IniReader, MissingFileChangesNothing) {
  start();
  copyPath(iniPath, dir_.path("bin/none.ini").c_str());
  // Values that differ from a normal start: had the reader applied defaults or chosen its settings
  // object before opening the file, logTime would be 1 again or currentSettings would be set. The
  // result -1 keeps a missing file apart from a file with 0 bad lines.
  logTime = 0;
  currentSettings = nullptr;
  EXPECT_EQ(readIniFile(nullptr), -1);
  EXPECT_EQ(logTime, 0u);
  EXPECT_EQ(currentSettings, nullptr);
  EXPECT_TRUE(badLines().empty());
}

TEST_F(IniReader, PhysicalAndLogicalLines) {
  std::string text = "one\n  two \\\n\tthree\\\r\nfour\nlast \\";
  BufferedFile* file = BufferedFile::open(nullptr, 0, &text[0], static_cast<int>(text.size()));
  ASSERT_NE(file, nullptr);
  char line[kIniLineSize];
  // readIniLine returns how many physical lines it joined, which is what a caller adds to its line
  // number, and 0 with an empty string at the end. A backslash at the very end of the file still
  // becomes a space, so "last \" reads as "last" and two spaces.
  EXPECT_EQ(readIniLine(file, line, sizeof line), 1u);
  EXPECT_STREQ(line, "one\n");
  EXPECT_EQ(readIniLine(file, line, sizeof line), 3u);
  EXPECT_STREQ(line, "two  three four\n");
  EXPECT_EQ(readIniLine(file, line, sizeof line), 1u);
  EXPECT_STREQ(line, "last  ");
  EXPECT_EQ(readIniLine(file, line, sizeof line), 0u);
  EXPECT_STREQ(line, "");
  file->close();

  // A physical line longer than its buffer is cut, and the rest is dropped.
  std::string longText = "abcdefgh\nxy";
  file = BufferedFile::open(nullptr, 0, &longText[0], static_cast<int>(longText.size()));
  ASSERT_NE(file, nullptr);
  // Room for four characters and the terminator. Unlike readIniLine, readPhysicalLine returns the
  // bytes it consumed, here 8 letters and the newline, so 9 although only "abcd" is stored. The
  // next call therefore starts at "xy" and not at "efgh".
  char small[5];
  EXPECT_EQ(readPhysicalLine(file, small, sizeof small), 9u);
  EXPECT_STREQ(small, "abcd");
  EXPECT_EQ(readPhysicalLine(file, small, sizeof small), 2u);
  EXPECT_STREQ(small, "xy");
  EXPECT_EQ(readPhysicalLine(file, small, sizeof small), 0u);
  file->close();
}

TEST_F(IniReader, FindIniKeyTakesTheFirstRowOfTheKeyAndItsBounds) {
  start();
  // Searches the table by exact spelling from the top, giving the first row of a key. A key
  // missing from the table gives -2, which cannot be confused with findIniKey's -1 and so fails
  // the comparison.
  auto rowOf = [](const char* key) {
    for (int row = 0; iniKeyRow(row) != nullptr; ++row) {
      if (strcmp(iniKeyRow(row)->key, key) == 0) return row;
    }
    return -2;
  };
  // count includes the key itself: LogTime takes exactly 2, the key and one value, while
  // FilterRule takes 3 or 4. A known key with a count outside its bounds gives -1, the same as an
  // unknown key.
  struct Case {
    const char* key;
    int count;
    int row;
  };
  const Case cases[] = {
      {"LogTime", 2, rowOf("LogTime")},       {"logtime", 2, rowOf("LogTime")},
      {"LogTime", 1, -1},                     {"LogTime", 3, -1},
      {"ExcludePaths", 1, rowOf("ExcludePaths")}, {"Socket", 64, rowOf("Socket")},
      {"FilterRule", 2, -1},                  {"FilterRule", 3, rowOf("FilterRule")},
      {"FilterRule", 4, rowOf("FilterRule")}, {"FilterRule", 5, -1},
      {"Log", 2, -1},                         {"", 2, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(findIniKey(c.key, c.count), c.row) << c.key << " " << c.count;
}

TEST(IniValues, YesNoWords) {
  struct Case {
    const char* text;
    int value;
  };
  const Case cases[] = {{"Yes", 1}, {"yEs", 1}, {"On", 1}, {"1", 1}, {"No", 0}, {"OFF", 0}, {"0", 0},
                        {"", -1},   {"Y", -1},  {"01", -1}, {"true", -1}, {"Yes ", -1}};
  for (const Case& c : cases) EXPECT_EQ(parseYesNo(c.text), c.value) << c.text;
  EXPECT_EQ(parseYesNo(nullptr), -1);

  char word[] = "maybe";
  char key[] = "LogTime";
  char* tokens[] = {key, word};
  // Neither 0 nor 1, so a write by the refused word "maybe" would show. The value is taken from
  // tokens[1], and here 1 means accepted and 0 refused.
  uint32_t target = 7;
  EXPECT_EQ(parseYesNoKey(tokens, &target), 0);
  EXPECT_EQ(target, 7u);
  char off[] = "off";
  tokens[1] = off;
  EXPECT_EQ(parseYesNoKey(tokens, &target), 1);
  EXPECT_EQ(target, 0u);

  // Just large enough for "Yes" and its terminator. A nonzero value such as 5 is written as Yes,
  // not only 1.
  char buffer[4];
  formatYesNoKey(buffer, 5);
  EXPECT_STREQ(buffer, "Yes");
  formatYesNoKey(buffer, 0);
  EXPECT_STREQ(buffer, "No");
}

TEST(IniValues, SwitchOptions) {
  struct Case {
    const char* argument;
    int result;
    uint32_t after;  // starting from 7
  };
  // Here 0 means accepted and -1 refused, unlike parseYesNoKey. After the two letters nothing may
  // follow but a single minus: "FL" sets 1 and "FL-" sets 0, while "FL--" is refused and leaves
  // the 7 in place.
  const Case cases[] = {{"FL", 0, 1}, {"fl", 0, 1}, {"FL-", 0, 0}, {"FLX", -1, 7}, {"FL+", -1, 7},
                        {"FL--", -1, 7}, {"F", -1, 7}};
  for (const Case& c : cases) {
    uint32_t target = 7;
    EXPECT_EQ(parseSwitchOption(c.argument, static_cast<uint32_t>(strlen(c.argument)), &target), c.result)
        << c.argument;
    EXPECT_EQ(target, c.after) << c.argument;
  }
}

// A daemon whose condition hooks record what they get and refuse texts that
// begin with "BAD".
struct Condition {
  // Tells which hook was called, true for the part conditions; reject is the flag the reader
  // passed along. The comparison operator below lets gtest compare whole vectors of these.
  bool part;
  std::string text;
  int reject;
  bool operator==(const Condition& o) const { return part == o.part && text == o.text && reject == o.reject; }
};
// The hooks get no context argument, so what they record has to live at namespace scope. It
// outlasts a test, and ConditionLines clears it before each one.
std::vector<Condition> conditions;
int conditionsFreed;

// The text is recorded before it is judged, so refused conditions appear in the list as well.
// Returning 0 makes the reader treat the line as bad.
int recordMessageCondition(const char* text, int reject) {
  conditions.push_back({false, text, reject});
  return strncmp(text, "BAD", 3) != 0;
}
int recordPartCondition(const char* text, int reject) {
  conditions.push_back({true, text, reject});
  return strncmp(text, "BAD", 3) != 0;
}
void countFreedConditions() { ++conditionsFreed; }

// The two condition hooks have the same signature, so swapping them would still compile; only the
// part flag in the recorded conditions would reveal it.
const ConfigProgram kDaemonWithConditions = {
    "[Daemon]",          iniKeyTable,         optionTable,         kReportDaemon,
    setDefaultSettings,  recordMessageCondition, recordPartCondition, countFreedConditions,
};

class ConditionLines : public ConfigTest {
 protected:
  void SetUp() override {
    ConfigTest::SetUp();
    conditions.clear();
    conditionsFreed = 0;
  }
};

TEST_F(ConditionLines, GoToTheHooksInAnySection) {
  setConfigProgram(&kDaemonWithConditions);
  // The keyword is matched by its beginning and without regard to case, so RejectConditional
  // counts as RejectCondition with the text "al y". Blanks before and after the keyword are
  // skipped, here also the bytes A0 and FF, but an equals sign stays in the text. The first
  // condition stands before any section and the second in a foreign one, and both still arrive.
  load("AcceptCondition From = x\n"
       "[Other]\n"
       " \t\xA0RejectCondition=Subject\n"
       "[Daemon]\n"
       "acceptpartcondition  \xFF a \\\n b\n"
       "RejectPartCondition BAD one\n"
       "RejectConditional y\n"
       "LogTime = No\n");
  const std::vector<Condition> expected = {
      {false, "From = x\n", 0}, {false, "=Subject\n", 1}, {true, "a   b\n", 0},
      {true, "BAD one\n", 1},   {false, "al y\n", 1},
  };
  EXPECT_EQ(conditions, expected);
  // A refused condition is a bad line with the text after its keyword.
  EXPECT_EQ(badLines(), (BadLines{{7, "BAD one\n"}}));
  // An ordinary key after all the condition lines still takes effect, so neither the hooks nor the
  // refused line ended the section.
  EXPECT_EQ(logTime, 0u);
  freeSettings();
  EXPECT_EQ(conditionsFreed, 1);
}

TEST_F(ConditionLines, WithoutHooksAreLookedUpAsKeys) {
  static const ConfigProgram withoutHooks = {
      "[Daemon]", iniKeyTable, optionTable, kReportDaemon, setDefaultSettings, nullptr, nullptr, nullptr,
  };
  setConfigProgram(&withoutHooks);
  loadSection("AcceptCondition From = x\nRejectPartCondition x\n");
  EXPECT_EQ(badLineNumbers(), (Numbers{2, 3}));
  EXPECT_TRUE(conditions.empty());
}

// The start-up looks at PATH and HOME, which belong to the whole process, so they are saved and
// put back around each test.
class SettingsStartUp : public ConfigTest {
 protected:
  void SetUp() override {
    ConfigTest::SetUp();
    const char* path = getenv("PATH");
    const char* home = getenv("HOME");
    // Copied, because a later setenv may invalidate the pointer getenv returned. The had flags
    // keep an unset variable apart from an empty one, so that restore removes the former instead
    // of setting it to nothing.
    savedPath_ = path != nullptr ? path : "";
    savedHome_ = home != nullptr ? home : "";
    hadPath_ = path != nullptr;
    hadHome_ = home != nullptr;
  }
  void TearDown() override {
    restore("PATH", hadPath_, savedPath_);
    restore("HOME", hadHome_, savedHome_);
    ConfigTest::TearDown();
  }
  static void restore(const char* name, bool had, const std::string& value) {
    if (had) {
      setenv(name, value.c_str(), 1);
    } else {
      unsetenv(name);
    }
  }

  // Starts with argv[0] as given (the fixture's own start puts the program
  // file there).
  void startAs(const char* argv0) {
    // Held in a member because programPath may point straight at argv[0] after initSettings
    // returns; the tests compare those two pointers.
    argv0_ = argv0;
    char* argv[] = {&argv0_[0], nullptr};
    initSettings(1, argv);
  }

  std::string makeProgram(const std::string& relative, mode_t mode) {
    std::string path = dir_.writeFile(relative, "#!/bin/sh\n");
    chmod(path.c_str(), mode);
    return path;
  }

  std::string argv0_;
  std::string savedPath_, savedHome_;
  bool hadPath_ = false, hadHome_ = false;
};

TEST_F(SettingsStartUp, ProgramPathResolvedOrFoundInPath) {
  dir_.makeDir("a");
  dir_.makeDir("b");
  dir_.makeDir("n");
  makeProgram("n/vexord", 0644);  // not executable: skipped
  std::string inA = makeProgram("a/vexord", 0755);
  makeProgram("b/vexord", 0755);

  // The search has to get past empty entries, a directory that does not exist and a file without
  // execute permission before it reaches a. Since b holds a program of the same name, the result
  // also shows that the first match wins.
  setenv("PATH", ("::" + dir_.path("missing") + "::" + dir_.path("n") + ":" + dir_.path("a") + ":" +
                  dir_.path("b") + ":")
                     .c_str(),
         1);
  startAs("vexord");
  EXPECT_STREQ(programPath, inA.c_str());
  freeSettings();

  startAs("notthere");
  // Compares pointers, not text: when the search fails, programPath is argv[0] itself and not a
  // copy.
  EXPECT_EQ(programPath, argv0_.c_str());
  freeSettings();

  unsetenv("PATH");
  startAs("vexord");
  EXPECT_EQ(programPath, argv0_.c_str());
  freeSettings();

  setenv("HOME", dir_.root().c_str(), 1);
  startAs("~/a/vexord");
  EXPECT_STREQ(programPath, inA.c_str());
  freeSettings();

  // A name with a slash is resolved without a search, PATH being unset by now, and the doubled
  // slash disappears from the result.
  startAs((dir_.root() + "//a/vexord").c_str());
  EXPECT_STREQ(programPath, inA.c_str());
}

TEST_F(SettingsStartUp, MakesTheListsAndTheDefaults) {
  // Spoils two values beforehand, so that the checks on them below prove the start-up wrote the
  // defaults and did not merely find them there.
  logTime = 0;
  copyPath(tempPath, "/elsewhere");
  start({"-x", "word", "-ni"});
  EXPECT_NE(mainSettings, nullptr);
  EXPECT_NE(peLoader, nullptr);
  EXPECT_NE(unixSocketEntries, nullptr);
  EXPECT_NE(tcpSocketEntries, nullptr);
  EXPECT_EQ(items(interfaceList), Strings{});
  EXPECT_EQ(items(missingHeaders), Strings{});
  EXPECT_EQ(items(virusBaseMasks), Strings{"/var/vexor/bases/*.vdb"});
  // The program name is left out, and the rest is kept in order, including words that are no
  // options. Nothing has been judged yet, which is why the invalid list is still empty although
  // "-x" is later reported as invalid.
  EXPECT_EQ(items(argumentList), (Strings{"-x", "word", "-ni"}));
  EXPECT_EQ(logTime, 1u);
  EXPECT_STREQ(tempPath, "/tmp");
  EXPECT_TRUE(invalid().empty());
}

TEST_F(SettingsStartUp, IniArgumentsChooseTheFileBeforeItIsRead) {
  struct Case {
    Strings arguments;
    std::string iniPath;
  };
  const std::string a = dir_.writeFile("a.ini", "[Daemon]\nLogTime = No\n");
  const std::string b = dir_.writeFile("b.ini", "[Daemon]\nLogInfo = No\n");
  // The separator may be an equals sign or a colon, and the last file named wins. "-ini-x" has
  // neither separator and leaves the path alone, and a path of 1100 characters is cut to 1024.
  const Case cases[] = {
      {{"-ini=" + a}, a},
      {{"-INI:" + a, "-ini=" + b}, b},
      {{"-ini=" + b, "-ni", "-ini-x"}, b},
      {{"-ini=" + std::string(1100, 'p')}, std::string(1024, 'p')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments[0]);
    copyPath(iniPath, "/nowhere.ini");
    start(c.arguments);
    EXPECT_EQ(std::string(iniPath), c.iniPath);
    freeSettings();
  }
  // The settings come from a.ini and not from the empty text passed to load: LogTime is No there,
  // while LogInfo, which only b.ini turns off, keeps its default.
  load("", {"-ini=" + a});
  EXPECT_EQ(logTime, 0u);
  EXPECT_EQ(logInfo, 1u);
}

TEST_F(SettingsStartUp, FreeSettingsLeavesNothing) {
  // Puts something into the socket, interface, header and bad-line lists first, so that the
  // tear-down has real entries to release and not just empty lists.
  loadSection("Socket = 3000 10.0.0.1\nSocket = /tmp/s\nInterfaces = 1.2.3.4\nMissingHeader = From\nBogus\n");
  ASSERT_EQ(currentSettings, mainSettings);
  freeSettings();
  EXPECT_EQ(mainSettings, nullptr);
  EXPECT_EQ(currentSettings, nullptr);
  EXPECT_EQ(tcpSocketEntries, nullptr);
  EXPECT_EQ(unixSocketEntries, nullptr);
  EXPECT_EQ(interfaceList, nullptr);
  EXPECT_EQ(missingHeaders, nullptr);
  EXPECT_EQ(virusBaseMasks, nullptr);
  EXPECT_EQ(argumentList, nullptr);
  EXPECT_EQ(invalidOptions, nullptr);
  EXPECT_EQ(badIniLines, nullptr);
  EXPECT_EQ(obsoleteKeys, nullptr);
  EXPECT_EQ(firstBadIniLine(), nullptr);
  EXPECT_EQ(firstInvalidOption(), nullptr);
  EXPECT_EQ(firstObsoleteKey(), nullptr);
  // The loader is the program's to delete.
  EXPECT_NE(peLoader, nullptr);

  // Settings read into another object stay current after the tear-down.
  load("[Daemon]\n");
  // freeSettings clears currentSettings only when it refers to the object being freed. This one
  // lives on the stack, so the test resets the pointer itself before the object goes away.
  VexorMainSettings other;
  readIniFile(&other);
  freeSettings();
  EXPECT_EQ(currentSettings, &other);
  currentSettings = nullptr;
}

// The report's lines, through the message output into a log file.
class SettingsReport : public ConfigTest {
 protected:
  void SetUp() override {
    ConfigTest::SetUp();
    setMessageCatalog(&daemonMessageCatalog);
    ASSERT_EQ(initMessageTable(), 1);
  }
  void TearDown() override {
    resetOutputBuffer();
    resetLogBuffer();
    // The screen is a local of the test body and already destroyed here, so the global must not
    // keep pointing at it.
    textVideo = nullptr;
    freeMessageTable();
    ConfigTest::TearDown();
  }

  // After the start-up's defaults: lines to a file, without time stamps.
  void logToTempFile() {
    syslogMode = 0;
    logTime = 0;
    logToFile = 1;
    outputMode = kOutputQuiet;
    copyPath(logFileName, dir_.path("report.log").c_str());
  }
  std::string logged() const { return readWholeFile(dir_.path("report.log")); }
};

TEST_F(SettingsReport, DaemonWording) {
  load("[Daemon]\nBogus\nUserID = 10\n\nInterfaces = 1.2.3.4\nAlsoBogus\n", {"-x", "word", "-FL"});
  EXPECT_EQ(parseCommandLine(), 0);
  logToTempFile();
  // The result is 0 with errors as well as without, so it does not tell whether anything was
  // reported. This wording gives one line for both bad arguments and does not name them.
  EXPECT_EQ(reportSettingsErrors(), 0);
  EXPECT_EQ(logged(),
            "Invalid line in INI-file: 2\n"
            "Invalid line in INI-file: 6\n"
            "Invalid command-line option!\n"
            "Warning: ini-file key 'UserID' is obsolete, use 'User'!\n"
            "Warning: ini-file key 'Interfaces' is obsolete, use 'Socket'!\n");
}

TEST_F(SettingsReport, NothingWithoutErrors) {
  load("[Daemon]\nLogTime = Yes\n", {"-FL"});
  EXPECT_EQ(parseCommandLine(), 1);
  logToTempFile();
  EXPECT_EQ(reportSettingsErrors(), 0);
  EXPECT_EQ(logged(), "");
}

// A screen that keeps the raw lines it is handed, colour escapes included.
class LineRecorder : public vxTextVideo {
 public:
  // Stores a copy of the text, so the lines can still be compared after the caller has reused its
  // buffer. The attribute is dropped, and newLine does nothing, so only text lines are counted.
  void writeColoured(const char* s, int attr) override { lines.push_back(s); }
  void newLine(int flag, int attr) override {}
  std::vector<std::string> lines;
};

// The daemon's tables with the scanner's report.
const ConfigProgram kScannerReport = {"[Daemon]", iniKeyTable, optionTable, kReportScanner,
                                      setDefaultSettings, nullptr, nullptr, nullptr};

TEST_F(SettingsReport, ScannerWording) {
  setConfigProgram(&kScannerReport);
  load("[Daemon]\nBogus\nUserID = 10\n", {"-x", "word"});
  parseCommandLine();
  logToTempFile();
  // Has to follow logToTempFile, which sets the quiet mode. With the terminal mode on, each line
  // goes to the screen and to the log, and both forms can be compared.
  outputMode = kOutputTerminal;
  LineRecorder screen;
  textVideo = &screen;
  reportSettingsErrors();
  EXPECT_EQ(screen.lines, (std::vector<std::string>{"Invalid line in INI-file 2",
                                                    "Invalid command-line option: \x01\x0B-x\x01\x03 "
                                                    "\x01\x0Bword\x01\x03"}));
  // No obsolete keys, and the log has the lines without their colours.
  EXPECT_EQ(logged(), "Invalid line in INI-file 2\nInvalid command-line option: -x word\n");
}

}  // namespace
