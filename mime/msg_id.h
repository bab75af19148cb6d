// DwMsgId, the typed body of the Message-ID, Content-ID and
// Resent-Message-ID fields: "<local@domain>", read into its local part and
// domain, and the generator of new unique identifiers.
//
// Parse never fails: without a "<" both parts stay empty. Compose writes the
// bracketed form, keeping the old text and the node modified when memory
// runs out. The id owns nothing but its strings; nothing throws.
#ifndef VEXOR_MIME_MSG_ID_H
#define VEXOR_MIME_MSG_ID_H

#include "field_body.h"

class DwMsgId : public DwFieldBody {
 public:
  static DwCreationHook<DwMsgId> creationHook;
  // A new unparsed id made from the text, or the hook's node.
  static DwMsgId* NewMsgId(const DwString& text, DwMessageComponent* parent);

  DwMsgId();
  DwMsgId(const DwMsgId& other);
  DwMsgId(const DwString& text, DwMessageComponent* parent);

  ~DwMsgId() override;
  // Skips everything up to the first "<"; the local part is made of the
  // atoms, quoted strings (quotes kept) and dots up to the "@", the domain
  // of the atoms, dots and domain literals up to the ">". Comments and
  // other tokens are passed over.
  void Parse() override;
  // "<" local "@" domain ">", also with empty parts.
  void Compose() override;
  DwMessageComponent* Clone() const override;
  // Makes "<TTTTTTTT.CCCCCC.PPPPP@host>" (the time and the low 24 bits of
  // the next unique id in upper-case hexadecimal, the process id modulo
  // 100000 in decimal, at most 55 bytes of the host name) the unmodified
  // text and parses it. 0, or -1 when out of memory (nothing changes then).
  virtual int NewMessageId();

  // The field-body base and both parts.
  DwMsgId& operator=(const DwMsgId& other);

  const DwString& LocalPart() const { return localPart_; }
  const DwString& Domain() const { return domain_; }
  // Each stores the text as it stands and marks the node.
  void SetLocalPart(const DwString& localPart);
  void SetDomain(const DwString& domain);

 private:
  DwString localPart_;
  DwString domain_;
};

#endif
