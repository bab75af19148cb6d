#include "message_table.h"

#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "daemon_messages.h"
#include "file_io.h"
#include "scanner_messages.h"
#include "splay_encoder.h"
#include "temp_dir.h"

namespace {

const char kSignature[] = "Vexor 32 bit Language File";
const uint32_t kVersion432 = (32u << 16) | 4;  // 4 in the low half, 32 in the high half
const char kDaemonMarker[] = "\x7FVexorUnixDaemon\x7F";
const char kScannerMarker[] = "\x7FVexorUnix\x7F";

// The 68-byte header and the compressed body.
std::string languageFile(const std::string& body, uint32_t version = kVersion432,
                         const std::string& signature = std::string(kSignature, sizeof kSignature),
                         const std::string& name = "Testish") {
  std::string header(68, '\0');
  header.replace(0, std::min<size_t>(signature.size(), 32), signature.substr(0, 32));
  for (int i = 0; i < 4; ++i) header[32 + i] = static_cast<char>(version >> (8 * i));
  header.replace(36, std::min<size_t>(name.size(), 32), name.substr(0, 32));
  return header + splayEncode(body);
}

const std::string kLayoutU(53, 'u');
const std::string kLayoutS(53, 'S');

// The five header lines of a body.
std::string headerLines(const std::string& unshifted = kLayoutU, const std::string& shifted = kLayoutS,
                        const std::string& help1 = "one.hlp", const std::string& help2 = "two.hlp") {
  return unshifted + "\n" + shifted + "\r\n" + help1 + "\n" + help2 + "\nthis line is dropped\n";
}

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// A translation that keeps every conversion of the built-in text.
std::string translated(const char* builtIn) { return std::string("#") + builtIn; }

// Lines of the translations of numbers first..last - 1.
std::string translatedLines(const MessageCatalog& catalog, uint32_t first, uint32_t last) {
  std::string lines;
  for (uint32_t n = first; n < last; ++n) lines += quoted(translated(catalog.entries[n].text)) + "\n";
  return lines;
}

// The texts that both programs take from the part before the first marker.
const char* const kSharedTexts[] = {"Shared banner %p %v.%s%b (%y-%m-%d)", "Shared 1", "Shared 2", "Shared 3",
                                    "Shared 4"};
const uint32_t kSharedCount = 5;

// A body with texts for both programs and a foreign section between them.
std::string twoProgramBody() {
  std::string body = headerLines();
  for (const char* text : kSharedTexts) body += quoted(text) + "\n";
  body += "\x7FVexorUnixMailer\x7F\n\"not ours\"\n\"%n not ours either\"\n";
  body += "; the daemon's part, its marker written in small letters\n";
  body += "\x7Fvexorunixdaemon\x7F\n";
  body += translatedLines(daemonMessageCatalog, kSharedCount, kDaemonMessageCount);
  body += std::string("   ") + kScannerMarker + "   \n";
  body += translatedLines(scannerMessageCatalog, kSharedCount, kScannerMessageCount);
  return body;
}

// The lines of every number for one program (no markers).
std::string completeBody(const MessageCatalog& catalog) {
  return headerLines() + translatedLines(catalog, 0, catalog.count);
}

class MessageTableTest : public ::testing::Test {
 protected:
  void SetUp() override { savedOpenFiles_ = openFileCount; }
  void TearDown() override {
    freeMessageTable();
    setMessageCatalog(nullptr);
    EXPECT_EQ(openFileCount, savedOpenFiles_) << "a language file was left open";
  }

  void build(const MessageCatalog& catalog) {
    setMessageCatalog(&catalog);
    ASSERT_EQ(initMessageTable(), 1);
  }

  std::string write(const std::string& content) {
    return dir_.writeFile("lang" + std::to_string(++files_) + ".lng", content);
  }
  int load(const std::string& content) { return loadLanguageFile(write(content).c_str()); }

  // The number of texts that differ from the built-in ones.
  static int changedTexts() {
    int changed = 0;
    for (uint32_t n = 0; n < messageCount; ++n) changed += strcmp(messageTable[n], messageCatalog->entries[n].text) != 0;
    return changed;
  }

  // Stores a line under the number and returns the resulting text.
  static std::string stored(uint32_t number, const std::string& line) {
    std::vector<char> buffer(line.begin(), line.end());
    buffer.resize(1025, '\0');
    storeMessage(number, buffer.data(), kMessageTextMax);
    return messageTable[number];
  }

