// Built twice: into shell_tests in the daemon's layout and into
// shell_scanner_layout_tests with VEXOR_SCANNER_BUILD.
#include "settings.h"

#include <string.h>

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "settings_globals.h"

namespace {

#ifdef VEXOR_SCANNER_BUILD
// Lets shared code choose expectations with ordinary expressions. Code that names useFilters still
// needs the preprocessor guard, because the scanner layout has no such word.
constexpr bool kScannerLayout = true;
#else
constexpr bool kScannerLayout = false;
#endif

// Every word but the spare ones and useFilters, by its daemon word number.
struct Word {
  const char* name;
  // A pointer to member, so one loop can set, read or locate the same word in whichever settings
  // object it is given, as in settings.*word.field.
  uint32_t VexorMainSettings::*field;
  // Counted with reserved1 as 1 and kept in daemon terms in both builds; layoutNumber turns it
  // into the place expected in the build under test.
  int daemonNumber;
  uint32_t daemonDefault;
  uint32_t scannerDefault;
};

// The numbers skip 9, which is useFilters, and 24 to 29, which are the spare words. Those are
// checked by hand beside each loop over this table, so a new word needs a row here and the numbers
// after it moved.
const Word kWords[] = {
    {"reserved1", &VexorMainSettings::reserved1, 1, 0, 0},
    {"reserved2", &VexorMainSettings::reserved2, 2, 0, 0},
    {"heuristicAnalysis", &VexorMainSettings::heuristicAnalysis, 3, 1, 1},
    {"scanSubDirectories", &VexorMainSettings::scanSubDirectories, 4, 1, 1},
    {"switch5", &VexorMainSettings::switch5, 5, 0, 1},
    {"checkArchives", &VexorMainSettings::checkArchives, 6, 1, 1},
    {"checkPackedFiles", &VexorMainSettings::checkPackedFiles, 7, 1, 1},
    {"checkMailFiles", &VexorMainSettings::checkMailFiles, 8, 1, 1},
    {"fileSelection", &VexorMainSettings::fileSelection, 10, 0, 2},
    {"archiveAction", &VexorMainSettings::archiveAction, 11, 0, 1},
    {"mailAction", &VexorMainSettings::mailAction, 12, 0, 1},
    {"containerAction", &VexorMainSettings::containerAction, 13, 0, 1},
    {"incurableAction", &VexorMainSettings::incurableAction, 14, 0, 1},
    {"infectedAction", &VexorMainSettings::infectedAction, 15, 0, 1},
    {"suspiciousAction", &VexorMainSettings::suspiciousAction, 16, 0, 1},
    {"promptOnAction", &VexorMainSettings::promptOnAction, 17, 0, 1},
    {"promptOnInfected", &VexorMainSettings::promptOnInfected, 18, 0, 1},
    {"promptOnSuspicious", &VexorMainSettings::promptOnSuspicious, 19, 0, 1},
    {"promptOnIncurable", &VexorMainSettings::promptOnIncurable, 20, 0, 1},
    {"promptOnArchive", &VexorMainSettings::promptOnArchive, 21, 0, 1},
    {"promptOnMail", &VexorMainSettings::promptOnMail, 22, 0, 1},
    {"promptOnContainer", &VexorMainSettings::promptOnContainer, 23, 0, 1},
    {"priority", &VexorMainSettings::priority, 30, 50, 50},
};
// The spare words take numbers 24 to 29, between promptOnContainer at 23 and priority at 30.
constexpr int kFirstSpareWord = 24;
constexpr int kSpareWordCount = 6;

// The word's number in this build's layout, counted from reserved1 as 1.
int wordNumber(VexorMainSettings& settings, const uint32_t* word) {
  // Measures the distance in bytes and turns it into a one-based count. In the daemon layout
  // priority lies 29 words, or 116 bytes, after reserved1: 116 / 4 + 1 = 30.
  const char* base = reinterpret_cast<const char*>(&settings.reserved1);
  return static_cast<int>((reinterpret_cast<const char*>(word) - base) / sizeof(uint32_t)) + 1;
}

// The scanner has no word 9, so every later word sits one place earlier.
int layoutNumber(int daemonNumber) {
  // In the scanner build 8 stays 8, 10 becomes 9 and 30 becomes 29; in the daemon build the number
  // comes back unchanged.
  return kScannerLayout && daemonNumber > 9 ? daemonNumber - 1 : daemonNumber;
}

// Words 1 and 2, reserved1 and reserved2, are not carried over by a copy; the copy tests expect 0
// there instead of the source's value.
bool isCopiedWord(int daemonNumber) { return daemonNumber > 2; }

// Walks the list itself rather than going through the settings' iteration, so it also serves
// excludePaths and spareList. The texts are copied into strings in list order, so the result stays
// valid when the list changes.
std::vector<std::string> items(vxStringList* list) {
  std::vector<std::string> result;
  for (void* item = list->first(); item != nullptr; item = list->next()) {
    result.push_back(static_cast<const char*>(item));
  }
  return result;
}

// A guard left taken would make the next locked operation wait for ever:
// it is reported and given back instead.
void releaseLeftGuard(vxList* list) {
  if (list->isBusy() == 0) return;
  ADD_FAILURE() << "the iteration left its list locked";
  list->unlock();
}

std::vector<std::string> extensionsOf(VexorMainSettings& settings) {
  std::vector<std::string> result;
  // Must run until null comes back, since that last call is the one that gives the guard back.
  // Leaving the loop early would keep the list locked.
  for (const char* s = settings.firstExtension(); s != nullptr; s = settings.nextExtension()) {
    result.push_back(s);
  }
  releaseLeftGuard(settings.extensions);
  return result;
}

std::vector<std::string> masksOf(VexorMainSettings& settings) {
  std::vector<std::string> result;
  for (const char* s = settings.firstMask(); s != nullptr; s = settings.nextMask()) {
    result.push_back(s);
  }
  releaseLeftGuard(settings.masks);
  return result;
}

// A list that fails the test, instead of waiting, when a locked operation
// finds its guard taken.
class WatchedList : public vxWildStringList {
 public:
  WatchedList() : vxWildStringList(1) {}
  // Clearing busy frees the guard, so the waiting operation can go on once the failure is recorded
  // and the test run does not hang.
  void idle() override {
    ADD_FAILURE() << "waited for a guard left taken";
    busy = 0;
  }
};

// Replaces a list of the settings by a watched one with the same items.
void watch(vxWildStringList*& list) {
  // The parameter is a reference to the pointer, so the settings themselves end up holding the new
  // list. Any copy of the old pointer taken before this call is dangling afterwards.
  WatchedList* watched = new WatchedList;
  ASSERT_NE(watched, nullptr);
  // Checked before the old list is deleted: if the copy fails, the function returns here and the
  // settings keep their former list.
  ASSERT_EQ(watched->copyFrom(list), 1);
  delete list;
  list = watched;
}

// The default patterns as the product documents them, kept apart from the
// table in the code.
std::vector<std::string> documentedExtensions() {
  // Adjacent literals are joined into one text, so each line but the last needs its closing space.
  // Without it CL* and HT* would be read as the single pattern CL*HT*.
  std::istringstream text(
      "EXE COM DLL SYS VXD OV? BAT BIN DRV PRG BOO SCR CMD 386 FON DO? XL? WIZ RTF CL* "
      "HT* VB* JS* INF PP? OBJ LIB PIF HLP MD? INI MBR IMG CSC CPL MBP SH SHB SHS SHT* "
      "CHM REG XML PRC ASP LSP MSO OBD THE* NWS SWF MPP OCX VS* DVB CPY BMP AR? ZIP R?? "
      "GZ Z TGZ TAR TAZ CAB LHA LZH BZ2 MSG EML TBB");
  std::vector<std::string> result;
  for (std::string word; text >> word;) result.push_back(word);
  return result;
}

std::vector<std::string> documentedMasks() {
  std::vector<std::string> result;
  // EXE becomes *.EXE and so on, in the same order, so comparing with the masks checks their order
  // as well as their content.
  for (const std::string& pattern : documentedExtensions()) result.push_back("*." + pattern);
  return result;
}

void fill(vxStringList* list, const std::vector<std::string>& texts) {
  list->clear();
  // A zero means the text was not stored. The assertion leaves only this helper, so the calling
  // test goes on with a shorter list and its later checks may fail too.
  for (const std::string& text : texts) ASSERT_NE(list->addString(text.c_str()), 0u);
}

// Every word a value of its own that no default has, the lists small and
// different from the defaults.
void makeDistinct(VexorMainSettings& settings, uint32_t base) {
  // With base 100 reserved1 becomes 101 and priority 130; with base 500 they become 501 and 530.
  // The two ranges do not meet and lie above the largest default, 50, so a value shows which
  // object it came from.
  for (const Word& word : kWords) settings.*word.field = base + word.daemonNumber;
  for (int i = 0; i < kSpareWordCount; ++i) settings.spareWords[i] = base + kFirstSpareWord + i;
#ifndef VEXOR_SCANNER_BUILD
  // Zero is the opposite of the default 1, so a reset of this word can be seen.
  settings.useFilters = 0;
#endif
  // The wildcard in D?F lets the copy tests check that a copied pattern still matches, with DEF.
  fill(settings.extensions, {"ABC", "D?F"});
  fill(settings.excludePaths, {"/tmp/skip"});
  fill(settings.spareList, {"spare"});
  fill(settings.masks, {"*.q", "name*"});
}

void expectDefaultWords(VexorMainSettings& settings) {
  for (const Word& word : kWords) {
    // EXPECT rather than ASSERT, so one run reports every wrong word by name instead of stopping
    // at the first.
    EXPECT_EQ(settings.*word.field, kScannerLayout ? word.scannerDefault : word.daemonDefault)
        << word.name;
  }
  for (int i = 0; i < kSpareWordCount; ++i) EXPECT_EQ(settings.spareWords[i], 0u) << i;
#ifndef VEXOR_SCANNER_BUILD
  EXPECT_EQ(settings.useFilters, 1u);
#endif
}

// Checks places as well as values, so inserting, removing or swapping words ahead of priority
// fails here even when all the defaults are still right.
TEST(MainSettingsDefaults, EveryWordHasItsDefaultAndItsPlace) {
  VexorMainSettings settings;
  expectDefaultWords(settings);
  for (const Word& word : kWords) {
    EXPECT_EQ(wordNumber(settings, &(settings.*word.field)), layoutNumber(word.daemonNumber))
        << word.name;
  }
  for (int i = 0; i < kSpareWordCount; ++i) {
    EXPECT_EQ(wordNumber(settings, &settings.spareWords[i]), layoutNumber(kFirstSpareWord + i));
  }
#ifndef VEXOR_SCANNER_BUILD
  // Fills the gap that the table leaves at 9.
  EXPECT_EQ(wordNumber(settings, &settings.useFilters), 9);
#endif
}

TEST(MainSettingsDefaults, ListsHoldTheBuiltInPatternsGuarded) {
  VexorMainSettings settings;
  // Reads through firstExtension and nextExtension, so besides content and order this also checks
  // that a complete iteration gives its guard back.
  EXPECT_EQ(extensionsOf(settings), documentedExtensions());
  EXPECT_EQ(masksOf(settings), documentedMasks());
  EXPECT_TRUE(settings.excludePaths->isEmpty());
  EXPECT_TRUE(settings.spareList->isEmpty());
  vxList* lists[] = {settings.extensions, settings.excludePaths, settings.spareList,
                     settings.masks};
  for (vxList* list : lists) EXPECT_EQ(list->isThreadSafe(), 1u);
}

// The reset stores the built-in patterns without searching: that gives what
// addUnique gives only while no pattern (or mask) covers one before it.
TEST(MainSettingsDefaults, NoBuiltInPatternCoversAnEarlierOne) {
  // Both lists start empty and grow in the documented order, because what addUniqueString does
  // with a pattern depends on those already stored. A zero would mean that the searching way drops
  // a pattern which the reset keeps.
  vxWildStringList extensions(1);
  vxWildStringList masks(1);
  for (const std::string& pattern : documentedExtensions()) {
    EXPECT_NE(extensions.addUniqueString(pattern.c_str()), 0u) << pattern;
    EXPECT_NE(masks.addUniqueString(("*." + pattern).c_str()), 0u) << pattern;
  }
}

TEST(MainSettingsDefaults, ResetTwiceRestoresEverythingWithoutDuplicates) {
  VexorMainSettings settings;
  makeDistinct(settings, 100);
  // Puts a built-in pattern into the list beforehand. If a reset appended instead of replacing,
  // the two resets would leave 2 + 1 + 72 + 72 = 147 extensions, not 72.
  settings.extensions->addString("EXE");
  settings.resetDefaults();
  settings.resetDefaults();
  expectDefaultWords(settings);
  EXPECT_EQ(settings.extensions->count(), 72u);
  EXPECT_EQ(settings.masks->count(), 72u);
  EXPECT_EQ(extensionsOf(settings), documentedExtensions());
  EXPECT_TRUE(settings.excludePaths->isEmpty());
  EXPECT_TRUE(settings.spareList->isEmpty());
}

TEST(MainSettingsDefaults, ClearListsEmptiesAllFourAndLeavesTheWords) {
  VexorMainSettings settings;
  makeDistinct(settings, 100);
  settings.clearLists();
  EXPECT_TRUE(settings.extensions->isEmpty());
  EXPECT_TRUE(settings.excludePaths->isEmpty());
  EXPECT_TRUE(settings.spareList->isEmpty());
  EXPECT_TRUE(settings.masks->isEmpty());
  // 130 is base 100 plus word number 30, the value makeDistinct stored, so the words were not
  // reset along with the lists.
  EXPECT_EQ(settings.priority, 130u);
}

// One text is put to both matchers: matchExtension expects a bare extension, matchMask a whole
// file name, so DOC suits the first and x.doc the second.
struct MatchCase {
  const char* text;
  int extension;  // matchExtension
  int mask;       // matchMask
};

TEST(MainSettingsMatching, DefaultPatternsAndMasks) {
  // Case is ignored, so doc fits DO?. A question mark stands for one character, so DOCX does not
  // fit DO?, while HTML fits HT* and a.shtml fits *.SHT*. For pack.tar.gz the ending .gz is
  // enough.
  const MatchCase cases[] = {
      {"DOC", 1, 0},        {"doc", 1, 0},         {"TXT", 0, 0},   {"DOCX", 0, 0},
      {"HTML", 1, 0},       {"Z", 1, 0},           {"R01", 1, 0},   {"", 0, 0},
      {"a.shtml", 0, 1},    {"A.EXE", 0, 1},       {"x.doc", 0, 1}, {"a.txt", 0, 0},
      {"readme", 0, 0},     {"pack.tar.gz", 0, 1}, {"t.z", 0, 1},   {"a.docx", 0, 0},
  };
  VexorMainSettings settings;
  for (const MatchCase& c : cases) {
    EXPECT_EQ(settings.matchExtension(c.text), c.extension) << c.text;
    EXPECT_EQ(settings.matchMask(c.text), c.mask) << c.text;
  }
  EXPECT_EQ(settings.matchExtension(nullptr), 0);
  EXPECT_EQ(settings.matchMask(nullptr), 0);
}

TEST(MainSettingsMatching, FollowsTheListsAsConfigured) {
  VexorMainSettings settings;
  // TX? accepts TXT, which the defaults refuse, and no longer accepts DOC, which they take: both
  // results change only if matching reads the list as it is now.
  fill(settings.extensions, {"TX?"});
  fill(settings.masks, {"report*"});
  EXPECT_EQ(settings.matchExtension("TXT"), 1);
  EXPECT_EQ(settings.matchExtension("DOC"), 0);
  EXPECT_EQ(settings.matchMask("REPORT.1"), 1);
  EXPECT_EQ(settings.matchMask("a.exe"), 0);
}

// The iteration holds the list's guard until it has given its last string,
// and leaves the list usable by locked operations afterwards.
TEST(MainSettingsIteration, HoldsTheGuardUntilTheEnd) {
  VexorMainSettings settings;
  watch(settings.extensions);
  watch(settings.masks);
  struct Iteration {
    // Pointers to member functions let the same checks run on the extension pair and the mask
    // pair.
    const char* (VexorMainSettings::*first)();
    const char* (VexorMainSettings::*next)();
    vxList* list;
  };
  // Built after both watch calls, because they replace the lists; pointers taken earlier would
  // refer to deleted objects.
  const Iteration iterations[] = {
      {&VexorMainSettings::firstExtension, &VexorMainSettings::nextExtension, settings.extensions},
      {&VexorMainSettings::firstMask, &VexorMainSettings::nextMask, settings.masks},
  };
  for (const Iteration& it : iterations) {
    ASSERT_NE((settings.*it.first)(), nullptr);
    EXPECT_EQ(it.list->isBusy(), 1u);
    // Counts the strings after the first one, which the first call has already given: 71 of 72.
    int rest = 0;
    // The call that returns null ends the loop before the check inside it, so the guard is
    // required to be held only after calls that gave a string.
    while ((settings.*it.next)() != nullptr) {
      ++rest;
      ASSERT_EQ(it.list->isBusy(), 1u) << "unlocked before the end";
    }
    EXPECT_EQ(rest, kBuiltInExtensionCount - 1);
    EXPECT_EQ(it.list->isBusy(), 0u);

    it.list->clear();
    // With nothing to give, the first call returns null at once. A caller then has no reason to
    // call next, so the guard must not stay taken.
    EXPECT_EQ((settings.*it.first)(), nullptr);
    EXPECT_EQ(it.list->isBusy(), 0u) << "an empty list stays unlocked";
  }
  // Locked operations would wait for ever on a guard left taken.
  EXPECT_EQ(settings.matchExtension("EXE"), 0);
  // The loop has emptied both lists, so 0 is right here although the default masks accept a.exe. A
  // guard still taken would be reported by WatchedList::idle.
  EXPECT_EQ(settings.matchMask("a.exe"), 0);
}

// Lists whose allocation failed are left null; every operation treats them
// as empty lists.
TEST(MainSettingsMissingLists, BehaveAsEmptyLists) {
  VexorMainSettings settings;
  delete settings.extensions;
  delete settings.masks;
  // The pointers must be null after the deletes, since null is what the operations below recognise
  // as a missing list; the old addresses would lead them to freed memory.
  settings.extensions = nullptr;
  settings.masks = nullptr;

  EXPECT_EQ(settings.firstExtension(), nullptr);
  EXPECT_EQ(settings.nextExtension(), nullptr);
  EXPECT_EQ(settings.firstMask(), nullptr);
  EXPECT_EQ(settings.nextMask(), nullptr);
  EXPECT_EQ(settings.matchExtension("EXE"), 0);
  EXPECT_EQ(settings.matchMask("a.exe"), 0);
  // The words must still be reset when there are no lists to refill, which expectDefaultWords
  // confirms below.
  settings.resetDefaults();
  settings.clearLists();
  expectDefaultWords(settings);

  VexorMainSettings full;
  // The target starts with 72 extensions and 72 masks, so finding both lists empty shows that a
  // missing source list clears the target's list.
  EXPECT_EQ(copyMainSettings(&settings, &full), 1) << "nothing to store";
  EXPECT_TRUE(full.extensions->isEmpty()) << "a missing list copies as an empty one";
  EXPECT_TRUE(full.masks->isEmpty());

  VexorMainSettings source;
  EXPECT_EQ(copyMainSettings(&source, &settings), 0) << "72 patterns had nowhere to go";
  // Depends on the first copy above, which left the extensions and masks of full empty. With its
  // default patterns this call would fail like the one before.
  EXPECT_EQ(copyMainSettings(&full, &settings), 1) << "empty lists fit anywhere";
}

// Four routes to the same copy, all held to the same expectations by the parameterised test below.
enum class CopyWay { Constructor, CopyFrom, CopyTo, Function };

class MainSettingsCopy : public ::testing::TestWithParam<CopyWay> {};

TEST_P(MainSettingsCopy, CopiesWordsAndListsButNotTheReservedWords) {
  VexorMainSettings source;
  makeDistinct(source, 100);
  // Points at whichever object the chosen way filled, so the checks after the switch are shared.
  // It owns that object only in the Constructor case.
  VexorMainSettings* copy = nullptr;
  VexorMainSettings target;
  makeDistinct(target, 500);
  // Three extensions against the source's two, so an old item left behind by the copy would show
  // in the comparison.
  fill(target.extensions, {"OLD", "OLDER", "OLDEST"});
  switch (GetParam()) {
    case CopyWay::Constructor:
      copy = new VexorMainSettings(source);
      ASSERT_NE(copy, nullptr);
      break;
    case CopyWay::CopyFrom:
      EXPECT_EQ(target.copyFrom(&source), 1);
      copy = &target;
      break;
    case CopyWay::CopyTo:
      EXPECT_EQ(source.copyTo(&target), 1);
      copy = &target;
      break;
    case CopyWay::Function:
      EXPECT_EQ(copyMainSettings(&source, &target), 1);
      copy = &target;
      break;
  }
  for (const Word& word : kWords) {
    // The target held 501 and the source 101 in reserved1, yet 0 is expected: the copy resets the
    // target and then passes over the two reserved words. For switch5 the result is the source's
    // 105.
    uint32_t expected = isCopiedWord(word.daemonNumber) ? source.*word.field : 0u;
    EXPECT_EQ(copy->*word.field, expected) << word.name;
  }
  for (int i = 0; i < kSpareWordCount; ++i) EXPECT_EQ(copy->spareWords[i], source.spareWords[i]);
#ifndef VEXOR_SCANNER_BUILD
  // makeDistinct stored 0 in both source and target, so a 1 can have come from neither.
  EXPECT_EQ(copy->useFilters, 1u) << "useFilters comes from the reset, not the source";
#endif
  EXPECT_EQ(items(copy->extensions), items(source.extensions));
  EXPECT_EQ(items(copy->excludePaths), items(source.excludePaths));
  EXPECT_EQ(items(copy->spareList), items(source.spareList));
  EXPECT_EQ(items(copy->masks), items(source.masks));
  EXPECT_EQ(copy->matchExtension("DEF"), 1);
  EXPECT_EQ(copy->matchExtension("EXE"), 0) << "the defaults were replaced";

  // The copy owns its lists: changing it leaves the source alone.
  copy->extensions->addString("NEW");
  // Still ABC and D?F. If both objects shared one list, the count would be 3.
  EXPECT_EQ(source.extensions->count(), 2u);
  // Only the Constructor case allocates; the other ways leave copy pointing at the local target,
  // which must not be deleted.
  if (copy != &target) delete copy;
}

std::string copyWayName(const ::testing::TestParamInfo<CopyWay>& info) {
  // The result becomes the last part of each test's name, so the names must be distinct and made
  // of letters, digits or underscores.
  switch (info.param) {
    case CopyWay::Constructor: return "Constructor";
    case CopyWay::CopyFrom: return "CopyFrom";
    case CopyWay::CopyTo: return "CopyTo";
    case CopyWay::Function: return "Function";
  }
  return "Unknown";
}

// The parameterised test above runs only through this instantiation, so a new CopyWay needs a
// value here as well as its cases in both switches.
INSTANTIATE_TEST_SUITE_P(AllWays, MainSettingsCopy,
                         ::testing::Values(CopyWay::Constructor, CopyWay::CopyFrom,
                                           CopyWay::CopyTo, CopyWay::Function),
                         copyWayName);

TEST(MainSettingsCopyEdges, OntoItselfOrWithAMissingSideChangesNothing) {
  VexorMainSettings settings;
  makeDistinct(settings, 100);
  // The same object on both sides has to be noticed before anything is reset; otherwise the copy
  // would wipe the source it is about to read.
  EXPECT_EQ(copyMainSettings(&settings, &settings), 1);
  EXPECT_EQ(settings.copyFrom(&settings), 1);
  EXPECT_EQ(copyMainSettings(&settings, nullptr), 0);
  EXPECT_EQ(copyMainSettings(nullptr, &settings), 0);
  EXPECT_EQ(settings.copyFrom(nullptr), 0);
  // makeDistinct gave 100 + 1. A reset by any of the five calls above would have left 0.
  EXPECT_EQ(settings.reserved1, 101u) << "not reset";
  EXPECT_EQ(settings.priority, 130u);
  EXPECT_EQ(items(settings.extensions), (std::vector<std::string>{"ABC", "D?F"}));
  EXPECT_EQ(items(settings.masks), (std::vector<std::string>{"*.q", "name*"}));
}

// The globals as a test found them, put back at its end.
class ApplicationSettings : public ::testing::Test {
 protected:
  // The globals are shared by the whole process, so each test saves them first and the tests do
  // not depend on their order. The text buffers are saved whole, including the bytes after the
  // NUL.
  void SetUp() override {
    saved_.switchA = applicationSwitchA;
    saved_.switchB = applicationSwitchB;
    memcpy(savedLogFileName_, logFileName, sizeof logFileName);
    memcpy(savedMoveFilesTo_, moveFilesTo, sizeof moveFilesTo);
    memcpy(savedRenameFilesTo_, renameFilesTo, sizeof renameFilesTo);
    saved_.logScanned = logScanned;
    saved_.logPacked = logPacked;
    saved_.logArchived = logArchived;
    saved_.logToFile = logToFile;
    saved_.overwriteLog = overwriteLog;
    saved_.maxLogSize = maxLogSize;
    saved_.limitLog = limitLog;
    saved_.spareWord = applicationSpareWord;
    savedCurrent_ = currentSettings;
  }

