// DwMediaType, the typed body of a Content-Type field: the media type and
// subtype as texts and as codes (MediaTypeCode, MediaSubtypeCode) and the
// parameters in the order of the text.
//
// The media type owns its parameters; a parameter handed to an add or
// insert operation belongs to it once the operation returned 0, one taken
// out by RemoveParameterAt belongs to the caller. Boundary, Charset, Name
// and Filename fill caches from the parameters on every call, so each one
// is empty when no such parameter (or only an empty one) is there. Parse
// never fails; operations that need memory report its lack with -1, and a
// Compose that runs out keeps the old text and the node modified.
#ifndef VEXOR_MIME_MEDIA_TYPE_H
#define VEXOR_MIME_MEDIA_TYPE_H

#include "field_body.h"
#include "parameter.h"
#include "parameter_list.h"

class DwMediaType : public DwFieldBody {
 public:
  static DwCreationHook<DwMediaType> creationHook;
  // A new unparsed media type made from the text, or the hook's node.
  static DwMediaType* NewMediaType(const DwString& text, DwMessageComponent* parent);

  DwMediaType();
  // Copies codes, texts and the boundary cache and clones the parameters;
  // the other caches start empty.
  DwMediaType(const DwMediaType& other);
  DwMediaType(const DwString& text, DwMessageComponent* parent);

  ~DwMediaType() override;
  // Codes 0 for an empty text; the caches are left as they are.
  void Parse() override;
  // A modified media type with both texts set becomes type "/" subtype and
  // its parameters, each after "; " (or ";" CR LF and two spaces when
  // folding). With either text empty the text is emptied and the node stays
  // modified.
  void Compose() override;
  // Null also when a parameter could not be copied.
  DwMessageComponent* Clone() const override;
  // A boundary text of 45 characters that carries the level's two decimal
  // digits (of its magnitude: a negative level gives digits too), the time
  // and a pseudo-random part, set with SetBoundary. 0, or -1.
  virtual int NewBoundary(int level);
  // The four conversions between the codes and the texts.
  virtual void TypeEnumToText();
  virtual void TypeTextToEnum();
  virtual void SubtypeEnumToText();
  virtual void SubtypeTextToEnum();

  // Replaces the parameters by clones of the other's, with the field-body
  // assignment, codes, texts and boundary cache; marks the parent modified.
  DwMediaType& operator=(const DwMediaType& other);

  int Type() const { return type_; }
  int Subtype() const { return subtype_; }
  const DwString& TypeText() const { return typeText_; }
  const DwString& SubtypeText() const { return subtypeText_; }
  // Each stores its value, derives the other form and marks the node.
  void SetType(int code);
  void SetSubtype(int code);
  void SetTypeText(const DwString& text);
  void SetSubtypeText(const DwString& text);

  // The value of the first "boundary", "charset" or "name" parameter (case
  // ignored), or empty.
  const DwString& Boundary();
  const DwString& Charset();
  const DwString& Name();
  // The value of the first "filename" or "name" parameter, or empty.
  const DwString& Filename();
  // Set the first such parameter's value or append a new parameter; 0, or
  // -1 when out of memory (nothing changes then).
  int SetBoundary(const DwString& boundary);
  int SetName(const DwString& name);

  int NumParameters() const { return parameters_.Count(); }
  // REQUIRES: 0 <= index < NumParameters(); otherwise abort().
  DwParameter* ParameterAt(int index) const { return parameters_.At(index); }
  // Append or insert (index clamped) and mark the node: 0, or -1 for a null
  // parameter or when the list cannot grow (the caller keeps it then).
  int AddParameter(DwParameter* parameter);
  int InsertParameterAt(int index, DwParameter* parameter);
  // The parameter detached, with the node marked; null for a bad index.
  DwParameter* RemoveParameterAt(int index);
  void DeleteAllParameters();

 private:
  int type_;
  int subtype_;
  DwString typeText_;
  DwString subtypeText_;
  DwString boundary_;
  DwString name_;
  DwString charset_;
  DwString filename_;
  DwParameterList parameters_;
};

#endif
