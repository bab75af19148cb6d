#include "text_utils.h"

#include <ctype.h>
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "file_io.h"

const char* programPath = nullptr;

unsigned char upcaseChar(unsigned char c) {
  if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - 0x20);
  if (c >= 0xA0 && c <= 0xAF) return static_cast<unsigned char>(c - 0x20);
  if (c >= 0xE0 && c <= 0xEF) return static_cast<unsigned char>(c - 0x50);
  return c;
}

char* upcaseString(char* s) {
  for (char* p = s; *p != '\0'; ++p) *p = static_cast<char>(upcaseChar(static_cast<unsigned char>(*p)));
  return s;
}

int isEqualNoCase(const char* a, const char* b) {
  const unsigned char* x = reinterpret_cast<const unsigned char*>(a);
  const unsigned char* y = reinterpret_cast<const unsigned char*>(b);
  for (; *x != '\0' && *y != '\0'; ++x, ++y) {
    if (upcaseChar(*x) != upcaseChar(*y)) return 0;
  }
  return *x == '\0' && *y == '\0';
}

// The matcher's state for one call: text, pattern and their lengths.
static const unsigned char* wildText;
static const unsigned char* wildPattern;
static size_t wildTextLength;
static size_t wildPatternLength;

int wildMatch(const char* text, const char* pattern) {
  wildText = reinterpret_cast<const unsigned char*>(text);
  wildPattern = reinterpret_cast<const unsigned char*>(pattern);
  wildTextLength = strlen(text);
  wildPatternLength = strlen(pattern);
  // Backtracking to the last '*' only: the shortest run is tried first and
  // widened by one byte on each failure, which finds a match whenever the
  // depth-first search over every '*' would, in time linear in each length.
  size_t t = 0, p = 0;
  size_t starPattern = static_cast<size_t>(-1), starText = 0;
  while (t < wildTextLength) {
    if (p < wildPatternLength && wildPattern[p] == '*') {
      starPattern = p++;
      starText = t;
    } else if (p < wildPatternLength &&
               (wildPattern[p] == '?' || upcaseChar(wildPattern[p]) == upcaseChar(wildText[t]))) {
      ++p;
      ++t;
    } else if (starPattern != static_cast<size_t>(-1)) {
      p = starPattern + 1;
      t = ++starText;
    } else {
      return 0;
    }
  }
  while (p < wildPatternLength && wildPattern[p] == '*') ++p;
  return p == wildPatternLength;
}

// Case folding of the file-mask match: the C library's, and only below 0x80.
static int foldMaskByte(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  return u < 0x80 ? tolower(u) : u;
}

static int matchMaskAfterStar(const char* mask, const char* name);

static int matchMaskAt(const char* mask, const char* name) {
  for (;;) {
    if (*mask == '*') return matchMaskAfterStar(mask + 1, name);
    if (*mask == '\0') return *name == '\0';
    if (*mask == '?') {
      if (*name == '\0') return 0;
    } else if (foldMaskByte(*mask) != foldMaskByte(*name)) {
      // "name." also matches a name without extension.
      if (*mask == '.' && *name == '\0') {
        ++mask;
        continue;
      }
      return 0;
    }
    ++mask;
    ++name;
  }
}

// mask is the text behind a '*'; name is where the star's run begins.
static int matchMaskAfterStar(const char* mask, const char* name) {
  if (*mask == '\0') return 1;
  if (*mask == '.') {
    if (mask[1] == '*' && mask[2] == '\0') return 1;
    const char* dot = strchr(name, '.');
    if (mask[1] == '\0') return dot == nullptr || dot[1] == '\0';
    if (dot != nullptr) {
      name = dot;
      const char* extension = mask + 1;
      if (strpbrk(extension, "*?") == nullptr && strchr(dot + 1, '.') == nullptr)
        return strcasecmp(extension, dot + 1) == 0;
    }
  }
  // The rest of the mask against every non-empty tail of the name.
  for (; *name != '\0'; ++name) {
    if (matchMaskAt(mask, name)) return 1;
  }
  return 0;
}

int matchFileMask(const char* mask, const char* name) {
  return matchMaskAt(mask, name);
}

static bool isConfigSeparator(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  return (u >= 0x01 && u <= 0x20) || c == ',';
}

// The last touches of splitConfigLine: opening quotes go, and a key written
// as "Key == Value" or "= Key Value" loses its stray '='.
static int finishConfigTokens(char* tokens[kMaxConfigTokens], int count) {
  for (int i = 0; i < count; ++i) {
    if (tokens[i][0] == '"') ++tokens[i];
  }
  if (count < 2) return count;
  if (strcmp(tokens[0], "=") == 0) {
    for (int i = 1; i < count; ++i) tokens[i - 1] = tokens[i];
    tokens[--count] = nullptr;
  }
  if (count >= 2 && tokens[1][0] == '=') ++tokens[1];
  return count;
}

