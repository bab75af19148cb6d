#include "log.h"

#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <syslog.h>
#include <time.h>
#include <unistd.h>

#include "file_io.h"
#include "file_lock.h"
#include "message_output.h"
#include "text_video.h"
#include "version.h"

char logBuffer[kLogBufferSize];
uint32_t logLength = 0;
vxStringList reportLines(1);
int forkPid = static_cast<int>(getpid());

uint32_t logToFile = 1;
uint32_t logTime = 1;
uint32_t limitLog = 0;
uint32_t maxLogSize = 512;
uint32_t overwriteLog = 0;
uint32_t syslogFacility = LOG_DAEMON;
uint32_t syslogPriority = LOG_ALERT;
uint32_t logEncoding = 0;
uint32_t syslogMode = 1;
char logFileName[kPathSize] = "/var/vexor/log/vexor.log";

void (*logFlushHook)() = nullptr;
void (*logResetHook)() = nullptr;
const char* crashReportProgramName = "vexord";

namespace {

const int kFatalAttribute = 12;
// Fatal texts are single messages with a path or an error text in them.
const size_t kFatalTextSize = 2048;
// A path, its extension replaced by ".bak", and the NUL.
const size_t kBackupNameSize = kPathSize + 4;

// Removes CR bytes, newlines at the start and every newline that follows
// another one, in place.
void cleanLogText() {
  uint32_t kept = 0;
  for (uint32_t i = 0; i < logLength; ++i) {
    char c = logBuffer[i];
    if (c == '\r') continue;
    if (c == '\n' && (kept == 0 || logBuffer[kept - 1] == '\n')) continue;
    logBuffer[kept++] = c;
  }
  logLength = kept;
  logBuffer[kept] = 0;
}

void emptyLogBuffer() {
  logLength = 0;
  logBuffer[0] = 0;
}

bool isSingleNewline(const char* text) {
  return text[0] == '\n' && text[1] == 0;
}

// The local time as asctime gives it, without the newline; false when the
// clock or the calendar cannot give it.
bool formatTimeStamp(char stamp[26]) {
  time_t now = time(nullptr);
  struct tm local;
  if (localtime_r(&now, &local) == nullptr || asctime_r(&local, stamp) == nullptr) return false;
  char* newline = strchr(stamp, '\n');
  if (newline != nullptr) *newline = 0;
  return true;
}

// The buffer's text, behind the time stamp and a blank when logTime is on,
// in one write. Without a time the text goes alone.
void writeLogText(int fd) {
  char stamp[26];
  if (!logTime || !formatTimeStamp(stamp)) {
    writeWholeFile(fd, logBuffer, logLength);
    return;
  }
  static char stamped[sizeof stamp + kLogBufferSize];
  size_t stampLength = strlen(stamp);
  memcpy(stamped, stamp, stampLength);
  stamped[stampLength] = ' ';
  memcpy(stamped + stampLength + 1, logBuffer, logLength);
  writeWholeFile(fd, stamped, static_cast<uint32_t>(stampLength + 1 + logLength));
}

// The path with its extension (from the last '.' after the last '/' and ':')
// replaced by ".bak", or ".bak" appended when it has none.
void makeBackupName(const char* path, char backup[kBackupNameSize]) {
  size_t nameStart = 0;
  for (size_t i = 0; path[i] != 0; ++i) {
    if (path[i] == '/' || path[i] == ':') nameStart = i + 1;
  }
  const char* dot = strrchr(path + nameStart, '.');
  size_t kept = dot != nullptr ? static_cast<size_t>(dot - path) : strlen(path);
  memcpy(backup, path, kept);
  memcpy(backup + kept, ".bak", sizeof ".bak");
}

// Whether the regular file at the path has reached maxLogSize KB. Opened
// without blocking, so that a FIFO in its place does not stop the start-up;
// a link at the name is not the log and is never rotated.
bool logFileIsFull(const char* path) {
  int fd = openFile(path, O_RDONLY | O_NONBLOCK | O_NOFOLLOW, 0);
  if (fd == -1) return false;
  struct stat st;
  bool full = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
              static_cast<uint64_t>(st.st_size) / 1024 >= maxLogSize;
  closeFile(fd);
  return full;
}

// Why the opened file is not one the log may write: null when it is a
// regular file of one name.
const char* refusalOf(int fd) {
  struct stat info;
  if (fstat(fd, &info) != 0) return strerror(errno);
  if (!S_ISREG(info.st_mode)) return "not a regular file";
  if (info.st_nlink != 1) return "a file with more than one name";
  return nullptr;
}

const char* orEmpty(const char* text) {
  return text != nullptr ? text : "";
}

}  // namespace

