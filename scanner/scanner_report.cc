#include "scanner_report.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include "config_reader.h"
#include "file_io.h"
#include "log.h"
#include "message_output.h"
#include "message_table.h"
#include "scan_helpers.h"
#include "text_utils.h"

namespace {

void emptyReportBuffer() {
  logLength = 0;
  logBuffer[0] = '\0';
}

// Removes every CR byte, then one newline at the start, in place.
void cleanReportText() {
  uint32_t kept = 0;
  for (uint32_t i = 0; i < logLength; ++i) {
    if (logBuffer[i] != '\r') logBuffer[kept++] = logBuffer[i];
  }
  uint32_t start = kept > 0 && logBuffer[0] == '\n' ? 1 : 0;
  memmove(logBuffer, logBuffer + start, kept - start);
  logLength = kept - start;
  logBuffer[logLength] = '\0';
}

// Set once a report that could not be opened has been named on standard
// error; installReportHooks clears it.
bool refusalShown = false;

// The first report open that fails is named on standard error, straight:
// the report cannot carry the line, and the message line would hand it back
// to this flush.
void showRefusal(const char* path, const char* reason) {
  if (refusalShown) return;
  refusalShown = true;
  char recoded[kMessageFormatSize];
  fprintf(stderr, "%s - the report cannot be written (%s)\n", printableName(path, recoded), reason);
}

// One append of the text (openLogFile).
void writeReportFile() {
  char path[kPathSize];
  if (resolveFilePath(logFileName, path, 1) == nullptr) return;
  openFileLimit += openFileReserve;
  const char* reason = nullptr;
  int fd = openLogFile(path, &reason);
  if (fd != -1) {
    writeWholeFile(fd, logBuffer, logLength);
    closeFile(fd);
  } else {
    showRefusal(path, reason);
  }
  openFileLimit -= openFileReserve;
}

// Adds the formatted text to the buffer as far as it holds it with its NUL.
void appendHeader(const char* format, ...) __attribute__((format(printf, 1, 2)));
void appendHeader(const char* format, ...) {
  uint32_t room = kLogBufferSize - logLength;
  if (room <= 1) return;
  va_list arguments;
  va_start(arguments, format);
  int written = vsnprintf(logBuffer + logLength, room, format, arguments);
  va_end(arguments);
  if (written < 0) {
    logBuffer[logLength] = '\0';
    return;
  }
  uint32_t added = static_cast<uint32_t>(written);
  logLength += added < room ? added : room - 1;
}

}  // namespace

void flushReport() {
  if (!logToFile || logLength == 0) {
    emptyReportBuffer();
    return;
  }
  logBuffer[logLength] = '\0';
  cleanReportText();
  if (logLength > 0) {
    if (syslogMode) {
      writeSyslog();
    } else {
      writeReportFile();
    }
  }
  emptyReportBuffer();
}

void writeReportHeader() {
  resetLogBuffer();
  time_t now = time(nullptr);
  struct tm local;
  if (localtime_r(&now, &local) == nullptr) memset(&local, 0, sizeof local);
  appendHeader("%s %04u-%02u-%02u, %02u:%02u:%02u\n", coreMessage(kMsgReportDated),
               static_cast<unsigned>(local.tm_year + 1900), static_cast<unsigned>(local.tm_mon + 1),
               static_cast<unsigned>(local.tm_mday), static_cast<unsigned>(local.tm_hour),
               static_cast<unsigned>(local.tm_min), static_cast<unsigned>(local.tm_sec));
  appendHeader("%s", coreMessage(kMsgCommandLine));
  if (argumentList != nullptr && argumentList->core != nullptr) {
    for (void* item = argumentList->core->first(); item != nullptr; item = argumentList->core->next())
      appendHeader(" %s", static_cast<const char*>(item));
  }
  appendHeader("\n");
}

void installReportHooks() {
  refusalShown = false;
  logFlushHook = flushReport;
  logResetHook = writeReportHeader;
}
