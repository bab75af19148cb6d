/*
 * Turns a mail message or mbox file into a flat table of leaf parts and hands them out one by one
 * as container entries. open() parses everything up front: parseEntity reads a header, then
 * recurses through splitMultipart or into an enclosed message, or records a leaf with addPart.
 * Parts hold only offsets into the file's bytes, which must stay in place until the walk is over;
 * decoding happens in extract(). next() must come before extract(), because it moves the cursor
 * that extract() looks behind. looksLikeMail decides beforehand whether the data is mail.
 */
#include "mail_format.h"

#include "host_services.h"

namespace {

// MIME levels decoded; a part below is scanned as it lies and answers
// scanNestingLimit. Each level takes some hundred bytes of stack.
const uint32_t mailMaxDepth = 256;
// Bytes of a header read to recognise mail whose first field is long.
const uint32_t mailHeaderLimit = 64u << 10;
const uint32_t fieldSize = 1024;
const uint32_t partNameSize = 128;

enum MailEncoding : uint32_t { encodingPlain, encodingQuotedPrintable, encodingBase64, encodingUuencode };

// A leaf as the parser found it: the range covers a still encoded body, or one uuencoded block,
// within data_.
struct MailPart {
  uint32_t start;
  uint32_t end;
  uint32_t encoding;
  bool belowLimit;      // nested deeper than the walk decodes
  char name[partNameSize];
};

uint8_t lowerByte(uint8_t c) { return c >= 'A' && c <= 'Z' ? static_cast<uint8_t>(c + 32) : c; }

bool startsWithNoCase(const uint8_t* at, uint32_t length, const char* text) {
  uint32_t n = textLength(text);
  if (length < n) return false;
  for (uint32_t i = 0; i < n; ++i) {
    if (lowerByte(at[i]) != lowerByte(static_cast<uint8_t>(text[i]))) return false;
  }
  return true;
}

bool isBlank(uint8_t c) { return c == ' ' || c == '\t'; }

// The end of the line at `at` (after its LF, or `end`).
uint32_t lineEnd(const uint8_t* data, uint32_t at, uint32_t end) {
  while (at < end && data[at] != '\n') ++at;
  return at < end ? at + 1 : end;
}

// Whether the line [at, next) holds nothing but a line end.
bool isEmptyLine(const uint8_t* data, uint32_t at, uint32_t next) {
  for (uint32_t i = at; i < next; ++i) {
    if (data[i] != '\r' && data[i] != '\n') return false;
  }
  return true;
}

bool isFieldLine(const uint8_t* data, uint32_t at, uint32_t next) {
  // A name needs at least one printable character and no blank before the colon: "To: x" passes,
  // ": x" and "two words: x" do not.
  uint32_t i = at;
  while (i < next && data[i] > ' ' && data[i] < 0x7F && data[i] != ':') ++i;
  return i > at && i < next && data[i] == ':';
}

// The unfolded value of the first header field of that name in [at, end).
bool fieldValue(const uint8_t* data, uint32_t at, uint32_t end, const char* name, char* out) {
  uint32_t nameLength = textLength(name);
  uint32_t length = 0;
  bool found = false;
  for (uint32_t line = at; line < end;) {
    uint32_t next = lineEnd(data, line, end);
    if (found) {
      // Once the field is found, a line that begins with a blank continues it and the first other
      // line ends it.
      if (!isBlank(data[line])) break;
    } else if (startsWithNoCase(data + line, next - line, name) && next - line > nameLength &&
               data[line + nameLength] == ':') {
      found = true;
      // Only the name and colon are skipped; the copy below takes the rest of this line. A value
      // "a;" continued on the next line by a tab and "b=c" comes out as "a; b=c".
      line += nameLength + 1;
    } else {
      line = next;
      continue;
    }
    for (uint32_t i = line; i < next && length < fieldSize - 1; ++i) {
      if (data[i] != '\r' && data[i] != '\n') out[length++] = static_cast<char>(data[i] == '\t' ? ' ' : data[i]);
    }
    line = next;
  }
  out[length] = '\0';
  return found;
}

// A parameter of a field value ("; key=value" or a quoted value).
bool parameter(const char* value, const char* key, char* out, uint32_t size) {
  uint32_t keyLength = textLength(key);
  for (const char* p = value; *p != '\0'; ++p) {
    if (*p != ';') continue;
    const char* k = p + 1;
    while (isBlank(static_cast<uint8_t>(*k))) ++k;
    if (!startsWithNoCase(reinterpret_cast<const uint8_t*>(k), textLength(k), key)) continue;
    const char* v = k + keyLength;
    while (isBlank(static_cast<uint8_t>(*v))) ++v;
    // Apart from blanks, '=' must follow the key, so "name" does not match "names=x" or "name*=x";
    // the search then goes on at the next semicolon.
    if (*v != '=') continue;
    ++v;
    while (isBlank(static_cast<uint8_t>(*v))) ++v;
    uint32_t length = 0;
    if (*v == '"') {
      for (++v; *v != '\0' && *v != '"' && length < size - 1; ++v) out[length++] = *v;
    } else {
      for (; *v != '\0' && *v != ';' && !isBlank(static_cast<uint8_t>(*v)) && length < size - 1; ++v) {
        out[length++] = *v;
      }
    }
    out[length] = '\0';
    // The first match settles it: an empty value answers false, and parseEntity then goes on as if
    // the parameter were absent.
    return length != 0;
  }
  return false;
}

// The type/subtype at the start of a Content-Type value, lower-cased.
void mediaType(const char* value, char* out, uint32_t size) {
  while (isBlank(static_cast<uint8_t>(*value))) ++value;
  // Parameters and case are dropped: "Text/HTML; charset=x" gives "text/html".
  uint32_t length = 0;
  for (; *value != '\0' && *value != ';' && !isBlank(static_cast<uint8_t>(*value)) && length < size - 1;
       ++value) {
    out[length++] = static_cast<char>(lowerByte(static_cast<uint8_t>(*value)));
  }
  out[length] = '\0';
  if (length == 0) copyText(out, size, "text/plain", 10);
}

bool sameText(const char* a, const char* b) {
  uint32_t n = textLength(b);
  return textLength(a) == n && sameBytes(a, b, n);
}

int32_t hexDigit(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = lowerByte(c);
  return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

int32_t base64Digit(uint8_t c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Decoded output, gathered in pieces for the sink.
class DecodeOutput {
 public:
  explicit DecodeOutput(ExtractSink* sink) : sink_(sink) {}
  void put(uint8_t byte) {
    if (bits_ != 0) return;
    piece_[used_++] = byte;
    if (used_ == sizeof piece_) flush();
  }
  // Has to be called after the last put, or up to 1023 bytes still gathered would not reach the
  // sink.
  ScanResult finish() {
    flush();
    return bits_;
  }
  bool done() const { return bits_ != 0 || sink_->stopped; }

 private:
  void flush() {
    if (bits_ == 0 && used_ != 0 && !sink_->stopped) bits_ = sinkWrite(sink_, piece_, used_);
    // Reset even when nothing was written, so that put() cannot run past the end of piece_.
    used_ = 0;
  }
  ExtractSink* sink_;
  uint8_t piece_[1024];
  uint32_t used_ = 0;
  ScanResult bits_ = 0;
};

// Gathers four 6-bit digits into 24 bits and puts out three bytes: "TWFu" has the digits 19, 22, 5
// and 46 and gives "Man". Line ends and other characters outside the alphabet are skipped.
void decodeBase64(const uint8_t* data, uint32_t at, uint32_t end, DecodeOutput* out) {
  uint32_t group = 0;
  uint32_t count = 0;
  for (; at < end && !out->done(); ++at) {
    if (data[at] == '=') break;
    int32_t digit = base64Digit(data[at]);
    if (digit < 0) continue;
    group = (group << 6) | static_cast<uint32_t>(digit);
    if (++count == 4) {
      out->put(static_cast<uint8_t>(group >> 16));
      out->put(static_cast<uint8_t>(group >> 8));
      out->put(static_cast<uint8_t>(group));
      group = 0;
      count = 0;
    }
  }
  // A short last group still holds whole bytes: two digits are 12 bits, so the byte lies above the
  // lowest 4; three are 18 bits, so the bytes lie above the lowest 10 and 2. "TWE=" gives "Ma"
  // this way; a single digit is too little for a byte.
  if (count >= 2) out->put(static_cast<uint8_t>(group >> (count == 2 ? 4 : 10)));
  if (count == 3) out->put(static_cast<uint8_t>(group >> 2));
}

// Each '=' is tried first as a soft line break, then as an escape of two hex digits, and is taken
// literally last. "=3D" puts out 3 * 16 + 13 = 61, the '=' itself.
void decodeQuotedPrintable(const uint8_t* data, uint32_t at, uint32_t end, DecodeOutput* out) {
  while (at < end && !out->done()) {
    uint8_t c = data[at++];
    if (c != '=') {
      out->put(c);
      continue;
    }
    // A soft line break: '=', blanks that a transport may have added, the
    // line end (or the end of the body).
    uint32_t after = at;
    while (after < end && isBlank(data[after])) ++after;
    if (after == end || data[after] == '\n') {
      // Nothing is put out, so the text on both sides of the break joins up: "foo=" and "bar" on
      // the next line give "foobar".
      at = after < end ? after + 1 : end;
    } else if (end - after >= 2 && data[after] == '\r' && data[after + 1] == '\n') {
      at = after + 2;
    } else if (end - at >= 2 && hexDigit(data[at]) >= 0 && hexDigit(data[at + 1]) >= 0) {
      out->put(static_cast<uint8_t>(hexDigit(data[at]) * 16 + hexDigit(data[at + 1])));
      at += 2;
    } else {
      out->put(c);  // a stray '=' stays as it is
    }
  }
}

// Space and the backquote both give 0: 96 - 32 is 64, and the mask clears it. '#' gives 3 and 'M'
// gives 45.
uint32_t uuValue(uint8_t c) { return static_cast<uint32_t>(c - ' ') & 63; }

// The first character of a data line tells how many bytes the line decodes to, and each four
// characters after it hold three bytes. "#0V%T" announces 3 bytes; its values 16, 54, 5 and 52
// give "Cat".
void decodeUuencode(const uint8_t* data, uint32_t at, uint32_t end, DecodeOutput* out) {
  for (uint32_t line = at; line < end && !out->done();) {
    uint32_t next = lineEnd(data, line, end);
    uint32_t stop = next;
    while (stop > line && (data[stop - 1] == '\n' || data[stop - 1] == '\r')) --stop;
    if (startsWithNoCase(data + line, stop - line, "begin ")) {
      line = next;
      continue;
    }
    if (stop - line == 3 && startsWithNoCase(data + line, 3, "end")) break;
    uint32_t count = stop > line ? uuValue(data[line]) : 0;
    for (uint32_t i = line + 1; count != 0 && i < stop; i += 4) {
      uint8_t c[4] = {0, 0, 0, 0};
      for (uint32_t k = 0; k < 4 && i + k < stop; ++k) c[k] = data[i + k];
      uint32_t group = (uuValue(c[0]) << 18) | (uuValue(c[1]) << 12) | (uuValue(c[2]) << 6) | uuValue(c[3]);
      // The announced count ends the output, so filler in the last group is left out.
      for (uint32_t k = 0; k < 3 && count != 0; ++k, --count) {
        out->put(static_cast<uint8_t>(group >> (16 - 8 * k)));
      }
    }
    line = next;
  }
}

class MailFormat : public ContainerFormat {
 public:
  uint32_t typeCode() const override { return containerTypeMail; }
  const char* kindName() const override { return "mail"; }

  ScanResult open(ByteSource* source) override {
    if (source->length > engineMaxExtractSize) return scanNoMemoryToExtract;
    data_ = sourceBytes(source);
    if (data_ == nullptr) return scanNoMemoryToExtract;
    uint32_t size = source->length;
    if (!startsWithNoCase(data_, size, "From ")) {
      parseEntity(0, size, 0, false);
    } else {
      // mbox: each message runs from behind its "From " line to the next.
      uint32_t start = lineEnd(data_, 0, size);
      for (uint32_t line = start; line < size;) {
        uint32_t next = lineEnd(data_, line, size);
        if (line > start && startsWithNoCase(data_ + line, size - line, "From ")) {
          parseEntity(start, line, 0, false);
          start = next;
        }
        line = next;
      }
      if (start < size) parseEntity(start, size, 0, false);
    }
    // One failed allocation fails the whole open, even when other parts were recorded.
    return noMemory_ ? scanNoMemoryToExtract : 0;
  }

  int32_t next(ByteSource*, ContainerEntry* entry) override {
    if (current_ == count_) return nextEntryNoMore;
    // current_ moves on before the trial extraction below, because extract() works on
    // parts_[current_ - 1].
    const MailPart& part = parts_[current_++];
    copyText(entry->name, sizeof entry->name, part.name, textLength(part.name));
    ExtractSink counter;
    initCountSink(&counter);
    // A trial extraction into a counting sink gives the decoded size, so a part is decoded here as
    // well as in a later extract(). The nesting bit is held back here and is left for that later
    // call to report.
    ScanResult bits = extract(nullptr, &counter) & ~scanNestingLimit;
    entry->unpackedSize = counter.length;
    entry->packedSize = part.end - part.start;
    return static_cast<int32_t>(bits);
  }

  ScanResult extract(ByteSource*, ExtractSink* sink) override {
    if (current_ == 0) return scanDecompressionError;
    const MailPart& part = parts_[current_ - 1];
    DecodeOutput out(sink);
    switch (part.encoding) {
      case encodingBase64:
        decodeBase64(data_, part.start, part.end, &out);
        break;
      case encodingQuotedPrintable:
        decodeQuotedPrintable(data_, part.start, part.end, &out);
        break;
      case encodingUuencode:
        decodeUuencode(data_, part.start, part.end, &out);
        break;
      default:
        for (uint32_t i = part.start; i < part.end && !out.done(); ++i) out.put(data_[i]);
        break;
    }
    ScanResult bits = out.finish();
    return part.belowLimit ? bits | scanNestingLimit : bits;
  }

  void close() override { engineFree(parts_); }

 private:
  void addPart(uint32_t start, uint32_t end, uint32_t encoding, const char* name, bool belowLimit = false) {
    // The table grows from 16 rows to 32, 64 and so on. The old one is freed only after the copy
    // and stays in use when the allocation fails. A reference to a row does not survive growth.
    if (count_ == capacity_) {
      uint32_t capacity = capacity_ == 0 ? 16 : capacity_ * 2;
      MailPart* parts = static_cast<MailPart*>(engineAllocArray(capacity, sizeof(MailPart)));
      if (parts == nullptr) {
        noMemory_ = true;
        return;
      }
      copyBytes(parts, parts_, count_ * sizeof(MailPart));
      engineFree(parts_);
      parts_ = parts;
      capacity_ = capacity;
    }
    MailPart& part = parts_[count_++];
    part.start = start;
    part.end = end;
    part.encoding = encoding;
    part.belowLimit = belowLimit;
    copyText(part.name, sizeof part.name, name, textLength(name));
  }

  // Uuencoded blocks inside a text body, each an entry of its own.
  void addUuencodedBlocks(uint32_t at, uint32_t end) {
    for (uint32_t line = at; line < end;) {
      uint32_t next = lineEnd(data_, line, end);
      if (startsWithNoCase(data_ + line, next - line, "begin ")) {
        uint32_t block = line;
        char name[partNameSize];
        // For "begin 644 a.exe", i starts behind the first blank, passes the octal mode and the
        // next blank, and leaves "a.exe" as the name.
        uint32_t i = line + 6;
        while (i < next && data_[i] >= '0' && data_[i] <= '7') ++i;  // the mode
        while (i < next && isBlank(data_[i])) ++i;
        uint32_t length = 0;
        for (; i < next && data_[i] != '\r' && data_[i] != '\n' && length < sizeof name - 1; ++i) {
          name[length++] = static_cast<char>(data_[i]);
        }
        name[length] = '\0';
        uint32_t stop = next;
        // The block runs through its "end" line, or to the end of the body when there is none; a
        // line such as "ending" does not close it.
        while (stop < end) {
          uint32_t after = lineEnd(data_, stop, end);
          bool last = startsWithNoCase(data_ + stop, after - stop, "end") &&
                      isEmptyLine(data_, stop + 3, after);
          stop = after;
          if (last) break;
        }
        addPart(block, stop, encodingUuencode, length != 0 ? name : "uuencoded");
        // Goes on behind the block, so its data lines are not taken for new blocks.
        next = stop;
      }
      line = next;
    }
  }

  // Handles one entity, header and body, at nesting level `depth`. `digest` tells that the parent
  // is multipart/digest, where a part without a Content-Type is a message rather than plain text.
  void parseEntity(uint32_t at, uint32_t end, uint32_t depth, bool digest) {
    uint32_t body = at;
    // The header ends at an empty line, which is skipped, or at the first line that is neither a
    // field nor a continuation, which already belongs to the body.
    while (body < end) {
      uint32_t next = lineEnd(data_, body, end);
      if (isEmptyLine(data_, body, next)) {
        body = next;
        break;
      }
      if (!isFieldLine(data_, body, next) && !isBlank(data_[body])) break;  // no header
      body = next;
    }
    // On the heap because this method recurses: two field buffers on the stack would add 2 KiB per
    // level. The block is freed before the recursion, so only one exists at a time.
    char* field = static_cast<char*>(engineAlloc(fieldSize * 2));
    if (field == nullptr) {
      noMemory_ = true;
      return;
    }
    char* other = field + fieldSize;
    char type[64];
    bool typed = fieldValue(data_, at, body, "content-type", field);
    mediaType(typed ? field : (digest ? "message/rfc822" : "text/plain"), type, sizeof type);
    char boundary[80];
    // A multipart type without a usable boundary cannot be split and ends up as a leaf.
    bool multipart = startsWithNoCase(reinterpret_cast<const uint8_t*>(type), textLength(type), "multipart/") &&
                     parameter(field, "boundary", boundary, sizeof boundary);
    uint32_t encoding = encodingPlain;
    if (fieldValue(data_, at, body, "content-transfer-encoding", other)) {
      // Lower-casing in place works because the write position never passes the read position.
      mediaType(other, other, fieldSize);
      if (sameText(other, "base64")) encoding = encodingBase64;
      if (sameText(other, "quoted-printable")) encoding = encodingQuotedPrintable;
      if (sameText(other, "uuencode") || sameText(other, "x-uuencode") || sameText(other, "x-uue")) {
        encoding = encodingUuencode;
      }
    }
    char name[partNameSize];
    bool named = false;
    if (fieldValue(data_, at, body, "content-disposition", other)) {
      named = parameter(other, "filename", name, sizeof name);
    }
    if (!named && typed) named = parameter(field, "name", name, sizeof name);
    bool digestBody = sameText(type, "multipart/digest");
    engineFree(field);
    if (depth < mailMaxDepth && multipart) {
      splitMultipart(body, end, boundary, depth, digestBody);
    } else if (depth < mailMaxDepth && sameText(type, "message/rfc822") && encoding == encodingPlain) {
      // An enclosed message is opened only when it is not encoded, since the parser works on the
      // raw bytes; an encoded one becomes a leaf and is decoded in extract().
      parseEntity(body, end, depth + 1, false);
    } else {
      if (!named) {
        name[0] = '[';
        // Unnamed parts are called after their type, such as "[text/plain]"; the size is cut by 2
        // so that ']' and the NUL still fit behind the shifted text.
        copyText(name + 1, sizeof name - 2, type, textLength(type));
        uint32_t length = textLength(name);
        name[length] = ']';
        name[length + 1] = '\0';
      }
      // A multipart body or a message not opened for the depth is scanned
      // as it lies, and says so.
      bool belowLimit = depth >= mailMaxDepth && (multipart || sameText(type, "message/rfc822"));
      addPart(body, end, encoding, name, belowLimit);
      bool text = startsWithNoCase(reinterpret_cast<const uint8_t*>(type), textLength(type), "text/");
      if (text && (encoding == encodingPlain || encoding == encodingQuotedPrintable)) {
        addUuencodedBlocks(body, end);
      }
    }
  }

  // Whether the line at `line` is "--boundary" (closing: "--boundary--").
  bool isDelimiter(uint32_t line, uint32_t next, const char* boundary, bool* closing) {
    uint32_t length = textLength(boundary);
    if (next - line < length + 2 || data_[line] != '-' || data_[line + 1] != '-' ||
        !sameBytes(data_ + line + 2, boundary, length)) {
      return false;
    }
    uint32_t rest = line + 2 + length;
    *closing = next - rest >= 2 && data_[rest] == '-' && data_[rest + 1] == '-';
    if (*closing) rest += 2;
    // Only blanks and the line end may follow, so with the boundary "ab" the line "--abc" is not
    // taken for a delimiter.
    for (; rest < next; ++rest) {
      if (!isBlank(data_[rest]) && data_[rest] != '\r' && data_[rest] != '\n') return false;
    }
    return true;
  }

  void splitMultipart(uint32_t at, uint32_t end, const char* boundary, uint32_t depth, bool digest) {
    uint32_t partStart = 0;
    bool inPart = false;
    for (uint32_t line = at; line < end;) {
      uint32_t next = lineEnd(data_, line, end);
      bool closing = false;
      if (isDelimiter(line, next, boundary, &closing)) {
        if (inPart) {
          // The line break before the delimiter belongs to it.
          uint32_t partEnd = line;
          // Takes off one line end at most, LF and then CR; the checks against partStart keep the
          // range valid when two delimiters follow each other directly.
          if (partEnd > partStart && data_[partEnd - 1] == '\n') --partEnd;
          if (partEnd > partStart && data_[partEnd - 1] == '\r') --partEnd;
          parseEntity(partStart, partEnd, depth + 1, digest);
        }
        if (closing) return;
        inPart = true;
        partStart = next;
      }
      line = next;
    }
    if (inPart) parseEntity(partStart, end, depth + 1, digest);  // no closing line
  }

  const uint8_t* data_;
  // Nothing in the class sets the table, counters or flag before their first use, so the object
  // must start out zero-filled.
  MailPart* parts_;
  uint32_t count_;
  uint32_t capacity_;
  uint32_t current_;
  bool noMemory_;
};

}  // namespace

namespace {

// Whether the buffer begins with a mail header; *cut tells whether the
// answer rests on where the buffer ends, so that more bytes could change it.
bool looksLikeMailHeader(const uint8_t* head, uint32_t length, bool* cut) {
  *cut = false;
  if (startsWithNoCase(head, length, "From ")) return true;
  static const char* const knownFields[] = {"from:", "to:", "subject:", "date:", "received:",
                                            "return-path:", "message-id:", "mime-version:"};
  uint32_t fields = 0;
  bool known = false;
  uint32_t line = 0;
  for (uint32_t next = 0; line < length; line = next) {
    next = lineEnd(head, line, length);
    if (isEmptyLine(head, line, next)) {
      *cut = head[next - 1] != '\n';  // a CR at the very end may begin a longer line
      break;
    }
    if (isFieldLine(head, line, next)) {
      ++fields;
      for (const char* name : knownFields) known = known || startsWithNoCase(head + line, next - line, name);
    } else if (!isBlank(head[line]) && next != length) {
      return false;  // neither a field nor its continuation (a cut last line is fine)
    }
  }
  if (line == length) *cut = true;  // no empty line ended the header
  // A lone "Date: x" line is not enough, nor are two fields without a usual mail name among them.
  return fields >= 2 && known;
}

}  // namespace

// A match in the head settles it; a refusal is looked at again only when it may be due to the cut.
bool looksLikeMail(ByteSource* source, const uint8_t* head, uint32_t length) {
  bool cut = false;
  if (looksLikeMailHeader(head, length, &cut)) return true;
  // A header that goes on past the head and begins with a field is judged
  // by its fields, as far as mailHeaderLimit bytes of it.
  if (!cut || source->length <= length || !isFieldLine(head, 0, lineEnd(head, 0, length))) return false;
  uint32_t more = source->length < mailHeaderLimit ? source->length : mailHeaderLimit;
  uint8_t* header = static_cast<uint8_t*>(engineAlloc(more));
  if (header == nullptr) return false;
  bool mail = readSource(source, 0, header, more) == static_cast<int32_t>(more) &&
              looksLikeMailHeader(header, more, &cut);
  engineFree(header);
  return mail;
}

ContainerFormat* newMailFormat(const uint8_t*, uint32_t) { return makeContainerFormat<MailFormat>(); }
