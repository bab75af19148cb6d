#include "quoted_printable.h"

#include <stdint.h>
#include <string.h>

#include "codec_output.h"
#include "escape.h"

namespace {

// Beyond this column the encoder ends the line with a soft break.
const size_t kMaxColumn = 72;
// Room the encoder's buffer gets beyond the counted length.
const uint64_t kEncodeSlack = 64;

bool crLfAt(const unsigned char* p, size_t n, size_t i) {
  return i < n && n - i >= 2 && p[i] == '\r' && p[i + 1] == '\n';
}

bool fromAt(const unsigned char* p, size_t n, size_t i) {
  return n - i >= 5 && memcmp(p + i, "From ", 5) == 0;
}

bool isLiteral(unsigned char c) { return (c >= 33 && c <= 60) || (c >= 62 && c <= 126); }

// The one walk behind both the size and the encoding.
void encodeInto(const unsigned char* p, size_t n, DwByteSink& sink) {
  size_t column = 0;
  for (size_t i = 0; i < n; ++i) {
    unsigned char c = p[i];
    if (crLfAt(p, n, i)) {
      sink.Put("\r\n", 2);
      column = 0;
      ++i;
      continue;
    }
    // A line starting "." or "From " would be changed by mail transports.
    bool lineStartHazard = column == 0 && (c == '.' || (c == 'F' && fromAt(p, n, i)));
    bool trailingSpace = c == ' ' && (i + 1 == n || crLfAt(p, n, i + 1));
    if (lineStartHazard || trailingSpace || (c != ' ' && !isLiteral(c))) {
      putEscape(sink, c);
      column += 3;
    } else {
      sink.Put(static_cast<char>(c));
      ++column;
    }
    if (column > kMaxColumn && !crLfAt(p, n, i + 1)) {
      sink.Put("=\r\n", 3);
      column = 0;
    }
  }
}

uint64_t encodedLength(const char* source, size_t n) {
  if (source == nullptr) return 0;
  DwByteSink counter(nullptr, 0);
  encodeInto(reinterpret_cast<const unsigned char*>(source), n, counter);
  return counter.Count();
}

// The bytes that the decoder trims from the end of a line, top bit ignored.
bool isTrailingBlank(unsigned char c) {
  c &= 0x7F;
  return c == '\n' || c == '\r' || c == ' ' || c == '\t';
}

// Decodes one line (its LF excluded) trimmed to [i, stop); true when it ended
// in a soft line break.
bool decodeLine(const unsigned char* p, size_t i, size_t stop, DwByteSink& sink, int dropCrAfterCr,
                int& result) {
  while (i < stop) {
    unsigned char c = p[i] & 0x7F;
    if (c != '=') {
      sink.PutDecoded(static_cast<char>(c), dropCrAfterCr);
      ++i;
    } else if (stop - i == 1) {
      return true;
    } else if (stop - i == 2) {
      // Too short for an escape: the "=" goes, the byte after it stays.
      result = -1;
      sink.PutDecoded(static_cast<char>(p[i + 1] & 0x7F), dropCrAfterCr);
      i += 2;
    } else {
      int high = hexDigitValue(p[i + 1] & 0x7F, true);
      int low = hexDigitValue(p[i + 2] & 0x7F, true);
      if (high >= 0 && low >= 0) {
        sink.PutDecoded(static_cast<char>(high << 4 | low), dropCrAfterCr);
      } else {
        // The two characters are consumed; an "=" marks the spot.
        result = -1;
        sink.PutDecoded('=', dropCrAfterCr);
      }
      i += 3;
    }
  }
  return false;
}

bool isLeadingWhiteSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

size_t quotedPrintableEncodedSize(const char* source, size_t n) {
  uint64_t length = encodedLength(source, n);
  return length <= SIZE_MAX ? static_cast<size_t>(length) : SIZE_MAX;
}

int quotedPrintableEncodeBuffer(const char* source, size_t n, char* output, size_t capacity,
                                size_t* length) {
  if (source == nullptr || output == nullptr || length == nullptr) return -1;
  if (encodedLength(source, n) > capacity) return -1;
  DwByteSink sink(output, capacity);
  encodeInto(reinterpret_cast<const unsigned char*>(source), n, sink);
  sink.Terminate();
  *length = sink.Written();
  return 0;
}

int quotedPrintableDecodeBuffer(const char* source, size_t n, DwString& destination,
                                int dropCrAfterCr) {
  if (source == nullptr) {
    destination.Resize(0);
    return -1;
  }
  const unsigned char* p = reinterpret_cast<const unsigned char*>(source);
  const void* nul = memchr(p, 0, n);
  size_t end = nul != nullptr ? static_cast<size_t>(static_cast<const unsigned char*>(nul) - p) : n;
  // Each line gives at most its bytes less the LF, plus CR LF.
  uint64_t lineFeeds = 0;
  for (size_t i = 0; i < end; ++i) lineFeeds += p[i] == '\n';
  DwCodecBuffer buffer(static_cast<uint64_t>(end) + lineFeeds);
  DwByteSink sink(buffer.Bytes(), buffer.Size());
  int result = 0;
  for (size_t i = 0; i < end;) {
    const void* lf = memchr(p + i, '\n', end - i);
    size_t lineEnd =
        lf != nullptr ? static_cast<size_t>(static_cast<const unsigned char*>(lf) - p) : end;
    size_t stop = lineEnd;
    while (stop > i && isTrailingBlank(p[stop - 1])) --stop;
    bool softBreak = decodeLine(p, i, stop, sink, dropCrAfterCr, result);
    if (lf != nullptr && !softBreak) sink.Put("\r\n", 2);
    i = lf != nullptr ? lineEnd + 1 : end;
  }
  if (buffer.AssignTo(destination, sink.Written()) != 0) return -1;
  return result;
}

int encodeQuotedPrintable(const DwString& source, DwString& destination) {
  DwCodecBuffer buffer(encodedLength(source.Data(), source.Length()) + kEncodeSlack);
  size_t length = 0;
  // Refuses only a missing buffer, which AssignTo reports in turn.
  quotedPrintableEncodeBuffer(source.Data(), source.Length(), buffer.Bytes(), buffer.Size(),
                              &length);
  return buffer.AssignTo(destination, length);
}

int decodeQuotedPrintable(const DwString& source, DwString& destination, int dropCrAfterCr) {
  const char* p = source.Data();
  size_t n = source.Length();
  size_t start = 0;
  while (start < n && isLeadingWhiteSpace(p[start])) ++start;
  return quotedPrintableDecodeBuffer(p + start, n - start, destination, dropCrAfterCr);
}
