// The operations of the mail walk on one entity: the object names of parts,
// decoding, the header edits, the notice that replaces a deleted part and
// the base64 body of a cured one, checked on messages made by Python's
// email package.
#include "mail_parts.h"

#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base64.h"
#include "host_services.h"
#include "keyword_tables.h"
#include "mail_trees.h"

namespace {

// Checks the operations on a single mail entity, first those that only read it and then those that
// change it. The reading tests parse small header texts and run tables of cases through the
// naming, encoding and decoding functions. The changing tests parse whole messages, apply a scan
// result to one part or to the text around the parts, compose the tree again and compare the
// outcome with pieces saved before. Report lines collect in a global list that goes into the
// notice, so it is emptied around each test.
std::unique_ptr<DwHeaders> parseHeaders(const std::string& text) {
  std::unique_ptr<DwHeaders> headers(DwHeaders::NewHeaders(DwString(text.data(), text.size()), nullptr));
  headers->Parse();
  return headers;
}

std::string partName(const std::string& headerText, const char* messageName = "msg.eml") {
  std::unique_ptr<DwHeaders> headers = parseHeaders(headerText);
  char name[kPartNameSize];
  // Filled with letters first, so that a name left without its terminating NUL would show up in
  // the result.
  memset(name, 'x', sizeof name);
  formatPartName(*headers, messageName, name);
  return name;
}

std::vector<std::string> fieldNames(DwHeaders& headers) {
  std::vector<std::string> names;
  for (int i = 0; i < headers.NumFields(); ++i) names.push_back(textOf(headers.FieldAt(i).FieldNameText()));
  return names;
}

const char kNoticeHead[] =
    "This part of message has been infected and was deleted!\r\n"
    "Vexor(R) Daemon report:\r\n";
// Starts with a line break of its own, so the report lines are expected between head and tail and,
// with none, the two simply join.
const char kNoticeTail[] =
    "\r\n-------------------------------------------------------\r\n"
    "Vexor(R) Antivirus Service:      http://www.vexor.example\r\n"
    "-------------------------------------------------------\r\n";

class MailPartsTest : public ::testing::Test {
 protected:
  // Lines left by another test would turn up in this one's notice.
  void SetUp() override { mailReportLines.clear(); }
  void TearDown() override { mailReportLines.clear(); }
};

// Only repeated fields that disagree make a second reading; it holds the
// last field of each kind as it stands, behind MIME-Version.
TEST_F(MailPartsTest, TheOtherReadingTakesTheLastOfDisagreeingFields) {
  // A field repeated with the same value gives no second reading. In the last case only the
  // encoding disagrees, yet the single Content-Type is carried over too. The copied fields keep
  // their bare LF and their spelling, while the added first line and the closing blank line use CR
  // LF.
  struct Case {
    const char* headers;
    const char* reading;
  } cases[] = {
      {"Content-Type: text/plain\r\nSubject: s\r\n", ""},
      {"Content-Type: text/plain\r\ncontent-type: text/plain\r\n", ""},
      {"Content-Type: text/plain\r\nContent-Type: multipart/mixed; boundary=b\r\n",
       "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n"},
      {"Content-Type: a/b\nContent-Transfer-Encoding: 7bit\nCONTENT-TRANSFER-ENCODING: base64\n",
       "MIME-Version: 1.0\r\nContent-Type: a/b\nCONTENT-TRANSFER-ENCODING: base64\n\r\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(textOf(otherReadingHeader(*parseHeaders(c.headers))), c.reading) << c.headers;
  }
}

TEST_F(MailPartsTest, AUuencodeBeginIsFoundAtTheStartOfAnyLine) {
  // Upper case counts as well, and the line needs no line end. A blank before the word or a line
  // break straight after it rules the line out.
  const std::pair<std::string, bool> cases[] = {
      {"begin 644 a.com\r\n", true},  {"text\r\nBEGIN 644 a.com\n", true}, {"text\n\nbegin 600 x", true},
      {"text begin 644 a.com\n", false}, {" begin 644 a.com\n", false},      {"begin\n644\n", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(holdsUuencodeBegin(DwString(c.first.data(), c.first.size())), c.second) << c.first;
  }
}

TEST_F(MailPartsTest, TheTransferEncodingIsReadPastItsComments) {
  // Comments may nest and may hold an escaped parenthesis. In the third case the depth goes to 1
  // and 2, the escaped one is passed over, and the next two bring it back to 0. A field with
  // nothing but a comment counts as unknown, unlike a missing field, which gives kCteNull.
  const std::pair<const char*, int> cases[] = {
      {"Subject: s\r\n", kCteNull},
      {"Content-Transfer-Encoding: base64\r\n", kCteBase64},
      {"Content-Transfer-Encoding: base64 (sent (as \\) base64))\r\n", kCteBase64},
      {"Content-Transfer-Encoding: (c) quoted-printable\r\n", kCteQuotedPrintable},
      {"Content-Transfer-Encoding: x-token (c)\r\n", kCteUnknown},
      {"Content-Transfer-Encoding: (only a comment)\r\n", kCteUnknown},
  };
  for (const auto& c : cases) EXPECT_EQ(partTransferEncoding(*parseHeaders(c.first)), c.second) << c.first;
}

TEST_F(MailPartsTest, PartNamesFollowDispositionTypeAndFallbacks) {
  // The order of the sources shows in the first cases: the disposition's file name, then the
  // type's filename, then its name, then the type in brackets, and without a type a fixed label.
  // An empty Content-Type leaves nothing behind the slash.
  struct Case {
    const char* headers;
    const char* name;
  } cases[] = {
      {"Content-Disposition: attachment; filename=\"a.exe\"\r\nContent-Type: application/x; name=\"b.exe\"\r\n",
       "msg.eml/a.exe"},
      {"Content-Disposition: inline\r\nContent-Type: application/x; name=\"b.exe\"\r\n", "msg.eml/b.exe"},
      {"Content-Type: application/x; filename=\"c.exe\"; name=\"b.exe\"\r\n", "msg.eml/c.exe"},
      {"Content-Type: text/plain; charset=us-ascii\r\n", "msg.eml/[text:plain]"},
      {"Subject: none\r\n", "msg.eml/[message body]"},
      {"Content-Type: \r\n", "msg.eml/"},
      // The extended form of names that are not plain ASCII, recoded into
      // koi8-r; pieces joined in their order, escaped or not.
      {"Content-Disposition: attachment;\r\n filename*=utf-8''%D0%BF%D1%80.exe\r\n", "msg.eml/\xD0\xD2.exe"},
      {"Content-Disposition: attachment; filename*1=.exe; filename*0*=us-ascii''r%75n\r\n", "msg.eml/run.exe"},
      {"Content-Type: application/x; name*=windows-1251'ru'%C0%00.exe\r\n", "msg.eml/\xE1 .exe"},
      {"Content-Disposition: attachment; filename=\"a.exe\"; filename*=utf-8''b.exe\r\n", "msg.eml/a.exe"},
      {"Content-Disposition: attachment; filename*0=a; filename*2=c\r\n", "msg.eml/a"},
  };
  // In the extended forms the two UTF-8 letters become the koi8-r bytes D0 and D2, and an escaped
  // NUL becomes a blank. Pieces 1 and 0 are joined by number into "run.exe". A gap ends the name,
  // so pieces 0 and 2 give just "a", and a plain filename wins over an extended one.
  for (const Case& c : cases) EXPECT_EQ(partName(c.headers), c.name) << c.headers;
}

TEST_F(MailPartsTest, PartNamesCarryNoLineBreaksOrControlBytesAndAreCutExactly) {
  std::string folded = partName("Content-Disposition: attachment; filename=\"evil\r\n\tname\x01\x1b.exe\"\r\n");
  EXPECT_EQ(folded.find_first_of(std::string("\r\n\x01\x1b\x7f", 5)), std::string::npos) << folded;
  // The text behind the line break must survive: only the break goes, not the rest of the name.
  EXPECT_NE(folded.find("name"), std::string::npos);

  std::string longName(700, 'n');
  std::string cut = partName("Content-Type: application/x; name=\"" + longName + "\"\r\n");
  // One byte of the buffer is left for the NUL.
  EXPECT_EQ(cut.size(), kPartNameSize - 1u);
  EXPECT_EQ(cut.substr(0, 8), "msg.eml/");

  std::string longMessage(kPartNameSize + 10, 'm');
  // A message name that fills the buffer by itself is cut too, and nothing of the part's own label
  // follows.
  EXPECT_EQ(partName("Subject: x\r\n", longMessage.c_str()), longMessage.substr(0, kPartNameSize - 1));
  char piece[kPartNameSize];
  formatPieceName("msg\n.eml", "preamble", piece);
  // The line break inside the message name is dropped without a substitute, and the label stands
  // in brackets.
  EXPECT_STREQ(piece, "msg.eml/[preamble]");
}

TEST_F(MailPartsTest, BodiesAreDecodedByTheirTransferEncoding) {
  // In quoted-printable "=3D" gives "=" and a "=" at the line end joins two lines. The uuencoded
  // line starts with "+", character 43, and 43 - 32 = 11 is the length of "hello world". Codes 2,
  // 1 and 0 return the text unchanged, even where it looks encoded.
  struct Case {
    int code;
    const char* encoded;
    const char* decoded;
  } cases[] = {
      {6, "aGVsbG8gd29ybGQ=\r\n", "hello world"},
      {5, "a=3Db=\r\nc\r\n", "a=bc\r\n"},
      {7, "begin 644 x\r\n+:&5L;&\\@=V]R;&0`\r\n`\r\nend\r\n", "hello world"},
      {2, "as =3D is", "as =3D is"},
      {1, "begin 644 x\r\n", "begin 644 x\r\n"},
      {0, "plain", "plain"},
  };
  for (const Case& c : cases) {
    DwString decoded;
    decodePartBody(c.code, DwString(c.encoded), decoded, 0);
    EXPECT_EQ(textOf(decoded), c.decoded) << c.code;
  }
}

TEST_F(MailPartsTest, RemoveFieldsTakesEveryFieldOfTheNameAndSetFieldAppendsOne) {
  std::unique_ptr<DwHeaders> headers =
      parseHeaders("A: 1\r\nLines: 3\r\nB: 2\r\nlines: 4\r\nContent-Type: text/html\r\n");
  // Names are compared without regard to case, so both "Lines" and "lines" go.
  removeFields(*headers, "LINES");
  EXPECT_EQ(fieldNames(*headers), (std::vector<std::string>{"A", "B", "Content-Type"}));
  ASSERT_EQ(setField(*headers, "content-type", "text/plain; charset=us-ascii"), 0);
  // A field that exists is taken out and added again at the end, so "A" moves from the first place
  // to the last.
  ASSERT_EQ(setField(*headers, "A", "x"), 0);
  // The header's text follows the edits only once it has been composed.
  headers->Compose();
  EXPECT_EQ(textOf(*headers), "B: 2\r\ncontent-type: text/plain; charset=us-ascii\r\nA: x\r\n");
  EXPECT_EQ(headers->ContentType().Subtype(), kSubtypePlain) << "the new field's typed body is parsed";
}

TEST_F(MailPartsTest, TheNoticeCarriesEveryReportLine) {
  DwString notice;
  ASSERT_EQ(buildNoticeText(notice), 0);
  EXPECT_EQ(textOf(notice), std::string(kNoticeHead) + kNoticeTail);
  mailReportLines.addString("infected: EICAR-Test-File");
  mailReportLines.addString("infected: Other");
  // The same string is filled a second time; the comparison with one whole notice shows that the
  // text is replaced, not appended. The report lines end in a bare LF, unlike the fixed parts
  // around them.
  ASSERT_EQ(buildNoticeText(notice), 0);
  EXPECT_EQ(textOf(notice),
            std::string(kNoticeHead) + "infected: EICAR-Test-File\ninfected: Other\n" + kNoticeTail);
}

TEST_F(MailPartsTest, ADeletedPartBecomesTheNoticeAndEverythingElseStaysByteForByte) {
  std::string text = corpusMessage("multipart.eml");
  std::unique_ptr<DwMessage> message = parseMessage(text);
  DwBody& body = message->Body();
  ASSERT_EQ(body.NumBodyParts(), 3);
  // These three pieces are copied before the change, so that they can be looked for byte by byte
  // afterwards.
  std::string header = textOf(message->Headers());
  std::string first = textOf(body.BodyPartAt(0));
  std::string last = textOf(body.BodyPartAt(2));
  mailReportLines.addString("infected: EICAR-Test-File");
  int changed = 0;
  EXPECT_EQ(applyPartResult(scanInfected | scanDeleted, &changed, &body.BodyPartAt(1), nullptr),
            scanInfected | scanDeleted);
  EXPECT_EQ(changed, kMessageChanged);
  // The notice uses the report lines up; left in the list they would appear again in the next
  // part's notice.
  EXPECT_EQ(mailReportLines.count(), 0u);
  message->Compose();
  // A tree that is still marked as modified would return its old text, and the comparisons below
  // would test the wrong bytes.
  ASSERT_FALSE(message->IsModified());
  std::string rebuilt = textOf(*message);

  DwBodyPart& replaced = body.BodyPartAt(1);
  // Nothing of the old header is left, as its file name and type describe content that is gone.
  EXPECT_EQ(fieldNames(replaced.Headers()),
            (std::vector<std::string>{"MIME-Version", "Content-Transfer-Encoding", "Content-Type"}));
  EXPECT_EQ(textOf(replaced.Headers().FieldAt(2)), "Content-Type: text/plain; charset=us-ascii\r\n");
  EXPECT_EQ(textOf(replaced.Headers().FieldAt(1)), "Content-Transfer-Encoding: 8bit\r\n");
  EXPECT_EQ(textOf(replaced.Body()),
            std::string(kNoticeHead) + "infected: EICAR-Test-File\n" + kNoticeTail);
  EXPECT_EQ(rebuilt.find("eicar.com"), std::string::npos);
  EXPECT_EQ(rebuilt.compare(0, header.size(), header), 0) << "the top header is kept";
  EXPECT_NE(rebuilt.find(first), std::string::npos);
  EXPECT_NE(rebuilt.find(last), std::string::npos);
  // Parsed again, the rebuilt message has the same three parts.
  std::unique_ptr<DwMessage> again = parseMessage(rebuilt);
  // A second parse shows that the boundaries still separate the parts and that the notice does not
  // disturb them.
  ASSERT_EQ(again->Body().NumBodyParts(), 3);
  EXPECT_EQ(textOf(again->Body().BodyPartAt(0)), first);
  EXPECT_EQ(textOf(again->Body().BodyPartAt(2)), last);
}

TEST_F(MailPartsTest, ACuredPartGetsItsBytesInBase64AndKeepsItsType) {
  std::string text = corpusMessage("multipart.eml");
  std::unique_ptr<DwMessage> message = parseMessage(text);
  DwBodyPart& part = message->Body().BodyPartAt(1);
  // Added so that the field list below can show its removal: a line count would be wrong for the
  // new body.
  ASSERT_EQ(setField(part.Headers(), "Lines", "2"), 0);
  std::string bytes(200, '\0');
  // The values wrap at 256 and, as 7 is odd, all 200 bytes differ. They include NUL and values
  // above 127, so the length has to be passed along with the data.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  DwString cured(bytes.data(), bytes.size());
  int changed = 0;
  applyPartResult(scanInfected | scanCured, &changed, &part, &cured);
  EXPECT_EQ(changed, kMessageChanged);
  message->Compose();
  std::vector<std::string> names = fieldNames(part.Headers());
  EXPECT_EQ(names, (std::vector<std::string>{"Content-Type", "MIME-Version", "Content-Disposition",
                                             "Content-Transfer-Encoding"}));
  EXPECT_EQ(textOf(part.Headers().FieldAt(3)), "Content-Transfer-Encoding: base64\r\n");
  std::string body = textOf(part.Body());
  // 200 bytes give 67 groups of 4, or 268 characters: three lines of 76 and a last one of 40, each
  // ended by CR LF.
  for (size_t at = 0; at < body.size();) {
    size_t end = body.find("\r\n", at);
    ASSERT_NE(end, std::string::npos);
    EXPECT_LE(end - at, 76u);
    // Only the last line may be shorter than 76 characters.
    if (end + 2 < body.size()) {
      EXPECT_EQ(end - at, 76u);
    }
    at = end + 2;
  }
  DwString decoded;
  decodeBase64(part.Body().GetString(), decoded, 0);
  EXPECT_EQ(textOf(decoded), bytes);
}

TEST_F(MailPartsTest, ACureWithoutItsBytesIsAFailedChangeNotASilentOne) {
  std::unique_ptr<DwMessage> message = parseMessage(corpusMessage("multipart.eml"));
  int changed = 0;
  // The flags say cured but no bytes are given, so there is nothing to put in place of the
  // infected content, and the caller has to learn of the failure through changed.
  applyPartResult(scanInfected | scanCured, &changed, &message->Body().BodyPartAt(1), nullptr);
  EXPECT_EQ(changed, kMessageChangeFailed);
}

TEST_F(MailPartsTest, TextOutsideThePartsIsReplacedInItsPlace) {
  std::unique_ptr<DwMessage> message = parseMessage(corpusMessage("preamble.eml"));
  DwBody& body = message->Body();
  std::string part = textOf(body.BodyPartAt(0));
  int changed = 0;
  // The change goes to the body that encloses the parts, since this text has no headers of its
  // own. The part next to it must come out unchanged.
  applyPieceResult(scanInfected | scanDeleted, &changed, body, 0, nullptr);
  EXPECT_EQ(changed, kMessageChanged);
  message->Compose();
  std::string rebuilt = textOf(*message);
  EXPECT_EQ(rebuilt.find(corpusTestFile()), std::string::npos);
  EXPECT_NE(rebuilt.find(kNoticeHead), std::string::npos);
  EXPECT_NE(rebuilt.find(part), std::string::npos);
}

}  // namespace
