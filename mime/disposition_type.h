// DwDispositionType, the typed body of a Content-Disposition field: the
// disposition type ("inline", "attachment") as text and code, and the
// parameters, of which the mail code reads the file name.
//
// Ownership and failure reports follow DwMediaType: the body owns its
// parameters, list operations and setters that need memory return -1 when
// it is lacking (the caller then keeps a parameter it handed in), Parse
// never fails, and a Compose that runs out keeps the old text and the node
// modified.
#ifndef VEXOR_MIME_DISPOSITION_TYPE_H
#define VEXOR_MIME_DISPOSITION_TYPE_H

#include "field_body.h"
#include "parameter.h"
#include "parameter_list.h"

enum DispositionTypeCode {
  kDispositionNull = 0,  // no type text
  kDispositionUnknown = 1,
  kDispositionInline = 2,
  kDispositionAttachment = 3,
};

class DwDispositionType : public DwFieldBody {
 public:
  static DwCreationHook<DwDispositionType> creationHook;
  // A new unparsed disposition made from the text, or the hook's node.
  static DwDispositionType* NewDispositionType(const DwString& text, DwMessageComponent* parent);

  DwDispositionType();
  // Copies code, type text and file-name cache and clones the parameters.
  DwDispositionType(const DwDispositionType& other);
  DwDispositionType(const DwString& text, DwMessageComponent* parent);

  ~DwDispositionType() override;
  // The file-name cache is left as it is.
  void Parse() override;
  // A modified disposition with a type text becomes that text and its
  // parameters, each after "; " (or ";" CR LF and two spaces when folding).
  // With an empty type text the text is emptied and the node stays modified.
  void Compose() override;
  // Null also when a parameter could not be copied.
  DwMessageComponent* Clone() const override;
  // Code 2 writes "inline", 3 "attachment"; other codes keep the text.
  virtual void TypeEnumToText();
  // "inline" and "attachment" in any case give 2 and 3, the empty text 0,
  // any other text 1.
  virtual void TypeTextToEnum();

  // Replaces the parameters by clones of the other's, with the field-body
  // assignment, code, type text and cache; marks the parent modified.
  DwDispositionType& operator=(const DwDispositionType& other);

  int Type() const { return type_; }
  void SetType(int code);
  const DwString& TypeText() const { return typeText_; }
  void SetTypeText(const DwString& text);

  // The value of the first "filename" or "name" parameter (case ignored),
  // or empty.
  const DwString& Filename();
  // Sets the first "filename" parameter's value, or appends a parameter
  // "Filename" with it; 0, or -1 when out of memory (nothing changes then).
  int SetFilename(const DwString& filename);

  int NumParameters() const { return parameters_.Count(); }
  // REQUIRES: 0 <= index < NumParameters(); otherwise abort().
  DwParameter* ParameterAt(int index) const { return parameters_.At(index); }
  // As the operations of DwMediaType.
  int AddParameter(DwParameter* parameter);
  int InsertParameterAt(int index, DwParameter* parameter);
  DwParameter* RemoveParameterAt(int index);
  void DeleteAllParameters();

 private:
  int type_;
  DwString typeText_;
  DwString filename_;
  DwParameterList parameters_;
};

#endif
