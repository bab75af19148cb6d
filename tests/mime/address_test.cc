/*
 * Checks how address texts are cut into pieces, read into mailboxes, groups and lists, changed,
 * copied and written out again. Parse fills the fields and leaves a node unmodified; Compose then
 * returns the original text until a setter or MarkModified marks the node, after which it writes
 * the fields. A mark on an element also makes the list or group around it rebuild, while unmarked
 * neighbours keep their text. Expected results are short descriptions: "[name]route:local@domain"
 * for a mailbox, "{name}(members)" for a group, with "!" before an invalid one and " | " between
 * elements.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "address_list.h"
#include "address_parsers.h"
#include "address_test_util.h"
#include "codec_test_util.h"
#include "group.h"
#include "mailbox.h"
#include "mailbox_list.h"

namespace {

// "G:", "M:" or "N:" and the text of every piece, joined by " / ".
template <class Parser>
std::string pieces(Parser& parser, const DwString& (Parser::*text)() const) {
  // A parser stands on its first piece as soon as it is built, so the loop reads before it calls
  // Next. The accessor is passed as a member pointer because the two parsers name theirs
  // differently.
  std::string out;
  for (; !parser.IsEnd(); parser.Next()) {
    const char* kind = parser.Type() == AddressPieceType::Group ? "G:"
                       : parser.IsNull()                        ? "N:"
                                                                : "M:";
    // The conversion of kind to std::string is needed: without it the first "+" would have two
    // character pointers as operands, which does not compile.
    out += (out.empty() ? "" : " / ") + std::string(kind) + str((parser.*text)());
  }
  return out;
}

// The two parsers differ only on groups. "Team: a@b, c@d;, e@f" is two pieces to the address
// parser, which keeps the group whole, and three to the mailbox parser, whose second piece is
// "c@d;". White space before a piece is skipped but kept behind it. An empty element between
// commas is a null piece, while a comma at the end adds none: "a@b," is one piece and "," is one
// null piece.
TEST(AddressListParser, CutsAtTopLevelCommasOnly) {
  const struct {
    const char* text;
    const char* addressPieces;
    const char* mailboxPieces;
  } kCases[] = {
      {"a@b, , c@d", "M:a@b / N: / M:c@d", "M:a@b / N: / M:c@d"},
      {"Team: a@b, c@d;, e@f", "G:Team: a@b, c@d; / M:e@f", "M:Team: a@b / M:c@d; / M:e@f"},
      {"Team: a@b, c@d", "G:Team: a@b, c@d", "M:Team: a@b / M:c@d"},
      {"\"Doe, John\" <j@d>, x@y", "M:\"Doe, John\" <j@d> / M:x@y",
       "M:\"Doe, John\" <j@d> / M:x@y"},
      {"<a,b@c>, d", "M:<a,b@c> / M:d", "M:<a,b@c> / M:d"},
      {"(a, b) x@y , z", "M:(a, b) x@y  / M:z", "M:(a, b) x@y  / M:z"},
      {"x@[1,2], y", "M:x@[1,2] / M:y", "M:x@[1,2] / M:y"},
      {"<@a,@b:user@host>", "M:<@a,@b:user@host>", "M:<@a,@b:user@host>"},
      {"  a@b  ", "M:a@b  ", "M:a@b  "},
      {"a@b,", "M:a@b", "M:a@b"},
      {",", "N:", "N:"},
      {"", "", ""},
      {" \r\n\t", "", ""},
      // Unterminated tokens and a trailing backslash end at the end of the text.
      {"\"unterminated, x", "M:\"unterminated, x", "M:\"unterminated, x"},
      {"a (unterminated, b", "M:a (unterminated, b", "M:a (unterminated, b"},
      {"a@[1, b", "M:a@[1, b", "M:a@[1, b"},
      {"<a@b, c@d", "M:<a@b, c@d", "M:<a@b, c@d"},
      {"a, \"b\\", "M:a / M:\"b\\", "M:a / M:\"b\\"},
      {"a, b\\", "M:a / M:b\\", "M:a / M:b\\"},
  };
  for (const auto& c : kCases) {
    DwString text(c.text);
    DwAddressListParser addresses(text);
    EXPECT_EQ(pieces(addresses, &DwAddressListParser::AddressText), c.addressPieces) << c.text;
    DwMailboxListParser mailboxes(text);
    EXPECT_EQ(pieces(mailboxes, &DwMailboxListParser::MailboxText), c.mailboxPieces) << c.text;
  }
}

// The first piece is current before Next has been called, End stays End however often Next is
// called, and Restart returns to the first piece with its text.
TEST(AddressListParser, RestartFindsTheFirstPieceAgain) {
  DwAddressListParser parser(DwString("G: a;, b@c"));
  EXPECT_TRUE(parser.IsGroup());
  EXPECT_EQ(parser.Next(), AddressPieceType::Mailbox);
  EXPECT_EQ(parser.Next(), AddressPieceType::End);
  EXPECT_EQ(parser.Next(), AddressPieceType::End);
  EXPECT_EQ(parser.Restart(), AddressPieceType::Group);
  EXPECT_EQ(str(parser.AddressText()), "G: a;");
  DwMailboxListParser mailboxes(DwString("a, b"));
  mailboxes.Next();
  EXPECT_EQ(mailboxes.Restart(), AddressPieceType::Mailbox);
  EXPECT_EQ(str(mailboxes.MailboxText()), "a");
}

// A name before the angle brackets wins over a comment, and among several comments the last one
// gives the name. Both a local part and a domain are needed to be valid, so "local" and "@domain"
// are not. CR LF turns into one space beside the space that follows it, which is why "Jo\r\n Lo"
// reads as two spaces. An open quote takes in the rest of the text, so "\"unterminated <a@b>" has
// no address at all.
TEST(Mailbox, ParsesEveryForm) {
  const struct {
    const char* text;
    const char* parsed;
  } kCases[] = {
      {"a@b", "[]a@b"},
      {"a@b (Jo Lo)", "[Jo Lo]a@b"},
      {"a@b (first) (second)", "[second]a@b"},
      {"Jo Lo <a@b>", "[Jo Lo]a@b"},
      {"Jo <a@b> (comment)", "[Jo]a@b"},
      {"<a@b> (only a comment)", "[only a comment]a@b"},
      {"\"Doe, John\" <j@d.e>", "[\"Doe, John\"]j@d.e"},
      {"<@r,@t:a@b>", "[]@r,@t:a@b"},
      {"Jo Lo <>", "![Jo Lo]@"},
      {"a.b.c@d.e", "[]a.b.c@d.e"},
      {"\"a b\"@c", "[]\"a b\"@c"},
      {"x@[10.0.0.1]", "[]x@[10.0.0.1]"},
      {"local", "![]local@"},
      {"@domain", "![]@domain"},
      {"", "![]@"},
      // Line breaks in full names and local parts become single spaces.
      {"\"a\r\n b\"@c", "[]\"a  b\"@c"},
      {"a@b (Jo\r\n Lo)", "[Jo  Lo]a@b"},
      {"\"Jo\nLo\" <a@b>", "[\"Jo Lo\"]a@b"},
      {"Pete(A nice \\) chap) <pete(his account)@silly.test(his host)>", "[Pete]pete@silly.test"},
      {"Chris Jones <c@(Chris's host.)public.example>", "[Chris Jones]c@public.example"},
      // Unterminated pieces stop at the end of the text.
      {"<a@b", "[]a@b"},
      {"a@b (unterminated", "[]a@b"},
      {"\"unterminated <a@b>", "![]@"},
      {"Jo <@r,@t", "![Jo]@r,@t:@"},
      {"a\\", "![]a@"},
      {"a@b\\", "[]a@b"},
  };
  // Parse marks nothing, so Compose has to return the exact text here even where the fields lost
  // something, such as comments, line breaks or a trailing backslash.
  for (const auto& c : kCases) {
    DwMailbox m(DwString(c.text), nullptr);
    m.Parse();
    EXPECT_EQ(describeMailbox(m), c.parsed) << c.text;
    EXPECT_EQ(m.IsModified(), 0);
    m.Compose();
    EXPECT_EQ(str(m.GetString()), c.text);
  }
}

// White space between two encoded words is dropped, giving "ab", but beside plain text it stays,
// giving "x b". When words of different charsets meet, the first one's charset is reported, as
// utf-8 is in the third case. US-ASCII is reported as an empty charset, like a name without
// encoded words.
TEST(Mailbox, DerivesTheDecodedFullName) {
  const struct {
    const char* fullName;
    const char* decoded;
    const char* charset;
  } kCases[] = {
      {"=?koi8-r?Q?a?= =?koi8-r?Q?b?=", "ab", "koi8-r"},
      {"x =?koi8-r?Q?b?=", "x b", "koi8-r"},
      {"=?utf-8?Q?a?= plain =?koi8-r?Q?b?=", "a plain b", "utf-8"},
      {"=?US-ASCII?Q?Keith_Moore?=", "Keith Moore", ""},
      {"Jo Lo", "Jo Lo", ""},
      {"", "", ""},
  };
  for (const auto& c : kCases) {
    DwMailbox m;
    m.SetFullName(DwString(c.fullName));
    EXPECT_EQ(str(m.FullName()), c.fullName);
    // The outputs start with other content to show that they are overwritten even when the result
    // is empty.
    DwString name("stale"), charset("stale");
    m.GetDecodedFullName(name, charset);
    EXPECT_EQ(str(name), c.decoded) << c.fullName;
    EXPECT_EQ(str(charset), c.charset) << c.fullName;
    EXPECT_EQ(m.IsModified(), 1);
  }
  // The same derivation for a name that came from Parse instead of the setter; the two spaces
  // between the encoded words disappear as one space does.
  DwMailbox parsed(DwString("=?koi8-r?Q?a?=  =?koi8-r?Q?b?= <x@y>"), nullptr);
  parsed.Parse();
  DwString name, charset;
  parsed.GetDecodedFullName(name, charset);
  EXPECT_EQ(str(name), "ab");
  EXPECT_EQ(str(charset), "koi8-r");
}

// The encoding letter is accepted in either case, and 0 stores the name unencoded. In Q encoding a
// space becomes "_" and the comma "=2C", so "Doe, John" is written as "Doe=2C_John" and holds
// nothing that a list parser would cut at.
TEST(Mailbox, SetDecodedFullNameWritesAnEncodedWordSafeInAPhrase) {
  const struct {
    const char* name;
    int encoding;
    const char* fullName;
  } kCases[] = {
      {"Ivan", 'Q', "=?koi8-r?Q?Ivan?="},
      {"Ivan", 'q', "=?koi8-r?Q?Ivan?="},
      {"Ivan", 'b', "=?koi8-r?B?SXZhbg==?="},
      {"Ivan", 0, "Ivan"},
      // Commas and other specials would split the address or the phrase.
      {"Doe, John", 'Q', "=?koi8-r?Q?Doe=2C_John?="},
      {"a<b>\"c\"@d.e", 'Q', "=?koi8-r?Q?a=3Cb=3E=22c=22=40d=2Ee?="},
  };
  for (const auto& c : kCases) {
    DwMailbox m(DwString("x@y"), nullptr);
    m.Parse();
    EXPECT_EQ(m.SetDecodedFullName(DwString(c.name), DwString("koi8-r"), c.encoding), 0);
    EXPECT_EQ(str(m.FullName()), c.fullName);
    DwString name, charset;
    m.GetDecodedFullName(name, charset);
    EXPECT_EQ(str(name), c.name);
    // This holds for encoding 0 as well: the mailbox remembers the charset it was given, although
    // "Ivan" in the text does not show it.
    EXPECT_EQ(str(charset), "koi8-r");
    EXPECT_EQ(m.IsModified(), 1);
    m.Compose();

    // Written into a list and read back, it is still one mailbox of that name.
    DwAddressList list(m.GetString() + ", z@w", nullptr);
    list.Parse();
    // An unprotected comma in the name would give three addresses here, and the cast below would
    // then read the wrong piece.
    ASSERT_EQ(list.NumAddresses(), 2) << str(m.GetString());
    DwMailbox* back = static_cast<DwMailbox*>(list.AddressAt(0));
    EXPECT_EQ(describeMailbox(*back), "[" + std::string(c.fullName) + "]x@y");
    // With encoding 0 the text holds no encoded word, so there is nothing to decode back.
    if (c.encoding != 0) {
      back->GetDecodedFullName(name, charset);
      EXPECT_EQ(str(name), c.name);
    }
  }
}

// The rebuilt form is always name, then angle brackets, and without a name the brackets alone. A
// name that already is a phrase, such as Jo "Q" Lo or an encoded word, is written unchanged.
// Otherwise it is quoted, with a backslash before each quote and backslash inside: (say "hi", bye)
// becomes "say \"hi\", bye". The dot in "J. Smith" is enough to need quotes.
TEST(Mailbox, ComposesTheAngleFormAndQuotesNamesThatAreNoPhrase) {
  const struct {
    const char* text;
    const char* composed;
  } kCases[] = {
      {"a@b (Jo Lo)", "Jo Lo <a@b>"},
      {"a@b", "<a@b>"},
      {"<@r,@t:a@b>", "<@r,@t:a@b>"},
      {"\"Doe, John\" <j@d>", "\"Doe, John\" <j@d>"},
      {"=?koi8-r?Q?a?= <j@d>", "=?koi8-r?Q?a?= <j@d>"},
      // A name taken from a comment is quoted when it holds specials.
      {"a@b (Doe, John)", "\"Doe, John\" <a@b>"},
      {"a@b (J. Smith)", "\"J. Smith\" <a@b>"},
      {"a@b (say \"hi\", bye)", "\"say \\\"hi\\\", bye\" <a@b>"},
      {"a@b (back\\slash)", "\"back\\\\slash\" <a@b>"},
      {"a@b (outer (inner) text)", "\"outer (inner) text\" <a@b>"},
      {"a@b (Jo \"Q\" Lo)", "Jo \"Q\" Lo <a@b>"},
      {"a@b (Team: x;)", "\"Team: x;\" <a@b>"},
  };
  for (const auto& c : kCases) {
    DwMailbox m(DwString(c.text), nullptr);
    m.Parse();
    // Setting the domain to its own value changes no field but marks the mailbox. Without that
    // Compose would hand back the original text.
    m.SetDomain(m.Domain());
    m.Compose();
    EXPECT_EQ(str(m.GetString()), c.composed) << c.text;
    EXPECT_EQ(m.IsModified(), 0);
    EXPECT_EQ(m.IsValid(), 1);

    // Inside a list the composed text stays one address with the same parts.
    DwAddressList list(DwString(c.text) + ", z@w", nullptr);
    list.Parse();
    // Every element is marked so that the list is made of rebuilt texts and not of the original
    // pieces.
    markAllModified(list);
    list.Compose();
    DwAddressList back(list.GetString(), nullptr);
    back.Parse();
    EXPECT_EQ(validMailboxes(back), validMailboxes(list)) << str(list.GetString());
    // The count is checked besides the addresses: an unquoted "Doe, John" would be cut at its
    // comma and give a third one.
    EXPECT_EQ(back.NumAddresses(), 2) << str(list.GetString());
  }
}

// An invalid mailbox has no text to write, so Compose empties it and leaves the mark set, which
// tells the caller that the fields are not yet written. The name survives this, so setting the two
// absent parts is enough to get a full text.
TEST(Mailbox, WithoutLocalPartOrDomainComposesNothingAndStaysModified) {
  DwMailbox m(DwString("Jo Lo <>"), nullptr);
  m.Parse();
  EXPECT_EQ(m.IsValid(), 0);
  // The mark is needed to see this: unmarked, the mailbox would still compose to "Jo Lo <>".
  m.MarkModified();
  m.Compose();
  EXPECT_EQ(str(m.GetString()), "");
  EXPECT_EQ(m.IsModified(), 1);
  EXPECT_EQ(m.IsValid(), 0);
  m.SetLocalPart(DwString("a"));
  m.SetDomain(DwString("b"));
  m.Compose();
  EXPECT_EQ(str(m.GetString()), "Jo Lo <a@b>");
  EXPECT_EQ(m.IsValid(), 1);
  m.SetRoute(DwString("@r"));
  m.Compose();
  EXPECT_EQ(str(m.GetString()), "Jo Lo <@r:a@b>");
}

// The copy constructor takes all fields but no parent, since the copy is not an element of the
// source's list. Assignment replaces the fields and keeps the parent the target already had.
TEST(Mailbox, CopiesCarryEveryField) {
  DwMailboxList parent;
  DwMailbox source(DwString("=?koi8-r?Q?Jo?= <@r:a@b>"), &parent);
  source.Parse();
  DwMailbox copy(source);
  EXPECT_EQ(describeMailbox(copy), describeMailbox(source));
  EXPECT_EQ(copy.Parent(), nullptr);
  // Clone returns the base type and the caller owns the result, hence the cast and the delete
  // below.
  DwMessageComponent* clone = source.Clone();
  ASSERT_NE(clone, nullptr);
  EXPECT_EQ(clone->ClassId(), kCidMailbox);
  EXPECT_STREQ(clone->ClassName(), "DwMailbox");
  EXPECT_EQ(describeMailbox(*static_cast<DwMailbox*>(clone)), describeMailbox(source));
  delete clone;

  DwMailboxList otherParent;
  DwMailbox target(DwString("x@y"), &otherParent);
  target.Parse();
  target = source;
  EXPECT_EQ(describeMailbox(target), describeMailbox(source));
  DwString name, charset;
  target.GetDecodedFullName(name, charset);
  EXPECT_EQ(str(name), "Jo");
  EXPECT_EQ(str(charset), "koi8-r");
  EXPECT_EQ(target.Parent(), &otherParent);
  // Assigning an object to itself must leave it intact; an operator that cleared its target before
  // copying would lose the fields here.
  const DwMailbox& alias = target;
  target = alias;
  EXPECT_EQ(describeMailbox(target), describeMailbox(source));
}

// Quotes stay part of the name, while a comment inside it acts as a space, so "A  Group(c)B" reads
// as "A Group B". What follows the closing ";" is not read as a member, and a ";" inside quotes
// does not close the group. A group without a name is invalid though its members are still read;
// one without members is valid.
TEST(Group, ParsesNameAndMembers) {
  const struct {
    const char* text;
    const char* parsed;
  } kCases[] = {
      {"Team: a@b, c@d;", "{Team}([]a@b | []c@d)"},
      {"Undisclosed recipients:;", "{Undisclosed recipients}()"},
      {"\"The Team\" (x) : a@b;", "{\"The Team\"}([]a@b)"},
      {"A  Group(c)B : Jo <a@b> ; trailing", "{A Group B}([Jo]a@b)"},
      // Without a ";" only the token after the colon is read.
      {"Team: a@b, c@d", "{Team}(![]a@)"},
      {": a@b;", "!{}([]a@b)"},
      {"Team", "{Team}()"},
      {"", "!{}()"},
      {"Team: \"a;b\"@c;", "{Team}([]\"a;b\"@c)"},
      {"Team: (unterminated;", "{Team}()"},
  };
  for (const auto& c : kCases) {
    DwGroup g(DwString(c.text), nullptr);
    g.Parse();
    EXPECT_EQ(describeAddress(g), c.parsed) << c.text;
    // The member list has the group as its parent. Through this link a mark on the list or on a
    // member reaches the group and makes it compose again.
    EXPECT_EQ(g.MailboxList().Parent(), &g);
    EXPECT_EQ(g.IsModified(), 0);
    g.Compose();
    EXPECT_EQ(str(g.GetString()), c.text);
  }
}

TEST(Group, ComposesNameColonMembersSemicolon) {
  DwGroup g(DwString("A Group:Ed Jones <c@a.test>,joe@where.test;"), nullptr);
  g.Parse();
  // Marking the group alone rebuilds the name, colon and semicolon, but the unmarked member list
  // still gives its old text, so nothing is folded.
  g.MarkModified();
  g.Compose();
  EXPECT_EQ(str(g.GetString()), "A Group:Ed Jones <c@a.test>,joe@where.test;");
  // Now the list itself is rebuilt, with a line break and two spaces after each comma. The group
  // is not marked here: the mark comes up from its list.
  g.MailboxList().MarkModified();
  g.Compose();
  EXPECT_EQ(str(g.GetString()), "A Group:Ed Jones <c@a.test>,\r\n  joe@where.test;");

  // The name setter marks nothing; a name that is no phrase is quoted.
  g.SetGroupName(DwString("Team, B"));
  EXPECT_EQ(g.IsModified(), 0);
  g.MarkModified();
  g.Compose();
  EXPECT_EQ(str(g.GetString()), "\"Team, B\":Ed Jones <c@a.test>,\r\n  joe@where.test;");

  // Without a name the group behaves like a mailbox without an address: it composes to nothing,
  // stays modified and is not valid.
  g.SetGroupName(DwString());
  g.MarkModified();
  g.Compose();
  EXPECT_EQ(str(g.GetString()), "");
  EXPECT_EQ(g.IsModified(), 1);
  EXPECT_EQ(g.IsValid(), 0);
}

// A copy must not share the member list, or both groups would own and change the same mailboxes.
// The parent links are renewed at each level: the new list points to the new group and its
// mailboxes to the new list.
TEST(Group, CopiesOwnAClonedList) {
  DwAddressList parent;
  DwGroup source(DwString("Team: a@b, c@d;"), &parent);
  source.Parse();
  DwGroup copy(source);
  EXPECT_EQ(describeAddress(copy), "{Team}([]a@b | []c@d)");
  EXPECT_EQ(copy.MailboxList().Parent(), &copy);
  EXPECT_NE(&copy.MailboxList(), &source.MailboxList());
  EXPECT_EQ(copy.MailboxList().MailboxAt(0)->Parent(), &copy.MailboxList());

  DwMessageComponent* clone = source.Clone();
  ASSERT_NE(clone, nullptr);
  EXPECT_EQ(clone->ClassId(), kCidGroup);
  EXPECT_STREQ(clone->ClassName(), "DwGroup");
  EXPECT_EQ(describeAddress(*static_cast<DwGroup*>(clone)), describeAddress(source));
  delete clone;

  DwGroup target(DwString("Other: x@y;"), &parent);
  target.Parse();
  // Assignment replaces the old members by clones of the source's, and the group remains attached
  // to its own parent.
  target = source;
  EXPECT_EQ(describeAddress(target), describeAddress(source));
  EXPECT_EQ(target.MailboxList().Parent(), &target);
  EXPECT_EQ(target.Parent(), &parent);
  const DwGroup& alias = target;
  target = alias;
  EXPECT_EQ(describeAddress(target), describeAddress(source));
}

// RFC 5322 Appendix A: the address fields of its example messages.
TEST(AddressList, ReadsTheExamplesOfRfc5322) {
  const struct {
    const char* text;
    const char* parsed;
  } kCases[] = {
      {"Mary Smith <mary@example.net>", "[Mary Smith]mary@example.net"},
      {"\"Joe Q. Public\" <john.q.public@example.com>",
       "[\"Joe Q. Public\"]john.q.public@example.com"},
      {"Mary Smith <mary@x.test>, jdoe@example.org, Who? <one@y.test>",
       "[Mary Smith]mary@x.test | []jdoe@example.org | [Who?]one@y.test"},
      {"<boss@nil.test>, \"Giant; \\\"Big\\\" Box\" <sysservices@example.net>",
       "[]boss@nil.test | [\"Giant; \\\"Big\\\" Box\"]sysservices@example.net"},
      {"A Group:Ed Jones <c@a.test>,joe@where.test,John <jdoe@one.test>;",
       "{A Group}([Ed Jones]c@a.test | []joe@where.test | [John]jdoe@one.test)"},
      {"Undisclosed recipients:;", "{Undisclosed recipients}()"},
      {"\"Mary Smith: Personal Account\" <smith@home.example>",
       "[\"Mary Smith: Personal Account\"]smith@home.example"},
      {"Pete(A nice \\) chap) <pete(his account)@silly.test(his host)>", "[Pete]pete@silly.test"},
      {"A Group(Some people)\r\n     :Chris Jones <c@(Chris's host.)public.example>,\r\n"
       "         joe@example.org,\r\n  John <jdoe@one.test> (my dear friend); (the end of the "
       "group)",
       "{A Group}([Chris Jones]c@public.example | []joe@example.org | [John]jdoe@one.test)"},
      {"(Empty list)(start)Hidden recipients  :(nobody(that I know))  ;",
       "{Hidden recipients}(![nobody(that I know)]@)"},
      {"Mary Smith\r\n  <mary@example.net>", "[Mary Smith]mary@example.net"},
      {"Mary Smith <@node.test:mary@example.net>, , jdoe@test  . example",
       "[Mary Smith]@node.test:mary@example.net | []jdoe@test.example"},
  };
  for (const auto& c : kCases) {
    DwAddressList list(DwString(c.text), nullptr);
    list.Parse();
    EXPECT_EQ(describeAddresses(list), c.parsed) << c.text;
    list.Compose();
    EXPECT_EQ(str(list.GetString()), c.text);
    for (int i = 0; i < list.NumAddresses(); ++i) EXPECT_EQ(list.AddressAt(i)->Parent(), &list);
  }
}

// Removing an element hands it to the caller, who has to delete it. It has no parent any more but
// keeps its text, and the list is marked because its own text is now out of date.
TEST(AddressList, RemovedElementsLeaveTheOthersAsParsed) {
  DwAddressList list(DwString("a@b, c@d, e@f"), nullptr);
  list.Parse();
  ASSERT_EQ(list.NumAddresses(), 3);
  DwAddress* removed = list.RemoveAddressAt(2);
  ASSERT_NE(removed, nullptr);
  EXPECT_EQ(removed->Parent(), nullptr);
  EXPECT_EQ(str(removed->GetString()), "e@f");
  delete removed;
  EXPECT_EQ(list.IsModified(), 1);
  list.Compose();
  // A rebuilt address list breaks the line after each comma and indents by one space; the elements
  // themselves are written as parsed.
  EXPECT_EQ(str(list.GetString()), "a@b,\r\n c@d");
  list.SetFolding(0);
  // The Compose above cleared the mark, so the list is marked again to have it rebuilt without
  // folding.
  list.MarkModified();
  list.Compose();
  EXPECT_EQ(str(list.GetString()), "a@b, c@d");

  // An element that composes to nothing keeps its separator.
  static_cast<DwMailbox*>(list.AddressAt(0))->SetLocalPart(DwString());
  list.Compose();
  EXPECT_EQ(str(list.GetString()), ", c@d");
  // The list counts as composed although one of its elements does not: the mailbox without a local
  // part stays modified, so an unmodified list does not prove that all its elements were written.
  EXPECT_EQ(list.IsModified(), 0);
  EXPECT_EQ(list.AddressAt(0)->IsModified(), 1);
}

// Reading at a bad index ends the process, while removing at one returns null. Adding or inserting
// null returns -1. None of these refused calls marks the list.
TEST(AddressList, PositionalOperations) {
  DwAddressList list(DwString("a@b, c@d"), nullptr);
  list.Parse();
  EXPECT_DEATH(list.AddressAt(list.NumAddresses()), "");
  EXPECT_DEATH(list.AddressAt(-1), "");
  EXPECT_EQ(list.RemoveAddressAt(-1), nullptr);
  EXPECT_EQ(list.RemoveAddressAt(2), nullptr);
  EXPECT_EQ(list.AddAddress(nullptr), -1);
  EXPECT_EQ(list.InsertAddressAt(0, nullptr), -1);
  EXPECT_EQ(list.IsModified(), 0);
  EXPECT_EQ(list.NumAddresses(), 2);

  DwMailbox* first = DwMailbox::NewMailbox(DwString("x@first"), nullptr);
  DwGroup* last = DwGroup::NewGroup(DwString("G:;"), nullptr);
  DwMailbox* added = DwMailbox::NewMailbox(DwString("y@added"), nullptr);
  ASSERT_TRUE(first != nullptr && last != nullptr && added != nullptr);
  first->Parse();
  last->Parse();
  added->Parse();
  // Insertion clamps the index instead of refusing it: -5 puts the element at the front and 99 at
  // the end. With y@added appended afterwards, the order is x, a, c, G, y. The list takes over the
  // elements, so the test does not delete them.
  EXPECT_EQ(list.InsertAddressAt(-5, first), 0);
  EXPECT_EQ(list.InsertAddressAt(99, last), 0);
  EXPECT_EQ(list.AddAddress(added), 0);
  EXPECT_EQ(last->Parent(), &list);
  EXPECT_EQ(list.IsModified(), 1);
  list.Compose();
  EXPECT_EQ(str(list.GetString()), "x@first,\r\n a@b,\r\n c@d,\r\n G:;,\r\n y@added");

  list.DeleteAllAddresses();
  EXPECT_EQ(list.NumAddresses(), 0);
  list.Compose();
  EXPECT_EQ(str(list.GetString()), "");
}

// The clone has its own address objects whose parent is the clone, so deleting it leaves the
// source usable for the assignment that follows.
TEST(AddressList, CopiesCloneEveryAddress) {
  DwMailbox parent;
  DwAddressList source(DwString("Team: a@b;, c@d"), &parent);
  source.Parse();
  DwMessageComponent* clone = source.Clone();
  ASSERT_NE(clone, nullptr);
  DwAddressList* copy = static_cast<DwAddressList*>(clone);
  EXPECT_EQ(copy->ClassId(), kCidAddressList);
  EXPECT_STREQ(copy->ClassName(), "DwAddressList");
  EXPECT_EQ(describeAddresses(*copy), describeAddresses(source));
  EXPECT_EQ(copy->AddressAt(0)->Parent(), copy);
  EXPECT_NE(copy->AddressAt(0), source.AddressAt(0));
  delete clone;

  DwMailbox targetParent;
  DwAddressList target(DwString("x@y"), &targetParent);
  target.Parse();
  target = source;
  EXPECT_EQ(describeAddresses(target), describeAddresses(source));
  EXPECT_EQ(target.AddressAt(1)->Parent(), &target);
  // Assignment counts as a change, and its mark goes up to the parent of the target, whose text
  // would otherwise still show the old list.
  EXPECT_EQ(targetParent.IsModified(), 1);
  const DwAddressList& alias = target;
  target = alias;
  EXPECT_EQ(describeAddresses(target), describeAddresses(source));
}

// Group syntax means nothing to this class: "Team: e@f" is read as one mailbox, and with the colon
// dropped its local part becomes "Teame". The empty element gives no mailbox but remains in the
// text as long as the list is unmodified.
TEST(MailboxList, ParsesComposesAndEditsLikeTheAddressList) {
  DwMailboxList list(DwString("Jo <a@b>, , c@d (C), Team: e@f"), nullptr);
  list.Parse();
  EXPECT_EQ(describeMailboxes(list), "[Jo]a@b | [C]c@d | []Teame@f");
  EXPECT_EQ(list.ClassId(), kCidMailboxList);
  EXPECT_STREQ(list.ClassName(), "DwMailboxList");
  list.Compose();
  EXPECT_EQ(str(list.GetString()), "Jo <a@b>, , c@d (C), Team: e@f");

  EXPECT_DEATH(list.MailboxAt(3), "");
  EXPECT_EQ(list.RemoveMailboxAt(3), nullptr);
  EXPECT_EQ(list.AddMailbox(nullptr), -1);
  EXPECT_EQ(list.IsModified(), 0);
  DwMailbox* removed = list.RemoveMailboxAt(2);
  ASSERT_NE(removed, nullptr);
  EXPECT_EQ(removed->Parent(), nullptr);
  // Taking index 2 out and putting it in at 0 turns Jo, C, Team into Team, Jo, C, so index 2 below
  // is now the mailbox c@d.
  EXPECT_EQ(list.InsertMailboxAt(0, removed), 0);
  EXPECT_EQ(removed->Parent(), &list);
  list.MailboxAt(2)->MarkModified();
  list.Compose();
  // The marked mailbox alone takes the angle form, with its comment as the name; the moved "Team:
  // e@f" keeps its text. The empty element is gone, since the rebuilt text is made from the
  // mailboxes in the list. Continuation lines are indented by two spaces here, against one in an
  // address list.
  EXPECT_EQ(str(list.GetString()), "Team: e@f,\r\n  Jo <a@b>,\r\n  C <c@d>");
  list.SetFolding(0);
  list.MarkModified();
  list.Compose();
  EXPECT_EQ(str(list.GetString()), "Team: e@f, Jo <a@b>, C <c@d>");

  DwMailboxList copy(list);
  EXPECT_EQ(describeMailboxes(copy), describeMailboxes(list));
  EXPECT_EQ(copy.MailboxAt(0)->Parent(), &copy);
  list.DeleteAllMailboxes();
  EXPECT_EQ(list.NumMailboxes(), 0);
  EXPECT_EQ(list.IsModified(), 1);
}

// The factories store text and parent but do not parse, so a new mailbox is invalid even with
// "a@b" as its text. Naming a parent does not put the object into that parent's list, which is why
// the test deletes all four itself.
TEST(Address, ClassIdsNamesAndFactories) {
  DwAddressList parent;
  DwMailbox* m = DwMailbox::NewMailbox(DwString("a@b"), &parent);
  DwGroup* g = DwGroup::NewGroup(DwString("G:;"), &parent);
  DwAddressList* a = DwAddressList::NewAddressList(DwString("a@b"), &parent);
  DwMailboxList* l = DwMailboxList::NewMailboxList(DwString("a@b"), &parent);
  ASSERT_TRUE(m != nullptr && g != nullptr && a != nullptr && l != nullptr);
  EXPECT_EQ(m->Parent(), &parent);
  EXPECT_EQ(str(g->GetString()), "G:;");
  EXPECT_TRUE(m->IsMailbox() && !m->IsGroup() && !m->IsValid());
  EXPECT_TRUE(g->IsGroup() && !g->IsMailbox());
  EXPECT_EQ(g->ClassId(), kCidGroup);
  EXPECT_EQ(a->ClassId(), kCidAddressList);
  EXPECT_EQ(l->ClassId(), kCidMailboxList);
  delete m;
  delete g;
  delete a;
  delete l;

  // A static local can be used in the lambda without a capture, and it tells the test which object
  // the hook made.
  static DwMailbox* made;
  DwMailbox::creationHook = [](const DwString& text, DwMessageComponent* parent) {
    return made = new DwMailbox(DwString("hooked@") + text, parent);
  };
  DwMailboxList list(DwString("x"), nullptr);
  list.Parse();
  // The hook is shared by all mailboxes, so it is cleared before the assertions: a failed ASSERT
  // leaves the test at once and would otherwise keep it set for the tests after it.
  DwMailbox::creationHook = nullptr;
  ASSERT_EQ(list.NumMailboxes(), 1);
  EXPECT_EQ(list.MailboxAt(0), made);
  // The list parses what the hook returns: the piece "x" became the text "hooked@x", and its local
  // part and domain are read from that.
  EXPECT_EQ(describeMailbox(*made), "[]hooked@x");
}

}  // namespace
