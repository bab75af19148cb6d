/*
 * Converts between bytes and base64 text, in lines of 76 characters or in one unbroken run. The
 * buffer routines first check the capacity against the length functions, then write through a
 * DwByteSink; the DwString routines size a DwCodecBuffer with the same functions and hand the
 * result over with AssignTo. The length functions and encodeGroups must therefore change together.
 */
#include "base64.h"

#include <stdint.h>

#include "codec_output.h"

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
const unsigned char kNotInAlphabet = 0xFF;

// The 6-bit value of each byte, kNotInAlphabet outside the alphabet; all 256
// bytes have an entry, so any byte may index it.
struct DecodeTable {
  unsigned char value[256];
  // "=" keeps kNotInAlphabet as well, which is why the decoder tests for it separately.
  constexpr DecodeTable() : value() {
    for (int i = 0; i < 256; ++i) value[i] = kNotInAlphabet;
    for (int i = 0; i < 64; ++i)
      value[static_cast<unsigned char>(kAlphabet[i])] = static_cast<unsigned char>(i);
  }
};
constexpr DecodeTable kDecode;

// Groups of three bytes after every 19 of which a line of 76 characters ends.
const uint64_t kGroupsPerLine = 19;

// Widened before the addition so that n + 2 cannot wrap where size_t has 32 bits. 4 bytes give 6 /
// 3 * 4 = 8 characters.
uint64_t flatEncodedLength(size_t n) { return (static_cast<uint64_t>(n) + 2) / 3 * 4; }

// Counts exactly what encodeGroups writes with line breaks. For 58 bytes: 19 groups give 76
// characters and one CR LF, the odd byte 4 more, and the closing CR LF 2, together 84.
uint64_t lineEncodedLength(size_t n) {
  uint64_t groups = n / 3;
  return groups * 4 + groups / kGroupsPerLine * 2 + (n % 3 != 0 ? 4 : 0) + 2;
}

uint64_t decodedCapacity(size_t n) { return (static_cast<uint64_t>(n) + 3) / 4 * 3; }

// The groups of three, then the padded tail; a CR LF after every line of
// 76 characters when lineBreaks is set.
void encodeGroups(const unsigned char* p, size_t n, DwByteSink& sink, bool lineBreaks) {
  size_t i = 0;
  unsigned lineGroups = 0;
  for (; n - i >= 3; i += 3) {
    // Three bytes become one 24-bit number that is read out six bits at a time: "Man" is 0x4D616E,
    // giving the values 19, 22, 5 and 46, or "TWFu".
    uint32_t bits = (static_cast<uint32_t>(p[i]) << 16) | (p[i + 1] << 8) | p[i + 2];
    sink.Put(kAlphabet[bits >> 18]);
    sink.Put(kAlphabet[(bits >> 12) & 63]);
    sink.Put(kAlphabet[(bits >> 6) & 63]);
    sink.Put(kAlphabet[bits & 63]);
    if (lineBreaks && ++lineGroups == kGroupsPerLine) {
      sink.Put("\r\n", 2);
      lineGroups = 0;
    }
  }
  // The missing bytes count as zero bits and are shown by pads: "M" becomes "TQ==" and "Ma"
  // becomes "TWE=".
  size_t rest = n - i;
  if (rest > 0) {
    uint32_t bits = static_cast<uint32_t>(p[i]) << 16;
    if (rest == 2) bits |= p[i + 1] << 8;
    sink.Put(kAlphabet[bits >> 18]);
    sink.Put(kAlphabet[(bits >> 12) & 63]);
    sink.Put(rest == 2 ? kAlphabet[(bits >> 6) & 63] : '=');
    sink.Put('=');
  }
  if (lineBreaks) sink.Put("\r\n", 2);
}

// The bytes that a complete group gives: three, or for the group holding
// the first "=", two for "xxx=", one for "xx==" and none for a pad in any
// other place.
int bytesOfGroup(const unsigned char group[4], bool padded) {
  if (!padded) return 3;
  if (group[0] == '=' || group[1] == '=' || group[3] != '=') return 0;
  return group[2] == '=' ? 1 : 2;
}

bool isSkippedWhiteSpace(unsigned char c) {
  return c == '\r' || c == '\n' || c == ' ' || c == '\t';
}

}  // namespace

