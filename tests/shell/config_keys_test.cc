/*
 * Checks the daemon's INI keys: the table that describes them, the defaults, and what each value
 * does to the settings. A test writes an INI file, runs a start-up that reads it, and then
 * compares the globals, the lists in the settings and the recorded line numbers of refused values.
 * Most cases begin with a fresh start-up, which restores most values but not those meant to last
 * for the whole program, so a few expectations depend on an earlier case or avoid such values.
 */
#include "config_keys.h"

#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config_fixture.h"
#include "file_io.h"
#include "log.h"
#include "settings.h"
#include "settings_globals.h"
#include "text_video.h"

namespace {

using Numbers = std::vector<uint32_t>;

class ConfigKeys : public ConfigTest {
 protected:
  struct Case {
    const char* name;
    std::string lines;  // inside the section, from line 2
    Numbers bad;
    std::function<void()> check;
  };

  // Each case is read by a start-up of its own.
  void run(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      reload("[Daemon]\n" + c.lines);
      // Compared for each case, so an empty list also states that all lines were accepted.
      EXPECT_EQ(badLineNumbers(), c.bad);
      c.check();
    }
  }

  static Strings extensions() { return items(mainSettings->extensions); }
  static Strings masks() { return items(mainSettings->masks); }
  static std::string text(const char* buffer) { return buffer; }
};

// The rows in the daemon's order: the scanner repeats the rows up to
// RecodeChar, and a reader finds the first row of a key.
TEST_F(ConfigKeys, TableHoldsEveryKeyInOrderWithItsBounds) {
  // The bounds count the key as a token: 2 to 2 means exactly one value. FilterRule with 3 to 4
  // takes two or three values, and the 0 of ExcludePaths lets the key stand alone.
  struct Row {
    const char* key;
    int minTokens, maxTokens;
  };
  const Row expected[] = {
      {"FilesTypes", 2, 255}, {"UserMasks", 2, 255}, {"ScanFiles", 2, 2}, {"HeuristicAnalysis", 2, 2},
      {"CheckPackedFiles", 2, 2}, {"CheckArchives", 2, 2}, {"CheckEMailFiles", 2, 2}, {"RenameFilesTo", 2, 2},
      {"MoveFilesTo", 2, 2}, {"ExcludePaths", 0, 255}, {"VirusBase", 2, 255}, {"LogToFile", 2, 2},
      {"OverwriteLog", 2, 2}, {"LogScanned", 2, 2}, {"LogPacked", 2, 2}, {"LogArchived", 2, 2},
      {"LogFileName", 2, 2}, {"LogEncoding", 2, 2}, {"LngFileName", 2, 2}, {"TempPath", 2, 2},
      {"MaxFileSizeToExtract", 2, 2}, {"ShowProgressBar", 2, 2}, {"ProgressBar", 2, 2},
      {"ProgressBarColor", 2, 2}, {"ScanPriority", 2, 2}, {"EnginePath", 2, 2}, {"UseDiskForSwap", 2, 2},
      {"UseMaxMemory", 2, 2}, {"LimitLog", 2, 2}, {"MaxLogSize", 2, 2}, {"OutputMode", 2, 2},
      {"Interfaces", 2, 255}, {"User", 2, 2}, {"UserID", 2, 2}, {"GroupID", 2, 2}, {"SocketMode", 2, 2},
      {"ErrorLevel", 2, 2}, {"DaemonPort", 2, 2}, {"SocketTimeout", 2, 2}, {"FileTimeout", 2, 2},
      {"FollowLinks", 2, 2}, {"SocketReuseAddr", 2, 2}, {"PidFile", 2, 2}, {"SocketFile", 2, 2},
      {"Socket", 2, 255}, {"MaxArchiveLevel", 2, 2}, {"UpdatePath", 2, 2}, {"BusyFile", 2, 2},
      {"MaxChildren", 2, 2}, {"LogTime", 2, 2}, {"SyslogFacility", 2, 2}, {"SyslogPriority", 2, 2},
      {"LogInfo", 2, 2}, {"LogStatistics", 2, 2}, {"MaxCompressionRatio", 2, 2},
      {"CompressionCheckThreshold", 2, 2}, {"AlertPath", 2, 2}, {"EnableDeleteArchiveAction", 2, 2},
      {"RecodeNonprintable", 2, 2}, {"RecodeMode", 2, 2}, {"RecodeChar", 2, 2}, {"FilterRule", 3, 4},
      {"ScanEncodedHeaders", 2, 2}, {"MissingHeader", 2, 255}, {"FilterParts", 2, 2}, {"DebugFilter", 2, 2},
      {"DebugConditions", 2, 2}, {"DebugMail", 2, 2}, {"RunForeground", 2, 2}, {"StopOnFirstInfected", 2, 2},
      {"PreFork", 2, 2}, {"SocketAccess", 2, 2}, {"BackupFilesTo", 2, 2}, {"LogInfected", 2, 2},
      {"LogProcessInfo", 2, 2}, {"ListeningQueue", 2, 2},
  };
  size_t row = 0;
  for (; iniKeyRow(int(row)) != nullptr; ++row) {
    // Stops before an additional row would be compared with something past the end of expected;
    // the count after the loop catches a table that is too short.
    ASSERT_LT(row, std::size(expected));
    const IniKey& key = *iniKeyRow(int(row));
    EXPECT_STREQ(key.key, expected[row].key);
    EXPECT_EQ(key.minTokens, expected[row].minTokens) << expected[row].key;
    EXPECT_EQ(key.maxTokens, expected[row].maxTokens) << expected[row].key;
    EXPECT_NE(key.parse, nullptr) << expected[row].key;
  }
  EXPECT_EQ(row, std::size(expected));
}

