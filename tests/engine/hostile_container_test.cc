// Hostile and unusual containers (hostile_fixtures.h) walked by the native
// engine, also with its bounds lowered: each must end found, or answered
// with the reason it was not fully seen.
#include <gtest/gtest.h>

#include <stdlib.h>

#include "archive_builder.h"
#include "base_format.h"
#include "byte_source.h"
#include "containers.h"
#include "fake_host.h"
#include "hostile_fixtures.h"

namespace {

const std::string& virus = hostileVirus;

// Each test has a fresh host, makes the fixtures it needs in its directory
// and puts the engine's bounds back.
class HostileContainerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(host.loadBases({host.write("h.vdb", makeBase({{"Hostile.Virus", virusKindKnown, baseCureNone, 0, -1, virus}}))}), 1);
  }
  void TearDown() override { EXPECT_EQ(host.tempFilesLeft(), 0); }

  void make(const std::vector<std::string>& names) { ASSERT_TRUE(makeHostileFixtures(host.dir().root(), names)); }

  std::string walk(const std::string& name, uint32_t* result = nullptr, std::vector<FoundEntry>* all = nullptr) {
    std::vector<FoundEntry> entries;
    uint32_t r = host.walk(host.dir().path(name), &entries);
    if (result != nullptr) *result = r;
    if (all != nullptr) *all = entries;
    return describeEntries(entries);
  }

  FakeHost host;
  EngineBounds bounds;  // put back before the host shuts the engine down
};

TEST_F(HostileContainerTest, FormatsTheRealToolsWrite) {
  std::vector<std::string> names;
  for (const HostileCase& c : hostileCases()) names.push_back(c.file);
  make(names);
  const int baseline = host.liveBlocks;  // the loaded base
  for (const HostileCase& c : hostileCases()) {
    uint32_t result = 0;
    EXPECT_EQ(walk(c.file, &result), c.expected) << c.file;
    EXPECT_EQ(result, scanContainer) << c.file;
    EXPECT_EQ(host.liveBlocks, baseline) << c.file;
    EXPECT_EQ(host.openFiles, 0) << c.file;
  }
}

TEST_F(HostileContainerTest, NineLevelTarGzIsWalkedToTheBottom) {
  make({"nest9.tar.gz"});
  std::vector<FoundEntry> entries;
  walk("nest9.tar.gz", nullptr, &entries);
  ASSERT_FALSE(entries.empty());
  EXPECT_EQ(entries.back().result, scanInfected);
  EXPECT_EQ(entries.back().viruses, std::vector<std::string>{"Hostile.Virus"});
  EXPECT_EQ(entries.size(), 18u);  // each level a GZIP and its TAR, then the file
}

TEST_F(HostileContainerTest, BeyondTheNestingBoundTheBytesAreMatchedAndTheLimitSaid) {
  make({"nest70.zip", "mime300.eml"});
  std::vector<FoundEntry> entries;
  walk("nest70.zip", nullptr, &entries);
  ASSERT_EQ(entries.size(), 64u);
  EXPECT_EQ(entries.back().result, scanNestingLimit | scanInfected);  // stored: the bytes show it
  engineMaxNesting = 80;
  walk("nest70.zip", nullptr, &entries);
  ASSERT_EQ(entries.size(), 70u);
  EXPECT_EQ(entries.back().result, scanInfected);
  // Mail nested deeper than it is decoded says so rather than passing a
  // base64 body as text.
  walk("mime300.eml", nullptr, &entries);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].result, scanNestingLimit);
}

TEST_F(HostileContainerTest, LargeEntriesSpillAndAreScannedWhole) {
  make({"spill.zip"});
  EXPECT_EQ(walk("spill.zip"), "a.bin=1:Hostile.Virus;b.bin=1:Hostile.Virus;");
  EXPECT_EQ(host.tempFiles, 2u);
}

TEST_F(HostileContainerTest, MoreThan65535EntriesAreAllWalked) {
  make({"many.zip"});
  std::vector<FoundEntry> entries;
  walk("many.zip", nullptr, &entries);
  ASSERT_EQ(entries.size(), 70001u);
  EXPECT_EQ(entries.back().path, "last.txt");
  EXPECT_EQ(entries.back().result, scanInfected);
}

TEST_F(HostileContainerTest, AnMboxTooLargeToOpenIsMatchedAsItLies) {
  engineMaxExtractSize = 1000;
  std::string mbox = "From a@example.org Mon Jan  1 00:00:00 2024\nFrom: a@example.org\nSubject: s\n\n" +
                     std::string(2000, 'm') + virus + "\n";
  std::vector<FoundEntry> entries;
  host.walk(host.write("big.mbox", mbox), &entries);
  EXPECT_EQ(describeEntries(entries), "=10001:Hostile.Virus;");
}

TEST_F(HostileContainerTest, NestedBombEndsAtTheObjectBound) {
  make({"bomb.zip"});
  engineMaxObjects = 3000;
  std::vector<FoundEntry> entries;
  uint32_t result = 0;
  walk("bomb.zip", &result, &entries);
  ASSERT_EQ(entries.size(), 3001u);
  EXPECT_EQ(entries.back().result, scanTooLarge);
  // The bound holds for the next object anew.
  walk("bomb.zip", &result, &entries);
  EXPECT_EQ(entries.size(), 3001u);
  // Bytes unpacked are bounded the same way.
  engineMaxObjects = bounds.objects;
  engineMaxUnpackedBytes = 64u << 10;
  walk("bomb.zip", &result, &entries);
  ASSERT_FALSE(entries.empty());
  bool limited = false;
  for (const FoundEntry& e : entries) limited = limited || (e.result & scanTooLarge) != 0;
  EXPECT_TRUE(limited);
  EXPECT_LT(entries.size(), 3000u);
}

TEST_F(HostileContainerTest, TemporarySpaceOfNestedSpillsIsBounded) {
  make({"spill.zip"});
  engineMemoryExtractLimit = 4096;
  engineMaxTempSpace = 2u << 20;
  // Each spill fits alone; the inner one beside the outer does not.
  std::string data = std::string(1536 << 10, '\0') + virus;
  std::string inner = zipArchive({{"big.bin", data, false}});
  std::vector<FoundEntry> entries;
  host.walk(host.write("nested.zip", zipArchive({{"inner.zip", inner, false}, {"alone.bin", data, false}})), &entries);
  EXPECT_EQ(describeEntries(entries), "inner.zip=1000;inner.zip/big.bin=10000;alone.bin=1:Hostile.Virus;");
  // The 50 MB entry needs more than the bound; the 1.5 MB one fits.
  EXPECT_EQ(walk("spill.zip"), "a.bin=1:Hostile.Virus;b.bin=10000;");
}

}  // namespace
