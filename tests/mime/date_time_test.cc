/*
 * Checks how DwDateTime and the parseRfc822Date function beneath it read, hold, convert and write
 * mail dates. Text goes in through expectParsed, which uses the class, or through parseExact,
 * which calls the parser directly. The results are compared with a Fields value, and
 * expectFellBack covers text that holds no date. Tests of writing change a date, call Compose and
 * compare the string. A date holds defaults until Parse runs, and Compose rewrites the text only
 * of a date marked modified, so the order of these calls matters throughout. Tests that depend on
 * local time set the zone through a ZoneScope first.
 */
#include "date_time.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>

#include "dw_string_text.h"
#include "memory_limit.h"
#include "zone_scope.h"

namespace {

// Expected values in the class's own units: the full year, months from 1, and the zone in minutes
// east of UTC, so -0600 is -360. An empty zoneName means the text carried no comment after its
// zone.
struct Fields {
  int year, month, day, hour, minute, second, zone;
  std::string zoneName;
};

// What a date holds before Parse has run, and again after Parse meets text without a whole date.
const Fields kDefaultDate = {1970, 1, 1, 0, 0, 0, 0, ""};

// Uses EXPECT rather than ASSERT so that one bad row reports all of its wrong fields at once. The
// context, usually the parsed text, tells which table row failed.
void expectFields(const DwDateTime& date, const Fields& want, const std::string& context) {
  EXPECT_EQ(date.Year(), want.year) << context;
  EXPECT_EQ(date.Month(), want.month) << context;
  EXPECT_EQ(date.Day(), want.day) << context;
  EXPECT_EQ(date.Hour(), want.hour) << context;
  EXPECT_EQ(date.Minute(), want.minute) << context;
  EXPECT_EQ(date.Second(), want.second) << context;
  EXPECT_EQ(date.Zone(), want.zone) << context;
  EXPECT_EQ(str(date.ZoneName()), want.zoneName) << context;
}

// Parses the text as a date body of a field, as the field does.
void expectParsed(const std::string& text, const Fields& want) {
  DwDateTime date(dw(text), nullptr);
  date.Parse();
  expectFields(date, want, text);
  // Reading a text must not count as a change, or an untouched message would have its dates
  // rewritten on the next Compose.
  EXPECT_EQ(date.IsModified(), 0) << text;
}

// The text in a heap block of exactly its length and the NUL, so that the
// sanitizer sees any byte the parser reads beyond it.
struct ExactParse {
  // Raw output of the parser, in struct tm units: tm_year counts from 1900 and tm_mon from 0.
  // January 2004 is therefore 104 and 0 here, but 2004 and 1 in Fields.
  int result;
  struct tm fields;
  int zone;
  std::string name;
};

ExactParse parseExact(const std::string& text) {
  std::unique_ptr<char[]> copy(new char[text.size() + 1]);
  memcpy(copy.get(), text.data(), text.size());
  copy[text.size()] = '\0';
  ExactParse parsed;
  // Every output is filled with a recognisable value beforehand, so a field the parser forgets to
  // write shows up as 0x55555555 and not as a plausible zero.
  memset(&parsed.fields, 0x55, sizeof parsed.fields);
  parsed.zone = 12345;
  char name[20];
  // No NUL is left in the buffer, so the parser has to write one within these 20 bytes; the
  // conversion to std::string below relies on it.
  memset(name, '#', sizeof name);
  parsed.result = parseRfc822Date(copy.get(), &parsed.fields, &parsed.zone, name, sizeof name);
  parsed.name = name;
  return parsed;
}

// Failure is more than the return value: the parser also writes 1 January 1970, zone 0 and an
// empty name. In struct tm terms the year is 70 and the month 0.
void expectFellBack(const ExactParse& parsed, const std::string& context) {
  EXPECT_EQ(parsed.result, -1) << context;
  EXPECT_EQ(parsed.fields.tm_year, 70) << context;
  EXPECT_EQ(parsed.fields.tm_mon, 0) << context;
  EXPECT_EQ(parsed.fields.tm_mday, 1) << context;
  EXPECT_EQ(parsed.fields.tm_hour, 0) << context;
  EXPECT_EQ(parsed.fields.tm_min, 0) << context;
  EXPECT_EQ(parsed.fields.tm_sec, 0) << context;
  EXPECT_EQ(parsed.zone, 0) << context;
  EXPECT_EQ(parsed.name, "") << context;
}

// The mark is what makes Compose build new text from the fields; without it the original string
// would come back. Compose must clear the mark again.
std::string composedAfterChange(DwDateTime* date) {
  date->MarkModified();
  date->Compose();
  EXPECT_EQ(date->IsModified(), 0);
  return str(date->GetString());
}


// A POSIX zone rule, where the sign counts west, so EET-2 is two hours east of UTC. M3.5.0/3 is
// the last Sunday of March at 03:00, when summer time begins; M10.5.0/4 ends it on the last Sunday
// of October at 04:00.
const char kEasternEurope[] = "EET-2EEST,M3.5.0/3,M10.5.0/4";

TEST(DateTime, FactoryMakesAnUnparsedNodeOrAsksTheHook) {
  DwDateTime parent(0);
  // The factory returns a heap object that the caller deletes. It stores the text without parsing
  // it, which is why the default fields are expected first.
  DwDateTime* date = DwDateTime::NewDateTime(dw("Mon, 5 Jan 2004 10:20:30 +0300"), &parent);
  ASSERT_NE(date, nullptr);
  EXPECT_EQ(date->ClassId(), kCidDateTime);
  EXPECT_STREQ(date->ClassName(), "DwDateTime");
  EXPECT_EQ(date->Parent(), &parent);
  EXPECT_EQ(date->IsModified(), 0);
  expectFields(*date, kDefaultDate, "unparsed");
  date->Parse();
  EXPECT_EQ(date->Day(), 5);
  delete date;

  // Static storage lets a lambda without captures name the object, and it must not be deleted like
  // the factory's own result.
  static DwDateTime hooked(0);
  DwDateTime::creationHook = [](const DwString&, DwMessageComponent*) { return &hooked; };
  EXPECT_EQ(DwDateTime::NewDateTime(dw("x"), nullptr), &hooked);
  // The hook is shared by the whole class, so leaving it set would hand this one object to every
  // later NewDateTime call in the process.
  DwDateTime::creationHook = nullptr;
}

TEST(DateTime, NewDatesHoldTheCurrentTime) {
  ZoneScope zone(kEasternEurope);
  // The clock is read before and after the three constructions, so the test holds even if a second
  // ticks over between them.
  uint32_t before = static_cast<uint32_t>(time(nullptr));
  DwDateTime utc(0);
  DwDateTime local(1);
  DwDateTime byDefault;
  uint32_t after = static_cast<uint32_t>(time(nullptr));
  for (const DwDateTime* date : {&utc, &local, &byDefault}) {
    // A date made from the clock has no text yet, so it starts out modified and the first Compose
    // writes it.
    EXPECT_EQ(date->IsModified(), 1);
    EXPECT_GE(date->ToSeconds(), before);
    EXPECT_LE(date->ToSeconds(), after);
  }
  EXPECT_EQ(utc.Zone(), 0);
  EXPECT_EQ(str(utc.ZoneName()), "UTC");
  // Which of the two offsets applies depends on the day the test is run: 120 in winter, 180 in
  // summer.
  EXPECT_TRUE(local.Zone() == 120 || local.Zone() == 180) << local.Zone();
  EXPECT_TRUE(str(local.ZoneName()) == "EET" || str(local.ZoneName()) == "EEST");
  EXPECT_EQ(byDefault.Zone(), local.Zone());
}

TEST(DateTime, CopiesTakeEveryFieldAndAssignmentMarksNothing) {
  DwDateTime parent(0);
  DwDateTime source(dw("Mon, 5 Jan 2004 10:20:30 +0300 (MSK)"), &parent);
  source.Parse();
  parent.Compose();

  DwDateTime copy(source);
  // A copy belongs to no parent, although its source does; the fields come along already parsed.
  EXPECT_EQ(copy.Parent(), nullptr);
  EXPECT_EQ(copy.ClassId(), kCidDateTime);
  expectFields(copy, {2004, 1, 5, 10, 20, 30, 180, "MSK"}, "copy");
  std::unique_ptr<DwMessageComponent> clone(source.Clone());
  ASSERT_NE(clone, nullptr);
  EXPECT_EQ(clone->ClassId(), kCidDateTime);
  expectFields(*static_cast<DwDateTime*>(clone.get()), {2004, 1, 5, 10, 20, 30, 180, "MSK"},
               "clone");

  DwDateTime targetParent(0);
  // A date made from the clock starts out modified. Composing clears that, so the check after the
  // assignment can tell whether the assignment set the mark.
  targetParent.Compose();
  DwDateTime target(dw("other"), &targetParent);
  // Assignment brings over text and fields but leaves the target under its own parent.
  target = source;
  EXPECT_EQ(target.Parent(), &targetParent);
  EXPECT_EQ(str(target.GetString()), "Mon, 5 Jan 2004 10:20:30 +0300 (MSK)");
  expectFields(target, {2004, 1, 5, 10, 20, 30, 180, "MSK"}, "assigned");
  EXPECT_EQ(targetParent.IsModified(), 0);
  // Self-assignment through a reference: the fields must survive being copied onto themselves.
  const DwDateTime& alias = target;
  target = alias;
  EXPECT_EQ(target.Day(), 5);
}

// The dates of RFC 5322 Appendix A, the obsolete ones included: what they
// mean, the instant, and the form a changed date takes.
TEST(DateTime, RfcExamplesParseAndComposeUnchanged) {
  // The instant is signed and 64 bits wide because two of the rows lie before 1970.
  const struct {
    const char* text;
    Fields want;
    int64_t instant;
    const char* composed;
  } cases[] = {
      {"Fri, 21 Nov 1997 09:55:06 -0600",
       {1997, 11, 21, 9, 55, 6, -360, ""},
       880127706,
       "Fri, 21 Nov 1997 09:55:06 -0600"},
      {"Tue, 1 Jul 2003 10:52:37 +0200",
       {2003, 7, 1, 10, 52, 37, 120, ""},
       1057049557,
       "Tue, 1 Jul 2003 10:52:37 +0200"},
      {"Thu, 13 Feb 1969 23:32:54 -0330",
       {1969, 2, 13, 23, 32, 54, -210, ""},
       -27723426,
       "Thu, 13 Feb 1969 23:32:54 -0330"},
      {"Mon, 24 Nov 1997 14:22:01 -0800",
       {1997, 11, 24, 14, 22, 1, -480, ""},
       880410121,
       "Mon, 24 Nov 1997 14:22:01 -0800"},
      {" 21 Nov 1997 10:05:43 -0600",
       {1997, 11, 21, 10, 5, 43, -360, ""},
       880128343,
       "Fri, 21 Nov 1997 10:05:43 -0600"},
      {"Thu,\r\n      13\r\n        Feb\r\n          1969\r\n      23:32\r\n"
       "               -0330 (Newfoundland Time)",
       {1969, 2, 13, 23, 32, 0, -210, "Newfoundland Time"},
       -27723480,
       "Thu, 13 Feb 1969 23:32:00 -0330 (Newfoundland Time)"},
      {"21 Nov 97 09:55:06 GMT",
       {1997, 11, 21, 9, 55, 6, 0, ""},
       880106106,
       "Fri, 21 Nov 1997 09:55:06 +0000"},
      {"Fri, 21 Nov 1997 09(comment):   55  :  06 -0600",
       {1997, 11, 21, 9, 55, 6, -360, ""},
       880127706,
       "Fri, 21 Nov 1997 09:55:06 -0600"},
  };
  for (const auto& c : cases) {
    DwDateTime parent(0);
    DwDateTime date(dw(c.text), &parent);
    // Clears the mark the parent got on construction, so the check after Parse sees only what
    // Parse does.
    parent.Compose();
    date.Parse();
    expectFields(date, c.want, c.text);
    EXPECT_EQ(parent.IsModified(), 0) << "Parse marks nothing: " << c.text;
    // ToSeconds is unsigned, so an instant before 1970 wraps: -27723426 is expected as 4267243870.
    // ToTimeT keeps the negative value.
    EXPECT_EQ(date.ToSeconds(), static_cast<uint32_t>(c.instant)) << c.text;
    EXPECT_EQ(date.ToTimeT(), static_cast<time_t>(c.instant)) << c.text;
    // Nothing has changed yet, so this Compose must leave the text exactly as it was, folds and
    // comments included. Only the marked date on the next lines takes the standard form, where GMT
    // becomes +0000 and the year 97 becomes 1997.
    date.Compose();
    EXPECT_EQ(str(date.GetString()), c.text);
    EXPECT_EQ(composedAfterChange(&date), c.composed);
  }
}

// Years are judged by value, not by digits: 0 to 49 belong to the 2000s and 50 to 99 to the 1900s,
// so 0049 is 2049 while 100 stays 100. Missing seconds count as 0. A comment before the zone is
// skipped, and the first one after it becomes the zone name, with nested parentheses and
// backslashes kept as written. A numeric zone takes four digits and ignores a fifth: +01000 is 60
// minutes. Its size is not checked, so +9999 gives 99 * 60 + 99 = 6039.
TEST(DateTime, ObsoleteAndOddFormsParse) {
  const struct {
    const char* text;
    Fields want;
  } cases[] = {
      {"Mon, 5 Jan 2004 10:20:30 +0300 (MSK)", {2004, 1, 5, 10, 20, 30, 180, "MSK"}},
      {"5 Jan 04 10:20 EST", {2004, 1, 5, 10, 20, 0, -300, ""}},
      {"5 Jan 49 10:20 GMT", {2049, 1, 5, 10, 20, 0, 0, ""}},
      {"5 Jan 50 10:20 GMT", {1950, 1, 5, 10, 20, 0, 0, ""}},
      {"5 Jan 0049 10:20 GMT", {2049, 1, 5, 10, 20, 0, 0, ""}},
      {"5 Jan 99 10:20 GMT", {1999, 1, 5, 10, 20, 0, 0, ""}},
      {"5 Jan 1999 10:20 GMT", {1999, 1, 5, 10, 20, 0, 0, ""}},
      {"5 Jan 100 10:20 GMT", {100, 1, 5, 10, 20, 0, 0, ""}},
      {"5 OCT 2004 10:20 UT", {2004, 10, 5, 10, 20, 0, 0, ""}},
      {"5 oct 2004 10:20 ut", {2004, 10, 5, 10, 20, 0, 0, ""}},
      {"5 oCt 2004 10:20 Ut", {2004, 10, 5, 10, 20, 0, 0, ""}},
      {"(x) 5 (y) Jan 2004 10:20:30 (z) +0100", {2004, 1, 5, 10, 20, 30, 60, ""}},
      {"5 (Feb) Jan 2004 10:20:30 +0100", {2004, 1, 5, 10, 20, 30, 60, ""}},
      {"5 Jan (a \\) 1999) 2004 10:20:30 +0100", {2004, 1, 5, 10, 20, 30, 60, ""}},
      {"5 Jan 2004 10:20:30 +0100 (a (nested) one)",
       {2004, 1, 5, 10, 20, 30, 60, "a (nested) one"}},
      {"5 Jan 2004 10:20:30 +0100 (a \\) b)", {2004, 1, 5, 10, 20, 30, 60, "a \\) b"}},
      {"5 Jan 2004 10:20:30 EST (Eastern) (later)", {2004, 1, 5, 10, 20, 30, -300, "Eastern"}},
      {"  Fri ,21  Nov\t1997   09 : 55 : 06   -0600  ", {1997, 11, 21, 9, 55, 6, -360, ""}},
      {"Fri,21 Nov 1997 09:55:06-0600", {1997, 11, 21, 9, 55, 6, -360, ""}},
      {"Fri, 21 Nov 1997 09:55 -0600", {1997, 11, 21, 9, 55, 0, -360, ""}},
      {"Friday, 21-Nov-1997 09:55:06 -0600", {1997, 11, 21, 9, 55, 6, -360, ""}},
      {"\xC0\xE9 21 \xFF Nov 1997 09:55:06 \x80-0600", {1997, 11, 21, 9, 55, 6, -360, ""}},
      {"21 Nov 1997 09:55:06 +01000", {1997, 11, 21, 9, 55, 6, 60, ""}},
      {"21 Nov 1997 09:55:06 + 0130", {1997, 11, 21, 9, 55, 6, 90, ""}},
      {"21 Nov 1997 09:55:06 -0000", {1997, 11, 21, 9, 55, 6, 0, ""}},
      {"21 Nov 1997 09:55:06 +9999", {1997, 11, 21, 9, 55, 6, 99 * 60 + 99, ""}},
      {"5 Jan 2004 10:20:30 +0100\r\n (Central\r\n European)",
       {2004, 1, 5, 10, 20, 30, 60, "Central\r\n European"}},
  };
  for (const auto& c : cases) expectParsed(c.text, c.want);
}

TEST(DateTime, ZoneNamesAndMilitaryLetters) {
  // A word that is not a known zone falls back to the military meaning of its first letter. So
  // "msk" is read as M, twelve hours west or -720, and "GMX" as G, or -420. Known names match at
  // the start of the word, which is why "ESTX" is still EST.
  const struct {
    const char* zone;
    int minutes;
  } words[] = {
      {"UT", 0},      {"UTC", 0},    {"ut", 0},     {"U", 480},    {"Ux", 480},   {"GMT", 0},
      {"gmt", 0},     {"GMX", -420}, {"g", -420},   {"EST", -300}, {"EDT", -240}, {"est", -300},
      {"ESTX", -300}, {"E", -300},   {"CST", -360}, {"CDT", -300}, {"C", -180},   {"cet", -180},
      {"MST", -420},  {"MDT", -360}, {"M", -720},   {"msk", -720}, {"PST", -480}, {"PDT", -420},
      {"pdt", -420},  {"P", 180},    {"Z", 0},
  };
  for (const auto& w : words)
    expectParsed(std::string("5 Jan 2004 10:20:30 ") + w.zone,
                 {2004, 1, 5, 10, 20, 30, w.minutes, ""});

  // RFC 822's single letters: A to M west (J unused), N to Y east.
  const char letters[] = "ABCDEFGHIKLMNOPQRSTUVWXY";
  const int hours[] = {-1, -2, -3, -4, -5, -6, -7, -8, -9, -10, -11, -12,
                       1,  2,  3,  4,  5,  6,  7,  8,  9,  10,  11,  12};
  // The bound comes from hours because the letters array also holds its terminating NUL and is one
  // element longer.
  for (size_t i = 0; i < sizeof hours / sizeof hours[0]; ++i)
    expectParsed(std::string("5 Jan 2004 10:20:30 ") + letters[i],
                 {2004, 1, 5, 10, 20, 30, hours[i] * 60, ""});
}

// Every cut of a good date either still holds a whole date or falls back;
// the parser never reads past the cut. Cut inside the zone's comment, the
// name is the comment's text so far.
TEST(DateTime, TruncatedDatesStayInsideTheText) {
  const struct {
    const char* text;
    const char* shortestDate;  // the shortest cut that parses; null: the whole text
    Fields want;
  } cases[] = {
      {"Mon, 5 Jan 2004 10:20:30 +0300 (MSK)",
       "Mon, 5 Jan 2004 10:20:30 +0300",
       {2004, 1, 5, 10, 20, 30, 180, "MSK"}},
      {"Fri, 21 Nov 1997 09(comment):   55  :  06 -0600",
       nullptr,
       {1997, 11, 21, 9, 55, 6, -360, ""}},
      {"5 Jan 04 10:20 EST", "5 Jan 04 10:20 E", {2004, 1, 5, 10, 20, 0, -300, ""}},
      {"Thu, 13 Feb 1969 23:32:54 -0800 (Pacific \\) time)",
       "Thu, 13 Feb 1969 23:32:54 -0800",
       {1969, 2, 13, 23, 32, 54, -480, "Pacific \\) time"}},
  };
  for (const auto& c : cases) {
    const std::string text = c.text;
    // Without a shortestDate only the whole text parses, as in the row that ends in a numeric
    // zone: losing one digit of -0600 loses the date. "EST" can be cut to "E", since that letter
    // alone also means -300.
    const size_t shortest = c.shortestDate != nullptr ? strlen(c.shortestDate) : text.size();
    // Searching from the end of the shortest date skips comments inside the date and finds the one
    // that gives the zone name.
    const size_t open = text.find('(', shortest);
    // Covers the empty prefix and the whole text as well as every cut between them.
    for (size_t cut = 0; cut <= text.size(); ++cut) {
      const std::string prefix = text.substr(0, cut);
      ExactParse parsed = parseExact(prefix);
      DwDateTime date(dw(prefix), nullptr);
      date.Parse();
      if (cut < shortest) {
        expectFellBack(parsed, prefix);
        expectFields(date, kDefaultDate, prefix);
        continue;
      }
      Fields want = c.want;
      // At cut == open the parenthesis itself is not yet in the prefix, so there is no name.
      // Beyond it, the name is whatever follows the parenthesis: the first row opens at index 31,
      // so a cut at 34 leaves "MS". The full text keeps the name from the table.
      if (open == std::string::npos || cut <= open)
        want.zoneName = "";
      else if (cut < text.size())
        want.zoneName = text.substr(open + 1, cut - open - 1);
      EXPECT_EQ(parsed.result, 0) << prefix;
      EXPECT_EQ(parsed.fields.tm_year + 1900, want.year) << prefix;
      EXPECT_EQ(parsed.fields.tm_mon + 1, want.month) << prefix;
      EXPECT_EQ(parsed.fields.tm_mday, want.day) << prefix;
      EXPECT_EQ(parsed.fields.tm_hour, want.hour) << prefix;
      EXPECT_EQ(parsed.fields.tm_min, want.minute) << prefix;
      EXPECT_EQ(parsed.fields.tm_sec, want.second) << prefix;
      EXPECT_EQ(parsed.zone, want.zone) << prefix;
      EXPECT_EQ(parsed.name, want.zoneName) << prefix;
      expectFields(date, want, prefix);
    }
  }
}

// Texts that hold no whole date, many ending inside a comment or right after
// a backslash.
TEST(DateTime, GarbageFallsBackToTheDefaultDate) {
  // Beside unfinished comments, the rows pin the accepted ranges: day 0 and 32, hour 24, minute 60
  // and second 60 are all refused. Digit strings too long for an int must be refused too and not
  // wrap into range. A numeric zone needs its four digits, and a lone J, z or a names no zone.
  const char* const texts[] = {
      "",
      " ",
      "garbage",
      "(",
      "((",
      "(\\",
      "\\",
      ")",
      "\xFF\xFE\x80\x81",
      "(5 Jan 2004 10:20:30 +0100)",
      "5 Jan 2004 10:20:30 (+0100",
      "5 Jan 2004 10:20:30 (zone\\",
      "5 Jan 2004 10:20:30 (zone\\)",
      "5 Jan 2004 10:20:30 +(0100",
      "5 Jan 2004 10:20:30 -\\",
      "5 Jan 2004 10:20:30 +(",
      "5 (Jan 2004 10:20:30 +0100",
      "5 Jan 2004 10:20:30",
      "5 Jan 2004 10:20:30 ",
      "0 Jan 2004 10:20:30 +0000",
      "32 Jan 2004 10:20:30 +0000",
      "99999999999999999999 Jan 2004 10:20:30 +0000",
      "5 Jam 2004 10:20:30 +0000",
      "5 abc Jan 2004 10:20:30 +0000",
      "5 Jan 2004 24:00:00 +0000",
      "5 Jan 2004 99999999999:20 +0000",
      "5 Jan 2004 10:60:00 +0000",
      "5 Jan 2004 10:20:60 +0000",
      "5 Jan 2004 10 20 30 +0000",
      "5 Jan 2004 10:20:30 +030",
      "5 Jan 2004 10:20:30 -03",
      "5 Jan 2004 10:20:30 J",
      "5 Jan 2004 10:20:30 z",
      "5 Jan 2004 10:20:30 a",
      "5 Jan 2004 10:20:30 \xC0",
      "5 Jan 2004 10:20:30 1",
  };
  for (const char* text : texts) {
    expectFellBack(parseExact(text), text);
    DwDateTime date(dw(text), nullptr);
    // Gives the object a complete earlier date first. If Parse merely returned on bad text, these
    // values would remain and the comparison with the default date would fail.
    date.SetFields(2004, 1, 5, 10, 20, 30, 180, "MSK");
    date.SetString(dw(text));
    date.Parse();
    expectFields(date, kDefaultDate, text);
    EXPECT_EQ(composedAfterChange(&date), "Thu, 1 Jan 1970 00:00:00 +0000") << text;
  }
}

TEST(DateTime, ParserOutputsAreOptional) {
  struct tm fields;
  memset(&fields, 0x55, sizeof fields);
  int zone = 7;
  char name[8] = "kept";
  // A null text is the one failure that leaves the outputs untouched; text without a date
  // overwrites them with the fallback, as the last check of this test shows for the name.
  EXPECT_EQ(parseRfc822Date(nullptr, &fields, &zone, name, sizeof name), -1);
  EXPECT_EQ(fields.tm_year, 0x55555555);
  EXPECT_EQ(zone, 7);
  EXPECT_STREQ(name, "kept");

  const char text[] = "Mon, 5 Jan 2004 10:20:30 +0300 (MSK)";
  EXPECT_EQ(parseRfc822Date(text, nullptr, nullptr, nullptr, 0), 0);
  // With size 0 there is no room even for the NUL, so the buffer must not be written at all.
  EXPECT_EQ(parseRfc822Date(text, nullptr, nullptr, name, 0), 0);
  EXPECT_STREQ(name, "kept");
  // Size 1 leaves room for the NUL only, so the name becomes empty.
  EXPECT_EQ(parseRfc822Date(text, &fields, nullptr, name, 1), 0);
  EXPECT_STREQ(name, "");
  EXPECT_EQ(fields.tm_mon, 0);
  EXPECT_EQ(fields.tm_wday, 0x55555555) << "only the six date fields are written";
  // The size includes the NUL, so 3 bytes hold two characters of "MSK". The parse still succeeds:
  // cutting the name is not an error.
  EXPECT_EQ(parseRfc822Date(text, nullptr, &zone, name, 3), 0);
  EXPECT_STREQ(name, "MS");
  EXPECT_EQ(zone, 180);
  strcpy(name, "kept");
  EXPECT_EQ(parseRfc822Date("garbage", nullptr, nullptr, name, sizeof name), -1);
  EXPECT_STREQ(name, "");
}

TEST(DateTime, ParseReadsUpToANulAndTextsOfAnyLength) {
  // The explicit length keeps the embedded NUL and what follows in the string: 25 characters of
  // date, the NUL and 7 of junk make 33. Parsing ends at the NUL, so no zone name is found.
  expectParsed(std::string("5 Jan 2004 10:20:30 +0100\0 (junk)", 33),
               {2004, 1, 5, 10, 20, 30, 60, ""});
  // Here the NUL cuts off the time and zone, and what is left is no whole date.
  expectParsed(std::string("5 Jan 2004\0 10:20:30 +0100", 26), kDefaultDate);

  // Either side of the stack buffer's size, and far beyond it.
  const std::string date = "5 Jan 2004 10:20:30 +0100 (";
  for (size_t length : {79u, 80u, 81u, 5000u}) {
    // The opening part is 27 characters long, so for length 79 this adds 51 of x and the closing
    // parenthesis. Whatever the length of the comment, only 19 characters of it become the zone
    // name.
    std::string text = date + std::string(length - date.size() - 1, 'x') + ")";
    ASSERT_EQ(text.size(), length);
    expectParsed(text, {2004, 1, 5, 10, 20, 30, 60, std::string(19, 'x')});
  }
  // Twenty digits go in and nineteen come out, as the name is cut to 19 characters.
  expectParsed("5 Jan 2004 10:20:30 +0100 (12345678901234567890)",
               {2004, 1, 5, 10, 20, 30, 60, "1234567890123456789"});
}


TEST(DateTime, TextThatCannotBeCopiedGivesTheDefaultDate) {
  if (!canMeasureAddressSpace()) GTEST_SKIP() << "no /proc/self/statm";
  // Eight MiB lies between the two headrooms tried below, so the parser's copy of the text fails
  // under 4 MiB and succeeds under 32 MiB.
  const size_t size = 8 << 20;
  DwString text = dw("5 Jan 2004 10:20:30 +0100 (" + std::string(size, 'x') + ")");
  ASSERT_GT(text.Length(), size);
  // Builds the check to run under the limit. The year is captured by value because the returned
  // lambda outlives this call. A result of 2004 goes with zone 60 and a 19-character name, 1970
  // with zone 0 and no name.
  auto parsesTo = [&](int year) {
    return [&text, year] {
      DwDateTime date(text, nullptr);
      // Stale values make sure that a 1970 result was written by Parse.
      date.SetFields(1999, 2, 3, 4, 5, 6, 7, "stale");
      date.Parse();
      return date.Year() == year && date.Zone() == (year == 2004 ? 60 : 0) &&
             date.ZoneName().Length() == (year == 2004 ? 19u : 0u);
    };
  };
  EXPECT_TRUE(holdsWithHeadroom(size_t{4} << 20, parsesTo(1970)));
  EXPECT_TRUE(holdsWithHeadroom(size_t{32} << 20, parsesTo(2004)));
}

TEST(DateTime, ChangedDatesComposeInOneForm) {
  // Only the remainder of the zone's hours by 24 is printed: 1500 minutes is 25 hours and comes
  // out as +0100, and INT_MIN leaves 2 hours and 8 minutes. Months wrap the same way, 0 to Dec and
  // 13 to Jan, while the year is printed as given. A year below 1000 is padded with a space to
  // four places. A null or empty name writes no parentheses.
  const struct {
    int year, month, day, hour, minute, second, zone;
    const char* name;
    const char* composed;
  } cases[] = {
      {2004, 1, 5, 10, 20, 30, 180, "MSK", "Mon, 5 Jan 2004 10:20:30 +0300 (MSK)"},
      {2004, 1, 5, 10, 20, 0, -300, nullptr, "Mon, 5 Jan 2004 10:20:00 -0500"},
      {2004, 1, 5, 10, 20, 0, 1500, "", "Mon, 5 Jan 2004 10:20:00 +0100"},
      {2004, 1, 5, 10, 20, 0, -90, nullptr, "Mon, 5 Jan 2004 10:20:00 -0130"},
      {2004, 2, 29, 23, 59, 59, 0, nullptr, "Sun, 29 Feb 2004 23:59:59 +0000"},
      {2000, 3, 1, 0, 0, 0, 0, nullptr, "Wed, 1 Mar 2000 00:00:00 +0000"},
      {1900, 3, 1, 0, 0, 0, 0, nullptr, "Thu, 1 Mar 1900 00:00:00 +0000"},
      {999, 12, 31, 0, 0, 0, 0, nullptr, "Tue, 31 Dec  999 00:00:00 +0000"},
      {2004, 0, 5, 10, 20, 30, 0, nullptr, "Fri, 5 Dec 2004 10:20:30 +0000"},
      {2004, 13, 5, 10, 20, 30, 0, nullptr, "Wed, 5 Jan 2004 10:20:30 +0000"},
      {2004, 1, 5, 10, 20, 30, INT_MIN, nullptr, "Mon, 5 Jan 2004 10:20:30 -0208"},
  };
  for (const auto& c : cases) {
    DwDateTime parent(0);
    parent.Compose();
    // Starting from a parsed, unmodified date under a composed parent means that both marks
    // checked below come from SetFields.
    DwDateTime date(dw("Tue, 1 Jul 2003 10:52:37 +0200"), &parent);
    date.Parse();
    date.SetFields(c.year, c.month, c.day, c.hour, c.minute, c.second, c.zone, c.name);
    EXPECT_EQ(date.IsModified(), 1);
    EXPECT_EQ(parent.IsModified(), 1);
    date.Compose();
    EXPECT_EQ(str(date.GetString()), c.composed);
    EXPECT_EQ(date.IsModified(), 0);
  }
}

TEST(DateTime, AbsurdFieldsStayDefined) {
  // The ends of the int range and their neighbours, where negating, adding or multiplying a field
  // would overflow.
  const int extremes[] = {INT_MIN, INT_MIN + 1, -1, 0, INT_MAX - 1, INT_MAX};
  for (int value : extremes) {
    DwDateTime date(0);
    date.SetFields(value, value, value, value, value, value, value, "x");
    EXPECT_GE(date.Weekday(), 0);
    EXPECT_LE(date.Weekday(), 6);
    // No particular result is expected; the call is here so that its arithmetic runs on these
    // values.
    date.ToSeconds();
    date.Compose();
    // Compares only the last four characters: however odd the numbers, the text must be written to
    // its end, zone name included.
    EXPECT_EQ(str(date.GetString()).substr(str(date.GetString()).size() - 4), " (x)");
    date.SetLocalFields(value, value, value, value, value, value);
    date.Compose();
  }
}

TEST(DateTime, SecondsAndZones) {
  DwDateTime date(dw(""), nullptr);
  date.SetFromSeconds(0, 0);
  expectFields(date, {1970, 1, 1, 0, 0, 0, 0, "UTC"}, "epoch");
  // Weekdays count from Sunday as 0, so 4 is a Thursday.
  EXPECT_EQ(date.Weekday(), 4);
  date.Compose();
  EXPECT_EQ(str(date.GetString()), "Thu, 1 Jan 1970 00:00:00 +0000 (UTC)");

  // 03:00 in a zone three hours east is midnight UTC, so the zone is subtracted to get the
  // instant.
  date.SetFields(1970, 1, 1, 3, 0, 0, 180, nullptr);
  EXPECT_EQ(date.ToSeconds(), 0u);
  // The last second of the library's time counts as 0, before the zone.
  date.SetFields(2106, 2, 7, 6, 28, 15, 0, nullptr);
  EXPECT_EQ(date.ToSeconds(), 0u);
  date.SetFields(2106, 2, 7, 6, 28, 15, 60, nullptr);
  // The zone is taken off after the last second has become 0, so 60 minutes give 0 - 3600, which
  // wraps to 4294963696.
  EXPECT_EQ(date.ToSeconds(), 0u - 3600u);
  date.SetFromSeconds(0xFFFFFFFFu, 0);
  expectFields(date, {2106, 2, 7, 6, 28, 15, 0, "UTC"}, "last second");

  ZoneScope zone(kEasternEurope);
  const struct {
    uint32_t instant;
    Fields local;
    const char* composed;
  } cases[] = {
      {1073290830, {2004, 1, 5, 10, 20, 30, 120, "EET"}, "Mon, 5 Jan 2004 10:20:30 +0200 (EET)"},
      {1088672400, {2004, 7, 1, 12, 0, 0, 180, "EEST"}, "Thu, 1 Jul 2004 12:00:00 +0300 (EEST)"},
      // 02:30 local is still winter time, half an hour before the change.
      {1080433800, {2004, 3, 28, 2, 30, 0, 120, "EET"}, "Sun, 28 Mar 2004 02:30:00 +0200 (EET)"},
  };
  for (const auto& c : cases) {
    DwDateTime fromSeconds(dw(""), nullptr);
    // A second argument of 1 asks for local time with its offset and name, where 0 above gave UTC.
    fromSeconds.SetFromSeconds(c.instant, 1);
    expectFields(fromSeconds, c.local, c.composed);
    fromSeconds.Compose();
    EXPECT_EQ(str(fromSeconds.GetString()), c.composed);

    DwDateTime fromTimeT(dw(""), nullptr);
    fromTimeT.SetFromTimeT(static_cast<time_t>(c.instant), 1);
    expectFields(fromTimeT, c.local, c.composed);

    DwDateTime parent(0);
    parent.Compose();
    DwDateTime local(dw(""), &parent);
    // No zone is passed in: it has to be worked out from the date itself, which makes January 120
    // and July 180. Turning the fields back into seconds then confirms that the right offset was
    // chosen.
    local.SetLocalFields(c.local.year, c.local.month, c.local.day, c.local.hour, c.local.minute,
                         c.local.second);
    expectFields(local, c.local, c.composed);
    EXPECT_EQ(local.ToSeconds(), c.instant) << c.composed;
    EXPECT_EQ(parent.IsModified(), 1);
  }
}

// Against the C library, one sample every few hours over the whole range of
// a 32-bit time_t: fields, weekday, instant, the composed text (names from
// strftime) and that text parsed back.
TEST(DateTime, RoundTripsAgreeWithTheCLibrary) {
  // About two hours and 47 minutes. The step shares no factor with the 86400 seconds of a day, so
  // the samples drift through the hours, minutes and seconds instead of repeating a few times of
  // day.
  const uint32_t step = 10007;
  for (uint32_t t = 0; t <= uint32_t{INT32_MAX} - step; t += step) {
    time_t unixTime = static_cast<time_t>(t);
    struct tm want;
    ASSERT_NE(gmtime_r(&unixTime, &want), nullptr);
    DwDateTime date(dw(""), nullptr);
    date.SetFromSeconds(t, 0);
    // ASSERT stops at the first wrong sample; there are over 200,000, and a systematic error would
    // otherwise flood the output.
    ASSERT_EQ(date.Year(), want.tm_year + 1900) << t;
    ASSERT_EQ(date.Month(), want.tm_mon + 1) << t;
    ASSERT_EQ(date.Day(), want.tm_mday) << t;
    ASSERT_EQ(date.Hour(), want.tm_hour) << t;
    ASSERT_EQ(date.Minute(), want.tm_min) << t;
    ASSERT_EQ(date.Second(), want.tm_sec) << t;
    ASSERT_EQ(date.Weekday(), want.tm_wday) << t;
    ASSERT_EQ(date.ToSeconds(), t);

    // The text is put together in three pieces because strftime's %d would pad the day to two
    // digits, whereas Compose writes 5 and not 05.
    char head[8], tail[40];
    ASSERT_GT(strftime(head, sizeof head, "%a, ", &want), 0u);
    ASSERT_GT(strftime(tail, sizeof tail, " %b %Y %H:%M:%S +0000 (UTC)", &want), 0u);
    date.Compose();
    const std::string text = str(date.GetString());
    ASSERT_EQ(text, head + std::to_string(want.tm_mday) + tail);

    DwDateTime back(date.GetString(), nullptr);
    back.Parse();
    ASSERT_EQ(back.ToSeconds(), t) << text;
    ASSERT_EQ(str(back.ZoneName()), "UTC") << text;

    // The same fields in another zone: the instant moves by the zone.
    const int zone = static_cast<int>(t % 1681) - 840;
    // timegm may adjust the struct it is given, so it works on a copy. The check confirms that the
    // fields used below stand for t in UTC.
    struct tm fields = want;
    ASSERT_EQ(timegm(&fields), unixTime);
    back.SetFields(want.tm_year + 1900, want.tm_mon + 1, want.tm_mday, want.tm_hour, want.tm_min,
                   want.tm_sec, zone, nullptr);
    // The zone runs from -840 to 840 minutes, fourteen hours either way. The subtraction is
    // unsigned and may wrap early in 1970: t = 10007 gets zone 762, and 10007 - 45720 is expected
    // as 4294931583.
    ASSERT_EQ(back.ToSeconds(), static_cast<uint32_t>(t - zone * 60)) << t << " " << zone;
  }
}

// Beyond a signed 32-bit time_t the library's unsigned time goes on to 2106.
TEST(DateTime, UnsignedSecondsRoundTripTo2106) {
  // The counter is 64 bits wide because a 32-bit one could never exceed UINT32_MAX and the loop
  // would not end. The last sample falls 1461 seconds short of that value, so it misses the final
  // second, which ToSeconds gives as 0.
  for (uint64_t t = uint64_t{INT32_MAX} + 1; t <= UINT32_MAX; t += 10007) {
    DwDateTime date(dw(""), nullptr);
    date.SetFromSeconds(static_cast<uint32_t>(t), 0);
    date.Compose();
    DwDateTime back(date.GetString(), nullptr);
    back.Parse();
    ASSERT_EQ(back.ToSeconds(), static_cast<uint32_t>(t)) << str(date.GetString());
  }
}

}  // namespace
