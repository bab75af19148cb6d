// Conversion of line ends between CR LF, LF and CR. Every line end of the
// source (CR LF, a lone CR, a lone LF) becomes the target form; all other
// bytes are copied.
//
// The buffer routines return 0, or -1 for a null source, output or length
// pointer. They stop at the capacity, write a NUL behind the output when
// room is left, and report the bytes written (without the NUL). The DwString
// functions give the destination the converted text and return 0; source and
// destination may be the same string. When memory runs out they empty the
// destination and return -1.
#ifndef VEXOR_MIME_LINE_ENDS_H
#define VEXOR_MIME_LINE_ENDS_H

#include <stddef.h>
#include <stdint.h>

#include "dw_string.h"

// The exact length of the CR LF form of n bytes; 0 for a null source. 64
// bits, since the CR LF form may be twice as long as the source.
uint64_t toCrLfSize(const char* source, size_t n);

int toCrLfBuffer(const char* source, size_t n, char* output, size_t capacity, size_t* length);
int toLfBuffer(const char* source, size_t n, char* output, size_t capacity, size_t* length);
int toCrBuffer(const char* source, size_t n, char* output, size_t capacity, size_t* length);

int toCrLf(const DwString& source, DwString& destination);
int toLf(const DwString& source, DwString& destination);
int toCr(const DwString& source, DwString& destination);

#endif
