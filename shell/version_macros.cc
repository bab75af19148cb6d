/*
 * Expands percent macros in banner texts from a table of version strings. The strings are
 * formatted once, when the static texts object is constructed, and sharedMacros points into its
 * arrays. expandVersionMacros looks a letter up in the program's table first and then in the
 * shared one.
 */
#include "version_macros.h"

#include <stdio.h>
#include <string.h>

#include "version.h"

namespace {

// The texts of the version values, written once from version.h.
struct VersionTexts {
  char major[12];
  char minor[12];
  char build[16];
  char year[5];
  char month[3];
  char day[3];
  VersionTexts() {
    snprintf(major, sizeof major, "%u", vexorVersionMajor);
    snprintf(minor, sizeof minor, "%02u", vexorVersionMinor);
    snprintf(build, sizeof build, ".%s", vexorVersionBuild);
    // vexorBuildDate is "yyyy-mm-dd".
    snprintf(year, sizeof year, "%.4s", vexorBuildDate);
    // Offsets 5 and 8 skip the year and month with their dashes: "2004-11-02" gives "11" and "02".
    snprintf(month, sizeof month, "%.2s", vexorBuildDate + 5);
    snprintf(day, sizeof day, "%.2s", vexorBuildDate + 8);
  }
};
const VersionTexts texts;

const VersionMacro sharedMacros[] = {
    {'p', vexorPlatformName}, {'t', vexorPlatformName}, {'v', texts.major}, {'s', texts.minor}, {'b', texts.build},
    {'y', texts.year},        {'m', texts.month},       {'d', texts.day},   {0, nullptr},
};

const char* macroText(const VersionMacro* table, char letter) {
  for (; table != nullptr && table->letter != 0; ++table) {
    if (table->letter == letter) return table->text;
  }
  return nullptr;
}

}  // namespace

void expandVersionMacros(char* destination, size_t size, const char* source, const VersionMacro* programMacros) {
  char buffer[kVersionExpandSize];
  size_t used = 0;
  for (const char* c = source; *c != '\0' && used + 1 < sizeof buffer; ++c) {
    const char* value = nullptr;
    if (*c == '%' && c[1] != '\0') {
      value = macroText(programMacros, c[1]);
      if (value == nullptr) value = macroText(sharedMacros, c[1]);
    }
    // The '%' is copied alone and the next character is examined afresh, so "%%v" gives "%4"
    // unless the program defines a macro for '%'.
    if (value == nullptr) {
      buffer[used++] = *c;
      continue;
    }
    const size_t n = strlen(value);
    // A value that does not fit whole ends the expansion; it is not split.
    if (used + n + 1 > sizeof buffer) break;
    memcpy(buffer + used, value, n);
    used += n;
    // Steps over the letter; the loop's own increment passes the '%'.
    ++c;
  }
  buffer[used] = '\0';
  if (size == 0) return;
  if (used >= size) used = size - 1;
  memmove(destination, buffer, used);
  destination[used] = '\0';
}
