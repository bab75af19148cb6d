// Mail mode against the real vexord: messages of the corpus (Python's email
// package) sent as data and named as server files, over TCP and the UNIX
// socket, in fork and pre-fork mode; the reply's pieces and bits, the
// rebuilt message, the rewrite in place, the backup and DebugMail's lines.
#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "daemon_runner.h"
#include "forged_line.h"
#include "mail_corpus.h"
#include "mail_reply.h"
#include "process_info.h"
#include "protocol_client.h"
#include "scan_request.h"

namespace {

// The literal ends in CR LF, so it matches only a message returned over the socket; the checks of
// a file rewritten in place spell the sentence out again with a bare LF.
const char kNotice[] = "This part of message has been infected and was deleted!\r\n";

// The parts of a multipart text between its "--boundary" lines (the CR LF
// before each delimiter belongs to it), the preamble first.
std::vector<std::string> splitParts(const std::string& text, const std::string& boundary) {
  // Text before the first delimiter is not returned, so index 0 is the first body part. With
  // boundary "b", "\r\n--b\r\nX\r\n--b\r\nY\r\n--b--" gives {"X", "Y"}: the first delimiter is at
  // 0, X starts at 7, and the next delimiter, at 8, both ends X and opens Y.
  std::vector<std::string> parts;
  const std::string delimiter = "\r\n--" + boundary;
  size_t at = text.find(delimiter);
  while (at != std::string::npos) {
    size_t start = text.find("\r\n", at + delimiter.size());
    // Two dashes straight after the boundary mark the closing delimiter, so whatever follows it is
    // not taken for a part.
    if (start == std::string::npos || text.compare(at + delimiter.size(), 2, "--") == 0) break;
    start += 2;
    size_t next = text.find(delimiter, start);
    // A part with no delimiter after it is dropped, so a message cut short yields too few parts
    // and fails the callers' size checks.
    if (next == std::string::npos) break;
    parts.push_back(text.substr(start, next - start));
    at = next;
  }
  return parts;
}

// Each character adds six bits and a byte is taken off as soon as eight are there. For "TWFu", T
// and W (19 and 22) make 1238 in twelve bits; shifted right by the four left over that is 77, 'M'.
// Line breaks are skipped as outside the alphabet, and the first '=' ends the text, dropping the
// unused bits. The group is never cleared: the mask hides bits already written out, and the shifts
// push them off the top.
std::string decodeBase64Text(const std::string& text) {
  static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  uint32_t group = 0;
  int bits = 0;
  for (char c : text) {
    size_t value = alphabet.find(c);
    if (c == '=') break;
    if (value == std::string::npos) continue;
    group = (group << 6) | static_cast<uint32_t>(value);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((group >> bits) & 0xFF);
    }
  }
  return out;
}

// A scan request in mail mode with the virus lines and statistics asked
// for; a server file when data is null.
std::string mailRequest(uint32_t options, const std::string& name, const std::string* data) {
  // Both bits are added here because parseMailReply reads the virus lines and the statistics
  // unconditionally. A null pointer and an empty string build the same request, so an empty
  // message cannot be sent as data through this helper.
  return wire::scanRequest(options | ScanOption::MailMode | ScanOption::ReturnVirusLines | ScanOption::ReturnStatistics,
                           name, data != nullptr ? *data : std::string());
}

