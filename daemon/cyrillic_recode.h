// The recoding of header text for the mail conditions: RFC 2047 encoded
// words are decoded in place, their bytes recoded from the word's Cyrillic
// charset into the target charset, and koi8-r text is upper-cased by a rule
// that knows its letters, so that one regular expression matches a header
// however it was written.
//
// The recoding tables are the maps between koi8-r, koi8-u, windows-1251,
// cp866, x-mac-cyrillic, x-mac-cyrillic-u and iso-8859-5, registered on the
// first recoding into decodeTableList and kept until exit; utf-8 text is
// recoded into koi8-r as well. Nothing here reports errors: a word that is
// not well formed stays as written, an unknown charset leaves the decoded
// bytes as they are, and flawed encoded text is decoded as far as it goes
// with the rest copied. Not re-entrant (the stream decoders' pointers and
// the charset buffer are process-wide scratch); a forked child has its own
// copy of everything.
#ifndef VEXOR_DAEMON_CYRILLIC_RECODE_H
#define VEXOR_DAEMON_CYRILLIC_RECODE_H

#include "list.h"

enum {
  kCharsetNameSize = 129,  // a charset name of at most 128 characters and its NUL
  kKoi8LetterCount = 33,
};

// One recoding table as registered (514 bytes).
struct DecodeData {
  char target[kCharsetNameSize];
  char source[kCharsetNameSize];
  // Indexed by a source byte: its target byte, or 0 to keep the byte (every
  // entry below 0x80 is 0).
  unsigned char map[256];
};

// The registered DecodeData records; guarded, filled by registerDecodeTables.
extern vxList decodeTableList;

// The 33 koi8-r small letters in alphabetical order, NUL-terminated in a
// 64-byte field, then their capitals at the same positions.
extern const unsigned char koi8LetterTable[128];

// The charset name of the encoded word being decoded; empty when the word's
// name does not fit (such a name matches no table).
extern char charsetNameBuffer[kCharsetNameSize];

// Fills decodeTableList with the 42 built-in tables when it is empty: 1, or
// 0 when it held records already (or memory ran out, leaving it empty).
int registerDecodeTables();

// Recodes the NUL-terminated source into destination (the same buffer or
// one as large) from one charset into another, names compared ignoring
// case. With a table: every byte mapped, the terminating NUL not written, 1.
// utf-8 into koi8-r: each character becomes one koi8-r byte ('?' where
// koi8-r has neither the character nor a look-alike, also for every byte of
// a flawed sequence), the shorter text is NUL-terminated, 1. Otherwise the
// source is copied with its NUL and the result is 0.
int recodeString(const char* source, char* destination, const char* fromCharset, const char* toCharset);

// In place: 'a'-'z' and the koi8-r small letters become capitals; every
// other byte stays. Returns text.
char* upperCaseKoi8(char* text);

// Decodes every encoded word of the NUL-terminated text in place, recoded
// into targetCharset; the white space between two adjacent encoded words
// goes. The text never grows.
void decodeEncodedWords(char* text, const char* targetCharset);

// One word's encoded text into output, NUL-terminated, a decoded NUL byte
// as a blank. decodeQWord turns '_' into blanks in the encoded text first. REQUIRES: output does not run
// ahead of the input (it may be the same buffer or lie before it).
void decodeQWord(char* encoded, char* output);
void decodeBWord(char* encoded, char* output);

// The stream decoders over the byte callbacks: get returns the next input
// byte (0-255) or -1 at the end, put appends one byte.
void decodeQuotedPrintableStream(int (*get)(), void (*put)(int));
void decodeBase64Stream(int (*get)(), void (*put)(int));
// The callbacks over the pointers that decodeQWord and decodeBWord set;
// putStreamByte writes a NUL byte as a blank.
int getStreamByte();
void putStreamByte(int byte);

#endif