  TempDir dir_;
  int files_ = 0;
  int savedOpenFiles_ = 0;
};

struct SpotText {
  uint32_t number;
  const char* text;
};

void expectBuiltInTable(const MessageCatalog& catalog, uint32_t count, const char* marker,
                        const std::vector<SpotText>& spots) {
  EXPECT_EQ(catalog.count, count);
  EXPECT_EQ(messageCount, count);
  EXPECT_STREQ(languageSectionMarker, marker);
  for (uint32_t n = 0; n < count; ++n) {
    ASSERT_NE(catalog.entries[n].text, nullptr) << n;
    EXPECT_LE(strlen(catalog.entries[n].text), static_cast<size_t>(kMessageTextMax)) << n;
    EXPECT_EQ(catalog.entries[n].maximumLength, 80u) << n;
    EXPECT_STREQ(messageTable[n], catalog.entries[n].text) << n;
    // Pointer n leads to buffer n, right behind the pointers.
    EXPECT_EQ(messageTable[n], reinterpret_cast<char*>(messageTable + count) + 128 * n) << n;
  }
  for (const SpotText& spot : spots) EXPECT_STREQ(messageTable[spot.number], spot.text) << spot.number;
}

TEST_F(MessageTableTest, DaemonBuiltInTexts) {
  build(daemonMessageCatalog);
  expectBuiltInTable(daemonMessageCatalog, 184, kDaemonMarker,
                     {{0, "Vexor (R) daemon for %p, version %v.%s%b (%y-%m-%d)"},
                      {5, " "},
                      {10, "Ok"},
                      {23, "Loading"},
                      {46, "Invalid line in INI-file"},
                      {75, "            vexord [options]"},
                      {80, ""},
                      {96, ""},
                      {99, "Shutting down daemon (signal %d received)..."},
                      {130, " - rejected ('%s' missing)"},
                      {140, "Warning: ini-file key '%s' is obsolete, use '%s'!"},
                      {146, ""},
                      {159, ""},
                      {161, " - error operating with file's memory image!"},
                      {172, ""},
                      {179, "- an invalid rfc822 character with code %#02X in the %d position of the header"},
                      {183, " number %d"}});
  for (uint32_t n = 1; n <= 4; ++n) EXPECT_STRNE(messageTable[n], "") << n;
}

TEST_F(MessageTableTest, ScannerBuiltInTexts) {
  build(scannerMessageCatalog);
  expectBuiltInTable(scannerMessageCatalog, 166, kScannerMarker,
                     {{0, "Vexor (R) for %p, version %v.%s%b (%y-%m-%d)"},
                      {4, " "},
                      {9, "Ok"},
                      {31, "eradicated!"},
                      {76, "            vexor [-path=PATH [-path=PATH ...]] [options],  where:"},
                      {83, "       d - delete, m - move, r - rename archives, containing infected objects;"},
                      {122, "<empty>"},
                      {130, ""},
                      {132, "file %s is not Vexor32 engine!"},
                      {145, ""},
                      {149, "- infected archive"},
                      {155, "Read errors"},
                      {163, " - \xD3" "annot open file %s with error: %s"},
                      {165, " - the size of the file is equal to zero, skipped"}});
  for (uint32_t n = 1; n <= 3; ++n) EXPECT_STRNE(messageTable[n], "") << n;
}

TEST_F(MessageTableTest, CoreNumbersReachTheScannersTexts) {
  build(scannerMessageCatalog);
  struct Case {
    int core;
    int scanner;
  } cases[] = {{kMsgYes, 6},          {kMsgOk, 9},          {kMsgLoading, 22},        {kMsgInfectedWith, 27},
               {kMsgProbablyInfectedWith, 28}, {kMsgInfectedWithModification, 29}, {kMsgArchive, 30},
               {kMsgCured, 32},       {kMsgInvalidIniLine, 46}, {kMsgRatioTooHigh, 147}, {kMsgIsLink, 156},
               {kMsgUnknownFileType, 162}, {kMsgNestingLimit, 150}, {kMsgTotalVirusRecords, 151},
               {kMsgNoFileAttributes, 164}, {kMsgEmptyFile, 165},
               // No counterpart: the maker line, daemon-only and reserved numbers.
               {2, -1}, {kMsgObsoleteKey, -1}, {99, -1}, {80, -1}, {183, -1},
               // Not core numbers at all.
               {-1, -1}, {kCoreMessageCount, -1}};
  for (const Case& c : cases) EXPECT_EQ(coreMessageNumber(c.core), c.scanner) << c.core;
  EXPECT_STREQ(coreMessage(kMsgOk), "Ok");
  EXPECT_STREQ(coreMessage(kMsgUnknownFileType), " - unknown file type, skipped");
  EXPECT_STREQ(coreMessage(kMsgObsoleteKey), "");

  // Every pair of the map has the same text, apart from the few that the
  // two programs word differently.
  const int differentlyWorded[] = {0, 74, 75, 79, 82, 131, 173, 174};
  for (int core = 0; core < kCoreMessageCount; ++core) {
    int number = coreMessageNumber(core);
    if (number < 0 || std::count(std::begin(differentlyWorded), std::end(differentlyWorded), core) != 0) continue;
    EXPECT_STREQ(scannerMessageCatalog.entries[number].text, daemonMessageCatalog.entries[core].text) << core;
  }
}

TEST_F(MessageTableTest, DaemonNumbersAreTheCoresOwn) {
  build(daemonMessageCatalog);
  for (int core = 0; core < kCoreMessageCount; ++core) EXPECT_EQ(coreMessageNumber(core), core);
  EXPECT_STREQ(coreMessage(kMsgTimeout), " - timeout!");
  freeMessageTable();
  EXPECT_STREQ(coreMessage(kMsgTimeout), "");
}

TEST_F(MessageTableTest, TableLifecycle) {
  EXPECT_EQ(initMessageTable(), 0);  // no catalog
  EXPECT_EQ(messageTable, nullptr);
  EXPECT_EQ(loadLanguageFile("/nonexistent"), 0);

  // A block the size of the count cannot be had.
  MessageEntry one[1] = {{"only", 80, 0}};
  for (uint32_t absurd : {30000000u, 0x7FFFFFFFu}) {
    MessageCatalog huge = {one, absurd, kDaemonMarker, nullptr};
    setMessageCatalog(&huge);
    EXPECT_EQ(initMessageTable(), 0) << absurd;
    EXPECT_EQ(messageTable, nullptr);
  }

  // The longest allowed length is 127.
  MessageEntry entries[2] = {{"short", 80, 0}, {"long", 500, 0}};
  MessageCatalog small = {entries, 2, kDaemonMarker, nullptr};
  build(small);
  EXPECT_EQ(entries[0].maximumLength, 80u);
  EXPECT_EQ(entries[1].maximumLength, 127u);
  freeMessageTable();
  EXPECT_EQ(messageTable, nullptr);
  freeMessageTable();  // twice is harmless
  setMessageCatalog(nullptr);

  // A reload builds the table again from the built-in texts.
  build(daemonMessageCatalog);
  ASSERT_EQ(load(languageFile(completeBody(daemonMessageCatalog))), 1);
  freeMessageTable();
  ASSERT_EQ(initMessageTable(), 1);
  EXPECT_EQ(changedTexts(), 0);
}

class BothProgramsTest : public MessageTableTest, public ::testing::WithParamInterface<const MessageCatalog*> {};

// One file for both programs: each takes the lines before the first marker
// and those of its own section, and skips the others.
TEST_P(BothProgramsTest, LanguageFileReplacesEveryMessage) {
  const MessageCatalog& catalog = *GetParam();
  build(catalog);
  ASSERT_EQ(load(languageFile(twoProgramBody())), 1);
  for (uint32_t n = 0; n < messageCount; ++n) {
    std::string expected = n < kSharedCount ? kSharedTexts[n] : translated(catalog.entries[n].text);
    EXPECT_EQ(messageTable[n], expected) << n;
  }
  EXPECT_STREQ(languageName, "Testish");
  EXPECT_EQ(keyboardLayout[0], kLayoutU);
  EXPECT_EQ(keyboardLayout[1], kLayoutS);
  EXPECT_STREQ(helpFileNames[0], "one.hlp");
  EXPECT_STREQ(helpFileNames[1], "two.hlp");
}

// A file that lacks a number is not used at all, also after a good one.
TEST_P(BothProgramsTest, FileLackingANumberLeavesTheBuiltInTexts) {
  const MessageCatalog& catalog = *GetParam();
  build(catalog);
  ASSERT_EQ(load(languageFile(twoProgramBody())), 1);
  std::string lacking = headerLines("v" + kLayoutU.substr(1), "T" + kLayoutS.substr(1)) +
                        translatedLines(catalog, 0, catalog.count - 1);
  EXPECT_EQ(load(languageFile(lacking)), 0);
  EXPECT_EQ(changedTexts(), 0);
  EXPECT_STREQ(keyboardLayout[0], " 1234567890-=  qwertyuiop[]  asdfghjkl;'` \\zxcvbnm,./");
  EXPECT_STREQ(helpFileNames[0], "vexor.hlp");

  // A body that ends inside the header lines is just as incomplete.
  EXPECT_EQ(load(languageFile("layout only\n")), 0);
  EXPECT_EQ(changedTexts(), 0);
}

// Lines beyond the count are not read.
TEST_P(BothProgramsTest, ExtraLinesAreIgnored) {
  const MessageCatalog& catalog = *GetParam();
  build(catalog);
  ASSERT_EQ(load(languageFile(completeBody(catalog) + "\"extra 1\"\n\"%n extra\"\n")), 1);
  EXPECT_EQ(changedTexts(), static_cast<int>(messageCount));
  EXPECT_EQ(messageTable[messageCount - 1], translated(catalog.entries[messageCount - 1].text));
}

INSTANTIATE_TEST_SUITE_P(Catalogs, BothProgramsTest,
                         ::testing::Values(&daemonMessageCatalog, &scannerMessageCatalog),
                         [](const ::testing::TestParamInfo<const MessageCatalog*>& info) {
                           return info.param == &daemonMessageCatalog ? std::string("Daemon")
                                                                      : std::string("Scanner");
                         });

TEST_F(MessageTableTest, HeaderSignatureAndVersion) {
  build(daemonMessageCatalog);
  const std::string body = completeBody(daemonMessageCatalog);
  const std::string goodSignature(kSignature, sizeof kSignature);
  struct Case {
    const char* what;
    std::string file;
    int accepted;
  } cases[] = {
      {"4.32 as written", languageFile(body), 1},
      {"halves swapped", languageFile(body, (4u << 16) | 32), 0},
      {"432 in the high half", languageFile(body, 432u << 16), 1},
      {"4.33", languageFile(body, (33u << 16) | 4), 0},
      {"version 0", languageFile(body, 0), 0},
      {"bytes after the signature's NUL", languageFile(body, kVersion432, goodSignature + "junk"), 1},
      {"signature cut short", languageFile(body, kVersion432, std::string("Vexor 32 bit Language Fil")), 0},
      {"signature in other case", languageFile(body, kVersion432, std::string("vexor 32 bit language file")), 0},
      {"signature without its NUL", languageFile(body, kVersion432, std::string(kSignature) + "s"), 0},
      {"header cut short", languageFile(body).substr(0, 67), 0},
      {"empty file", "", 0},
  };
  for (const Case& c : cases) {
    freeMessageTable();
    ASSERT_EQ(initMessageTable(), 1);
    EXPECT_EQ(load(c.file), c.accepted) << c.what;
    EXPECT_EQ(changedTexts(), c.accepted ? 184 : 0) << c.what;
  }

  // A refused header leaves the table as it was, translations included.
  ASSERT_EQ(load(languageFile(body, kVersion432, goodSignature, "First")), 1);
  EXPECT_EQ(load(languageFile(headerLines(), (4u << 16) | 32, goodSignature, "Second")), 0);
  EXPECT_EQ(changedTexts(), 184);
  EXPECT_STREQ(languageName, "First");

  // A name that fills its field is cut to 31 characters.
  ASSERT_EQ(load(languageFile(body, kVersion432, goodSignature, std::string(40, 'N'))), 1);
  EXPECT_EQ(std::string(languageName), std::string(31, 'N'));

  EXPECT_EQ(loadLanguageFile(""), 0);
  EXPECT_EQ(loadLanguageFile(dir_.path("missing.lng").c_str()), 0);
  EXPECT_EQ(changedTexts(), 184);
}

TEST_F(MessageTableTest, MessageLineCleanUp) {
  build(daemonMessageCatalog);
  struct Case {
    std::string line;
    std::string text;
  } cases[] = {
      {"\"Ok\"", "Ok"},
      {"   \"Ok\"   ", "Ok"},
      {"Ok\"", "Ok"},
      {"\"\"Ok\"\"", "\"Ok\""},                     // one quote at each end
      {"\tOk", "\tOk"},                             // only blanks lead
      {"line\\nbreak", "line\nbreak"},
      {"a\\tb", "a\tb"},
      {"\"say \\\"hi\\\"\"", "say \"hi\""},
      {"say \\\"hi\\\"", "say \"hi\\"},  // the closing quote goes before the escapes are read
      {"back\\\\slash \\x", "back\\\\slash \\x"},  // other backslashes stay
      {"end\\", "end\\"},
      {"trail \t\x01\x02", "trail"},
      {"trail\xE9\xFF", "trail"},                 // bytes from 0x80 count as blanks at the end
      {"\"trail\xE9\"", "trail\xE9"},             // ...unless a quote follows them
      {"\"spaced \"   ", "spaced "},
      {"\"\"", ""},
      {std::string(100, 'x'), std::string(80, 'x')},
      {"\"" + std::string(79, 'y') + "\\n" + "zz\"", std::string(79, 'y') + "\n"},  // cut after the escapes
  };
  for (const Case& c : cases) EXPECT_EQ(stored(kMsgOk, c.line), c.text) << testing::PrintToString(c.line);
  // Numbers outside the table are ignored.
  char farOut[] = "far out";
  storeMessage(kDaemonMessageCount, farOut, kMessageTextMax);
  EXPECT_EQ(changedTexts(), 1);
}

// A language text becomes a printf format: it is taken only when its
// conversions are those of the built-in text, in the same order.
TEST_F(MessageTableTest, TextsWithOtherConversionsKeepTheBuiltIn) {
  build(daemonMessageCatalog);
  struct Case {
    uint32_t number;
    std::string line;
    bool taken;
  } cases[] = {
      {kMsgFileReadError, "Lesefehler bei %s!", true},
      {kMsgFileReadError, "Lesefehler", false},
      {kMsgFileReadError, "%d", false},
      {kMsgFileReadError, "%s %s", false},
      {kMsgFileReadError, "%-s", false},
      {kMsgFileReadError, "%20s", false},
      {kMsgFileReadError, "%ls", false},
      {kMsgFileReadError, "%n%s", false},
      {kMsgFileReadError, "%s%n", false},
      {kMsgFileReadError, "100%% %s", true},
      {kMsgOk, "100%% ok", true},
      {kMsgOk, "100% sure", false},  // "% s" is a conversion
      {kMsgOk, "%s", false},
      {kMsgOk, "trailing %", false},
      {104, "Bindefehler (%s - %s)", true},
      {116, "%u bytes", false},
      {116, "%ld bytes", false},
      {116, "%d bytes", true},
      {179, "code %#02X at %d", true},
      {179, "code %02X at %d", false},
      {179, "at %d code %#02X", false},
      {0, "Vexor %p %v.%s%b %y-%m-%d", true},
      {0, "Vexor %p %v.%s%b %y-%m", false},
      {kMsgObsoleteKey, "'%s' -> '%s'", true},
      {kMsgObsoleteKey, "'%s' -> '%n'", false},
      // The cut to 80 characters runs first: here it leaves a lone '%'.
      {kMsgFileReadError, std::string(79, 'x') + "%s", false},
      {kMsgFileReadError, std::string(78, 'x') + "%s!", true},
  };
  for (const Case& c : cases) {
    resetMessageTable();
    std::string builtIn = daemonMessageCatalog.entries[c.number].text;
    std::string text = stored(c.number, c.line);
    if (c.taken) {
      EXPECT_EQ(text, c.line.substr(0, 80)) << c.line;
    } else {
      EXPECT_EQ(text, builtIn) << c.line;
    }
  }
  // Over a text from an earlier file, the built-in text comes back.
  EXPECT_EQ(stored(kMsgFileReadError, "Lesefehler bei %s!"), "Lesefehler bei %s!");
  EXPECT_EQ(stored(kMsgFileReadError, "%d"), "Error reading %s!");
}

// A refused text still stands for its number: the file stays complete and
// the following lines keep their numbers.
TEST_F(MessageTableTest, RefusedTextCountsAsItsNumbersLine) {
  build(daemonMessageCatalog);
  std::string body = headerLines() + translatedLines(daemonMessageCatalog, 0, kMsgFileReadError) +
                     "\"%d instead of a string\"\n" +
                     translatedLines(daemonMessageCatalog, kMsgFileReadError + 1, kDaemonMessageCount);
  ASSERT_EQ(load(languageFile(body)), 1);
  EXPECT_STREQ(messageTable[kMsgFileReadError], "Error reading %s!");
  EXPECT_EQ(messageTable[kMsgRatioTooHigh], translated(daemonMessageCatalog.entries[kMsgRatioTooHigh].text));
  EXPECT_EQ(messageTable[99], translated(daemonMessageCatalog.entries[99].text));
  EXPECT_EQ(changedTexts(), kDaemonMessageCount - 1);
}

TEST_F(MessageTableTest, LinesThatDoNotCount) {
  build(scannerMessageCatalog);
  std::string body = headerLines();
  body += "\n\n\r\n";            // runs of line ends
  body += "; a comment\n";
  body += "   \t  \n";
  body += ",,,\n";
  body += translatedLines(scannerMessageCatalog, 0, 10);
  // Two tokens: a message line, not a marker.
  body += std::string(kDaemonMarker) + " extra\n";
  body += kDaemonMarker + std::string("\n\"daemon only\"\n");
  body += kScannerMarker + std::string("\n");
  body += translatedLines(scannerMessageCatalog, 11, kScannerMessageCount);
  ASSERT_EQ(load(languageFile(body)), 1);
  EXPECT_EQ(messageTable[10], kDaemonMarker + std::string(" extra"));
  EXPECT_EQ(messageTable[9], translated("Ok"));
  EXPECT_EQ(messageTable[11], translated("No to all"));
}

TEST_F(MessageTableTest, LongLinesAreSplitAndCut) {
  build(daemonMessageCatalog);
  const uint32_t at = 20;
  std::string body = headerLines() + translatedLines(daemonMessageCatalog, 0, at);
  body += std::string(1024, 'a') + std::string(476, 'b') + "\n";  // two lines: numbers at and at + 1
  body += std::string(1024, 'c') + "\n";                           // exactly one line
  body += translatedLines(daemonMessageCatalog, at + 3, kDaemonMessageCount);
  ASSERT_EQ(load(languageFile(body)), 1);
  EXPECT_EQ(messageTable[at], std::string(80, 'a'));
  EXPECT_EQ(messageTable[at + 1], std::string(80, 'b'));
  EXPECT_EQ(messageTable[at + 2], std::string(80, 'c'));
  EXPECT_EQ(messageTable[at + 3], translated(daemonMessageCatalog.entries[at + 3].text));
}

// The header lines have the same clean-up, where also "\\" gives one
// backslash; a keyboard layout is kept only at exactly 53 characters.
TEST_F(MessageTableTest, HeaderLinesCleanUp) {
  build(daemonMessageCatalog);
  const std::string layout53 = "  \"" + std::string(51, 'k') + "\\\\\\\"\"";  // 51 + '\' + '"'
  struct Case {
    std::string unshifted, shifted, help1;
    std::string expectUnshifted, expectShifted, expectHelp1;
  } cases[] = {
      {layout53, std::string(52, 's'), "\"my \\\"help\\\".hlp\"",
       std::string(51, 'k') + "\\\"", "", "my \"help\".hlp"},
      {std::string(54, 'u'), std::string(53, 's') + "   ", "dir\\\\help\\t.hlp",
       "", std::string(53, 's'), "dir\\help\t.hlp"},
  };
  for (const Case& c : cases) {
    resetMessageTable();
    std::string body = headerLines(c.unshifted, c.shifted, c.help1) +
                       translatedLines(daemonMessageCatalog, 0, kDaemonMessageCount);
    ASSERT_EQ(load(languageFile(body)), 1);
    // An empty expectation: the line was refused and the built-in stays.
    EXPECT_STREQ(keyboardLayout[0], c.expectUnshifted.empty() ? " 1234567890-=  qwertyuiop[]  asdfghjkl;'` \\zxcvbnm,./"
                                                             : c.expectUnshifted.c_str());
    EXPECT_STREQ(keyboardLayout[1], c.expectShifted.empty() ? " !@#$%^&*()_+  QWERTYUIOP{}  ASDFGHJKL:\"~ |ZXCVBNM<>?"
                                                           : c.expectShifted.c_str());
    EXPECT_EQ(helpFileNames[0], c.expectHelp1);
  }
}

}  // namespace
