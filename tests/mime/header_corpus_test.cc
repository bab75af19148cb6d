// A corpus of real header blocks (fixtures/headers_*.txt: a Received chain,
// groups and routes, obsolete and military dates, a bounce with broken
// fields) parsed through DwHeaders: each composes unchanged, the typed
// bodies read what the fields say, and rebuilt from their typed bodies the
// fields read the same again.
#include <gtest/gtest.h>

#include <stdio.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "address_test_util.h"
#include "codec_test_util.h"
#include "headers.h"

namespace {

// The tests that loop over whole blocks use this list; the table of expected readings names the
// same four files.
const char* const kCorpus[] = {"headers_received_chain.txt", "headers_groups.txt",
                               "headers_obsolete_dates.txt", "headers_bounce_odd.txt"};

// Binary mode keeps the line ends as stored, which matters because the composed text is compared
// byte for byte. A file that cannot be opened is reported as a failure and gives an empty text;
// the calling test goes on.
std::string fixture(const char* name) {
  std::ifstream in(std::string(VEXOR_MIME_FIXTURE_DIR) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in.good()) << name;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The zone is a signed count of minutes, so +0100 prints as "+60" and -0330 as "-210". The sign is
// always written, which makes a zero zone "+0".
std::string describeDate(const DwDateTime& d) {
  char text[64];
  snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d %+d", d.Year(), d.Month(), d.Day(),
           d.Hour(), d.Minute(), d.Second(), d.Zone());
  return text;
}

// One line per typed body, in the terms of its class.
std::string describeBody(DwFieldBody& body) {
  // Each cast relies on the class id naming the real class of the body, so a new case needs an id
  // that belongs to a single class.
  switch (body.ClassId()) {
    case kCidAddressList:
      return describeAddresses(static_cast<DwAddressList&>(body));
    case kCidMailboxList:
      return describeMailboxes(static_cast<DwMailboxList&>(body));
    case kCidMailbox:
      return describeMailbox(static_cast<DwMailbox&>(body));
    case kCidDateTime:
      return describeDate(static_cast<DwDateTime&>(body));
    case kCidMsgId: {
      // The "@" is written even when a half is missing: an id without a domain reads "no-domain@",
      // and one with neither half reads "@".
      DwMsgId& id = static_cast<DwMsgId&>(body);
      return str(id.LocalPart()) + "@" + str(id.Domain());
    }
    case kCidStamp: {
      // The six clauses keep a fixed order and an absent one leaves its place empty, so the
      // position tells which clause a text belongs to. A stamp with no clauses at all reads
      // "|||||; " and then its date.
      DwStamp& s = static_cast<DwStamp&>(body);
      return str(s.From()) + "|" + str(s.By()) + "|" + str(s.Via()) + "|" + str(s.With()) + "|" +
             str(s.Id()) + "|" + str(s.For()) + "; " + describeDate(s.Date());
    }
    // Text bodies, and the classes without a case here, are shown by their own text. Resent-To is
    // one of these, so its row holds the raw address, while Resent-Cc is read as an address list.
    default:
      return str(body.GetString());
  }
}

std::vector<std::string> describeAll(DwHeaders& headers) {
  std::vector<std::string> out;
  for (int i = 0; i < headers.NumFields(); ++i) {
    DwField& field = headers.FieldAt(i);
    out.push_back(str(field.FieldNameText()) + ": " +
                  (field.FieldBody() != nullptr ? describeBody(*field.FieldBody()) : "(none)"));
  }
  return out;
}

// What a field means, for comparing a field with its rebuilt form: runs of
// white space as one space, names without their quotes, and the mailboxes
// that are not valid left out (Compose writes them as nothing).
std::string squeeze(const std::string& text) {
  // A blank is added only after some other character, so leading white space disappears and a run
  // leaves one space: " a\r\n\tb " becomes "a b". This makes a folded field equal to its form on
  // one line.
  std::string out;
  for (char c : text) {
    bool white = c == ' ' || c == '\t' || c == '\r' || c == '\n';
    if (!white) out += c;
    else if (!out.empty() && out.back() != ' ') out += ' ';
  }
  // One pop is enough, since the loop never puts two spaces in a row.
  if (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::string plainName(const std::string& name) {
  // The length test comes first because a lone quote would count as both the opening and the
  // closing one. A name without quotes is only squeezed, so quoted and plain forms of the same
  // name compare equal.
  if (name.size() < 2 || name.front() != '"' || name.back() != '"') return squeeze(name);
  std::string out;
  for (size_t i = 1; i + 1 < name.size(); ++i) {
    // A backslash gives way to the character after it, so \"Big\" inside a quoted name yields
    // "Big" with its quotes. The bound keeps the closing quote out: a backslash directly before it
    // is kept as an ordinary character.
    if (name[i] == '\\' && i + 2 < name.size()) ++i;
    out += name[i];
  }
  return squeeze(out);
}

std::string meanMailbox(const DwMailbox& m) {
  if (!m.IsValid()) return "";
  std::string route = m.Route().IsEmpty() ? "" : str(m.Route()) + ":";
  return plainName(str(m.FullName())) + "<" + route + str(m.LocalPart()) + "@" + str(m.Domain()) +
         ">";
}

// An invalid mailbox adds nothing, so a list that has lost it in Compose still compares equal to
// the list before.
std::string meanMailboxes(const DwMailboxList& list) {
  std::string out;
  for (int i = 0; i < list.NumMailboxes(); ++i) {
    out += meanMailbox(*list.MailboxAt(i));
  }
  return out;
}

std::string meaning(DwFieldBody& body) {
  switch (body.ClassId()) {
    case kCidAddressList: {
      DwAddressList& list = static_cast<DwAddressList&>(body);
      std::string out;
      for (int i = 0; i < list.NumAddresses(); ++i) {
        DwAddress& a = *list.AddressAt(i);
        // An address list mixes groups and single mailboxes, and this test decides which of the
        // two casts is right.
        if (a.IsGroup()) {
          DwGroup& g = static_cast<DwGroup&>(a);
          // The braces and parentheses are written for an empty group as well, so "{Undisclosed
          // recipients}()" stays different from a field with no address.
          out += "{" + plainName(str(g.GroupName())) + "}(" + meanMailboxes(g.MailboxList()) + ")";
        } else {
          out += meanMailbox(static_cast<DwMailbox&>(a));
        }
      }
      return out;
    }
    case kCidMailboxList:
      return meanMailboxes(static_cast<DwMailboxList&>(body));
    case kCidMailbox:
      return meanMailbox(static_cast<DwMailbox&>(body));
    // Here only the layout may change when the field is written anew, and squeezing takes that out
    // of the comparison.
    default:
      return squeeze(describeBody(body));
  }
}

// Meant for parsed headers, where each field has its typed body.
std::vector<std::string> meaningOfAll(DwHeaders& headers) {
  std::vector<std::string> out;
  for (int i = 0; i < headers.NumFields(); ++i) {
    DwField& field = headers.FieldAt(i);
    out.push_back(str(field.FieldNameText()) + ": " + meaning(*field.FieldBody()));
  }
  return out;
}

// Marks every typed body (and the addresses inside) modified, so that the
// next Compose writes each field anew from its parsed pieces.
void markBodiesModified(DwHeaders& headers) {
  for (int i = 0; i < headers.NumFields(); ++i) {
    DwFieldBody* body = headers.FieldAt(i).FieldBody();
    if (body == nullptr) continue;
    if (body->ClassId() == kCidAddressList) markAllModified(static_cast<DwAddressList&>(*body));
    // The mailboxes are marked one by one because a mark travels up to the parent, not down to the
    // members. With only the list marked, they would give back their old texts and the rebuilding
    // would not be tested.
    if (body->ClassId() == kCidMailboxList) {
      DwMailboxList& list = static_cast<DwMailboxList&>(*body);
      for (int j = 0; j < list.NumMailboxes(); ++j) list.MailboxAt(j)->MarkModified();
    }
    body->MarkModified();
  }
}

// Counts the fields without the parser, as a check on it: a line that begins with a space or TAB
// continues the field before it. "A: 1\r\n b\r\nC: 2\r\n" has three lines and gives 2.
int countFieldStarts(const std::string& text) {
  int count = 0;
  for (size_t i = 0; i < text.size(); i = text.find('\n', i) + 1) {
    if (text[i] != ' ' && text[i] != '\t') ++count;
    // Ends the loop on a last line without a line end. Otherwise find would return npos, adding 1
    // would wrap to 0, and the count would start over without end.
    if (text.find('\n', i) == std::string::npos) break;
  }
  return count;
}

TEST(HeaderCorpus, EachBlockParsesAndComposesUnchanged) {
  for (const char* name : kCorpus) {
    std::string text = fixture(name);
    DwHeaders headers(dw(text), nullptr);
    headers.Parse();
    EXPECT_EQ(headers.NumFields(), countFieldStarts(text)) << name;
    describeAll(headers);  // reading the typed bodies changes nothing
    EXPECT_EQ(headers.IsModified(), 0) << name;
    // With nothing marked, Compose must return the fixture itself, including odd spacing and
    // broken fields.
    headers.Compose();
    EXPECT_EQ(str(headers.GetString()), text) << name;
    for (int i = 0; i < headers.NumFields(); ++i)
      EXPECT_EQ(headers.FieldAt(i).IsModified(), 0) << name << " field " << i;
  }
}

// Field index and what its typed body reads, per block.
TEST(HeaderCorpus, TypedBodiesReadTheFields) {
  // The index counts the fields of a block from 0. In the expected texts a mailbox shows its name
  // in square brackets before the address, and a group its name in braces with the members in
  // parentheses. Dates that could not be read show as 1970-01-01 00:00:00 +0.
  const struct {
    const char* fixture;
    int index;
    const char* reads;
  } kRows[] = {
      {"headers_received_chain.txt", 0,
       "Return-Path: []list-bounces+jdoe=example.org@lists.example.net"},
      {"headers_received_chain.txt", 1,
       "Received: mx2.example.org (mx2.example.org [192.0.2.25])|mail.example.org "
       "(8.12.11/8.12.11)||ESMTP|iA2FhQ7k012345|<jdoe@example.org>; 2004-11-02 16:43:26 +60"},
      {"headers_received_chain.txt", 2,
       "Received: lists.example.net (lists.example.net [198.51.100.7])|mx2.example.org "
       "(Postfix)||ESMTP|5F1A23B4C2|<jdoe@example.org>; 2004-11-02 15:43:20 +0"},
      // Words before the first keyword belong to no clause.
      {"headers_received_chain.txt", 3, "Received: |||||; 2004-11-02 15:43:18 +0"},
      {"headers_received_chain.txt", 4,
       "Received: unknown (HELO ?10.0.0.3?) (jsmith@203.0.113.9 with plain)|lists.example.net||"
       "SMTP||; 2004-11-02 15:43:17 +0"},
      {"headers_received_chain.txt", 5, "Received: |10.54.12.3||HTTP||; 2004-11-02 07:43:16 -480"},
      {"headers_received_chain.txt", 6, "Message-ID: 41879A94.3080206@example.com"},
      {"headers_received_chain.txt", 7, "Date: 2004-11-02 07:43:16 -480"},
      {"headers_received_chain.txt", 8, "From: [John Smith]jsmith@example.com"},
      {"headers_received_chain.txt", 13,
       "Cc: [\"Doe, Jane\"]jdoe@example.org | [Ops Team]ops@example.com"},
      {"headers_received_chain.txt", 19, "Sender: []dev-list-bounces@lists.example.net"},
      {"headers_groups.txt", 0, "From: [Pete]pete@silly.example | [\"Mary Smith\"]mary@x.test"},
      {"headers_groups.txt", 2,
       "To: {A Group}([Ed Jones]c@a.test | []joe@where.test | [John]jdoe@one.test)"},
      {"headers_groups.txt", 3, "Cc: {Undisclosed recipients}()"},
      {"headers_groups.txt", 4, "Bcc: "},
      {"headers_groups.txt", 5,
       "Reply-To: [\"Giant; \\\"Big\\\" Box\"]sysservices@example.net | {Team}([]alice@example.com"
       " | ![no one here]@) | []bob@example.com"},
      {"headers_groups.txt", 7, "Resent-To: Jane Brown <j-brown@other.example>"},
      {"headers_groups.txt", 8,
       "Resent-Cc: {friends}([]ann@example.org | [\"B. O.\"]bo@example.org)"},
      {"headers_groups.txt", 9, "Resent-Date: 1997-11-24 14:22:01 -480"},
      {"headers_groups.txt", 10, "Resent-Message-ID: 78910@example.net"},
      {"headers_groups.txt", 11,
       "Resent-Sender: []@relay1.example,@relay2.example:mary@example.net"},
      {"headers_groups.txt", 12, "Date: 1969-02-13 23:32:54 -210"},
      {"headers_obsolete_dates.txt", 0,
       "Received: x.y.test|example.net|TCP|ESMTP|ABC12345|<mary@example.net>; "
       "1997-11-21 10:01:22 -360"},
      // Of the M words only MST and MDT are named; the rest count as M.
      {"headers_obsolete_dates.txt", 1,
       "Received: mail.example.su|relay.example.su||||; 1994-01-05 03:04:00 -720"},
      {"headers_obsolete_dates.txt", 2,
       "Received: old.example.edu|new.example.edu||||; 1976-08-26 14:29:00 -240"},
      {"headers_obsolete_dates.txt", 3, "Date: 1976-08-26 14:29:00 -240"},
      {"headers_obsolete_dates.txt", 4, "Resent-Date: 1997-11-21 09:55:06 -360"},
      {"headers_obsolete_dates.txt", 6,
       "To: [Mary Smith]@node.test:mary@example.net | []jdoe@test.example"},
      {"headers_obsolete_dates.txt", 8, "Date: 1969-02-13 23:32:00 -210"},
      {"headers_obsolete_dates.txt", 9, "Resent-Date: 2000-01-01 12:00:00 +0"},
      {"headers_obsolete_dates.txt", 10, "Resent-Date: 2000-01-01 12:00:00 +0"},
      {"headers_bounce_odd.txt", 0, "Return-Path: ![]@"},
      {"headers_bounce_odd.txt", 1,
       "Received: localhost (localhost)|mail.example.org (8.12.11/8.12.11)|||iA2G0aHw013377|; "
       "2004-11-02 17:00:36 +60"},
      {"headers_bounce_odd.txt", 2,
       "Received: [192.0.2.77]|broken.example||||; 1970-01-01 00:00:00 +0"},
      {"headers_bounce_odd.txt", 3, "Received: |||||; 1970-01-01 00:00:00 +0"},
      {"headers_bounce_odd.txt", 4, "Date: 1970-01-01 00:00:00 +0"},
      {"headers_bounce_odd.txt", 5, "Date: 2004-11-02 17:00:36 +60"},
      {"headers_bounce_odd.txt", 6, "Date: 1970-01-01 00:00:00 +0"},
      {"headers_bounce_odd.txt", 7, "Date: 2004-11-02 17:00:36 +0"},
      {"headers_bounce_odd.txt", 9, "From: [Doe, John]a@b"},
      {"headers_bounce_odd.txt", 11, "Message-Id: @"},
      {"headers_bounce_odd.txt", 12, "Message-Id: no-domain@"},
      {"headers_bounce_odd.txt", 13, "Content-ID: part1.06090409.01060107@example.com"},
      {"headers_bounce_odd.txt", 14, "Sender: ![]@"},
  };
  for (const auto& row : kRows) {
    DwHeaders headers(dw(fixture(row.fixture)), nullptr);
    headers.Parse();
    std::vector<std::string> reads = describeAll(headers);
    // This has to stop the test, because the next line indexes the vector with the same number.
    ASSERT_LT(row.index, static_cast<int>(reads.size())) << row.fixture;
    EXPECT_EQ(reads[row.index], row.reads) << row.fixture << " field " << row.index;
  }
}

// Rebuilt from the typed bodies, each field reads as before; a name taken
// from a comment comes back quoted, so "a@b (Doe, John)" stays one address.
TEST(HeaderCorpus, RebuiltFieldsReadTheSame) {
  for (const char* name : kCorpus) {
    DwHeaders headers(dw(fixture(name)), nullptr);
    headers.Parse();
    // Taken before the bodies are marked and composed, so that it describes the fields as first
    // parsed.
    std::vector<std::string> before = meaningOfAll(headers);
    markBodiesModified(headers);
    headers.Compose();
    // A Compose that fails keeps the old text and stays modified. Going on would then compare the
    // original with itself and pass without having tested anything.
    ASSERT_EQ(headers.IsModified(), 0) << name;
    // A second object parses the composed text, so nothing read from it can come from the typed
    // bodies of the first.
    DwHeaders again(headers.GetString(), nullptr);
    again.Parse();
    std::vector<std::string> after = meaningOfAll(again);
    // The loop below runs over the first vector's length and indexes both, so a lost or added
    // field must end the test here.
    ASSERT_EQ(after.size(), before.size()) << name;
    for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(after[i], before[i]) << name;
  }
}

}  // namespace
