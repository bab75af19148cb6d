/*
 * Tests how a header text splits into plain runs and encoded words, how one word decodes and
 * encodes, and how changed word lists are written back. A text or word takes its image first,
 * Parse derives the parts from it, and Compose writes a new image only after a change. Parsed
 * results are flattened into strings by describe and describeWord, so one comparison covers image,
 * charset, letter, encoded and decoded form. A change is also expected to travel upward from word
 * to text to field, and a MarkRecorder at the top shows whether it arrived.
 */
#include "dw_text.h"

#include <gtest/gtest.h>

#include <string>

#include "body_test_util.h"
#include "codec_test_util.h"
#include "encoded_word.h"

namespace {

// "[image]charset|letter|encoded|decoded" for one word.
std::string describeWord(const DwEncodedWord& w) {
  // Plain words have encoding type 0, which is printed as the digit "0" because a NUL byte in the
  // result would never match an expected C string.
  std::string letter = w.EncodingType() != 0 ? std::string(1, char(w.EncodingType())) : "0";
  return "[" + str(w.GetString()) + "]" + str(w.Charset()) + "|" + letter + "|" +
         str(w.EncodedText()) + "|" + str(w.DecodedText());
}

// Joins the words with one blank, and the brackets around each image keep blanks inside an image
// apart from that separator. A text without words gives an empty string.
std::string describe(const DwText& t) {
  std::string out;
  for (int i = 0; i < t.NumEncodedWords(); ++i) {
    if (i > 0) out += " ";
    out += describeWord(*t.EncodedWordAt(i));
  }
  return out;
}

// Header texts with RFC 2047's own examples first.
const struct {
  const char* text;
  // Plain runs appear with charset US-ASCII, letter 0 and no encoded text. Their inner whitespace
  // is already reduced to single blanks, so "Hello  world" is expected as one word "Hello world".
  const char* words;
} kTexts[] = {
    {"=?US-ASCII?Q?Keith_Moore?=", "[=?US-ASCII?Q?Keith_Moore?=]US-ASCII|Q|Keith_Moore|Keith Moore"},
    {"=?ISO-8859-1?Q?Keld_J=F8rn_Simonsen?=",
     "[=?ISO-8859-1?Q?Keld_J=F8rn_Simonsen?=]ISO-8859-1|Q|Keld_J=F8rn_Simonsen|Keld J\xF8rn "
     "Simonsen"},
    {"=?ISO-8859-1?Q?Andr=E9?= Pirard",
     "[=?ISO-8859-1?Q?Andr=E9?=]ISO-8859-1|Q|Andr=E9|Andr\xE9 [Pirard]US-ASCII|0||Pirard"},
    {"=?ISO-8859-1?B?SWYgeW91IGNhbiByZWFkIHRoaXMgeW8=?=\r\n"
     "    =?ISO-8859-2?B?dSB1bmRlcnN0YW5kIHRoZSBleGFtcGxlLg==?=",
     "[=?ISO-8859-1?B?SWYgeW91IGNhbiByZWFkIHRoaXMgeW8=?=]ISO-8859-1|B|"
     "SWYgeW91IGNhbiByZWFkIHRoaXMgeW8=|If you can read this yo "
     "[=?ISO-8859-2?B?dSB1bmRlcnN0YW5kIHRoZSBleGFtcGxlLg==?=]ISO-8859-2|B|"
     "dSB1bmRlcnN0YW5kIHRoZSBleGFtcGxlLg==|u understand the example."},
    {"=?iso-8859-8?b?7eXs+SDv4SDp7Oj08A==?=",
     "[=?iso-8859-8?b?7eXs+SDv4SDp7Oj08A==?=]iso-8859-8|b|7eXs+SDv4SDp7Oj08A==|"
     "\xed\xe5\xec\xf9 \xef\xe1 \xe9\xec\xe8\xf4\xf0"},
    // In a comment an encoded word is no word of its own.
    {"Nathaniel Borenstein <nsb@thumper.bellcore.com>\r\n"
     "    (=?iso-8859-8?b?7eXs+SDv4SDp7Oj08A==?=)",
     "[Nathaniel Borenstein <nsb@thumper.bellcore.com> (=?iso-8859-8?b?7eXs+SDv4SDp7Oj08A==?=)]"
     "US-ASCII|0||Nathaniel Borenstein <nsb@thumper.bellcore.com> "
     "(=?iso-8859-8?b?7eXs+SDv4SDp7Oj08A==?=)"},
    {"(=?ISO-8859-1?Q?a?=)", "[(=?ISO-8859-1?Q?a?=)]US-ASCII|0||(=?ISO-8859-1?Q?a?=)"},
    {"=?ISO-8859-1?Q?a?= =?ISO-8859-1?Q?b?=",
     "[=?ISO-8859-1?Q?a?=]ISO-8859-1|Q|a|a [=?ISO-8859-1?Q?b?=]ISO-8859-1|Q|b|b"},
    {"=?ISO-8859-1?Q?a?= =?ISO-8859-2?Q?_b?=",
     "[=?ISO-8859-1?Q?a?=]ISO-8859-1|Q|a|a [=?ISO-8859-2?Q?_b?=]ISO-8859-2|Q|_b| b"},
    {"=?ISO-8859-1?Q?a_b?=", "[=?ISO-8859-1?Q?a_b?=]ISO-8859-1|Q|a_b|a b"},
    // Subjects.
    {"Hello  world", "[Hello world]US-ASCII|0||Hello world"},
    {"Re: =?koi8-r?B?8NLJ18XU?=",
     "[Re:]US-ASCII|0||Re: [=?koi8-r?B?8NLJ18XU?=]koi8-r|B|8NLJ18XU|\xf0\xd2\xc9\xd7\xc5\xd4"},
    {"a =?ISO-8859-1?Q?Andr=E9?=\tb  c",
     "[a]US-ASCII|0||a [=?ISO-8859-1?Q?Andr=E9?=]ISO-8859-1|Q|Andr=E9|Andr\xE9 "
     "[b c]US-ASCII|0||b c"},
    {"=?utf-8?q?caf=C3=A9?=", "[=?utf-8?q?caf=C3=A9?=]utf-8|q|caf=C3=A9|caf\xC3\xA9"},
    {"=??Q?abc?=", "[=??Q?abc?=]|Q|abc|abc"},
    // Flawed words are plain text.
    {"=?us-ascii?B?SGVsbG8*?=", "[=?us-ascii?B?SGVsbG8*?=]US-ASCII|0||=?us-ascii?B?SGVsbG8*?="},
    {"=?ISO-8859-1?Q?Andr=e9?=", "[=?ISO-8859-1?Q?Andr=e9?=]US-ASCII|0||=?ISO-8859-1?Q?Andr=e9?="},
    {"=?a?Q?=", "[=?a?Q?=]US-ASCII|0||=?a?Q?="},
    // Seven bytes are too short for a word of the text even when they would
    // read as one; eight are not.
    {"=??Q?" "?=", "[=??Q?" "?=]US-ASCII|0||=??Q?" "?="},
    {"=??Q?a?=", "[=??Q?a?=]|Q|a|a"},
    {"=?us-ascii?X?abc?=", "[=?us-ascii?X?abc?=]US-ASCII|0||=?us-ascii?X?abc?="},
    {"=?iso-8859-1?Q?abc", "[=?iso-8859-1?Q?abc]US-ASCII|0||=?iso-8859-1?Q?abc"},
    {"=?iso-8859-1?" "?=?=", "[=?iso-8859-1?" "?=?=]US-ASCII|0||=?iso-8859-1?" "?=?="},
    // A run of plain words stays plain even where it begins like a word.
    {"=?utf-8?Q?Hi?=, how are you",
     "[=?utf-8?Q?Hi?=, how are you]US-ASCII|0||=?utf-8?Q?Hi?=, how are you"},
    // Two words without a space: the first one's end closes the word.
    {"=?ISO-8859-1?Q?a?==?ISO-8859-1?Q?b?=",
     "[=?ISO-8859-1?Q?a?==?ISO-8859-1?Q?b?=]ISO-8859-1|Q|a|a"},
    {"", ""},
    {" \t\r\n ", ""},
};

TEST(Text, SplitsIntoPlainAndEncodedWords) {
  for (const auto& r : kTexts) {
    DwText t(DwString(r.text), nullptr);
    t.Parse();
    EXPECT_EQ(describe(t), r.words) << r.text;
    for (int i = 0; i < t.NumEncodedWords(); ++i) {
      EXPECT_EQ(t.EncodedWordAt(i)->Parent(), &t);
      // Parsing only derives parts from the image, so it must leave neither the words nor the text
      // marked as changed.
      EXPECT_EQ(t.EncodedWordAt(i)->IsModified(), 0);
    }
    EXPECT_EQ(t.IsModified(), 0);
    // EXPECT_EQ on two char pointers compares addresses, so the check below fails even if Compose
    // rebuilds an identical string. Rebuilding would also lose spacing: "Hello  world" would come
    // back with one blank.
    const char* before = t.GetString().Data();
    t.Compose();
    EXPECT_EQ(t.GetString().Data(), before) << "an unchanged text keeps its image";
  }
}

TEST(Text, EveryPrefixParsesInsideItsText) {
  for (const auto& r : kTexts) expectPrefixesAlike<DwText>(r.text, describe);
  // A word cut anywhere before its "?=" is plain.
  const std::string word = "=?iso-8859-1?q?caf=E9?=";
  // The full 23 bytes are left out because they do form an encoded word. The longest cut, 22
  // bytes, ends in "?" and lacks only the final "=".
  for (size_t n = 0; n < word.size(); ++n) {
    DwEncodedWord w(dw(word.substr(0, n)), nullptr);
    w.Parse();
    EXPECT_EQ(w.EncodingType(), 0) << n;
    // A plain word's decoded text is its image unchanged, including the empty one at n = 0.
    EXPECT_EQ(str(w.DecodedText()), word.substr(0, n));
  }
  // The added tail gives prefixes that go on past the closing "?=", which the loop above does not
  // reach.
  expectPrefixesAlike<DwEncodedWord>(word + "tail", describeWord);
}

TEST(EncodedWord, ParseLooksNoFurtherThanTheWordsEnd) {
  DwEncodedWord w(DwString("=?us-ascii?Q?abc?=xyz"), nullptr);
  w.Parse();
  // The image keeps the trailing "xyz", while charset, encoded text and decoded text stop at the
  // first closing "?=".
  EXPECT_EQ(describeWord(w), "[=?us-ascii?Q?abc?=xyz]us-ascii|Q|abc|abc");
  // A parse of plain text forgets the earlier word.
  w.SetString(DwString("plain"));
  w.Parse();
  EXPECT_EQ(describeWord(w), "[plain]US-ASCII|0||plain");
}

TEST(EncodedWord, ComposeWritesTheEncodedForm) {
  // In the Q form a blank is written as "_", so a real "_" has to become "=5F", just as "="
  // becomes "=3D" and "?" becomes "=3F". The letter keeps its case, so 'q' and 'b' are written in
  // lower case.
  const struct {
    const char* charset;
    char letter;
    const char* decoded;
    const char* composed;
  } rows[] = {
      {"ISO-8859-1", 'Q', "a b", "=?ISO-8859-1?Q?a_b?="},
      {"utf-8", 'q', "caf\xC3\xA9", "=?utf-8?q?caf=C3=A9?="},
      {"ISO-8859-1", 'Q', "a=b?c_d", "=?ISO-8859-1?Q?a=3Db=3Fc=5Fd?="},
      {"ISO-8859-1", 'B', "If you can read this yo",
       "=?ISO-8859-1?B?SWYgeW91IGNhbiByZWFkIHRoaXMgeW8=?="},
      {"koi8-r", 'b', "\xf0\xd2\xc9\xd7\xc5\xd4", "=?koi8-r?b?8NLJ18XU?="},
      {"", 'Q', "", "=??Q?" "?="},
  };
  for (const auto& r : rows) {
    MarkRecorder text;
    DwEncodedWord w(DwString(), &text);
    w.SetCharset(DwString(r.charset));
    w.SetEncodingType(r.letter);
    w.SetDecodedText(DwString(r.decoded));
    // The word has a parent here, so the setters must mark that parent too and not just the word.
    EXPECT_EQ(text.IsModified(), 1);
    w.Compose();
    EXPECT_EQ(str(w.GetString()), r.composed);
    EXPECT_EQ(w.IsModified(), 0);
    // What Compose wrote reads back as the same word.
    DwEncodedWord back(w.GetString(), nullptr);
    back.Parse();
    EXPECT_EQ(str(back.DecodedText()), r.decoded) << r.composed;
    EXPECT_EQ(back.EncodingType(), r.letter);
    EXPECT_EQ(str(back.EncodedText()), str(w.EncodedText()));
  }
  // With no letter or an unknown one, Compose writes the decoded text bare, and the charset left
  // from parsing the old word does not appear. The letters are ints so that a failure prints a
  // number.
  for (int letter : {int('\0'), int('X')}) {
    DwEncodedWord w(DwString("=?us-ascii?Q?old?="), nullptr);
    w.Parse();
    w.SetEncodingType(letter);
    w.SetDecodedText(DwString("just text"));
    w.Compose();
    EXPECT_EQ(str(w.GetString()), "just text") << letter;
  }
}

TEST(EncodedWord, CopiesFactoryAndHook) {
  MarkRecorder text;
  DwEncodedWord* w = DwEncodedWord::NewEncodedWord(DwString("=?a?Q?x_y?="), &text);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->ClassId(), 22);
  EXPECT_STREQ(w->ClassName(), "DwEncodedWord");
  EXPECT_EQ(str(w->DecodedText()), "") << "not parsed";
  w->Parse();
  // A copy takes over the parsed parts but belongs to no parent, while an assigned word below
  // still has one.
  DwEncodedWord copy(*w);
  EXPECT_EQ(copy.Parent(), nullptr);
  EXPECT_EQ(describeWord(copy), describeWord(*w));
  DwEncodedWord assigned(DwString("b"), &text);
  assigned = *w;
  EXPECT_EQ(assigned.Parent(), &text);
  EXPECT_EQ(describeWord(assigned), describeWord(*w));
  // Clone returns the base type, hence the cast for describeWord, and the caller deletes the
  // result.
  DwMessageComponent* clone = w->Clone();
  ASSERT_NE(clone, nullptr);
  EXPECT_EQ(describeWord(*static_cast<DwEncodedWord*>(clone)), describeWord(*w));
  delete clone;
  delete w;
}

