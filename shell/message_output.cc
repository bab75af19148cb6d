/*
 * Collects printed text in one process-wide line and hands each finished line to the log and, in
 * some modes, to the screen. Text runs from a print call through putMessageText into outputBuffer
 * and waits there until endMessage, or a line that grows too long, calls flushOutputBuffer.
 * beginMessage discards whatever has not been flushed. In immediate mode the screen also gets each
 * text at the call itself.
 */
#include "message_output.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "koi8_recode.h"
#include "log.h"
#include "text_video.h"

char outputBuffer[kOutputBufferSize];
uint32_t outputLength = 0;
int detached = 0;
int verboseLog = 0;
ConsoleHooks consoleHooks = {nullptr, nullptr, nullptr};

namespace {

// The new-line flag that the video's line end takes; its devices ignore it.
const int kNewLineFlag = 1;

// vsnprintf into a buffer of kMessageFormatSize, cutting what does not fit;
// an encoding error leaves the text empty.
void formatMessage(char* text, const char* format, va_list arguments) {
  if (vsnprintf(text, kMessageFormatSize, format, arguments) < 0) text[0] = 0;
}

bool endsLine(const char* line, uint32_t length) {
  return length > 0 && (line[length - 1] == '\r' || line[length - 1] == '\n');
}

// Output mode 0 writes every text at once, in windows-1251 when the log is
// kept in it. Only the letters are recoded: the attribute bytes of colour
// escapes keep their colours.
void writeImmediately(const char* text, int attribute) {
  if (!useTextVideo) {
    if (consoleHooks.printText != nullptr) consoleHooks.printText(text, attribute);
    return;
  }
  if (textVideo == nullptr) return;
  if (logEncoding != 1) {
    textVideo->writeColoured(text, attribute);
    return;
  }
  static char recoded[kMessageFormatSize];
  size_t length = strnlen(text, sizeof recoded - 1);
  memcpy(recoded, text, length);
  recoded[length] = 0;
  recodeKoi8ToWin1251(recoded, recoded);
  // Recoding maps byte for byte, so both texts share their indexes. The byte after an escape is
  // put back and skipped, so an attribute that equals kColourEscape does not start another escape;
  // an escape in last place has no attribute to restore.
  for (size_t i = 0; i + 1 < length; ++i) {
    if (text[i] != kColourEscape) continue;
    recoded[i + 1] = text[i + 1];
    ++i;
  }
  textVideo->writeColoured(recoded, attribute);
}

// The line's copy for the log, in windows-1251 when logEncoding is 1.
void addLineToLog() {
  if (logEncoding != 1) {
    appendLogText(outputBuffer);
    return;
  }
  static char recoded[kOutputBufferSize];
  // Attribute bytes are recoded along with the letters, which does no harm because the log drops
  // colour changes.
  recodeKoi8ToWin1251(outputBuffer, recoded);
  appendLogText(recoded);
}

bool screenShown() {
  return !detached && textVideo != nullptr;
}

}  // namespace

void printMessage(const char* format, ...) {
  char text[kMessageFormatSize];
  va_list arguments;
  va_start(arguments, format);
  formatMessage(text, format, arguments);
  va_end(arguments);
  // The finished text is passed on as plain data, so a percent sign that came in through an
  // argument is not formatted again.
  putMessageText(text, 0);
}

void printColouredMessage(int attribute, const char* format, ...) {
  char text[kMessageFormatSize];
  va_list arguments;
  va_start(arguments, format);
  formatMessage(text, format, arguments);
  va_end(arguments);
  putMessageText(text, attribute);
}

void putMessageText(const char* text, int attribute) {
  if (text == nullptr) return;
  if (outputMode == kOutputImmediate) writeImmediately(text, attribute);
  appendOutputBuffer(text);
}

void endMessage(int attribute) {
  if (outputMode == kOutputImmediate) {
    if (!useTextVideo) {
      if (consoleHooks.endLine != nullptr) consoleHooks.endLine(attribute);
    } else if (textVideo != nullptr) {
      textVideo->newLine(kNewLineFlag, attribute);
    }
  }
  flushOutputBuffer();
}

void beginMessage(int attribute) {
  if (outputMode == kOutputImmediate) {
    if (!useTextVideo) {
      if (consoleHooks.beginLine != nullptr) consoleHooks.beginLine(attribute);
    } else if (textVideo != nullptr) {
      textVideo->beginLine(attribute);
    }
  }
  resetOutputBuffer();
}

void printVerbose(const char* format, ...) {
  char text[kMessageFormatSize];
  va_list arguments;
  va_start(arguments, format);
  formatMessage(text, format, arguments);
  va_end(arguments);
  // Neither branch ends the line, so the text stays pending and the next beginMessage drops it.
  // With both switches off the text is discarded.
  if (useTextVideo) {
    beginMessage(0);
    putMessageText(text, 0);
  } else if (verboseLog) {
    resetOutputBuffer();
    appendOutputBuffer(text);
  }
}

void appendOutputBuffer(const char* text) {
  if (!logToFile || text == nullptr) return;
  for (; *text != 0; ++text) {
    outputBuffer[outputLength++] = *text;
    outputBuffer[outputLength] = 0;
    // At length 8190 the line is still kept. One more byte makes it 8191 with the NUL at index
    // 8191, the buffer's last, so it must be flushed before another byte comes.
    if (outputLength > kOutputLineLimit) flushOutputBuffer();
  }
}

void resetOutputBuffer() {
  outputLength = 0;
  outputBuffer[0] = 0;
}

void flushOutputBuffer() {
  outputBuffer[outputLength] = 0;
  // The text enters the log before the newline below: "abc" becomes "abc" and a newline, "abc\n"
  // gains nothing, and an empty line adds no newline.
  if (logToFile) addLineToLog();
  bool unended = outputLength > 0 && !endsLine(outputBuffer, outputLength);
  if (outputMode == kOutputTerminal || syslogMode) {
    if (outputLength > 0 && screenShown()) textVideo->writeColoured(outputBuffer, 0);
    if (unended) {
      if (screenShown()) textVideo->newLine(kNewLineFlag, 0);
      appendLogChar('\n');
    }
  } else if (unended) {
    appendLogChar('\n');
  }
  flushLogBuffer();
  resetOutputBuffer();
}
