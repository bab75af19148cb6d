// Mail files as containers: RFC 822 messages and mbox files, multipart
// bodies, base64, quoted-printable and uuencoded parts.
#include <gtest/gtest.h>

#include "archive_builder.h"
#include "base_format.h"
#include "fake_host.h"

namespace {

const std::string virus = "PATTERN-OF-A-MAIL-VIRUS";

// Packs three bytes into 24 bits and takes them out as four digits of 6 bits. Missing bytes count
// as zero and = stands in for their digits: M alone, 77, gives 19 and 16, so TQ==.
std::string base64(const std::string& data) {
  static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < data.size(); i += 3) {
    uint32_t n = static_cast<uint8_t>(data[i]) << 16;
    // char may be signed; without the cast a byte of 128 or more would be negative and overwrite
    // the first byte's bits with ones.
    if (i + 1 < data.size()) n |= static_cast<uint8_t>(data[i + 1]) << 8;
    if (i + 2 < data.size()) n |= static_cast<uint8_t>(data[i + 2]);
    out += digits[(n >> 18) & 63];
    out += digits[(n >> 12) & 63];
    out += i + 1 < data.size() ? digits[(n >> 6) & 63] : '=';
    out += i + 2 < data.size() ? digits[n & 63] : '=';
    if (out.size() % 77 == 76) out += "\r\n";
  }
  return out + "\r\n";
}

std::string uuencode(const std::string& data, const std::string& name) {
  // Zero becomes a backtick because a space at a line's end is easily lost.
  auto c = [](uint32_t v) { return static_cast<char>(v == 0 ? '`' : v + 32); };
  std::string out = "begin 644 " + name + "\n";
  for (size_t i = 0; i < data.size(); i += 45) {
    std::string line = data.substr(i, 45);
    // The line opens with its byte count: a full 45 gives M (77), the bare pattern's 23 gives 7
    // (55). The last group is filled up with zeros, which the count lets a decoder drop: 23 bytes
    // become eight groups, 24 bytes.
    out += c(static_cast<uint32_t>(line.size()));
    for (size_t k = 0; k < line.size(); k += 3) {
      uint32_t n = static_cast<uint8_t>(line[k]) << 16;
      if (k + 1 < line.size()) n |= static_cast<uint8_t>(line[k + 1]) << 8;
      if (k + 2 < line.size()) n |= static_cast<uint8_t>(line[k + 2]);
      for (int s = 18; s >= 0; s -= 6) out += c((n >> s) & 63);
    }
    out += "\n";
  }
  return out + "`\nend\n";
}

class MailTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(host.loadBases({host.write("m.vdb", makeBase({{"Mail.Virus", virusKindKnown, baseCureNone, 0, -1, virus}}))}), 1);
  }

  // Writes the data under one fixed name, mail, which stays on disk so that a test can scan it
  // again.
  std::string walk(const std::string& data, uint32_t* result = nullptr) {
    std::vector<FoundEntry> entries;
    uint32_t r = host.walk(host.write("mail", data), &entries);
    if (result != nullptr) *result = r;
    return describeEntries(entries);
  }

  FakeHost host;
};