// The parameter chooses pre-fork mode. Every test gets a daemon of its own, started in SetUp and
// stopped in TearDown, so neither settings nor log lines carry over from one test to the next.
class MailRequests : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    DaemonConfig config;
    config.extraLines = GetParam() ? "PreFork=Yes\nMaxChildren=4\n" : "MaxChildren=4\n";
    // The virtual call is made from SetUp, not from a constructor, so a derived fixture's override
    // is the one that runs and its members, such as a backup directory, already exist.
    config.extraLines += extraLines();
    ASSERT_TRUE(daemon_.start(config));
  }
  // The daemon is stopped before the check because some sanitizer reports, such as those on leaks,
  // are written only when the process exits. This also runs when the ASSERT in SetUp failed.
  void TearDown() override {
    daemon_.stop();
    daemon_.expectNoSanitizerReport();
  }
  virtual std::string extraLines() { return ""; }

  // A connection closed by the daemon is part of the contract: parseMailReply takes all bytes
  // after the size word as the message, so only a reply read to its end can be compared with that
  // size. Failures are recorded without stopping, and the tests then look at the reply's complete
  // flag.
  MailReply send(const Endpoint& endpoint, const std::string& request) {
    Exchange exchanged = exchange(endpoint, request, 30000);
    EXPECT_TRUE(exchanged.connected && exchanged.sent);
    EXPECT_TRUE(exchanged.reply.eof) << "the daemon closes after its reply";
    return parseMailReply(exchanged.reply.bytes);
  }
  MailReply sendData(uint32_t options, const std::string& name, const std::string& data) {
    return send(daemon_.endpoint(), mailRequest(options, name, &data));
  }
  MailReply sendFile(uint32_t options, const std::string& path) {
    return send(daemon_.endpoint(), mailRequest(options, path, nullptr));
  }

  DaemonRunner daemon_;
};

TEST_P(MailRequests, AnInfectedAttachmentIsReplacedOverBothSockets) {
  std::string text = corpusMessage("multipart.eml");
  std::vector<std::string> original = splitParts(text, "==vx-outer==");
  ASSERT_EQ(original.size(), 3u);
  // The message travels as data, so the deletion for the first endpoint cannot affect what the
  // second one sends.
  for (const Endpoint& endpoint : {daemon_.tcpEndpoint(), daemon_.unixEndpoint()}) {
    MailReply reply = send(endpoint, mailRequest(ScanOption::DeleteInfected, "msg.eml", &text));
    ASSERT_TRUE(reply.complete);
    EXPECT_EQ(reply.result, ScanResultCode::Infected | ScanResultCode::CuredOrDeleted | ScanResultCode::Deleted |
                                ScanResultCode::NothingLeft);
    EXPECT_EQ(reply.virusLines.size(), 1u);
    EXPECT_EQ(reply.statistics.size(), 4u);
    ASSERT_TRUE(reply.hasMessage);
    std::vector<std::string> rebuilt = splitParts(reply.message, "==vx-outer==");
    ASSERT_EQ(rebuilt.size(), 3u);
    // The neighbours of the replaced part are compared as raw text, headers included; a rebuild
    // that merely refolded a field or changed a line end would fail here.
    EXPECT_EQ(rebuilt[0], original[0]);
    EXPECT_EQ(rebuilt[2], original[2]);
    EXPECT_NE(rebuilt[1].find(kNotice), std::string::npos);
    EXPECT_NE(rebuilt[1].find("Content-Transfer-Encoding: 8bit\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\n"),
              std::string::npos);
    EXPECT_EQ(rebuilt[1].find("eicar.com"), std::string::npos);
    // The field counts the lines of the old body, which no longer holds once the attachment is
    // replaced, so it must not survive the rebuild.
    EXPECT_EQ(reply.message.find("Lines: 42"), std::string::npos);
    EXPECT_NE(reply.message.find("Subject: multipart\r\n"), std::string::npos);
  }
}