  void TearDown() override {
    setWords(saved_);
    memcpy(logFileName, savedLogFileName_, sizeof logFileName);
    memcpy(moveFilesTo, savedMoveFilesTo_, sizeof moveFilesTo);
    memcpy(renameFilesTo, savedRenameFilesTo_, sizeof renameFilesTo);
    // Only the pointer is put back. A test may have aimed it at a local object that no longer
    // exists by now.
    currentSettings = savedCurrent_;
  }

  // The braced lists in the tests fill these members by position, so their order is part of the
  // contract: maxLogSize is eighth, which makes it 18 in kCaptured. A new word must also be added
  // to SetUp, setWords and both expect functions.
  struct Words {
    uint32_t switchA, switchB, logScanned, logPacked, logArchived, logToFile, overwriteLog,
        maxLogSize, limitLog, spareWord;
  };

  static void setWords(const Words& w) {
    applicationSwitchA = w.switchA;
    applicationSwitchB = w.switchB;
    logScanned = w.logScanned;
    logPacked = w.logPacked;
    logArchived = w.logArchived;
    logToFile = w.logToFile;
    overwriteLog = w.overwriteLog;
    maxLogSize = w.maxLogSize;
    limitLog = w.limitLog;
    applicationSpareWord = w.spareWord;
  }

