#include "cyrillic_recode.h"

#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "koi8_recode.h"

namespace {

const char* const kCharsets[] = {"koi8-r", "koi8-u", "windows-1251", "cp866", "x-mac-cyrillic", "x-mac-cyrillic-u",
                                 "iso-8859-5"};

// Bytes of a few characters in each charset, from the charsets' published
// tables (0 where the charset lacks the character).
struct Letters {
  const char* charset;
  unsigned char capitalA, smallYa, capitalYo, smallYo, smallUkrainianIe, capitalGhe;
};
const Letters kLetters[] = {
    {"koi8-r", 0xE1, 0xD1, 0xB3, 0xA3, 0, 0},
    {"koi8-u", 0xE1, 0xD1, 0xB3, 0xA3, 0xA4, 0xBD},
    {"windows-1251", 0xC0, 0xFF, 0xA8, 0xB8, 0xBA, 0xA5},
    {"cp866", 0x80, 0xEF, 0xF0, 0xF1, 0xF3, 0},
    {"x-mac-cyrillic", 0x80, 0xDF, 0xDD, 0xDE, 0xB9, 0xA2},
    {"x-mac-cyrillic-u", 0x80, 0xDF, 0xDD, 0xDE, 0xB9, 0xA2},
    {"iso-8859-5", 0xB0, 0xEF, 0xA1, 0xF1, 0xF4, 0},
};

std::string recode(const std::string& text, const char* from, const char* to, int* result = nullptr) {
  std::vector<char> buffer(text.begin(), text.end());
  buffer.push_back('\0');
  int r = recodeString(buffer.data(), buffer.data(), from, to);
  if (result != nullptr) *result = r;
  return buffer.data();
}

unsigned char recodeByte(unsigned char byte, const char* from, const char* to) {
  std::string out = recode(std::string(1, static_cast<char>(byte)), from, to);
  return out.size() == 1 ? static_cast<unsigned char>(out[0]) : 0;
}

const DecodeData* findTable(const char* from, const char* to) {
  registerDecodeTables();
  for (void* item = decodeTableList.core->first(); item != nullptr; item = decodeTableList.core->next()) {
    const DecodeData* data = static_cast<const DecodeData*>(item);
    if (strcmp(data->source, from) == 0 && strcmp(data->target, to) == 0) return data;
  }
  return nullptr;
}

TEST(DecodeTables, EveryOrderedPairIsRegisteredOnceTheTablesIntoKoi8RFirst) {
  registerDecodeTables();
  EXPECT_EQ(registerDecodeTables(), 0);
  ASSERT_EQ(decodeTableList.count(), 42u);
  // The order of the first 32: by target, each target's sources in this order.
  const char* const order[][7] = {
      {"koi8-r", "cp866", "iso-8859-5", "koi8-u", "x-mac-cyrillic", "x-mac-cyrillic-u", "windows-1251"},
      {"koi8-u", "cp866", "iso-8859-5", "koi8-r", "x-mac-cyrillic", "x-mac-cyrillic-u", "windows-1251"},
      {"windows-1251", "cp866", "iso-8859-5", "koi8-r", "koi8-u", "x-mac-cyrillic", "x-mac-cyrillic-u"},
      {"cp866", "iso-8859-5", "koi8-r", "koi8-u", "x-mac-cyrillic", "x-mac-cyrillic-u", "windows-1251"},
      {"x-mac-cyrillic", "cp866", "iso-8859-5", "koi8-r", "koi8-u", "x-mac-cyrillic-u", "windows-1251"},
      {"x-mac-cyrillic-u", "cp866"},
      {"iso-8859-5", "windows-1251"},
  };
  uint32_t index = 0;
  for (const auto& row : order) {
    for (int i = 1; i < 7 && row[i] != nullptr; ++i, ++index) {
      const DecodeData* data = static_cast<const DecodeData*>(decodeTableList.at(index));
      EXPECT_STREQ(data->target, row[0]) << index;
      EXPECT_STREQ(data->source, row[i]) << index;
    }
  }
  EXPECT_EQ(index, 32u);
  for (const char* from : kCharsets) {
    for (const char* to : kCharsets) {
      const DecodeData* data = findTable(from, to);
      if (strcmp(from, to) == 0) {
        EXPECT_EQ(data, nullptr);
        continue;
      }
      ASSERT_NE(data, nullptr) << from << " to " << to;
      for (int b = 0; b < 0x80; ++b) EXPECT_EQ(data->map[b], 0) << from << " to " << to << " " << b;
      for (int b = 0x80; b < 0x100; ++b) EXPECT_NE(data->map[b], 0) << from << " to " << to << " " << b;
    }
  }
}

TEST(DecodeTables, LettersKeepTheirMeaningBetweenEveryPair) {
  for (const Letters& from : kLetters) {
    for (const Letters& to : kLetters) {
      if (from.charset == to.charset) continue;
      SCOPED_TRACE(std::string(from.charset) + " to " + to.charset);
      EXPECT_EQ(recodeByte(from.capitalA, from.charset, to.charset), to.capitalA);
      EXPECT_EQ(recodeByte(from.smallYa, from.charset, to.charset), to.smallYa);
      EXPECT_EQ(recodeByte(from.capitalYo, from.charset, to.charset), to.capitalYo);
      EXPECT_EQ(recodeByte(from.smallYo, from.charset, to.charset), to.smallYo);
      // A letter the target lacks becomes '?'.
      if (from.smallUkrainianIe != 0) {
        EXPECT_EQ(recodeByte(from.smallUkrainianIe, from.charset, to.charset),
                  to.smallUkrainianIe != 0 ? to.smallUkrainianIe : '?');
      }
      if (from.capitalGhe != 0) {
        EXPECT_EQ(recodeByte(from.capitalGhe, from.charset, to.charset), to.capitalGhe != 0 ? to.capitalGhe : '?');
      }
    }
  }
}

TEST(DecodeTables, SignsKoi8RLacksBecomeLookAlikes) {
  struct Case {
    unsigned char windows1251;
    unsigned char koi8;
  };
  const Case cases[] = {
      {0xAB, '\''}, {0xBB, '\''}, {0x93, '\''}, {0x84, '\''},  // quotation marks
      {0x85, ':'},  {0x89, '%'},  {0xAD, '-'},  {0x96, '-'},   // ellipsis, per mille, soft hyphen, dash
      {0xAE, 'R'},  {0x99, 'T'},  {0xB1, '+'},                 // registered, trade mark, plus-minus
      {0x95, 0x95},                                           // bullet to koi8-r's bullet operator
      {0xB0, 0x9C}, {0xA0, 0x9A}, {0xA9, 0xBF}, {0xB7, 0x9E},  // degree, no-break space, copyright, dot
      {0x98, '?'},  {0xA7, '?'},                               // undefined, section sign
  };
  for (const Case& c : cases) EXPECT_EQ(recodeByte(c.windows1251, "windows-1251", "koi8-r"), c.koi8) << +c.windows1251;
  // The box drawing both have keeps its shape.
  EXPECT_EQ(recodeByte(0xC5, "cp866", "koi8-r"), 0x8A);  // the light cross
  EXPECT_EQ(recodeByte(0xCD, "cp866", "koi8-r"), 0xA0);  // the double horizontal
}

TEST(DecodeTables, MacTablesIntoKoi8RAreEqualAndKoi8RToWindows1251IsTheLogRecoding) {
  const DecodeData* mac = findTable("x-mac-cyrillic", "koi8-r");
  const DecodeData* macUkrainian = findTable("x-mac-cyrillic-u", "koi8-r");
  ASSERT_NE(mac, nullptr);
  ASSERT_NE(macUkrainian, nullptr);
  EXPECT_EQ(memcmp(mac->map, macUkrainian->map, sizeof mac->map), 0);
  // The two mac charsets differ only at 0xFF: euro and currency sign.
  EXPECT_EQ(recodeByte(0xFF, "x-mac-cyrillic", "x-mac-cyrillic-u"), '?');
  EXPECT_EQ(recodeByte(0xA2, "x-mac-cyrillic", "x-mac-cyrillic-u"), 0xA2);

  char all[129];
  for (int i = 0; i < 128; ++i) all[i] = static_cast<char>(0x80 + i);
  all[128] = '\0';
  char expected[129];
  recodeKoi8ToWin1251(all, expected);
  EXPECT_EQ(recode(all, "koi8-r", "windows-1251"), std::string(expected));
}

TEST(RecodeString, InPlaceWithoutWritingTheNulAndNamesIgnoringCase) {
  char text[] = "A\xC0\xFF";
  char out[8];
  memset(out, 'x', sizeof out);
  EXPECT_EQ(recodeString(text, out, "WINDOWS-1251", "Koi8-R"), 1);
  EXPECT_EQ(std::string(out, 4), std::string("A\xE1\xD1x"));

  int result = -1;
  EXPECT_EQ(recode("", "windows-1251", "koi8-r", &result), "");
  EXPECT_EQ(result, 1);
  // Without a table the text is copied with its NUL.
  char copy[8];
  memset(copy, 'x', sizeof copy);
  EXPECT_EQ(recodeString("\xE1z", copy, "koi8-r", "koi8-r"), 0);
  EXPECT_STREQ(copy, "\xE1z");
  EXPECT_EQ(recode("\xC0", "latin-1", "koi8-r", &result), "\xC0");
  EXPECT_EQ(result, 0);
}

TEST(RecodeString, Utf8IntoKoi8R) {
  struct Case {
    const char* name;
    std::string utf8;
    std::string koi8;
  };
  const Case cases[] = {
      {"Cyrillic letters", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 ok", "\xF0\xD2\xC9\xD7\xC5\xD4 ok"},
      {"yo and the box drawing of koi8-r", "\xD1\x91\xD0\x81\xE2\x94\x80", "\xA3\xB3\x80"},
      {"look-alikes", "\xC2\xAB\xE2\x80\xA6\xE2\x84\xA2", "':T"},
      {"characters koi8-r lacks", "\xD1\x94\xE2\x82\xAC\xF0\x9F\x98\x80\xE4\xB8\xAD", "????"},
      {"flawed sequences: every byte", "\xC0\x80\xD0\xE0\x80\x80\xED\xA0\x80\xFF", "??????????"},
      {"a cut sequence at the end", "a\xD0", "a?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int result = 0;
    EXPECT_EQ(recode(c.utf8, "UTF-8", "koi8-r", &result), c.koi8);
    EXPECT_EQ(result, 1);
  }
  // Only into koi8-r.
  int result = -1;
  EXPECT_EQ(recode("\xD0\x9F", "utf-8", "windows-1251", &result), "\xD0\x9F");
  EXPECT_EQ(result, 0);
}

TEST(UpperCaseKoi8, SmallLettersOnly) {
  char text[] = "az\xC1\xA3\xD1\xC0\xDF\xE1\xFF\xB3\x80\x9A{";
  EXPECT_EQ(upperCaseKoi8(text), text);
  EXPECT_STREQ(text, "AZ\xE1\xB3\xF1\xE0\xFF\xE1\xFF\xB3\x80\x9A{");
  for (int i = 0; i < kKoi8LetterCount; ++i) {
    char letter[2] = {static_cast<char>(koi8LetterTable[i]), '\0'};
    upperCaseKoi8(letter);
    EXPECT_EQ(static_cast<unsigned char>(letter[0]), koi8LetterTable[64 + i]);
    // Every capital is a koi8-r capital: the small letter's recoding into
    // windows-1251 lies 0x20 below the capital's.
    char small[2] = {static_cast<char>(koi8LetterTable[i]), '\0'};
    char win[2];
    char winCapital[2];
    recodeKoi8ToWin1251(small, win);
    recodeKoi8ToWin1251(letter, winCapital);
    EXPECT_EQ(static_cast<unsigned char>(win[0]), static_cast<unsigned char>(winCapital[0]) + (i == 6 ? 0x10 : 0x20))
        << i;
  }
}

std::string decodeQ(const std::string& text) {
  std::vector<char> buffer(text.begin(), text.end());
  buffer.push_back('\0');
  decodeQWord(buffer.data(), buffer.data());
  return buffer.data();
}

std::string decodeB(const std::string& text) {
  std::vector<char> buffer(text.begin(), text.end());
  buffer.push_back('\0');
  decodeBWord(buffer.data(), buffer.data());
  return buffer.data();
}

TEST(StreamDecoders, QuotedPrintable) {
  const std::pair<std::string, std::string> cases[] = {
      {"=3D", "="},
      {"a_b", "a b"},
      {"=c0=E1", "\xC0\xE1"},
      {"a=3", "a=3"},             // one digit at the end stays
      {"=4x=41", "=4x=41"},       // one digit and a non-digit: the rest as it is
      {"=ZZ=41", "=ZZ=41"},
      {"ab=", "ab="},
      {"a=\nb=\r\nc", "abc"},     // soft line breaks
      {"a=\rb", "ab"},
      {"a=00b", "a b"},            // a decoded NUL hides nothing behind it
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(decodeQ(c.first), c.second) << c.first;
}

TEST(StreamDecoders, Base64) {
  const std::pair<std::string, std::string> cases[] = {
      {"QUJD", "ABC"},
      {"QUJDRA==", "ABCD"},
      {"QUI=", "AB"},
      {"QQ==", "A"},
      {" QU\tJD\n", "ABC"},
      {"QQ== \n", "A"},
      {"QQ==QUJD", "AQUJD"},  // only white space may follow a padded group
      {"QUJ", ""},            // a group cut short is dropped
      {"QUJDQQ", "ABC"},
      {"QU!D", "!D"},         // a byte outside the alphabet and the rest
      {"=QUJ", "J"},          // a bad pad: the group's last byte and the rest
      {"Q=JDxy", "Dxy"},
      {"QU=Dxy", "Dxy"},
      {"AEE=", " A"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(decodeB(c.first), c.second) << c.first;
}

std::string decodeWords(const std::string& text) {
  std::vector<char> buffer(text.begin(), text.end());
  buffer.push_back('\0');
  decodeEncodedWords(buffer.data(), "koi8-r");
  return buffer.data();
}

TEST(EncodedWords, DecodeRecodeAndJoin) {
  const std::pair<std::string, std::string> cases[] = {
      {"=?koi8-r?Q?a?= =?koi8-r?Q?b?=", "ab"},
      {"=?koi8-r?Q?a?=\r\n\t=?koi8-r?b?Yg==?= c", "ab c"},
      {"x =?us-ascii?q?a?= y", "x a y"},
      {"=?koi8-r?Q?a?= text =?koi8-r?Q?b?=", "a text b"},
      {"=? no end", "=? no end"},
      {"=?koi8-r?Q?a", "=?koi8-r?Q?a"},
      {"=?koi8-r?X?abc?=", "=?koi8-r?X?abc?="},
      {"=?koi8-r??abc?= z", "=?koi8-r??abc?= z"},
      {"=?windows-1251?B?wA==?=", "\xE1"},
      {"=?windows-1251?Q?=CF=F0=E8?=", "\xF0\xD2\xC9"},
      {"=?koi8-r?B?4Q==?=", "\xE1"},                     // no table: as decoded
      {"=?utf-8?B?0J/RgNC40LLQtdGC?=", "\xF0\xD2\xC9\xD7\xC5\xD4"},
      {"=?windows-1251*ru?Q?=C0?=", "\xE1"},             // a language suffix
      {"=?koi8-r?Q?" "?=tail", "tail"},
      {"=?=?koi8-r?Q?a?=", "=?a"},
      {"=?koi8-r?Q?=3D?=", "="},
      {"=?koi8-r?B?QUJD?==?koi8-r?B?REVG?=", "ABCDEF"},
  };
  for (const auto& c : cases) EXPECT_EQ(decodeWords(c.first), c.second) << c.first;
}

// A charset name from a mail fills at most its buffer; a name longer than
// any table's is left unrecoded.
TEST(EncodedWords, CharsetNameIsBoundedByItsBuffer) {
  for (size_t length : {127u, 128u, 129u, 4000u}) {
    std::string name(length, 'w');
    EXPECT_EQ(decodeWords("=?" + name + "?B?wA==?= x"), "\xC0 x") << length;
    EXPECT_EQ(strlen(charsetNameBuffer), length < kCharsetNameSize ? length : 0u);
  }
  // A known name followed by a long suffix still counts only up to '*'.
  EXPECT_EQ(decodeWords("=?windows-1251*" + std::string(4000, 'r') + "?B?wA==?="), "\xE1");
}

// Hostile headers: many beginnings without an end, many words one after
// the other. One pass each; a rescan per word would take hours here.
TEST(EncodedWords, LongTextsTakeOnePass) {
  std::string unended;
  std::string malformed;
  std::string words;
  for (int i = 0; i < 200000; ++i) {
    unended += "=?c?B?a";
    malformed += "=?c?X?a";
    words += "=?c?Q?x?= ";
  }
  EXPECT_EQ(decodeWords(unended), unended);
  EXPECT_EQ(decodeWords(malformed), malformed);
  EXPECT_EQ(decodeWords(words), std::string(200000, 'x') + " ");
}

}  // namespace
