#include "log.h"

#include <fcntl.h>
#include <poll.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "file_io.h"
#include "file_lock.h"
#include "message_output.h"
#include "monotonic_clock.h"
#include "output_fixture.h"

namespace {

std::vector<std::string> reportLineTexts() {
  std::vector<std::string> texts;
  for (void* item = reportLines.core->first(); item != nullptr; item = reportLines.core->next())
    texts.push_back(static_cast<const char*>(item));
  return texts;
}

// Another process that holds the whole-file lock of the path for holdMs.
class LockHolder {
 public:
  LockHolder(const std::string& path, int holdMs) {
    int ready[2];
    if (pipe(ready) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      int fd = open(path.c_str(), O_RDWR);
      char locked = fd >= 0 && lockFile(fd, 0) == 0;
      if (write(ready[1], &locked, 1) != 1) _exit(2);
      poll(nullptr, 0, holdMs);
      _exit(unlockFile(fd) == 0 ? 0 : 1);
    }
    close(ready[1]);
    char locked = 0;
    locked_ = pid_ > 0 && read(ready[0], &locked, 1) == 1 && locked == 1;
    close(ready[0]);
  }
  ~LockHolder() { finish(); }
  int finish() {
    if (pid_ <= 0) return -1;
    int status = 0;
    pid_t waited = waitpid(pid_, &status, 0);
    pid_ = 0;
    return waited > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  bool locked() const { return locked_; }

 private:
  pid_t pid_ = -1;
  bool locked_ = false;
};

class Log : public OutputTest {
 protected:
  // One flush of the text, as a finished message line would make it.
  static void logLine(const std::string& text) {
    appendLogText(text.c_str());
    flushLogBuffer();
  }
};

TEST_F(Log, FlushCleansTheText) {
  struct Case {
    const char* text;
    const char* written;  // null: no file is written
  };
  const Case cases[] = {
      {"\r\nabc\r\n\r\n", "abc\n"},
      {"\n", nullptr},
      {"\r\n\r\n", nullptr},
      {"\r", nullptr},
      {"\n\n\nabc", "abc"},
      {"a\n\n\nb\n\n", "a\nb\n"},
      {"a\r\rb\n\r\n", "ab\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
    unlink(logFileName);
    logLine(c.text);
    EXPECT_EQ(logLength, 0u);
    if (c.written == nullptr) {
      EXPECT_FALSE(logExists());
    } else {
      EXPECT_EQ(logText(), c.written);
    }
  }
}

TEST_F(Log, ColourEscapesAreDropped) {
  const std::pair<const char*, const char*> cases[] = {
      {"a\x01\x05" "b", "ab"},
      {"\x01\x01x", "x"},
      {"\x01\x0c" "red\x01\x07", "red"},
      {"cut\x01", "cut"},
      {"\x01", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.first)));
    resetLogBuffer();
    appendLogText(c.first);
    EXPECT_EQ(std::string(logBuffer, logLength), c.second);
  }
}

// The buffer keeps its last byte for the NUL: a flush comes before the
// 16384th byte, and every flushed text is terminated at its length.
TEST_F(Log, FullBufferIsFlushedBeforeItsNul) {
  static std::vector<size_t> lengths;
  lengths.clear();
  logFlushHook = [] {
    EXPECT_EQ(strlen(logBuffer), logLength);
    lengths.push_back(logLength);
    logLength = 0;
  };
  for (int i = 0; i < 40000; ++i) appendLogChar(static_cast<char>('a' + i % 26));
  flushLogBuffer();
  EXPECT_EQ(lengths, (std::vector<size_t>{16383, 16383, 40000 - 2 * 16383}));

  logFlushHook = nullptr;
  std::string text(40000, 'q');
  appendLogText(text.c_str());
  flushLogBuffer();
  EXPECT_EQ(logText(), text);
}

// A hook that keeps the text still cannot make the buffer overflow.
TEST_F(Log, HookThatKeepsTheTextCannotOverflow) {
  logFlushHook = [] {};
  for (int i = 0; i < 20000; ++i) appendLogChar('x');
  EXPECT_LT(logLength, static_cast<uint32_t>(kLogBufferSize));
  EXPECT_EQ(logBuffer[logLength], 0);
}

TEST_F(Log, NothingWithoutLogToFile) {
  logToFile = 0;
  appendLogText("abc");
  appendLogChar('d');
  EXPECT_EQ(logLength, 0u);
  strcpy(logBuffer, "kept");
  logLength = 4;
  flushLogBuffer();
  EXPECT_FALSE(logExists());
  EXPECT_EQ(logLength, 4u);
}

// asctime's 24 characters, a blank and the text, in one write per flush.
TEST_F(Log, TimeStampBeginsEveryWrite) {
  logTime = 1;
  time_t before = time(nullptr);
  logLine("abc\n");
  logLine("def\n");
  time_t after = time(nullptr);
  std::istringstream lines(logText());
  std::string line;
  std::vector<std::string> texts;
  while (std::getline(lines, line)) {
    ASSERT_GT(line.size(), 25u) << line;
    std::string stamp = line.substr(0, 24);
    bool known = false;
    for (time_t t = before; t <= after; ++t) {
      char expected[26];
      struct tm local;
      ASSERT_NE(asctime_r(localtime_r(&t, &local), expected), nullptr);
      known = known || stamp == std::string(expected, 24);
    }
    EXPECT_TRUE(known) << stamp;
    EXPECT_EQ(line[24], ' ');
    texts.push_back(line.substr(25));
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"abc", "def"}));
}