TEST_F(MailTest, MultipartMessageWithEveryEncoding) {
  std::string qp;
  // Each hyphen becomes =2D. The cut at 20 below falls after the M of MAIL, between escapes, and
  // puts a soft line break inside the pattern.
  for (char c : virus) qp += c == '-' ? std::string("=2D") : std::string(1, c);
  std::string message =
      "Return-Path: <a@example.org>\r\n"
      "From: A <a@example.org>\r\n"
      "To: b@example.org\r\n"
      "Subject: parts\r\n"
      "MIME-Version: 1.0\r\n"
      "Content-Type: multipart/mixed;\r\n"
      "\tboundary=\"outer-b\"\r\n"
      "\r\n"
      "preamble " + virus + " is not a part\r\n"
      "--outer-b\r\n"
      "Content-Type: text/plain\r\n"
      "\r\n"
      "hello\r\n" + uuencode("uu " + virus, "inner.bin") +
      "--outer-b\r\n"
      "Content-Type: application/octet-stream; name=\"att.bin\"\r\n"
      "Content-Transfer-Encoding: base64\r\n"
      "Content-Disposition: attachment; filename=\"report.exe\"\r\n"
      "\r\n" + base64("MZ" + virus + "tail") +
      "--outer-b\r\n"
      "Content-Type: text/html\r\n"
      "Content-Transfer-Encoding: quoted-printable\r\n"
      "\r\n"
      "<p>" + qp.substr(0, 20) + "=\r\n" + qp.substr(20) + "</p>\r\n"
      "--outer-b\r\n"
      "Content-Type: message/rfc822\r\n"
      "\r\n"
      "From: c@example.org\r\n"
      "Subject: inner\r\n"
      "Content-Type: multipart/alternative; boundary=in\r\n"
      "\r\n"
      "--in\r\n"
      "Content-Type: application/x-thing; name=deep.dat\r\n"
      "Content-Transfer-Encoding: x-uue\r\n"
      "\r\n" + uuencode(virus, "ignored") +
      "--in--\r\n"
      "--outer-b--\r\n"
      "epilogue " + virus + "\r\n";
  uint32_t result = 0;
  // The copies in the preamble and epilogue give no entry. The uuencoded file comes out of the
  // text part as an entry of its own, the disposition's filename wins over name=, and the enclosed
  // message is not listed itself, only its part, named from the header and not from the begin
  // line.
  EXPECT_EQ(walk(message, &result),
            "[text/plain]=0;inner.bin=1:Mail.Virus;report.exe=1:Mail.Virus;"
            "[text/html]=1:Mail.Virus;deep.dat=1:Mail.Virus;");
  EXPECT_EQ(result, scanContainer);
  char kind[containerKindNameSize];
  // Scanned again after the walk to have a container whose type can be asked; it is closed at the
  // end.
  host.scanFile(host.dir().path("mail"));
  EXPECT_EQ(host.call(engineContainerType, engineWord(kind)), static_cast<int>(containerTypeMail));
  EXPECT_STREQ(kind, "mail");
  host.call(engineCloseContainer, 0);
}

TEST_F(MailTest, MboxHoldsSeveralMessages) {
  // The line with From and a space, not the header From:, begins each message.
  std::string mbox =
      "From a@example.org Mon Jan  1 00:00:00 2024\n"
      "From: a@example.org\n"
      "Subject: one\n"
      "\n"
      "body with " + virus + "\n"
      "\n"
      "From b@example.org Mon Jan  1 00:00:01 2024\n"
      "From: b@example.org\n"
      "Subject: two\n"
      "Content-Type: text/plain; name=second.txt\n"
      "\n"
      "clean body\n";
  EXPECT_EQ(walk(mbox), "[text/plain]=1:Mail.Virus;second.txt=0;");
}

TEST_F(MailTest, DamagedAndPlainInput) {
  // A boundary that never closes still gives its parts; a cut base64 body
  // gives what it holds.
  std::string unclosed =
      "From: a@example.org\nSubject: x\nContent-Type: multipart/mixed; boundary=b\n\n"
      "--b\nContent-Transfer-Encoding: base64\n\n" + base64(virus + virus).substr(0, 40) + "\n";
  // Forty characters are ten groups, 30 bytes: the whole pattern of 23 and the start of its second
  // copy. The part states no type and is listed as text/plain.
  EXPECT_EQ(walk(unclosed), "[text/plain]=1:Mail.Virus;");
  // Text that only looks a little like a header is no mail.
  uint32_t result = 0;
  walk("Note: this is text\nand " + virus + "\n", &result);
  // scanInfected without scanContainer shows that the text was matched as a plain file.
  EXPECT_EQ(result, scanInfected);
  walk("Subject: only one field\n\n" + virus, &result);
  EXPECT_EQ(result, scanInfected);
}

}  // namespace