// Proves that a start-up resets values, rather than that they happened to be at their defaults
// already.
TEST_F(ConfigKeys, DefaultsOfEveryValue) {
  // Every value away from its default first, then a start-up without keys.
  loadSection("FilesTypes = A\nUserMasks = B\nScanFiles = ByMasks\nRenameFilesTo = x\nMoveFilesTo = m\n"
              "VirusBase = /v\nLogToFile = No\nOverwriteLog = Yes\nLogScanned = Yes\nLogPacked = No\n"
              "LogArchived = No\nLogFileName = l.log\nLogEncoding = windows-1251\nLngFileName = x.lng\n"
              "TempPath = t\nMaxFileSizeToExtract = 1\nScanPriority = 5\nEnginePath = /e\nUseDiskForSwap = No\n"
              "LimitLog = Yes\nMaxLogSize = 1\nOutputMode = Quiet\nUser = u\nSocketMode = UNIX\n"
              "ErrorLevel = New\nDaemonPort = 1\nSocketTimeout = 1\nFileTimeout = 1\nFollowLinks = Yes\n"
              "SocketReuseAddr = Yes\nPidFile = /p\nSocketFile = /s\nMaxArchiveLevel = 1\nBusyFile = /b\n"
              "LogTime = No\nLogInfo = No\nLogStatistics = No\nMaxCompressionRatio = 1\n"
              "CompressionCheckThreshold = 1\nAlertPath = /a\nEnableDeleteArchiveAction = Yes\n"
              "RecodeNonprintable = No\nRecodeMode = QP\nRecodeChar = x\nScanEncodedHeaders = Yes\n"
              "FilterParts = Yes\nDebugFilter = Yes\nDebugConditions = Yes\nDebugMail = Yes\n"
              "StopOnFirstInfected = Yes\nPreFork = Yes\nBackupFilesTo = /k\nLogInfected = No\n"
              "LogProcessInfo = No\nListeningQueue = 1\n");
  // A refused line would leave its value at the default, and the check after the reload would then
  // prove nothing about it.
  ASSERT_TRUE(badLines().empty());
  // These two are moved by hand, as the text above has no key for them.
  debugLevel = 3;
  applicationSpareWord = 9;
  reload("[Daemon]\n");
  EXPECT_EQ(extensions().size(), size_t(kBuiltInExtensionCount));
  EXPECT_EQ(masks().size(), size_t(kBuiltInExtensionCount));
  EXPECT_EQ(mainSettings->fileSelection, FileSelection::All);
  EXPECT_EQ(text(renameFilesTo), "#??");
  EXPECT_EQ(text(moveFilesTo), "infected");
  EXPECT_EQ(items(virusBaseMasks), Strings{"/var/vexor/bases/*.vdb"});
  EXPECT_EQ(syslogMode, 1u);
  EXPECT_EQ(text(logFileName), "/var/vexor/log/vexor.log");
  EXPECT_EQ(text(lngFileName), "");
  EXPECT_EQ(text(tempPath), "/tmp");
  EXPECT_EQ(text(enginePath), "/usr/local/vexor/lib/vexor32.dll");
  EXPECT_EQ(text(pidFile), "/var/vexor/run/vexord.pid");
  EXPECT_EQ(text(socketFile), "/var/vexor/run/.vexord");
  // Joined into one string, which is empty only if all four are.
  EXPECT_EQ(text(userName) + text(busyFile) + text(alertPath) + text(backupFilesTo), "");
  // Built after the reload because the vector copies the numbers; it would not follow later
  // changes to the globals.
  const std::vector<std::pair<const char*, uint32_t>> words = {
      {"LogToFile", logToFile}, {"OverwriteLog", overwriteLog}, {"LogScanned", logScanned},
      {"LogPacked", logPacked}, {"LogArchived", logArchived}, {"LogEncoding", logEncoding},
      {"MaxFileSizeToExtract", maxFileSizeToExtract}, {"UseDiskForSwap", useDiskForSwap},
      {"LimitLog", limitLog}, {"MaxLogSize", maxLogSize}, {"SocketMode", socketMode},
      {"ErrorLevel", errorLevel}, {"DaemonPort", daemonPort}, {"SocketTimeout", socketTimeout},
      {"FileTimeout", fileTimeout}, {"FollowLinks", followLinks}, {"SocketReuseAddr", socketReuseAddr},
      {"MaxArchiveLevel", maxArchiveLevel}, {"LogTime", logTime}, {"LogInfo", logInfo},
      {"LogStatistics", logStatistics}, {"MaxCompressionRatio", maxCompressionRatio},
      {"CompressionCheckThreshold", compressionCheckThreshold},
      {"EnableDeleteArchiveAction", enableDeleteArchiveAction}, {"RecodeNonprintable", recodeNonprintable},
      {"RecodeMode", recodeMode}, {"ScanEncodedHeaders", scanEncodedHeaders}, {"FilterParts", filterParts},
      {"DebugFilter", debugFilter}, {"DebugConditions", debugConditions}, {"DebugMail", debugMail},
      {"StopOnFirstInfected", stopOnFirstInfected}, {"PreFork", preFork}, {"LogInfected", logInfected},
      {"LogProcessInfo", logProcessInfo},
  };
  // Matched to words by position, so a new entry needs its default at the same index in this list.
  // The length check catches a forgotten entry but not two that are swapped.
  const std::vector<uint32_t> defaults = {1, 0, 0, 1, 1, 0, kNoLimit, 1, 0, 512, kSocketModeTcp, 0, 3000, 10,
                                          30, 0, 0, 0, 1, 1, 1, kNoLimit, kNoLimit, 0, 1, kRecodeReplace, 0,
                                          0, 0, 0, 0, 0, 0, 1, 1};
  ASSERT_EQ(words.size(), defaults.size());
  for (size_t i = 0; i < words.size(); ++i) EXPECT_EQ(words[i].second, defaults[i]) << words[i].first;
  EXPECT_EQ(scanPriority, 0);
  EXPECT_EQ(listeningQueue, 128);
  EXPECT_EQ(recodeChar, '_');
  EXPECT_EQ(outputMode, kOutputTerminal);
  EXPECT_EQ(debugLevel, 0);
  EXPECT_EQ(applicationSpareWord, 0u);
}

