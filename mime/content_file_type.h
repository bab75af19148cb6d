// DwContentFileType, the typed body of an "X-Content-File" field, whose whole
// text is a file name. Parse keeps that text as the file name and also reads
// it as one parameter "xfilename" (the first word or quoted string, quotes
// removed); Filename prefers a "filename" or "name" parameter when one was
// added.
//
// The body owns its parameters. The text is always current: Parse takes it
// whole and SetFilename writes the new name into it, so Compose only clears
// the flag. Operations that need memory return -1 when it is lacking.
#ifndef VEXOR_MIME_CONTENT_FILE_TYPE_H
#define VEXOR_MIME_CONTENT_FILE_TYPE_H

#include "field_body.h"
#include "parameter.h"
#include "parameter_list.h"

class DwContentFileType : public DwFieldBody {
 public:
  static DwCreationHook<DwContentFileType> creationHook;
  // A new unparsed body made from the text, or the hook's node.
  static DwContentFileType* NewContentFileType(const DwString& text, DwMessageComponent* parent);

  DwContentFileType();
  // Copies the file name and clones the parameters.
  DwContentFileType(const DwContentFileType& other);
  DwContentFileType(const DwString& text, DwMessageComponent* parent);

  ~DwContentFileType() override;
  // An empty text leaves the file name as it was and makes no parameter.
  void Parse() override;
  void Compose() override;
  // Null also when a parameter could not be copied.
  DwMessageComponent* Clone() const override;

  // Replaces the parameters by clones of the other's, with the field-body
  // assignment and the file name; marks the parent modified.
  DwContentFileType& operator=(const DwContentFileType& other);

  // The value of the first "filename" or "name" parameter (case ignored),
  // which then becomes the file name; without one, the file name as it is.
  const DwString& Filename();
  // The name becomes the file name and the body's text; the first
  // "filename" parameter gets it as value, or a parameter "Filename" is
  // appended. Marks the node. 0, or -1 when out of memory (nothing changes).
  int SetFilename(const DwString& filename);

  int NumParameters() const { return parameters_.Count(); }
  // REQUIRES: 0 <= index < NumParameters(); otherwise abort().
  DwParameter* ParameterAt(int index) const { return parameters_.At(index); }
  // Appends and marks the node: 0, or -1 for a null parameter or when the
  // list cannot grow (the caller keeps it then).
  int AddParameter(DwParameter* parameter);

 private:
  DwString filename_;
  DwParameterList parameters_;
};

#endif
