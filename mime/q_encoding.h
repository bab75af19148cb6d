// The "Q" text of RFC 2047 encoded words: "_" for a space and "=" escapes
// for every byte that may not stand in a word.
//
// The buffer routines never write past the capacity: what does not fit is
// counted, not written, and *length reports the full count (a NUL is written
// behind the bytes when room is left and is not counted), so a first call
// with no buffer and capacity 0 sizes the second. The DwString functions give
// the destination exactly the bytes produced; source and destination may be
// the same string. When memory runs out they empty the destination and
// return -1.
#ifndef VEXOR_MIME_Q_ENCODING_H
#define VEXOR_MIME_Q_ENCODING_H

#include <stddef.h>

#include "dw_string.h"

// -1 only for a null source. A null output counts as capacity 0; a null
// length pointer is allowed and not written. -1 also when the count would
// not fit into a size_t.
int qEncodeBuffer(const char* source, size_t n, char* output, size_t capacity, size_t* length);
// As qEncodeBuffer; 0, or -1 for a malformed escape, which is kept as "=".
// n of all ones (size_t -1) means that the source ends at its first NUL.
// Bytes that may not stand in a word (controls, space, "?", 127-159) are
// dropped.
int qDecodeBuffer(const char* source, size_t n, char* output, size_t capacity, size_t* length);

// 0.
int encodeQ(const DwString& source, DwString& destination);
// 0, or -1 for a malformed escape; the output is delivered either way.
int decodeQ(const DwString& source, DwString& destination);

#endif