  static void expectSnapshotWords(const VexorApplicationSettings& s, const Words& w) {
    EXPECT_EQ(s.switchA, w.switchA);
    EXPECT_EQ(s.switchB, w.switchB);
    EXPECT_EQ(s.logScanned, w.logScanned);
    EXPECT_EQ(s.logPacked, w.logPacked);
    EXPECT_EQ(s.logArchived, w.logArchived);
    EXPECT_EQ(s.logToFile, w.logToFile);
    EXPECT_EQ(s.overwriteLog, w.overwriteLog);
    EXPECT_EQ(s.maxLogSize, w.maxLogSize);
    EXPECT_EQ(s.limitLog, w.limitLog);
    EXPECT_EQ(s.spareWord, w.spareWord);
  }

  static void expectGlobalWords(const Words& w) {
    EXPECT_EQ(applicationSwitchA, w.switchA);
    EXPECT_EQ(applicationSwitchB, w.switchB);
    EXPECT_EQ(logScanned, w.logScanned);
    EXPECT_EQ(logPacked, w.logPacked);
    EXPECT_EQ(logArchived, w.logArchived);
    EXPECT_EQ(logToFile, w.logToFile);
    EXPECT_EQ(overwriteLog, w.overwriteLog);
    EXPECT_EQ(maxLogSize, w.maxLogSize);
    EXPECT_EQ(limitLog, w.limitLog);
    EXPECT_EQ(applicationSpareWord, w.spareWord);
  }