TEST_F(Log, FileIsAppendedToAndCreatedPrivate) {
  logLine("first\n");
  struct stat st;
  ASSERT_EQ(stat(logFileName, &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  dir_.writeFile("vexord.log", "old line\n");
  logLine("new line\n");
  EXPECT_EQ(logText(), "old line\nnew line\n");
}

// With the descriptor budget used up the log still gets its line through
// the reserve; with the reserve gone too the line is lost, but the file is
// kept whole. The limit is back after every write.
TEST_F(Log, DescriptorBudgetAndFailedOpen) {
  dir_.writeFile("vexord.log", "old line\n");
  int limit = openFileLimit;
  openFileCount = openFileLimit;
  logLine("through the reserve\n");
  EXPECT_EQ(logText(), "old line\nthrough the reserve\n");
  EXPECT_EQ(openFileLimit, limit);
  EXPECT_EQ(openFileCount, limit);

  openFileCount = openFileLimit + openFileReserve;
  logLine("lost\n");
  EXPECT_EQ(logText(), "old line\nthrough the reserve\n");
  EXPECT_EQ(openFileLimit, limit);
  EXPECT_EQ(logLength, 0u);

  openFileCount = 0;
  setLogFile(dir_.path("missing/vexord.log"));
  logLine("nowhere\n");
  EXPECT_FALSE(logExists());
  EXPECT_EQ(openFileLimit, limit);
  EXPECT_EQ(openFileCount, 0);
}

// Another process holds the lock past the 2 seconds: the line is written
// after the try, while the holder still has it.
TEST_F(Log, LockHeldTooLongDoesNotStopTheWrite) {
  dir_.writeFile("vexord.log", "");
  LockHolder holder(logFileName, 4000);
  ASSERT_TRUE(holder.locked());
  int64_t start = monotonicMs();
  logLine("after the wait\n");
  int64_t elapsed = monotonicMs() - start;
  EXPECT_GE(elapsed, 1900);
  EXPECT_LT(elapsed, 3800);
  EXPECT_EQ(logText(), "after the wait\n");
  EXPECT_EQ(holder.finish(), 0);
}

TEST_F(Log, WriteWaitsForTheLock) {
  dir_.writeFile("vexord.log", "");
  LockHolder holder(logFileName, 300);
  ASSERT_TRUE(holder.locked());
  int64_t start = monotonicMs();
  logLine("after the holder\n");
  int64_t elapsed = monotonicMs() - start;
  EXPECT_GE(elapsed, 250);
  EXPECT_LT(elapsed, 1900);
  EXPECT_EQ(holder.finish(), 0);
  EXPECT_EQ(logText(), "after the holder\n");
}

// Two processes flushing at once: every flush stays one whole line.
TEST_F(Log, ConcurrentWritersKeepTheirLinesWhole) {
  const int kFlushes = 40;
  const std::string parentLine(3000, 'p'), childLine(3000, 'c');
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    forkPid = 0;
    for (int i = 0; i < kFlushes; ++i) logLine(childLine + "\n");
    _exit(0);
  }
  for (int i = 0; i < kFlushes; ++i) logLine(parentLine + "\n");
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::istringstream lines(logText());
  std::string line;
  int parentCount = 0, childCount = 0;
  while (std::getline(lines, line)) {
    if (line == parentLine) {
      ++parentCount;
    } else if (line == childLine) {
      ++childCount;
    } else {
      ADD_FAILURE() << "mixed line of " << line.size() << " bytes";
    }
  }
  EXPECT_EQ(parentCount, kFlushes);
  EXPECT_EQ(childCount, kFlushes);
}

// Only a child keeps what it flushed as report lines, in both log targets.
TEST_F(Log, ReportLinesOnlyInAChild) {
  logLine("master\n");
  EXPECT_TRUE(reportLineTexts().empty());
  forkPid = 0;
  logLine("\r\nchild one\n\n");
  logLine("\n");
  syslogMode = 1;
  syslogPriority = 6;  // Info: the test run's system log is not alerted
  logLine("child two\n");
  EXPECT_EQ(reportLineTexts(), (std::vector<std::string>{"child one\n", "child two\n"}));
  EXPECT_EQ(logText(), "master\nchild one\n");
}

TEST_F(Log, BackupNames) {
  dir_.makeDir("a.d");
  const std::pair<const char*, const char*> cases[] = {
      {"vexord.log", "vexord.bak"}, {"vexor", "vexor.bak"},     {"log.", "log.bak"},
      {"a.d/vexor", "a.d/vexor.bak"}, {"x.y:log", "x.y:log.bak"}, {"x:y.log", "x:y.bak"},
      {"a.b.log", "a.b.bak"},
  };
  limitLog = 1;
  maxLogSize = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    std::string content(1024, 'l');
    std::string path = dir_.writeFile(c.first, content);
    setLogFile(path);
    rotateLogFile();
    EXPECT_NE(access(path.c_str(), F_OK), 0);
    EXPECT_EQ(readWholeFile(dir_.path(c.second)), content);
  }
}