TEST_F(ConfigKeys, SwitchesAndWords) {
  run({
      {"switch words", "LogTime = Off\nLogInfected = 0\nFollowLinks = yes\nPreFork = ON\nLogScanned = 1\n"
                       "DebugMail = maybe\nHeuristicAnalysis = No\nCheckPackedFiles = no\nCheckArchives = 0\n"
                       "CheckEMailFiles = off\n",
       {7},
       [] {
         EXPECT_EQ(logTime, 0u);
         EXPECT_EQ(logInfected, 0u);
         EXPECT_EQ(followLinks, 1u);
         EXPECT_EQ(preFork, 1u);
         EXPECT_EQ(logScanned, 1u);
         EXPECT_EQ(debugMail, 0u);
         EXPECT_EQ(mainSettings->heuristicAnalysis, 0u);
         EXPECT_EQ(mainSettings->checkPackedFiles, 0u);
         EXPECT_EQ(mainSettings->checkArchives, 0u);
         EXPECT_EQ(mainSettings->checkMailFiles, 0u);
       }},
      {"words", "ScanFiles = bymasks\nLogEncoding = Windows-1251\nSocketMode = unix\nErrorLevel = New\n"
                "RecodeMode = QP\nSyslogFacility = Local7\nSyslogPriority = info\nOutputMode = quiet\n"
                "ScanFiles = Some\nOutputMode = Loud\n",
       {10, 11},
       [] {
         EXPECT_EQ(mainSettings->fileSelection, FileSelection::ByMasks);
         EXPECT_EQ(logEncoding, 1u);
         EXPECT_EQ(socketMode, kSocketModeUnix);
         EXPECT_EQ(errorLevel, 1u);
         EXPECT_EQ(recodeMode, kRecodeQuotedPrintable);
         // Syslog facilities are stored in their shifted form, the number times 8: Local7 is 23,
         // so 184. Priorities stay plain numbers, with Info as 6.
         EXPECT_EQ(syslogFacility, 184u);
         EXPECT_EQ(syslogPriority, 6u);
         EXPECT_EQ(outputMode, kOutputQuiet);
       }},
      {"more words", "ScanFiles = ByType\nRecodeMode = QuotedPrintable\nSyslogFacility = Kernel\n"
                     "SyslogPriority = Notice\nOutputMode = Terminal\nSocketMode = TCP\n",
       {},
       [] {
         EXPECT_EQ(mainSettings->fileSelection, FileSelection::ByType);
         // The long spelling gives the same mode as the "QP" of the case before.
         EXPECT_EQ(recodeMode, kRecodeQuotedPrintable);
         EXPECT_EQ(syslogFacility, 0u);
         EXPECT_EQ(syslogPriority, 5u);
         EXPECT_EQ(outputMode, kOutputTerminal);
         EXPECT_EQ(socketMode, kSocketModeTcp);
       }},
  });
  struct Facility {
    const char* word;
    uint32_t value;
  };
  // One start-up per word, with values that are again multiples of 8, such as 19 * 8 = 152 for
  // Local3.
  for (Facility f : {Facility{"User", 8}, {"Mail", 16}, {"Daemon", 24}, {"Local0", 128}, {"Local3", 152}}) {
    reload(std::string("[Daemon]\nSyslogFacility = ") + f.word + "\n");
    EXPECT_EQ(syslogFacility, f.value) << f.word;
  }
}

