// vxbase: compiles a text list of signatures into a virus-base file and
// lists the records of a base file in the same text form.
//
//   vxbase compile LIST BASE [ORDER-KEY]
//   vxbase list BASE
//
// A list line is "name kind cure offset pattern": kind is known,
// modification or suspicious; cure is incurable, truncate or fill=XX (a hex
// fill byte); offset is * (anywhere) or the decimal offset where the pattern
// must start; the pattern is in hex. Blank lines and lines starting with '#'
// are skipped. Exit status 0 on success, 1 on any error (told on stderr).
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "base_format.h"
#include "engine_interface.h"

namespace {

struct NamedValue {
  const char* name;
  uint32_t value;
};

// One table serves both directions: parseRecord looks a kind up by its text and listBase by its
// value, so the word that list prints for a kind is one that compile accepts.
const NamedValue kindNames[] = {
    {"known", virusKindKnown},
    {"modification", virusKindModification},
    {"suspicious", virusKindSuspicious},
};

// compileList keeps room for one field more than this, so that a line with a sixth word is noticed
// and refused.
const uint32_t maxFields = 5;

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Hex text into bytes; false when it is not whole bytes of hex digits.
bool parseHex(const char* text, uint8_t* out, uint32_t capacity, uint32_t* length) {
  size_t digits = strlen(text);
  // Refused before anything is written: empty text, an odd number of digits, or more bytes than
  // out can hold. With capacity 1, as for the fill byte, only two digits get through.
  if (digits == 0 || digits % 2 != 0 || digits / 2 > capacity) return false;
  for (size_t i = 0; i < digits; i += 2) {
    int high = hexValue(text[i]);
    int low = hexValue(text[i + 1]);
    if (high < 0 || low < 0) return false;
    out[i / 2] = static_cast<uint8_t>(high * 16 + low);
  }
  *length = static_cast<uint32_t>(digits / 2);
  return true;
}

bool parseDecimal(const char* text, uint32_t* value) {
  if (*text == '\0') return false;
  char* end = nullptr;
  errno = 0;
  unsigned long v = strtoul(text, &end, 10);
  // The whole text must be the number: for "12x" end stops at the x, and without digits it stays
  // at the start. The minus sign needs its own test because strtoul accepts it and negates the
  // value in unsigned arithmetic, so "-0" would pass the others.
  if (errno != 0 || *end != '\0' || v > 0xFFFFFFFFul || text[0] == '-') return false;
  *value = static_cast<uint32_t>(v);
  return true;
}

// Fills a record from the fields of one line; the pattern goes to `pattern`.
const char* parseRecord(char** fields, BaseRecord* record, uint8_t* pattern) {
  // The name stays in the caller's line buffer and the pattern in the caller's pattern buffer, so
  // the record holds only until the next line is read.
  record->name = fields[0];
  record->nameLength = static_cast<uint32_t>(strlen(fields[0]));
  // 0 stands for no match, so no entry of kindNames may have the value 0.
  record->kind = 0;
  for (const NamedValue& kind : kindNames) {
    if (strcmp(fields[1], kind.name) == 0) record->kind = kind.value;
  }
  if (record->kind == 0) return "unknown kind";
  record->fillByte = 0;
  if (strcmp(fields[2], "incurable") == 0) {
    record->cure = baseCureNone;
  } else if (strcmp(fields[2], "truncate") == 0) {
    record->cure = baseCureTruncate;
  } else if (strncmp(fields[2], "fill=", 5) == 0) {
    uint32_t length = 0;
    uint8_t fill = 0;
    if (!parseHex(fields[2] + 5, &fill, 1, &length)) return "bad fill byte";
    record->cure = baseCureFill;
    record->fillByte = fill;
  } else {
    return "unknown cure";
  }
  record->flags = 0;
  record->offset = 0;
  // A "*" leaves the flag clear and the offset 0, while a written "0" sets the flag; only the flag
  // tells the two apart.
  if (strcmp(fields[3], "*") != 0) {
    if (!parseDecimal(fields[3], &record->offset)) return "bad offset";
    record->flags = baseFlagFixedOffset;
  }
  if (!parseHex(fields[4], pattern, baseMaxPatternLength, &record->patternLength)) {
    return "bad pattern";
  }
  record->pattern = pattern;
  return isValidBaseRecord(*record) ? nullptr : "record not accepted (name, lengths or fill byte)";
}

bool writeWholeFile(const char* path, const uint8_t* data, size_t size) {
  FILE* file = fopen(path, "wb");
  if (file == nullptr) return false;
  bool ok = fwrite(data, 1, size, file) == size;
  // fclose runs even after a short write, and its result counts because buffered bytes may be
  // written, and fail, only there.
  return fclose(file) == 0 && ok;
}

// Builds the whole base in memory: room for the header first, then one record per accepted line,
// and the header's contents last, when count and size are known. The base path is opened only
// after the whole list was accepted, so a bad list leaves an existing base file as it was.
int compileList(const char* listPath, const char* basePath, uint32_t orderKey) {
  FILE* list = fopen(listPath, "r");
  if (list == nullptr) {
    fprintf(stderr, "vxbase: cannot open %s\n", listPath);
    return 1;
  }
  uint8_t* image = static_cast<uint8_t*>(malloc(baseHeaderSize));
  uint8_t* pattern = static_cast<uint8_t*>(malloc(baseMaxPatternLength));
  size_t size = baseHeaderSize;
  uint32_t count = 0;
  char* line = nullptr;
  size_t lineCapacity = 0;
  unsigned lineNumber = 0;
  const char* error = image == nullptr || pattern == nullptr ? "out of memory" : nullptr;
  while (error == nullptr && getline(&line, &lineCapacity, list) != -1) {
    ++lineNumber;
    char* fields[maxFields + 1];
    uint32_t n = 0;
    for (char* token = strtok(line, " \t\r\n"); token != nullptr && n <= maxFields;
         token = strtok(nullptr, " \t\r\n")) {
      fields[n++] = token;
    }
    // The first token is tested, not the first character, so an indented comment is skipped too,
    // and no signature name can begin with '#'.
    if (n == 0 || fields[0][0] == '#') continue;
    if (n != maxFields) {
      error = "expected: name kind cure offset pattern";
      break;
    }
    BaseRecord record;
    error = parseRecord(fields, &record, pattern);
    if (error != nullptr) break;
    uint32_t length = baseRecordSize(record);
    if (size + length > baseMaxFileSize) {
      error = "base too large";
      break;
    }
    // The result goes to a second pointer because a failed realloc leaves the old block allocated,
    // and image must still reach the free at the end.
    uint8_t* grown = static_cast<uint8_t*>(realloc(image, size + length));
    if (grown == nullptr) {
      error = "out of memory";
      break;
    }
    image = grown;
    writeBaseRecord(record, image + size);
    size += length;
    ++count;
  }
  // getline returns -1 at the end of the file and on failure alike; without this test a read error
  // would pass for a shorter list.
  if (error == nullptr && ferror(list)) error = "read error";
  fclose(list);
  free(line);
  free(pattern);
  if (error == nullptr) {
    writeBaseHeader(image, count, static_cast<uint32_t>(size - baseHeaderSize), orderKey);
    if (!writeWholeFile(basePath, image, size)) {
      fprintf(stderr, "vxbase: cannot write %s\n", basePath);
      free(image);
      return 1;
    }
  } else {
    fprintf(stderr, "vxbase: %s:%u: %s\n", listPath, lineNumber, error);
  }
  free(image);
  return error == nullptr ? 0 : 1;
}

int listBase(const char* basePath) {
  FILE* file = fopen(basePath, "rb");
  if (file == nullptr) {
    fprintf(stderr, "vxbase: cannot open %s\n", basePath);
    return 1;
  }
  uint8_t* image = nullptr;
  size_t size = 0;
  size_t capacity = 0;
  bool ok = true;
  for (;;) {
    if (size == capacity) {
      capacity = capacity == 0 ? 4096 : capacity * 2;
      // The buffer doubles when it is full: 4096, 8192 and so on. Once more than baseMaxFileSize
      // bytes were read, growth is refused, so an oversized file ends the loop just as a lack of
      // memory does.
      uint8_t* grown = size > baseMaxFileSize ? nullptr
                                              : static_cast<uint8_t*>(realloc(image, capacity));
      if (grown == nullptr) {
        ok = false;
        break;
      }
      image = grown;
    }
    size_t n = fread(image + size, 1, capacity - size, file);
    size += n;
    if (n == 0) break;
  }
  ok = ok && !ferror(file);
  fclose(file);
  int32_t count = ok ? checkBaseImage(image, static_cast<uint32_t>(size)) : -1;
  if (count < 0) {
    fprintf(stderr, "vxbase: %s is not a valid base file\n", basePath);
    free(image);
    return 1;
  }
  uint32_t offset = baseHeaderSize;
  for (int32_t i = 0; i < count; ++i) {
    BaseRecord r;
    readBaseRecord(image, &offset, &r);
    const char* kind = "known";
    for (const NamedValue& k : kindNames) {
      if (k.value == r.kind) kind = k.name;
    }
    printf("%.*s %s ", static_cast<int>(r.nameLength), r.name, kind);
    if (r.cure == baseCureFill) {
      printf("fill=%02x ", r.fillByte);
    } else {
      printf("%s ", r.cure == baseCureTruncate ? "truncate" : "incurable");
    }
    if ((r.flags & baseFlagFixedOffset) != 0) {
      printf("%u ", r.offset);
    } else {
      printf("* ");
    }
    // Two digits for each byte, as parseHex refuses an odd number of them: the byte 5 is printed
    // as "05".
    for (uint32_t b = 0; b < r.patternLength; ++b) printf("%02x", r.pattern[b]);
    printf("\n");
  }
  free(image);
  return 0;
}

int usage() {
  fprintf(stderr, "usage: vxbase compile LIST BASE [ORDER-KEY]\n       vxbase list BASE\n");
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 4 && argc <= 5 && strcmp(argv[1], "compile") == 0) {
    uint32_t key = 1;
    if (argc == 5 && !parseDecimal(argv[4], &key)) return usage();
    return compileList(argv[2], argv[3], key);
  }
  if (argc == 3 && strcmp(argv[1], "list") == 0) return listBase(argv[2]);
  return usage();
}
