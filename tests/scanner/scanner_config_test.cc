/*
 * Runs the scanner's start-up with chosen command lines and INI texts and compares the settings
 * and globals it leaves behind with expected values. The table tests first start with no
 * arguments, snapshot the values as name-to-text pairs, then start again for a row and expect the
 * same snapshot but for the row's listed changes. This works because a start-up puts the defaults
 * back, so one row does not leak into the next. Refused arguments and bad INI lines are collected
 * apart from the values and compared too. The last tests cover action names and the error report.
 */
#include "scanner_config.h"

#include <syslog.h>

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "scanner_fixture.h"
#include "scanner_report.h"

namespace {

// Every value an option or a scanner key may set, by name, as text.
using Values = std::map<std::string, std::string>;

class ScannerConfig : public ScannerTest {
 protected:
  // Takes the snapshot that expectValues compares. A word left out here is not watched, so a side
  // effect on it would go unnoticed; a new option needs its word added before a row can name it.
  Values observe() {
    Values v;
    // The 64-bit parameter holds unsigned 32-bit words and negative numbers alike, so a debug
    // level of -1 reads "-1" in the tables.
    auto word = [&v](const char* name, int64_t value) { v[name] = std::to_string(value); };
    VexorMainSettings* s = mainSettings;
    if (s == nullptr) {
      // A function that returns a value cannot use the ASSERT macros, so the failure is recorded
      // and an empty map returned. expectValues then stops at the first baseline name it does not
      // find.
      ADD_FAILURE() << "no settings";
      return v;
    }
    word("heuristicAnalysis", s->heuristicAnalysis);
    word("scanSubDirectories", s->scanSubDirectories);
    word("switch5", s->switch5);
    word("checkArchives", s->checkArchives);
    word("checkPackedFiles", s->checkPackedFiles);
    word("checkMailFiles", s->checkMailFiles);
    word("fileSelection", s->fileSelection);
    word("archiveAction", s->archiveAction);
    word("mailAction", s->mailAction);
    word("containerAction", s->containerAction);
    word("incurableAction", s->incurableAction);
    word("infectedAction", s->infectedAction);
    word("suspiciousAction", s->suspiciousAction);
    word("promptOnAction", s->promptOnAction);
    word("promptOnInfected", s->promptOnInfected);
    word("promptOnSuspicious", s->promptOnSuspicious);
    word("promptOnIncurable", s->promptOnIncurable);
    word("promptOnArchive", s->promptOnArchive);
    word("promptOnMail", s->promptOnMail);
    word("promptOnContainer", s->promptOnContainer);
    word("logToFile", logToFile);
    word("overwriteLog", overwriteLog);
    word("syslogMode", syslogMode);
    word("logScanned", logScanned);
    word("logPacked", logPacked);
    word("logArchived", logArchived);
    word("followLinks", followLinks);
    word("outputMode", outputMode);
    word("debugLevel", debugLevel);
    word("helpRequest", helpRequest);
    word("nonStop", nonStop);
    word("selfScanEnabled", selfScanEnabled);
    word("waitAfterScan", waitAfterScan);
    word("playSounds", playSounds);
    word("switchB", applicationSwitchB);
    v["iniPath"] = iniPath;
    v["lngFileName"] = lngFileName;
    v["logFileName"] = logFileName;
    v["listFileName"] = listFileName;
    std::string paths;
    // The brackets keep neighbouring paths apart and show their order: /usr/src followed by /tmp/b
    // becomes "[/usr/src][/tmp/b]".
    for (const std::string& path : items(scanPaths)) paths += "[" + path + "]";
    v["scanPaths"] = paths;
    return v;
  }

