/*
 * Drives DwHeaders from raw header text to typed field bodies and back to text. The usual path is
 * to build it from a string, call Parse to split it into fields, reach a body through a named
 * accessor, and call Compose to join the fields again. Named accessors are not plain reads: they
 * can add a missing field or replace its body, so the tests follow the field count and the
 * modified flag closely. MarkRecorder stands in as a parent to show that changes travel upward.
 * The body creation hook is a global, so the test that sets it also resets it.
 */
#include "headers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "body_test_util.h"
#include "codec_test_util.h"
#include "keyword_tables.h"

namespace {

// Walks the fields by index and copies their texts, so one comparison covers count, order and
// content. An empty header gives an empty vector.
std::vector<std::string> fieldImages(const DwHeaders& headers) {
  std::vector<std::string> images;
  for (int i = 0; i < headers.NumFields(); ++i) images.push_back(str(headers.FieldAt(i).GetString()));
  return images;
}

// Makes a field without a parent and parses it, because the factory alone leaves it unparsed. The
// caller owns the result until it is inserted into a header; a null from the factory is passed on.
DwField* parsedField(const std::string& text) {
  DwField* field = DwField::NewField(dw(text), nullptr);
  if (field != nullptr) field->Parse();
  return field;
}

// The expected pieces put end to end give the input again, which is what the Compose check in the
// loop relies on.
struct SplitRow {
  const char* text;
  std::vector<std::string> fields;
};

// A line that begins with a blank or a tab continues the field before it, so "Subject: a\n b\n
// c\nTo: d" gives two fields, the last without a line end. A blank at the very start has nothing
// to continue and opens a field of its own, and so does an empty line.
TEST(HeadersTest, SplitsTheTextIntoFields) {
  const SplitRow rows[] = {
      {"Subject: a\r\nTo: b\r\n", {"Subject: a\r\n", "To: b\r\n"}},
      {"Subject: a\r\n\tb\r\nTo: c\r\n", {"Subject: a\r\n\tb\r\n", "To: c\r\n"}},
      {"Subject: a\n b\n  c\nTo: d", {"Subject: a\n b\n  c\n", "To: d"}},
      {"Subject: a\nX: last", {"Subject: a\n", "X: last"}},
      {"", {}},
      {"A: 1\n\n", {"A: 1\n", "\n"}},
      {" lead\nB: 2\n", {" lead\n", "B: 2\n"}},
  };
  for (const SplitRow& row : rows) {
    DwHeaders headers(dw(row.text), nullptr);
    headers.Parse();
    EXPECT_EQ(fieldImages(headers), row.fields) << row.text;
    EXPECT_EQ(headers.IsModified(), 0);
    // Parents are compared by address, since a field can only report a change to the headers it
    // points at.
    for (int i = 0; i < headers.NumFields(); ++i) EXPECT_EQ(headers.FieldAt(i).Parent(), &headers);
    // Nothing was edited, so the flag is raised by hand to make Compose join the fields again. The
    // comparison then shows that splitting lost no byte, line ends included.
    headers.MarkModified();
    headers.Compose();
    EXPECT_EQ(str(headers.GetString()), row.text);
  }
}

// Two subjects that differ only in case sit at indexes 0 and 1, so a lookup has to ignore case and
// also settle on the first.
TEST(HeadersTest, FindsFieldsWithoutRegardToCase) {
  DwHeaders headers(dw("Subject: a\r\nsubject: b\r\nContent-Type: text/plain\r\n"), nullptr);
  headers.Parse();
  EXPECT_EQ(headers.HasField("SUBJECT"), 1);
  EXPECT_EQ(headers.FindField("SUBJECT"), &headers.FieldAt(0));
  EXPECT_EQ(headers.FindField(dw("content-TYPE")), &headers.FieldAt(2));
  // The cast names the C string overload outright. A null name finds nothing.
  EXPECT_EQ(headers.FindField(static_cast<const char*>(nullptr)), nullptr);
  // Asking for a missing field answers 0 without creating it, unlike the accessors; the count of 3
  // at the end confirms this.
  EXPECT_EQ(headers.HasField("To"), 0);
  EXPECT_EQ(headers.HasContentType(), 1);
  EXPECT_EQ(headers.HasSubject(), 1);
  EXPECT_EQ(headers.HasTo(), 0);
  EXPECT_EQ(headers.ContentType().Type(), kTypeText);
  EXPECT_EQ(headers.IsModified(), 0);
  EXPECT_EQ(headers.NumFields(), 3);
}

// The header starts with one field. The first call of ContentType adds a second and that of
// ContentTransferEncoding a third, while repeated calls return the same objects, so the count ends
// at 3.
TEST(HeadersTest, AccessorsAddMissingFieldsEmpty) {
  DwHeaders headers(dw("Subject: hi\r\n"), nullptr);
  headers.Parse();
  DwMediaType& type = headers.ContentType();
  // An added body is empty, so its type is the null code and not the unknown one.
  EXPECT_EQ(type.Type(), kTypeNull);
  EXPECT_EQ(headers.HasContentType(), 1);
  EXPECT_EQ(&headers.ContentType(), &type);
  EXPECT_EQ(headers.ContentTransferEncoding().Encoding(), kCteNull);
  // Two accessor names share one field; a second object here would mean a duplicate header line.
  EXPECT_EQ(&headers.TransferEncoding(), &headers.ContentTransferEncoding());
  headers.Compose();
  // Empty fields are still written, with name, colon, blank and line end, so merely reading
  // through an accessor can change the composed text.
  EXPECT_EQ(str(headers.GetString()),
            "Subject: hi\r\nContent-Type: \r\nContent-Transfer-Encoding: \r\n");
  EXPECT_EQ(str(headers.Subject().GetString()), "hi");
  EXPECT_EQ(headers.NumFields(), 3);
}

// Every built accessor hands out the class its name calls for, and the
// field it adds carries the accessor's name.
TEST(HeadersTest, EachAccessorMakesItsOwnClass) {
  DwHeaders h;
  // A braced list is evaluated from left to right, so the accessors add their fields in row order,
  // and row i can be compared with field i below. Moving a row moves its field with it.
  struct Row {
    DwFieldBody* body;
    int classId;
    const char* name;
  } rows[] = {
      {&h.Bcc(), kCidAddressList, "Bcc"},
      {&h.Cc(), kCidAddressList, "Cc"},
      {&h.Comments(), kCidText, "Comments"},
      {&h.Date(), kCidDateTime, "Date"},
      {&h.Encrypted(), kCidText, "Encrypted"},
      {&h.From(), kCidMailboxList, "From"},
      {&h.InReplyTo(), kCidText, "In-Reply-To"},
      {&h.Keywords(), kCidText, "Keywords"},
      {&h.MessageId(), kCidMsgId, "Message-Id"},
      {&h.Received(), kCidStamp, "Received"},
      {&h.References(), kCidText, "References"},
      {&h.ReplyTo(), kCidAddressList, "Reply-To"},
      {&h.ResentBcc(), kCidAddressList, "Resent-Bcc"},
      {&h.ResentCc(), kCidAddressList, "Resent-Cc"},
      {&h.ResentDate(), kCidDateTime, "Resent-Date"},
      {&h.ResentFrom(), kCidMailboxList, "Resent-From"},
      {&h.ResentMessageId(), kCidMsgId, "Resent-Message-Id"},
      {&h.ResentReplyTo(), kCidAddressList, "Resent-Reply-To"},
      {&h.ResentSender(), kCidMailbox, "Resent-Sender"},
      {&h.ResentTo(), kCidText, "Resent-To"},
      {&h.ReturnPath(), kCidMailbox, "Return-Path"},
      {&h.Sender(), kCidMailbox, "Sender"},
      {&h.Subject(), kCidText, "Subject"},
      {&h.To(), kCidAddressList, "To"},
      {&h.Approved(), kCidText, "Approved"},
      {&h.Control(), kCidText, "Control"},
      {&h.Distribution(), kCidText, "Distribution"},
      {&h.Expires(), kCidText, "Expires"},
      {&h.FollowupTo(), kCidText, "followup-to"},
      {&h.Lines(), kCidText, "Lines"},
      {&h.Newsgroups(), kCidText, "Newsgroups"},
      {&h.Organization(), kCidText, "Organization"},
      {&h.Path(), kCidText, "Path"},
      {&h.Summary(), kCidText, "Summary"},
      {&h.Xref(), kCidText, "Xref"},
      {&h.ContentDescription(), kCidText, "Content-Description"},
      {&h.ContentId(), kCidMsgId, "Content-Id"},
      {&h.ContentTransferEncoding(), kCidMechanism, "Content-Transfer-Encoding"},
      {&h.ContentType(), kCidMediaType, "Content-Type"},
      {&h.MimeVersion(), kCidText, "MIME-Version"},
      {&h.ContentDisposition(), kCidDispositionType, "Content-Disposition"},
      {&h.XContentFile(), kCidContentFileType, "X-Content-File"},
  };
  // A wrong count means that an accessor added nothing or added too much. It must stop the test,
  // because the loop uses the field count to index rows.
  ASSERT_EQ(h.NumFields(), static_cast<int>(sizeof rows / sizeof rows[0]));
  for (int i = 0; i < h.NumFields(); ++i) {
    EXPECT_EQ(rows[i].body->ClassId(), rows[i].classId) << rows[i].name;
    // The comparison is sensitive to case and pins the exact spelling written, such as
    // "followup-to" in lower case.
    EXPECT_EQ(str(h.FieldAt(i).FieldNameText()), rows[i].name);
    EXPECT_EQ(h.FieldAt(i).FieldBody(), rows[i].body);
  }
  // The class id is only a number that the object reports; the cast checks the real C++ type as
  // well.
  EXPECT_NE(dynamic_cast<DwContentFileType*>(&h.XContentFile()), nullptr);
  // The Has methods answer 1 for a present field, so the sum must equal the number of calls.
  EXPECT_EQ(h.HasFollowupTo() + h.HasDistribution() + h.HasMimeVersion() + h.HasXContentFile(), 4);
  EXPECT_EQ(h.HasBcc() + h.HasCc() + h.HasFrom() + h.HasMessageId() + h.HasReceived() +
                h.HasReplyTo() + h.HasResentBcc() + h.HasResentCc() + h.HasResentFrom() +
                h.HasResentMessageId() + h.HasResentReplyTo() + h.HasResentSender() +
                h.HasReturnPath() + h.HasSender() + h.HasTo() + h.HasContentId(),
            16);
}

// Present fields: the accessor hands out the parsed body of the first one
// of its name and adds nothing.
TEST(HeadersTest, AccessorsReturnTheParsedBodyOfTheFirstField) {
  // Some names are spelled in another case than the accessors use, and Received occurs twice, so
  // both the matching and the choice of the first field are tested.
  DwHeaders h(dw("received: from a by b; 5 Jan 2004 10:20:30 +0300\r\n"
                 "Received: from c by d; 6 Jan 2004 10:20:30 +0300\r\n"
                 "TO: x@y.test, Team: p@q.test;\r\n"
                 "From: A <a@b.test>, c@d.test\r\n"
                 "Sender: s@t.test\r\n"
                 "Message-ID: <1.2@host.test>\r\n"
                 "Content-Id: <part@host.test>\r\n"),
              nullptr);
  h.Parse();
  ASSERT_EQ(h.NumFields(), 7);
  EXPECT_EQ(h.Received().ClassId(), kCidStamp);
  EXPECT_EQ(&h.Received(), h.FieldAt(0).FieldBody());
  EXPECT_EQ(str(h.Received().From()), "a");
  EXPECT_EQ(h.Received().Date().Day(), 5);
  EXPECT_EQ(h.To().NumAddresses(), 2);
  EXPECT_EQ(h.To().AddressAt(1)->IsGroup(), 1);
  EXPECT_EQ(h.From().NumMailboxes(), 2);
  EXPECT_EQ(str(h.From().MailboxAt(0)->LocalPart()), "a");
  EXPECT_EQ(str(h.Sender().Domain()), "t.test");
  EXPECT_EQ(str(h.MessageId().LocalPart()), "1.2");
  EXPECT_EQ(str(h.ContentId().LocalPart()), "part");
  // Since the fields were all present, the accessors had nothing to add, and reading parsed bodies
  // leaves the headers unmodified.
  EXPECT_EQ(h.NumFields(), 7);
  EXPECT_EQ(h.IsModified(), 0);
}

TEST(HeadersTest, AccessorReplacesABodyOfTheWrongClass) {
  DwHeaders headers(dw("Subject: text/html\r\n"), nullptr);
  headers.Parse();
  // Renamed after the parse: the field still holds a DwText.
  headers.FieldAt(0).SetFieldNameText(dw("Content-Type"));
  // The name now calls for a media type but the body is a text, so the accessor puts a new body
  // into the same field. The count stays at 1.
  DwMediaType& type = headers.ContentType();
  EXPECT_EQ(type.ClassId(), kCidMediaType);
  EXPECT_EQ(headers.FieldAt(0).FieldBody(), &type);
  EXPECT_EQ(headers.NumFields(), 1);

  // A raw body text set by hand: the accessor gives an empty typed body.
  headers.FieldAt(0).SetFieldBodyText(dw("image/png"));
  EXPECT_EQ(headers.ContentType().Type(), kTypeNull);
  // The generic lookup ignores case too and returns the very body that the field holds.
  EXPECT_EQ(&headers.FieldBody("content-type"), headers.FieldAt(0).FieldBody());
}

// Has the signature of the creation hook and ignores the name, so even Content-Type gets a DwText.
DwFieldBody* textOnly(const DwString& name, const DwString& text, DwMessageComponent* parent) {
  return DwText::NewText(text, parent);
}

// A hook that makes bodies of other classes cannot make an accessor hand
// out the wrong class: it gets the empty stand-in, and no field is added.
TEST(HeadersTest, AnAccessorNeverCastsABodyOfAnotherClass) {
  DwHeaders headers;
  fieldBodyCreationHook = textOnly;
  DwMediaType& type = headers.ContentType();
  DwFieldBody& generic = headers.FieldBody("Content-Type");
  // Reset before the checks, so that later tests in the process get the normal bodies again.
  fieldBodyCreationHook = nullptr;
  EXPECT_EQ(type.ClassId(), kCidMediaType);
  EXPECT_EQ(type.Parent(), nullptr);
  EXPECT_EQ(generic.ClassId(), kCidText);
  EXPECT_EQ(headers.NumFields(), 1);
  EXPECT_EQ(headers.FieldAt(0).FieldBody(), &generic);
}

// Positions out of range are clamped on insertion. From B alone, -5 puts A in front, 99 puts D at
// the end, and 2 then puts C before D.
TEST(HeadersTest, InsertAndRemoveKeepOrderAndOwnership) {
  MarkRecorder parent;
  DwHeaders headers(dw("B: 2\r\n"), &parent);
  headers.Parse();
  EXPECT_EQ(headers.InsertFieldAt(-5, parsedField("A: 1\r\n")), 0);
  EXPECT_EQ(headers.InsertFieldAt(99, parsedField("D: 4\r\n")), 0);
  EXPECT_EQ(headers.InsertFieldAt(2, parsedField("C: 3\r\n")), 0);
  EXPECT_EQ(headers.AddField(nullptr), -1);
  EXPECT_EQ(fieldImages(headers),
            (std::vector<std::string>{"A: 1\r\n", "B: 2\r\n", "C: 3\r\n", "D: 4\r\n"}));
  EXPECT_EQ(parent.IsModified(), 1);
  // Removal does not clamp: with four fields only 0 to 3 are valid, and other positions return
  // null.
  EXPECT_EQ(headers.RemoveFieldAt(4), nullptr);
  EXPECT_EQ(headers.RemoveFieldAt(-1), nullptr);
  // The removed field loses its parent and passes to the caller, who has to delete it.
  DwField* removed = headers.RemoveFieldAt(1);
  ASSERT_NE(removed, nullptr);
  EXPECT_EQ(removed->Parent(), nullptr);
  EXPECT_EQ(str(removed->GetString()), "B: 2\r\n");
  delete removed;
  headers.Compose();
  EXPECT_EQ(str(headers.GetString()), "A: 1\r\nC: 3\r\nD: 4\r\n");
  headers.DeleteAllFields();
  EXPECT_EQ(headers.NumFields(), 0);
  // FieldAt returns a reference and has no null to offer, so a bad index ends the process.
  EXPECT_DEATH(headers.FieldAt(0), "");
}

// Thirty-one fields check that the list grows without losing or reordering the earlier ones.
TEST(HeadersTest, GrowsPastThirtyFieldsInOrder) {
  std::string text;
  for (int i = 0; i < 31; ++i) text += "X-" + std::to_string(i) + ": v\r\n";
  DwHeaders headers(dw(text), nullptr);
  headers.Parse();
  ASSERT_EQ(headers.NumFields(), 31);
  for (int i = 0; i < 31; ++i)
    EXPECT_EQ(str(headers.FieldAt(i).FieldNameText()), "X-" + std::to_string(i));
  headers.MarkModified();
  headers.Compose();
  EXPECT_EQ(str(headers.GetString()), text);
}

TEST(HeadersTest, CopiesAreDeep) {
  MarkRecorder parent;
  DwHeaders source(dw("Subject: a\r\nContent-Type: text/plain\r\n"), nullptr);
  source.Parse();
  DwHeaders* clone = static_cast<DwHeaders*>(source.Clone());
  ASSERT_NE(clone, nullptr);
  ASSERT_EQ(clone->NumFields(), 2);
  EXPECT_NE(&clone->FieldAt(0), &source.FieldAt(0));
  EXPECT_EQ(clone->FieldAt(1).Parent(), clone);
  EXPECT_EQ(clone->ContentType().Type(), kTypeText);
  // The source is still read after this delete, so a clone that shared fields would leave it with
  // dangling ones.
  delete clone;
  DwHeaders target(dw("To: x\r\n"), &parent);
  target.Parse();
  // Assignment drops the old To field, takes copies of the source's two, and marks the target's
  // own parent.
  target = source;
  EXPECT_EQ(fieldImages(target), fieldImages(source));
  EXPECT_EQ(target.FieldAt(0).Parent(), &target);
  EXPECT_EQ(parent.IsModified(), 1);
  EXPECT_EQ(source.NumFields(), 2);
}

}  // namespace
