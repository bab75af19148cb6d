// The structured bodies on real header texts, on every truncation of them
// and on garbage: nothing may read outside its text (the sanitizers run
// these), an unchanged body writes back exactly its text, and a body
// rebuilt from its fields reads back to the same addresses, id or clauses.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "address_test_util.h"
#include "codec_test_util.h"
#include "msg_id.h"
#include "stamp.h"

namespace {

// To, Cc and Reply-To bodies.
const char* const kAddressLists[] = {
    "Mary Smith <mary@x.test>, jdoe@example.org, Who? <one@y.test>",
    "<boss@nil.test>, \"Giant; \\\"Big\\\" Box\" <sysservices@example.net>",
    "A Group:Ed Jones <c@a.test>,joe@where.test,John <jdoe@one.test>;",
    "Undisclosed recipients:;",
    "undisclosed-recipients:;",
    "A Group(Some people)\r\n     :Chris Jones <c@(Chris's host.)public.example>,\r\n"
    "         joe@example.org,\r\n  John <jdoe@one.test> (my dear friend); (the end of the group)",
    "(Empty list)(start)Hidden recipients  :(nobody(that I know))  ;",
    "Mary Smith <@node.test:mary@example.net>, , jdoe@test  . example",
    "\"Ivanov, Ivan\" <ivan@example.ru>, =?koi8-r?B?7sHUwczY0Q==?= <n@example.ru>",
    "Sales Team: \"Lee, Ann\" <ann@example.com>, bob@example.com (Bob, "
    "sales);,\r\n\tops@example.com",
    "<@relay1.example,@relay2.example:user@host.example>",
    "\"very.(),:;<>[]\\\".VERY.\\\"very@\\\\ \\\"very\\\".unusual\"@strange.example.com",
    "user@[192.168.0.1], user2@[IPv6:2001:db8::1]",
    "a@b (Doe, John), c@d (J. R. \"Bob\" Dobbs)",
    "John Doe <john.doe@example.com> (work), =?UTF-8?Q?J=C3=B6rg?= <joerg@example.de>",
    "friends: ;, enemies: x@y;",
    "=?utf-8?b?0JjQstCw0L0=?=\r\n <ivan@example.com>,\r\n \"O'Brien\" <ob@example.ie>",
    "Mary Smith <mary@x.test>,\r\n\tjdoe@example.org (John Doe),\r\n\t\"Who?\" <one@y.test>",
    "list-post@lists.example.org (Discussion list)",
    "\"\" <empty@name.example>, root, Team: a@b, c@d",
    "\xE9\xF7\xE1\xEE <ivan@example.ru>, \"\xF0\xC5\xD4\xD2\" <petr@example.ru>",
};

// From bodies.
const char* const kMailboxLists[] = {
    "John Doe <jdoe@machine.example>",
    "\"Joe Q. Public\" <john.q.public@example.com>",
    "Joe Q. Public <john.q.public@example.com>",
    "Pete(A nice \\) chap) <pete(his account)@silly.test(his host)>",
    "Mary Smith\r\n  <mary@example.net>",
    "MAILER-DAEMON@mx.example.org (Mail Delivery System), postmaster@mx.example.org",
    "a@b (Doe, John)",
};

// Sender and Return-Path bodies.
const char* const kMailboxes[] = {
    "<>",
    "<bounce-123=user=example.org@lists.example.org>",
    "<@a,@b:user@host>",
    "Mary Smith <mary@example.net>",
    "jdoe@example.org (Doe, John)",
};

// Some of these put white space or a comment inside the angle brackets or after them, so a rebuilt
// id may differ from its text. The round trip therefore compares the parts and not the whole
// string.
const char* const kMsgIds[] = {
    "<1234@local.machine.example>",
    "<5678.21-Nov-1997@example.com>",
    "<1234   @   local(blah)  .machine .example>",
    "<20261218123456.GA1234@host.example.org>",
    "<part1.ABCDEF01.23456789@example.com>",
    "<\"quoted local\"@example.org>",
    "<a@[10.0.0.1]>",
    "<41F0A5C2.000001.04321@mx> (generated)",
};

// The last two are the edge cases: one ends in an unterminated comment after the date, the other
// has clauses but no ";" and no date.
const char* const kStamps[] = {
    "from x.y.test\r\n   by example.net\r\n   via TCP\r\n   with ESMTP\r\n   id ABC12345\r\n"
    "   for <mary@example.net>;  21 Nov 1997 10:05:43 -0600",
    "from node.example by x.y.test; 21 Nov 1997 10:01:22 -0600",
    "from mail.example.com (mail.example.com [192.0.2.1])\r\n\tby mx.example.org (mailer) with "
    "ESMTPS id 4F2A1B3C\r\n\tfor <user@example.org>; Tue, 15 Dec 2026 10:20:30 +0100 (CET)",
    "by 2002:a05:6a10:1234:b0:123:4567 with SMTP id x12csp123;\r\n        Mon, 14 Dec 2026 "
    "08:00:00 -0800 (PST)",
    "from [127.0.0.1] (localhost [127.0.0.1])\r\n\tby smtp.example.net with ESMTPSA id abc.123\r\n"
    "\t(version=TLS1_3 cipher=TLS_AES_256_GCM_SHA384 bits=256/256);\r\n\tFri, 18 Dec 2026 "
    "12:00:00 +0000",
    "(from userid 1000)\r\n\tby host.example.org; 5 Jan 2004 10:20:30 -0000",
    "from unknown (HELO example) (198.51.100.7)\r\n  by mail.example.net with SMTP; 5 Jan 2004 "
    "10:20:30 GMT",
    "from a.example ([203.0.113.5]) by b.example (8.12.10/8.12.10) with ESMTP id i05AKU0Q012345 "
    "for <x@b.example>; Mon, 5 Jan 2004 10:20:30 +0300 (MSK)",
    "from x by y; Mon, 5 Jan 2004 10:20:30 +0300 (MSK) (comment",
    "from a.b by c.d",
};

// Every prefix of every text, the whole ones included.
std::vector<std::string> withTruncations(const char* const* texts, size_t count) {
  // The bound is inclusive, so a text of three characters gives four strings, from the empty one
  // to the whole. Cuts fall inside quotes, comments, folds and encoded words alike.
  std::vector<std::string> out;
  for (size_t i = 0; i < count; ++i) {
    std::string text = texts[i];
    for (size_t n = 0; n <= text.size(); ++n) out.push_back(text.substr(0, n));
  }
  return out;
}

// Taking the array by reference lets the compiler deduce N, so a text added to a table is covered
// without a count to update. The call inside has two arguments and so reaches the overload above,
// not this one again.
template <size_t N>
std::vector<std::string> withTruncations(const char* const (&texts)[N]) {
  return withTruncations(texts, N);
}

// Texts from the bytes that steer the parsers, and from any byte at all.
std::vector<std::string> garbage() {
  // The fixed seed gives the same texts on every run with the same standard library, so a failure
  // can be repeated.
  std::mt19937 rng(20261218);
  const std::string alphabet = " \t\r\na.@,:;<>()\"\\[]=?Qq";
  std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
  std::uniform_int_distribution<size_t> length(0, 40);
  std::vector<std::string> out;
  for (int i = 0; i < 3000; ++i) {
    // The length may come out as 0, so empty texts can occur here as well. The spaces are
    // placeholders that the next loop overwrites.
    std::string s(length(rng), ' ');
    for (char& c : s) c = alphabet[pick(rng)];
    out.push_back(s);
  }
  for (int i = 0; i < 500; ++i) out.push_back(randomBytes(rng, length(rng)));
  return out;
}

// Parses, checks the unchanged text, rebuilds the body from its fields and
// returns that text.
template <class Body>
std::string parseAndRebuild(Body& body, const std::string& text, void (*mark)(Body&)) {
  // The order matters: the first Compose runs while nothing is marked and must give back the text
  // itself, even for a broken one. After mark the second Compose can no longer keep that text and
  // has to write the fields. The marking is passed in because the bodies differ in how many nodes
  // must be marked.
  body.Parse();
  body.Compose();
  EXPECT_EQ(str(body.GetString()), text);
  mark(body);
  body.Compose();
  return str(body.GetString());
}

// The list is marked on its own as well, because in a list with no addresses there is no element
// whose mark could reach it.
void markList(DwAddressList& list) {
  markAllModified(list);
  list.MarkModified();
}

// An element left unmarked would write its old text again, and the round trip would then prove
// nothing about its fields. Marking just the list rebuilds the separators alone.
void markMailboxList(DwMailboxList& list) {
  for (int i = 0; i < list.NumMailboxes(); ++i) list.MailboxAt(i)->MarkModified();
  list.MarkModified();
}

// For bodies that hold their parts themselves, where one mark is enough. The explicit
// instantiations, such as markBody<DwMsgId>, match the function pointer that parseAndRebuild
// takes.
template <class Body>
void markBody(Body& body) {
  body.MarkModified();
}

// Lists are compared by the addresses read from them, because line breaks, empty elements and the
// form of a mailbox may change when the text is rebuilt.
std::vector<std::string> validMailboxesOf(const DwMailboxList& list) {
  std::vector<std::string> out;
  collectMailboxes(list, out);
  return out;
}

// An invalid mailbox is written as nothing, so only its flag reads back.
std::string mailboxParts(const DwMailbox& m) {
  if (!m.IsValid()) return "invalid";
  // The full name is left out of the comparison, since a name taken from a comment may come back
  // in quotes. With a route the result is like "@a,@b:user@host"; without one it starts with the
  // bare colon, as in ":user@host".
  return str(m.Route()) + ":" + str(m.LocalPart()) + "@" + str(m.Domain());
}

// A clause with its runs of white space as single spaces, as folding writes it.
std::string squeezed(const DwString& clause) {
  // A blank is added only when the result does not already end in one, and a tab counts as a
  // blank: "a \t b" becomes "a b". A leading run also shrinks to one space and is not removed. CR
  // and LF are copied as they are.
  std::string out;
  for (char c : str(clause)) {
    bool space = c == ' ' || c == '\t';
    if (!space || out.empty() || out.back() != ' ') out += space ? ' ' : c;
  }
  return out;
}

std::string stampClauses(const DwStamp& s) {
  // The date is not part of the result, so the round trip of a stamp covers its six clauses alone.
  // The bars keep text that moved from one clause to its neighbour from comparing equal.
  return squeezed(s.From()) + "|" + squeezed(s.By()) + "|" + squeezed(s.Via()) + "|" +
         squeezed(s.With()) + "|" + squeezed(s.Id()) + "|" + squeezed(s.For());
}

// The rebuilt text is parsed even when roundTrip is false, so that the sanitizers also watch the
// parser on what Compose wrote. The flag governs just the comparison.
void checkAddressList(const std::string& text, bool roundTrip) {
  DwAddressList list(dw(text), nullptr);
  std::string rebuilt = parseAndRebuild(list, text, markList);
  DwAddressList back(dw(rebuilt), nullptr);
  back.Parse();
  if (roundTrip) {
    EXPECT_EQ(validMailboxes(back), validMailboxes(list)) << text << "\n" << rebuilt;
  }
}

void checkMailboxList(const std::string& text, bool roundTrip) {
  DwMailboxList list(dw(text), nullptr);
  std::string rebuilt = parseAndRebuild(list, text, markMailboxList);
  DwMailboxList back(dw(rebuilt), nullptr);
  back.Parse();
  if (roundTrip) {
    EXPECT_EQ(validMailboxesOf(back), validMailboxesOf(list)) << text << "\n" << rebuilt;
  }
}

void checkMailbox(const std::string& text, bool roundTrip) {
  DwMailbox m(dw(text), nullptr);
  std::string rebuilt = parseAndRebuild(m, text, markBody<DwMailbox>);
  DwMailbox back(dw(rebuilt), nullptr);
  back.Parse();
  if (roundTrip) {
    EXPECT_EQ(mailboxParts(back), mailboxParts(m)) << text << "\n" << rebuilt;
  }
}

// The two parts are compared as they stand, without squeezing white space, so a rebuilt id has to
// keep them byte for byte.
void checkMsgId(const std::string& text, bool roundTrip) {
  DwMsgId id(dw(text), nullptr);
  std::string rebuilt = parseAndRebuild(id, text, markBody<DwMsgId>);
  DwMsgId back(dw(rebuilt), nullptr);
  back.Parse();
  if (roundTrip) {
    EXPECT_EQ(str(back.LocalPart()), str(id.LocalPart())) << text;
    EXPECT_EQ(str(back.Domain()), str(id.Domain())) << text;
  }
}

void checkStamp(const std::string& text, bool roundTrip) {
  DwStamp s(dw(text), nullptr);
  std::string rebuilt = parseAndRebuild(s, text, markBody<DwStamp>);
  DwStamp back(dw(rebuilt), nullptr);
  back.Parse();
  if (roundTrip) {
    EXPECT_EQ(stampClauses(back), stampClauses(s)) << text << "\n" << rebuilt;
  }
}

// Each table goes to the class that reads such a field. Truncated texts must round-trip too:
// whatever a cut text yields on the first reading has to be read again from the rebuilt one.
TEST(AddressCorpus, RealTextsAndTheirTruncationsReadBack) {
  for (const std::string& text : withTruncations(kAddressLists)) checkAddressList(text, true);
  for (const std::string& text : withTruncations(kMailboxLists)) checkMailboxList(text, true);
  for (const std::string& text : withTruncations(kMailboxes)) checkMailbox(text, true);
  for (const std::string& text : withTruncations(kMsgIds)) checkMsgId(text, true);
  for (const std::string& text : withTruncations(kStamps)) checkStamp(text, true);
}

// Garbage has to keep its text while unmarked, and parsing and rebuilding it must not fault.
// Reading back the same parts is asked of message ids alone, hence the single true.
TEST(AddressCorpus, GarbageNeverFaults) {
  for (const std::string& text : garbage()) {
    checkAddressList(text, false);
    checkMailboxList(text, false);
    checkMailbox(text, false);
    checkMsgId(text, true);
    checkStamp(text, false);
  }
}

}  // namespace
