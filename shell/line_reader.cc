/*
 * Pulls bytes one at a time through the caller's function and asks for no more once maximum is
 * reached, so none is lost between pieces.
 */
#include "line_reader.h"

int readTextLine(char* buffer, int maximum, NextByteFunction nextByte, void* source) {
  int count = 0;
  if (maximum > 0) {
    int c;
    do c = nextByte(source);
    while (c == '\r' || c == '\n');
    while (c >= 0 && c != '\r' && c != '\n') {
      buffer[count++] = static_cast<char>(c);
      if (count == maximum) break;
      c = nextByte(source);
    }
  }
  buffer[count] = '\0';
  return count;
}