TEST(Text, ChangedWordsAreJoinedBySingleSpaces) {
  MarkRecorder field;
  DwText t(DwString("a\r\n =?ISO-8859-1?Q?Andr=E9?=   b"), &field);
  t.Parse();
  ASSERT_EQ(t.NumEncodedWords(), 3);
  // Changing one word is enough to have the whole text rebuilt. The line break and the run of
  // three blanks from the source then become single spaces, while the untouched encoded word keeps
  // its form.
  t.EncodedWordAt(0)->SetDecodedText(DwString("x"));
  EXPECT_EQ(t.IsModified(), 1);
  EXPECT_EQ(field.IsModified(), 1);
  t.Compose();
  EXPECT_EQ(str(t.GetString()), "x =?ISO-8859-1?Q?Andr=E9?= b");
  EXPECT_EQ(t.IsModified(), 0);
}

TEST(Text, ComposeFoldsLongTexts) {
  DwText t;
  std::string expected;
  for (int i = 0; i < 40; ++i) {
    DwEncodedWord* w = new DwEncodedWord();
    std::string word = "word" + std::to_string(i);
    w->SetDecodedText(dw(word));
    // The text holds the word from here on, so the test does not delete it.
    ASSERT_EQ(t.AddEncodedWord(w), 0);
    expected += (i > 0 ? " " : "") + word;
  }
  // The 40 words and their blanks come to 269 characters, more than 60 + 75 + 75, so at least four
  // lines are needed.
  t.Compose();
  std::string composed = str(t.GetString());
  std::string unfolded;
  size_t start = 0;
  for (int line = 0;; ++line) {
    size_t end = composed.find("\r\n ", start);
    // On the last line end is npos, and substr then takes all that remains.
    std::string text = composed.substr(start, end == std::string::npos ? end : end - start);
    // The limits are counted without the line break and without the blank that starts a
    // continuation line.
    EXPECT_LE(text.size(), line == 0 ? 60u : 75u) << text;
    // Each fold stands for exactly one blank, so putting the blank back must give the unfolded
    // text.
    unfolded += (line > 0 ? " " : "") + text;
    if (end == std::string::npos) break;
    start = end + 3;
  }
  EXPECT_EQ(unfolded, expected);
  EXPECT_NE(composed.find("\r\n "), std::string::npos);
}

