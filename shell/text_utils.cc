#include "text_utils.h"

#include <string.h>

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
