/*
 * Writes a byte as an "=" escape and reads single digits back: 0x3D becomes "=3D", and the digit
 * "D" gives 13.
 */
#include "escape.h"

static const char kHexDigits[] = "0123456789ABCDEF";

void putEscape(DwByteSink& sink, unsigned char byte) {
  sink.Put('=');
  sink.Put(kHexDigits[byte >> 4]);
  sink.Put(kHexDigits[byte & 0x0F]);
}

int hexDigitValue(unsigned char c, bool acceptLowerCase) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (acceptLowerCase && c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}