TEST_P(MailRequests, ACuredAttachmentComesBackAsBase64OfTheCuredFile) {
  MailReply reply = sendData(ScanOption::CureInfected, "msg.eml", corpusMessage("multipart.eml"));
  ASSERT_TRUE(reply.complete);
  EXPECT_EQ(reply.result, ScanResultCode::Infected | ScanResultCode::CuredOrDeleted | ScanResultCode::NothingLeft);
  ASSERT_TRUE(reply.hasMessage);
  std::vector<std::string> parts = splitParts(reply.message, "==vx-outer==");
  ASSERT_EQ(parts.size(), 3u);
  // The first blank line ends the part's header; four is the length of the two line ends that form
  // it.
  size_t header = parts[1].find("\r\n\r\n");
  ASSERT_NE(header, std::string::npos);
  EXPECT_NE(parts[1].find("Content-Transfer-Encoding: base64\r\n\r\n"), std::string::npos)
      << "the encoding is the part's last field";
  std::string body = parts[1].substr(header + 4);
  // Every line that has more text after it must be exactly 76 characters, which is 19 groups of
  // four and so 57 bytes; only the last line may be shorter.
  for (size_t at = 0, end; (end = body.find("\r\n", at)) != std::string::npos; at = end + 2) {
    if (end + 2 < body.size()) {
      EXPECT_EQ(end - at, 76u);
    }
  }
  // The cure used by the test base overwrites the file with zero bytes and keeps its length, so
  // the decoded body is as long as the test file.
  EXPECT_EQ(decodeBase64Text(body), std::string(corpusTestFile().size(), '\0'));
}

// With no action asked for, an infected message must carry Infected and must not carry
// NothingLeft. The list also holds shapes that the mail path hands on to the plain scan, such as
// related.eml and no_content_type_lf.eml, so the way through the whole daemon is covered, not just
// the mail path.
TEST_P(MailRequests, NoShapeOfMessageComesBackClean) {
  for (const char* name : {"nested.eml", "x_uuencode.eml", "x_uue.eml", "qp.eml", "html.eml", "no_content_type.eml",
                           "digest.eml", "rfc2231.eml", "preamble.eml", "epilogue.eml", "empty_multipart.eml",
                           "deep.eml", "multipart_lf.eml", "related.eml", "no_content_type_lf.eml",
                           "repeated_type.eml", "repeated_encoding.eml", "inline_uuencode.eml",
                           "encoded_message.eml", "encoded_multipart.eml",
                           "commented_encoding.eml"}) {
    MailReply reply = sendData(0, name, corpusMessage(name));
    ASSERT_TRUE(reply.complete) << name;
    EXPECT_TRUE(reply.result & ScanResultCode::Infected) << name << ": " << std::hex << reply.result;
    EXPECT_FALSE(reply.result & ScanResultCode::NothingLeft) << name;
  }
  MailReply partial = sendData(ScanOption::DeleteInfected, "partial.eml", corpusMessage("partial.eml"));
  EXPECT_EQ(partial.result, ScanResultCode::Skipped | ScanResultCode::NothingLeft);
  // Permission to delete does not by itself cause a rebuild: with nothing found, no message
  // follows the statistics.
  MailReply clean = sendData(ScanOption::DeleteInfected, "clean.eml", corpusMessage("clean.eml"));
  EXPECT_EQ(clean.result, ScanResultCode::NothingLeft);
  EXPECT_FALSE(clean.hasMessage);
}

TEST_P(MailRequests, AServerFileIsRewrittenInPlaceOrReturned) {
  // These lines stand before the mail in a queue file. They are not part of the message, yet must
  // still be there, byte for byte, after the rewrite.
  std::string envelope = "P sender<sender@example.org>\nR <rcpt@example.org>\n\n";
  std::string text = envelope + corpusMessage("multipart_lf.eml");
  std::string path = daemon_.dir().writeFile("qf0001", text);
  ASSERT_EQ(chmod(path.c_str(), 0644), 0);
  MailReply reply = sendFile(ScanOption::DeleteInfected, path);
  ASSERT_TRUE(reply.complete);
  EXPECT_EQ(reply.result, ScanResultCode::Infected | ScanResultCode::CuredOrDeleted | ScanResultCode::Deleted |
                              ScanResultCode::NothingLeft);
  // Without ReturnCuredMessage the file itself receives the result, so nothing follows the
  // statistics.
  EXPECT_FALSE(reply.hasMessage);
  std::string now = readWholeFile(path);
  EXPECT_EQ(now.compare(0, envelope.size(), envelope), 0);
  // The message was stored with bare LF line ends, so a CR anywhere would mean that the rebuilt
  // text was written back in its network form.
  EXPECT_EQ(now.find('\r'), std::string::npos);
  EXPECT_NE(now.find("This part of message has been infected and was deleted!\n"), std::string::npos);

  std::string other = daemon_.dir().writeFile("qf0002", text);
  // ReturnCuredMessage turns the same deletion into a reply: the message comes back in CR LF and
  // the file must stay exactly as written.
  reply = sendFile(ScanOption::DeleteInfected | ScanOption::ReturnCuredMessage, other);
  ASSERT_TRUE(reply.hasMessage);
  EXPECT_NE(reply.message.find(kNotice), std::string::npos);
  EXPECT_EQ(readWholeFile(other), text);
}

