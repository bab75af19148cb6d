// DwField, one header field: its name, its raw body text and its typed body
// (DwFieldBody), chosen by createFieldBody from the field name.
//
// The field owns its typed body, which may be missing (a new field, or one
// whose body text was just set). Parse splits the image at the first colon
// and never fails: when no typed body can be made the field simply has none.
// Compose of a changed field writes name, ": ", body text and CR LF; an
// unchanged field keeps its text, folding and line end included. The
// factories and Clone return null when out of memory; a Compose that runs
// out keeps the old text and the field modified.
#ifndef VEXOR_MIME_FIELD_H
#define VEXOR_MIME_FIELD_H

#include "field_body.h"

// The hook of createFieldBody: a program may set one to make typed bodies of
// its own classes; the library never does.
using DwFieldBodyCreationHook = DwFieldBody* (*)(const DwString& fieldName,
                                                 const DwString& bodyText,
                                                 DwMessageComponent* parent);
extern DwFieldBodyCreationHook fieldBodyCreationHook;

// A new, unparsed typed body of the class that fits the field name (case
// ignored, whole name): media type, mechanism, disposition, X-Content-File,
// date and time, else text. Null when out of memory.
DwFieldBody* createFieldBody(const DwString& fieldName, const DwString& bodyText,
                             DwMessageComponent* parent);

class DwField : public DwMessageComponent {
 public:
  static DwCreationHook<DwField> creationHook;
  // A new unparsed field made from the text, or the hook's node.
  static DwField* NewField(const DwString& text, DwMessageComponent* parent);

  DwField();
  // Copies name and body text and clones the typed body (none if that
  // clone cannot be had).
  DwField(const DwField& other);
  DwField(const DwString& text, DwMessageComponent* parent);

  ~DwField() override;
  // Name: the bytes before the first colon less trailing white space. Body
  // text: the bytes after it less leading SP and HT and trailing white space
  // (the line end with it); inner line breaks of a folded body stay. Then a
  // new typed body is made from both and parsed.
  void Parse() override;
  // A modified field takes its body text from its typed body (composed
  // first) and writes name ": " body CR LF.
  void Compose() override;
  DwMessageComponent* Clone() const override;

  // Copies name and body text, replaces the typed body by a clone of the
  // other's and marks the parent modified.
  DwField& operator=(const DwField& other);

  const DwString& FieldNameText() const { return name_; }
  // Marks the field modified.
  void SetFieldNameText(const DwString& name);
  // The text split off by Parse or set below; it follows changes of the
  // typed body only at Compose.
  const DwString& FieldBodyText() const { return bodyText_; }
  // Deletes the typed body and marks the field modified.
  void SetFieldBodyText(const DwString& text);
  DwFieldBody* FieldBody() const { return body_; }
  // Takes ownership (null: no typed body), deletes the old one and marks the
  // field; the body already held changes nothing.
  void SetFieldBody(DwFieldBody* body);

 private:
  // A clone of the other's typed body with this field as parent, or null.
  DwFieldBody* CloneBodyOf(const DwField& other);

  DwString name_;
  DwString bodyText_;
  DwFieldBody* body_;
};

#endif
