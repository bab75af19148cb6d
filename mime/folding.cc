#include "folding.h"

#include <stddef.h>
#include <stdint.h>

#include "codec_output.h"

namespace {

const uint64_t kLineLimit = 75;

bool isFoldSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Replaces the body by the buffer's first n bytes; the body stays as it was
// when that cannot be done.
int replaceBody(DwString& body, const DwCodecBuffer& buffer, size_t n) {
  DwString result;
  if (buffer.AssignTo(result, n) != 0) return -1;
  body = result;
  return 0;
}

}  // namespace

int foldText(DwString& body, int column) {
  const char* p = body.Data();
  size_t n = body.Length();
  // A join of three bytes replaces at least one byte of white space, and
  // there are fewer joins than half the body.
  DwCodecBuffer buffer(static_cast<uint64_t>(n) * 2);
  DwByteSink sink(buffer.Bytes(), buffer.Size());
  // A negative column would only make the first line longer than a line.
  uint64_t indent = column > 0 ? static_cast<uint64_t>(column) : 0;
  uint64_t lineLength = 0;  // of the current line, 0 before its first word
  for (size_t i = 0; i < n;) {
    if (isFoldSpace(p[i])) {
      ++i;
      continue;
    }
    size_t word = i;
    while (i < n && !isFoldSpace(p[i])) ++i;
    size_t wordLength = i - word;
    if (lineLength > 0 && lineLength + wordLength + indent + 1 <= kLineLimit) {
      sink.Put(' ');
      lineLength += 1;
    } else if (lineLength > 0) {
      sink.Put("\r\n ", 3);
      lineLength = 0;
      indent = 0;
    }
    sink.Put(p + word, wordLength);
    lineLength += wordLength;
  }
  return replaceBody(body, buffer, sink.Written());
}

int unfoldText(DwString& body) {
  const char* p = body.Data();
  size_t n = body.Length();
  DwCodecBuffer buffer(n);
  DwByteSink sink(buffer.Bytes(), buffer.Size());
  for (size_t i = 0; i < n; ++i) {
    char c = p[i];
    if (c == '\r' || c == '\n') continue;
    sink.Put(c == '\t' && i > 0 && p[i - 1] == '\n' ? ' ' : c);
  }
  return replaceBody(body, buffer, sink.Written());
}