TEST_F(ConfigKeys, SwitchRowsWriteTheirValue) {
  loadSection("LogTime = No\nCheckArchives = Yes\n");
  // Just large enough for "Yes" and its terminator, the longer of the two words a switch row
  // writes.
  char buffer[4];
  iniKeyRow(findIniKey("LogTime", 2))->format(buffer);
  EXPECT_STREQ(buffer, "No");
  iniKeyRow(findIniKey("CheckArchives", 2))->format(buffer);
  EXPECT_STREQ(buffer, "Yes");
}

TEST_F(ConfigKeys, PathsAndNames) {
  const std::string longValue(1500, 'p');
  // Values are stored as written, so a relative name such as "quarantine" stays relative. Quotes
  // keep a value with a space together as one token, which matters because these keys take exactly
  // one value.
  run({
      {"as given", "EnginePath = /opt/e.dll\nPidFile = \"/run/with space.pid\"\nMoveFilesTo = quarantine\n"
                   "User = nobody\nBusyFile = /tmp/busy\nLngFileName = de.lng\nBackupFilesTo = /b\n"
                   "AlertPath = /a\nSocketFile = /s\nUpdatePath = anything\n",
       {},
       [] {
         EXPECT_EQ(text(enginePath), "/opt/e.dll");
         EXPECT_EQ(text(pidFile), "/run/with space.pid");
         EXPECT_EQ(text(moveFilesTo), "quarantine");
         EXPECT_EQ(text(userName), "nobody");
         EXPECT_EQ(text(busyFile), "/tmp/busy");
         EXPECT_EQ(text(lngFileName), "de.lng");
         EXPECT_EQ(text(backupFilesTo), "/b");
         EXPECT_EQ(text(alertPath), "/a");
         EXPECT_EQ(text(socketFile), "/s");
       }},
      {"cut to 1024 characters, still ended", "EnginePath = " + longValue + "\nUser = " + longValue + "\n",
       {},
       [&] {
         // The 1500 characters are shortened to the first 1024 without a bad line, and the
         // comparison as a C string also shows that the terminator follows them.
         EXPECT_EQ(text(enginePath), longValue.substr(0, 1024));
         EXPECT_EQ(text(userName), longValue.substr(0, 1024));
       }},
  });
}

TEST_F(ConfigKeys, RenameFilesTo) {
  struct Case {
    const char* value;
    bool accepted;
  };
  const Case cases[] = {{"V??", true}, {"?V?", true}, {"x", true},    {"???", false}, {"?", false},
                        {"a.b", false}, {"a*", false}, {"abcd", false}, {"\"\"", false}};
  for (const Case& c : cases) {
    reload(std::string("[Daemon]\nRenameFilesTo = ") + c.value + "\n");
    EXPECT_EQ(badLineNumbers().empty(), c.accepted) << c.value;
    EXPECT_EQ(text(renameFilesTo), c.accepted ? c.value : "#??") << c.value;
    EXPECT_EQ(renameFilesTo[3], '\0');
  }
  reload("[Daemon]\nRenameFilesTo = abc\nRenameFilesTo = x\n");
  // Compares all four bytes: after "abc" the shorter "x" must clear the rest, or 'b' and 'c' would
  // remain behind the terminator.
  EXPECT_EQ(std::string(renameFilesTo, 4), std::string("x\0\0\0", 4));
}

TEST_F(ConfigKeys, Lists) {
  run({
      {"the first line of a key empties the list, the next adds to it",
       "FilesTypes = TXT, DOC\nVirusBase = /a/*.vdb\nFilesTypes = PDF\nVirusBase = /b/*.vdb /c\n"
       "UserMasks = *.x\nMissingHeader = From Subject\nInterfaces = 10.0.0.1\nInterfaces = 10.0.0.2\n",
       {},
       [] {
         // Lines of one key need not be adjacent. The first FilesTypes drops the built-in
         // extensions, and PDF, two lines later, joins TXT and DOC although a VirusBase line
         // stands between them. Commas and spaces both separate values.
         EXPECT_EQ(extensions(), (Strings{"TXT", "DOC", "PDF"}));
         EXPECT_EQ(items(virusBaseMasks), (Strings{"/a/*.vdb", "/b/*.vdb", "/c"}));
         EXPECT_EQ(masks(), Strings{"*.x"});
         EXPECT_EQ(items(missingHeaders), (Strings{"From", "Subject"}));
         EXPECT_EQ(items(interfaceList), (Strings{"10.0.0.1", "10.0.0.2"}));
       }},
      {"without the keys the defaults stay", "LogTime = Yes\n", {},
       [] {
         EXPECT_EQ(extensions().size(), size_t(kBuiltInExtensionCount));
         EXPECT_EQ(items(virusBaseMasks), Strings{"/var/vexor/bases/*.vdb"});
       }},
      {"trailing separators of excluded paths", "ExcludePaths = /tmp/ c:\\dos\\ /usr //\n", {},
       [] { EXPECT_EQ(items(mainSettings->excludePaths), (Strings{"/tmp", "c:\\dos", "/usr", "/"})); }},
      {"the key alone empties the list", "ExcludePaths = /a\nExcludePaths\nExcludePaths = /b\nExcludePaths =\n",
       {}, [] { EXPECT_EQ(items(mainSettings->excludePaths), Strings{}); }},
      {"and later lines add again", "ExcludePaths = /a\nExcludePaths\nExcludePaths = /b\n", {},
       [] { EXPECT_EQ(items(mainSettings->excludePaths), Strings{"/b"}); }},
  });
}

