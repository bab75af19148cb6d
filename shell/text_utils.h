// Small functions on NUL-terminated byte strings in caller buffers: case
// folding and comparison in the CP866 code page, the wildcard match of mask
// lists, the DOS-style file-mask match, the tokenizer of configuration and
// language-file lines, decimal text, and paths.
//
// Nothing here keeps memory (resolvePath frees realpath's result at once).
// Functions that build a path check the room they have: a result that does
// not fit its buffer is a failure (a null result or 0), never an overflow.
// wildMatch keeps its state in process-wide words and is not re-entrant (the
// system is single-threaded).
#ifndef VEXOR_SHELL_TEXT_UTILS_H
#define VEXOR_SHELL_TEXT_UTILS_H

#include <stddef.h>
#include <stdint.h>

// Paths live in buffers of 1024 characters and a NUL.
enum { kPathSize = 1025 };
enum { kMaxConfigTokens = 64 };

// The program's own path (argv[0] or its resolved form), set by the settings
// start-up; relative paths are resolved against its directory. Null until set.
extern const char* programPath;

// The CP866 capital of a byte: a-z, 0xA0-0xAF and 0xE0-0xEF have capitals
// A-Z, 0x80-0x8F and 0x90-0x9F; every other byte stays.
unsigned char upcaseChar(unsigned char c);
// Every byte through upcaseChar, in place; returns s.
char* upcaseString(char* s);
// 1 when both strings have the same length and the same capitals, else 0.
int isEqualNoCase(const char* a, const char* b);

// 1 when the pattern matches the whole text: '*' any run (also empty), '?'
// exactly one byte, any other byte its CP866 case-blind equal; else 0.
int wildMatch(const char* text, const char* pattern);
// 1 when the DOS-style mask ('.' separates the extension) matches the name,
// comparing with the C library's case folding below 0x80; else 0.
int matchFileMask(const char* mask, const char* name);

// Splits a configuration or language-file line in place into at most 64
// tokens (separators 0x01-0x20 and ',', the first '=' of the line, double
// quotes around runs, ';' ending the line); returns the count. The tokens
// point into the line; unused entries are null. A quoted run keeps ';' and
// '=' as text. A '=' that begins a token stands for an empty token only when
// the previous token was ended by a ','.
int splitConfigLine(char* tokens[kMaxConfigTokens], char* line);

// Wherever c is doubled one copy goes, so a run of n becomes (n + 1) / 2;
// returns s.
char* collapseDoubled(char* s, char c);
void deleteFirstChar(char* s);
// Every byte a becomes b; returns s.
char* replaceChar(char* s, char a, char b);

// The value as decimal digits; the buffer needs 11 bytes. Returns it.
char* formatUnsigned(uint32_t value, char* buffer);
char* reverseString(char* s);
// atoi of a text of decimal digits only (with allowMinus, one leading '-' is
// allowed); -1 when any other byte occurs; 0 for an empty text or a lone '-'.
int parseInt(const char* text, int allowMinus);

// Zeroes the 1025-byte destination and copies at most 1024 bytes; returns it.
char* copyPath(char* dest, const char* src);
// An absolute form of the path in out (kPathSize bytes): '/' kept, '.'
// through realpath, '~' against HOME, anything else against the program's
// directory (relativeToProgram) or the working directory; doubled '/'
// collapsed. A programPath that is null or has no '/' stands for the working
// directory. Returns out, or null (out empty) when the result does not fit or
// cannot be formed (a '.' path that does not exist, no working directory).
// REQUIRES: path and out do not overlap.
char* resolvePath(const char* path, char* out, int relativeToProgram);
// resolvePath for a file the program writes or removes by name: a '.' path
// has only its directory part resolved through realpath and keeps its last
// name as given (the file need not exist), so that a symbolic link at that
// name is not followed here; the open or unlink then meets the link itself.
char* resolveFilePath(const char* path, char* out, int relativeToProgram);
// 1 when the path is a directory at the end, creating missing directories
// (mode 0700) from the first one that exists; else 0 (a part is a file, a
// mkdir fails, the path is longer than 1024 bytes, or a relative path has no
// existing first directory).
int makePath(const char* path);
// When a file of that name exists, changes the base of its last component
// ('_'-padded to 8 bytes, then digits from its end) until the name is free.
// Returns name (the last name tried when every candidate exists), or null,
// with name unchanged, when the padded name does not fit bufferSize.
char* makeUniqueName(char* name, size_t bufferSize);
// "a.b.c.d:port", or "a.b.c.d" for port 0, from a host-order address.
char* formatIPv4(uint32_t address, char* buffer, size_t bufferSize, unsigned port);

#endif
