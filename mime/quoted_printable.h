// Quoted-printable (RFC 2045): an encoder and the lenient decoder that mail
// from broken senders needs.
//
// The decoder never stops on flawed input: it returns -1 for a malformed
// escape and still delivers what it decoded. It also clears the top bit of
// every literal byte (only escapes give 8-bit bytes), which stored mail and
// peers rely on. The DwString functions give the destination exactly the
// bytes produced; source and destination may be the same string. When
// memory runs out they empty the destination and return -1.
#ifndef VEXOR_MIME_QUOTED_PRINTABLE_H
#define VEXOR_MIME_QUOTED_PRINTABLE_H

#include <stddef.h>

#include "dw_string.h"

// The exact length of the encoded text; 0 for a null source or n of 0.
// A length beyond size_t (impossible for a real input) reads as its maximum.
size_t quotedPrintableEncodedSize(const char* source, size_t n);
// Encodes into the caller's buffer, with a NUL behind the text when room is
// left. Refuses with -1 a null pointer and a capacity below the encoded
// size, before writing anything.
int quotedPrintableEncodeBuffer(const char* source, size_t n, char* output, size_t capacity,
                                size_t* length);
// Decodes n bytes (up to a NUL among them) into the destination, which is
// replaced. Every line that ended in LF and not in a soft break is followed
// by CR LF. -1 for a null source, a malformed escape or exhausted memory.
int quotedPrintableDecodeBuffer(const char* source, size_t n, DwString& destination,
                                int dropCrAfterCr);

// 0.
int encodeQuotedPrintable(const DwString& source, DwString& destination);
// 0, or -1 for a malformed escape. White space at the start of the source
// (SP, HT, LF, VT, FF, CR) is skipped first.
int decodeQuotedPrintable(const DwString& source, DwString& destination, int dropCrAfterCr);

#endif
