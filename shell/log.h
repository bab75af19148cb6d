// The log: finished message lines (message_output.h) wait in the log buffer
// until a flush hands them to the log file, in one locked append with an
// optional time stamp, or to the system log. A daemon child also keeps them
// as report lines for its client. Also here: the size rotation of the log
// file to ".bak", the fatal line and the internal-error report.
//
// The settings the log reads are defined here with the daemon's defaults; the
// configuration keys set them. A program that writes its text elsewhere (the
// scanner's report) sets logFlushHook, and every flush of the core goes there;
// logResetHook, when set, takes the place of the buffer reset in restartLog.
// Only a regular file of one name is written: a symbolic link at the log's
// name is never followed, and a FIFO or a file with further names (a hard
// link) is left alone, since either would carry the text elsewhere or block
// the program. Failures are silent: a log file that cannot be opened or is
// refused loses the text of that flush, a lock not taken within 2 seconds
// does not stop the write, and a failed rename or removal during rotation is
// ignored. After fork() the
// child owns a copy of the buffer with its parent's unwritten text; the
// whole-file lock keeps the lines of one flush together in a shared file.
#ifndef VEXOR_SHELL_LOG_H
#define VEXOR_SHELL_LOG_H

#include <stdint.h>

#include "list.h"
#include "text_utils.h"

enum {
  kLogBufferSize = 16384,  // the text and its NUL
  kLogLockSeconds = 2,
  kLogTimeStampLength = 24,  // asctime without its newline
};

// The text waiting to be written and its length; always NUL-terminated, so
// it never holds more than kLogBufferSize - 1 bytes.
extern char logBuffer[kLogBufferSize];
extern uint32_t logLength;

// Every text a child process flushed, each with its NUL; the daemon empties
// it at the start of every request. Guarded. The master keeps nothing here.
extern vxStringList reportLines;

// The process's own id at start, then the result of every fork (the daemon
// stores it), so 0 in a child and non-zero in the master.
extern int forkPid;

// Settings (their keys in brackets) with the daemon's defaults.
extern uint32_t logToFile;       // [LogToFile] 1: nothing is collected or logged when 0
extern uint32_t logTime;         // [LogTime] 1: a time stamp before every file write
extern uint32_t limitLog;        // [LimitLog] 0: rotation by size off
extern uint32_t maxLogSize;      // [MaxLogSize] 512: rotation size in KB
extern uint32_t overwriteLog;    // [OverwriteLog] 0: the start-up keeps the log file
extern uint32_t syslogFacility;  // [SyslogFacility] LOG_DAEMON (24)
extern uint32_t syslogPriority;  // [SyslogPriority] LOG_ALERT (1)
extern uint32_t logEncoding;     // [LogEncoding] 0 KOI8-R, 1 windows-1251
// [LogFileName] 1: the log is the system log ("syslog"); 0: the file below.
extern uint32_t syslogMode;
// [LogFileName] the log file path, "/var/vexor/log/vexor.log"; resolved
// against the program's directory when the key is read.
extern char logFileName[kPathSize];

// Replaces the log's own writer in flushLogBuffer when set; it must empty
// the buffer. Null: the log file or the system log.
extern void (*logFlushHook)();
// Replaces resetLogBuffer in restartLog when set; it leaves the text that
// the restart's last flush writes (the scanner's report header).
extern void (*logResetHook)();

// The program's name in the first line of the crash report; "vexord".
extern const char* crashReportProgramName;

// Appends the text without its colour escapes; an escape at the very end or
// before a NUL ends the text. Nothing while logToFile is off.
void appendLogText(const char* text);
// Appends one byte, flushing first when the buffer is full. Nothing while
// logToFile is off.
void appendLogChar(char c);
// Empties the whole buffer.
void resetLogBuffer();
// Through logFlushHook when set. Otherwise, unless logToFile is off or the
// buffer is empty: drops CR bytes, newlines at the start and the second and
// later newline of every run; keeps what is left as a report line in a child;
// writes it to the system log or the log file; empties the buffer.
void flushLogBuffer();
// Opens the file at the path for one append of log text: created (mode
// 0600) when missing, never truncated, never through a symbolic link at its
// name, without blocking on a FIFO, and kept only when it is a regular file
// of one name. Returns the descriptor (for closeFile), or -1 with *reason,
// when reason is not null, set to a short text that says why (null on
// success).
int openLogFile(const char* path, const char** reason);
// The buffer's text in one append to logFileName (opened by openLogFile)
// under the whole-file lock, behind a time stamp when logTime is on. The
// descriptor limit is widened by its reserve for the time of the write.
void writeLogFile();
// The buffer's text in one system-log call of syslogFacility |
// syslogPriority, unless it is exactly one newline.
void writeSyslog();
// In file mode with limitLog on: a log file of maxLogSize KB or more
// replaces its ".bak" copy (the name with its extension, which begins at the
// last '.' after the last '/' and ':', replaced by ".bak", or ".bak"
// appended when it has none).
void rotateLogFile();
// In file mode the log file's name goes (a link there, not its target);
// then flushLogBuffer.
void removeLogFile();
// At every start-up: flush, rotate, empty (or logResetHook), and one flush
// without time stamp.
void restartLog();
// The formatted text (cut to a fatal line's buffer) as the line
// "Vexor/FreeBSD: <text>\n" in attribute 12, ended and flushed to the log.
// The program goes on; the caller decides.
void printFatal(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The five fatal lines of an internal error: program and version, error
// text, source file, time text and line number.
void printCrashReport(const char* errorText, const char* sourceFile, const char* timeText,
                      uint32_t line);

#endif
