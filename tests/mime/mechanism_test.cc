/*
 * Checks DwMechanism, the field body that holds a transfer encoding. Parse turns the keyword into
 * a code and leaves the text as it is; SetEncoding goes the other way and writes the text at once,
 * so Compose has only the modified flag to clear. The codes are those of the keyword tables, where
 * 0 stands for empty text and 1 for an unknown keyword.
 */
#include "mechanism.h"

#include <gtest/gtest.h>

#include <string>

#include "body_test_util.h"
#include "codec_test_util.h"
#include "keyword_tables.h"

namespace {

TEST(Mechanism, ReadsTheTransferEncoding) {
  const struct {
    const char* text;
    int code;
  } rows[] = {
      {"base64", 6},
      {"BASE64", 6},
      {"Base64", 6},
      {"quoted-printable", 5},
      {"QUOTED-PRINTABLE", 5},
      {"x-uue", 7},
      {"X-UUE", 7},
      {"UUEncode", 7},
      {"7bit", 2},
      {"8BIT", 3},
      {"Binary", 4},
      {"", 0},
      {"gzip", 1},
      // Texts that only begin like a keyword are unknown.
      {"7-bit", 1},
      {"b", 1},
      {"base", 1},
      {"base64x", 1},
      {"x-uuencode", 1},
      {"\xC2\xA0" "base64", 1},
  };
  for (const auto& r : rows) {
    DwMechanism m(DwString(r.text), nullptr);
    m.Parse();
    EXPECT_EQ(m.Encoding(), r.code) << r.text;
    EXPECT_EQ(m.IsModified(), 0);
    m.Compose();
    EXPECT_EQ(str(m.GetString()), r.text);
    // The lambda reduces a parsed body to its code, which is the result compared for the prefixes.
    expectPrefixesAlike<DwMechanism>(r.text,
                                     [](const DwMechanism& p) { return std::to_string(p.Encoding()); });
  }
}

// The keyword stands between blanks, line breaks and comments (nested, with
// quoted pairs); anything else beside it leaves it unknown.
TEST(Mechanism, ReadsTheKeywordPastBlanksAndComments) {
  // An unclosed comment or quoted string after the keyword is tolerated, but a second word, a
  // stray ")" or a ";" makes the code 1. Blanks alone also give 1, unlike the empty text, which
  // gives 0.
  const struct {
    const char* text;
    int code;
  } rows[] = {
      {"quoted-printable ", 5},
      {" \t7bit\t", 2},
      {"base64 (sent by x)", 6},
      {"(c) quoted-printable", 5},
      {"(a)(b)8bit(c)", 3},
      {"base64 (sent (as \\) base64) too)", 6},
      {"base64\r\n (folded)", 6},
      {"base64 (never closed", 6},
      {"base64 \"never closed", 6},
      {"x-token (c)", 1},
      {"(only a comment)", 1},
      {"  ", 1},
      {"base64 x", 1},
      {"base 64", 1},
      {"base64(c)x", 1},
      {"base64;", 1},
      {"base64 ) ", 1},
      {"\"base64\"", 1},
      {"\"x\" base64", 1},
      {"base64 \\", 1},
  };
  for (const auto& r : rows) {
    DwMechanism m(DwString(r.text), nullptr);
    m.Parse();
    EXPECT_EQ(m.Encoding(), r.code) << r.text;
    EXPECT_EQ(str(m.GetString()), r.text) << "the text stays as it is";
    expectPrefixesAlike<DwMechanism>(r.text,
                                     [](const DwMechanism& p) { return std::to_string(p.Encoding()); });
  }
}

TEST(Mechanism, SetEncodingWritesTheKeyword) {
  MarkRecorder field;
  DwMechanism m(DwString("7bit"), &field);
  m.Parse();
  // The order of the rows matters. Codes 1, 0 and 99 have no keyword, so the text of the row
  // before stays while the code changes: after 6, setting 1 still shows "base64".
  const struct {
    int code;
    const char* text;
  } rows[] = {{6, "base64"}, {1, "base64"}, {5, "quoted-printable"}, {0, "quoted-printable"},
              {7, "x-uue"},  {2, "7bit"},   {3, "8bit"},             {4, "binary"},
              {99, "binary"}};
  for (const auto& r : rows) {
    // Clears the mark of the round before, so the check below sees the mark that this SetEncoding
    // makes.
    field.Compose();
    ASSERT_EQ(m.SetEncoding(r.code), 0);
    EXPECT_EQ(m.Encoding(), r.code);
    EXPECT_EQ(str(m.GetString()), r.text) << r.code;
    EXPECT_EQ(m.IsModified(), 1);
    EXPECT_EQ(field.IsModified(), 1);
    m.Compose();
    EXPECT_EQ(str(m.GetString()), r.text) << "Compose never writes the text";
    EXPECT_EQ(m.IsModified(), 0);
  }
}

TEST(Mechanism, CopiesAndFactory) {
  MarkRecorder field;
  DwMechanism* m = DwMechanism::NewMechanism(DwString("base64"), &field);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->Encoding(), 0) << "not parsed";
  EXPECT_EQ(m->ClassId(), 6);
  EXPECT_STREQ(m->ClassName(), "DwMechanism");
  m->Parse();
  // The clone carries the parsed code without a new Parse and starts without a parent.
  DwMessageComponent* clone = m->Clone();
  ASSERT_NE(clone, nullptr);
  EXPECT_EQ(static_cast<DwMechanism*>(clone)->Encoding(), kCteBase64);
  EXPECT_EQ(clone->Parent(), nullptr);
  DwMechanism target(DwString("7bit"), &field);
  // Assignment takes text and code but keeps the target's own parent.
  target = *m;
  EXPECT_EQ(target.Encoding(), kCteBase64);
  EXPECT_EQ(str(target.GetString()), "base64");
  EXPECT_EQ(target.Parent(), &field);
  delete clone;
  delete m;
}

}  // namespace
