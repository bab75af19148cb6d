/*
 * Detects a failed append by comparing lengths before and after; from the first failure on, later
 * pieces are dropped, leaving a plain prefix.
 */
#include "text_builder.h"

#include <string.h>

DwTextBuilder::DwTextBuilder() : failed_(false) {}

void DwTextBuilder::Append(const DwString& piece) { Append(piece.Data(), piece.Length()); }

void DwTextBuilder::Append(const char* text) { Append(text, text != nullptr ? strlen(text) : 0); }

void DwTextBuilder::Append(const char* bytes, size_t n) {
  if (failed_ || n == 0) return;
  size_t before = text_.Length();
  text_.Append(bytes, n);
  if (text_.Length() != before + n) failed_ = true;
}
