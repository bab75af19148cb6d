/*
 * Turns the text of an address field into parsed mailbox and group nodes and back. Parse cuts
 * string_ into pieces with DwAddressListParser and fills addresses_ in text order; Compose
 * rebuilds string_ from the nodes, but only while isModified_ is set. Both clear that flag once
 * text and nodes agree.
 */
#include "address_list.h"

#include "address_parsers.h"
#include "group.h"
#include "mailbox.h"
#include "text_builder.h"

namespace {
const char kClassName[] = "DwAddressList";
const int kFirstSlots = 10;
}  // namespace

DwCreationHook<DwAddressList> DwAddressList::creationHook = nullptr;

DwAddressList* DwAddressList::NewAddressList(const DwString& text, DwMessageComponent* parent) {
  return newComponent<DwAddressList>(creationHook, text, parent);
}

DwAddressList::DwAddressList() : addresses_(kFirstSlots) {
  classId_ = kCidAddressList;
  className_ = kClassName;
}

DwAddressList::DwAddressList(const DwAddressList& other)
    : DwFieldBody(other), addresses_(kFirstSlots) {
  classId_ = kCidAddressList;
  className_ = kClassName;
  addresses_.AppendClonesOf(other.addresses_, this);
}

DwAddressList::DwAddressList(const DwString& text, DwMessageComponent* parent)
    : DwFieldBody(text, parent), addresses_(kFirstSlots) {
  classId_ = kCidAddressList;
  className_ = kClassName;
}

DwAddressList::~DwAddressList() {}

DwAddressList& DwAddressList::operator=(const DwAddressList& other) {
  if (this == &other) return *this;
  // The self test above must come first: on self-assignment this would delete the very addresses
  // that are to be cloned below.
  addresses_.DeleteAll();
  DwFieldBody::operator=(other);
  addresses_.AppendClonesOf(other.addresses_, this);
  if (parent_ != nullptr) parent_->MarkModified();
  return *this;
}

void DwAddressList::Parse() {
  isModified_ = 0;
  addresses_.DeleteAll();
  DwAddressListParser parser(string_);
  // The parser's constructor has already found the first piece, so the loop looks at it before
  // calling Next.
  for (; !parser.IsEnd(); parser.Next()) {
    if (parser.IsNull()) continue;
    DwAddress* address = nullptr;
    if (parser.IsGroup())
      address = DwGroup::NewGroup(parser.AddressText(), this);
    else
      address = DwMailbox::NewMailbox(parser.AddressText(), this);
    if (address == nullptr) continue;
    address->Parse();
    // A nonzero answer means that the array did not take the address, which then still belongs to
    // this method and has to be deleted.
    if (addresses_.Insert(NumAddresses(), address, this) != 0) delete address;
  }
}

void DwAddressList::Compose() {
  if (!isModified_) return;
  DwTextBuilder text;
  if (!joinAddresses(addresses_, folding_ ? ",\r\n " : ", ", text)) return;
  string_ = text.Text();
  isModified_ = 0;
}

DwMessageComponent* DwAddressList::Clone() const { return cloneWithChildren(*this, &DwAddressList::NumAddresses); }

DwAddress* DwAddressList::AddressAt(int index) const { return &addresses_.Checked(index); }

int DwAddressList::AddAddress(DwAddress* address) {
  return addresses_.InsertMarked(NumAddresses(), address, this);
}

int DwAddressList::InsertAddressAt(int index, DwAddress* address) {
  return addresses_.InsertMarked(index, address, this);
}

DwAddress* DwAddressList::RemoveAddressAt(int index) {
  return addresses_.RemoveMarked(index, this);
}

void DwAddressList::DeleteAllAddresses() { addresses_.DeleteAllMarked(this); }
