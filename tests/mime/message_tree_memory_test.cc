// The message tree when memory runs out, for real, in a child process whose
// address space may grow only a little: a Compose that cannot build its text
// keeps the old one and stays modified, so a rebuilt message never lacks a
// piece; a Parse that cannot make its nodes keeps the text whole; an
// accessor still returns a usable body.
#include <gtest/gtest.h>

#include <string>

#include "codec_test_util.h"
#include "entity.h"
#include "large_text_fixture.h"

namespace {

class MessageTreeMemoryTest : public LargeTextTest {};

TEST_F(MessageTreeMemoryTest, ComposeKeepsTheOldTextOfEveryLevel) {
  const std::string text = "Content-Type: multipart/mixed; boundary=b\r\n\r\n\r\n--b\r\n\r\nsmall\r\n--b--\r\n";
  DwMessage message(dw(text), nullptr);
  message.Parse();
  message.Compose();
  ASSERT_EQ(str(message.GetString()), text);
  DwBodyPart& part = message.Body().BodyPartAt(0);
  part.Body().SetString(large_);
  EXPECT_TRUE(holdsWithHeadroom(kTightHeadroom, [&] {
    message.Compose();
    // The part needs the large text once more; nothing above it may take
    // a text without it.
    return str(message.GetString()) == text && message.IsModified() == 1 &&
           message.Body().IsModified() == 1 && part.IsModified() == 1;
  }));
}

TEST_F(MessageTreeMemoryTest, ChangedFieldAndHeadersKeepTheirTexts) {
  DwMessage message(dw("Subject: a\r\nTo: b\r\n\r\nbody"), nullptr);
  message.Parse();
  message.Compose();
  DwField& subject = message.Headers().FieldAt(0);
  subject.SetFieldBodyText(large_);
  EXPECT_TRUE(holdsWithHeadroom(kTightHeadroom, [&] {
    message.Compose();
    return str(subject.GetString()) == "Subject: a\r\n" && subject.IsModified() == 1 &&
           str(message.Headers().GetString()) == "Subject: a\r\nTo: b\r\n" &&
           str(message.GetString()) == "Subject: a\r\nTo: b\r\n\r\nbody";
  }));
}

// Composing only the parts that could be made would drop the others.
TEST_F(MessageTreeMemoryTest, ParseWithoutMemoryKeepsTheTextWhole) {
  // Many small parts: the nodes run out long before the text does.
  std::string text = "Content-Type: multipart/mixed; boundary=b\r\nSubject: s\r\n\r\n";
  for (int i = 0; i < 40000; ++i) text += "\r\n--b\r\nContent-Type: text/plain\r\n\r\npart\r\n";
  text += "\r\n--b--\r\n";
  DwString whole = dw(text);
  EXPECT_TRUE(holdsWithHeadroom(2 * kMegabyte, [&] {
    DwMessage* message = DwMessage::NewMessage(whole, nullptr);
    if (message == nullptr) return true;
    message->Parse();
    bool unsplit = message->Body().NumBodyParts() == 0;
    message->Compose();
    bool kept = message->GetString() == whole;
    // An accessor hands out a body even when it cannot add its field.
    message->Headers().ContentDescription().SetString(dw("d"));
    delete message;
    return unsplit && kept;
  }));
}

}  // namespace
