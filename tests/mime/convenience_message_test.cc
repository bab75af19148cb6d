// The flat message wrappers: BasicMessage's header, date, type, encoding
// and body accessors, MultipartMessage's parts through MultipartBodyPart,
// and a multipart message built from descriptors that parses back to them.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "basic_message.h"
#include "codec_test_util.h"
#include "keyword_tables.h"
#include "multipart_message.h"

namespace {

// The caller gets a raw pointer and must hand it to an owner, which here is a wrapper or a
// unique_ptr. Parsing is done already, so the fields can be read at once.
DwMessage* parsedMessage(const std::string& text) {
  DwMessage* message = DwMessage::NewMessage(dw(text), nullptr);
  if (message != nullptr) message->Parse();
  return message;
}

// A missing date gives -1, because 0 would be a valid moment, while missing types and encodings
// give code 0. The last check composes the message again: a getter that had created the field it
// looked for would show there as an extra header line.
TEST(BasicMessage, GettersOfMissingHeadersAddNothing) {
  BasicMessage m(parsedMessage("X-Other: 1\r\n\r\nbody\r\n"));
  EXPECT_EQ(str(m.DateStr()), "");
  EXPECT_EQ(str(m.To()), "");
  EXPECT_EQ(str(m.Cc()), "");
  EXPECT_EQ(str(m.Bcc()), "");
  EXPECT_EQ(str(m.From()), "");
  EXPECT_EQ(str(m.Subject()), "");
  EXPECT_EQ(m.Date(), -1);
  EXPECT_EQ(str(m.TypeStr()), "");
  EXPECT_EQ(m.Type(), 0);
  EXPECT_EQ(str(m.SubtypeStr()), "");
  EXPECT_EQ(m.Subtype(), 0);
  EXPECT_EQ(str(m.ContentTransferEncodingStr()), "");
  EXPECT_EQ(m.Cte(), 0);
  EXPECT_EQ(str(m.Body()), "body\r\n");
  EXPECT_EQ(str(m.AsString()), "X-Other: 1\r\n\r\nbody\r\n");
}

// Text setters and code setters are mixed on purpose. The type given as text and the subtype given
// as a code end up in one Content-Type field, and the subtype's text "HTML" comes from its code.
TEST(BasicMessage, SettersAddTheHeadersAndParseTheirBodies) {
  BasicMessage m;
  EXPECT_EQ(m.SetFrom(dw("Ann <ann@a.test>")), 0);
  EXPECT_EQ(m.SetTo(dw("b@b.test, Crew: c@c.test, d@d.test;")), 0);
  EXPECT_EQ(m.SetCc(dw("e@e.test")), 0);
  EXPECT_EQ(m.SetBcc(dw("f@f.test")), 0);
  EXPECT_EQ(m.SetSubject(dw("Hello")), 0);
  EXPECT_EQ(m.SetDateStr(dw("Mon, 5 Jan 2004 10:20:30 +0300")), 0);
  EXPECT_EQ(m.SetTypeStr(dw("text")), 0);
  EXPECT_EQ(m.SetSubtype(kSubtypeHtml), 0);
  EXPECT_EQ(m.SetCteStr(dw("quoted-printable")), 0);
  // The body is stored as given. Setting the encoding to quoted-printable does not encode it, so
  // the caller has to pass text that is encoded already.
  EXPECT_EQ(m.SetBody(dw("Hi =3D there\r\n")), 0);

  EXPECT_EQ(str(m.To()), "b@b.test, Crew: c@c.test, d@d.test;");
  EXPECT_EQ(str(m.Subject()), "Hello");
  // The typed bodies read the new texts, not the empty ones they had.
  EXPECT_EQ(m.Date(), 1073287230);
  EXPECT_EQ(m.Type(), kTypeText);
  EXPECT_EQ(str(m.SubtypeStr()), "HTML");
  EXPECT_EQ(m.ContentTransferEncoding(), kCteQuotedPrintable);

  // Parsing the composed text anew shows that the values reached the message itself and not just
  // the wrapper's getters.
  std::unique_ptr<DwMessage> back(parsedMessage(str(m.AsString())));
  DwHeaders& h = back->Headers();
  // Ten setters ran but only eight fields exist: type and subtype share one, and the body is not a
  // field.
  EXPECT_EQ(h.NumFields(), 8);
  EXPECT_EQ(h.To().NumAddresses(), 2);
  EXPECT_EQ(str(h.From().MailboxAt(0)->Domain()), "a.test");
  EXPECT_EQ(str(h.Cc().GetString()), "e@e.test");
  EXPECT_EQ(str(h.Bcc().GetString()), "f@f.test");
  // The parsed field keeps the hour as written, 10 at +0300, whereas Date() above gives the UTC
  // moment, 07:20:30.
  EXPECT_EQ(h.Date().Hour(), 10);
  EXPECT_EQ(h.ContentType().Subtype(), kSubtypeHtml);
  EXPECT_EQ(str(back->Body().GetString()), "Hi =3D there\r\n");
}

TEST(BasicMessage, DateFromSecondsAndEncodingFromCode) {
  BasicMessage m;
  EXPECT_EQ(m.SetDate(1073287230), 0);
  EXPECT_EQ(m.Date(), 1073287230);
  // Only the year is checked, as the text may be written in the local zone. The moment is 5
  // January, far enough from the new year to be in 2004 everywhere.
  EXPECT_NE(str(m.DateStr()).find("2004"), std::string::npos) << str(m.DateStr());
  EXPECT_EQ(m.SetContentTransferEncoding(kCteBase64), 0);
  EXPECT_EQ(str(m.ContentTransferEncodingStr()), "base64");
  EXPECT_EQ(m.SetCte(kCte8bit), 0);
  EXPECT_EQ(str(m.CteStr()), "8bit");
  EXPECT_EQ(m.SetType(kTypeImage), 0);
  // A type set by code takes its spelling from the library, here with a capital letter. A subtype
  // set as text is still recognized in lower case, as "gif" shows below.
  EXPECT_EQ(str(m.TypeStr()), "Image");
  EXPECT_EQ(m.SetSubtypeStr(dw("gif")), 0);
  EXPECT_EQ(m.Subtype(), kSubtypeGif);
}

// The charset is read when the wrapper is constructed and turned to lower case. TakeMessage
// replaces the message but not this value, so the body is the new "y" while the charset is still
// that of the first message.
TEST(BasicMessage, CharsetComesFromTheWrappedMessageOnly) {
  BasicMessage m(parsedMessage("Content-Type: text/plain; charset=\"KOI8-R\"\r\n\r\nx"));
  EXPECT_EQ(str(m.Charset()), "koi8-r");
  m.TakeMessage(parsedMessage("Content-Type: text/plain; charset=utf-8\r\n\r\ny"));
  EXPECT_EQ(str(m.Charset()), "koi8-r");
  EXPECT_EQ(str(m.Body()), "y");
  BasicMessage none(parsedMessage("Subject: s\r\n\r\n"));
  EXPECT_EQ(str(none.Charset()), "");
  // A wrapper without a message stays usable: it composes to an empty text, and setters report -1.
  BasicMessage empty(nullptr);
  EXPECT_EQ(str(empty.AsString()), "");
  EXPECT_EQ(empty.SetSubject(dw("x")), -1);
  EXPECT_EQ(empty.SetAutomaticFields(), -1);
}

// The id differs from run to run, so both of its halves are only checked for not being empty. A
// plain message gets no Content-Type from this call.
TEST(BasicMessage, AutomaticFieldsAreVersionAndNewId) {
  BasicMessage m;
  ASSERT_EQ(m.SetAutomaticFields(), 0);
  std::unique_ptr<DwMessage> back(parsedMessage(str(m.AsString())));
  DwHeaders& h = back->Headers();
  ASSERT_EQ(h.HasMimeVersion(), 1);
  EXPECT_EQ(str(h.MimeVersion().GetString()), "1.0");
  ASSERT_EQ(h.HasMessageId(), 1);
  EXPECT_FALSE(h.MessageId().LocalPart().IsEmpty());
  EXPECT_FALSE(h.MessageId().Domain().IsEmpty());
  EXPECT_EQ(h.HasContentType(), 0);
}

// Takes the fields as text, and an empty string stands for a value the test does not give. The
// file names and the charset are not set here; a test sees them only after they were read from a
// message.
MultipartBodyPart descriptor(const char* type, const char* subtype, const char* encoding,
                             const char* description, const char* disposition,
                             const char* body) {
  MultipartBodyPart part;
  part.SetTypeStr(dw(type));
  part.SetSubtypeStr(dw(subtype));
  part.SetCteStr(dw(encoding));
  part.SetContentDescription(dw(description));
  part.SetContentDisposition(dw(disposition));
  part.SetBody(dw(body));
  return part;
}

// Joins all values in a fixed order: type/subtype, encoding, description, disposition, file name,
// content file name, charset, body. Empty values keep their bars, so a value that landed in the
// wrong place changes the text.
std::string describePart(const MultipartBodyPart& p) {
  return str(p.TypeStr()) + "/" + str(p.SubtypeStr()) + "|" + str(p.CteStr()) + "|" +
         str(p.ContentDescription()) + "|" + str(p.ContentDisposition()) + "|" +
         str(p.Filename()) + "|" + str(p.ContentFilename()) + "|" + str(p.Charset()) + "|" +
         str(p.Body());
}

// The test never sets the multipart type or a boundary itself, yet the result must read back as
// multipart/mixed. The bodies keep their final line end, although a parser counts the line end
// before a boundary as part of the boundary.
TEST(MultipartMessage, ThreePartsParseBackToTheSameParts) {
  const MultipartBodyPart parts[] = {
      descriptor("text", "plain", "7bit", "The letter", "", "Dear Ann,\r\nsee attached.\r\n"),
      descriptor("application", "octet-stream", "base64", "", "attachment; filename=\"a.bin\"",
                 "AAECAwQ=\r\n"),
      descriptor("text", "html", "quoted-printable", "Page", "inline", "<p>x =3D 1</p>\r\n"),
  };
  MultipartMessage m;
  ASSERT_EQ(m.SetAutomaticFields(), 0);
  EXPECT_EQ(m.SetSubject(dw("Three parts")), 0);
  for (const MultipartBodyPart& part : parts) ASSERT_EQ(m.AddBodyPart(part), 0);
  ASSERT_EQ(m.NumberOfParts(), 3);

  MultipartMessage back(parsedMessage(str(m.AsString())));
  EXPECT_EQ(back.Type(), kTypeMultipart);
  EXPECT_EQ(back.Subtype(), kSubtypeMixed);
  EXPECT_EQ(str(back.Subject()), "Three parts");
  ASSERT_EQ(back.NumberOfParts(), 3) << str(m.AsString());
  const char* const kWant[] = {
      "text/plain|7bit|The letter|||||Dear Ann,\r\nsee attached.\r\n",
      "application/octet-stream|base64||attachment; filename=\"a.bin\"|a.bin|||AAECAwQ=\r\n",
      "text/html|quoted-printable|Page|inline||||<p>x =3D 1</p>\r\n",
  };
  for (int i = 0; i < 3; ++i) {
    MultipartBodyPart read;
    // The file name a.bin was never set on the descriptor; reading the part takes it from the
    // disposition's filename parameter.
    back.BodyPart(i, read);
    EXPECT_EQ(describePart(read), kWant[i]) << i;
  }
}

// The second part has a name in both fields, and the disposition's given.pdf wins over typed.pdf.
// X-Content-File fills a separate value. The third part has no headers and reads as Text/Plain
// with 7bit. Each body loses the line end before the next boundary.
TEST(MultipartMessage, ReadsParametersAndDefaultsOfParsedParts) {
  MultipartMessage m(parsedMessage(
      "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
      "--b\r\n"
      "Content-Type: text/plain; charset=\"UTF-8\"; name=\"typed.txt\"\r\n"
      "Content-Disposition: inline\r\n\r\none\r\n"
      "--b\r\n"
      "Content-Type: application/pdf; name=\"typed.pdf\"\r\n"
      "Content-Disposition: attachment; filename=\"given.pdf\"\r\n"
      "X-Content-File: real.pdf\r\n\r\ntwo\r\n"
      "--b\r\n\r\nthree\r\n"
      "--b--\r\n"));
  ASSERT_EQ(m.NumberOfParts(), 3);
  const char* const kWant[] = {
      // A disposition without a file name keeps the one of the type.
      "text/plain|7bit||inline|typed.txt||utf-8|one",
      "application/pdf|7bit||attachment; filename=\"given.pdf\"|given.pdf|real.pdf||two",
      "Text/Plain|7bit||||||three",
  };
  // One descriptor is reused for all parts, so values left over from an earlier part would show:
  // utf-8 from the first must be gone in the second, and both file names of the second must be
  // gone in the third.
  MultipartBodyPart read;
  for (int i = 0; i < 3; ++i) {
    m.BodyPart(i, read);
    EXPECT_EQ(describePart(read), kWant[i]) << i;
  }
  // Out of range: the texts go, charset and file names stay.
  m.BodyPart(1, read);
  // Type and encoding become empty here and do not return to Text/Plain and 7bit, which lets a
  // caller tell a part that does not exist from one without headers.
  m.BodyPart(5, read);
  EXPECT_EQ(describePart(read), "/||||given.pdf|real.pdf||");
  m.BodyPart(-1, read);
  EXPECT_EQ(describePart(read), "/||||given.pdf|real.pdf||");
}

// Writing index 3 of a message with one part first fills indices 1 and 2 with empty parts, which
// makes 4. A negative index is refused with -1 and adds nothing.
TEST(MultipartMessage, WritingPastTheEndAppendsEmptyParts) {
  MultipartMessage m;
  ASSERT_EQ(m.SetAutomaticFields(), 0);
  ASSERT_EQ(m.AddBodyPart(descriptor("text", "plain", "", "", "", "first\r\n")), 0);
  EXPECT_EQ(m.SetBodyPart(-1, descriptor("text", "plain", "", "", "", "no\r\n")), -1);
  EXPECT_EQ(m.NumberOfParts(), 1);
  ASSERT_EQ(m.SetBodyPart(3, descriptor("image", "gif", "base64", "", "", "R0lG\r\n")), 0);
  ASSERT_EQ(m.NumberOfParts(), 4);
  MultipartBodyPart read;
  m.BodyPart(3, read);
  EXPECT_EQ(describePart(read), "image/gif|base64||||||R0lG\r\n");
  m.BodyPart(2, read);
  EXPECT_EQ(describePart(read), "Text/Plain|7bit||||||");
  // Writing an existing part changes it in place; type and subtype go
  // only together.
  ASSERT_EQ(m.SetBodyPart(0, descriptor("audio", "", "8bit", "Tune", "", "x\r\n")), 0);
  // The type "audio" came without a subtype, so the old text/plain stays as a pair, while
  // encoding, description and body are replaced.
  m.BodyPart(0, read);
  EXPECT_EQ(describePart(read), "text/plain|8bit|Tune|||||x\r\n");

  // The two filler parts must survive composing and parsing as well, or the image would no longer
  // be found at index 3.
  MultipartMessage back(parsedMessage(str(m.AsString())));
  ASSERT_EQ(back.NumberOfParts(), 4);
  back.BodyPart(3, read);
  EXPECT_EQ(describePart(read), "image/gif|base64||||||R0lG\r\n");
}

// A new descriptor starts with the MIME defaults, in text and in code alike. Setting a code
// changes the text too, as kCteUuencode gives "x-uue", and a charset is turned to lower case when
// it is set.
TEST(MultipartBodyPart, DefaultsCodesAndCharset) {
  MultipartBodyPart p;
  EXPECT_EQ(describePart(p), "Text/Plain|7bit||||||");
  EXPECT_EQ(p.Type(), kTypeText);
  EXPECT_EQ(p.Subtype(), kSubtypePlain);
  EXPECT_EQ(p.Cte(), kCte7bit);
  p.SetType(kTypeApplication);
  p.SetSubtype(kSubtypeOctetStream);
  p.SetContentTransferEncoding(kCteBase64);
  EXPECT_EQ(str(p.TypeStr()), "Application");
  EXPECT_EQ(p.Subtype(), kSubtypeOctetStream);
  EXPECT_EQ(str(p.CteStr()), "base64");
  p.SetCte(kCteUuencode);
  EXPECT_EQ(str(p.ContentTransferEncodingStr()), "x-uue");
  p.SetCharset(dw("ISO-8859-5"));
  EXPECT_EQ(str(p.Charset()), "iso-8859-5");
}

}  // namespace
