/*
 * Keeps the parameters in order and searches them linearly by attribute. When an attribute occurs
 * twice, lookups and SetValue use the first, while the later one is still kept and written out.
 * Parse cuts the text into one span per parameter and lets each DwParameter read its own; Compose
 * has each one refresh its text before joining them.
 */
#include "parameter_list.h"

#include <string.h>

#include "keyword_tables.h"
#include "mime_tokens.h"

namespace {
const int kFirstSlots = 10;
}

DwParameterList::DwParameterList() : items_(kFirstSlots) {}

DwParameter* DwParameterList::At(int index) const { return &items_.Checked(index); }

const DwParameter* DwParameterList::Find(const char* name, const char* otherName) const {
  for (int i = 0; i < items_.Count(); ++i) {
    const DwParameter* parameter = items_.At(i);
    if (equalsKeywordNoCase(parameter->Attribute(), name) ||
        (otherName != nullptr && equalsKeywordNoCase(parameter->Attribute(), otherName)))
      return parameter;
  }
  return nullptr;
}

const DwString& DwParameterList::FillCache(DwString& cache, const char* name,
                                           const char* otherName) const {
  const DwParameter* parameter = Find(name, otherName);
  if (parameter != nullptr)
    cache = parameter->Value();
  else
    cache.Resize(0);  // Clear would need a fresh buffer
  return cache;
}

int DwParameterList::SetValue(const char* name, const char* newAttribute, const DwString& value,
                              DwMessageComponent* owner) {
  for (int i = 0; i < items_.Count(); ++i) {
    DwParameter* parameter = items_.At(i);
    if (equalsKeywordNoCase(parameter->Attribute(), name)) {
      parameter->SetValue(value);
      return 0;
    }
  }
  DwString attribute(newAttribute);
  // The constructor returns no status, so a length that differs from the literal's reveals that
  // the text could not be stored.
  if (attribute.Length() != strlen(newAttribute)) return -1;
  DwParameter* parameter = DwParameter::NewParameter(DwString(), nullptr);
  if (parameter == nullptr) return -1;
  // Set while the parameter has no parent; InsertMarked marks the owner only once the list has
  // really changed.
  parameter->SetAttribute(attribute);
  parameter->SetValue(value);
  if (InsertMarked(items_.Count(), parameter, owner) != 0) {
    delete parameter;
    return -1;
  }
  return 0;
}

void DwParameterList::Parse(DwRfc1521Tokenizer& tokenizer, const DwString& source,
                            DwMessageComponent* owner) {
  // The reader never passes a ";", so an incomplete parameter cannot swallow the next: "; name;
  // charset=utf-8" yields just charset.
  while (seekTSpecial(tokenizer, ';')) {
    tokenizer.Advance();
    DwTokenString span(source);
    // These only help to find the extent of the span; the parameter reads both again from its own
    // text.
    DwString attribute, value;
    if (!readParameterTokens(tokenizer, attribute, value, &span)) continue;
    DwParameter* parameter = DwParameter::NewParameter(span.Text(), owner);
    if (parameter == nullptr) return;
    parameter->Parse();
    if (items_.Insert(items_.Count(), parameter, owner) != 0) {
      delete parameter;
      return;
    }
  }
}

bool DwParameterList::Compose(DwTextBuilder& text, int folding) {
  for (int i = 0; i < items_.Count(); ++i) {
    DwParameter* parameter = items_.At(i);
    parameter->Compose();
    if (parameter->IsModified()) return false;
    // The separator precedes the first parameter too, since the list continues text the caller has
    // already written.
    text.Append(folding ? ";\r\n  " : "; ");
    text.Append(parameter->GetString());
  }
  return !text.Failed();
}
