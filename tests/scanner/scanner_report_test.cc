#include "scanner_report.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "scanner_fixture.h"

namespace {

class ScannerReport : public ScannerTest {
 protected:
  std::string reportText() const { return readWholeFile(report()); }
  bool reportExists() const { return access(report().c_str(), F_OK) == 0; }

  static std::string bufferText() { return std::string(logBuffer, logLength); }

  static std::string localTime(time_t when) {
    struct tm local;
    char text[32];
    localtime_r(&when, &local);
    strftime(text, sizeof text, "%Y-%m-%d, %H:%M:%S", &local);
    return text;
  }
};

TEST_F(ScannerReport, HeaderHasTheDateAndTheCommandLine) {
  startReport({"-path=/tmp", "-al"});
  time_t before = time(nullptr);
  writeReportHeader();
  time_t after = time(nullptr);
  std::string text = bufferText();
  const std::string dated = "Report dated ";
  ASSERT_EQ(text.compare(0, dated.size(), dated), 0) << text;
  std::string stamp = text.substr(dated.size(), 20);
  EXPECT_TRUE(stamp == localTime(before) || stamp == localTime(after)) << stamp;
  EXPECT_EQ(text.substr(dated.size() + 20), "\nCommand line: -path=/tmp -al\n");
  EXPECT_EQ(logBuffer[logLength], '\0');

  startReport();
  writeReportHeader();
  EXPECT_EQ(bufferText().substr(dated.size() + 20), "\nCommand line:\n");
}

TEST_F(ScannerReport, HeaderIsCutToTheBuffer) {
  startReport(Strings(20, "-path=" + std::string(1000, 'p')));
  writeReportHeader();
  EXPECT_EQ(logLength, static_cast<uint32_t>(kLogBufferSize - 1));
  EXPECT_EQ(logBuffer[kLogBufferSize - 1], '\0');
  EXPECT_EQ(std::string(logBuffer, 13), "Report dated ");
}

// Flush, rotation, header, flush: what was pending goes into the old
// report, the new one begins with the header.
TEST_F(ScannerReport, RestartRotatesAndWritesTheHeader) {
  startReport({"-path=/tmp"});
  limitLog = 1;
  maxLogSize = 1;
  dir_.writeFile("report.log", std::string(1024, 'o'));
  appendLogText("pending\n");
  restartLog();
  EXPECT_EQ(readWholeFile(dir_.path("report.bak")), std::string(1024, 'o') + "pending\n");
  std::string text = reportText();
  EXPECT_EQ(text.compare(0, 13, "Report dated "), 0) << text;
  EXPECT_EQ(text.substr(13 + 20), "\nCommand line: -path=/tmp\n");
  EXPECT_EQ(logLength, 0u);
}

TEST_F(ScannerReport, FlushDropsCarriageReturnsAndOneLeadingNewline) {
  struct Case {
    const char* text;
    const char* written;  // null: no file
  };
  const Case cases[] = {
      {"abc\n", "abc\n"},
      {"\r\nabc\r\n\r\n", "abc\n\n"},
      {"\n\nabc\n", "\nabc\n"},
      {"a\rb\r", "ab"},
      // The tear-down's CR LF on an empty buffer, and a lone newline.
      {"\r\n", nullptr},
      {"\n", nullptr},
      {"\r", nullptr},
  };
  startReport();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    unlink(report().c_str());
    appendLogText(c.text);
    flushReport();
    EXPECT_EQ(logLength, 0u);
    EXPECT_EQ(logBuffer[0], '\0');
    if (c.written == nullptr) {
      EXPECT_FALSE(reportExists());
    } else {
      EXPECT_EQ(reportText(), c.written);
    }
  }
}

