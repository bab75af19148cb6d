// Uuencode: a "begin" line with the file mode (octal) and name, data lines
// of up to 45 bytes, a closing line holding a backquote, and "end". It is
// the engine of transfer code 7 ("uuencode", "x-uue").
//
// A DwUuencode holds the binary bytes, the encoded text, the file name and
// the mode; Encode and Decode turn one into the other. Decoding never stops
// on bad characters (every character gives six bits). Failures are results:
// -1 for input without a header or without its "end" line, and
// kUuOutOfMemory when memory ran out, which changes nothing.
#ifndef VEXOR_MIME_UUENCODE_H
#define VEXOR_MIME_UUENCODE_H

#include <stddef.h>
#include <stdint.h>

#include "dw_string.h"

const int kUuOutOfMemory = -2;

class DwUuencode {
 public:
  static const size_t kFileNameSize = 256;

  DwUuencode();
  virtual ~DwUuencode();

  // Takes at most 255 characters; null gives the empty name.
  void SetFileName(const char* name);
  // Always NUL-terminated.
  const char* FileName() const { return fileName_; }
  void SetFileMode(uint16_t mode) { fileMode_ = mode; }
  uint16_t FileMode() const { return fileMode_; }
  void SetBinaryChars(const DwString& bytes) { binaryChars_ = bytes; }
  const DwString& BinaryChars() const { return binaryChars_; }
  void SetAsciiChars(const DwString& text) { asciiChars_ = text; }
  const DwString& AsciiChars() const { return asciiChars_; }

  // Replaces the encoded text by the encoding of the binary bytes, with the
  // name and mode in the header and CR LF after every line. 0, or
  // kUuOutOfMemory with the encoded text unchanged.
  int Encode();
  // Appends the decoded bytes to the binary bytes and takes mode and name
  // from the header; a text that starts with "M" is data without a header
  // and keeps them. 0 when the "end" line was found; -1 when it was not
  // (the bytes decoded so far are kept) or when there is no header (then the
  // mode is 0, the name empty and nothing is decoded); kUuOutOfMemory.
  // With dropCrAfterCr set, a decoded CR right after a CR is left out.
  int Decode(int dropCrAfterCr);

 private:
  char fileName_[kFileNameSize];
  uint16_t fileMode_;
  DwString binaryChars_;
  DwString asciiChars_;
};

// The uuencode transfer codecs: the length of the destination, or -1 when
// memory ran out (the destination is then empty). Decoding delivers its
// bytes also from flawed input; source and destination may be one string.
int decodeUu(const DwString& source, DwString& destination, int dropCrAfterCr);
// Encodes with mode 0644 under the given name (null for none).
int encodeUu(const DwString& source, DwString& destination, const char* fileName);

#endif
