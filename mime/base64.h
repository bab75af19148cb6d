// Base64 (RFC 2045) for message bodies and RFC 2047 "B" words.
//
// Two layers. The buffer routines read n source bytes and write into the
// caller's buffer; they refuse with -1 (nothing written) a null pointer or a
// capacity below what the input can need, so they never write past it, and
// report the bytes written through *length (a NUL behind them is written by
// the encoders when room is left and is not counted). The DwString functions
// size a temporary buffer, run the routine and give the destination exactly
// the bytes produced; source and destination may be the same string. When
// memory runs out they empty the destination and return -1.
//
// A decoder's -1 also reports flawed input; its output is then still
// delivered. The drop flag (dropCrAfterCr), when not 0, leaves out a decoded
// CR that directly follows a decoded CR.
#ifndef VEXOR_MIME_BASE64_H
#define VEXOR_MIME_BASE64_H

#include <stddef.h>

#include "dw_string.h"

// Lines of 76 characters ended by CR LF; the last line is always ended, so
// an input whose length is a multiple of 57 bytes (an empty one included)
// ends with an empty line. Refuses a capacity below the exact output length.
int base64EncodeBuffer(const char* source, size_t n, char* output, size_t capacity, size_t* length);
// No line breaks at all; an empty input gives an empty output. Refuses a
// capacity below 4 * ceil(n / 3) + 1.
int base64EncodeBufferFlat(const char* source, size_t n, char* output, size_t capacity,
                           size_t* length);
// Skips characters outside the alphabet (-1 unless they are CR, LF, SP or
// HT). The group holding the first "=" is the last one read; an incomplete
// last group gives nothing. Writes no NUL. Refuses a capacity below
// 3 * ceil(n / 4).
int base64DecodeBuffer(const char* source, size_t n, char* output, size_t capacity, size_t* length,
                       int dropCrAfterCr);

// 0: base64 in lines of 76 characters, each ended by CR LF.
int encodeBase64(const DwString& source, DwString& destination);
// 0, or -1 for characters outside the alphabet other than white space.
// Leading CR and LF bytes are skipped, and so is a first line that begins
// with "begin" in any case: uuencoded parts mislabelled as base64 carry one.
int decodeBase64(const DwString& source, DwString& destination, int dropCrAfterCr);
// 0: the "B" text of an encoded word, base64 without line breaks.
int encodeB(const DwString& source, DwString& destination);

#endif
