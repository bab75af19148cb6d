// DwAddressList, the body of the To, Cc, Bcc, Reply-To and their Resent-
// fields: mailboxes and groups separated by commas.
//
// The list owns its addresses and deletes them when it is
// cleared or dies; an address handed to an add or insert operation belongs
// to it once the operation returned 0, one taken out by RemoveAddressAt
// belongs to the caller. Parse never fails: empty pieces are skipped, and a
// piece that cannot be had for want of memory is left out (the text, which
// is what the field writes back, is untouched). A Compose that runs out of
// memory keeps the old text and the node modified.
#ifndef VEXOR_MIME_ADDRESS_LIST_H
#define VEXOR_MIME_ADDRESS_LIST_H

#include "address.h"
#include "field_body.h"
#include "node_array.h"

class DwAddressList : public DwFieldBody {
 public:
  static DwCreationHook<DwAddressList> creationHook;
  // A new unparsed list made from the text, or the hook's node.
  static DwAddressList* NewAddressList(const DwString& text, DwMessageComponent* parent);

  DwAddressList();
  // Clones the other's addresses, up to the first that cannot be copied.
  DwAddressList(const DwAddressList& other);
  DwAddressList(const DwString& text, DwMessageComponent* parent);

  ~DwAddressList() override;
  // Each piece becomes a parsed DwGroup or DwMailbox.
  void Parse() override;
  // Joins the composed addresses with "," CR LF and one space when folding,
  // else with ", "; an address that composes to nothing keeps its separator.
  void Compose() override;
  // Null also when an address could not be copied.
  DwMessageComponent* Clone() const override;

  // Replaces the addresses by clones of the other's, with the field-body
  // assignment; marks the parent modified.
  DwAddressList& operator=(const DwAddressList& other);

  int NumAddresses() const { return addresses_.Count(); }
  // REQUIRES: 0 <= index < NumAddresses(); any other index ends the process
  // with abort().
  DwAddress* AddressAt(int index) const;
  // Append or insert (index clamped) and mark the node: 0, or -1 for a null
  // address or when the list cannot grow (the caller keeps it then).
  int AddAddress(DwAddress* address);
  int InsertAddressAt(int index, DwAddress* address);
  // The address detached, with the node marked; null for a bad index.
  DwAddress* RemoveAddressAt(int index);
  void DeleteAllAddresses();

 private:
  DwNodeArray<DwAddress> addresses_;
};

#endif
