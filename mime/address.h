// DwAddress, the abstract base of the two kinds of address in an address
// header: a single mailbox (DwMailbox) and a named group of mailboxes
// (DwGroup). It adds the valid flag that Parse and Compose set: an address
// the parser could not read completely, or one whose fields cannot form an
// address, is kept with the flag cleared instead of failing.
#ifndef VEXOR_MIME_ADDRESS_H
#define VEXOR_MIME_ADDRESS_H

#include "field_body.h"
#include "node_array.h"
#include "text_builder.h"

class DwAddress : public DwFieldBody {
 public:
  // Not valid.
  DwAddress();
  DwAddress(const DwAddress& other);
  DwAddress(const DwString& text, DwMessageComponent* parent);

  // The field-body base and the valid flag.
  DwAddress& operator=(const DwAddress& other);

  int IsMailbox() const { return classId_ == kCidMailbox; }
  int IsGroup() const { return classId_ == kCidGroup; }
  int IsValid() const { return isValid_; }

 protected:
  int isValid_;
};

// Appends a display name (a mailbox's full name, a group's name) so that it
// reads back as one phrase: as it stands when it is made of atoms (encoded
// words among them) and quoted strings only, else as a quoted string with
// its quotes and backslashes escaped.
void appendPhrase(DwTextBuilder& text, const DwString& name);

// The text of an address or mailbox list: each address composed, the texts
// joined by the separator (an address that composes to nothing, being
// invalid, keeps its separator). False when an address that is valid could
// not be composed or a piece not appended: the text is incomplete then.
template <class Node>
bool joinAddresses(const DwNodeArray<Node>& addresses, const char* separator, DwTextBuilder& text) {
  for (int i = 0; i < addresses.Count(); ++i) {
    DwAddress* address = addresses.At(i);
    address->Compose();
    if (address->IsModified() && address->IsValid()) return false;
    if (i > 0) text.Append(separator);
    text.Append(address->GetString());
  }
  return !text.Failed();
}

#endif
