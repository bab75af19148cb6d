/*
 * Translates bytes to and from Q text in a single walk that feeds a DwByteSink. Because the sink
 * counts even what it cannot write, the same walk can measure or produce. Encoding may grow the
 * text, so encodeQ walks twice, first to size the buffer; decodeQ needs one walk, with the source
 * length as its bound.
 */
#include "q_encoding.h"

#include <stdint.h>
#include <string.h>

#include "codec_output.h"
#include "escape.h"

namespace {

// Printable ASCII except "=", "?" and "_", which carry meaning in a word.
bool isWordLiteral(unsigned char c) {
  return (c >= 33 && c <= 126) && c != '=' && c != '?' && c != '_';
}

// Decoding also keeps the bytes of the upper half that are not C1 controls.
bool isKeptWhenDecoding(unsigned char c) { return isWordLiteral(c) || c >= 160; }

int reportCount(const DwByteSink& sink, size_t* length) {
  // The sink's count may be wider than size_t, so it is tested before it is narrowed.
  if (sink.Count() > SIZE_MAX) return -1;
  if (length != nullptr) *length = static_cast<size_t>(sink.Count());
  return 0;
}

}  // namespace

// A byte becomes one character or a three-character escape: "a b" followed by a tab gives a_b=09,
// a count of 6.
int qEncodeBuffer(const char* source, size_t n, char* output, size_t capacity, size_t* length) {
  if (source == nullptr) return -1;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(source);
  DwByteSink sink(output, capacity);
  for (size_t i = 0; i < n; ++i) {
    unsigned char c = p[i];
    if (isWordLiteral(c))
      sink.Put(static_cast<char>(c));
    else if (c == ' ')
      sink.Put('_');
    else
      putEscape(sink, c);
  }
  sink.Terminate();
  return reportCount(sink, length);
}

int qDecodeBuffer(const char* source, size_t n, char* output, size_t capacity, size_t* length) {
  if (source == nullptr) return -1;
  // Must precede the loop, which would otherwise take the marker as a real length and run past the
  // source.
  if (n == static_cast<size_t>(-1)) n = strlen(source);
  const unsigned char* p = reinterpret_cast<const unsigned char*>(source);
  DwByteSink sink(output, capacity);
  int result = 0;
  for (size_t i = 0; i < n; ++i) {
    unsigned char c = p[i];
    if (c == '_') {
      sink.Put(' ');
    } else if (c == '=') {
      // An escape needs two bytes after the "=". Subtracting from n cannot wrap, as i is below n.
      // For =41 the digits 4 and 1 give 4 * 16 + 1 = 65, the letter A.
      int high = n - i > 2 ? hexDigitValue(p[i + 1], false) : -1;
      int low = n - i > 2 ? hexDigitValue(p[i + 2], false) : -1;
      if (high >= 0 && low >= 0) {
        sink.Put(static_cast<char>(high << 4 | low));
        i += 2;
      } else {
        // Only the "=" is consumed, so the bytes after it are decoded as ordinary ones: =4G comes
        // out unchanged, with -1 as the result.
        sink.Put('=');
        result = -1;
      }
    } else if (isKeptWhenDecoding(c)) {
      sink.Put(static_cast<char>(c));
    }
  }
  sink.Terminate();
  if (reportCount(sink, length) != 0) return -1;
  return result;
}

int encodeQ(const DwString& source, DwString& destination) {
  size_t count = 0;
  if (qEncodeBuffer(source.Data(), source.Length(), nullptr, 0, &count) != 0) {
    destination.Resize(0);
    return -1;
  }
  // Widened before the 1 for the closing NUL is added, so the sum cannot wrap.
  DwCodecBuffer buffer(static_cast<uint64_t>(count) + 1);
  size_t length = 0;
  qEncodeBuffer(source.Data(), source.Length(), buffer.Bytes(), buffer.Size(), &length);
  return buffer.AssignTo(destination, length);
}

int decodeQ(const DwString& source, DwString& destination) {
  // No room is added for a NUL, because the length handed to AssignTo marks the end. The
  // destination is written only after the source has been read, which lets both be the same
  // string.
  DwCodecBuffer buffer(source.Length());
  size_t length = 0;
  int result =
      qDecodeBuffer(source.Data(), source.Length(), buffer.Bytes(), buffer.Size(), &length);
  // Decoding never lengthens, so the count fits the buffer.
  if (buffer.AssignTo(destination, length) != 0) return -1;
  return result;
}
