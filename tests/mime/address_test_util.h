// Helpers of the address tests: one-line descriptions of parsed addresses
// that table rows can state, and the valid mailboxes of a list.
#ifndef VEXOR_TESTS_MIME_ADDRESS_TEST_UTIL_H
#define VEXOR_TESTS_MIME_ADDRESS_TEST_UTIL_H

#include <string>
#include <vector>

#include "address_list.h"
#include "codec_test_util.h"
#include "group.h"
#include "mailbox.h"
#include "mailbox_list.h"

// "[full name]route:local@domain", with "!" in front when not valid.
inline std::string describeMailbox(const DwMailbox& m) {
  std::string route = m.Route().IsEmpty() ? "" : str(m.Route()) + ":";
  return std::string(m.IsValid() ? "" : "!") + "[" + str(m.FullName()) + "]" + route +
         str(m.LocalPart()) + "@" + str(m.Domain());
}

inline std::string describeMailboxes(const DwMailboxList& list) {
  std::string out;
  for (int i = 0; i < list.NumMailboxes(); ++i)
    out += (i > 0 ? " | " : "") + describeMailbox(*list.MailboxAt(i));
  return out;
}

// "{name}(mailbox | mailbox)", with "!" in front when not valid.
inline std::string describeAddress(const DwAddress& a) {
  if (a.IsMailbox()) return describeMailbox(static_cast<const DwMailbox&>(a));
  const DwGroup& g = static_cast<const DwGroup&>(a);
  return std::string(g.IsValid() ? "" : "!") + "{" + str(g.GroupName()) + "}(" +
         describeMailboxes(g.MailboxList()) + ")";
}

inline std::string describeAddresses(const DwAddressList& list) {
  std::string out;
  for (int i = 0; i < list.NumAddresses(); ++i)
    out += (i > 0 ? " | " : "") + describeAddress(*list.AddressAt(i));
  return out;
}

// "route:local@domain" of every valid mailbox, group members included.
inline void collectMailboxes(const DwMailboxList& list, std::vector<std::string>& out) {
  for (int i = 0; i < list.NumMailboxes(); ++i) {
    const DwMailbox& m = *list.MailboxAt(i);
    if (m.IsValid())
      out.push_back(str(m.Route()) + ":" + str(m.LocalPart()) + "@" + str(m.Domain()));
  }
}

inline std::vector<std::string> validMailboxes(const DwAddressList& list) {
  std::vector<std::string> out;
  for (int i = 0; i < list.NumAddresses(); ++i) {
    const DwAddress& a = *list.AddressAt(i);
    if (a.IsGroup()) {
      collectMailboxes(static_cast<const DwGroup&>(a).MailboxList(), out);
    } else if (a.IsValid()) {
      const DwMailbox& m = static_cast<const DwMailbox&>(a);
      out.push_back(str(m.Route()) + ":" + str(m.LocalPart()) + "@" + str(m.Domain()));
    }
  }
  return out;
}

// Marks every address and group member modified, so that the next Compose
// rebuilds the whole list from its fields.
inline void markAllModified(DwAddressList& list) {
  for (int i = 0; i < list.NumAddresses(); ++i) {
    DwAddress* a = list.AddressAt(i);
    if (a->IsGroup()) {
      DwMailboxList& members = static_cast<DwGroup*>(a)->MailboxList();
      for (int j = 0; j < members.NumMailboxes(); ++j) members.MailboxAt(j)->MarkModified();
    }
    a->MarkModified();
  }
}

#endif