TEST_F(Log, RotationAtTheSizeLimit) {
  struct Case {
    const char* name;
    uint32_t limit, maxKb, syslog;
    size_t size;
    bool rotated;
  };
  const Case cases[] = {
      {"at the limit", 1, 2, 0, 2048, true},
      {"above it", 1, 2, 0, 5000, true},
      {"one byte below", 1, 2, 0, 2047, false},
      {"LimitLog off", 0, 2, 0, 4096, false},
      {"system log", 1, 2, 1, 4096, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string old = dir_.writeFile("vexord.bak", "older backup");
    std::string content(c.size, 'x');
    dir_.writeFile("vexord.log", content);
    limitLog = c.limit;
    maxLogSize = c.maxKb;
    syslogMode = c.syslog;
    rotateLogFile();
    EXPECT_EQ(readWholeFile(old), c.rotated ? content : "older backup");
    EXPECT_EQ(logExists(), !c.rotated);
  }

  // A directory in the log's place is not rotated.
  unlink(logFileName);
  ASSERT_EQ(mkdir(logFileName, 0700), 0);
  syslogMode = 0;
  limitLog = 1;
  maxLogSize = 0;
  rotateLogFile();
  EXPECT_TRUE(logExists());
}

// The start-up writes what was pending into the old log, rotates it and
// starts a new one; the time stamp setting survives.
TEST_F(Log, RestartRotatesAndStartsANewLog) {
  limitLog = 1;
  maxLogSize = 1;
  logTime = 1;
  dir_.writeFile("vexord.log", std::string(1024, 'o'));
  std::string pending = std::string(16, 'p') + "\n";
  appendLogText(pending.c_str());
  restartLog();
  EXPECT_FALSE(logExists());
  std::string backup = readWholeFile(dir_.path("vexord.bak"));
  ASSERT_GT(backup.size(), 1024u + 25u);
  EXPECT_EQ(backup.substr(backup.size() - pending.size()), pending);
  EXPECT_EQ(logTime, 1u);
  logTime = 0;
  logLine("new log\n");
  EXPECT_EQ(logText(), "new log\n");
}

// A program's reset hook takes the place of emptying the buffer: what it
// leaves there is the restart's last flush, written without a time stamp.
TEST_F(Log, RestartLetsTheResetHookFillTheBuffer) {
  logTime = 1;
  appendLogText("pending\n");
  logResetHook = [] {
    resetLogBuffer();
    appendLogText("header\n");
  };
  restartLog();
  std::string text = logText();
  ASSERT_EQ(text.size(), kLogTimeStampLength + 1 + 15u);
  EXPECT_EQ(text.substr(kLogTimeStampLength), " pending\nheader\n");
  EXPECT_EQ(logTime, 1u);
}

TEST_F(Log, RemoveLogFileThenFlushes) {
  dir_.writeFile("vexord.log", "old\n");
  appendLogText("pending\n");
  removeLogFile();
  EXPECT_EQ(logText(), "pending\n");

  syslogMode = 1;
  syslogPriority = 6;
  removeLogFile();
  EXPECT_EQ(logText(), "pending\n");
}

TEST_F(Log, FatalLine) {
  outputMode = kOutputTerminal;
  printMessage("unfinished ");
  printFatal("%s: %u", "Cannot load base", 7u);
  EXPECT_EQ(logText(), "unfinished Vexor/FreeBSD: Cannot load base: 7\n");
  EXPECT_EQ(outputLength, 0u);
  EXPECT_EQ(logLength, 0u);

  unlink(logFileName);
  std::string longText(5000, 'f');
  printFatal("%s", longText.c_str());
  std::string line = logText();
  EXPECT_EQ(line.compare(0, 15, "Vexor/FreeBSD: "), 0);
  EXPECT_LT(line.size(), longText.size());
  EXPECT_EQ(line.back(), '\n');
}

TEST_F(Log, CrashReport) {
  for (const char* program : {"vexord", "vexor"}) {
    SCOPED_TRACE(program);
    unlink(logFileName);
    crashReportProgramName = program;
    printCrashReport("Bad base header", "bases.cc", "Nov  2 2004 10:20:30", 417);
    EXPECT_EQ(logText(), "Vexor/FreeBSD: * App  : " + std::string(program) + " v4.322\n"
                         "Vexor/FreeBSD: * Error: Bad base header\n"
                         "Vexor/FreeBSD: * File : bases.cc\n"
                         "Vexor/FreeBSD: * Time : Nov  2 2004 10:20:30\n"
                         "Vexor/FreeBSD: * Line : 417\n");
  }
}

// Whatever is planted at the log's name (a link to another file, a dangling
// link, a second name of another file, a FIFO) takes no text, leaves the
// other file as it was and says why; a plain file is written again after.
TEST_F(Log, PlantedNamesAtTheLogPathTakeNothing) {
  std::string victim = dir_.writeFile("victim", "precious\n");
  struct Case {
    const char* what;
    int (*plant)(const char* victim, const char* log);
    const char* reason;  // null: the system's text
  };
  const Case cases[] = {
      {"link", [](const char* v, const char* l) { return symlink(v, l); }, "a symbolic link"},
      {"dangling link", [](const char* v, const char* l) { return symlink((std::string(v) + ".new").c_str(), l); },
       "a symbolic link"},
      {"hard link", [](const char* v, const char* l) { return link(v, l); }, "a file with more than one name"},
      {"fifo", [](const char*, const char* l) { return mkfifo(l, 0600); }, nullptr},
      {"directory", [](const char*, const char* l) { return mkdir(l, 0700); }, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    unlink(logFileName);
    rmdir(logFileName);
    ASSERT_EQ(c.plant(victim.c_str(), logFileName), 0);
    logLine("log line\n");
    EXPECT_EQ(logLength, 0u);
    EXPECT_EQ(readWholeFile(victim), "precious\n");
    EXPECT_NE(access((victim + ".new").c_str(), F_OK), 0) << "nothing created through the link";
    const char* reason = "not set";
    int before = openFileCount;
    EXPECT_EQ(openLogFile(logFileName, &reason), -1);
    EXPECT_EQ(openFileCount, before);
    ASSERT_NE(reason, nullptr);
    if (c.reason != nullptr) {
      EXPECT_STREQ(reason, c.reason);
    }
  }
  rmdir(logFileName);
  logLine("log line\n");
  EXPECT_EQ(logText(), "log line\n");
  const char* reason = "not set";
  int fd = openLogFile(logFileName, &reason);
  EXPECT_NE(fd, -1);
  EXPECT_EQ(reason, nullptr);
  closeFile(fd);
}

// A log named with "./" names the link planted there: the removal takes the
// link, the rotation leaves it (and its target) alone.
TEST_F(Log, DotPathRemovesAndRotatesNoLinkTarget) {
  std::string victim = dir_.writeFile("victim", std::string(4096, 'v'));
  std::string planted = dir_.path("vexord.log");
  char saved[kPathSize];
  ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
  ASSERT_EQ(chdir(dir_.root().c_str()), 0);
  setLogFile("./vexord.log");
  struct stat info;

  ASSERT_EQ(symlink(victim.c_str(), planted.c_str()), 0);
  limitLog = 1;
  maxLogSize = 1;
  rotateLogFile();
  EXPECT_EQ(readWholeFile(victim), std::string(4096, 'v'));
  EXPECT_NE(access(dir_.path("vexord.bak").c_str(), F_OK), 0);
  EXPECT_EQ(lstat(planted.c_str(), &info), 0);

  removeLogFile();
  EXPECT_EQ(readWholeFile(victim), std::string(4096, 'v'));
  EXPECT_NE(lstat(planted.c_str(), &info), 0) << "the link itself goes";
  ASSERT_EQ(chdir(saved), 0);
}

}  // namespace
