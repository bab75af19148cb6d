// The version macros of the programs' banner texts: '%' and a letter
// stand for a version value (%p and %t the platform, %v the major and %s
// the minor version, %b a point and the build, %y, %m and %d the build
// date). A program with macros of its own supplies them as a table that is
// looked up before the shared one.
#ifndef VEXOR_SHELL_VERSION_MACROS_H
#define VEXOR_SHELL_VERSION_MACROS_H

#include <stddef.h>

// One macro: the letter after '%' and its text. A table ends with a row
// whose letter is 0.
struct VersionMacro {
  char letter;
  const char* text;
};

enum { kVersionExpandSize = 4096 };

// Copies source into destination with every macro replaced by its text; a
// '%' before any other character stays as it is. The text is expanded in a
// buffer of kVersionExpandSize bytes and then cut to size - 1 bytes and a
// NUL. destination may be source. programMacros may be null.
void expandVersionMacros(char* destination, size_t size, const char* source, const VersionMacro* programMacros);

#endif
