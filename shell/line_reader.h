// The line reading shared by the buffered file and the language-file
// decoder: a line ends at CR or LF, and the CR and LF bytes before a line are
// skipped, so every line ending works and no empty line is ever returned.
#ifndef VEXOR_SHELL_LINE_READER_H
#define VEXOR_SHELL_LINE_READER_H

// The next byte (0-255) of a source, or -1 at its end.
typedef int (*NextByteFunction)(void* source);

// Copies the next line into buffer (which needs maximum + 1 bytes) with a NUL
// behind it; a line longer than maximum comes in pieces of maximum bytes. The
// line end that stops it is consumed. Returns the count; 0 at the end.
int readTextLine(char* buffer, int maximum, NextByteFunction nextByte, void* source);

#endif
