// DwMechanism, the typed body of a Content-Transfer-Encoding field: one
// TransferEncodingCode read from the field's text.
//
// Parse gives 0 for an empty text, the keyword's code for "7bit", "8bit",
// "binary", "quoted-printable", "base64", "uuencode" or "x-uue" in any case
// (alone but for blanks and comments), and 1 for any other text (also one
// with a second word). The text is written by SetEncoding, never by
// Compose. The factory and Clone return null when out of memory, and
// SetEncoding reports a keyword it could not write with -1.
#ifndef VEXOR_MIME_MECHANISM_H
#define VEXOR_MIME_MECHANISM_H

#include "field_body.h"

class DwMechanism : public DwFieldBody {
 public:
  static DwCreationHook<DwMechanism> creationHook;
  // A new unparsed mechanism made from the text, or the hook's node.
  static DwMechanism* NewMechanism(const DwString& text, DwMessageComponent* parent);

  DwMechanism();
  DwMechanism(const DwMechanism& other);
  DwMechanism(const DwString& text, DwMessageComponent* parent);

  ~DwMechanism() override;
  void Parse() override;
  // Clears the flag; the text stays as it is.
  void Compose() override;
  DwMessageComponent* Clone() const override;

  // The field-body assignment and the code.
  DwMechanism& operator=(const DwMechanism& other);

  int Encoding() const { return encoding_; }
  // Stores the code and, for codes 2 to 7, writes its keyword as the text
  // (other codes keep the text); marks the node modified. 0, or -1 when the
  // keyword could not be written (nothing changes then).
  int SetEncoding(int code);

 private:
  int encoding_;
};

#endif
