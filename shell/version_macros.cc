#include "version_macros.h"

#include <string.h>

#include "version.h"

namespace {

const VersionMacro sharedMacros[] = {
    {'p', vexorPlatformName}, {'t', vexorPlatformName}, {'v', "4"},  {'s', "32"}, {'b', ".2"},
    {'y', "2004"},            {'m', "11"},              {'d', "02"}, {0, nullptr},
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
    if (value == nullptr) {
      buffer[used++] = *c;
      continue;
    }
    const size_t n = strlen(value);
    if (used + n + 1 > sizeof buffer) break;
    memcpy(buffer + used, value, n);
    used += n;
    ++c;
  }
  buffer[used] = '\0';
  if (size == 0) return;
  if (used >= size) used = size - 1;
  memmove(destination, buffer, used);
  destination[used] = '\0';
}
