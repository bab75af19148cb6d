// DwMailbox, one mailbox of an address header: "local@domain" in its simple
// form, optionally with a comment, or "phrase <route:local@domain>" in its
// angle-bracket form. The body of the Sender, Resent-Sender and Return-Path
// fields and the element of mailbox lists.
//
// The full name is kept as the header wrote it (the phrase with its quotes
// and encoded words, or the text of a comment) beside its decoded form and
// charset. Parse never fails: a mailbox without local part or domain is kept
// with its valid flag cleared. Compose writes the angle-bracket form and
// quotes a full name that is no plain phrase, so that a name taken from a
// comment ("a@b (Doe, John)") cannot split the address when written back.
// The mailbox owns nothing but its strings; nothing throws. A Compose that
// runs out of memory keeps the old text and the node modified (and valid).
#ifndef VEXOR_MIME_MAILBOX_H
#define VEXOR_MIME_MAILBOX_H

#include "address.h"

class DwMailbox : public DwAddress {
 public:
  static DwCreationHook<DwMailbox> creationHook;
  // A new unparsed mailbox made from the text, or the hook's node.
  static DwMailbox* NewMailbox(const DwString& text, DwMessageComponent* parent);

  DwMailbox();
  DwMailbox(const DwMailbox& other);
  DwMailbox(const DwString& text, DwMessageComponent* parent);

  ~DwMailbox() override;
  // Valid when both local part and domain were found (and memory sufficed).
  // Line breaks in the full name and local part become single spaces.
  void Parse() override;
  // With local part and domain set: [name " "] "<" [route ":"] local "@"
  // domain ">" and valid. Otherwise the text is emptied, the mailbox is not
  // valid and stays modified.
  void Compose() override;
  DwMessageComponent* Clone() const override;

  // The field-body base, the valid flag and the six strings.
  DwMailbox& operator=(const DwMailbox& other);

  const DwString& FullName() const { return fullName_; }
  // Stores the name as it is to be written, derives the decoded name and
  // its charset from its encoded words and marks the node.
  void SetFullName(const DwString& fullName);
  void GetDecodedFullName(DwString& name, DwString& charset) const;
  // Stores name and charset and makes the full name an encoded word of
  // encoding 'Q' or 'B' (either case; any other letter: the name itself).
  // The Q text also escapes what may not stand in a phrase, commas and
  // other specials included. Marks the node; 0, or -1 when out of memory
  // (nothing changes then).
  int SetDecodedFullName(const DwString& name, const DwString& charset, int encoding);

  const DwString& Route() const { return route_; }
  const DwString& LocalPart() const { return localPart_; }
  const DwString& Domain() const { return domain_; }
  // Each stores the text as it stands and marks the node.
  void SetRoute(const DwString& route);
  void SetLocalPart(const DwString& localPart);
  void SetDomain(const DwString& domain);

 private:
  // Stores the name and derives the decoded name and charset; marks nothing.
  void StoreFullName(const DwString& fullName);

  DwString fullName_;
  DwString decodedFullName_;
  DwString charset_;
  DwString route_;
  DwString localPart_;
  DwString domain_;
};

#endif
