// The conditions in the real vexord: condition lines and MissingHeader in
// its INI, mail sent as data with the request's conditions, the rejection
// and its reason in the reply; Cyrillic subjects as Python's email package
// encodes them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "daemon_runner.h"
#include "forged_line.h"
#include "scan_request.h"

namespace {

// "VIRUS" in koi8-r capitals and small letters.
const char kVirusCapitals[] = "\xF7\xE9\xF2\xF5\xF3";
const char kVirusSmall[] = "\xD7\xC9\xD2\xD5\xD3";

// One daemon with one INI serves every test here, so a condition added for one test also applies
// to the mails of the others and may change which one rejects them.
class ConditionsMail : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    runner_ = new DaemonRunner();
    DaemonConfig config;
    config.extraLines = std::string("FilterParts = Yes\n"
                                    "MissingHeader = From\n"
                                    "AcceptCondition From = boss@example\n"
                                    "RejectCondition Subject = \"") +
                        kVirusCapitals +
                        "\"\n"
                        "RejectCondition Subject = \"^" + kVirusSmall + " 2\"\n"
                        "RejectCondition Subject != \".\" AND (NO \"X-Mailer\")\n"
                        "RejectCondition Subject = 8bit\n"
                        "RejectCondition Subject = bad (\n"
                        "RejectPartCondition FileName = \"\\.exe$\"\n";
    ASSERT_TRUE(runner_->start(config));
  }
  // A fatal failure in SetUpTestSuite leaves runner_ set, so the daemon is still stopped and
  // deleted here. The stop comes before the sanitizer check so that what the daemon writes while
  // ending is covered.
  static void TearDownTestSuite() {
    if (runner_ != nullptr) {
      runner_->stop();
      runner_->expectNoSanitizerReport();
    }
    delete runner_;
    runner_ = nullptr;
  }

  // The other fields count only when complete is true: a reply that breaks off can still have
  // result filled in and reason set to "(none)".
  struct Reply {
    bool complete = false;
    uint32_t result = 0;
    std::string reason;  // "(none)" for the zero word
  };

  static Reply scan(const std::string& message, uint32_t options = ScanOption::MailMode | ScanOption::ApplyConditions |
                                                                   ScanOption::ReturnRejectReason) {
    Exchange done = exchange(runner_->endpoint(), wire::scanRequest(options, "msg.eml", message), 30000);
    Reply reply;
    ReplyReader reader(done.reply.bytes);
    if (!done.sent || !reader.readWord(&reply.result)) return reply;
    if ((options & ScanOption::ReturnRejectReason) == 0) {
      reply.complete = true;
      return reply;
    }
    uint32_t zero = 1;
    // The reason is either a string or a single zero word. If neither can be read, complete stays
    // false, which tells a cut-off reply from one without a reason.
    reply.complete = reader.readString(&reply.reason) || (reader.readWord(&zero) && zero == 0);
    if (reply.reason.empty()) reply.reason = "(none)";
    return reply;
  }

  static DaemonRunner* runner_;
};

DaemonRunner* ConditionsMail::runner_ = nullptr;

// The headers are joined directly to the MIME lines, so each one passed in must end in CRLF.
std::string mail(const std::string& headers, const std::string& body = "Hello.\r\n") {
  return headers + "MIME-Version: 1.0\r\nContent-Type: text/plain\r\n\r\n" + body;
}