int splitConfigLine(char* tokens[kMaxConfigTokens], char* line) {
  for (int i = 0; i < kMaxConfigTokens; ++i) tokens[i] = nullptr;
  int count = 0;
  bool equalTaken = false;
  // What ended the previous token: 0 nothing yet, ' ' a blank or control
  // byte, ',', '=' or '"' a closing quote. Only after a ',' does a '=' that
  // begins a token stand for an empty value before it.
  char endedBy = 0;
  char* p = line;
  while (count < kMaxConfigTokens) {
    while (isConfigSeparator(*p)) ++p;
    if (*p == '\0') break;
    if (*p == ';') {
      *p = '\0';
      break;
    }
    if (*p == '=' && !equalTaken) {
      equalTaken = true;
      *p = '\0';
      if (endedBy == ',') tokens[count++] = p;
      endedBy = '=';
      ++p;
      continue;
    }
    char* start = p;
    bool lineEnded = false;
    for (;;) {
      char c = *p;
      if (c == '\0') {
        lineEnded = true;
        break;
      }
      if (c == '"') {
        // A quoted run holds everything up to the closing quote, '=' and ';' included.
        char* close = strchr(p + 1, '"');
        if (close == nullptr) {
          lineEnded = true;
        } else {
          *close = '\0';
          p = close + 1;
          endedBy = '"';
        }
        break;
      }
      if (c == ';') {
        // A comment glued to a value takes the value with it.
        *p = '\0';
        return finishConfigTokens(tokens, count);
      }
      if ((c == '=' && !equalTaken) || isConfigSeparator(c)) {
        if (c == '=') equalTaken = true;
        endedBy = (c == '=' || c == ',') ? c : ' ';
        *p++ = '\0';
        break;
      }
      ++p;
    }
    tokens[count++] = start;
    if (lineEnded) break;
  }
  return finishConfigTokens(tokens, count);
}

char* collapseDoubled(char* s, char c) {
  char* out = s;
  for (const char* in = s; *in != '\0'; ++out) {
    *out = *in;
    in += (in[0] == c && in[1] == c) ? 2 : 1;
  }
  *out = '\0';
  return s;
}

void deleteFirstChar(char* s) {
  if (*s != '\0') memmove(s, s + 1, strlen(s));
}

char* replaceChar(char* s, char a, char b) {
  for (char* p = s; *p != '\0'; ++p) {
    if (*p == a) *p = b;
  }
  return s;
}

