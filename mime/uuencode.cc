#include "uuencode.h"

#include <stdio.h>
#include <string.h>

#include "codec_output.h"

namespace {

const uint16_t kDefaultMode = 0644;
const size_t kBytesPerLine = 45;
// A full data line: the length character, 60 characters and CR LF.
const uint64_t kFullLineLength = 1 + 60 + 2;
const char kClosingLines[] = "`\r\nend\r\n";
const size_t kNoHeader = static_cast<size_t>(-1);

// The character of a 6-bit value; 0 is a backquote, not a space, so that
// no line ends in white space that a transport could strip.
char encodeSixBits(unsigned v) { return v == 0 ? '`' : static_cast<char>(v + 32); }

// Space and backquote both read as 0.
unsigned decodeSixBits(unsigned char c) { return (c - 32u) & 63u; }

bool isBlank(unsigned char c) { return c == ' ' || c == '\t'; }
bool isLineEnd(unsigned char c) { return c == '\r' || c == '\n'; }

bool startsWith(const unsigned char* p, size_t n, size_t i, const char* text, size_t length) {
  return i <= n && n - i >= length && memcmp(p + i, text, length) == 0;
}

// Past the rest of the line: up to and including its LF, or its CR and an
// LF right after it.
size_t skipLine(const unsigned char* p, size_t n, size_t i) {
  while (i < n && !isLineEnd(p[i])) ++i;
  if (i < n && p[i] == '\r')
    ++i;
  else if (i < n)
    return i + 1;
  if (i < n && p[i] == '\n') ++i;
  return i;
}

// The position after "begin ": at the very start, or after the first CR or
// LF that is followed by it; kNoHeader when there is none.
size_t findHeader(const unsigned char* p, size_t n) {
  if (startsWith(p, n, 0, "begin ", 6)) return 6;
  for (size_t i = 0; i < n; ++i)
    if (isLineEnd(p[i]) && startsWith(p, n, i + 1, "begin ", 6)) return i + 7;
  return kNoHeader;
}

void encodeLine(const unsigned char* p, size_t count, DwByteSink& sink) {
  sink.Put(encodeSixBits(static_cast<unsigned>(count)));
  for (size_t i = 0; i < count; i += 3) {
    size_t rest = count - i;
    uint32_t bits = static_cast<uint32_t>(p[i]) << 16;
    if (rest > 1) bits |= static_cast<uint32_t>(p[i + 1]) << 8;
    if (rest > 2) bits |= p[i + 2];
    // A short last group keeps its zero bits as backquotes.
    for (int shift = 18; shift >= 0; shift -= 6) sink.Put(encodeSixBits((bits >> shift) & 63));
  }
  sink.Put("\r\n", 2);
}

// `count` bytes (1 to 3) from count + 1 characters (4 for a full group).
void decodeGroup(const unsigned char* p, size_t count, DwByteSink& sink, int dropCrAfterCr) {
  uint32_t bits = 0;
  size_t characters = count == 3 ? 4 : count + 1;
  for (size_t k = 0; k < 4; ++k) bits = bits << 6 | (k < characters ? decodeSixBits(p[k]) : 0);
  for (size_t k = 0; k < count; ++k)
    sink.PutDecoded(static_cast<char>(bits >> (16 - 8 * k)), dropCrAfterCr);
}

}  // namespace

DwUuencode::DwUuencode() : fileName_(), fileMode_(kDefaultMode) {}

DwUuencode::~DwUuencode() {}

void DwUuencode::SetFileName(const char* name) {
  memset(fileName_, 0, sizeof fileName_);
  if (name != nullptr) strncpy(fileName_, name, sizeof fileName_ - 1);
}

