/*
 * Follows a header field from its raw text to a typed body and back. Parse cuts the text into name
 * and body text and has createFieldBody choose a body class by the name; Compose writes name,
 * colon, space, body and CRLF when something has changed. The typed body and the body text are two
 * forms of the same content, so the setters and Compose have to keep them in step. The tests also
 * cover ownership of the typed body and the marks sent to the parent.
 */
#include "field.h"

#include <gtest/gtest.h>

#include <string>

#include "body_test_util.h"
#include "codec_test_util.h"
#include "content_file_type.h"
#include "date_time.h"
#include "disposition_type.h"
#include "dw_text.h"
#include "mechanism.h"
#include "media_type.h"

namespace {

struct SplitRow {
  const char* text;
  const char* name;
  const char* body;
};

// The first colon divides the field. Blanks before the colon and around the body go, but a leading
// blank stays in the name and a line break inside the body is kept: "X-Test :  value \n" gives
// "X-Test" and "value", "A: b: c\n" gives "A" and "b: c".
TEST(FieldTest, SplitsNameAndBodyText) {
  const SplitRow rows[] = {
      {"Subject: Hello\r\n", "Subject", "Hello"},
      {"X-Test :  value \n", "X-Test", "value"},
      {"Subject: a\r\n b\r\n", "Subject", "a\r\n b"},
      {"NoColon\n", "NoColon", ""},
      {"Subject:\r\n", "Subject", ""},
      {"Subject: \t \r\n", "Subject", ""},
      {" Lead: x\n", " Lead", "x"},
      {"A: b: c\n", "A", "b: c"},
      {"", "", ""},
      // The last field of an input without a final line end keeps its
      // whole body.
      {"Subject: test", "Subject", "test"},
      {"Content-Type: text/plain; name=\"a.txt\"", "Content-Type", "text/plain; name=\"a.txt\""},
      {"X", "X", ""},
      {":", "", ""},
  };
  for (const SplitRow& row : rows) {
    DwField field(dw(row.text), nullptr);
    field.Parse();
    EXPECT_EQ(str(field.FieldNameText()), row.name) << row.text;
    EXPECT_EQ(str(field.FieldBodyText()), row.body) << row.text;
    // Unlike an entity, a field is not marked by Parse, and its text stays as it was given.
    EXPECT_EQ(str(field.GetString()), row.text);
    EXPECT_EQ(field.IsModified(), 0);
  }
}

struct ClassRow {
  const char* name;
  int classId;
};

// Names are compared without regard to case, but a leading blank counts: "CONTENT-TYPE" gets a
// media type, " Content-Type" only a text body. An unknown or empty name gets a text body too, so
// each row ends with a body.
TEST(FieldTest, FieldNameChoosesTheTypedBody) {
  const ClassRow rows[] = {
      {"Content-Type", kCidMediaType},
      {"CONTENT-TYPE", kCidMediaType},
      {" Content-Type", kCidText},
      {"Content-Type2", kCidText},
      {"content-transfer-encoding", kCidMechanism},
      {"Content-Disposition", kCidDispositionType},
      {"X-Content-File", kCidContentFileType},
      {"Date", kCidDateTime},
      {"Resent-Date", kCidDateTime},
      {"Subject", kCidText},
      {"Resent-To", kCidText},
      {"Content-Description", kCidText},
      {"", kCidText},
      {"bcc", kCidAddressList},
      {"CC", kCidAddressList},
      {"To", kCidAddressList},
      {"Reply-To", kCidAddressList},
      {"RESENT-BCC", kCidAddressList},
      {"Resent-Cc", kCidAddressList},
      {"resent-Reply-TO", kCidAddressList},
      {"From", kCidMailboxList},
      {"Resent-From", kCidMailboxList},
      {"SENDER", kCidMailbox},
      {"Resent-Sender", kCidMailbox},
      {"Return-Path", kCidMailbox},
      {"Message-ID", kCidMsgId},
      {"resent-message-id", kCidMsgId},
      {"Content-ID", kCidMsgId},
      {"Received", kCidStamp},
      {"RECEIVED", kCidStamp},
      // Whole names only: a longer or shorter name is just text.
      {"Received-SPF", kCidText},
      {"Sende", kCidText},
      {"Tox", kCidText},
      {" To", kCidText},
  };
  for (const ClassRow& row : rows) {
    DwField field(dw(std::string(row.name) + ": x\r\n"), nullptr);
    field.Parse();
    ASSERT_NE(field.FieldBody(), nullptr) << row.name;
    EXPECT_EQ(field.FieldBody()->ClassId(), row.classId) << row.name;
    // Through this link a change in the typed body reaches the field.
    EXPECT_EQ(field.FieldBody()->Parent(), &field);
  }
  // Disposition and X-Content-File share an id: tell them apart by class.
  DwField file(dw("X-Content-File: a.exe\r\n"), nullptr);
  file.Parse();
  EXPECT_NE(dynamic_cast<DwContentFileType*>(file.FieldBody()), nullptr);
  DwField date(dw("Date: Mon, 5 Jan 2004 10:20:30 +0300\r\n"), nullptr);
  date.Parse();
  EXPECT_EQ(static_cast<DwDateTime*>(date.FieldBody())->Year(), 2004);
}

// Ignores the name and turns folding off, so that both the class id and the flag differ from what
// the default choice gives for Content-Type.
DwFieldBody* hookBody(const DwString& name, const DwString& text, DwMessageComponent* parent) {
  DwText* body = DwText::NewText(text, parent);
  if (body != nullptr) body->SetFolding(0);
  return body;
}

TEST(FieldTest, CreateFieldBodyAsksItsHookFirst) {
  DwFieldBody* plain = createFieldBody(dw("Content-Type"), dw("text/plain"), nullptr);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->ClassId(), kCidMediaType);
  EXPECT_EQ(str(plain->GetString()), "text/plain");
  EXPECT_EQ(plain->IsModified(), 0);
  delete plain;
  fieldBodyCreationHook = hookBody;
  DwFieldBody* hooked = createFieldBody(dw("Content-Type"), dw("text/plain"), nullptr);
  // The hook is global, so it is cleared before the ASSERT below, which would leave the test on
  // failure and let the hook affect later tests.
  fieldBodyCreationHook = nullptr;
  ASSERT_NE(hooked, nullptr);
  EXPECT_EQ(hooked->ClassId(), kCidText);
  EXPECT_EQ(hooked->IsFolding(), 0);
  delete hooked;
}

