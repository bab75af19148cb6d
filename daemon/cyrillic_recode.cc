#include "cyrillic_recode.h"

#include <ctype.h>
#include <string.h>
#include <strings.h>

#include "cyrillic_recode_tables.h"
#include "escape.h"
#include "koi8_recode.h"

vxList decodeTableList(1);

// Small letters (bytes 0-63), then the capitals (64-127).
const unsigned char koi8LetterTable[128] = {
    0xC1, 0xC2, 0xD7, 0xC7, 0xC4, 0xC5, 0xA3, 0xD6, 0xDA, 0xC9, 0xCA, 0xCB, 0xCC, 0xCD, 0xCE, 0xCF,
    0xD0, 0xD2, 0xD3, 0xD4, 0xD5, 0xC6, 0xC8, 0xC3, 0xDE, 0xDB, 0xDD, 0xD8, 0xD9, 0xDF, 0xDC, 0xC0,
    0xD1, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0xE1, 0xE2, 0xF7, 0xE7, 0xE4, 0xE5, 0xB3, 0xF6, 0xFA, 0xE9, 0xEA, 0xEB, 0xEC, 0xED, 0xEE, 0xEF,
    0xF0, 0xF2, 0xF3, 0xF4, 0xF5, 0xE6, 0xE8, 0xE3, 0xFE, 0xFB, 0xFD, 0xF8, 0xF9, 0xFF, 0xFC, 0xE0,
    0xF1, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
};

char charsetNameBuffer[kCharsetNameSize];