TEST_F(ConditionsMail, RejectionsAndTheirReasons) {
  struct Case {
    const char* name;
    std::string message;
    bool rejected;
    std::string reason;
  };
  // The reason quotes the condition in the koi8-r bytes of the INI, whatever charset the subject
  // came in.
  const std::string capitals = std::string("Subject = \"") + kVirusCapitals + "\"";
  // The first koi8-r subject decodes to F7 C9 D2 D5 D3 and more, a capital followed by small
  // letters, so it meets the all-capitals condition only if case is ignored. APfp8vXz gives 00 F7
  // E9 F2 F5 F3, so the search has to go on past the NUL. A mail without a Subject meets != "."
  // because there is no character to match; an X-Mailer header then makes the second half false.
  const Case cases[] = {
      {"clean", mail("From: a@example\r\nSubject: hello\r\n"), false, "(none)"},
      {"koi8-r", mail("From: a@example\r\nSubject: =?koi8-r?b?98nS1dMg187V1NLJ?=\r\n"), true, capitals},
      {"koi8-r quoted-printable",
       mail("From: a@example\r\nSubject: =?koi8-r?q?=F7=C9=D2=D5=D3_=D7=CE=D5=D4=D2=C9?=\r\n"), true, capitals},
      {"a NUL byte in front", mail("From: a@example\r\nSubject: =?koi8-r?b?APfp8vXz?=\r\n"), true, capitals},
      {"... quoted-printable", mail("From: a@example\r\nSubject: =?koi8-r?q?=00=F7=E9=F2=F5=F3?=\r\n"), true,
       capitals},
      {"windows-1251", mail("From: a@example\r\nSubject: =?windows-1251?b?wujw8/Eg4u3z8vDo?=\r\n"), true, capitals},
      {"utf-8", mail("From: a@example\r\nSubject: =?utf-8?b?0JLQuNGA0YPRgSDQstC90YPRgtGA0Lg=?=\r\n"), true,
       capitals},
      {"an accept condition first", mail("From: boss@example\r\nSubject: =?koi8-r?b?98nS1dMg187V1NLJ?=\r\n"),
       false, "(none)"},
      {"!=, AND and NO", mail("From: a@example\r\n"), true, "Subject != \".\" AND (NO \"X-Mailer\")"},
      {"... with the header there", mail("From: a@example\r\nX-Mailer: m\r\n"), false, "(none)"},
      {"8bit", mail("From: a@example\r\nSubject: caf\xE9\r\n"), true, "Subject = 8bit"},
      {"MissingHeader", mail("Subject: hello\r\n"), true, "MissingHeader: \"From\""},
      {"a part's file name",
       "From: a@example\r\nSubject: files\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
       "--b\r\nContent-Type: text/plain\r\n\r\nsee attached\r\n"
       "--b\r\nContent-Type: application/octet-stream\r\nContent-Disposition: attachment; filename=\"run.exe\"\r\n"
       "Content-Transfer-Encoding: base64\r\n\r\nTVo=\r\n--b--\r\n",
       true, "FileName = \"\\.exe$\""},
      {"... a name that is not plain ASCII",
       "From: a@example\r\nSubject: files\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
       "--b\r\nContent-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64\r\n"
       "Content-Disposition: attachment;\r\n filename*=utf-8''%D0%BF%D1%80%D0%B0%D0%B9%D1%81.exe\r\n\r\nTVo=\r\n--b--\r\n",
       true, "FileName = \"\\.exe$\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reply reply = scan(c.message);
    ASSERT_TRUE(reply.complete);
    EXPECT_EQ((reply.result & ScanResultCode::Rejected) != 0, c.rejected) << std::hex << reply.result;
    EXPECT_EQ(reply.reason, c.reason);
  }
  // Without the request's conditions nothing is rejected.
  Reply reply = scan(mail("Subject: hello\r\n"), ScanOption::MailMode | ScanOption::ReturnRejectReason);
  // The MissingHeader case above rejects this same message, so the missing ApplyConditions option
  // alone accounts for the different outcome.
  ASSERT_TRUE(reply.complete);
  EXPECT_EQ(reply.result & ScanResultCode::Rejected, 0u);
  EXPECT_EQ(reply.reason, "(none)");
}

// The rejection lines carry the client's name for the message: its line
// breaks are recoded, so the name cannot start a line of its own in the
// log or in the report lines.
TEST_F(ConditionsMail, RejectionLinesCannotBeForgedByTheName) {
  const uint32_t options = ScanOption::MailMode | ScanOption::ApplyConditions | ScanOption::ReturnRejectReason |
                           ScanOption::ReturnReportLines;
  const struct {
    const char* rule;
    std::string message;
  } cases[] = {
      {"reject condition", mail("From: a@example\r\n")},
      {"MissingHeader", mail("Subject: hello\r\n")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    // The rule is part of the text because both rounds share one daemon and its log: a forged line
    // found there can be traced to its round.
    const std::string forged = std::string("Sat Dec 19 10:00:00 2026 FORGED ") + c.rule;
    Exchange done = exchange(runner_->endpoint(), wire::scanRequest(options, "msg\n" + forged, c.message), 30000);
    ReplyReader reader(done.reply.bytes);
    uint32_t result = 0;
    std::string reason;
    std::vector<std::string> lines;
    ASSERT_TRUE(done.sent && reader.readWord(&result) && reader.readString(&reason) && reader.readList(&lines));
    // Without a rejection there would be no rejection line, and finding nothing forged would prove
    // nothing.
    EXPECT_TRUE(result & ScanResultCode::Rejected) << std::hex << result;
    expectNoForgedLine(*runner_, lines, forged);
  }
}

// The condition that does not compile is an invalid INI line of the
// daemon's report; the others work (above).
TEST_F(ConditionsMail, ABadConditionLineIsReported) {
  std::string text = runner_->output() + runner_->log();
  EXPECT_NE(text.find("Invalid line in INI-file: 17"), std::string::npos) << text;
  EXPECT_EQ(text.find("Invalid line in INI-file: 1"), text.find("Invalid line in INI-file: 17")) << text;
}

}  // namespace