// The binary part of either message holds CR LF, a bare CR and a bare LF;
// it is not touched, so it comes back byte for byte, returned in CR LF and
// rewritten in place in the file's own LF form.
TEST_P(MailRequests, AnUntouchedBinaryPartKeepsEveryByte) {
  const std::string kept = "Content-Transfer-Encoding: binary";
  // The length is given because construction from a plain literal would stop at the zero byte,
  // after 19 bytes. The pieces are 7 + 6 + 6 + 1 + 3 = 23.
  const std::string bytes = std::string("line1\r\nline2\rline3\n\0end", 23);
  MailReply reply = sendData(ScanOption::DeleteInfected, "binary.eml", corpusMessage("binary.eml"));
  ASSERT_TRUE(reply.hasMessage);
  // The match runs without a gap from the encoding field to the closing delimiter, so a byte
  // added, lost or converted anywhere in the part breaks it.
  EXPECT_NE(reply.message.find(kept + "\r\n\r\n" + bytes + "\r\n--==vx-binary==--"), std::string::npos);
  EXPECT_NE(reply.message.find(kNotice), std::string::npos);

  std::string path = daemon_.dir().writeFile("qf0003", corpusMessage("binary_lf.eml"));
  reply = sendFile(ScanOption::DeleteInfected, path);
  ASSERT_TRUE(reply.complete);
  EXPECT_TRUE(reply.result & ScanResultCode::Deleted);
  std::string now = readWholeFile(path);
  // The lines around the part end in LF while the CR LF inside it stays, so turning the message
  // back to LF cannot be a blanket replacement over the whole text.
  EXPECT_NE(now.find(kept + "\n\n" + bytes + "\n--==vx-binary==--\n"), std::string::npos) << now;
  EXPECT_NE(now.find("This part of message has been infected and was deleted!\n"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Modes, MailRequests, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "PreFork" : "Fork";
                         });

// Runs the daemon with a backup directory. The directory outlives the daemon, which TearDown stops
// before the fixture's members are destroyed. Derived fixtures change only logLines(), so the
// backup setting stays in force for them.
class MailBackupAndDump : public MailRequests {
 protected:
  std::string extraLines() override { return "BackupFilesTo=" + backups_.root() + "\n" + logLines(); }
  virtual std::string logLines() { return "DebugMail=Yes\nLogArchived=No\n"; }
  TempDir backups_;
};

TEST_P(MailBackupAndDump, TheReceivedMessageIsBackedUpAndItsTreeLogged) {
  std::string text = corpusMessage("multipart.eml");
  // The name has a directory in front; the backup is expected under its last component alone,
  // directly in the backup directory.
  MailReply reply = sendData(ScanOption::DeleteInfected, "queue/msg.eml", text);
  ASSERT_TRUE(reply.hasMessage);
  std::string log = daemon_.log();
  EXPECT_NE(log.find("Backup copy created in '" + backups_.root() + "/msg.eml."), std::string::npos) << log;
  EXPECT_NE(log.find(" multipart:mixed (body parts: 3)"), std::string::npos) << log;
  EXPECT_NE(log.find(" +-application:octet-stream (/tmp/vexord.out."), std::string::npos) << log;
  size_t at = log.find("Backup copy created in '");
  ASSERT_NE(at, std::string::npos);
  // The path is whatever stands between the quotes of the log line, so the test need not know the
  // suffix that the daemon put after the name.
  size_t start = at + strlen("Backup copy created in '");
  std::string backup = log.substr(start, log.find('\'', start) - start);
  EXPECT_EQ(readWholeFile(backup), text);
  // The dump's files, named in its lines, go with the test.
  const std::string dumpName = "(/tmp/vexord.out.";
  // The search text begins with the parenthesis, hence at + 1 for the start of the path and close
  // - at - 1 for its length.
  for (size_t at = log.find(dumpName); at != std::string::npos; at = log.find(dumpName, at + 1)) {
    size_t close = log.find(')', at);
    if (close != std::string::npos) unlink(log.substr(at + 1, close - at - 1).c_str());
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, MailBackupAndDump, ::testing::Values(false),
                         [](const ::testing::TestParamInfo<bool>&) { return "Fork"; });

class MailLogLines : public MailBackupAndDump {
 protected:
  // LogArchived brings the "archive MAIL" line, and LogProcessInfo the number in brackets before
  // it; both are matched below. DebugMail is not set here, so this fixture's test has no dump
  // files to remove.
  std::string logLines() override { return "LogArchived=Yes\nLogProcessInfo=Yes\n"; }
};

// The client's name for the message reaches the lines of the mail path (and
// the backup's name) with its line breaks recoded and behind the process
// tag: it cannot start a line of its own in the log or the report lines.
TEST_P(MailLogLines, TheNameCannotForgeALine) {
  const std::string forged = "Sat Dec 19 10:00:00 2026 FORGED";
  const std::string text = corpusMessage("multipart.eml");
  const uint32_t options = ScanOption::MailMode | ScanOption::DeleteInfected | ScanOption::ReturnReportLines;
  // The request is built without mailRequest because it asks for report lines: the reply read here
  // is the result word followed by one list, not the form parseMailReply expects.
  Exchange done = exchange(daemon_.endpoint(), wire::scanRequest(options, "queue/msg\n" + forged, text), 30000);
  ReplyReader reader(done.reply.bytes);
  uint32_t result = 0;
  std::vector<std::string> lines;
  ASSERT_TRUE(done.sent && reader.readWord(&result) && reader.readList(&lines));
  EXPECT_TRUE(result & ScanResultCode::Deleted) << std::hex << result;
  expectNoForgedLine(daemon_, lines, forged);
  // The lines are joined with nothing between them, so the "\n" that ends each pattern has to come
  // from the reported lines themselves.
  std::string all;
  for (const std::string& line : lines) all += line;
  // The dot after "msg" stands for the character that replaced the line break, whichever it is. In
  // this regex grammar a dot does not match a line break, so a name passed on unchanged would not
  // match.
  const std::regex archived("\\[[0-9]+\\] queue/msg." + forged + " - archive MAIL\n");
  const std::regex backup("Backup copy created in '" + backups_.root() + "/msg." + forged + "\\.[0-9]+'\n");
  EXPECT_TRUE(std::regex_search(all, archived)) << all;
  EXPECT_TRUE(std::regex_search(all, backup)) << all;
  // The log is polled rather than read once, so a line that reaches it after the reply still
  // counts.
  EXPECT_TRUE(waitFor([&] { return std::regex_search(daemon_.log(), backup); }, 5000)) << daemon_.log();
}

INSTANTIATE_TEST_SUITE_P(Modes, MailLogLines, ::testing::Values(false),
                         [](const ::testing::TestParamInfo<bool>&) { return "Fork"; });

}  // namespace
