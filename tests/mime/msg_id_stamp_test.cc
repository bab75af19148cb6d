/*
 * Checks how a bracketed identifier and a trace stamp with clauses and a date are parsed, composed
 * and copied. The table tests build an object from text, call Parse, compare the pieces and then
 * call Compose, which must give the same text back because nothing was changed. Other tests use a
 * setter or MarkModified first, and Compose then rebuilds the text from the pieces. A stamp and
 * the date inside it keep separate modified flags, and several expectations depend on that.
 */
#include <gtest/gtest.h>
#include <time.h>
#include <unistd.h>

#include <regex>
#include <string>

#include "calendar.h"
#include "codec_test_util.h"
#include "id_sources.h"
#include "msg_id.h"
#include "stamp.h"
#include "zone_scope.h"

namespace {

// White space and parenthesised comments are dropped around and inside the brackets, but a quoted
// local part keeps its quotes and blanks. Only the first identifier counts. Without "<" both parts
// stay empty, while a missing ">" still yields what was read, so "<abc" gives "abc" and no domain.
TEST(MsgId, ReadsTheBracketedIdentifier) {
  const struct {
    const char* text;
    const char* localPart;
    const char* domain;
  } kCases[] = {
      {"<1234.5678@h>", "1234.5678", "h"},
      {"text (c) <1234(x).5678@(y)h> (after)", "1234.5678", "h"},
      {"1234@h", "", ""},
      {"<1234@local.machine.example>", "1234", "local.machine.example"},
      {"<5678.21-Nov-1997@example.com>", "5678.21-Nov-1997", "example.com"},
      {"<1234   @   local(blah)  .machine .example>", "1234", "local.machine.example"},
      {"<\"quoted local\"@example.org>", "\"quoted local\"", "example.org"},
      {"<a@[10.0.0.1]>", "a", "[10.0.0.1]"},
      {"<CAF=x+y/z@mail.example.com>", "CAF=x+y/z", "mail.example.com"},
      {"<a@b> <c@d>", "a", "b"},
      {"<abc@def", "abc", "def"},
      {"<abc", "abc", ""},
      {"<\"unterminated@x>", "", ""},
      {"<a@b (unterminated>", "a", "b"},
      {"<a\\", "a", ""},
      {"", "", ""},
  };
  for (const auto& c : kCases) {
    DwMsgId id(DwString(c.text), nullptr);
    id.Parse();
    EXPECT_EQ(str(id.LocalPart()), c.localPart) << c.text;
    EXPECT_EQ(str(id.Domain()), c.domain) << c.text;
    // An unmodified identifier composes to its original text, including comments and stray words
    // that its two parts no longer hold.
    id.Compose();
    EXPECT_EQ(str(id.GetString()), c.text);
  }
}

TEST(MsgId, ComposesTheBracketedForm) {
  DwMsgId id(DwString("junk <a@b> (c)"), nullptr);
  id.Parse();
  id.SetLocalPart(DwString("x.y"));
  EXPECT_EQ(id.IsModified(), 1);
  // The setter marked the identifier as modified, so the text is rebuilt from the two parts alone:
  // "junk" and "(c)" disappear, and the flag is cleared.
  id.Compose();
  EXPECT_EQ(str(id.GetString()), "<x.y@b>");
  EXPECT_EQ(id.IsModified(), 0);
  DwMsgId empty;
  empty.SetDomain(DwString());
  empty.Compose();
  EXPECT_EQ(str(empty.GetString()), "<@>");
  EXPECT_EQ(empty.ClassId(), kCidMsgId);
  EXPECT_STREQ(empty.ClassName(), "DwMsgId");

  DwMsgId copy(id);
  EXPECT_EQ(str(copy.LocalPart()), "x.y");
  DwMessageComponent* clone = id.Clone();
  ASSERT_NE(clone, nullptr);
  EXPECT_EQ(str(static_cast<DwMsgId*>(clone)->Domain()), "b");
  delete clone;
  empty = id;
  EXPECT_EQ(str(empty.GetString()), "<x.y@b>");
  EXPECT_EQ(str(empty.LocalPart()), "x.y");
}

TEST(MsgId, NewMessageIdCarriesTimeCounterProcessAndHost) {
  char host[80] = {};
  // Passing one byte less than the array holds keeps the last zero in place, so the name ends even
  // if gethostname cuts it without a terminator.
  ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
  // At most 55 characters of the host name are expected. With 23 characters before it and the
  // closing bracket, the identifier is never longer than 79.
  std::string hostPart = std::string(host).substr(0, 55);
  uniqueIdCounter = 0x12FFFFFF;  // only the low 24 bits are written
  // Clock readings on both sides of the call bound the stamp, so the test holds even if a second
  // passes in between.
  uint32_t before = libraryTimeFromUnix(time(nullptr));
  DwMsgId id(DwString("<old@id>"), nullptr);
  id.MarkModified();
  ASSERT_EQ(id.NewMessageId(), 0);
  uint32_t after = libraryTimeFromUnix(time(nullptr));

  std::string text = str(id.GetString());
  std::smatch m;
  ASSERT_TRUE(
      std::regex_match(text, m, std::regex("<([0-9A-F]{8})\\.([0-9A-F]{6})\\.([0-9]{5})@(.*)>")))
      << text;
  uint32_t stamp = static_cast<uint32_t>(std::stoul(m[1], nullptr, 16));
  EXPECT_GE(stamp, before);
  EXPECT_LE(stamp, after);
  EXPECT_EQ(m[2], "000000");
  // The process number is written as exactly five digits, padded with zeros; stoul reads them as
  // decimal, so the padding does not matter.
  EXPECT_EQ(std::stoul(m[3]), static_cast<unsigned long>(getpid() % 100000));
  EXPECT_EQ(m[4], hostPart);
  // NewMessageId leaves text and parts in step, so the new parts can be read without a Parse or
  // Compose by the caller.
  EXPECT_EQ(id.IsModified(), 0);
  EXPECT_EQ(str(id.LocalPart()),
            std::string(m[1]) + "." + std::string(m[2]) + "." + std::string(m[3]));
  EXPECT_EQ(str(id.Domain()), hostPart);

  // The counter advances before it is written: 0 gives 000001, and 0x12FFFFFF above became
  // 0x13000000, whose low 24 bits are 000000. The substring skips the eight digits of the time.
  uniqueIdCounter = 0;
  ASSERT_EQ(id.NewMessageId(), 0);
  EXPECT_EQ(str(id.LocalPart()).substr(8, 8), ".000001.");
}

// Joins the clauses in the fixed order from, by, via, with, id, for. An absent clause leaves two
// bars side by side or a bar at an end.
std::string describeClauses(const DwStamp& s) {
  return str(s.From()) + "|" + str(s.By()) + "|" + str(s.Via()) + "|" + str(s.With()) + "|" +
         str(s.Id()) + "|" + str(s.For());
}

// The zone is printed in signed minutes, so +0300 shows as +180. Without a zone name the text ends
// in a blank, which the expected strings must keep.
std::string describeDate(DwDateTime& d) {
  char text[64];
  snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d %+d %s", d.Year(), d.Month(), d.Day(),
           d.Hour(), d.Minute(), d.Second(), d.Zone(), str(d.ZoneName()).c_str());
  return text;
}

