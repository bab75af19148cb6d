// The "=" escapes of quoted-printable and RFC 2047 "Q" text: "=" and the
// byte's two hexadecimal digits, written in upper case.
#ifndef VEXOR_MIME_ESCAPE_H
#define VEXOR_MIME_ESCAPE_H

#include "codec_output.h"

// Puts "=" and the two upper-case digits of the byte.
void putEscape(DwByteSink& sink, unsigned char byte);

// The value of a hexadecimal digit, or -1. "a" to "f" count only when
// acceptLowerCase is set.
int hexDigitValue(unsigned char c, bool acceptLowerCase);

#endif