namespace {

// The stream decoders' input and output.
const unsigned char* streamInput = nullptr;
unsigned char* streamOutput = nullptr;

bool copyName(char* field, const char* name) {
  size_t length = strlen(name);
  if (length >= kCharsetNameSize) return false;
  memcpy(field, name, length + 1);
  return true;
}

// Builds the record of one built-in table.
bool makeDecodeData(const BuiltInDecodeTable& table, DecodeData* record) {
  memset(record, 0, sizeof *record);
  if (!copyName(record->target, table.target) || !copyName(record->source, table.source)) return false;
  if (table.high != nullptr) {
    memcpy(record->map + 0x80, table.high, 0x80);
    return true;
  }
  char upper[0x81];
  for (int i = 0; i < 0x80; ++i) upper[i] = static_cast<char>(0x80 + i);
  upper[0x80] = '\0';
  recodeKoi8ToWin1251(upper, upper);
  memcpy(record->map + 0x80, upper, 0x80);
  return true;
}

const DecodeData* findDecodeData(const char* fromCharset, const char* toCharset) {
  for (void* item = decodeTableList.core != nullptr ? decodeTableList.core->first() : nullptr; item != nullptr;
       item = decodeTableList.core->next()) {
    const DecodeData* record = static_cast<const DecodeData*>(item);
    if (strcasecmp(record->source, fromCharset) == 0 && strcasecmp(record->target, toCharset) == 0)
      return record;
  }
  return nullptr;
}

// The koi8-r byte of a character above U+007F, '?' when it has none.
unsigned char koi8OfCodePoint(uint32_t codePoint) {
  uint32_t low = 0;
  uint32_t high = unicodeToKoi8Count;
  while (low < high) {
    uint32_t middle = low + (high - low) / 2;
    if (unicodeToKoi8Table[middle].codePoint == codePoint) return unicodeToKoi8Table[middle].koi8;
    if (unicodeToKoi8Table[middle].codePoint < codePoint) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return '?';
}

bool isContinuation(unsigned char byte) {
  return (byte & 0xC0) == 0x80;
}

// The length of the well-formed utf-8 sequence at text (its code point in
// codePoint), or 0 when the bytes there are not one.
int utf8Sequence(const unsigned char* text, uint32_t* codePoint) {
  unsigned char lead = text[0];
  int length;
  uint32_t value;
  unsigned char secondLow = 0x80;
  unsigned char secondHigh = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0F;
    if (lead == 0xE0) secondLow = 0xA0;   // overlong
    if (lead == 0xED) secondHigh = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07;
    if (lead == 0xF0) secondLow = 0x90;
    if (lead == 0xF4) secondHigh = 0x8F;
  } else {
    return 0;
  }
  if (text[1] < secondLow || text[1] > secondHigh) return 0;
  for (int i = 1; i < length; ++i) {
    if (!isContinuation(text[i])) return 0;
    value = value << 6 | (text[i] & 0x3F);
  }
  *codePoint = value;
  return length;
}

void recodeUtf8ToKoi8(const char* source, char* destination) {
  const unsigned char* in = reinterpret_cast<const unsigned char*>(source);
  unsigned char* out = reinterpret_cast<unsigned char*>(destination);
  while (*in != 0) {
    if (*in < 0x80) {
      *out++ = *in++;
      continue;
    }
    uint32_t codePoint = 0;
    int length = utf8Sequence(in, &codePoint);
    *out++ = length > 0 ? koi8OfCodePoint(codePoint) : '?';
    in += length > 0 ? length : 1;
  }
  *out = 0;
}

void copyRest(int (*get)(), void (*put)(int)) {
  for (int c = get(); c >= 0; c = get()) put(c);
}

int base64Value(int c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// The encoded text of a well-formed word beginning at start ("=?", a
// charset name up to '?' or to a '*' and its language suffix, '?', B or Q,
// '?'), its charset name put into charsetNameBuffer; null when the bytes
// there are no such beginning. *letter receives the encoding letter.
//
// A word ends at the first "?=" behind its third '?', which for a
// well-formed beginning is the '?' after the letter: the beginning decides
// first, so that text without words costs one pass.
char* parseWordStart(char* start, char* letter) {
  char* name = start + 2;
  char* nameEnd = name;
  while (*nameEnd != '\0' && *nameEnd != '?' && *nameEnd != '*') ++nameEnd;
  char* mark = nameEnd;
  while (*mark != '\0' && *mark != '?') ++mark;
  if (*mark == '\0' || mark[1] == '\0' || mark[2] != '?') return nullptr;
  *letter = mark[1];
  if (*letter != 'B' && *letter != 'b' && *letter != 'Q' && *letter != 'q') return nullptr;
  size_t nameLength = static_cast<size_t>(nameEnd - name);
  if (nameLength < kCharsetNameSize) {
    memcpy(charsetNameBuffer, name, nameLength);
    charsetNameBuffer[nameLength] = '\0';
  } else {
    charsetNameBuffer[0] = '\0';
  }
  return mark + 3;
}

// The '?' of the first "?=" from text on, or null. A plain loop: the
// search must stop at the match, whatever the library's version does.
char* findWordEnd(char* text) {
  for (char* p = text; *p != '\0'; ++p) {
    if (p[0] == '?' && p[1] == '=') return p;
  }
  return nullptr;
}

}  // namespace

int registerDecodeTables() {
  if (decodeTableList.count() > 0) return 0;
  for (const BuiltInDecodeTable& table : builtInDecodeTables) {
    DecodeData record;
    if (!makeDecodeData(table, &record) || decodeTableList.add(&record, sizeof record) == 0) {
      // A part of the tables would hide the rest for good: the next
      // recoding tries again.
      decodeTableList.clear();
      return 0;
    }
  }
  return 1;
}

int recodeString(const char* source, char* destination, const char* fromCharset, const char* toCharset) {
  registerDecodeTables();
  const DecodeData* record = findDecodeData(fromCharset, toCharset);
  if (record != nullptr) {
    const unsigned char* in = reinterpret_cast<const unsigned char*>(source);
    unsigned char* out = reinterpret_cast<unsigned char*>(destination);
    for (; *in != 0; ++in, ++out) *out = record->map[*in] != 0 ? record->map[*in] : *in;
    return 1;
  }
  if (strcasecmp(fromCharset, "utf-8") == 0 && strcasecmp(toCharset, "koi8-r") == 0) {
    recodeUtf8ToKoi8(source, destination);
    return 1;
  }
  if (destination != source) memmove(destination, source, strlen(source) + 1);
  return 0;
}

char* upperCaseKoi8(char* text) {
  for (unsigned char* p = reinterpret_cast<unsigned char*>(text); *p != 0; ++p) {
    if (*p >= 'a' && *p <= 'z') {
      *p = static_cast<unsigned char>(*p - 'a' + 'A');
    } else if (*p >= 0x80) {
      const void* letter = memchr(koi8LetterTable, *p, kKoi8LetterCount);
      if (letter != nullptr) *p = koi8LetterTable[64 + (static_cast<const unsigned char*>(letter) - koi8LetterTable)];
    }
  }
  return text;
}

// One pass with a read and a write position: the text is compacted behind
// the reading, and a decoded word is written where the last one ended when
// only white space lies between them.
void decodeEncodedWords(char* text, const char* targetCharset) {
  char* read = text;
  char* write = text;
  char* join = nullptr;
  // Once no "?=" follows a word's beginning, none follows any later one.
  bool wordsLeft = true;
  while (*read != '\0') {
    if (isspace(static_cast<unsigned char>(*read))) {
      *write++ = *read++;
      continue;
    }
    char letter = 0;
    char* encoded = wordsLeft && read[0] == '=' && read[1] == '?' ? parseWordStart(read, &letter) : nullptr;
    char* end = encoded != nullptr ? findWordEnd(encoded) : nullptr;
    if (encoded != nullptr && end == nullptr) wordsLeft = false;
    if (end == nullptr) {
      *write++ = *read++;
      join = nullptr;
      continue;
    }
    *end = '\0';
    char* decoded = join != nullptr ? join : write;
    if (letter == 'B' || letter == 'b') {
      decodeBWord(encoded, decoded);
    } else {
      decodeQWord(encoded, decoded);
    }
    recodeString(decoded, decoded, charsetNameBuffer, targetCharset);
    write = join = decoded + strlen(decoded);
    read = end + 2;
  }
  *write = '\0';
}

int getStreamByte() {
  if (*streamInput == 0) return -1;
  return *streamInput++;
}

// A decoded NUL is put as a blank, as the conditions read a NUL of the raw
// text: it would end the text and hide the rest of the word from them.
void putStreamByte(int byte) {
  *streamOutput++ = byte == 0 ? ' ' : static_cast<unsigned char>(byte);
}

void decodeQWord(char* encoded, char* output) {
  for (char* p = encoded; *p != '\0'; ++p) {
    if (*p == '_') *p = ' ';
  }
  streamInput = reinterpret_cast<const unsigned char*>(encoded);
  streamOutput = reinterpret_cast<unsigned char*>(output);
  decodeQuotedPrintableStream(getStreamByte, putStreamByte);
  *streamOutput = 0;
}

void decodeBWord(char* encoded, char* output) {
  streamInput = reinterpret_cast<const unsigned char*>(encoded);
  streamOutput = reinterpret_cast<unsigned char*>(output);
  decodeBase64Stream(getStreamByte, putStreamByte);
  *streamOutput = 0;
}

// Not the MIME library's word decoders: those drop what they cannot read
// and go on, while a condition must see flawed text as written from the
// flaw on.
void decodeQuotedPrintableStream(int (*get)(), void (*put)(int)) {
  int pending = -1;
  for (;;) {
    int c = pending >= 0 ? pending : get();
    pending = -1;
    if (c < 0) return;
    if (c != '=') {
      put(c);
      continue;
    }
    int first = get();
    if (first < 0) {
      put('=');
      return;
    }
    if (first == '\n') continue;
    if (first == '\r') {
      int next = get();
      if (next != '\n') pending = next;
      if (next < 0) return;
      continue;
    }
    int high = hexDigitValue(static_cast<unsigned char>(first), true);
    int second = high >= 0 ? get() : -1;
    int low = second >= 0 ? hexDigitValue(static_cast<unsigned char>(second), true) : -1;
    if (low < 0) {
      put('=');
      put(first);
      if (second >= 0) put(second);
      copyRest(get, put);
      return;
    }
    put(high << 4 | low);
  }
}

void decodeBase64Stream(int (*get)(), void (*put)(int)) {
  int group[4];
  int symbols = 0;
  for (;;) {
    int c = get();
    if (c < 0) return;
    if (isspace(c)) continue;
    if (c != '=' && base64Value(c) < 0) {
      put(c);
      copyRest(get, put);
      return;
    }
    group[symbols++] = c;
    if (symbols < 4) continue;
    symbols = 0;
    bool thirdPad = group[2] == '=';
    bool fourthPad = group[3] == '=';
    if (group[0] == '=' || group[1] == '=' || (thirdPad && !fourthPad)) {
      put(group[3]);
      copyRest(get, put);
      return;
    }
    uint32_t bits = static_cast<uint32_t>(base64Value(group[0])) << 18 |
                    static_cast<uint32_t>(base64Value(group[1])) << 12;
    if (!thirdPad) bits |= static_cast<uint32_t>(base64Value(group[2])) << 6;
    if (!fourthPad) bits |= static_cast<uint32_t>(base64Value(group[3]));
    put(static_cast<int>(bits >> 16));
    if (!thirdPad) put(static_cast<int>(bits >> 8 & 0xFF));
    if (!fourthPad) put(static_cast<int>(bits & 0xFF));
    if (!fourthPad) continue;
    // The padded group ends the text; what follows other than white space
    // stays as it is.
    do {
      c = get();
    } while (c >= 0 && isspace(c));
    if (c >= 0) {
      put(c);
      copyRest(get, put);
    }
    return;
  }
}