TEST_F(ConfigKeys, PerScanKeysGoToTheGivenSettingsButMasksToTheMainOnes) {
  // Gives the main settings their defaults first, so that what the second reading changes in them
  // stands out.
  loadSection("");
  VexorMainSettings other;
  std::string ini = "[Daemon]\nFilesTypes = TXT\nUserMasks = *.y\nHeuristicAnalysis = No\nScanFiles = ByFormat\n"
                    "ExcludePaths = /x/\n";
  dir_.writeFile("bin/vexor32.ini", ini);
  // Reads the new text into other without another start-up; the main settings stay as loadSection
  // left them, except for what this reading writes to them.
  EXPECT_EQ(readIniFile(&other), 0);
  EXPECT_EQ(currentSettings, &other);
  EXPECT_EQ(items(other.extensions), Strings{"TXT"});
  EXPECT_EQ(items(other.excludePaths), Strings{"/x"});
  EXPECT_EQ(other.heuristicAnalysis, 0u);
  EXPECT_EQ(other.fileSelection, FileSelection::ByFormat);
  EXPECT_EQ(items(other.masks).size(), size_t(kBuiltInExtensionCount));
  // UserMasks goes to the main settings even though other was given, while the built-in masks of
  // other stay. The other keys in the text behave the opposite way and leave the main settings
  // alone.
  EXPECT_EQ(masks(), Strings{"*.y"});
  EXPECT_EQ(extensions().size(), size_t(kBuiltInExtensionCount));
  EXPECT_EQ(mainSettings->heuristicAnalysis, 1u);
  // other ends with this test, so the global pointer must not still lead to it when the fixture
  // tears the settings down.
  currentSettings = mainSettings;
}

TEST_F(ConfigKeys, LogAndTemporaryPaths) {
  // A plain file where "TempPath = file/x" would need a directory, which makes creating that path
  // fail.
  dir_.writeFile("bin/file", "");
  const std::string programDir = dir_.path("bin");
  run({
      {"system log", "LogFileName = logs/a.log\nLogFileName = SysLog\n", {},
       [&] {
         // "SysLog" turns the mode on but leaves the path from the line before in place. That path
         // was relative and has been completed with the program's directory.
         EXPECT_EQ(syslogMode, 1u);
         EXPECT_EQ(text(logFileName), programDir + "/logs/a.log");
       }},
      {"a file beside the program", "LogFileName = logs/vexord.log\n", {},
       [&] {
         EXPECT_EQ(syslogMode, 0u);
         EXPECT_EQ(text(logFileName), programDir + "/logs/vexord.log");
       }},
      {"a name that cannot be resolved is refused", "LogFileName = ./no/such/dir.log\n", {2},
       [] {
         // The refused name must change neither value, so both the mode and the path are still the
         // defaults.
         EXPECT_EQ(syslogMode, 1u);
         EXPECT_EQ(text(logFileName), "/var/vexor/log/vexor.log");
       }},
      {"the temporary directory is made and stored as given", "TempPath = tmp/work\n", {},
       [&] {
         // Only the stored text stays relative: the directory is created below the program's
         // directory, including the missing "tmp" above "work".
         EXPECT_EQ(text(tempPath), "tmp/work");
         EXPECT_TRUE(isDirectoryMode(getFileMode((programDir + "/tmp/work").c_str())));
       }},
      {"one that cannot be made is accepted without effect", "TempPath = file/x\n", {},
       [] { EXPECT_EQ(text(tempPath), "/tmp"); }},
  });
}