  // Every value is the baseline's but the changed ones.
  static void expectValues(const Values& actual, const Values& baseline, const Values& changes) {
    // The main loop walks the baseline's names only, so a misspelt name in a row's changes would
    // never be looked at. This pass turns it into a failure.
    for (const auto& entry : changes) {
      if (baseline.count(entry.first) == 0) ADD_FAILURE() << "no value " << entry.first;
    }
    for (const auto& entry : baseline) {
      auto change = changes.find(entry.first);
      const std::string& expected = change != changes.end() ? change->second : entry.second;
      auto found = actual.find(entry.first);
      // Has to be fatal, because the next line reads through the iterator.
      ASSERT_NE(found, actual.end()) << entry.first;
      EXPECT_EQ(found->second, expected) << entry.first;
    }
  }
};

// The arguments of a row go to one start-up in the order given. A row with two options therefore
// often shows the second undoing the first, as with -EX and -FM, which end at the baseline.
struct OptionCase {
  Strings arguments;
  Values changes;
  Strings invalid;  // empty: every argument accepted
  std::string ini = "";
};

TEST_F(ScannerConfig, EveryOptionRow) {
  // The reference is a start-up without arguments or INI text. The rows list differences from it,
  // so a changed default shows up in the Defaults test and not in each row.
  ASSERT_EQ(run({}), 1);
  const Values baseline = observe();
  // A relative report name is placed in the program's directory, so -RP=x is expected as this path
  // followed by "x"; an absolute name such as /var/tmp/r.log is kept as given.
  const std::string bin = dir_.path("bin/");
  // Too long for the report name once the program's directory is put before it.
  const std::string longName(1100, 'a');
  // The longest list name that is accepted. The row with one more letter, 1025 in all, is refused
  // and leaves the list name empty.
  const std::string name1024(1024, 'n');
  // Action words hold one code each: 1 report, 2 cure, 4 delete, 8 rename, 16 move. Naming an
  // action option turns its prompt off and a "p" turns it on again, so -arrp ends with action 8
  // and the prompt unchanged. With -cu, infected objects get 2 and an incurable action still at 1
  // becomes 4, while after -icm it stays 16. Invalid letters differ by option: -ardxm keeps the
  // "d" but not the "m", -cuxd applies the "d" after the "x", and -up-x changes nothing.
  const OptionCase cases[] = {
      {{"-ini=x.ini"}, {{"iniPath", "x.ini"}}, {}},
      // The pre-scan has taken the file already; the option is too short.
      {{"-ini=a"}, {{"iniPath", "a"}}, {"-ini=a"}},
      {{"--"}, {{"listFileName", "-"}}, {}},
      {{"---", "--x"}, {}, {"---", "--x"}},
      {{"-path=/usr/src", "-PATH=/tmp/b"}, {{"scanPaths", "[/usr/src][/tmp/b]"}}, {}},
      {{"/usr/src", "word"}, {}, {"/usr/src", "word"}},
      {{"-LNG=ru.lng"}, {{"lngFileName", "ru.lng"}}, {}},
      {{"-lng="}, {}, {"-lng="}},
      {{"-DBG"}, {{"debugLevel", "-1"}}, {}},
      {{"-dbg:3"}, {{"debugLevel", "3"}}, {}},
      {{"-DBGX"}, {}, {"-DBGX"}},
      {{"-OLD", "--ni", "-ni", "-DS", "-qu", "-GO", "-ST", "-CL", "-cl-"}, {}, {}},
      {{"-OLDX", "--nix", "-DSX", "-GOX", "-STX"}, {}, {"-OLDX", "--nix", "-DSX", "-GOX", "-STX"}},
      {{"-CH"}, {{"selfScanEnabled", "0"}}, {}},
      {{"-RP=x"}, {{"logFileName", bin + "x"}, {"overwriteLog", "1"}}, {}},
      {{"-rp=x"}, {{"logFileName", bin + "x"}, {"overwriteLog", "1"}}, {}},
      {{"-log=+report.txt"}, {{"logFileName", bin + "report.txt"}}, {}},
      {{"-LOG=report.txt"}, {{"logFileName", bin + "report.txt"}, {"overwriteLog", "1"}}, {}},
      {{"-log=/var/tmp/r.log"}, {{"logFileName", "/var/tmp/r.log"}, {"overwriteLog", "1"}}, {}},
      {{"-log=syslog"}, {{"syslogMode", "1"}, {"overwriteLog", "1"}}, {}},
      {{"-log=+SysLog"}, {{"syslogMode", "1"}}, {}},
      // An empty name keeps the target; the option still turns the report on.
      {{"-NR", "-log=+"}, {}, {}},
      {{"-NR", "-log="}, {{"overwriteLog", "1"}}, {}},
      // A name that does not fit beside the program changes nothing.
      {{"-NR", "-log=" + longName}, {{"logToFile", "0"}}, {"-log=" + longName}},
      {{"-NR"}, {{"logToFile", "0"}}, {}},
      {{"-NRX"}, {}, {"-NRX"}},
      {{"-AL"}, {{"fileSelection", "0"}}, {}},
      {{"-ex"}, {{"fileSelection", "1"}}, {}},
      {{"-EX", "-FM"}, {}, {}},
      {{"-OK"}, {{"logScanned", "1"}}, {}},
      {{"-OK", "-ok-"}, {}, {}},
      {{"-OKx"}, {}, {"-OKx"}},
      // The kind's words are reset before the letters.
      {{"-ar"},
       {{"promptOnArchive", "0"}},
       {},
       "[Scanner]\nActionInfectedArchive = Delete\nCheckArchives = No\nLogArchived = No\n"},
      {{"-arn"}, {{"logArchived", "0"}, {"promptOnArchive", "0"}}, {}},
      {{"-ar-"}, {{"checkArchives", "0"}, {"promptOnArchive", "0"}}, {}},
      {{"-ARD"}, {{"archiveAction", "4"}, {"promptOnArchive", "0"}}, {}},
      {{"-arm"}, {{"archiveAction", "16"}, {"promptOnArchive", "0"}}, {}},
      {{"-arrp"}, {{"archiveAction", "8"}}, {}},
      {{"-arx"}, {{"promptOnArchive", "0"}}, {"-arx"}},
      // Letters before an invalid one stay applied, those after it do not.
      {{"-ardxm"}, {{"archiveAction", "4"}, {"promptOnArchive", "0"}}, {"-ardxm"}},
      {{"-mld-"}, {{"mailAction", "4"}, {"checkMailFiles", "0"}, {"promptOnMail", "0"}}, {}},
      {{"-MLN"}, {{"logArchived", "0"}, {"promptOnMail", "0"}}, {}},
      {{"-mlq"}, {{"promptOnMail", "0"}}, {"-mlq"}},
      // Other containers have no check word: '-' changes nothing.
      {{"-cn-"}, {{"promptOnContainer", "0"}}, {}},
      {{"-CNM"}, {{"containerAction", "16"}, {"promptOnContainer", "0"}}, {}},
      {{"-cnrn"}, {{"containerAction", "8"}, {"logArchived", "0"}, {"promptOnContainer", "0"}}, {}},
      {{"-up-"}, {{"checkPackedFiles", "0"}}, {}},
      {{"-upn"}, {{"logPacked", "0"}}, {}},
      {{"-UP-N"}, {{"checkPackedFiles", "0"}, {"logPacked", "0"}}, {}},
      {{"-up"}, {}, {}, "[Scanner]\nCheckPackedFiles = No\nLogPacked = No\n"},
      {{"-up-x"}, {}, {"-up-x"}},
      {{"-cu"},
       {{"infectedAction", "2"}, {"incurableAction", "4"}, {"promptOnInfected", "0"}, {"promptOnIncurable", "1"}},
       {}},
      {{"-cud"},
       {{"infectedAction", "4"}, {"incurableAction", "4"}, {"promptOnInfected", "0"}, {"promptOnIncurable", "0"}},
       {}},
      {{"-cu-"}, {{"promptOnInfected", "0"}, {"promptOnIncurable", "0"}}, {}},
      {{"-CUM"},
       {{"infectedAction", "16"}, {"incurableAction", "16"}, {"promptOnInfected", "0"}, {"promptOnIncurable", "0"}},
       {}},
      {{"-cur"},
       {{"infectedAction", "8"}, {"incurableAction", "8"}, {"promptOnInfected", "0"}, {"promptOnIncurable", "0"}},
       {}},
      {{"-cup"}, {{"infectedAction", "2"}}, {}},
      // An invalid letter does not stop the letters after it.
      {{"-cuxd"},
       {{"infectedAction", "4"}, {"incurableAction", "4"}, {"promptOnInfected", "0"}, {"promptOnIncurable", "0"}},
       {"-cuxd"}},
      // Only an incurable action that merely reports becomes Delete.
      {{"-icm", "-cu"},
       {{"infectedAction", "2"}, {"incurableAction", "16"}, {"promptOnInfected", "0"}, {"promptOnIncurable", "0"}},
       {}},
      {{"-sp"}, {{"promptOnSuspicious", "0"}}, {}},
      {{"-spd"}, {{"suspiciousAction", "4"}, {"promptOnSuspicious", "0"}}, {}},
      {{"-SPM"}, {{"suspiciousAction", "16"}, {"promptOnSuspicious", "0"}}, {}},
      {{"-spr"}, {{"suspiciousAction", "8"}, {"promptOnSuspicious", "0"}}, {}},
      {{"-spd", "-sp-"}, {{"promptOnSuspicious", "0"}}, {}},
      {{"-spp"}, {}, {}},
      {{"-spxd"}, {{"suspiciousAction", "4"}, {"promptOnSuspicious", "0"}}, {"-spxd"}},
      {{"-ic"}, {{"promptOnIncurable", "0"}}, {}},
      {{"-icd"}, {{"incurableAction", "4"}, {"promptOnIncurable", "0"}}, {}},
      {{"-icr", "-ic-"}, {{"promptOnIncurable", "0"}}, {}},
      {{"-ICP"}, {}, {}},
      {{"-icz"}, {{"promptOnIncurable", "0"}}, {"-icz"}},
      {{"-HA-"}, {{"heuristicAnalysis", "0"}}, {}},
      {{"-ha-", "-HA"}, {}, {}},
      {{"-hax"}, {}, {"-hax"}},
      {{"-?"}, {{"helpRequest", "1"}}, {}},
      {{"-HELP"}, {{"helpRequest", "1"}}, {}},
      {{"-helpx", "-h", "-?x"}, {}, {"-helpx", "-h", "-?x"}},
      {{"-sd-"}, {{"scanSubDirectories", "0"}}, {}},
      {{"-PR-"}, {{"promptOnAction", "0"}}, {}},
      {{"-PF"}, {{"switchB", "1"}}, {}},
      {{"-pf", "-pf-"}, {}, {}},
      {{"-TB-"}, {{"switch5", "0"}}, {}},
      {{"-ns"}, {{"nonStop", "1"}}, {}},
      {{"-@list.txt"}, {{"listFileName", "list.txt"}}, {}},
      {{"-@+list.txt"}, {{"listFileName", "+list.txt"}}, {}},
      {{"-@"}, {}, {"-@"}},
      {{"-@" + name1024}, {{"listFileName", name1024}}, {}},
      // One character more would be cut, and the list deleted, under another name.
      {{"-@x" + name1024}, {}, {"-@x" + name1024}},
      {{"-OQ"}, {{"outputMode", "2"}}, {}},
      {{"-oq", "-OT"}, {}, {}},
      {{"-FL"}, {{"followLinks", "1"}}, {}},
      {{"-fl", "-fl-"}, {}, {}},
      {{"-flx"}, {}, {"-flx"}},
      {{"-WA"}, {{"waitAfterScan", "1"}}, {}},
      {{"-wa", "-wa-"}, {}, {}},
      {{"-wax"}, {}, {"-wax"}},
  };
  for (const OptionCase& c : cases) {
    std::string trace;
    // Cut to 40 characters, since some arguments carry names of more than a thousand.
    for (const std::string& argument : c.arguments) trace += argument.substr(0, 40) + " ";
    SCOPED_TRACE(trace);
    // The result is 1 only if no argument was refused. A refusal does not undo the valid arguments
    // or the valid letters beside it, which is why the values are compared in both cases.
    EXPECT_EQ(run(c.arguments, c.ini), c.invalid.empty() ? 1 : 0);
    EXPECT_EQ(invalid(), c.invalid);
    Values changes = c.changes;
    // With an INI text the start-up finds the file beside the program and records its full path.
    // That follows from the set-up and not from the option, so it is added here instead of in the
    // rows.
    if (!c.ini.empty()) changes["iniPath"] = dir_.path("bin/vexor32.ini");
    expectValues(observe(), baseline, changes);
  }
}

// A path is added once per option, as given; without the program's list it
// is refused rather than lost.
TEST_F(ScannerConfig, PathsNeedTheList) {
  delete scanPaths;
  // The pointer is cleared after the delete so that the start-up sees that there is no list
  // instead of a freed one.
  scanPaths = nullptr;
  EXPECT_EQ(run({"-path=/usr/src", "-CH"}), 0);
  EXPECT_EQ(invalid(), (Strings{"-path=/usr/src"}));
  // The refused path does not end the parsing: -CH after it is still applied.
  EXPECT_EQ(selfScanEnabled, 0u);
}

TEST_F(ScannerConfig, Defaults) {
  // Moves several values away from their defaults first, the syslog switch among them, so that the
  // second start-up has something to put back.
  ASSERT_EQ(run({}, "[Scanner]\nWaitAfterScan = Yes\nPlaySounds = Yes\nLogFileName = syslog\n"), 1);
  // Proves that the file was read; without it the zeros checked later could mean that nothing had
  // ever been set.
  ASSERT_EQ(waitAfterScan, 1u);
  // Every start-up sets the defaults again.
  ASSERT_EQ(run({}), 1);
  ASSERT_NE(mainSettings, nullptr);
  EXPECT_EQ(mainSettings->fileSelection, FileSelection::ByFormat);
  EXPECT_EQ(mainSettings->switch5, 1u);
  for (uint32_t word : {mainSettings->archiveAction, mainSettings->mailAction, mainSettings->containerAction,
                        mainSettings->incurableAction, mainSettings->infectedAction,
                        mainSettings->suspiciousAction}) {
    // Report is the action the scanner starts with, code 1. The option rows rely on it: -cu turns
    // an incurable action into Delete only while it has this value.
    EXPECT_EQ(word, static_cast<uint32_t>(kActionReport));
  }
  for (uint32_t word : {mainSettings->promptOnAction, mainSettings->promptOnInfected,
                        mainSettings->promptOnSuspicious, mainSettings->promptOnIncurable,
                        mainSettings->promptOnArchive, mainSettings->promptOnMail,
                        mainSettings->promptOnContainer}) {
    EXPECT_EQ(word, 1u);
  }
  EXPECT_EQ(waitAfterScan, 0u);
  EXPECT_EQ(playSounds, 0u);
  EXPECT_EQ(syslogMode, 0u);
  // The default report path is absolute and does not depend on the program's directory, unlike a
  // relative name given by an option or a key.
  EXPECT_STREQ(logFileName, "/var/vexor/log/vexor.log");
  EXPECT_EQ(logToFile, 1u);
  EXPECT_EQ(overwriteLog, 0u);
  EXPECT_EQ(syslogFacility, static_cast<uint32_t>(LOG_USER));
  EXPECT_EQ(syslogPriority, static_cast<uint32_t>(LOG_ALERT));
  EXPECT_EQ(selfScanEnabled, 1u);
  EXPECT_EQ(nonStop, 0u);
  EXPECT_STREQ(listFileName, "");
  // The list itself exists and is empty, which is not the same as the missing list in
  // PathsNeedTheList.
  EXPECT_TRUE(items(scanPaths).empty());
}

struct IniCase {
  const char* name;
  std::string lines;  // inside "[Scanner]" unless they begin with a section
  Values changes;
  std::vector<uint32_t> bad;
};

TEST_F(ScannerConfig, ScannerKeysAndSection) {
  ASSERT_EQ(run({}), 1);
  const Values baseline = observe();
  // A later line for the same key wins: Delete followed by ReportOnly ends at 1, the baseline, so
  // that row lists no changes. Cure is accepted for InfectedFiles only. A key with no value or
  // with two values is a bad line, and a bad line leaves its word as it was.
  const IniCase cases[] = {
      {"switches", "WaitAfterScan = Yes\nPlaySounds = On\nScanSubDirectories = No\n",
       {{"waitAfterScan", "1"}, {"playSounds", "1"}, {"scanSubDirectories", "0"}}, {}},
      {"prompt words",
       "PromptOnInfectedAction = No\nPromptOnIncurableAction = No\nPromptOnSuspiciousAction = 0\n"
       "PromptOnInfectedArchiveAction = off\nPromptOnInfectedMailAction = No\n"
       "PromptOnInfectedContainerAction = No\nPromptOnAction = No\n",
       {{"promptOnInfected", "0"}, {"promptOnIncurable", "0"}, {"promptOnSuspicious", "0"},
        {"promptOnArchive", "0"}, {"promptOnMail", "0"}, {"promptOnContainer", "0"}, {"promptOnAction", "0"}},
       {}},
      {"a switch takes only the six words", "PlaySounds = maybe\n", {}, {2}},
      {"action keys",
       "InfectedFiles = cure\nSuspiciousFiles = MOVE\nIncurableFiles = Rename\nActionInfectedArchive = Delete\n"
       "ActionInfectedMail = Move\nActionInfectedContainer = Rename\n",
       {{"infectedAction", "2"}, {"suspiciousAction", "16"}, {"incurableAction", "8"}, {"archiveAction", "4"},
        {"mailAction", "16"}, {"containerAction", "8"}},
       {}},
      {"ReportOnly stores Report", "InfectedFiles = Delete\nInfectedFiles = ReportOnly\n", {}, {}},
      {"only infected objects may be cured",
       "SuspiciousFiles = Cure\nIncurableFiles = Cure\nActionInfectedArchive = Cure\n"
       "ActionInfectedMail = Cure\nActionInfectedContainer = Cure\n",
       {}, {2, 3, 4, 5, 6}},
      {"unknown action names and counts", "InfectedFiles = Heal\nInfectedFiles\nInfectedFiles = Cure Delete\n", {},
       {2, 3, 4}},
      {"shared rows write the scanner's words",
       "ScanFiles = ByMasks\nCheckArchives = No\nCheckEMailFiles = No\nLogFileName = scan.log\n",
       {{"fileSelection", "3"}, {"checkArchives", "0"}, {"checkMailFiles", "0"},
        {"logFileName", dir_.path("bin/scan.log")}},
       {}},
      {"the system log", "LogFileName = SysLog\nOverwriteLog = Yes\n", {{"syslogMode", "1"}, {"overwriteLog", "1"}},
       {}},
      {"other sections are ignored", "[Daemon]\nInfectedFiles = Cure\nBogus\n[Scanner]\nPlaySounds = Yes\n",
       {{"playSounds", "1"}}, {}},
      {"the section name ignores case", "[scanner]\nPlaySounds = Yes\n", {{"playSounds", "1"}}, {}},
      {"daemon keys are bad lines", "PreFork = Yes\nStopOnFirstInfected = Yes\n", {}, {2, 3}},
      {"no condition lines", "AcceptCondition = size > 1\nRejectPartCondition x\n", {}, {2, 3}},
      {"condition lines outside the section are ignored", "[Daemon]\nAcceptCondition = size > 1\n", {}, {}},
  };
  for (const IniCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A row that begins with a section header is used whole; the others get the scanner's header
    // put before them, which shifts their line numbers by one.
    std::string ini = c.lines[0] == '[' ? c.lines : "[Scanner]\n" + c.lines;
    // Bad INI lines do not lower the result, unlike refused arguments; they show up only in
    // badLines().
    EXPECT_EQ(run({}, ini), 1);
    std::vector<uint32_t> numbers;
    // Only the numbers are compared, in the order the lines were found; the other half of each
    // pair is left out.
    for (const auto& bad : badLines()) numbers.push_back(bad.first);
    EXPECT_EQ(numbers, c.bad);
    Values expected = baseline;
    // Each row here writes an INI file, so the path is part of what is expected. It goes into a
    // copy, because the baseline serves the next row as well.
    expected["iniPath"] = dir_.path("bin/vexor32.ini");
    expectValues(observe(), expected, c.changes);
  }
}

// The rows up to RecodeChar are the daemon's; the rows after it are not
// the scanner's.
TEST_F(ScannerConfig, SharedRowsOnly) {
  // Each value is one its key accepts, so a bad line in this run means that the scanner does not
  // know the key. A key added to the shared rows belongs here.
  const char* const shared[] = {
      "FilesTypes = EXE COM", "UserMasks = *.exe", "ScanFiles = All", "HeuristicAnalysis = No",
      "CheckPackedFiles = No", "CheckArchives = No", "CheckEMailFiles = No", "RenameFilesTo = V??",
      "MoveFilesTo = /tmp/infected", "ExcludePaths = /proc/", "VirusBase = /tmp/bases/*.vdb", "LogToFile = Yes",
      "OverwriteLog = No", "LogScanned = Yes", "LogPacked = No", "LogArchived = No", "LogFileName = scan.log",
      "LogEncoding = windows-1251", "LngFileName = ru.lng", "TempPath = /tmp", "MaxFileSizeToExtract = 1024",
      "ShowProgressBar = Yes", "ProgressBar = ab", "ProgressBarColor = 5", "ScanPriority = -5",
      "EnginePath = /opt/vexor32.dll", "UseDiskForSwap = No", "UseMaxMemory = 2048", "LimitLog = Yes",
      "MaxLogSize = 100", "OutputMode = Quiet", "Interfaces = 127.0.0.1", "User = nobody", "UserID = 10",
      "GroupID = 10", "SocketMode = UNIX", "ErrorLevel = New", "DaemonPort = 3001", "SocketTimeout = 5",
      "FileTimeout = 5", "FollowLinks = Yes", "SocketReuseAddr = Yes", "PidFile = /tmp/x.pid",
      "SocketFile = /tmp/sock", "Socket = 3000", "MaxArchiveLevel = 3", "UpdatePath = x", "BusyFile = /tmp/busy",
      "MaxChildren = 4", "LogTime = No", "SyslogFacility = Local0", "SyslogPriority = Info", "LogInfo = No",
      "LogStatistics = No", "MaxCompressionRatio = 100", "CompressionCheckThreshold = 10",
      "AlertPath = /tmp/alert", "EnableDeleteArchiveAction = Yes", "RecodeNonprintable = No", "RecodeMode = QP",
      "RecodeChar = ?",
  };
  // Keys the scanner has to refuse by name. The check below compares counts, so a key that starts
  // to be accepted makes the total one too small.
  const char* const daemonOnly[] = {
      "FilterRule = a b", "ScanEncodedHeaders = Yes", "MissingHeader = From", "FilterParts = Yes",
      "DebugFilter = Yes", "DebugConditions = Yes", "DebugMail = Yes", "RunForeground = Yes",
      "StopOnFirstInfected = Yes", "PreFork = Yes", "SocketAccess = 0600", "BackupFilesTo = /tmp/b",
      "LogInfected = No", "LogProcessInfo = No", "ListeningQueue = 5",
  };
  std::string ini = "[Scanner]\n";
  for (const char* line : shared) ini += std::string(line) + "\n";
  EXPECT_EQ(run({}, ini), 1);
  EXPECT_TRUE(badLines().empty());
  ASSERT_NE(mainSettings, nullptr);
  EXPECT_EQ(mainSettings->heuristicAnalysis, 0u);
  EXPECT_EQ(mainSettings->fileSelection, FileSelection::All);
  // The trailing slash is removed when an excluded path is stored, so "/proc/" is kept as "/proc".
  EXPECT_EQ(items(mainSettings->excludePaths), (Strings{"/proc"}));
  EXPECT_EQ(recodeChar, '?');
  // Local0 is facility 16 shifted left by three bits, 16 * 8 = 128, the same as LOG_LOCAL0 in
  // syslog.h.
  EXPECT_EQ(syslogFacility, 128u);
  EXPECT_EQ(maxChildren, 4u);

  // A second start-up with only the refused keys; the values from the shared lines are reset
  // before this file is read.
  ini = "[Scanner]\n";
  for (const char* line : daemonOnly) ini += std::string(line) + "\n";
  EXPECT_EQ(run({}, ini), 1);
  EXPECT_EQ(badLines().size(), sizeof daemonOnly / sizeof daemonOnly[0]);
  // The lines asked for Yes here and for No in LogInfected, so 0, 0 and 1 show that a refused line
  // does not touch its global.
  EXPECT_EQ(stopOnFirstInfected, 0u);
  EXPECT_EQ(preFork, 0u);
  EXPECT_EQ(logInfected, 1u);
  EXPECT_TRUE(items(missingHeaders).empty());
}

// The command line is applied after the file and wins.
TEST_F(ScannerConfig, CommandLineOverIni) {
  // Each option contradicts a line of the file: -cu against Delete, -sd against No, and -log=+
  // against both the system log and OverwriteLog = Yes.
  EXPECT_EQ(run({"-cu", "-sd", "-log=+mine.log"},
                "[Scanner]\nInfectedFiles = Delete\nScanSubDirectories = No\nLogFileName = syslog\n"
                "OverwriteLog = Yes\n"),
            1);
  ASSERT_NE(mainSettings, nullptr);
  EXPECT_EQ(mainSettings->infectedAction, static_cast<uint32_t>(kActionCure));
  // The file says nothing about incurable objects, so their action is still Report when -cu is
  // applied, and it becomes Delete.
  EXPECT_EQ(mainSettings->incurableAction, static_cast<uint32_t>(kActionDelete));
  EXPECT_EQ(mainSettings->scanSubDirectories, 1u);
  // Naming a report file leaves the system log mode that the INI line had switched on, and the "+"
  // turns overwriting off.
  EXPECT_EQ(syslogMode, 0u);
  EXPECT_EQ(overwriteLog, 0u);
  EXPECT_EQ(std::string(logFileName), dir_.path("bin/mine.log"));
}

TEST_F(ScannerConfig, ActionNamesBothWays) {
  struct Case {
    const char* name;
    int allowCure;
    int result;
    uint32_t code;  // kept at 99 when refused
  };
  // Names are compared whole and without regard to case: "rename" gives 8, while "Moved" and
  // "Report only" are refused. Cure depends on the caller: with allowCure 1 it gives 2, with 0 the
  // same word is refused.
  const Case cases[] = {
      {"Move", 0, 1, 16},      {"rename", 0, 1, 8},    {"Cure", 1, 1, 2},   {"CURE", 0, 0, 99},
      {"Delete", 0, 1, 4},     {"Report", 0, 1, 1},    {"reportonly", 1, 1, 1}, {"Report only", 0, 0, 99},
      {"", 1, 0, 99},          {"Moved", 0, 0, 99},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string value = c.name;
    char key[] = "InfectedFiles";
    // The parser takes tokens as writable text, so the key and the value are copied into local
    // buffers. For an empty value, &value[0] points at the terminating zero, which is a valid
    // empty token.
    char* tokens[] = {key, &value[0]};
    uint32_t code = 99;
    EXPECT_EQ(parseAction(tokens, 2, c.allowCure, &code), c.result);
    EXPECT_EQ(code, c.code);
  }

  struct Written {
    uint32_t code;
    const char* name;
    // What parsing the written name gives. It differs from the code for values that are not
    // exactly one known action.
    uint32_t readBack;
  };
  // A code with no name of its own is written as Report: 3 is report and cure together, matches
  // neither, and comes back as 1. So do 0 and 32.
  const Written written[] = {{1, "Report", 1}, {2, "Cure", 2},   {4, "Delete", 4}, {8, "Rename", 8},
                             {16, "Move", 16}, {0, "Report", 1}, {3, "Report", 1}, {32, "Report", 1}};
  for (const Written& w : written) {
    char buffer[kActionNameSize];
    formatAction(buffer, w.code);
    EXPECT_STREQ(buffer, w.name) << w.code;
    char key[] = "InfectedFiles";
    char* tokens[] = {key, buffer};
    // 0 is not the code of a name, so a match shows that the parser stored the value.
    uint32_t code = 0;
    EXPECT_EQ(parseAction(tokens, 2, 1, &code), 1);
    EXPECT_EQ(code, w.readBack) << w.code;
  }
}

// A screen that keeps the raw lines it is handed, colour escapes included.
class LineRecorder : public vxTextVideo {
 public:
  // The attribute is ignored because the colours under test travel inside the text as escapes. The
  // text is copied into a string, so the caller may reuse its buffer.
  void writeColoured(const char* s, int attr) override { lines.push_back(s); }
  // Line ends are not recorded, so one entry is one call of writeColoured.
  void newLine(int flag, int attr) override {}
  std::vector<std::string> lines;
};

// Bad lines as "%s %u", the invalid arguments in colour behind message 45,
// no obsolete keys; the report gets the lines without their colours.
TEST_F(ScannerConfig, ErrorReportStyle) {
  run({"-path=/ok", "/usr/src", "-arx"}, "[Scanner]\nUserID = 10\nBogus\n\nInterfaces = 1.2.3.4\nPreFork = Yes\n");
  installReportHooks();
  // Has to come after run(), since a start-up sets the report name to its default again.
  copyPath(logFileName, dir_.path("report.log").c_str());
  outputMode = kOutputTerminal;
  LineRecorder screen;
  // Points at a local object, so it is cleared right after the report; otherwise later output
  // would reach a destroyed screen.
  textVideo = &screen;
  EXPECT_EQ(reportSettingsErrors(), 0);
  textVideo = nullptr;
  // In these literals \x01\x0B starts the colour and \x01\x03 ends it, once around each argument.
  // A hex escape swallows any hex digits after it, so an argument that begins with a digit or a
  // letter from a to f would need the literal split in two.
  EXPECT_EQ(screen.lines, (Strings{"Invalid line in INI-file 3", "Invalid line in INI-file 6",
                                   "Invalid command-line option: \x01\x0B/usr/src\x01\x03 \x01\x0B-arx\x01\x03"}));
  // The report gets the same three lines in the same order, each closed by a newline, with the
  // refused arguments on one line separated by a space.
  EXPECT_EQ(readWholeFile(dir_.path("report.log")),
            "Invalid line in INI-file 3\nInvalid line in INI-file 6\nInvalid command-line option: /usr/src -arx\n");
}

}  // namespace
