// The address, id and stamp bodies never take exhausted memory for success:
// a Compose that cannot build its text keeps the old one and stays
// modified, and a mailbox whose parts could not be read whole is not valid.
// Memory is exhausted for real, in a child process whose address space may
// grow only a little.
#include <gtest/gtest.h>

#include <string>

#include "address_list.h"
#include "codec_test_util.h"
#include "group.h"
#include "large_text_fixture.h"
#include "mailbox.h"
#include "msg_id.h"
#include "stamp.h"

namespace {

class AddressMemoryTest : public LargeTextTest {
 protected:
  static bool keptText(const DwMessageComponent& node, const char* text) {
    return node.IsModified() == 1 && str(node.GetString()) == text;
  }
};

TEST_F(AddressMemoryTest, ListGroupAndMailboxKeepTheirTexts) {
  DwAddressList list(DwString("Team: a@b, c@d;, e@f"), nullptr);
  list.Parse();
  ASSERT_EQ(list.NumAddresses(), 2);
  DwGroup* group = static_cast<DwGroup*>(list.AddressAt(0));
  DwMailbox* member = group->MailboxList().MailboxAt(1);
  member->SetLocalPart(large_);
  EXPECT_TRUE(holdsWithHeadroom(kTightHeadroom, [&] {
    list.Compose();
    return keptText(list, "Team: a@b, c@d;, e@f") && keptText(*group, "Team: a@b, c@d;") &&
           keptText(group->MailboxList(), "a@b, c@d") && keptText(*member, "c@d") &&
           member->IsValid() == 1;
  }));
  list.Compose();
  EXPECT_EQ(list.IsModified(), 0);
  EXPECT_EQ(list.GetString().Length(), kLargeSize + 25);
}

TEST_F(AddressMemoryTest, MailboxReadIncompletelyIsNotValid) {
  DwMailbox m(DwString("\"") + large_ + "\"@b", nullptr);
  EXPECT_TRUE(holdsWithHeadroom(kTightHeadroom, [&] {
    m.Parse();
    return m.IsValid() == 0;
  }));
  m.Parse();
  EXPECT_EQ(m.IsValid(), 1);
  EXPECT_EQ(m.LocalPart().Length(), kLargeSize + 2);
}

TEST_F(AddressMemoryTest, DecodedNameThatCannotBeEncodedChangesNothing) {
  DwMailbox m(DwString("Jo <a@b>"), nullptr);
  m.Parse();
  EXPECT_TRUE(holdsWithHeadroom(kTightHeadroom, [&] {
    return m.SetDecodedFullName(large_, DwString("utf-8"), 'Q') == -1 &&
           str(m.FullName()) == "Jo" && m.IsModified() == 0;
  }));
}

TEST_F(AddressMemoryTest, MsgIdAndStampKeepTheirTexts) {
  DwMsgId id(DwString("<a@b>"), nullptr);
  id.Parse();
  id.SetLocalPart(large_);
  DwStamp stamp(DwString("from a; 5 Jan 2004 10:20:30 +0300"), nullptr);
  stamp.Parse();
  stamp.SetBy(large_);
  EXPECT_TRUE(holdsWithHeadroom(kTightHeadroom, [&] {
    id.Compose();
    stamp.Compose();
    return keptText(id, "<a@b>") && keptText(stamp, "from a; 5 Jan 2004 10:20:30 +0300");
  }));
}

}  // namespace