// The log is written and removed by name: a link planted at a '.' name is
// kept as the name, so the writes meet the link and refuse it.
TEST_F(ConfigKeys, ADotLogNameKeepsALinkAtItsLastName) {
  const std::string victim = dir_.writeFile("victim", "v");
  ASSERT_EQ(symlink(victim.c_str(), dir_.path("r.log").c_str()), 0);
  char saved[kPathSize];
  ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
  // A name beginning with "./" is resolved against the current directory, unlike "logs/a.log",
  // which goes below the program's directory. The test therefore moves to the directory that holds
  // the link.
  ASSERT_EQ(chdir(dir_.root().c_str()), 0);
  reload("[Daemon]\nLogFileName = ./r.log\n");
  // Goes back right after the reading and before the checks, since the current directory is shared
  // by the whole process.
  ASSERT_EQ(chdir(saved), 0);
  EXPECT_TRUE(badLineNumbers().empty());
  char root[PATH_MAX];
  // The directory's own path may pass through links, which the stored name has resolved; the
  // expected text needs the same treatment. The name must still end in r.log and not in victim.
  ASSERT_NE(realpath(dir_.root().c_str(), root), nullptr);
  EXPECT_EQ(text(logFileName), std::string(root) + "/r.log");
}

TEST_F(ConfigKeys, NumbersWithinTheirBounds) {
  run({
      {"sizes in KB", "MaxFileSizeToExtract = 1\nUseMaxMemory = 1024\nMaxLogSize = 1\nCompressionCheckThreshold = 1\n",
       {},
       [] {
         // Extraction size and memory are stored in bytes, so 1 becomes 1024 and 1024 becomes
         // 1048576. Log size and compression threshold stay in KB.
         EXPECT_EQ(maxFileSizeToExtract, 1024u);
         EXPECT_EQ(useMaxMemory, 1048576u);
         EXPECT_EQ(maxLogSize, 1u);
         EXPECT_EQ(compressionCheckThreshold, 1u);
       }},
      {"the largest sizes whose bytes fit 32 bits",
       "MaxFileSizeToExtract = 4194303\nUseMaxMemory = 4194303\nMaxLogSize = 4194303\n"
       "CompressionCheckThreshold = 4194303\n",
       {},
       [] {
         // 4194303 * 1024 is 4294966272 and still fits. One more KB would be exactly 2 to the
         // power of 32, and that is why 4194304 is refused in the next case, even for values kept
         // in KB.
         EXPECT_EQ(maxFileSizeToExtract, 4294966272u);
         EXPECT_EQ(useMaxMemory, 4294966272u);
         EXPECT_EQ(maxLogSize, 4194303u);
         EXPECT_EQ(compressionCheckThreshold, 4194303u);
       }},
      {"sizes out of bounds, too large or no number",
       "MaxFileSizeToExtract = 4194304\nMaxFileSizeToExtract = 0\nMaxFileSizeToExtract = -5\n"
       "MaxFileSizeToExtract = 99999999999999999999\nUseMaxMemory = 1023\nMaxLogSize = 0\nMaxLogSize = 4194304\n"
       "CompressionCheckThreshold = 0\nCompressionCheckThreshold = x\n",
       {2, 3, 4, 5, 6, 7, 8, 9, 10},
       [] {
         // All nine lines are refused, so these are the defaults. The lower bounds differ: 1 is
         // enough for most sizes, but UseMaxMemory starts at 1024. Its value is not compared
         // because it survives a reload and could come from the case before.
         EXPECT_EQ(maxFileSizeToExtract, kNoLimit);
         EXPECT_EQ(maxLogSize, 512u);
         EXPECT_EQ(compressionCheckThreshold, kNoLimit);
       }},
      {"children: clamped above 1024, no number refused",
       "MaxChildren = 7\nMaxChildren = abc\nMaxChildren = -1\n", {3, 4},
       [] { EXPECT_EQ(maxChildren, 7u); }},
      {"5000 children", "MaxChildren = 5000\n", {}, [] { EXPECT_EQ(maxChildren, 1024u); }},
      {"more digits than 32 bits", "MaxChildren = 99999999999\n", {}, [] { EXPECT_EQ(maxChildren, 1024u); }},
      {"priority", "ScanPriority = -5\nScanPriority = 30\nScanPriority = -21\n", {3, 4},
       [] { EXPECT_EQ(scanPriority, -5); }},
      {"a priority that is no number counts as -1", "ScanPriority = abc\n", {},
       [] { EXPECT_EQ(scanPriority, -1); }},
      {"priority bounds", "ScanPriority = 20\n", {}, [] { EXPECT_EQ(scanPriority, 20); }},
      {"archive level", "MaxArchiveLevel = 5\n", {}, [] { EXPECT_EQ(maxArchiveLevel, 5u); }},
      {"archive level below 1 or no number", "MaxArchiveLevel = 5\nMaxArchiveLevel = x\n", {},
       [] { EXPECT_EQ(maxArchiveLevel, 0u); }},
      {"archive level beyond 32 bits", "MaxArchiveLevel = 99999999999\n", {},
       [] { EXPECT_EQ(maxArchiveLevel, 0xFFFFFFFFu); }},
      {"ratio", "MaxCompressionRatio = 100\nMaxCompressionRatio = 0\nMaxCompressionRatio = 4294967296\n", {3, 4},
       [] { EXPECT_EQ(maxCompressionRatio, 100u); }},
      {"queue", "ListeningQueue = 0\nListeningQueue = abc\nListeningQueue = 2147483648\n", {3, 4},
       [] { EXPECT_EQ(listeningQueue, 0); }},
      {"time-outs", "SocketTimeout = 5\nFileTimeout = 0\nSocketTimeout = abc\nFileTimeout = 4294967296\n",
       {4, 5},
       [] {
         EXPECT_EQ(socketTimeout, 5u);
         EXPECT_EQ(fileTimeout, 0u);
       }},
      {"progress bar values are ignored unless they fit",
       "ProgressBarColor = 200\nProgressBarColor = 7\nProgressBarColor = 0\nProgressBar = abc\nProgressBar = ab\n"
       "ProgressBar = c\nShowProgressBar = Yes\n",
       {},
       [] {
         // A colour of 200 or 0 and a bar of other than two characters are skipped without a bad
         // line, so 7 and "ab" stay. The "Yes" for ShowProgressBar leaves the value at 0.
         EXPECT_EQ(progressBarColor, 7u);
         EXPECT_EQ(progressBar[0], 'a');
         EXPECT_EQ(progressBar[1], 'b');
         EXPECT_EQ(showProgressBar, 0u);
       }},
      {"replacement character", "RecodeChar = #\nRecodeChar = ab\n", {3}, [] { EXPECT_EQ(recodeChar, '#'); }},
  });
}

