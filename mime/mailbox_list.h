// DwMailboxList, the body of the From and Resent-From fields and the member
// list of a group: mailboxes separated by commas.
//
// The list owns its mailboxes and deletes them when it is
// cleared or dies; a mailbox handed to an add or insert operation belongs
// to it once the operation returned 0, one taken out by RemoveMailboxAt
// belongs to the caller. Parse never fails: empty pieces are skipped, and a
// piece that cannot be had for want of memory is left out (the text, which
// is what the field writes back, is untouched). A Compose that runs out of
// memory keeps the old text and the node modified.
#ifndef VEXOR_MIME_MAILBOX_LIST_H
#define VEXOR_MIME_MAILBOX_LIST_H

#include "field_body.h"
#include "mailbox.h"
#include "node_array.h"

class DwMailboxList : public DwFieldBody {
 public:
  static DwCreationHook<DwMailboxList> creationHook;
  // A new unparsed list made from the text, or the hook's node.
  static DwMailboxList* NewMailboxList(const DwString& text, DwMessageComponent* parent);

  DwMailboxList();
  // Clones the other's mailboxes, up to the first that cannot be copied.
  DwMailboxList(const DwMailboxList& other);
  DwMailboxList(const DwString& text, DwMessageComponent* parent);

  ~DwMailboxList() override;
  void Parse() override;
  // Joins the composed mailboxes with "," CR LF and two spaces when folding,
  // else with ", "; a mailbox that composes to nothing keeps its separator.
  void Compose() override;
  // Null also when a mailbox could not be copied.
  DwMessageComponent* Clone() const override;

  // Replaces the mailboxes by clones of the other's, with the field-body
  // assignment; marks the parent modified.
  DwMailboxList& operator=(const DwMailboxList& other);

  int NumMailboxes() const { return mailboxes_.Count(); }
  // REQUIRES: 0 <= index < NumMailboxes(); any other index ends the process
  // with abort().
  DwMailbox* MailboxAt(int index) const;
  // Append or insert (index clamped) and mark the node: 0, or -1 for a null
  // mailbox or when the list cannot grow (the caller keeps it then).
  int AddMailbox(DwMailbox* mailbox);
  int InsertMailboxAt(int index, DwMailbox* mailbox);
  // The mailbox detached, with the node marked; null for a bad index.
  DwMailbox* RemoveMailboxAt(int index);
  void DeleteAllMailboxes();

 private:
  DwNodeArray<DwMailbox> mailboxes_;
};

#endif
