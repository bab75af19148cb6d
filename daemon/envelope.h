// Mail-queue envelopes in front of a message, and the daemon's wildcard
// matcher that recognises them.
//
// A mail server that hands a message over straight from its queue may leave
// its own envelope lines in front of the header: "P name<address>" lines up
// to a blank line, or an "external" block up to "env-end". The plain-file
// path limits the scan to the message behind such an envelope
// (skipQueueEnvelope); the mail path drops it from the text before it parses
// (stripMailEnvelope). Both look only at the first kEnvelopeLimit bytes: a
// queue envelope is short, and a longer one would let an object hide its
// start from the scan. Both read a disk object through openRegularFile,
// which the check before them cannot make safe on its own. Nothing is
// printed; nothing here allocates.
#ifndef VEXOR_DAEMON_ENVELOPE_H
#define VEXOR_DAEMON_ENVELOPE_H

#include <stddef.h>
#include <stdint.h>

class DwString;

enum : uint32_t {
  // An envelope must end (its blank line or its "env-end" marker and what
  // follows it) within this many bytes of the object's start.
  kEnvelopeLimit = 65536,
  // The longest physical line of an envelope that is read as one piece.
  kEnvelopeLineSize = 4096,
};

// Case-sensitive match of the whole text (length bytes, any byte value)
// against the pattern: '?' any one byte, '*' any run of bytes, '\' makes the
// next pattern character literal ('\' at the pattern's end stands for
// itself); every other character, '[' included, stands for itself. 1 or 0.
// On a match, *end (when given) receives the position where the last '*'
// left the text to the rest of the pattern, or the length when the pattern
// has no '*'. Linear in the text for every pattern with at most one '*' that
// backtracks, and never worse than text length times pattern length.
int matchEscapedWildcard(const char* pattern, const char* text, size_t length, size_t* end);
inline int matchWildcard(const char* pattern, const char* text, size_t length) {
  return matchEscapedWildcard(pattern, text, length, nullptr);
}

// Opens the disk file of that name for reading, as the pre-scan check
// judged it, though the name may have been given to another object since:
// without waiting (a FIFO's open waits for a writer), never as the
// controlling terminal, through a link only while FollowLinks is on, and
// kept only when it is a regular file. The descriptor (the caller closes it
// with closeFile) and *size, or -1.
int openRegularFile(const char* name, uint64_t* size);

// The file or in-memory file that is about to be scanned under name, with
// *size bytes (0: the whole disk file). When it starts with a queue
// envelope that ends in a blank line within kEnvelopeLimit bytes, the scan
// is limited to the message behind it: for an in-memory file its bytes move
// to the start and its size shrinks; for a disk file the file window
// (memory_files.h) is set to the rest of the file, replacing any window the
// request gave. *size becomes the bytes to scan. Otherwise nothing changes;
// also for an object that the pre-scan check refuses or that cannot be read.
void skipQueueEnvelope(const char* name, uint32_t* size);

// Drops a queue envelope from the front of a message text: a "P *<*>*"
// envelope up to the CR and LF bytes after its first empty line, or an
// "external" envelope up to the blanks and line ends after its "env-end".
// The lines up to the header's end are looked at; 1 when the text was cut,
// 0 when it is unchanged (no envelope, or one that does not end within
// kEnvelopeLimit bytes, or nothing behind it).
int stripMailEnvelope(DwString& text);

#endif