const char kDate[] = "Mon, 5 Jan 2004 10:20:30 +0300";
const char kParsedDate[] = "2004-01-05 10:20:30 +180 ";
const char kNoDate[] = "1970-01-01 00:00:00 +0 UTC";

// Keywords match in any letter case but only in the order from, by, via, with, id, for. One that
// is repeated or comes too late is an ordinary word, so "by c.d from a.b" is all one by clause.
// Words before the first keyword are dropped, keywords inside a closed comment are ignored, and
// the last semicolon starts the date.
TEST(Stamp, SortsTheWordsIntoClauses) {
  const struct {
    std::string text;
    const char* clauses;
    const char* date;
  } kCases[] = {
      {std::string("from a.b by c.d with ESMTP id 77 for u; ") + kDate, "a.b|c.d||ESMTP|77|u",
       kParsedDate},
      {std::string("by c.d from a.b; ") + kDate, "|c.d from a.b||||", kParsedDate},
      {std::string("x y from a; ") + kDate, "a|||||", kParsedDate},
      {std::string("from a (x y z) by b; ") + kDate, "a (x y z)|b||||", kParsedDate},
      {std::string("from a (by b) with c;") + kDate, "a (by b)|||c||", kParsedDate},
      {std::string("from a (x)by b; ") + kDate, "a (x)|b||||", kParsedDate},
      {std::string("from a; b; ") + kDate, "a; b|||||", kParsedDate},
      {std::string("FROM a By b vIa c WITH d Id e FOR f;") + kDate, "a|b|c|d|e|f", kParsedDate},
      {std::string("from a (unterminated by b; ") + kDate, "a (unterminated|b||||", kParsedDate},
      {std::string("from a (no close; x) by b; ") + kDate, "a (no close; x)|b||||", kParsedDate},
      {std::string("from\r\n\ta\r\n by   b ;\r\n ") + kDate, "a|b||||", kParsedDate},
      {"from a from b by c by d", "a from b|c by d||||", kNoDate},
      {"", "|||||", kNoDate},
      // RFC 5322 Appendix A.4.
      {"from x.y.test\r\n   by example.net\r\n   via TCP\r\n   with ESMTP\r\n   id ABC12345\r\n"
       "   for <mary@example.net>;  21 Nov 1997 10:05:43 -0600",
       "x.y.test|example.net|TCP|ESMTP|ABC12345|<mary@example.net>", "1997-11-21 10:05:43 -360 "},
      {"from node.example by x.y.test; 21 Nov 1997 10:01:22 -0600", "node.example|x.y.test||||",
       "1997-11-21 10:01:22 -360 "},
  };
  for (const auto& c : kCases) {
    DwStamp s(dw(c.text), nullptr);
    s.Parse();
    EXPECT_EQ(describeClauses(s), c.clauses) << c.text;
    EXPECT_EQ(describeDate(s.Date()), c.date) << c.text;
    s.Compose();
    EXPECT_EQ(str(s.GetString()), c.text);
  }
}

