// DwTextBuilder collects the pieces of a text that a Compose writes and
// notes whether every piece got in. DwString edits that run out of memory
// leave the string as it was, so a composed text could silently lack a piece;
// a Compose asks Failed() instead and keeps its old image when it is set.
#ifndef VEXOR_MIME_TEXT_BUILDER_H
#define VEXOR_MIME_TEXT_BUILDER_H

#include <stddef.h>

#include "dw_string.h"

class DwTextBuilder {
 public:
  DwTextBuilder();

  void Append(const DwString& piece);
  void Append(const char* text);
  void Append(const char* bytes, size_t n);

  // True once a piece could not be appended; the text is then incomplete.
  bool Failed() const { return failed_; }
  const DwString& Text() const { return text_; }

 private:
  DwString text_;
  bool failed_;
};

#endif