int DwUuencode::Encode() {
  // "begin ", six octal digits, a blank, the name, CR LF and the NUL.
  char header[6 + 6 + 1 + kFileNameSize + 2];
  int headerLength = snprintf(header, sizeof header, "begin %o %s\r\n",
                              static_cast<unsigned>(fileMode_), fileName_);
  if (headerLength < 0 || static_cast<size_t>(headerLength) >= sizeof header) return kUuOutOfMemory;
  size_t n = binaryChars_.Length();
  size_t rest = n % kBytesPerLine;
  uint64_t size = static_cast<uint64_t>(headerLength) + n / kBytesPerLine * kFullLineLength +
                  (rest > 0 ? 1 + (rest + 2) / 3 * 4 + 2 : 0) + (sizeof kClosingLines - 1);
  DwCodecBuffer buffer(size);
  if (buffer.Bytes() == nullptr) return kUuOutOfMemory;
  DwByteSink sink(buffer.Bytes(), buffer.Size());
  sink.Put(header, static_cast<size_t>(headerLength));
  const unsigned char* p = reinterpret_cast<const unsigned char*>(binaryChars_.Data());
  for (size_t i = 0; i < n; i += kBytesPerLine)
    encodeLine(p + i, n - i < kBytesPerLine ? n - i : kBytesPerLine, sink);
  sink.Put(kClosingLines, sizeof kClosingLines - 1);
  DwString text;
  if (buffer.AssignTo(text, sink.Written()) != 0) return kUuOutOfMemory;
  asciiChars_ = text;
  return 0;
}

int DwUuencode::Decode(int dropCrAfterCr) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(asciiChars_.Data());
  size_t n = asciiChars_.Length();
  // Decoding never lengthens: the text's length is room enough.
  DwCodecBuffer buffer(n);
  if (buffer.Bytes() == nullptr) return kUuOutOfMemory;

  size_t i = 0;
  if (n == 0 || p[0] != 'M') {
    i = findHeader(p, n);
    if (i == kNoHeader) {
      fileMode_ = 0;
      fileName_[0] = '\0';
      return -1;
    }
    while (i < n && (isBlank(p[i]) || isLineEnd(p[i]))) ++i;
    uint16_t mode = 0;
    // Every digit counts as an octal one, 8 and 9 included.
    for (; i < n && p[i] >= '0' && p[i] <= '9'; ++i)
      mode = static_cast<uint16_t>(mode * 8 + (p[i] - '0'));
    fileMode_ = mode;
    while (i < n && isBlank(p[i])) ++i;
    size_t nameLength = 0;
    for (; i < n && !isBlank(p[i]) && !isLineEnd(p[i]); ++i)
      if (nameLength < kFileNameSize - 1) fileName_[nameLength++] = static_cast<char>(p[i]);
    fileName_[nameLength] = '\0';
    i = skipLine(p, n, i);
  }

  size_t previous = binaryChars_.Length();
  DwByteSink sink(buffer.Bytes(), buffer.Size(),
                  previous > 0 ? binaryChars_.Data()[previous - 1] : '\0');
  int result = -1;
  while (i < n) {
    if (isBlank(p[i]) || isLineEnd(p[i])) {
      ++i;
      continue;
    }
    size_t due = decodeSixBits(p[i++]);
    if (due == 0) {
      i = skipLine(p, n, i);
      if (startsWith(p, n, i, "end", 3)) result = 0;
      break;
    }
    for (; due >= 3 && n - i >= 4; due -= 3, i += 4) decodeGroup(p + i, 3, sink, dropCrAfterCr);
    if (due == 1 || due == 2) {
      if (n - i < due + 1) break;  // the text ends inside the group
      decodeGroup(p + i, due, sink, dropCrAfterCr);
      i += due + 1;
    }
    i = skipLine(p, n, i);
  }

  size_t decoded = sink.Written();
  binaryChars_.Append(buffer.Bytes(), decoded);
  if (binaryChars_.Length() != previous + decoded) return kUuOutOfMemory;
  return result;
}

int decodeUu(const DwString& source, DwString& destination, int dropCrAfterCr) {
  DwUuencode uu;
  uu.SetAsciiChars(source);
  if (uu.Decode(dropCrAfterCr) == kUuOutOfMemory) {
    destination.Resize(0);
    return -1;
  }
  destination = uu.BinaryChars();
  return static_cast<int>(destination.Length());
}

int encodeUu(const DwString& source, DwString& destination, const char* fileName) {
  DwUuencode uu;
  uu.SetFileName(fileName);
  uu.SetBinaryChars(source);
  if (uu.Encode() != 0) {
    destination.Resize(0);
    return -1;
  }
  destination = uu.AsciiChars();
  return static_cast<int>(destination.Length());
}
