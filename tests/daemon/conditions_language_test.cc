#include "conditions.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "memory.h"

namespace {

using Texts = std::vector<std::string>;

Texts tokens(const std::string& text) {
  Texts result;
  uint32_t position = 0;
  char error[kConditionErrorSize] = "";
  for (char* token = nextConditionToken(text.c_str(), &position, error, sizeof error); token != nullptr;
       token = nextConditionToken(text.c_str(), &position, error, sizeof error)) {
    result.push_back(token);
    freeBlock(token);
  }
  EXPECT_STREQ(error, "");
  return result;
}

TEST(ConditionTokens, KeywordsQuotesAndStrings) {
  struct Case {
    const char* text;
    Texts expected;
  };
  const Case cases[] = {
      {"Subject = virus", {"Subject", "=", "virus"}},
      {"\"Subject\"=\"a b\" AND From!=x", {"Subject", "=", "a b", "AND", "From", "!=", "x"}},
      {"(NO \"X-Mailer\")", {"(", "NO", "X-Mailer", ")"}},
      // An unquoted value runs on through blanks and swallows AND.
      {"Subject = a AND b", {"Subject", "=", "a AND b"}},
      // Keywords in any case, only before a blank or the end.
      {"and Or no NOTE ORx", {"and", "Or", "no", "NOTE ORx"}},
      {"\"a \\\"b\\\" c\"", {"a \\\"b\\\" c"}},
      {"\"  x  \" y", {"  x  ", "y"}},
      {"x\ty\n", {"x", "y"}},
      {"!a != b", {"!a", "!=", "b"}},
      {"\"no end", {"no end"}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(tokens(c.text), c.expected) << c.text;
}

struct Compiled {
  int count;
  std::string error;
  bool slotsEmpty;
};

Compiled compile(const std::string& text) {
  ConditionToken program[kConditionSlots];
  char error[kConditionErrorSize];
  Compiled result;
  result.count = parseCondition(text.c_str(), program, kConditionSlots, error, sizeof error);
  result.error = error;
  result.slotsEmpty = true;
  for (const ConditionToken& slot : program) result.slotsEmpty = result.slotsEmpty && slot.text == nullptr;
  freeConditionProgram(program, kConditionSlots);
  return result;
}

std::string quotedOperands(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += std::string(i > 0 ? " AND " : "") + "\"H" + std::to_string(i) + "\" = \"v\"";
  return text;
}

TEST(ConditionCompile, CountsAndErrors) {
  struct Case {
    std::string text;
    int count;
    const char* error;
  };
  const Case cases[] = {
      {"Subject = virus", 3, ""},
      {"NO From", 2, ""},
      {"\"From\" = \"a\" and \"To\" != \"b\"", 7, ""},
      {"(NO \"X\") OR (Subject = x)", 10, ""},
      {"Subject = x AND y", 3, ""},  // one value
      {"NO", 0, "no header after 'No'"},
      {"(Subject = a", 0, "'(' and ')' mismatch"},
      {"Subject = a)", 0, "'(' missing"},
      {") Subject = a", 0, "'(' missing"},
      {"Subject virus", 0, "no '=', '!=' or rule after header"},
      {"Subject = (", 0, "'(' can not follow '='"},
      {"Subject = \"x\" AND", 0, "unexpected end of expression"},
      {"", 0, "unexpected end of expression"},
      {"Subject = a AND From = b", 0, "invalid token '='\n"},
      {"Subject = \"a(\"", 0, "Regexp compilation error: a("},
      // Tokens are classified by their text, quoted or not.
      {"Subject = \"(\"", 0, "'(' can not follow '='"},
      {"\"From\" = \"a\" \"and\" \"To\" = \"b\"", 7, ""},
      {quotedOperands(32), 127, ""},
      {quotedOperands(43), 0, "expression is too long"},
      // The start admits only what may follow '('.
      {"AND Subject = x", 0, "'AND' can not begin an expression"},
      {"= x", 0, "'=' can not begin an expression"},
      // An empty quoted value would end the expression there.
      {"\"Subject\" = \"\" OR From = x", 0, "empty string"},
      {"NO \"\" \"From\"", 0, "empty string"},
      {"\"Subject\" = \"x\" \"\"  \n", 3, ""},
  };
  for (const Case& c : cases) {
    Compiled result = compile(c.text);
    EXPECT_EQ(result.count, c.count) << c.text;
    EXPECT_EQ(result.error, c.error) << c.text;
    EXPECT_TRUE(result.slotsEmpty || c.count > 0) << c.text;
  }
}

// Each expression keeps the cache entry its dry run compiled, the one entry
// of its text for the life of the process: a later program of the same text
// (a reread of the file) gets it again, and a freed or failed program keeps
// none.
TEST(ConditionCompile, EachExpressionKeepsItsCompiledEntry) {
  ConditionToken program[kConditionSlots];
  char error[kConditionErrorSize];
  ASSERT_EQ(parseCondition("(Subject = \"a.c\") OR From != \"x\" OR To = \"a.c\"", program, kConditionSlots, error,
                           sizeof error),
            13);
  for (int i = 0; i < kConditionSlots; ++i) {
    EXPECT_EQ(program[i].regex != nullptr, i == 3 || i == 8 || i == 12) << i;
  }
  EXPECT_EQ(program[3].regex, program[12].regex);
  const RegexEntry* entry = program[3].regex;
  freeConditionProgram(program, kConditionSlots);
  for (const ConditionToken& slot : program) EXPECT_EQ(slot.regex, nullptr);
  ASSERT_EQ(parseCondition("NO \"To\" OR Subject != \"a.c\"", program, kConditionSlots, error, sizeof error), 6);
  EXPECT_EQ(program[5].regex, entry);
  freeConditionProgram(program, kConditionSlots);
  EXPECT_EQ(parseCondition("Subject = \"x\" OR From = \"b(\"", program, kConditionSlots, error, sizeof error), 0);
  for (const ConditionToken& slot : program) EXPECT_EQ(slot.regex, nullptr);
  freeConditionProgram(program, kConditionSlots);
}

}  // namespace
