#include "tokenizer.h"

#include <stdio.h>

#include <string>

#include <gtest/gtest.h>

#include "dw_string_text.h"

namespace {

// One token as a letter and its text in braces, bytes outside the printable
// ASCII range as \xNN: "A{Ab} Q{"Cd"} S{<}".
std::string render(int type, const DwString& text) {
  const char* letters = "ENSACQDTK";  // kTokenError to kTokenMimeToken
  std::string out(1, type >= kTokenError && type <= kTokenMimeToken ? letters[type + 1] : '?');
  out += '{';
  for (unsigned char c : str(text)) {
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out + '}';
}

// Every token up to the end token, which is left out.
template <class Tokenizer>
std::string tokenize(const DwString& source) {
  Tokenizer tokenizer(source);
  std::string out;
  for (int guard = 0; guard < 1000 && tokenizer.TokenType() != kTokenNull; ++guard) {
    if (!out.empty()) out += ' ';
    out += render(tokenizer.TokenType(), tokenizer.TokenText());
    tokenizer.Advance();
  }
  EXPECT_EQ(tokenizer.TokenType(), kTokenNull) << "no end token";
  EXPECT_TRUE(tokenizer.TokenText().IsEmpty());
  // The end stays the end.
  EXPECT_EQ(tokenizer.Advance(), kTokenNull);
  return out;
}

struct TokenCase {
  std::string text;
  std::string tokens;
};

// --- RFC 822 ---------------------------------------------------------------------

const TokenCase kRfc822Cases[] = {
    {R"(Ab "Cd" <ef.gh>)", R"(A{Ab} Q{"Cd"} S{<} A{ef} S{.} A{gh} S{>})"},
    // Address texts after the examples of RFC 822, appendix A.
    {"\":sysmail\"@  Some-Group. Some-Org,\r\n Muhammed.(I am  the greatest) Ali @(the)Vegas.WBA",
     R"(Q{":sysmail"} S{@} A{Some-Group} S{.} A{Some-Org} S{,} A{Muhammed} S{.} )"
     R"(C{(I am  the greatest)} A{Ali} S{@} C{(the)} A{Vegas} S{.} A{WBA})"},
    {"Important folk:\r\n\tTom Softwood <Balsa@Tree.Root>,\r\n\t\"Sam \\\"the\\\" Irving\" <Sam@Bay>;",
     R"(A{Important} A{folk} S{:} A{Tom} A{Softwood} S{<} A{Balsa} S{@} A{Tree} S{.} A{Root} )"
     R"(S{>} S{,} Q{"Sam \"the\" Irving"} S{<} A{Sam} S{@} A{Bay} S{>} S{;})"},
    {"<1234.5678@local.machine.example>",
     "S{<} A{1234} S{.} A{5678} S{@} A{local} S{.} A{machine} S{.} A{example} S{>}"},
    {"jdoe@[10.0.0.1]", "A{jdoe} S{@} D{[10.0.0.1]}"},
    // Escapes inside delimited tokens, and nesting of comments only.
    {R"("a\"b")", R"(Q{"a\"b"})"},
    {"(a (b) c) x", "C{(a (b) c)} A{x}"},
    {R"((a \) b) x)", R"(C{(a \) b)} A{x})"},
    {"[a[b]c", "D{[a[b]} A{c}"},
    {"[a\\]b]", "D{[a\\]b]}"},
    {"\"a\r\n b\"", "Q{\"a\\x0D\\x0A b\"}"},
    // Bytes above 0x7F belong to atoms; control bytes separate like blanks.
    {"caf\xE9 \xFF\x80", "A{caf\\xE9} A{\\xFF\\x80}"},
    {std::string("\x01\x02 a\x7F" "b\tc\0d", 10), "A{a} A{b} A{c} A{d}"},
    {"a\\b", "A{a} S{\\} A{b}"},
    {"a/b=c?d", "A{a/b=c?d}"},
    {"", ""},
    {" \t\r\n \x01", ""},
    {"..,,", "S{.} S{.} S{,} S{,}"},
    // Truncated input: the error token is empty and ends the text.
    {"\"", "E{}"},
    {"\"abc", "E{}"},
    {"x \"abc", "A{x} E{}"},
    {"\"abc\\", "E{}"},
    {"\"abc\\\"", "E{}"},
    {"(a (b)", "E{}"},
    {"(abc\\", "E{}"},
    {"x (", "A{x} E{}"},
    {"[1.2", "E{}"},
    {"[1.2\\]", "E{}"},
    {"a, (b) \"c", "A{a} S{,} C{(b)} E{}"},
};

TEST(Rfc822Tokenizer, HeaderTexts) {
  for (const TokenCase& c : kRfc822Cases)
    EXPECT_EQ(tokenize<DwRfc822Tokenizer>(dw(c.text)), c.tokens) << c.text;
}

// --- RFC 2045 --------------------------------------------------------------------

const TokenCase kRfc2045Cases[] = {
    {R"(text/plain; charset="us-ascii")",
     R"(K{text} T{/} K{plain} T{;} K{charset} T{=} Q{"us-ascii"})"},
    // Header bodies after the examples of RFC 2045 and RFC 2046.
    {"text/plain; charset=us-ascii (Plain text)",
     "K{text} T{/} K{plain} T{;} K{charset} T{=} K{us-ascii} C{(Plain text)}"},
    {"message/external-body; access-type=local-file;\r\n\tname=\"/u/nsb/Me.jpeg\"",
     R"(K{message} T{/} K{external-body} T{;} K{access-type} T{=} K{local-file} T{;} )"
     R"(K{name} T{=} Q{"/u/nsb/Me.jpeg"})"},
    {"multipart/mixed; boundary=\"----=_Part_0_1.2\"",
     R"(K{multipart} T{/} K{mixed} T{;} K{boundary} T{=} Q{"----=_Part_0_1.2"})"},
    {"attachment; filename=report.v2.pdf", "K{attachment} T{;} K{filename} T{=} K{report.v2.pdf}"},
    {"=?koi8-r?B?8NLJ?=", "T{=} T{?} K{koi8-r} T{?} K{B} T{?} K{8NLJ} T{?} T{=}"},
    {"a@b.c <d>", "K{a} T{@} K{b.c} T{<} K{d} T{>}"},
    {"name=\xF0\xD2\xC9", "K{name} T{=} K{\\xF0\\xD2\\xC9}"},
    {"x [1.2] y", "K{x} D{[1.2]} K{y}"},
    {std::string("\0\x01;;\x80==", 7), "T{;} T{;} K{\\x80} T{=} T{=}"},
    {"\t\r\n", ""},
    // Truncated input.
    {"text/plain; name=\"abc", "K{text} T{/} K{plain} T{;} K{name} T{=} E{}"},
    {"text/plain (comment", "K{text} T{/} K{plain} E{}"},
    {"a; b=\"x\\", "K{a} T{;} K{b} T{=} E{}"},
    {"a [", "K{a} E{}"},
};

TEST(Rfc1521Tokenizer, HeaderTexts) {
  for (const TokenCase& c : kRfc2045Cases)
    EXPECT_EQ(tokenize<DwRfc1521Tokenizer>(dw(c.text)), c.tokens) << c.text;
}

// --- Shared behaviour ------------------------------------------------------------

// The source is a view into a longer buffer: a scan that looked past its
// length would find the closing bytes behind it.
TEST(Tokenizers, StayInsideASourceViewOfALongerBuffer) {
  DwString whole("\"abc\" (c) [d] word rest");
  struct {
    size_t length;
    const char* tokens;
  } cases[] = {
      {4, "E{}"},                       // "abc
      {5, R"(Q{"abc"})"},               // "abc"
      {8, R"(Q{"abc"} E{})"},           // "abc" (c
      {12, R"(Q{"abc"} C{(c)} E{})"},   // "abc" (c) [d
      {16, R"(Q{"abc"} C{(c)} D{[d]} A{wo})"},
  };
  for (const auto& c : cases) {
    DwString view = whole.SubStr(0, c.length);
    EXPECT_EQ(tokenize<DwRfc822Tokenizer>(view), c.tokens) << c.length;
  }
  DwString mime("ab;cd");
  EXPECT_EQ(tokenize<DwRfc1521Tokenizer>(mime.SubStr(0, 1)), "K{a}");
}

TEST(Tokenizers, FromCString) {
  DwRfc822Tokenizer a("x y");
  EXPECT_EQ(render(a.TokenType(), a.TokenText()), "A{x}");
  DwRfc1521Tokenizer b("x/y");
  EXPECT_EQ(b.Advance(), kTokenTSpecial);
  DwRfc822Tokenizer none(static_cast<const char*>(nullptr));
  EXPECT_EQ(none.TokenType(), kTokenNull);
}

TEST(Tokenizers, RewindScansTheFirstTokenAgain) {
  DwRfc822Tokenizer rfc822(" a <b>");
  while (rfc822.Advance() != kTokenNull) {}
  EXPECT_EQ(rfc822.Rewind(), kTokenAtom);
  EXPECT_EQ(str(rfc822.TokenText()), "a");
  EXPECT_EQ(rfc822.Advance(), kTokenSpecial);

  DwRfc1521Tokenizer mime("\"x");
  EXPECT_EQ(mime.TokenType(), kTokenError);
  EXPECT_EQ(mime.Advance(), kTokenNull);
  EXPECT_EQ(mime.Rewind(), kTokenError);
}

// Unwrapping, seen through the token text and through the span of the moved
// token position.
TEST(Tokenizers, UnwrapTokenDropsDelimitersOfDelimitedTokensOnly) {
  const struct {
    const char* text;
    int type;
    const char* unwrapped;
  } cases[] = {
      {"\"abc\"", kTokenQuotedString, "abc"},
      {"\"a\\\"b\"", kTokenQuotedString, "a\\\"b"},
      {"(a (b) c)", kTokenComment, "a (b) c"},
      {"[1.2.3.4]", kTokenDomainLiteral, "1.2.3.4"},
      {"\"\"", kTokenQuotedString, ""},
      {"()", kTokenComment, ""},
      {"abc", kTokenAtom, "abc"},
      {"<", kTokenSpecial, "<"},
      {"\"abc", kTokenError, ""},
  };
  for (const auto& c : cases) {
    DwString source(c.text);
    DwRfc822Tokenizer tokenizer(source);
    ASSERT_EQ(tokenizer.TokenType(), c.type) << c.text;
    tokenizer.UnwrapToken();
    EXPECT_EQ(str(tokenizer.TokenText()), c.unwrapped) << c.text;
    DwTokenString span(source);
    span.StartAt(tokenizer);
    EXPECT_EQ(str(span.Text()), c.unwrapped) << c.text;
  }
  DwRfc1521Tokenizer mime("(note) x");
  mime.UnwrapToken();
  EXPECT_EQ(str(mime.TokenText()), "note");
  mime.UnwrapToken();  // "note" no longer starts or ends with a parenthesis
  EXPECT_EQ(str(mime.TokenText()), "note");
}

// --- DwTokenString ---------------------------------------------------------------

TEST(TokenString, SpansKeepTheSourceSpacing) {
  DwString source("John \r\n Doe <jd> , next");
  DwRfc822Tokenizer tokenizer(source);
  DwTokenString span(source);
  EXPECT_TRUE(span.Text().IsEmpty());
  span.StartAt(tokenizer);
  EXPECT_EQ(str(span.Text()), "John");
  tokenizer.Advance();  // Doe
  tokenizer.Advance();  // <
  span.ExtendUpTo(tokenizer);
  EXPECT_EQ(str(span.Text()), "John \r\n Doe ");
  tokenizer.Advance();  // jd
  tokenizer.Advance();  // >
  span.ExtendThrough(tokenizer);
  EXPECT_EQ(str(span.Text()), "John \r\n Doe <jd>");
  tokenizer.Advance();  // ,
  span.ExtendUpTo(tokenizer);
  EXPECT_EQ(str(span.Text()), "John \r\n Doe <jd> ");

  // A token before the span's start changes nothing.
  tokenizer.Advance();  // next
  span.StartAt(tokenizer);
  tokenizer.Rewind();
  span.ExtendThrough(tokenizer);
  EXPECT_EQ(str(span.Text()), "next");
  span.ExtendUpTo(tokenizer);
  EXPECT_EQ(str(span.Text()), "next");
}

// The end token stands at the end of the source, behind trailing blanks; an
// error token at its opening byte, with the end behind it.
TEST(TokenString, EndAndErrorTokens) {
  DwString source("a b  ");
  DwRfc822Tokenizer tokenizer(source);
  DwTokenString span(source);
  span.StartAt(tokenizer);
  while (tokenizer.Advance() != kTokenNull) {}
  span.ExtendUpTo(tokenizer);
  EXPECT_EQ(str(span.Text()), "a b  ");
  span.StartAt(tokenizer);
  EXPECT_TRUE(span.Text().IsEmpty());

  DwString broken("x y (z");
  DwRfc1521Tokenizer mime(broken);
  DwTokenString piece(broken);
  piece.StartAt(mime);
  mime.Advance();
  ASSERT_EQ(mime.Advance(), kTokenError);
  piece.ExtendThrough(mime);
  EXPECT_EQ(str(piece.Text()), "x y ");
  DwTokenString empty(broken);
  empty.StartAt(mime);
  EXPECT_TRUE(empty.Text().IsEmpty());
  ASSERT_EQ(mime.Advance(), kTokenNull);
  piece.ExtendUpTo(mime);
  EXPECT_EQ(str(piece.Text()), "x y (z");
}

}  // namespace