char* formatUnsigned(uint32_t value, char* buffer) {
  char* p = buffer;
  do {
    *p++ = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  *p = '\0';
  return reverseString(buffer);
}

char* reverseString(char* s) {
  size_t length = strlen(s);
  for (size_t i = 0; i < length / 2; ++i) {
    char c = s[i];
    s[i] = s[length - 1 - i];
    s[length - 1 - i] = c;
  }
  return s;
}

int parseInt(const char* text, int allowMinus) {
  const char* digits = (allowMinus && *text == '-') ? text + 1 : text;
  for (const char* p = digits; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return -1;
  }
  // atoi without its undefined overflow: out-of-range values saturate, as
  // the C library's strtol does.
  long value = strtol(text, nullptr, 10);
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

char* copyPath(char* dest, const char* src) {
  // strncpy fills the rest of the 1024 bytes with zeros.
  strncpy(dest, src, kPathSize - 1);
  dest[kPathSize - 1] = '\0';
  return dest;
}

// out = the first headLength bytes of head, '/' and tail; 0 when that does
// not fit in a path buffer (out is then left empty).
static int joinPath(char* out, const char* head, size_t headLength, const char* tail) {
  size_t tailLength = strlen(tail);
  if (headLength + 1 + tailLength > kPathSize - 1) {
    out[0] = '\0';
    return 0;
  }
  memmove(out, head, headLength);
  out[headLength] = '/';
  memcpy(out + headLength + 1, tail, tailLength + 1);
  return 1;
}

// Copies a whole text of at most 1024 bytes; 0 (out empty) when it is longer.
static int copyWholePath(char* out, const char* text) {
  size_t length = strlen(text);
  if (length > kPathSize - 1) {
    out[0] = '\0';
    return 0;
  }
  memcpy(out, text, length + 1);
  return 1;
}

// A '.' path through realpath; with keepLastName only its directory part
// is (the working directory for a name without '/'), and the last name is
// appended as given, so that a link there stays a link.
static int resolveDotPath(const char* path, char* out, int keepLastName) {
  char directory[kPathSize] = ".";
  const char* resolved = path;
  const char* name = nullptr;
  if (keepLastName) {
    const char* slash = strrchr(path, '/');
    name = path;
    if (slash != nullptr) {
      size_t length = static_cast<size_t>(slash - path);
      if (length > kPathSize - 1) {
        out[0] = '\0';
        return 0;
      }
      memcpy(directory, path, length);
      directory[length] = '\0';
      name = slash + 1;
    }
    resolved = directory;
  }
  char* real = realpath(resolved, nullptr);
  if (real == nullptr) {
    out[0] = '\0';
    return 0;
  }
  int copied = name != nullptr ? joinPath(out, real, strlen(real), name) : copyWholePath(out, real);
  free(real);
  return copied;
}

static int resolveParts(const char* path, char* out, int relativeToProgram, int keepLastName) {
  if (path[0] == '/') return copyWholePath(out, path);
  if (path[0] == '.') return resolveDotPath(path, out, keepLastName);
  if (path[0] == '~') {
    const char* home = getenv("HOME");
    if (home == nullptr) return copyWholePath(out, path);
    return joinPath(out, home, strlen(home), path + 1);
  }
  // A program path without a directory names one in the working directory.
  const char* slash = (relativeToProgram && programPath != nullptr) ? strrchr(programPath, '/') : nullptr;
  if (slash != nullptr) return joinPath(out, programPath, static_cast<size_t>(slash - programPath), path);
  if (getcwd(out, kPathSize) == nullptr) {
    out[0] = '\0';
    return 0;
  }
  return joinPath(out, out, strlen(out), path);
}

char* resolvePath(const char* path, char* out, int relativeToProgram) {
  if (!resolveParts(path, out, relativeToProgram, 0)) return nullptr;
  return collapseDoubled(out, '/');
}

char* resolveFilePath(const char* path, char* out, int relativeToProgram) {
  if (!resolveParts(path, out, relativeToProgram, 1)) return nullptr;
  return collapseDoubled(out, '/');
}

// makePath on a writable copy: each level cuts the path at its last '/' and
// puts the '/' back before it returns.
static int makeDirectories(char* path) {
  int mode = getFileMode(path);
  if (mode != -1) return isDirectoryMode(mode);
  char* slash = strrchr(path, '/');
  if (slash == nullptr) return 0;
  *slash = '\0';
  // An empty leading part is the root directory.
  int made = (slash == path) ? 1 : makeDirectories(path);
  *slash = '/';
  if (!made) return 0;
  if (mkdir(path, 0700) == 0) return 1;
  // It may be there after all: a trailing or doubled '/' names the directory
  // just made, another process made it meanwhile, or it is a link to a
  // directory (which getFileMode does not follow while followLinks is off).
  struct stat st;
  return errno == EEXIST && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

int makePath(const char* path) {
  char copy[kPathSize];
  if (!copyWholePath(copy, path)) return 0;
  return makeDirectories(copy);
}

static int fileExists(const char* name) {
  return access(name, F_OK) == 0;
}

char* makeUniqueName(char* name, size_t bufferSize) {
  if (!fileExists(name)) return name;
  char* component = strrchr(name, '/');
  component = (component != nullptr) ? component + 1 : name;
  char* dot = strrchr(component, '.');
  size_t baseLength = (dot != nullptr) ? static_cast<size_t>(dot - component) : strlen(component);
  if (baseLength < 8) {
    size_t padding = 8 - baseLength;
    size_t length = strlen(name);
    if (length + padding + 1 > bufferSize) return nullptr;
    char* extension = component + baseLength;
    memmove(extension + padding, extension, strlen(extension) + 1);
    memset(extension, '_', padding);
    baseLength = 8;
  }
  // From the base's last byte leftwards, each position counts 0 to 9; the
  // positions on its right keep their '9'.
  for (size_t position = baseLength; position-- > 0;) {
    for (char digit = '0'; digit <= '9'; ++digit) {
      component[position] = digit;
      if (!fileExists(name)) return name;
    }
  }
  return name;
}

char* formatIPv4(uint32_t address, char* buffer, size_t bufferSize, unsigned port) {
  unsigned a = (address >> 24) & 0xFF, b = (address >> 16) & 0xFF;
  unsigned c = (address >> 8) & 0xFF, d = address & 0xFF;
  if (port != 0)
    snprintf(buffer, bufferSize, "%u.%u.%u.%u:%u", a, b, c, d, port);
  else
    snprintf(buffer, bufferSize, "%u.%u.%u.%u", a, b, c, d);
  return buffer;
}
