// DwParameter, one "attribute=value" parameter of a Content-Type,
// Content-Disposition or X-Content-File body; the body that holds it is its
// parent and owns it.
//
// Parse takes the attribute and the value from the parameter's text (a
// quoted value loses its double quotes, a boundary its single quotes);
// Compose writes a changed parameter as attribute="value". Neither fails:
// what the text lacks stays empty. The factory returns null when out of
// memory.
#ifndef VEXOR_MIME_PARAMETER_H
#define VEXOR_MIME_PARAMETER_H

#include "message_component.h"
#include "tokenizer.h"

class DwParameter : public DwMessageComponent {
 public:
  static DwCreationHook<DwParameter> creationHook;
  // A new unparsed parameter made from the text, or the hook's node.
  static DwParameter* NewParameter(const DwString& text, DwMessageComponent* parent);

  DwParameter();
  // Copies attribute and value without their trailing CR and LF bytes.
  DwParameter(const DwParameter& other);
  DwParameter(const DwString& text, DwMessageComponent* parent);

  ~DwParameter() override;
  void Parse() override;
  // A modified parameter becomes attribute, "=", the value in double quotes
  // (nothing escaped). When memory runs out the image stays and the
  // parameter stays modified.
  void Compose() override;
  DwMessageComponent* Clone() const override;

  // The base assignment, then attribute and value as the copy constructor.
  DwParameter& operator=(const DwParameter& other);

  const DwString& Attribute() const { return attribute_; }
  const DwString& Value() const { return value_; }
  // Both store the text without its trailing CR and LF bytes and mark the
  // parameter modified.
  void SetAttribute(const DwString& attribute);
  void SetValue(const DwString& value);

 private:
  DwString attribute_;
  DwString value_;
};

// Reads "attribute = value" from the current token on: a plain token, the
// tspecial "=", then a plain token or a quoted string (quotes kept), never
// passing a ";". Stores the attribute as soon as it is found and the value
// when it is found; true when both were. A span, when given, then runs from
// the attribute up to the token after the value, the spacing between them
// included, and the tokenizer stands on that token.
bool readParameterTokens(DwRfc1521Tokenizer& tokenizer, DwString& attribute, DwString& value,
                         DwTokenString* span);

#endif
