#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "conditions_fixture.h"
#include "memory_limit.h"

namespace {

using Texts = std::vector<std::string>;

struct Case {
  const char* name;
  std::string conditions;  // INI lines inside the section
  std::string message;
  int result;
  std::string reason;  // "(none)" when nothing rejects
};

class ConditionCheck : public ConditionsTest {
 protected:
  void run(const Case* cases, size_t count, bool parts = false, bool encoded = false) {
    for (size_t i = 0; i < count; ++i) {
      const Case& c = cases[i];
      SCOPED_TRACE(c.name);
      EXPECT_EQ(loadConditions(c.conditions, parts, encoded), 0);
      EXPECT_EQ(check(c.message), c.result);
      EXPECT_EQ(reason(), c.reason);
    }
  }
};

TEST_F(ConditionCheck, OperatorsAndKeywordsOnTheTopHeader) {
  const std::string withSubject = mail({"From: a@x", "Subject: Hello VIRUS here"});
  const std::string noSubject = mail({"From: a@x"});
  const std::string noFrom = mail({"Subject: hi"});
  const Case cases[] = {
      {"= searches anywhere, ignoring case", "RejectCondition Subject = virus\n", withSubject, 0x20000,
       "Subject = virus"},
      {"= with a missing field", "RejectCondition Subject = virus\n", noSubject, 0, "(none)"},
      {"!= with a missing field", "RejectCondition Subject != virus\n", noSubject, 0x20000, "Subject != virus"},
      {"!= with a match", "RejectCondition Subject != virus\n", withSubject, 0, "(none)"},
      {"a regular expression", "RejectCondition Subject = \"^hello [a-z]+ here$\"\n", withSubject, 0x20000,
       "Subject = \"^hello [a-z]+ here$\""},
      {"a quoted value keeps its blanks and escaped quotes", "RejectCondition Subject = \"say  \\\"hi\\\"\"\n",
       mail({"Subject: I say  \"hi\" to you"}), 0x20000, "Subject = \"say  \\\"hi\\\"\""},
      {"... and nothing else matches", "RejectCondition Subject = \"say  \\\"hi\\\"\"\n",
       mail({"Subject: I say \"hi\" to you"}), 0, "(none)"},
      {"NO", "RejectCondition NO From\n", noFrom, 0x20000, "NO From"},
      {"NO with the field there", "RejectCondition NO From\n", withSubject, 0, "(none)"},
      {"any field of the name", "RejectCondition Received = second\n",
       mail({"Received: first", "Received: second"}), 0x20000, "Received = second"},
      {"a NUL byte hides nothing", "RejectCondition Subject = \"a virus\"\n",
       mail({std::string("Subject: hi\0a virus", 20)}), 0x20000, "Subject = \"a virus\""},
      {"8bit: a byte above 0x7F in the body", "RejectCondition Subject = 8bit\n",
       mail({"Subject: caf\xE9"}), 0x20000, "Subject = 8bit"},
      {"8bit is an expression otherwise", "RejectCondition Subject = 8bit\n", mail({"Subject: plain"}), 0, "(none)"},
      {"8bit matched literally", "RejectCondition Subject = 8bit\n", mail({"Subject: an 8BIT text"}), 0x20000,
       "Subject = 8bit"},
      {"the first true condition decides: accept",
       "AcceptCondition From = a@x\nRejectCondition Subject = virus\n", withSubject, 0, "(none)"},
      {"the first true condition decides: reject",
       "RejectCondition Subject = virus\nAcceptCondition From = a@x\n", withSubject, 0x20000, "Subject = virus"},
      {"a false accept condition decides nothing",
       "AcceptCondition From = boss\nRejectCondition Subject = virus\n", withSubject, 0x20000, "Subject = virus"},
  };
  run(cases, sizeof cases / sizeof cases[0]);
}

// AND and OR take everything to their right; a ')' inside the right side
// closes that side only.
TEST_F(ConditionCheck, AndOrWithoutPrecedence) {
  const std::string fromAndOr = "RejectCondition \"From\" = \"a\" AND \"To\" = \"b\" OR \"Cc\" = \"c\"\n";
  const std::string orAnd = "RejectCondition \"From\" = \"a\" OR \"To\" = \"b\" AND \"Cc\" = \"c\"\n";
  const std::string grouped = "RejectCondition (\"From\" = \"a\" AND \"To\" = \"b\") OR \"Cc\" = \"c\"\n";
  const std::string inner =
      "RejectCondition \"From\" = \"a\" AND (\"To\" = \"b\" OR \"Cc\" = \"c\") OR \"Bcc\" = \"d\"\n";
  const Case cases[] = {
      {"A AND B OR C is A AND (B OR C): A and C", fromAndOr, mail({"From: a", "Cc: c"}), 0x20000,
       "\"From\" = \"a\" AND \"To\" = \"b\" OR \"Cc\" = \"c\""},
      {"A AND B OR C is A AND (B OR C): C alone", fromAndOr, mail({"From: x", "Cc: c"}), 0, "(none)"},
      {"A OR B AND C is A OR (B AND C): A alone", orAnd, mail({"From: a"}), 0x20000,
       "\"From\" = \"a\" OR \"To\" = \"b\" AND \"Cc\" = \"c\""},
      {"(A AND B) OR C keeps its grouping: C alone", grouped, mail({"From: x", "Cc: c"}), 0x20000,
       "(\"From\" = \"a\" AND \"To\" = \"b\") OR \"Cc\" = \"c\""},
      {"(A AND B) OR C: A alone", grouped, mail({"From: a"}), 0, "(none)"},
      {"A AND (B OR C) OR D is A AND ((B OR C) OR D): D alone", inner, mail({"From: x", "Bcc: d"}), 0, "(none)"},
      {"A AND (B OR C) OR D: A and D", inner, mail({"From: a", "Bcc: d"}), 0x20000,
       "\"From\" = \"a\" AND (\"To\" = \"b\" OR \"Cc\" = \"c\") OR \"Bcc\" = \"d\""},
  };
  run(cases, sizeof cases / sizeof cases[0]);
}

TEST_F(ConditionCheck, MissingHeaderAndTheRejectionLines) {
  loadConditions("MissingHeader = Date X-Id Message-Id\n");
  EXPECT_EQ(check(mail({"Date: today", "Message-Id: <1@x>"})), 0x20000);
  EXPECT_EQ(reason(), "MissingHeader: \"Date\" \"X-Id\"");
  EXPECT_EQ(captured(), Texts{"msg - rejected ('X-Id' missing)\n"});
  EXPECT_EQ(check(mail({"Date: today", "x-id: 1", "Message-Id: <1@x>"})), 0);
  EXPECT_EQ(reason(), "(none)");

  // An accepting message condition passes the message without MissingHeader.
  loadConditions("MissingHeader = X-Id\nAcceptCondition From = boss\n");
  EXPECT_EQ(check(mail({"From: boss"})), 0);
  EXPECT_EQ(check(mail({"From: other"})), 0x20000);

  loadConditions("MissingHeader = X-Id\nRejectCondition   Subject = virus  \nLogProcessInfo = Yes\n");
  int savedProcessId = processId;
  processId = 77;
  EXPECT_EQ(check(mail({"Subject: virus", "X-Id: 1"})), 0x20000);
  processId = savedProcessId;
  EXPECT_EQ(reason(), "Subject = virus");
  EXPECT_EQ(captured(), Texts{"[77] msg - rejected by filter condition {Subject = virus}\n"});

  // Without the request's conditions nothing is checked.
  conditionsEnabled = 0;
  EXPECT_EQ(check(mail({"Subject: virus"})), 0);
  EXPECT_TRUE(captured().empty());
}

std::string multipart(const std::string& parts, const std::string& top = "From: a@x\r\n") {
  return top + "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n" + parts + "--b--\r\n";
}
std::string part(const std::string& headers, const std::string& body = "data\r\n") {
  return "--b\r\n" + headers + "\r\n" + body;
}

TEST_F(ConditionCheck, PartsAndFileNames) {
  const std::string exe = "RejectPartCondition FileName = \"\\.exe$\"\n";
  const std::string attachment =
      multipart(part("Content-Type: text/plain\r\n") +
                part("Content-Type: application/octet-stream\r\nContent-Disposition: attachment; "
                     "filename=\"evil.exe\"\r\n"));
  const std::string byName = multipart(part("Content-Type: application/octet-stream; name=\"evil.exe\"\r\n"));
  const std::string literalField = multipart(part("Content-Type: text/plain\r\nFileName: evil.exe\r\n"));
  const std::string otherName =
      multipart(part("Content-Type: text/plain; name=\"fine.txt\"\r\nFileName: evil.exe\r\n"));
  const std::string single = mail({"From: a@x", "Content-Type: application/x-msdownload; name=\"evil.exe\""});
  const std::string encapsulated =
      multipart(part("Content-Type: message/rfc822\r\n",
                     "Subject: inner\r\nContent-Type: application/octet-stream; name=\"evil.exe\"\r\n\r\nx\r\n"));
  const std::string partial = multipart(part("Content-Type: message/partial; id=\"1\"; number=1\r\n",
                                             "Subject: inner virus\r\n\r\nx\r\n"));
  const Case cases[] = {
      {"the disposition's file name", exe, attachment, 0x20000, "FileName = \"\\.exe$\""},
      {"the media type's name parameter", exe, byName, 0x20000, "FileName = \"\\.exe$\""},
      {"no file name: a field named FileName", exe, literalField, 0x20000, "FileName = \"\\.exe$\""},
      {"a file name hides the field", exe, otherName, 0, "(none)"},
      {"a single-part message is checked against both lists", exe, single, 0x20000, "FileName = \"\\.exe$\""},
      {"a message accept does not pass the parts", "AcceptCondition From = a@x\n" + exe, attachment, 0x20000,
       "FileName = \"\\.exe$\""},
      {"a part accept ends only that part's search",
       "AcceptPartCondition Content-Type = text/plain\n" + exe, attachment, 0x20000, "FileName = \"\\.exe$\""},
      {"the header of an encapsulated message", "RejectPartCondition Subject = inner\n", encapsulated, 0x20000,
       "Subject = inner"},
      {"an encapsulated message's parts are not walked", exe, encapsulated, 0x20000, "FileName = \"\\.exe$\""},
      {"the message part's own header", "RejectPartCondition Content-Type = rfc822\n", encapsulated, 0x20000,
       "Content-Type = rfc822"},
      {"nothing inside a partial message", "RejectPartCondition Subject = virus\n", partial, 0, "(none)"},
      {"part conditions are not message conditions", "RejectPartCondition From = a@x\n", attachment, 0, "(none)"},
  };
  run(cases, sizeof cases / sizeof cases[0], true);

  // With FilterParts off the part list is never evaluated.
  const Case off[] = {
      {"a multipart message", exe, attachment, 0, "(none)"},
      {"a single-part message", exe, single, 0, "(none)"},
      {"message conditions still are", "RejectCondition From = a@x\n" + exe, attachment, 0x20000, "From = a@x"},
  };
  run(off, sizeof off / sizeof off[0], false);
}

// Subjects as Python's email package writes them.
TEST_F(ConditionCheck, CyrillicEncodedWordsAreMatchedAfterRecoding) {
  const std::string koi8B = "=?koi8-r?b?98nS1dMg187V1NLJ?=";
  const std::string koi8Q = "=?koi8-r?q?=F7=C9=D2=D5=D3_=D7=CE=D5=D4=D2=C9?=";
  const std::string windows = "=?windows-1251?b?wujw8/Eg4u3z8vDo?=";
  const std::string utf8 = "=?utf-8?b?0JLQuNGA0YPRgSDQstC90YPRgtGA0Lg=?=";
  const std::string folded =
      "=?utf-8?b?0J7Rh9C10L3RjCDQtNC70LjQvdC90LDRjyDRgtC10LzQsCDQv9C40YE=?=\r\n"
      " =?utf-8?b?0YzQvNCwOiDQsiDQvdGR0Lwg0LLQuNGA0YPRgSwg0L3QtSDQvtGC0LrRgNGL0LI=?=\r\n =?utf-8?b?0LDQudGC0LU=?=";
  // "VIRUS INSIDE" in koi8-r capitals, the same in small letters, and a
  // word the folded subject splits across two encoded words.
  const std::string capitals = "RejectCondition Subject = \"\xF7\xE9\xF2\xF5\xF3 \xF7\xEE\xF5\xF4\xF2\xE9\"\n";
  const std::string small = "RejectCondition Subject = \"^\xD7\xC9\xD2\xD5\xD3\"\n";
  const std::string across = "RejectCondition Subject = \"\xF0\xE9\xF3\xF8\xED\xE1:\"\n";
  for (const std::string& subject : {koi8B, koi8Q, windows, utf8}) {
    SCOPED_TRACE(subject);
    loadConditions(capitals);
    EXPECT_EQ(check(mail({"Subject: " + subject})), 0x20000);
    loadConditions(small);
    EXPECT_EQ(check(mail({"Subject: " + subject})), 0x20000);
  }
  loadConditions(across);
  EXPECT_EQ(check(mail({"Subject: " + folded})), 0x20000);
  EXPECT_EQ(check(mail({"Subject: " + koi8B})), 0);
  // ASCII in the expression keeps its classes: \w is not folded to \W.
  loadConditions("RejectCondition Subject = \"^\\w+$\"\n");
  EXPECT_EQ(check(mail({"Subject: =?utf-8?q?abc?="})), 0x20000);
}

TEST_F(ConditionCheck, ScanEncodedHeadersTriesTheRawTextFirst) {
  const std::string message = mail({"Subject: =?koi8-r?b?98nS1dMg187V1NLJ?="});
  loadConditions("RejectCondition Subject = \"koi8-r\"\n", false, false);
  EXPECT_EQ(check(message), 0);
  loadConditions("RejectCondition Subject = \"koi8-r\"\n", false, true);
  EXPECT_EQ(check(message), 0x20000);
  // The decoded form is still tried after the raw text failed.
  loadConditions("RejectCondition Subject = \"^\xF7\xE9\xF2\xF5\xF3\"\n", false, true);
  EXPECT_EQ(check(message), 0x20000);
}

// Operands and conditions that read the same field, or a part's file name
// beside its last field, each see the form they match.
TEST_F(ConditionCheck, OneFieldReadByManyOperands) {
  const std::string message = mail({"From: a@x", "Subject: =?koi8-r?b?98nS1dMg187V1NLJ?="});
  // The koi8-r capitals match the decoded form only, "koi8-r" the raw text only.
  const std::string decoded = "Subject = \"^\xF7\xE9\xF2\xF5\xF3\"";
  const std::string raw = "Subject = \"koi8-r\"";
  const std::string decodedThenRaw = decoded + " AND " + raw;
  const std::string rawThenDecoded = raw + " AND " + decoded;
  const std::string later = "AcceptCondition Subject = nothing\nRejectCondition " + decoded + "\n";
  const Case encoded[] = {
      {"decoded, then raw", "RejectCondition " + decodedThenRaw + "\n", message, 0x20000, decodedThenRaw},
      {"raw, then decoded", "RejectCondition " + rawThenDecoded + "\n", message, 0x20000, rawThenDecoded},
      {"a later condition", later, message, 0x20000, decoded},
  };
  run(encoded, sizeof encoded / sizeof encoded[0], false, true);
  const Case plain[] = {
      {"decoded, then raw", "RejectCondition " + decodedThenRaw + "\n", message, 0, "(none)"},
      {"raw, then decoded", "RejectCondition " + rawThenDecoded + "\n", message, 0, "(none)"},
      {"a later condition", later, message, 0x20000, decoded},
  };
  run(plain, sizeof plain / sizeof plain[0], false, false);

  const std::string named =
      multipart(part("Content-Type: application/octet-stream; name=\"evil.exe\"\r\nX-Tag: evil.txt\r\n"));
  const std::string both = "FileName = \"\\.exe$\" AND X-Tag = \"\\.txt$\"";
  const std::string crossed = "FileName = \"\\.txt$\" OR X-Tag = \"\\.exe$\"";
  const Case parts[] = {
      {"the file name and a field", "RejectPartCondition " + both + "\n", named, 0x20000, both},
      {"neither takes the other's text", "RejectPartCondition " + crossed + "\n", named, 0, "(none)"},
  };
  run(parts, sizeof parts / sizeof parts[0], true);
}

// Bad condition lines are invalid INI lines of the real reader, in any
// section; the good ones around them work, and a new read starts afresh.
TEST_F(ConditionCheck, BadConditionLinesAreInvalidIniLines) {
  EXPECT_EQ(loadIni("AcceptCondition From = boss\n"
                    "[Other]\n"
                    "RejectCondition Subject virus\n"
                    "[Daemon]\n"
                    "RejectCondition (Subject = a\n"
                    "RejectPartCondition NO\n"
                    "RejectCondition Subject = \"(\"\n"
                    "RejectCondition Subject = virus\n"),
            4);
  EXPECT_EQ(badLines(), (BadLines{{3, "Subject virus\n"},
                                  {5, "(Subject = a\n"},
                                  {6, "NO\n"},
                                  {7, "Subject = \"(\"\n"}}));
  EXPECT_EQ(check(mail({"From: boss", "Subject: virus"})), 0);
  EXPECT_EQ(check(mail({"From: other", "Subject: virus"})), 0x20000);
  EXPECT_EQ(loadIni("[Daemon]\nLogTime = No\n"), 0);
  EXPECT_EQ(check(mail({"From: other", "Subject: virus"})), 0);
}

TEST_F(ConditionCheck, DebugConditionsTracesEveryStep) {
  loadIni("[Daemon]\nDebugConditions = Yes\n");
  captureFlushes();
  captured().clear();
  // The dry run at reading traces too.
  // One blank per token before where the step's evaluation began.
  ASSERT_EQ(addMessageCondition("\"From\" = \"a\" AND (NO \"To\")", 1), 1);
  EXPECT_EQ(captured(),
            (Texts{"'From' = 'a' : [1]\n", "    (\n", "      No 'To' : [1]\n", "     )\n", "1 AND 1: [1]\n"}));
  EXPECT_EQ(check(mail({"From: b"})), 0);
  EXPECT_EQ(captured(),
            (Texts{"'From' = 'a' : [0]\n", "    (\n", "      No 'To' : [1]\n", "     )\n", "0 AND 1: [0]\n"}));
}

// The walk over the parts goes as deep as the library parses: a file name
// at the deepest level is found, and in a deeper message the entity at that
// level is checked as a leaf.
std::string nestedMessage(int levels) {
  auto boundary = [](int i) { return "b" + std::to_string(i) + "x"; };
  std::string text = "Content-Type: multipart/mixed; boundary=\"" + boundary(0) + "\"\r\n\r\n";
  std::string tail;
  for (int i = 1; i < levels; ++i) {
    text += "--" + boundary(i - 1) + "\r\nContent-Type: multipart/mixed; boundary=\"" + boundary(i) + "\"\r\n\r\n";
    tail = "--" + boundary(i - 1) + "--\r\n" + tail;
  }
  return text + "--" + boundary(levels - 1) +
         "\r\nContent-Type: application/octet-stream; name=\"deep.exe\"\r\n\r\nx\r\n--" + boundary(levels - 1) +
         "--\r\n" + tail;
}

TEST_F(ConditionCheck, DeepNestingIsBounded) {
  loadConditions("RejectPartCondition FileName = \"deep\\.exe\"\n", true);
  EXPECT_EQ(check(nestedMessage(63)), 0x20000);
  loadConditions("RejectPartCondition Content-Type = \"b63x\"\n", true);
  EXPECT_EQ(check(nestedMessage(300)), 0x20000);
  loadConditions("RejectPartCondition Content-Type = \"b62x\"\n", true);
  EXPECT_EQ(check(nestedMessage(300)), 0);
}

// Text that cannot be copied for matching matches nothing; nothing else
// goes wrong for want of memory.
TEST_F(ConditionCheck, AHeaderThatCannotBeCopiedMatchesNothing) {
  if (!canMeasureAddressSpace()) GTEST_SKIP() << "no /proc/self/statm";
  loadConditions("RejectCondition Subject = virus\n");
  const std::string text = mail({"Subject: virus " + std::string(size_t{24} << 20, 'x')});
  DwMessage message(DwString(text.data(), text.size()), nullptr);
  message.Parse();
  auto checksTo = [&message](int expected) {
    return [&message, expected] { return checkConditions(0, &message, "msg") == expected; };
  };
  EXPECT_TRUE(holdsWithHeadroom(size_t{8} << 20, checksTo(0)));
  EXPECT_TRUE(holdsWithHeadroom(size_t{256} << 20, checksTo(0x20000)));
}

}  // namespace
