// DwParameterList, the parameters of a media type, disposition or
// X-Content-File body: an owned DwNodeArray of DwParameter with 10 slots at
// first, and the steps those bodies share (reading "; attribute=value"
// runs, writing them back, looking parameters up by attribute).
//
// The body that embeds the list passes itself as the owner: it becomes the
// parent of every parameter, and the list marks it modified where an
// operation says so. Failures to get memory are reported with -1 or false;
// the list is then as it was before the failed step.
#ifndef VEXOR_MIME_PARAMETER_LIST_H
#define VEXOR_MIME_PARAMETER_LIST_H

#include "message_component.h"
#include "node_array.h"
#include "parameter.h"
#include "text_builder.h"
#include "tokenizer.h"

class DwParameterList {
 public:
  DwParameterList();

  int Count() const { return items_.Count(); }
  // REQUIRES: 0 <= index < Count(); any other index ends the process with
  // abort(), as positional access does throughout the library.
  DwParameter* At(int index) const;
  // As DwNodeArray::Insert: 0, or -1 with the caller still owning the
  // parameter. Marks nothing.
  int Insert(int index, DwParameter* parameter, DwMessageComponent* owner) {
    return items_.Insert(index, parameter, owner);
  }
  DwParameter* Remove(int index) { return items_.Remove(index); }
  void DeleteAll() { items_.DeleteAll(); }

  // The public list operations of the bodies: as Insert, Remove and
  // DeleteAll, and the owner is marked modified when the list changed.
  int InsertMarked(int index, DwParameter* parameter, DwMessageComponent* owner) {
    return items_.InsertMarked(index, parameter, owner);
  }
  DwParameter* RemoveMarked(int index, DwMessageComponent* owner) {
    return items_.RemoveMarked(index, owner);
  }
  void DeleteAllMarked(DwMessageComponent* owner) { items_.DeleteAllMarked(owner); }

  // The first parameter whose attribute equals `name` or, when given,
  // `otherName` (both in lower case; ASCII case is ignored); null if none.
  const DwParameter* Find(const char* name, const char* otherName = nullptr) const;
  // The cache becomes the value of the parameter Find gives, or empty (an
  // emptying that cannot fail); returns the cache.
  const DwString& FillCache(DwString& cache, const char* name,
                            const char* otherName = nullptr) const;

  // Sets the value of the first parameter named `name`, or appends a new
  // parameter with the attribute `newAttribute` and the value and marks the
  // owner modified. 0, or -1 when the new parameter could not be made or
  // added (nothing changes then).
  int SetValue(const char* name, const char* newAttribute, const DwString& value,
               DwMessageComponent* owner);

  // Reads parameters from the tokenizer's position to the end of the text:
  // after each ";" an attribute, "=" and a value; the text from the
  // attribute up to the token after the value becomes a parsed parameter of
  // the owner. Incomplete parameters are skipped. REQUIRES: source is the
  // text the tokenizer reads.
  void Parse(DwRfc1521Tokenizer& tokenizer, const DwString& source, DwMessageComponent* owner);

  // Composes every parameter and appends "; " (or ";" CR LF and two spaces
  // when folding) and its text to the builder; false when a parameter could
  // not be composed or a piece not appended.
  bool Compose(DwTextBuilder& text, int folding);

  // Appends a clone of each of the other's parameters; false when one could
  // not be made or added (the clones made so far stay).
  bool CopyFrom(const DwParameterList& other, DwMessageComponent* owner) {
    return items_.AppendClonesOf(other.items_, owner);
  }

 private:
  DwNodeArray<DwParameter> items_;
};

#endif
