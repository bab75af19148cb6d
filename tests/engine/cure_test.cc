// Curing objects in place through the host's file services.
#include <gtest/gtest.h>

#include "archive_builder.h"
#include "base_format.h"
#include "fake_host.h"

namespace {

// One row of the table. The three switches are copied into the host before its scan; the result,
// the file's bytes and the number of questions are compared afterwards.
struct CureCase {
  const char* what;
  uint32_t cure;          // the record's cure
  uint32_t cureFlag;
  bool allowCure;
  bool failWrites;
  bool failTruncate;
  uint32_t result;
  std::string after;      // the file afterwards
  // How often the host was asked for leave to cure. A refusal asks once, while a find with no
  // cure, or a scan that wants none, asks nothing.
  uint32_t questions;
};

TEST(Cure, EachPathGivesItsResult) {
  const std::string before = "head-VIRUS-body-VIRUS-tail";
  // The pattern's five bytes become zeros and the length stays. They are built by count because a
  // literal would end at its first null. The second VIRUS remains, since one scan fills one find.
  const std::string filled = std::string("head-") + std::string(5, '\0') + "-body-VIRUS-tail";
  const std::vector<CureCase> cases = {
      {"fill", baseCureFill, 1, true, false, false, scanInfected | scanCured, filled, 1},
      {"truncate", baseCureTruncate, 1, true, false, false, scanInfected | scanCured, "head-", 1},
      {"incurable", baseCureNone, 1, true, false, false, scanInfected | scanIncurable, before, 0},
      {"refused", baseCureFill, 1, false, false, false, scanInfected, before, 1},
      {"no cure asked", baseCureFill, 0, true, false, false, scanInfected, before, 0},
      {"write fails", baseCureFill, 1, true, true, false, scanInfected | scanWriteError, before, 1},
      {"truncate fails", baseCureTruncate, 1, true, false, true, scanInfected | scanWriteError, before, 1},
  };
  for (const CureCase& c : cases) {
    // A fresh host for each row, so the question count starts again and no switch carries over.
    FakeHost host;
    ASSERT_EQ(host.loadBases({host.write("c.vdb", makeBase({{"Cure.Me", virusKindKnown, c.cure, 0, -1, "VIRUS"}}))}), 1);
    std::string path = host.write("object", before);
    host.allowCure = c.allowCure;
    host.failWrites = c.failWrites;
    host.failTruncate = c.failTruncate;
    EXPECT_EQ(host.scanFile(path, c.cureFlag), c.result) << c.what;
    EXPECT_EQ(readWholeFile(path), c.after) << c.what;
    EXPECT_EQ(host.cureQuestions, c.questions) << c.what;
  }
}

TEST(Cure, RepeatedScansCureUntilClean) {
  FakeHost host;
  ASSERT_EQ(host.loadBases({host.write("c.vdb", makeBase({
                {"Cure.Fill", virusKindKnown, baseCureFill, '#', -1, "VIRUS"},
                {"Cure.Cut", virusKindModification, baseCureTruncate, 0, -1, "TAILBAD"}}))}),
            2);
  std::string path = host.write("object", "VIRUS VIRUS text TAILBAD rest");
  // The first scan finds both records: it fills the first VIRUS and cuts the file at TAILBAD, byte
  // 17. The second fills the VIRUS left over, with no modification to report, and the third finds
  // nothing.
  EXPECT_EQ(host.scanFile(path, 1), scanInfected | scanModification | scanCured);
  EXPECT_EQ(host.scanFile(path, 1), scanInfected | scanCured);
  EXPECT_EQ(host.scanFile(path, 1), 0u);
  EXPECT_EQ(readWholeFile(path), "##### ##### text ");
}

TEST(Cure, OneIncurableFindLeavesTheObjectAlone) {
  FakeHost host;
  ASSERT_EQ(host.loadBases({host.write("c.vdb", makeBase({
                {"Cure.Fill", virusKindKnown, baseCureFill, 0, -1, "VIRUS"},
                {"No.Cure", virusKindKnown, baseCureNone, 0, -1, "WORM"}}))}),
            2);
  std::string path = host.write("object", "VIRUS WORM");
  // VIRUS alone could be filled, but WORM has no cure, so neither is touched and scanCured stays
  // out of the result.
  EXPECT_EQ(host.scanFile(path, 1), scanInfected | scanIncurable);
  EXPECT_EQ(readWholeFile(path), "VIRUS WORM");
  // Inside a packed file nothing can be rewritten in place.
  std::string packed = host.write("packed", testPacked("..VIRUS.."));
  EXPECT_EQ(host.scanFile(packed, 1), scanInfected | scanIncurable);
  EXPECT_EQ(readWholeFile(packed), testPacked("..VIRUS.."));
}

}  // namespace