// A port beyond 16 bits is refused rather than wrapped onto another port.
TEST_F(ConfigKeys, LegacyPortWithin16Bits) {
  struct Case {
    const char* value;
    bool accepted;
    uint32_t port;
  };
  // The highest accepted port is 65534. Cut to 16 bits, 70000 would turn into 4464 and 131071 into
  // 65535. A refused value leaves the default 3000, which the reload has just put back.
  const Case cases[] = {{"8080", true, 8080},      {"0", true, 0},            {"65534", true, 65534},
                        {"65535", false, 3000},    {"70000", false, 3000},    {"131071", false, 3000},
                        {"abc", false, 3000},      {"99999999999", false, 3000}};
  for (const Case& c : cases) {
    reload(std::string("[Daemon]\nDaemonPort = ") + c.value + "\n");
    EXPECT_EQ(badLineNumbers().empty(), c.accepted) << c.value;
    EXPECT_EQ(daemonPort, c.port) << c.value;
    // Recorded also when the value is refused.
    EXPECT_EQ(obsolete(), (KeyPairs{{"DaemonPort", "Socket"}})) << c.value;
  }
}

TEST_F(ConfigKeys, IdsAndOctalModes) {
  run({
      {"ids", "UserID = 10\nGroupID = 20\n", {},
       [] {
         // These ids survive the next start-up, and the following case relies on that for its
         // group.
         EXPECT_EQ(userId, 10u);
         EXPECT_EQ(groupId, 20u);
       }},
      {"an id that is no number unsets it", "UserID = abc\nGroupID = 99999999999\n", {3},
       [] {
         EXPECT_EQ(userId, kUnsetId);
         EXPECT_EQ(groupId, 20u);
       }},
      {"octal access", "SocketAccess = 0640\nSocketAccess = 0648\n", {3}, [] { EXPECT_EQ(socketAccess, 0640u); }},
      {"empty access", "SocketAccess = \"\"\n", {}, [] { EXPECT_EQ(socketAccess, 0u); }},
  });
}

TEST_F(ConfigKeys, SocketEntries) {
  loadSection("Socket = 3000\nSocket = 3001 10.0.0.1, host.example\nSocket = /var/run/s\nSocket = /var/run/t 0600\n"
              "Socket = /var/run/u 0648\nSocket = /var/run/v 0600 extra\nSocket = 0\nSocket = 65536\nSocket = 3x\n"
              "Socket = 65535\nSocket = " + std::string("/") + std::string(1100, 'q') + "\n");
  EXPECT_EQ(badLineNumbers(), (Numbers{6, 7, 8, 9, 10}));

  struct Tcp {
    uint32_t port;
    std::string block;
  };
  std::vector<Tcp> tcp;
  // first and next take no position, so the list keeps track of the walk itself; starting another
  // walk inside this loop would disturb it.
  for (void* item = tcpSocketEntries->core->first(); item != nullptr; item = tcpSocketEntries->core->next()) {
    const TcpSocketEntry* entry = static_cast<const TcpSocketEntry*>(item);
    // Copied by its size, because the block contains '\0' bytes at which a C string would stop.
    tcp.push_back({entry->port, std::string(entry->addresses, entry->blockSize)});
  }
  ASSERT_EQ(tcp.size(), 3u);
  EXPECT_EQ(tcp[0].port, 3000u);
  // Without an address the entry gets 127.0.0.1. Each address ends in '\0' and 16 zero bytes close
  // the block, so its size here is 10 + 16 = 26, and 22 + 16 = 38 for the two addresses of the
  // next entry.
  EXPECT_EQ(tcp[0].block, std::string("127.0.0.1\0", 10) + std::string(16, '\0'));
  EXPECT_EQ(tcp[1].port, 3001u);
  EXPECT_EQ(tcp[1].block, std::string("10.0.0.1\0host.example\0", 22) + std::string(16, '\0'));
  EXPECT_EQ(tcp[2].port, 65535u);

  std::vector<std::pair<std::string, uint32_t>> unix;
  for (void* item = unixSocketEntries->core->first(); item != nullptr; item = unixSocketEntries->core->next()) {
    const UnixSocketEntry* entry = static_cast<const UnixSocketEntry*>(item);
    // The place for the terminator has to be zero even for the overlong path, as the next line
    // reads the path as a C string.
    ASSERT_EQ(entry->path[kUnixSocketPathMax], '\0');
    unix.push_back({entry->path, entry->mode});
  }
  // A path without a mode gets 0666. The last one has 1101 characters and is cut to 1024, the '/'
  // and 1023 letters, without being reported.
  EXPECT_EQ(unix, (std::vector<std::pair<std::string, uint32_t>>{
                      {"/var/run/s", 0666}, {"/var/run/t", 0600}, {"/" + std::string(1023, 'q'), 0666}}));
}