TEST(Text, WordListOperations) {
  MarkRecorder field;
  DwText t(DwString("a =?x?Q?b?= c"), &field);
  t.Parse();
  EXPECT_EQ(t.AddEncodedWord(nullptr), -1);
  // A refused null word must not count as a change.
  EXPECT_EQ(field.IsModified(), 0);
  DwEncodedWord* front = new DwEncodedWord(DwString("first"), nullptr);
  DwEncodedWord* back = new DwEncodedWord(DwString("last"), nullptr);
  front->Parse();
  back->Parse();
  // Positions out of range are clamped: -1 inserts at the front and 99 appends at the end.
  ASSERT_EQ(t.InsertEncodedWordAt(-1, front), 0);
  ASSERT_EQ(t.InsertEncodedWordAt(99, back), 0);
  EXPECT_EQ(field.IsModified(), 1);
  ASSERT_EQ(t.NumEncodedWords(), 5);
  EXPECT_EQ(t.EncodedWordAt(0), front);
  EXPECT_EQ(t.EncodedWordAt(4), back);
  EXPECT_EQ(front->Parent(), &t);
  t.Compose();
  EXPECT_EQ(str(t.GetString()), "first a =?x?Q?b?= c last");

  // Composing the field resets its mark, so the mark checked after the removal comes from the
  // removal itself.
  field.Compose();
  // The list is now first, a, b, c, last, so position 2 is the encoded word. A removed word has no
  // parent any more and is the caller's to delete.
  DwEncodedWord* removed = t.RemoveEncodedWordAt(2);
  ASSERT_NE(removed, nullptr);
  EXPECT_EQ(str(removed->DecodedText()), "b");
  EXPECT_EQ(removed->Parent(), nullptr);
  EXPECT_EQ(field.IsModified(), 1);
  delete removed;
  // Four words are left at positions 0 to 3. Removal at a bad position returns null, whereas
  // reading one with EncodedWordAt ends the process, as the death test below expects.
  EXPECT_EQ(t.RemoveEncodedWordAt(4), nullptr);
  t.DeleteAllEncodedWords();
  EXPECT_EQ(t.NumEncodedWords(), 0);
  t.Compose();
  EXPECT_EQ(str(t.GetString()), "");
  EXPECT_DEATH(t.EncodedWordAt(0), "");
}