TEST(FieldTest, ComposeWritesAChangedFieldOnOneLine) {
  DwField field(dw("Subject:\r\n"), nullptr);
  field.Parse();
  DwField copy(field);
  // The input has no space after the colon. Only because the copy is marked does Compose write the
  // field anew, and the space appears.
  copy.MarkModified();
  copy.Compose();
  EXPECT_EQ(str(copy.GetString()), "Subject: \r\n");

  DwField folded(dw("Content-Type: text/plain;\n\tcharset=koi8-r\n"), nullptr);
  folded.Parse();
  // Nothing has changed yet, so Compose must keep the bare LF and the TAB of the folded input.
  folded.Compose();
  EXPECT_EQ(str(folded.GetString()), "Content-Type: text/plain;\n\tcharset=koi8-r\n");
  // The mark goes from the media type to the field; without it the next Compose would keep the old
  // text.
  static_cast<DwMediaType*>(folded.FieldBody())->SetSubtypeText(dw("html"));
  EXPECT_EQ(folded.IsModified(), 1);
  folded.Compose();
  // 24 is the length of "Content-Type: text/html;", 14 for the name part and 10 for the rest. How
  // the parameter is laid out after it is left open; the end must now be CRLF.
  EXPECT_EQ(str(folded.GetString()).substr(0, 24), "Content-Type: text/html;");
  EXPECT_EQ(str(folded.GetString()).substr(str(folded.GetString()).size() - 2), "\r\n");
  // Compose also brings the body text in line with the typed body it wrote.
  EXPECT_EQ(str(folded.FieldBodyText()), str(folded.FieldBody()->GetString()));
}