void appendLogText(const char* text) {
  if (!logToFile || text == nullptr) return;
  while (*text != 0) {
    if (*text != kColourEscape) {
      appendLogChar(*text++);
      continue;
    }
    if (text[1] == 0) return;
    text += 2;
  }
}

void appendLogChar(char c) {
  if (!logToFile) return;
  // The last byte of the buffer is kept for the NUL.
  if (logLength >= kLogBufferSize - 1) flushLogBuffer();
  // A hook that did not empty the buffer loses its oldest text rather than
  // letting the buffer overflow.
  if (logLength >= kLogBufferSize - 1) emptyLogBuffer();
  logBuffer[logLength++] = c;
  logBuffer[logLength] = 0;
}

void resetLogBuffer() {
  memset(logBuffer, 0, sizeof logBuffer);
  logLength = 0;
}

void flushLogBuffer() {
  if (logFlushHook != nullptr) {
    logFlushHook();
    return;
  }
  if (!logToFile || logLength == 0) return;
  cleanLogText();
  if (logLength == 0 || isSingleNewline(logBuffer)) {
    emptyLogBuffer();
    return;
  }
  // A report line that cannot be stored is only missing from the client's
  // report; the log still gets it.
  if (forkPid == 0) reportLines.addString(logBuffer);
  if (syslogMode) {
    writeSyslog();
  } else {
    writeLogFile();
  }
  emptyLogBuffer();
}

int openLogFile(const char* path, const char** reason) {
  const char* refusal = nullptr;
  // O_APPEND keeps every write at the end, also against writers that do not
  // lock; without O_TRUNC a failed open never costs what the file holds.
  errno = 0;
  int fd = openFile(path, O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK, 0);
  if (fd == -1) {
    // The open fails on a link at the name (ELOOP, or EMLINK on FreeBSD);
    // errno stays 0 when the descriptor budget refused it.
    int error = errno;
    struct stat info;
    if (error != 0 && lstat(path, &info) == 0 && S_ISLNK(info.st_mode)) {
      refusal = "a symbolic link";
    } else {
      refusal = strerror(error != 0 ? error : EMFILE);
    }
  } else if ((refusal = refusalOf(fd)) != nullptr) {
    closeFile(fd);
    fd = -1;
  }
  if (reason != nullptr) *reason = refusal;
  return fd;
}

void writeLogFile() {
  openFileLimit += openFileReserve;
  int fd = openLogFile(logFileName, nullptr);
  if (fd != -1) {
    // A lock that is not taken in time does not stop the write.
    lockFile(fd, kLogLockSeconds);
    writeLogText(fd);
    unlockFile(fd);
    closeFile(fd);
  }
  openFileLimit -= openFileReserve;
}

void writeSyslog() {
  if (isSingleNewline(logBuffer)) return;
  syslog(static_cast<int>(syslogFacility | syslogPriority), "%s", logBuffer);
}

void rotateLogFile() {
  if (syslogMode || !limitLog) return;
  char path[kPathSize];
  if (resolveFilePath(logFileName, path, 1) == nullptr || !logFileIsFull(path)) return;
  char backup[kBackupNameSize];
  makeBackupName(path, backup);
  unlink(backup);
  rename(path, backup);
}

void removeLogFile() {
  char path[kPathSize];
  if (!syslogMode && resolveFilePath(logFileName, path, 1) != nullptr) unlink(path);
  flushLogBuffer();
}

void restartLog() {
  flushLogBuffer();
  rotateLogFile();
  if (logResetHook != nullptr) {
    logResetHook();
  } else {
    resetLogBuffer();
  }
  uint32_t savedLogTime = logTime;
  logTime = 0;
  flushLogBuffer();
  logTime = savedLogTime;
}

void printFatal(const char* format, ...) {
  char text[kFatalTextSize];
  va_list arguments;
  va_start(arguments, format);
  if (vsnprintf(text, sizeof text, format, arguments) < 0) text[0] = 0;
  va_end(arguments);
  printColouredMessage(kFatalAttribute, "Vexor/FreeBSD: %s\n", text);
  flushOutputBuffer();
  flushLogBuffer();
}

void printCrashReport(const char* errorText, const char* sourceFile, const char* timeText,
                      uint32_t line) {
  printFatal("* App  : %s v%u.%u%s\n", orEmpty(crashReportProgramName), vexorVersionMajor,
             vexorVersionMinor, vexorVersionBuild);
  printFatal("* Error: %s\n", orEmpty(errorText));
  printFatal("* File : %s\n", orEmpty(sourceFile));
  printFatal("* Time : %s\n", orEmpty(timeText));
  printFatal("* Line : %u\n", static_cast<unsigned>(line));
}