TEST(Text, CopiesClonesAndFactory) {
  MarkRecorder field;
  DwText* t = DwText::NewText(DwString("Re: =?koi8-r?B?8NLJ18XU?="), &field);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->ClassId(), 21);
  EXPECT_STREQ(t->ClassName(), "DwText");
  EXPECT_EQ(t->NumEncodedWords(), 0) << "not parsed";
  t->Parse();
  DwText copy(*t);
  EXPECT_EQ(describe(copy), describe(*t));
  // The copy has words of its own that point to it; shared words would still name the original as
  // parent.
  EXPECT_EQ(copy.EncodedWordAt(1)->Parent(), &copy);
  DwMessageComponent* clone = t->Clone();
  ASSERT_NE(clone, nullptr);
  EXPECT_EQ(describe(*static_cast<DwText*>(clone)), describe(*t));
  delete clone;
  // The target is parsed first so that the assignment has existing words to replace. It must also
  // mark the target's field and make the target the parent of the new words.
  DwText target(DwString("other words"), &field);
  target.Parse();
  field.Compose();
  target = *t;
  EXPECT_EQ(field.IsModified(), 1);
  EXPECT_EQ(describe(target), describe(*t));
  EXPECT_EQ(target.EncodedWordAt(0)->Parent(), &target);
  delete t;
}

// Stands in for a word factory that fails, so no word can be created while it is installed.
DwEncodedWord* makeNoWord(const DwString&, DwMessageComponent*) { return nullptr; }

TEST(Text, WordsThatCannotBeMadeLeaveTheImage) {
  HookScope<DwEncodedWord> hook(DwEncodedWord::creationHook, makeNoWord);
  DwText t(DwString("a =?x?Q?b?= c"), nullptr);
  t.Parse();
  EXPECT_EQ(t.NumEncodedWords(), 0);
  // The text must stay unmarked although its words are lacking. Otherwise Compose would rebuild
  // the image from an empty list and lose the header text.
  EXPECT_EQ(t.IsModified(), 0);
  t.Compose();
  EXPECT_EQ(str(t.GetString()), "a =?x?Q?b?= c");
}

}  // namespace
