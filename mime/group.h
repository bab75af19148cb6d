// DwGroup, a named group of an address list: "name: mailbox, ... ;". Made
// by DwAddressList while it parses; "Undisclosed recipients:;" is a group
// without members.
//
// The group owns its mailbox list (whose parent it is) and deletes it with
// itself. Parse never fails: a group without a name is kept with its valid
// flag cleared. When the members' list cannot be made for want of memory
// the old one stays and the group is not valid; NewGroup and Clone give
// null for a group that could not have a list at all. A Compose that runs
// out of memory keeps the old text and the node modified (and valid).
#ifndef VEXOR_MIME_GROUP_H
#define VEXOR_MIME_GROUP_H

#include "address.h"
#include "mailbox_list.h"

class DwGroup : public DwAddress {
 public:
  static DwCreationHook<DwGroup> creationHook;
  // A new unparsed group made from the text, or the hook's node.
  static DwGroup* NewGroup(const DwString& text, DwMessageComponent* parent);

  // Each makes an empty mailbox list, or (from the copy) a clone of the
  // other's.
  DwGroup();
  DwGroup(const DwGroup& other);
  DwGroup(const DwString& text, DwMessageComponent* parent);

  ~DwGroup() override;
  // The name is the words before the first ":", joined by single spaces
  // (quoted strings keep their quotes); the members are the text from the
  // token after it up to the next ";" (without one: that token alone).
  // Valid when the name is not empty.
  void Parse() override;
  // name ":" members ";"; with an empty name the text is emptied, the group
  // is not valid and stays modified. A name that is no plain phrase is
  // written as a quoted string.
  void Compose() override;
  DwMessageComponent* Clone() const override;

  // The field-body base, the valid flag, the name and a clone of the
  // other's list; when that clone cannot be made the own list stays and
  // the group is not valid.
  DwGroup& operator=(const DwGroup& other);

  const DwString& GroupName() const { return groupName_; }
  // Marks nothing: call MarkModified for the name to be written.
  void SetGroupName(const DwString& name) { groupName_ = name; }
  // REQUIRES: a group that has its list (every group from NewGroup or
  // Clone); otherwise the process ends with abort().
  DwMailboxList& MailboxList() const;

 private:
  DwMailboxList* mailboxList_;  // owned; null only when it could not be made
  DwString groupName_;
};

#endif
