/*
 * Splits a comma-separated address text into mailbox nodes and joins them again. Parse replaces
 * the nodes by new ones made from string_, each parsed at once. Adding, removing or clearing
 * mailboxes marks the list, and Compose rebuilds string_ from the nodes only when it is marked, so
 * an untouched list keeps its spacing and comments.
 */
#include "mailbox_list.h"

#include "address_parsers.h"
#include "text_builder.h"

namespace {
const char kClassName[] = "DwMailboxList";
const int kFirstSlots = 10;
}  // namespace

DwCreationHook<DwMailboxList> DwMailboxList::creationHook = nullptr;

DwMailboxList* DwMailboxList::NewMailboxList(const DwString& text, DwMessageComponent* parent) {
  return newComponent<DwMailboxList>(creationHook, text, parent);
}

DwMailboxList::DwMailboxList() : mailboxes_(kFirstSlots) {
  classId_ = kCidMailboxList;
  className_ = kClassName;
}

DwMailboxList::DwMailboxList(const DwMailboxList& other)
    : DwFieldBody(other), mailboxes_(kFirstSlots) {
  classId_ = kCidMailboxList;
  className_ = kClassName;
  mailboxes_.AppendClonesOf(other.mailboxes_, this);
}

DwMailboxList::DwMailboxList(const DwString& text, DwMessageComponent* parent)
    : DwFieldBody(text, parent), mailboxes_(kFirstSlots) {
  classId_ = kCidMailboxList;
  className_ = kClassName;
}

DwMailboxList::~DwMailboxList() {}

DwMailboxList& DwMailboxList::operator=(const DwMailboxList& other) {
  // Without this test a self-assignment would delete the mailboxes it is about to clone.
  if (this == &other) return *this;
  mailboxes_.DeleteAll();
  DwFieldBody::operator=(other);
  mailboxes_.AppendClonesOf(other.mailboxes_, this);
  if (parent_ != nullptr) parent_->MarkModified();
  return *this;
}

void DwMailboxList::Parse() {
  isModified_ = 0;
  // Pointers got from MailboxAt end here, since each Parse builds new nodes.
  mailboxes_.DeleteAll();
  DwMailboxListParser parser(string_);
  for (; !parser.IsEnd(); parser.Next()) {
    if (parser.IsNull()) continue;
    DwMailbox* mailbox = DwMailbox::NewMailbox(parser.MailboxText(), this);
    if (mailbox == nullptr) continue;
    mailbox->Parse();
    // The plain Insert is used, not InsertMarked, because reading the text is no change to it. A
    // mailbox that the list did not take still belongs to this function and is deleted.
    if (mailboxes_.Insert(NumMailboxes(), mailbox, this) != 0) delete mailbox;
  }
}

void DwMailboxList::Compose() {
  if (!isModified_) return;
  DwTextBuilder text;
  if (!joinAddresses(mailboxes_, folding_ ? ",\r\n  " : ", ", text)) return;
  string_ = text.Text();
  isModified_ = 0;
}

// The copy constructor reports no failure, so the mailbox counts must tell a short copy from a
// full one.
DwMessageComponent* DwMailboxList::Clone() const { return cloneWithChildren(*this, &DwMailboxList::NumMailboxes); }

// The list remains the owner of the mailbox returned.
DwMailbox* DwMailboxList::MailboxAt(int index) const { return &mailboxes_.Checked(index); }

int DwMailboxList::AddMailbox(DwMailbox* mailbox) {
  return mailboxes_.InsertMarked(NumMailboxes(), mailbox, this);
}

int DwMailboxList::InsertMailboxAt(int index, DwMailbox* mailbox) {
  return mailboxes_.InsertMarked(index, mailbox, this);
}

DwMailbox* DwMailboxList::RemoveMailboxAt(int index) {
  return mailboxes_.RemoveMarked(index, this);
}

void DwMailboxList::DeleteAllMailboxes() { mailboxes_.DeleteAllMarked(this); }