int base64EncodeBuffer(const char* source, size_t n, char* output, size_t capacity,
                       size_t* length) {
  if (source == nullptr || output == nullptr || length == nullptr) return -1;
  if (capacity < lineEncodedLength(n)) return -1;
  DwByteSink sink(output, capacity);
  encodeGroups(reinterpret_cast<const unsigned char*>(source), n, sink, true);
  sink.Terminate();
  *length = sink.Written();
  return 0;
}

int base64EncodeBufferFlat(const char* source, size_t n, char* output, size_t capacity,
                           size_t* length) {
  if (source == nullptr || output == nullptr || length == nullptr) return -1;
  if (capacity < flatEncodedLength(n) + 1) return -1;
  DwByteSink sink(output, capacity);
  encodeGroups(reinterpret_cast<const unsigned char*>(source), n, sink, false);
  sink.Terminate();
  *length = sink.Written();
  return 0;
}

int base64DecodeBuffer(const char* source, size_t n, char* output, size_t capacity, size_t* length,
                       int dropCrAfterCr) {
  if (source == nullptr || output == nullptr || length == nullptr) return -1;
  if (capacity < decodedCapacity(n)) return -1;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(source);
  DwByteSink sink(output, capacity);
  int result = 0;
  unsigned char group[4];
  int filled = 0;
  bool padded = false;
  for (size_t i = 0; i < n; ++i) {
    unsigned char c = p[i];
    // A foreign character is skipped and decoding goes on, so the output is filled even when the
    // result is -1; white space leaves the result alone.
    if (c != '=' && kDecode.value[c] == kNotInAlphabet) {
      if (!isSkippedWhiteSpace(c)) result = -1;
      continue;
    }
    padded = padded || c == '=';
    group[filled++] = c;
    if (filled < 4) continue;
    filled = 0;
    int bytes = bytesOfGroup(group, padded);
    // Pads add six zero bits to keep the others in place: "TQ==" gives 0x4D0000, of which
    // bytesOfGroup lets only the first byte through.
    uint32_t bits = 0;
    for (int k = 0; k < 4; ++k)
      bits = (bits << 6) | (group[k] == '=' ? 0 : kDecode.value[group[k]]);
    const char decoded[3] = {static_cast<char>(bits >> 16), static_cast<char>(bits >> 8),
                             static_cast<char>(bits)};
    for (int k = 0; k < bytes; ++k) sink.PutDecoded(decoded[k], dropCrAfterCr);
    // The first complete group with a pad ends the data; whatever follows it is neither decoded
    // nor checked.
    if (padded) break;
  }
  *length = sink.Written();
  return result;
}

// The buffer routines refuse only a missing buffer here, which AssignTo
// reports in turn.
int encodeBase64(const DwString& source, DwString& destination) {
  DwCodecBuffer buffer(lineEncodedLength(source.Length()) + 1);
  size_t length = 0;
  base64EncodeBuffer(source.Data(), source.Length(), buffer.Bytes(), buffer.Size(), &length);
  return buffer.AssignTo(destination, length);
}

int decodeBase64(const DwString& source, DwString& destination, int dropCrAfterCr) {
  const char* p = source.Data();
  size_t n = source.Length();
  size_t start = 0;
  while (start < n && (p[start] == '\r' || p[start] == '\n')) ++start;
  // A leading line that starts with "begin", in any case, is passed over, because its letters
  // belong to the alphabet and would be decoded as data. The line break left after it is white
  // space to the decoder.
  if (n - start >= 5 && compareBytesIgnoreCase(p + start, 5, "begin", 5) == 0) {
    while (start < n && p[start] != '\r' && p[start] != '\n' && p[start] != '\0') ++start;
  }
  DwCodecBuffer buffer(decodedCapacity(n));
  size_t length = 0;
  int result = base64DecodeBuffer(p + start, n - start, buffer.Bytes(), buffer.Size(), &length,
                                  dropCrAfterCr);
  // -1 has two meanings for the caller: here the result could not be stored, while below it
  // reports foreign characters and the destination holds what was decoded.
  if (buffer.AssignTo(destination, length) != 0) return -1;
  return result;
}

// Uses the unbroken form, so unlike encodeBase64 it puts no CR LF into the text, not even at the
// end.
int encodeB(const DwString& source, DwString& destination) {
  DwCodecBuffer buffer(flatEncodedLength(source.Length()) + 2);
  size_t length = 0;
  base64EncodeBufferFlat(source.Data(), source.Length(), buffer.Bytes(), buffer.Size(), &length);
  return buffer.AssignTo(destination, length);
}