// Every printed line is in the file once it is ended, without its colour
// changes, behind what the file held; the file is closed again each time
// and made anew when it went away.
TEST_F(ScannerReport, PrintedLinesReachTheFileOneByOne) {
  startReport();
  dir_.writeFile("report.log", "old\n");
  int openBefore = openFileCount;
  printColouredMessage(10, "%s:\r\n", "Searching");
  endMessage(0);
  EXPECT_EQ(reportText(), "old\nSearching:\n");
  printMessage("/tmp/a %c%cinfected with%c%c EICAR", kColourEscape, 12, kColourEscape, 3);
  EXPECT_EQ(reportText(), "old\nSearching:\n");
  endMessage(0);
  EXPECT_EQ(reportText(), "old\nSearching:\n/tmp/a infected with EICAR\n");
  EXPECT_EQ(openFileCount, openBefore);

  unlink(report().c_str());
  printMessage("next");
  endMessage(0);
  EXPECT_EQ(reportText(), "next\n");
  struct stat st;
  ASSERT_EQ(stat(report().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A report path without '/' lies beside the program, not in the working
// directory.
TEST_F(ScannerReport, RelativePathIsBesideTheProgram) {
  startReport();
  char saved[kPathSize];
  ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
  ASSERT_EQ(chdir(dir_.root().c_str()), 0);
  copyPath(logFileName, "vexor.rep");
  appendLogText("line\n");
  flushReport();
  EXPECT_EQ(readWholeFile(binPath("vexor.rep")), "line\n");
  EXPECT_NE(access(dir_.path("vexor.rep").c_str(), F_OK), 0);
  ASSERT_EQ(chdir(saved), 0);
}

TEST_F(ScannerReport, NothingWhenTheReportIsOff) {
  startReport({"-NR"});
  printMessage("not collected");
  endMessage(0);
  logToFile = 1;
  appendLogText("pending\n");
  logToFile = 0;
  flushReport();
  EXPECT_EQ(logLength, 0u);
  EXPECT_FALSE(reportExists());
}

// With no descriptor to be had the text is lost, the file keeps what it
// held and the budget is as it was.
TEST_F(ScannerReport, UnwritableReportLosesOnlyThatText) {
  startReport();
  dir_.writeFile("report.log", "kept\n");
  const int savedLimit = openFileLimit;
  openFileLimit = openFileCount - openFileReserve;
  int limit = openFileLimit;
  appendLogText("lost\n");
  flushReport();
  EXPECT_EQ(openFileLimit, limit);
  EXPECT_EQ(logLength, 0u);
  EXPECT_EQ(reportText(), "kept\n");

  // A directory in the report's place takes nothing either.
  openFileLimit = savedLimit;
  unlink(report().c_str());
  ASSERT_EQ(mkdir(report().c_str(), 0700), 0);
  appendLogText("lost\n");
  flushReport();
  EXPECT_EQ(logLength, 0u);
}

// Whatever is planted at the report's name (a link to another file, a
// dangling link, a second name of another file, a FIFO) takes no text and
// leaves the other file as it was; the next flush to a plain file works.
TEST_F(ScannerReport, PlantedNamesAtTheReportPathTakeNothing) {
  startReport();
  std::string victim = dir_.writeFile("victim", "precious\n");
  struct Case {
    const char* what;
    int (*plant)(const char* victim, const char* report);
  };
  const Case cases[] = {
      {"link", [](const char* v, const char* r) { return symlink(v, r); }},
      {"dangling link", [](const char* v, const char* r) { return symlink((std::string(v) + ".new").c_str(), r); }},
      {"hard link", [](const char* v, const char* r) { return link(v, r); }},
      {"fifo", [](const char*, const char* r) { return mkfifo(r, 0600); }},
  };
  for (const Case& c : cases) {
    unlink(report().c_str());
    ASSERT_EQ(c.plant(victim.c_str(), report().c_str()), 0) << c.what;
    appendLogText("report line\n");
    flushReport();
    EXPECT_EQ(logLength, 0u) << c.what;
    EXPECT_EQ(readWholeFile(victim), "precious\n") << c.what;
    EXPECT_NE(access((victim + ".new").c_str(), F_OK), 0) << c.what << ": nothing created through the link";
    struct stat info;
    ASSERT_EQ(lstat(report().c_str(), &info), 0) << c.what;
    EXPECT_FALSE(S_ISREG(info.st_mode) && info.st_nlink == 1) << c.what << ": the planted name is left";
  }
  unlink(report().c_str());
  appendLogText("report line\n");
  flushReport();
  EXPECT_EQ(reportText(), "report line\n");
}

// The system log gets each text in one call, but not a lone newline; no
// file is touched. The log's copy on standard error shows what was sent.
TEST_F(ScannerReport, SystemLogTarget) {
  startReport({"-log=syslog"});
  ASSERT_EQ(syslogMode, 1u);
  syslogPriority = LOG_INFO;  // the test run's system log is not alerted
  std::string captured = dir_.path("stderr.txt");
  int savedError = dup(2);
  ASSERT_GE(savedError, 0);
  int file = open(captured.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(file, 0);
  dup2(file, 2);
  close(file);
  openlog("vexor-test", LOG_PERROR, LOG_USER);
  printColouredMessage(10, "first %c%cline", kColourEscape, 12);
  endMessage(0);
  appendLogText("\n\n");
  flushReport();
  appendLogText("\r\nlast\r\n");
  flushReport();
  closelog();
  dup2(savedError, 2);
  close(savedError);
  EXPECT_EQ(readWholeFile(captured), "vexor-test: first line\nvexor-test: last\n");
  EXPECT_FALSE(reportExists());
}

// What the calls write to standard error.
template <typename Calls>
std::string standardErrorOf(const std::string& file, Calls calls) {
  fflush(stderr);
  int saved = dup(2);
  int out = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (saved < 0 || out < 0) {
    ADD_FAILURE() << "no descriptor for the capture";
    if (saved >= 0) close(saved);
    if (out >= 0) close(out);
    return "";
  }
  dup2(out, 2);
  close(out);
  calls();
  fflush(stderr);
  dup2(saved, 2);
  close(saved);
  return readWholeFile(file);
}

// A report named with "./" names the link planted there, not its target:
// the start-up's removal takes the link, and a write through a link planted
// again takes nothing.
TEST_F(ScannerReport, DotPathNamesThePlantedLinkItself) {
  std::string victim = dir_.writeFile("victim", "precious\n");
  std::string planted = dir_.path("r.log");
  ASSERT_EQ(symlink(victim.c_str(), planted.c_str()), 0);
  char saved[kPathSize];
  ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
  ASSERT_EQ(chdir(dir_.root().c_str()), 0);
  run({"-log=./r.log"});
  ASSERT_EQ(chdir(saved), 0);
  installReportHooks();
  outputMode = kOutputQuiet;
  char* real = realpath(dir_.root().c_str(), nullptr);
  ASSERT_NE(real, nullptr);
  std::string expected = std::string(real) + "/r.log";
  free(real);
  EXPECT_STREQ(logFileName, expected.c_str());
  EXPECT_EQ(overwriteLog, 1u);

  removeLogFile();
  EXPECT_EQ(readWholeFile(victim), "precious\n");
  struct stat info;
  EXPECT_NE(lstat(planted.c_str(), &info), 0) << "the link itself goes";

  ASSERT_EQ(symlink(victim.c_str(), planted.c_str()), 0);
  appendLogText("report line\n");
  flushReport();
  EXPECT_EQ(readWholeFile(victim), "precious\n");

  // A name that is not there yet is made in that directory.
  ASSERT_EQ(chdir(dir_.root().c_str()), 0);
  run({"-log=./new.log"});
  ASSERT_EQ(chdir(saved), 0);
  installReportHooks();
  appendLogText("report line\n");
  flushReport();
  EXPECT_EQ(readWholeFile(dir_.path("new.log")), "report line\n");
}

// The first report open that is refused or fails names the path and the
// reason on standard error; later flushes are silent until the hooks are
// installed again. The report itself gets none of it.
TEST_F(ScannerReport, FirstRefusedOpenIsNamedOnce) {
  startReport();
  std::string victim = dir_.writeFile("victim", "precious\n");
  ASSERT_EQ(symlink(victim.c_str(), report().c_str()), 0);
  std::string capture = dir_.path("stderr.txt");
  auto flushLine = [] {
    appendLogText("report line\n");
    flushReport();
  };
  EXPECT_EQ(standardErrorOf(capture, flushLine), report() + " - the report cannot be written (a symbolic link)\n");
  EXPECT_EQ(standardErrorOf(capture, flushLine), "");
  EXPECT_EQ(readWholeFile(victim), "precious\n");

  struct Case {
    const char* what;
    int (*plant)(const char* victim, const char* report);
    const char* reason;  // null: the system's text
    bool withReader;     // a reader lets the non-blocking open of a FIFO succeed
  };
  const Case cases[] = {
      {"hard link", [](const char* v, const char* r) { return link(v, r); }, "a file with more than one name", false},
      {"directory", [](const char*, const char* r) { return mkdir(r, 0700); }, nullptr, false},
      {"fifo", [](const char*, const char* r) { return mkfifo(r, 0600); }, nullptr, false},
      {"fifo with a reader", [](const char*, const char* r) { return mkfifo(r, 0600); }, "not a regular file", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    unlink(report().c_str());
    rmdir(report().c_str());
    ASSERT_EQ(c.plant(victim.c_str(), report().c_str()), 0);
    int reader = c.withReader ? open(report().c_str(), O_RDONLY | O_NONBLOCK) : -1;
    installReportHooks();
    std::string shown = standardErrorOf(capture, flushLine);
    if (reader >= 0) close(reader);
    std::string prefix = report() + " - the report cannot be written (";
    ASSERT_EQ(shown.compare(0, prefix.size(), prefix), 0) << shown;
    if (c.reason != nullptr) {
      EXPECT_EQ(shown.substr(prefix.size()), std::string(c.reason) + ")\n");
    }
    EXPECT_EQ(standardErrorOf(capture, flushLine), "");
  }
  EXPECT_EQ(readWholeFile(victim), "precious\n");
  rmdir(report().c_str());
  unlink(report().c_str());
  EXPECT_EQ(standardErrorOf(capture, flushLine), "");
  EXPECT_EQ(reportText(), "report line\n");
}

}  // namespace
