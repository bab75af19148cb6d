/*
 * Takes DwMessage and DwBodyPart through parsing, composing, copying and their factories, and
 * checks the texts and parent links that result. Parse divides the stored text into Headers() and
 * Body(), and Compose joins the two again with a CRLF after the headers. A MarkRecorder serves as
 * parent where a test needs to see the modified mark travel upward.
 */
#include "entity.h"

#include <gtest/gtest.h>

#include <string>

#include "body_test_util.h"
#include "codec_test_util.h"

namespace {

// One input, the two texts Parse must cut from it, and the whole text a following Compose must
// write.
struct SplitRow {
  const char* text;
  const char* header;
  const char* body;
  const char* composed;
};

// In each row the composed text is header, CRLF, body, so a blank line written as a bare LF comes
// back changed: "Subject: a\n\nbody" splits into "Subject: a\n" and "body" and composes as
// "Subject: a\n\r\nbody". A line that is no field starts the body even without a blank line, as
// "Hello\n" does after "Subject: a\n".
TEST(EntityTest, SplitsHeaderAndBody) {
  const SplitRow rows[] = {
      {"Subject: a\r\n\r\nbody", "Subject: a\r\n", "body", "Subject: a\r\n\r\nbody"},
      {"Subject: a\n\nbody", "Subject: a\n", "body", "Subject: a\n\r\nbody"},
      {"hello\nworld", "", "hello\nworld", "\r\nhello\nworld"},
      {"\r\nbody", "", "body", "\r\nbody"},
      {"\nbody", "", "body", "\r\nbody"},
      {"Subject: a\r\nFrom: b", "Subject: a\r\nFrom: b", "", "Subject: a\r\nFrom: b\r\n"},
      {"X-Flag=1\n\tcontinued\n\nb", "X-Flag=1\n\tcontinued\n", "b", "X-Flag=1\n\tcontinued\n\r\nb"},
      {"hello", "hello", "", "hello\r\n"},
      {"Subject: a\nHello\n", "Subject: a\n", "Hello\n", "Subject: a\n\r\nHello\n"},
      {"", "", "", "\r\n"},
      // A CR without an LF is an ordinary byte of its line.
      {"A: 1\r\r\nB", "A: 1\r\r\nB", "", "A: 1\r\r\nB\r\n"},
      {"A: 1\n\r\r\nx", "A: 1\n", "\r\r\nx", "A: 1\n\r\n\r\r\nx"},
  };
  for (const SplitRow& row : rows) {
    DwMessage message(dw(row.text), nullptr);
    message.Parse();
    EXPECT_EQ(str(message.Headers().GetString()), row.header) << row.text;
    EXPECT_EQ(str(message.Body().GetString()), row.body) << row.text;
    // Parse leaves the message marked, so the Compose below builds the text from the two parts
    // instead of keeping the input.
    EXPECT_EQ(message.IsModified(), 1);
    message.Compose();
    EXPECT_EQ(str(message.GetString()), row.composed) << row.text;
    EXPECT_EQ(message.IsModified(), 0);
  }
}

// Without a line end "hello" counts as a field name with an empty body, whereas the first line of
// "hello\nworld" already belongs to the message body.
TEST(EntityTest, ALastLineWithoutLineEndIsOneWholeField) {
  DwMessage message(dw("hello"), nullptr);
  message.Parse();
  ASSERT_EQ(message.Headers().NumFields(), 1);
  EXPECT_EQ(str(message.Headers().FieldAt(0).FieldNameText()), "hello");
  EXPECT_EQ(str(message.Headers().FieldAt(0).FieldBodyText()), "");
  DwMessage subject(dw("Subject: whole"), nullptr);
  subject.Parse();
  EXPECT_EQ(str(subject.Headers().Subject().GetString()), "whole");
}

// The entity passes its mark to the root, but the header and body objects hold exactly what was
// parsed and stay unmarked. Their parent link is what carries later changes up.
TEST(EntityTest, ParsingAPartMarksEveryAncestor) {
  MarkRecorder root;
  DwBodyPart part(dw("Subject: a\r\n\r\nb"), &root);
  part.Parse();
  EXPECT_EQ(root.IsModified(), 1);
  EXPECT_EQ(part.Headers().IsModified(), 0);
  EXPECT_EQ(part.Body().IsModified(), 0);
  EXPECT_EQ(part.Headers().Parent(), &part);
  EXPECT_EQ(part.Body().Parent(), &part);
}

TEST(EntityTest, ClassesAndDefaults) {
  DwMessage message;
  DwBodyPart part;
  EXPECT_EQ(message.ClassId(), kCidMessage);
  EXPECT_STREQ(message.ClassName(), "DwMessage");
  EXPECT_EQ(part.ClassId(), kCidBodyPart);
  EXPECT_STREQ(part.ClassName(), "DwBodyPart");
  const char bytes[] = "A: 1\r\n\r\nx";
  // The terminating NUL is left out of the length. The constructor only stores the bytes, so there
  // are no fields until Parse runs.
  DwMessage fromBytes(bytes, sizeof bytes - 1, nullptr);
  EXPECT_EQ(str(fromBytes.GetString()), "A: 1\r\n\r\nx");
  EXPECT_EQ(fromBytes.Headers().NumFields(), 0);
  message.MarkModified();
  message.Compose();
  EXPECT_EQ(str(message.GetString()), "\r\n");
}

// Replaces the text it is given, so the result shows whether the factory went through the hook.
DwMessage* hookMessage(const DwString& text, DwMessageComponent* parent) {
  DwMessage* message = new DwMessage(text, parent);
  if (message != nullptr) message->SetString(dw("Subject: hooked\r\n\r\n"));
  return message;
}

TEST(EntityTest, FactoriesUseTheirHooks) {
  DwBodyPart* part = DwBodyPart::NewBodyPart(dw("A: 1\r\n"), nullptr);
  ASSERT_NE(part, nullptr);
  EXPECT_EQ(str(part->GetString()), "A: 1\r\n");
  delete part;
  HookScope<DwMessage> scope(DwMessage::creationHook, hookMessage);
  DwMessage* message = DwMessage::NewMessage(dw("A: 1\r\n"), nullptr);
  ASSERT_NE(message, nullptr);
  EXPECT_EQ(str(message->GetString()), "Subject: hooked\r\n\r\n");
  delete message;
}

TEST(EntityTest, AssignmentAndCloneAreDeep) {
  MarkRecorder parent;
  DwMessage source(dw("Subject: a\r\nContent-Type: message/rfc822\r\n\r\nSubject: inner\r\n\r\nx"),
                   nullptr);
  source.Parse();
  DwBodyPart target(dw("To: b\r\n\r\ny"), &parent);
  target.Parse();
  // Parsing the target has already marked the recorder; it is composed here so that the check
  // below is about the assignment.
  parent.Compose();
  // The cast selects the assignment of DwEntity, which lets a body part take a message's content
  // while keeping its own class and parent.
  static_cast<DwEntity&>(target) = source;
  EXPECT_EQ(parent.IsModified(), 1);
  EXPECT_EQ(target.ClassId(), kCidBodyPart);
  EXPECT_NE(&target.Headers(), &source.Headers());
  EXPECT_EQ(target.Headers().Parent(), &target);
  EXPECT_EQ(target.Body().Parent(), &target);
  ASSERT_NE(target.Body().Message(), nullptr);
  EXPECT_NE(target.Body().Message(), source.Body().Message());
  EXPECT_EQ(str(target.Body().Message()->Headers().Subject().GetString()), "inner");
  target.Headers().Subject().SetString(dw("changed"));
  EXPECT_EQ(str(source.Headers().Subject().GetString()), "a");

  DwMessage* clone = static_cast<DwMessage*>(source.Clone());
  ASSERT_NE(clone, nullptr);
  EXPECT_EQ(clone->Parent(), nullptr);
  clone->Compose();
  source.Compose();
  EXPECT_EQ(str(clone->GetString()), str(source.GetString()));
  delete clone;
  // Self-assignment must not drop the parts before they are read. The two fields are those taken
  // from the source; the target began with one.
  target = target;
  EXPECT_EQ(target.Headers().NumFields(), 2);
}

}  // namespace