TEST_F(ConfigKeys, ObsoleteKeysAreRecordedAndStillApplied) {
  loadSection("UserID = 10\nGroupID = 11\nInterfaces = 1.2.3.4\nSocketMode = UNIX\nSocketFile = /s\n"
              "SocketAccess = 0600\nDaemonPort = 7000\nFilterRule = a b\nFilterRule = a\nUserID = 12\n");
  // Pairs of an old key and its replacement, in file order and without merging repeats: UserID
  // appears twice because two lines use it. FilterRule appears once, since its second line has
  // only two tokens where three are needed.
  EXPECT_EQ(obsolete(), (KeyPairs{{"UserID", "User"},
                                  {"GroupID", "User"},
                                  {"Interfaces", "Socket"},
                                  {"SocketMode", "Socket"},
                                  {"SocketFile", "Socket"},
                                  {"SocketAccess", "Socket"},
                                  {"DaemonPort", "Socket"},
                                  {"FilterRule", "RejectCondition/AcceptCondition"},
                                  {"UserID", "User"}}));
  // A FilterRule with too few values never reaches its row.
  EXPECT_EQ(badLineNumbers(), Numbers{10});
  // An obsolete key works like any other, so the later UserID line replaces the 10 from the first.
  EXPECT_EQ(userId, 12u);
  EXPECT_EQ(groupId, 11u);
  EXPECT_EQ(items(interfaceList), Strings{"1.2.3.4"});
  EXPECT_EQ(socketMode, kSocketModeUnix);
  EXPECT_EQ(text(socketFile), "/s");
  EXPECT_EQ(socketAccess, 0600u);
  EXPECT_EQ(daemonPort, 7000u);
}

TEST_F(ConfigKeys, ReloadKeepsTheValuesSetOnlyAtProgramStart) {
  loadSection("MaxChildren = 5\nUserID = 7\nGroupID = 8\nSocketAccess = 0600\nSyslogFacility = Mail\n"
              "SyslogPriority = Info\nRunForeground = Yes\nUseMaxMemory = 2048\nShowProgressBar = x\n"
              "ProgressBar = ab\nProgressBarColor = 9\nLogTime = No\nSocketTimeout = 99\nMaxArchiveLevel = 3\n"
              "FollowLinks = Yes\nLngFileName = x.lng\n");
  // Set by hand so that a start-up which reset it to 0 would be noticed.
  showProgressBar = 1;  // no key sets anything but 0
  reload("[Daemon]\n");
  EXPECT_EQ(maxChildren, 5u);
  EXPECT_EQ(userId, 7u);
  EXPECT_EQ(groupId, 8u);
  EXPECT_EQ(socketAccess, 0600u);
  EXPECT_EQ(syslogFacility, 16u);
  EXPECT_EQ(syslogPriority, 6u);
  EXPECT_EQ(runForeground, 1u);
  // 2048 KB in bytes, kept although the second file does not mention the key.
  EXPECT_EQ(useMaxMemory, 2097152u);
  EXPECT_EQ(showProgressBar, 1u);
  EXPECT_EQ(progressBar[0], 'a');
  EXPECT_EQ(progressBarColor, 9u);
  // Everything else is back at its default.
  EXPECT_EQ(logTime, 1u);
  EXPECT_EQ(socketTimeout, 10u);
  EXPECT_EQ(maxArchiveLevel, 0u);
  EXPECT_EQ(followLinks, 0u);
  EXPECT_EQ(text(lngFileName), "");
  // The first reading recorded UserID, GroupID and SocketAccess. The list is empty again because
  // it belongs to the last start-up, even though the values those keys set are still in force.
  EXPECT_TRUE(obsolete().empty());
}

}  // namespace
