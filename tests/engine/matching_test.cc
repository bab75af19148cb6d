// Finding patterns in objects: the default base, chunk borders, many
// patterns, kinds, offsets and one report per virus.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "archive_builder.h"
#include "base_format.h"
#include "fake_host.h"
#include "standard_test_file.h"

namespace {

TEST(Matching, DefaultBaseFindsTheStandardTestFile) {
  FakeHost host;
  ASSERT_EQ(host.loadBases({VEXOR_ENGINE_MODULE_DIR "/vexor.vdb"}), 1);
  std::string text = standardTestFile();
  // The text must be whole before the scans below can mean anything: a wrong helper string would
  // fail here and not as a matcher error.
  ASSERT_EQ(text.size(), 68u);
  EXPECT_EQ(host.scanFile(host.write("eicar.com", text)), scanInfected);
  ASSERT_EQ(host.reports.size(), 1u);
  EXPECT_EQ(host.reports[0].first, "EICAR-Test-File");
  EXPECT_EQ(host.reports[0].second, virusKindKnown);
  // Blanks and a line end after the string leave it at offset 0, so it is still found.
  EXPECT_EQ(host.scanFile(host.write("eicar-blank.com", text + "  \r\n")), scanInfected);
  // The string counts only at the start of the file.
  EXPECT_EQ(host.scanFile(host.write("later.txt", "x" + text)), 0u);
  EXPECT_EQ(host.scanFile(host.write("clean.txt", "nothing to see")), 0u);
}

TEST(Matching, PatternsAcrossChunkBordersAreFound) {
  FakeHost host;
  const std::string pattern = randomBytes(40, 7);
  ASSERT_EQ(host.loadBases({host.write("b.vdb", makeBase({{"Border", virusKindKnown, baseCureNone, 0, -1, pattern}}))}), 1);
  // The 40-byte pattern is tried at the start, with 39 bytes before the 65536 border and one
  // after, split 20 and 20, with one byte before the 131072 border and 39 after, and as the last
  // 40 bytes of the data.
  for (size_t at : {size_t{0}, size_t{65536 - 39}, size_t{65536 - 20}, size_t{131072 - 1},
                    size_t{200000 - 40}}) {
    // The data is made afresh in each round, so the pattern planted in the round before is gone.
    std::string data = randomBytes(200000, 99);
    data.replace(at, pattern.size(), pattern);
    EXPECT_EQ(host.scanFile(host.write("sample", data)), scanInfected) << at;
    EXPECT_EQ(host.reports.size(), 1u) << at;
  }
  // largestRead keeps the longest length asked for in one read, so equality shows both that a read
  // of 65536 bytes was made and that none was longer.
  EXPECT_EQ(host.largestRead, 65536u);  // read in large pieces
  // Only the first 39 of the 40 bytes fit before the end of the file. A match still incomplete
  // when the data runs out must not be reported.
  std::string cut = randomBytes(200000, 99);
  cut.replace(200000 - 39, 39, pattern.substr(0, 39));
  EXPECT_EQ(host.scanFile(host.write("cut", cut)), 0u);
}

TEST(Matching, ManyPatternsInOnePass) {
  FakeHost host;
  std::vector<TestRecord> records;
  // Lengths run from 6 to 35 bytes, as 6 + i % 30, so short and longer patterns are searched for
  // together.
  for (uint32_t i = 0; i < 3000; ++i) {
    records.push_back({"Many." + std::to_string(i), virusKindKnown, baseCureNone, 0, -1,
                       randomBytes(6 + i % 30, 1000 + i)});
  }
  ASSERT_EQ(host.loadBases({host.write("many.vdb", makeBase(records))}), 3000);
  std::string data = randomBytes(300000, 5);
  std::set<std::string> planted;
  // Every 61st record is planted, 50 in all, 61 * 97 = 5917 bytes apart. The last, i = 2989, goes
  // to 289933, so even a 35-byte pattern ends inside the data and its size stays 300000.
  for (uint32_t i = 0; i < 3000; i += 61) {
    data.replace((i * 97) % 290000, records[i].pattern.size(), records[i].pattern);
    planted.insert(records[i].name);
  }
  // Later plants may overwrite earlier ones: what was found must be there.
  EXPECT_EQ(host.scanFile(host.write("sample", data)), scanInfected);
  std::vector<std::string> names = host.reportedNames();
  std::set<std::string> found(names.begin(), names.end());
  // The set drops repeated names and the vector keeps them, so equal sizes mean that no name came
  // twice.
  EXPECT_EQ(found.size(), names.size()) << "a virus reported twice";
  for (const std::string& name : found) {
    // Skips the five characters of "Many.", so "Many.61" leads back to records[61].
    size_t i = std::stoul(name.substr(5));
    EXPECT_NE(data.find(records[i].pattern), std::string::npos) << name;
  }
  // Checks both directions against the data itself, not the planted list: a pattern that is there
  // by chance must be reported too, and one that is absent must not.
  for (size_t i = 0; i < records.size(); ++i) {
    bool present = data.find(records[i].pattern) != std::string::npos;
    EXPECT_EQ(present, found.count(records[i].name) == 1) << records[i].name;
  }
  // The loop above would also accept finding nothing in data that holds nothing. With 50 names
  // planted, at least 45 must be found.
  EXPECT_GE(found.size(), planted.size() - 5);
}

TEST(Matching, OverlappingPatternsKindsAndOffsets) {
  FakeHost host;
  ASSERT_EQ(host.loadBases({host.write("k.vdb", makeBase({
                {"Long", virusKindKnown, baseCureNone, 0, -1, "abcdefgh"},
                {"Inner", virusKindModification, baseCureNone, 0, -1, "cdef"},
                {"Near", virusKindKnown, baseCureNone, 0, -1, "bcdx"},
                {"Guess", virusKindSuspicious, baseCureNone, 0, -1, "zzzz"},
                {"Fixed", virusKindKnown, baseCureNone, 0, 3, "OFFSET"},
                {"Twice", virusKindKnown, baseCureNone, 0, -1, "first-form"},
                {"Twice", virusKindKnown, baseCureNone, 0, -1, "second-form"},
                {"Chain.A", virusKindKnown, baseCureNone, 0, -1, "wxyz"},
                {"Chain.B", virusKindKnown, baseCureNone, 0, -1, "xyz"},
                {"Chain.C", virusKindKnown, baseCureNone, 0, -1, "yz"},
            }))}),
            10);
  struct Case {
    std::string data;
    uint32_t heuristic;
    uint32_t result;
    std::vector<std::pair<std::string, uint32_t>> reports;
  };
  // Reports are expected in the order in which the matches end. In "..abcdefgh", "cdef" ends after
  // 8 bytes and "abcdefgh" after 10, so Inner precedes Long; the second copy adds no report.
  // "wxyz", "xyz" and "yz" end on the same byte and come longest first. "OFFSET" counts at 3 but
  // not at 2.
  const std::vector<Case> cases = {
      {"..abcdefgh..abcdefgh", 1, scanInfected | scanModification,
       {{"Inner", virusKindModification}, {"Long", virusKindKnown}}},
      {"abcdxcdef", 1, scanInfected | scanModification,
       {{"Near", virusKindKnown}, {"Inner", virusKindModification}}},
      {"..zzzz..", 0, 0, {}},
      {"..zzzz..", 1, scanSuspicious, {{"Guess", virusKindSuspicious}}},
      {"abcOFFSET", 1, scanInfected, {{"Fixed", virusKindKnown}}},
      {"abOFFSET", 1, 0, {}},
      {"first-form second-form first-form", 1, scanInfected, {{"Twice", virusKindKnown}}},
      {"-wxyz-", 1, scanInfected,
       {{"Chain.A", virusKindKnown}, {"Chain.B", virusKindKnown}, {"Chain.C", virusKindKnown}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(host.scanFile(host.write("sample", c.data), 0, c.heuristic), c.result) << c.data;
    EXPECT_EQ(host.reports, c.reports) << c.data;
  }
}

TEST(Matching, ReadFailuresAreReadErrors) {
  FakeHost host;
  ASSERT_EQ(host.loadBases({host.write("r.vdb", makeBase({{"Late", virusKindKnown, baseCureNone, 0, -1, "late-pattern"}}))}), 1);
  std::string data = randomBytes(150000, 3) + "late-pattern";
  std::string path = host.write("sample", data);
  // The limit is set after the base is loaded, so only the scan meets it. The pattern starts at
  // 150000, far past the 70000 bytes that can be read.
  host.readBytesLeft = 70000;
  EXPECT_EQ(host.scanFile(path), scanReadError);
  // A negative value lifts the limit. The same path is now found infected, so the earlier error
  // came from the failed read and did not stick.
  host.readBytesLeft = -1;
  EXPECT_EQ(host.scanFile(path), scanInfected);
  EXPECT_EQ(host.scanFile(host.dir().path("missing")), scanReadError);
}

}  // namespace