TEST(Stamp, ComposesClausesAndDate) {
  DwStamp noDate(DwString("from a by b"), nullptr);
  noDate.Parse();
  EXPECT_EQ(noDate.Date().IsModified(), 1);
  // The date's own flag does not make the stamp rebuild its text. Without this call Compose would
  // return "from a by b" with no date.
  noDate.MarkModified();
  noDate.Compose();
  EXPECT_EQ(str(noDate.GetString()), "from a by b; Thu, 1 Jan 1970 00:00:00 +0000 (UTC)");

  // An empty date text parses to the start of 1970, unmodified and empty;
  // the fold drops the blank that would end the text.
  DwStamp emptyDate(DwString("from a;"), nullptr);
  emptyDate.Parse();
  EXPECT_EQ(describeDate(emptyDate.Date()), "1970-01-01 00:00:00 +0 ");
  EXPECT_EQ(emptyDate.Date().IsModified(), 0);
  emptyDate.SetWith(DwString("SMTP"));
  emptyDate.Compose();
  EXPECT_EQ(str(emptyDate.GetString()), "from a with SMTP;");

  // Parse leaves the stamp's flag alone; Date changes do not mark it.
  DwStamp s(dw(std::string("from a; ") + kDate), nullptr);
  s.MarkModified();
  s.Parse();
  EXPECT_EQ(s.IsModified(), 1);
  s.Compose();
  EXPECT_EQ(str(s.GetString()), std::string("from a; ") + kDate);
  // This changes the date inside the stamp without the stamp noticing, so Compose would still
  // return the old text. SetDate below does mark it.
  s.Date().SetFromSeconds(86400, 0);
  EXPECT_EQ(s.IsModified(), 0);
  DwDateTime date(DwString(kDate), nullptr);
  date.Parse();
  date.SetFields(2004, 1, 6, 10, 20, 30, 180, "MSK");
  s.SetDate(date);
  EXPECT_EQ(s.IsModified(), 1);
  s.SetFor(DwString("<someone.with.a.long.address@recipients.example.org>"));
  s.SetId(DwString("0123456789ABCDEF"));
  // Clauses come out in their fixed order, id before for, whatever the order of the setters.
  // Unfolded, the first line would reach 84 characters with the address and the second 79 with the
  // time, so both move behind a fold.
  s.Compose();
  EXPECT_EQ(
      str(s.GetString()),
      "from a id 0123456789ABCDEF for\r\n <someone.with.a.long.address@recipients.example.org>;"
      " Tue, 6 Jan 2004\r\n 10:20:30 +0300 (MSK)");
  DwStamp back(s.GetString(), nullptr);
  back.Parse();
  EXPECT_EQ(describeClauses(back), describeClauses(s));
  EXPECT_EQ(describeDate(back.Date()), "2004-01-06 10:20:30 +180 MSK");
}

TEST(Stamp, NewStampCarriesTheTimeOfItsConstruction) {
  // In a POSIX zone string the sign counts westward, so "MSK-3" is three hours east, or +0300. It
  // must be in force before the stamp is constructed, since that is when the time is taken.
  ZoneScope zone("MSK-3");
  DwStamp s;
  EXPECT_EQ(s.ClassId(), kCidStamp);
  EXPECT_STREQ(s.ClassName(), "DwStamp");
  EXPECT_EQ(s.Date().IsModified(), 1);
  s.SetFrom(DwString("a"));
  s.Compose();
  std::string text = str(s.GetString());
  EXPECT_TRUE(
      std::regex_match(text, std::regex("from a; [A-Z][a-z]{2}, [0-9]{1,2} [A-Z][a-z]{2} [0-9]{4} "
                                        "[0-9]{2}:[0-9]{2}:[0-9]{2} \\+0300 \\(MSK\\)")))
      << text;
}

TEST(Stamp, CopiesCarryClausesAndDate) {
  DwStamp source(dw(std::string("from a via b; ") + kDate), nullptr);
  source.Parse();
  DwStamp copy(source);
  EXPECT_EQ(describeClauses(copy), "a||b|||");
  EXPECT_EQ(describeDate(copy.Date()), kParsedDate);
  DwMessageComponent* clone = source.Clone();
  ASSERT_NE(clone, nullptr);
  EXPECT_EQ(describeClauses(*static_cast<DwStamp*>(clone)), "a||b|||");
  delete clone;
  // The target starts with a by clause and another date, so the assignment has to clear what the
  // source lacks as well as copy what it has.
  DwStamp target(DwString("by x; 1 Feb 2000 00:00:00 +0000"), nullptr);
  target.Parse();
  target = source;
  EXPECT_EQ(describeClauses(target), "a||b|||");
  EXPECT_EQ(describeDate(target.Date()), kParsedDate);
  EXPECT_EQ(str(target.GetString()), str(source.GetString()));
}

}  // namespace
