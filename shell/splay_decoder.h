// The decoder of language-file bodies: an adaptive prefix code over 257
// symbols (the bytes 0-255 and an end mark 256) whose code tree is splayed
// after every symbol, and a line reader on top of it.
//
// One stream at a time: the tree and the bit reader are process-wide, set up
// by splayInit and released by splayFree. Input bytes come from the source
// handed to splayInit. Once splayGetChar has met the end (the source's -1 or
// the end mark) it answers -1 until the next splayInit. Failure: splayInit
// returns -1 when the tables cannot be allocated.
#ifndef VEXOR_SHELL_SPLAY_DECODER_H
#define VEXOR_SHELL_SPLAY_DECODER_H

// The next input byte (0-255), or -1 at the end.
typedef int (*SplayByteSource)();

enum {
  kSplayEndMark = 256,     // the symbol that ends a text
  kSplayEndOfInput = 65535 // splayDecode's answer once the input has ended
};

// Builds the initial tree (a complete binary tree) and clears the bit reader;
// 0, or -1 when there is no memory.
int splayInit(SplayByteSource source);
// Releases the tables; decoding then gives kSplayEndOfInput.
void splayFree();
// The next symbol (0-256), or kSplayEndOfInput when the input ends first.
unsigned splayDecode();
// The next byte 0-255, or -1 at the end mark or the end of the input.
int splayGetChar();
// Skips LF and CR, then stores bytes until LF or CR (consumed, not stored),
// the end, or `maximum` bytes; a NUL follows. Returns the count stored, so a
// longer line comes out in pieces of `maximum` bytes. Maximum 0 stores an
// empty text and reads nothing.
// REQUIRES: buffer holds maximum + 1 bytes.
int splayReadLine(char* buffer, int maximum);

#endif