TEST(FieldTest, SetFieldBodyTextDropsTheTypedBody) {
  MarkRecorder parent;
  DwField field(dw("Subject: old\r\n"), &parent);
  field.Parse();
  field.SetFieldBodyText(dw("new one"));
  // The old typed body has to go, or Compose could write "old" again. Until the next Parse the
  // field has only its text, and Compose works from that.
  EXPECT_EQ(field.FieldBody(), nullptr);
  EXPECT_EQ(parent.IsModified(), 1);
  field.Compose();
  EXPECT_EQ(str(field.GetString()), "Subject: new one\r\n");
  field.Parse();
  ASSERT_NE(field.FieldBody(), nullptr);
  EXPECT_EQ(str(field.FieldBody()->GetString()), "new one");
}

TEST(FieldTest, SetFieldBodyTakesOwnershipAndMarks) {
  MarkRecorder parent;
  DwField field(dw("Subject: a\r\n"), &parent);
  field.Parse();
  DwFieldBody* current = field.FieldBody();
  // Setting the body the field already holds is no change: it must neither be freed nor mark
  // anything.
  field.SetFieldBody(current);
  EXPECT_EQ(field.IsModified(), 0);
  EXPECT_EQ(parent.IsModified(), 0);
  DwText* text = DwText::NewText(dw("b"), nullptr);
  ASSERT_NE(text, nullptr);
  // The field becomes parent and owner of the new body, so the test does not delete it, and the
  // earlier pointer must not be used after this call.
  field.SetFieldBody(text);
  EXPECT_EQ(text->Parent(), &field);
  EXPECT_EQ(parent.IsModified(), 1);
  // Null is accepted and leaves the field without a typed body.
  field.SetFieldBody(nullptr);
  EXPECT_EQ(field.FieldBody(), nullptr);
}

// A field can be built from a name and a body text and composed without any Parse before it. The
// typed body comes only with the Parse that follows, which reads the composed text.
TEST(FieldTest, NewFieldTheDaemonWay) {
  DwField field;
  EXPECT_EQ(field.ClassId(), kCidField);
  EXPECT_STREQ(field.ClassName(), "DwField");
  field.SetFieldNameText(dw("X-Vexor"));
  field.SetFieldBodyText(dw("scanned"));
  field.Compose();
  EXPECT_EQ(str(field.GetString()), "X-Vexor: scanned\r\n");
  field.Parse();
  EXPECT_EQ(str(field.FieldNameText()), "X-Vexor");
  ASSERT_NE(field.FieldBody(), nullptr);
}

TEST(FieldTest, CopiesAreDeep) {
  MarkRecorder parent;
  DwField source(dw("Content-Type: text/plain; charset=us-ascii\r\n"), nullptr);
  source.Parse();
  DwField* clone = static_cast<DwField*>(source.Clone());
  ASSERT_NE(clone, nullptr);
  // The clone stands alone, but its own copy of the typed body must point to the clone and not to
  // the source.
  EXPECT_EQ(clone->Parent(), nullptr);
  ASSERT_NE(clone->FieldBody(), nullptr);
  EXPECT_NE(clone->FieldBody(), source.FieldBody());
  EXPECT_EQ(clone->FieldBody()->Parent(), clone);
  delete clone;

  DwField target(dw("Subject: x\r\n"), &parent);
  target.Parse();
  // The target's text body gives way to a copy of the source's media type, so even the class of
  // the body changes. The target stays under its parent and marks it.
  target = source;
  EXPECT_EQ(str(target.FieldNameText()), "Content-Type");
  EXPECT_EQ(target.FieldBody()->ClassId(), kCidMediaType);
  EXPECT_EQ(target.FieldBody()->Parent(), &target);
  EXPECT_EQ(parent.IsModified(), 1);
  target = target;
  EXPECT_EQ(str(target.FieldNameText()), "Content-Type");
}

}  // namespace
