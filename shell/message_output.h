// The message line of both programs: printf-style calls add text to the
// current line, and the end of the line hands it to the log (log.h) and,
// while the program still owns a terminal, to the text screen.
//
// Nothing is collected while logToFile is off, so then no line reaches the
// screen, the log or a client's report lines. A colour change inside a text
// is kColourEscape and an attribute byte: the screen interprets it, the log
// drops it. Formatted text longer than one call's buffer is cut; a line
// longer than the line buffer is handed on in several lines. Nothing here
// allocates or reports failure. The line is process-wide: a forked child
// inherits whatever its parent had not yet ended, and a signal handler that
// prints adds to a line the interrupted code has begun.
#ifndef VEXOR_SHELL_MESSAGE_OUTPUT_H
#define VEXOR_SHELL_MESSAGE_OUTPUT_H

#include <stdint.h>

enum {
  kOutputBufferSize = 8192,
  // A line that grows beyond this many bytes is handed on as a line of its
  // own and filling goes on in an empty one.
  kOutputLineLimit = 8190,
  // One formatting call's buffer, its NUL included.
  kMessageFormatSize = 16383,
};

// The line being built and its length; always NUL-terminated.
extern char outputBuffer[kOutputBufferSize];
extern uint32_t outputLength;

// Set by the daemon once it serves: nothing is drawn on the screen after it.
extern int detached;

// Without the text video, printVerbose starts its line only when this is
// set. Nothing sets it: both programs keep the text video on.
extern int verboseLog;

// Where output goes while useTextVideo is off, in output mode 0 only (which
// nothing sets). A null hook does nothing, which is what both programs want.
struct ConsoleHooks {
  void (*printText)(const char* text, int attribute);
  void (*beginLine)(int attribute);
  void (*endLine)(int attribute);
};
extern ConsoleHooks consoleHooks;

// Formats (cut to kMessageFormatSize) and adds the text with attribute 0.
void printMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The same with a text attribute.
void printColouredMessage(int attribute, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
// Adds a text to the current line; in output mode 0 it is also written to
// the screen at once. A null text adds nothing.
void putMessageText(const char* text, int attribute);
// Ends the current line: flushOutputBuffer.
void endMessage(int attribute);
// Starts a new line, dropping any unfinished text.
void beginMessage(int attribute);
// Formats like printMessage and starts an unfinished line with the text
// (progress-style object lines that the next line may drop).
void printVerbose(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Appends the bytes of the text, flushing the line whenever it grows beyond
// kOutputLineLimit. Nothing while logToFile is off.
void appendOutputBuffer(const char* text);
// Empties the line.
void resetOutputBuffer();
// Hands the line to the log buffer (recoded when logEncoding is 1), to the
// screen in the Terminal mode or whenever the log is the system log, ends it
// with a newline unless it ends in CR or LF, flushes the log buffer and
// empties the line.
void flushOutputBuffer();

#endif
