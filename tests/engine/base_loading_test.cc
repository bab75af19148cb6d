// Loading, checking, committing and dropping virus bases.
#include <gtest/gtest.h>

#include "archive_builder.h"
#include "base_format.h"
#include "byte_order.h"
#include "engine_module.h"
#include "fake_host.h"

namespace {

// The corruption test edits the first record by byte position, so a change to its name or pattern
// can move what those edits hit.
const std::vector<TestRecord> twoRecords = {
    {"Test.One", virusKindKnown, baseCureFill, 0, -1, "first pattern"},
    {"Test.Two", virusKindSuspicious, baseCureNone, 0, 16, "second pattern"},
};

// Rewrites the header of an edited image so that only the edit is wrong.
std::string reseal(std::string image) {
  uint8_t* p = reinterpret_cast<uint8_t*>(&image[0]);
  // The record count is read back from the image, so an edited count survives, while the size is
  // taken from the image's present length. The image must hold at least a whole header.
  writeBaseHeader(p, readLe32(p + 4), static_cast<uint32_t>(image.size() - baseHeaderSize), 1);
  return image;
}

TEST(BaseLoading, GoodBaseAnswersItsRecordCount) {
  FakeHost host;
  EXPECT_EQ(host.loadBase(host.write("good.vdb", makeBase(twoRecords))), 2);
  EXPECT_EQ(host.loadBase(host.write("empty.vdb", makeBase({}))), 0);
  // The commit answers the total over all loaded bases, here 2 + 0.
  EXPECT_EQ(host.call(engineCommitBases), 2);
  EXPECT_NE(host.call(engineUnloadBases), -1);
}

TEST(BaseLoading, HeaderCarriesTheHostFields) {
  std::string image = makeBase(twoRecords, 0x12345);
  EXPECT_EQ(image.substr(0, 4), "IVXR");
  EXPECT_EQ(image.substr(44, 4), "qolm");
  const uint8_t* p = reinterpret_cast<const uint8_t*>(image.data());
  EXPECT_EQ(readLe16(p + 68), baseFormatVersion);
  EXPECT_EQ(readLe32(p + 70), 0x12345u);
}

TEST(BaseLoading, CorruptOrTruncatedBasesAreRefused) {
  const std::string good = makeBase(twoRecords);
  const size_t record = baseHeaderSize;  // the first record's header
  struct Case {
    const char* what;
    std::string image;
  };
  std::vector<Case> cases = {
      {"empty file", ""},
      {"header cut", good.substr(0, baseHeaderSize - 1)},
      {"record cut", good.substr(0, baseHeaderSize + 5)},
      {"last byte missing", good.substr(0, good.size() - 1)},
      {"trailing byte", good + "x"},
  };
  // Edits one byte of a copy of the good image. Resealed cases get a fresh header, so the record
  // checks themselves have to refuse them; the others damage the header or leave the CRC stale.
  auto edit = [&](const char* what, size_t at, char value, bool resealed) {
    std::string image = good;
    image[at] = value;
    cases.push_back({what, resealed ? reseal(image) : image});
  };
  edit("first magic", 0, 'J', false);
  edit("second magic", 45, 'x', false);
  edit("format version", 68, 7, false);
  edit("record byte under the CRC", good.size() - 2, 'Z', false);
  edit("unknown kind", record, 3, true);
  edit("unknown cure", record + 1, 9, true);
  edit("unknown flag", record + 3, 2, true);
  edit("offset without its flag", record + 4, 1, true);
  // Index 4 of "Test.One" is its dot, which becomes the blank.
  edit("blank in the name", record + baseRecordHeaderSize + 4, ' ', true);
  edit("name length beyond the record", record + 8, 100, true);
  edit("zero pattern length", record + 10, 0, true);
  {
    std::string image = good;
    // Only the count is wrong here, because reseal carries it over from these bytes.
    image[4] = 3;  // one record more than present
    cases.push_back({"record count", reseal(image)});
  }
  // Filling "aaaa" with 'a' would leave the pattern in place, so such a cure is refused at load.
  cases.push_back({"fill cure that changes nothing",
                   makeBase({{"Fill.Only", virusKindKnown, baseCureFill, 'a', -1, "aaaa"}})});
  for (const Case& c : cases) {
    // A new host for each case, so that no refusal can depend on an earlier one.
    FakeHost host;
    EXPECT_EQ(host.loadBase(host.write("bad.vdb", c.image)), -1) << c.what;
  }
}

TEST(BaseLoading, FailuresOfTheHostFailTheLoad) {
  FakeHost host;
  std::string path = host.write("good.vdb", makeBase(twoRecords));
  EXPECT_EQ(host.loadBase(host.dir().path("missing.vdb")), -1);
  // The first allocation succeeds and the next fails; -1 lifts the limit again.
  host.allocationsLeft = 1;
  EXPECT_EQ(host.loadBase(path), -1);
  host.allocationsLeft = -1;
  // Less than the header, which has a field at offset 70, so reading stops inside it.
  host.readBytesLeft = 40;
  EXPECT_EQ(host.loadBase(path), -1);
  host.readBytesLeft = -1;
  // The same file loads once the limits are gone, so the failures above did not spoil the engine.
  EXPECT_EQ(host.loadBase(path), 2);
}

TEST(BaseLoading, FailedCommitKeepsThePreviousAutomaton) {
  FakeHost host;
  std::string one = host.write("one.vdb", makeBase({twoRecords[0]}));
  std::string two = host.write("two.vdb", makeBase({{"Test.Later", virusKindKnown, baseCureNone, 0, -1, "later"}}));
  // Holds both patterns, so the names reported tell which tables are in use.
  std::string sample = host.write("sample", "xx first pattern xx later xx");
  EXPECT_EQ(host.loadBases({one}), 1);
  // Loaded but not committed: scans keep using the tables that loadBases committed.
  EXPECT_EQ(host.loadBase(two), 1);
  host.allocationsLeft = 3;
  EXPECT_EQ(host.call(engineCommitBases), -1);
  host.allocationsLeft = -1;
  EXPECT_EQ(host.scanFile(sample), scanInfected);
  EXPECT_EQ(host.reportedNames(), std::vector<std::string>{"Test.One"});
  // The second base is still loaded after the failed commit, so a plain retry takes it in without
  // loading it again.
  EXPECT_EQ(host.call(engineCommitBases), 2);
  host.scanFile(sample);
  EXPECT_EQ(host.reports.size(), 2u);
  host.call(engineUnloadBases);
  EXPECT_EQ(host.scanFile(sample), 0u);
}

TEST(EngineModule, InitialiserChecksTheHostAndUnknownOpsFail) {
  FakeHost host;  // a working engine
  EXPECT_EQ(host.call(engineGetVersion), 432);
  EXPECT_EQ(host.call(engineSetPriority, 20000), 0);
  for (uint32_t op : {5u, 6u, 7u, 10u, 16u, 1000u}) EXPECT_EQ(host.call(op), -1) << op;
  HostServiceEntry table[hostServiceCount] = {};
  // One below the 432 that engineGetVersion answers above.
  EngineHostInfo wrongVersion = {sizeof(EngineHostInfo), 431};
  EXPECT_EQ(VEXOR_InitDll(engineWord(table), hostServiceCount, engineWord(&wrongVersion), 0),
            0xFFFFFFFFu);
  EngineHostInfo info = {sizeof(EngineHostInfo), engineInterfaceVersion};
  EXPECT_EQ(VEXOR_InitDll(engineWord(table), 20, engineWord(&info), 0), 0xFFFFFFFFu);
  EXPECT_EQ(VEXOR_InitDll(0, hostServiceCount, engineWord(&info), 0), 0xFFFFFFFFu);
}

}  // namespace
