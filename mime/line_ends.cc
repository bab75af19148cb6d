/*
 * Rewrites the line ends of a text in one pass, with the target form passed in so that the three
 * conversions share their code. The buffer functions write straight into the caller's memory,
 * where the result may be cut. The string functions first find how much room the result can need,
 * convert into a temporary buffer of that size and assign it to the destination.
 */
#include "line_ends.h"

#include "codec_output.h"

namespace {

// Copies the source with every line end replaced by `lineEnd`, until the
// input ends or the sink is full.
void convertLineEnds(const char* p, size_t n, DwByteSink& sink, const char* lineEnd,
                     size_t lineEndLength) {
  for (size_t i = 0; i < n && !sink.Full(); ++i) {
    char c = p[i];
    if (c == '\r' || c == '\n') {
      // The LF of a pair is skipped so that CR LF counts as one line end; "\r\r\n" gives two. The
      // bound keeps a CR in the last place from reading past the input.
      if (c == '\r' && i + 1 < n && p[i + 1] == '\n') ++i;
      sink.Put(lineEnd, lineEndLength);
    } else {
      sink.Put(c);
    }
  }
}

int convertBuffer(const char* source, size_t n, char* output, size_t capacity, size_t* length,
                  const char* lineEnd, size_t lineEndLength) {
  // A refused call leaves *length as it was.
  if (source == nullptr || output == nullptr || length == nullptr) return -1;
  DwByteSink sink(output, capacity);
  convertLineEnds(source, n, sink, lineEnd, lineEndLength);
  sink.Terminate();
  *length = sink.Written();
  return 0;
}

// The temporary buffer holds the converted text and its NUL.
int convertString(const DwString& source, DwString& destination, uint64_t convertedLength,
                  const char* lineEnd, size_t lineEndLength) {
  DwCodecBuffer buffer(convertedLength + 1);
  size_t length = 0;
  // Refuses only a missing buffer, which AssignTo reports in turn.
  convertBuffer(source.Data(), source.Length(), buffer.Bytes(), buffer.Size(), &length, lineEnd,
                lineEndLength);
  return buffer.AssignTo(destination, length);
}

}  // namespace

uint64_t toCrLfSize(const char* source, size_t n) {
  if (source == nullptr) return 0;
  // Starts from n and adds one for each lone CR or LF, since a pair keeps its length: "a\nb\r\n"
  // has 5 bytes and gives 6. Pairs must be recognised just as in convertLineEnds, or toCrLf would
  // reserve too little room and cut its text.
  uint64_t size = n;
  for (size_t i = 0; i < n; ++i) {
    if (source[i] == '\r' && i + 1 < n && source[i + 1] == '\n')
      ++i;
    else if (source[i] == '\r' || source[i] == '\n')
      ++size;
  }
  return size;
}

int toCrLfBuffer(const char* source, size_t n, char* output, size_t capacity, size_t* length) {
  return convertBuffer(source, n, output, capacity, length, "\r\n", 2);
}

int toLfBuffer(const char* source, size_t n, char* output, size_t capacity, size_t* length) {
  return convertBuffer(source, n, output, capacity, length, "\n", 1);
}

int toCrBuffer(const char* source, size_t n, char* output, size_t capacity, size_t* length) {
  return convertBuffer(source, n, output, capacity, length, "\r", 1);
}

int toCrLf(const DwString& source, DwString& destination) {
  return convertString(source, destination, toCrLfSize(source.Data(), source.Length()), "\r\n", 2);
}

// Neither form is ever longer than the source.
int toLf(const DwString& source, DwString& destination) {
  return convertString(source, destination, source.Length(), "\n", 1);
}

int toCr(const DwString& source, DwString& destination) {
  return convertString(source, destination, source.Length(), "\r", 1);
}