  static void setTexts(const char* log, const char* move, const char* pattern) {
    // snprintf cuts a text that is too long and still ends it with a NUL, so the globals are
    // proper strings whatever a test passes.
    snprintf(logFileName, sizeof logFileName, "%s", log);
    snprintf(moveFilesTo, sizeof moveFilesTo, "%s", move);
    snprintf(renameFilesTo, sizeof renameFilesTo, "%s", pattern);
  }

  static std::string patternOf(const VexorApplicationSettings& s) {
    // A pattern that fills the field has no NUL after it, so the search for the end is limited to
    // the size of the field.
    return std::string(s.renamePattern, strnlen(s.renamePattern, sizeof s.renamePattern));
  }

  // Ten different values, so two words swapped in a capture or a copy would be noticed.
  const Words kCaptured = {11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
  const Words kOther = {0, 0, 0, 0, 0, 0, 0, 4096, 0, 0};

 private:
  Words saved_;
  // The size is taken from the global array itself, so the copies in SetUp and TearDown stay right
  // if that array changes its length.
  char savedLogFileName_[sizeof logFileName];
  char savedMoveFilesTo_[sizeof moveFilesTo];
  char savedRenameFilesTo_[sizeof renameFilesTo];
  VexorMainSettings* savedCurrent_;
};

TEST_F(ApplicationSettings, GlobalsStartWithTheDaemonDefaults) {
  // In the order of Words: switchA, logPacked, logArchived and logToFile are 1, maxLogSize is 512
  // and the rest are 0. This holds only while the tests run earlier put the globals back.
  expectGlobalWords({1, 0, 0, 1, 1, 1, 0, 512, 0, 0});
  EXPECT_STREQ(logFileName, "/var/vexor/log/vexor.log");
  EXPECT_STREQ(moveFilesTo, "infected");
  EXPECT_STREQ(renameFilesTo, "#??");
}

TEST_F(ApplicationSettings, CaptureThenApplyRestoresGlobalsAndSettings) {
  setWords(kCaptured);
  setTexts("/var/log/scan.log", "/quarantine", "V?");
  // Construction captures the globals as they are at that moment, so they have to be set
  // beforehand.
  VexorApplicationSettings snapshot;
  expectSnapshotWords(snapshot, kCaptured);
  EXPECT_STREQ(snapshot.logFilePath, "/var/log/scan.log");
  EXPECT_STREQ(snapshot.moveDirectory, "/quarantine");
  EXPECT_EQ(patternOf(snapshot), "V?");
  expectDefaultWords(snapshot.settings);
  // 3 is the default in neither layout, so finding it in the target later proves that it came from
  // the snapshot.
  snapshot.settings.infectedAction = 3;
  fill(snapshot.settings.excludePaths, {"/proc"});

  // Overwrites the globals, so the checks after the apply cannot pass on values left from the
  // capture.
  setWords(kOther);
  setTexts("/elsewhere", "moved", "#");
  VexorMainSettings target;
  makeDistinct(target, 100);
  EXPECT_EQ(applyApplicationSettings(&snapshot, &target), 1);
  expectGlobalWords(kCaptured);
  EXPECT_STREQ(logFileName, "/var/log/scan.log");
  EXPECT_STREQ(moveFilesTo, "/quarantine");
  EXPECT_STREQ(renameFilesTo, "V?");
  EXPECT_EQ(target.infectedAction, 3u);
  // The snapshot's default, replacing the 130 that makeDistinct had stored in the target.
  EXPECT_EQ(target.priority, 50u);
  EXPECT_EQ(target.reserved1, 0u);
  EXPECT_EQ(items(target.excludePaths), (std::vector<std::string>{"/proc"}));
  EXPECT_EQ(target.extensions->count(), 72u);

  setWords(kOther);
  EXPECT_EQ(applyApplicationSettings(&snapshot, nullptr), 0) << "no settings to write";
  // The call returned 0, yet the globals were written: a failed apply for lack of settings does
  // not mean that nothing changed.
  expectGlobalWords(kCaptured);
  EXPECT_EQ(applyApplicationSettings(nullptr, &target), 0);
}

TEST_F(ApplicationSettings, CaptureResetsTheEmbeddedSettings) {
  VexorApplicationSettings snapshot;
  makeDistinct(snapshot.settings, 100);
  snapshot.captureGlobals();
  expectDefaultWords(snapshot.settings);
  EXPECT_EQ(snapshot.settings.extensions->count(), 72u);
}

TEST_F(ApplicationSettings, CopiesTakeEveryField) {
  setWords(kCaptured);
  setTexts("/log", "/move", "ab");
  VexorApplicationSettings source;
  source.settings.fileSelection = FileSelection::ByMasks;
  fill(source.settings.masks, {"*.only"});
  // Changes the globals before copying. A copy that captured them again instead of reading its
  // source would show maxLogSize 4096 rather than 18.
  setWords(kOther);
  setTexts("/x", "/y", "z");

  VexorApplicationSettings copied(source);
  VexorApplicationSettings viaCopyFrom;
  VexorApplicationSettings viaCopyTo;
  EXPECT_EQ(viaCopyFrom.copyFrom(&source), 1);
  EXPECT_EQ(source.copyTo(&viaCopyTo), 1);
  for (VexorApplicationSettings* copy : {&copied, &viaCopyFrom, &viaCopyTo}) {
    expectSnapshotWords(*copy, kCaptured);
    EXPECT_STREQ(copy->logFilePath, "/log");
    EXPECT_STREQ(copy->moveDirectory, "/move");
    EXPECT_EQ(patternOf(*copy), "ab");
    EXPECT_EQ(copy->settings.fileSelection, FileSelection::ByMasks);
    EXPECT_EQ(items(copy->settings.masks), (std::vector<std::string>{"*.only"}));
  }
  EXPECT_EQ(copyApplicationSettings(&source, &source), 1);
  EXPECT_STREQ(source.logFilePath, "/log");
  EXPECT_EQ(copyApplicationSettings(nullptr, &source), 0);
  EXPECT_EQ(copyApplicationSettings(&source, nullptr), 0);
}

TEST_F(ApplicationSettings, BuiltFromSettingsOrFromTheCurrentSettings) {
  setWords(kCaptured);
  VexorMainSettings given;
  given.infectedAction = 8;
  given.reserved2 = 5;
  // Combines two sources: the log and switch words come from the globals, the embedded settings
  // from the object given. That is an ordinary settings copy, so reserved2 ends as 0 and not 5.
  VexorApplicationSettings fromGiven(&given);
  expectSnapshotWords(fromGiven, kCaptured);
  EXPECT_EQ(fromGiven.settings.infectedAction, 8u);
  EXPECT_EQ(fromGiven.settings.reserved2, 0u);

  VexorApplicationSettings snapshot;
  // Changed after the snapshot was built, so the call below must read the globals anew to pass.
  setWords(kOther);
  currentSettings = &given;
  EXPECT_EQ(captureCurrentSettings(&snapshot), 1);
  expectSnapshotWords(snapshot, kOther);
  EXPECT_EQ(snapshot.settings.infectedAction, 8u);

  currentSettings = nullptr;
  EXPECT_EQ(captureCurrentSettings(&snapshot), 0);
  // Without current settings the embedded ones fall back to the defaults; the infectedAction of 8
  // from the previous call must not remain.
  expectDefaultWords(snapshot.settings);
  EXPECT_EQ(captureCurrentSettings(nullptr), 0);
}

// Texts that fill their buffers: every copy stays inside its buffer, ends
// with a NUL where the buffer has room for one, and loses nothing it could
// keep.
TEST_F(ApplicationSettings, FullLengthTextsStayInsideTheirBuffers) {
  // With its NUL this text fills a global path buffer exactly.
  const std::string longest(kPathSize - 1, 'a');
  setTexts(longest.c_str(), longest.c_str(), "V??");
  VexorApplicationSettings snapshot;
  EXPECT_EQ(std::string(snapshot.logFilePath), longest);
  EXPECT_EQ(std::string(snapshot.moveDirectory), longest);
  EXPECT_EQ(memcmp(snapshot.renamePattern, "V??", 3), 0);

  // A snapshot's own field holds one character more than a global.
  memset(snapshot.logFilePath, 'b', sizeof snapshot.logFilePath - 1);
  // Leaves the last byte alone, because the reads below need a NUL there to end the text.
  memset(snapshot.moveDirectory, 'c', sizeof snapshot.moveDirectory - 1);
  VexorApplicationSettings copy(snapshot);
  EXPECT_EQ(std::string(copy.logFilePath), std::string(kSnapshotPathSize - 1, 'b'));
  EXPECT_EQ(std::string(copy.moveDirectory), std::string(kSnapshotPathSize - 1, 'c'));

  VexorMainSettings target;
  applyApplicationSettings(&copy, &target);
  // The snapshot's text is one character longer than the global can hold, so the apply drops the
  // last one to keep room for the NUL.
  EXPECT_EQ(std::string(logFileName), std::string(kPathSize - 1, 'b'));
  EXPECT_EQ(std::string(moveFilesTo), std::string(kPathSize - 1, 'c'));
  EXPECT_STREQ(renameFilesTo, "V??");

  setTexts("/l", "/m", "#");
  snapshot.captureGlobals();
  EXPECT_EQ(memcmp(snapshot.renamePattern, "#\0\0", 3), 0) << "a shorter pattern is zero-padded";
}

}  // namespace
