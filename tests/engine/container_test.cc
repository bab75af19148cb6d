// Walking containers as the host does: ZIP, GZIP, TAR, nesting, the
// engine's caps, spilling to temporary files and the test-only formats.
#include <gtest/gtest.h>

#include <string.h>

#include "archive_builder.h"
#include "base_format.h"
#include "byte_source.h"
#include "containers.h"
#include "fake_host.h"

namespace {

// 23 bytes long; several tests below choose sizes and offsets around that length.
const std::string virus = "PATTERN-OF-A-TEST-VIRUS";

// Restores the engine's caps after a test lowered them.
class ContainerTest : public ::testing::Test {
 protected:
  // Every test starts with this one record committed. A failed assertion here keeps the test body
  // from running.
  void SetUp() override {
    ASSERT_EQ(host.loadBases({host.write("c.vdb", makeBase({{"Test.Virus", virusKindKnown, baseCureFill, 0, -1, virus}}))}), 1);
  }

  // Writes the data under the given name and lets the host walk it. The entries come in the order
  // visited; the result is the answer for the outer file and may be left out.
  std::vector<FoundEntry> walk(const std::string& name, const std::string& data, uint32_t* result = nullptr) {
    std::vector<FoundEntry> entries;
    uint32_t r = host.walk(host.write(name, data), &entries);
    if (result != nullptr) *result = r;
    return entries;
  }

  FakeHost host;
  EngineBounds bounds;  // put back before the host shuts the engine down
};

TEST_F(ContainerTest, ZipStoredAndDeflatedEntries) {
  // The pattern comes last, after 300000 bytes that hardly compress, so finding it takes the whole
  // stream.
  std::string big = randomBytes(300000, 4) + virus;
  uint32_t result = 0;
  auto entries = walk("a.zip", zipArchive({{"dir/", "", false},
                                           {"dir/clean.txt", "just text", false},
                                           {"stored.bin", "xx" + virus, false},
                                           {"packed.bin", big, true}}),
                      &result);
  EXPECT_EQ(result, scanContainer);
  // Each entry reads as path, answer in hex and any names found: 1 is scanInfected and 1000 is
  // scanContainer. The directory "dir/" is not shown as an entry.
  EXPECT_EQ(describeEntries(entries), "dir/clean.txt=0;stored.bin=1:Test.Virus;packed.bin=1:Test.Virus;");
}

TEST_F(ContainerTest, ZipDamageGivesItsAnswer) {
  std::vector<ZipItem> items = {{"one.txt", "first " + virus, true}, {"two.txt", "second", false}};
  struct Case {
    const char* what;
    std::string archive;
    std::string expected;
  };
  std::string good = zipArchive(items);
  std::vector<size_t> local = zipLocalOffsets(items);
  std::vector<Case> cases;
  {
    std::vector<ZipItem> locked = items;
    // Bit 0 of the flags marks a ZIP entry as encrypted. It is set in the local and the central
    // header alike, and the entry after it is still scanned.
    locked[0].flags = 1;
    cases.push_back({"encrypted", zipArchive(locked), "one.txt=100;two.txt=0;"});
  }
  {
    std::string archive = good;
    // Skips the 30-byte header, the 7 bytes of "two.txt" and 2 of data, so the 'c' of "second"
    // becomes 'b'. The sizes still agree and only the CRC tells.
    archive[local[1] + 30 + 7 + 2] ^= 1;  // a byte of the stored data
    cases.push_back({"CRC mismatch", archive, "one.txt=1:Test.Virus;two.txt=2000;"});
  }
  {
    std::string archive = good;
    // The low three bits of the first byte now announce a final block of the reserved type 3,
    // which no inflater accepts. The next entry is found through the directory and is unharmed.
    for (size_t i = 0; i < 6; ++i) archive[local[0] + 30 + 7 + i] = static_cast<char>(0xFF);
    cases.push_back({"bad deflate data", archive, "one.txt=80;two.txt=0;"});
  }
  {
    std::string archive = good;
    archive[local[1] + 2] = 'X';  // the second local header's signature
    cases.push_back({"damaged local header", archive, "one.txt=1:Test.Virus;two.txt=ffffffff;"});
  }
  {
    std::string archive = good;
    // The end record is the last 22 bytes, as the archive has no comment, and its disk number
    // starts at 4. The refusal to open shows up in the walk as one entry without a name.
    archive[archive.size() - 22 + 4] = 1;  // disk number of the end record
    cases.push_back({"split archive", archive, "=20000;"});
  }
  for (const Case& c : cases) {
    std::vector<FoundEntry> entries;
    uint32_t result = host.walk(host.write("damaged.zip", c.archive), &entries);
    EXPECT_EQ(result, scanContainer) << c.what;
    EXPECT_EQ(describeEntries(entries), c.expected) << c.what;
  }
  char kind[containerKindNameSize];
  // Uses the last case, so the split archive has to stay at the end of the list. It is scanned
  // again because the calls below ask about the container the latest scan announced.
  ASSERT_EQ(host.scanFile(host.write("split.zip", cases.back().archive)), scanContainer);
  EXPECT_EQ(host.call(engineContainerType, engineWord(kind)), static_cast<int>(containerTypeZip));
  EXPECT_STREQ(kind, "ZIP");
  EXPECT_EQ(host.call(engineOpenContainer, 1), static_cast<int>(scanSplitFile));
  host.call(engineCloseContainer, 0);
}

TEST_F(ContainerTest, StoredEntryOfAnotherSizeThanStatedIsScannedAsFarAsBothSizesGo) {
  // The pattern lies at bytes 200 to 222 of 3223, so a limit of 300 includes it and one of 100
  // does not.
  const std::string data = std::string(200, 'y') + virus + std::string(3000, 'y');
  const std::string good = zipArchive({{"s.txt", data, false}, {"after.txt", virus, false}});
  // Neither the filler nor the pattern contains this signature, so the first hit is the first
  // central header.
  const size_t central = good.find("PK\1\2");
  struct Case {
    const char* what;
    size_t field;    // in the first central header: 20 packed size, 24 size
    uint32_t value;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"stated size smaller, the find within it", 24, 300, "s.txt=2001:Test.Virus;"},
      {"stated size smaller, the find beyond it", 24, 100, "s.txt=2000;"},
      {"stated size larger", 24, 90000, "s.txt=2001:Test.Virus;"},
      {"packed size smaller, the find within it", 20, 300, "s.txt=2001:Test.Virus;"},
      {"packed size smaller, the find beyond it", 20, 100, "s.txt=2000;"},
  };
  for (const Case& c : cases) {
    std::string archive = good;
    // Four bytes replace four, so every offset in the archive stays valid. The local header keeps
    // the true sizes.
    archive.replace(central + c.field, 4, le32(c.value));
    std::vector<FoundEntry> entries;
    EXPECT_EQ(host.walk(host.write("sizes.zip", archive), &entries), scanContainer) << c.what;
    // 2001 joins scanCrcError and scanInfected: a size that disagrees is reported even when the
    // pattern is found. The entry after it must still be reached.
    EXPECT_EQ(describeEntries(entries), c.expected + "after.txt=1:Test.Virus;") << c.what;
  }
}

TEST_F(ContainerTest, NestedContainers) {
  std::string inner = zipArchive({{"deep.txt", virus, true}});
  std::string tar = tarArchive({{"a/readme", "plain"}, {"a/inner.zip", inner}});
  auto entries = walk("outer.zip", zipArchive({{"x.tar.gz", gzipData(tar, "x.tar"), false},
                                               {"after.txt", virus, false}}));
  // A container is listed with 1000 before its contents, whose paths are joined to its own with
  // '/'. The walk returns to "after.txt" only when everything inside "x.tar.gz" is done.
  EXPECT_EQ(describeEntries(entries),
            "x.tar.gz=1000;x.tar.gz/x.tar=1000;x.tar.gz/x.tar/a/readme=0;"
            "x.tar.gz/x.tar/a/inner.zip=1000;x.tar.gz/x.tar/a/inner.zip/deep.txt=1:Test.Virus;"
            "after.txt=1:Test.Virus;");
}

TEST_F(ContainerTest, NestingCapScansTheDeepestAsBytesAndSaysSo) {
  std::string level = zipArchive({{"v.txt", virus, false}});
  // Wraps the archive three times, so deep.zip holds l2.zip, which holds l1.zip, which holds
  // l0.zip. All are stored, not deflated, so the pattern stays readable in the bytes of any level.
  for (int i = 0; i < 3; ++i) level = zipArchive({{"l" + std::to_string(i) + ".zip", level, false}});
  // Two levels, deep.zip and l2.zip, are opened. l1.zip is then matched as plain bytes, and the
  // added 40000 in its answer says that it was not opened.
  engineMaxNesting = 2;
  auto entries = walk("deep.zip", level);
  EXPECT_EQ(describeEntries(entries), "l2.zip=1000;l2.zip/l1.zip=40001:Test.Virus;");
}

TEST_F(ContainerTest, GzipAndTarDetails) {
  struct Case {
    const char* what;
    std::string name;
    std::string data;
    std::string expected;
  };
  // The header CRC is wrong but the data is whole, so the find is still reported, with 4000 added.
  std::string bad = gzipData(virus, "v.txt", true, true);
  std::string tarDamaged = tarArchive({{"ok.txt", virus}, {"bad.txt", virus}});
  // The first header and its one data block take 1024 bytes. Byte 10 of the next header lies
  // behind the 7 letters of "bad.txt", so the name stays readable and only the checksum fails.
  tarDamaged[512 + 512 + 10] ^= 1;  // inside the second header, under its checksum
  // Over 100 bytes with a '/' in the middle, so tarArchive has to use the prefix field.
  std::string longName(180, 'n');
  longName[90] = '/';
  // The data of an 'L' item is the name for the item after it, ended by a NUL, and takes the place
  // of "short".
  std::string gnuLong = tarArchive({{"././@LongLink", std::string(200, 'q') + '\0', 'L'}, {"short", virus}});
  const std::vector<Case> cases = {
      {"gzip with header CRC", "a.gz", gzipData(virus, "dir/v.txt", true), "v.txt=1:Test.Virus;"},
      {"gzip without a name", "b.gz", gzipData(virus, ""), "data=1:Test.Virus;"},
      {"gzip header CRC wrong", "c.gz", bad, "v.txt=4001:Test.Virus;"},
      {"gzip data CRC wrong", "d.gz", [] {
         std::string g = gzipData("some text", "t");
         // The trailer is the CRC and then the size, four bytes each, so this flips a bit of the
         // CRC.
         g[g.size() - 8] ^= 1;
         return g;
       }(), "t=2000;"},
      {"gzip cut short", "e.gz", gzipData(randomBytes(5000, 1), "t").substr(0, 1000), "t=80;"},
      {"tar checksum damaged", "f.tar", tarDamaged, "ok.txt=1:Test.Virus;bad.txt=ffffffff;"},
      {"tar ustar prefix", "g.tar", tarArchive({{longName, virus}}), longName + "=1:Test.Virus;"},
      {"tar GNU long name", "h.tar", gnuLong, std::string(200, 'q') + "=1:Test.Virus;"},
      {"tar directory skipped", "i.tar", tarArchive({{"d/", "", '5'}, {"d/f", "clean"}}), "d/f=0;"},
  };
  for (const Case& c : cases) {
    std::vector<FoundEntry> entries;
    EXPECT_EQ(host.walk(host.write(c.name, c.data), &entries), scanContainer) << c.what;
    EXPECT_EQ(describeEntries(entries), c.expected) << c.what;
  }
}

TEST_F(ContainerTest, EntryHeaderBytesAndSizes) {
  std::string data = randomBytes(2000, 8);
  // The container calls below work on what this scan announced, so it has to come first: scan,
  // type, open, then entries, then close.
  ASSERT_EQ(host.scanFile(host.write("h.zip", zipArchive({{"d.bin", data, true}}))), scanContainer);
  char kind[containerKindNameSize];
  host.call(engineContainerType, engineWord(kind));
  ASSERT_EQ(host.call(engineOpenContainer, 1), 0);
  ContainerEntry entry;
  memset(&entry, 0, sizeof entry);
  // With this flag the call also fills entry.header with the first 512 unpacked bytes, and the
  // entry can still be scanned in full afterwards.
  ASSERT_EQ(host.call(engineNextEntry, engineWord(&entry), containerEntryHeaderWanted), 0);
  EXPECT_EQ(entry.unpackedSize, 2000u);
  EXPECT_EQ(entry.packedSize, rawDeflate(data).size());
  EXPECT_STREQ(entry.name, "d.bin");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(entry.header), 512), data.substr(0, 512));
  EXPECT_EQ(host.call(engineScanEntry, engineWord(&entry), 1), 0);
  EXPECT_EQ(host.call(engineNextEntry, engineWord(&entry), 0), nextEntryNoMore);
  host.call(engineCloseContainer, engineWord(&entry));
  // Without extraction the engine shows no entries.
  std::vector<FoundEntry> entries;
  // The last argument turns extraction off for the same file; it is still recognised as a
  // container.
  EXPECT_EQ(host.walk(host.dir().path("h.zip"), &entries, 0), scanContainer);
  EXPECT_TRUE(entries.empty());
}

TEST_F(ContainerTest, LargeEntriesSpillToTemporaryFiles) {
  // big.bin unpacks to 100023 bytes and goes over this limit, while the 4 bytes of small.bin stay
  // in memory.
  engineMemoryExtractLimit = 4096;
  std::string archive = zipArchive({{"big.bin", randomBytes(100000, 2) + virus, true},
                                    {"small.bin", "tiny", false}});
  auto entries = walk("big.zip", archive);
  EXPECT_EQ(describeEntries(entries), "big.bin=1:Test.Virus;small.bin=0;");
  EXPECT_EQ(host.tempFiles, 1u);
  // The file is gone once the walk ends; the same must hold below when writing to it fails.
  EXPECT_EQ(host.tempFilesLeft(), 0);
  host.allowTemp = false;
  entries = walk("big.zip", archive);
  EXPECT_EQ(describeEntries(entries), "big.bin=10000;small.bin=0;");
  host.allowTemp = true;
  host.failWrites = true;  // the temporary file cannot be written
  entries = walk("big.zip", archive);
  EXPECT_EQ(describeEntries(entries), "big.bin=10000;small.bin=0;");
  EXPECT_EQ(host.tempFilesLeft(), 0);
  // Lifted so that the size cap alone can explain the last answer.
  host.failWrites = false;
  // An entry beyond the engine's extraction cap is not extracted at all.
  host.allowTemp = true;
  engineMaxExtractSize = 50000;
  entries = walk("big.zip", archive);
  EXPECT_EQ(describeEntries(entries), "big.bin=10000;small.bin=0;");
}

TEST_F(ContainerTest, ReadFailureEndsTheWalk) {
  std::string archive = zipArchive({{"a.bin", randomBytes(200000, 6), false},
                                    {"b.bin", virus, false}});
  std::string path = host.write("r.zip", archive);
  // Enough for the head, the archive's tail (searched for the end record),
  // the first directory and local headers, the entry's header bytes and a
  // part of its data.
  host.readBytesLeft = 512 + 65557 + 46 + 5 + 30 + 512 + 50000;
  std::vector<FoundEntry> entries;
  EXPECT_EQ(host.walk(path, &entries), scanContainer);
  // b.bin is missing because the walk stops at the failed read instead of going on to the next
  // entry.
  EXPECT_EQ(describeEntries(entries), "a.bin=20;");
}

TEST_F(ContainerTest, PlainFilesAreNotReadAgainToBeRecognised) {
  struct Case {
    const char* what;
    std::string data;
    int64_t reads;  // bytes the scan may read
  };
  // The first line looks like a mail header field and the second does not. The text is 2033 bytes,
  // so the search for an end record reads all of it.
  std::string fieldFirst = "Name: value\nno field, so no mail\n" + std::string(2000, 't');
  const std::vector<Case> cases = {
      // The head holds it all: read once more only to be matched.
      {"smaller than the head", std::string(300, 't'), 2 * 300},
      // The head, the tail searched for a ZIP's end record, the match.
      {"a field, then a line that ends the header", fieldFirst, 512 + 2 * int64_t(fieldFirst.size())},
  };
  for (const Case& c : cases) {
    std::string path = host.write("plain.txt", c.data);
    host.readBytesLeft = c.reads;
    EXPECT_EQ(host.scanFile(path), 0u) << c.what;
    // Zero shows that the budget was met exactly: a scan that read less would leave some over, and
    // one that needed more would have had a read fail.
    EXPECT_EQ(host.readBytesLeft, 0) << c.what;
    host.readBytesLeft = -1;
  }
}

TEST_F(ContainerTest, FailedAllocationsAreNoMemoryToExtract) {
  // The data hardly compresses, so the allocations have to carry an entry of about 70000 bytes.
  std::string archive = zipArchive({{"v.bin", randomBytes(70000, 3) + virus, true}});
  std::string path = host.write("m.zip", archive);
  // Every allocation budget from none up: no crash, no leak, no false find.
  for (int budget = 0; budget < 30; ++budget) {
    host.allocationsLeft = budget;
    std::vector<FoundEntry> entries;
    uint32_t result = host.walk(path, &entries);
    // Lifted before the checks and the next round's setup.
    host.allocationsLeft = -1;
    for (const FoundEntry& e : entries) {
      EXPECT_TRUE(e.result == scanInfected || (e.result & scanNoMemoryToExtract) != 0)
          << budget << " " << describeEntries(entries);
    }
    // A container that could not be pushed has its bytes matched: the
    // deflate stream keeps the random data, and the find, stored.
    EXPECT_TRUE(result == scanContainer || result == 0 || (result & scanNoMemoryToExtract) != 0) << budget;
    // No other bit may appear, so a lack of memory is never passed off as damage or a read error.
    EXPECT_EQ(result & ~(scanContainer | scanNoMemoryToExtract | scanInfected), 0u) << budget;
  }
}

TEST_F(ContainerTest, TestContainerStatesItsAnswers) {
  // Each entry gives the answer to the next-entry call, the answer to the scan, the two sizes, the
  // name and the data. A scan answer of 0 has the data really scanned.
  std::string container = testContainer(
      13, 0, "installer",
      {{0, 0, 5, 3, "scanned", "a " + virus},
       {scanPasswordProtected, 0, 1, 1, "locked", ""},
       {0, scanCrcError | scanInfected, 2 << 20, 40, "stated", ""},
       {0, 0, 0, 0, "nested", testContainer(9, 0, "other", {{0, 0, 4, 4, "inside", virus}})}});
  std::string path = host.write("t.vxc", container);
  ASSERT_EQ(host.scanFile(path), scanContainer);
  char kind[containerKindNameSize];
  EXPECT_EQ(host.call(engineContainerType, engineWord(kind)), 13);
  EXPECT_STREQ(kind, "installer");
  ASSERT_EQ(host.call(engineOpenContainer, 1), 0);
  ContainerEntry entry;
  memset(&entry, 0, sizeof entry);
  ASSERT_EQ(host.call(engineNextEntry, engineWord(&entry), 0), 0);
  // The sizes are those stated in the container, not the 25 bytes that the entry's data has.
  EXPECT_EQ(entry.unpackedSize, 5u);
  EXPECT_EQ(entry.packedSize, 3u);
  host.call(engineCloseContainer, engineWord(&entry));

  std::vector<FoundEntry> entries;
  host.walk(path, &entries);
  // "locked" takes its answer from the next-entry call and "stated" from the scan answer, so
  // neither has a name found. "nested" holds a container of its own, which is opened in turn.
  EXPECT_EQ(describeEntries(entries),
            "scanned=1:Test.Virus;locked=100;stated=2001;nested=1000;nested/inside=1:Test.Virus;");
  // The open answer is handed on.
  ASSERT_EQ(host.scanFile(host.write("o.vxc", testContainer(6, scanSplitFile, "split", {}))), scanContainer);
  host.call(engineContainerType, engineWord(kind));
  EXPECT_EQ(host.call(engineOpenContainer, 1), static_cast<int>(scanSplitFile));
  host.call(engineCloseContainer, engineWord(&entry));
}

TEST_F(ContainerTest, UnannouncedContainerIsEmpty) {
  // A host that asks about a container after a scan answered 4096 on its
  // own (the test container's stated answer) gets an empty one, and the
  // open container stays where it was.
  std::string path = host.write("u.vxc", testContainer(6, 0, "k", {{0, scanContainer, 1, 1, "fake", ""},
                                                                     {0, 0, 1, 1, "real", virus}}));
  std::vector<FoundEntry> entries;
  host.walk(path, &entries);
  // If the walk had left the open container after "fake", "real" would be missing here.
  EXPECT_EQ(describeEntries(entries), "fake=1000;real=1:Test.Virus;");
}

TEST_F(ContainerTest, PackedFilesAskTheHostFirst) {
  // The packed form changes every byte of the pattern, so it can be found only after unpacking.
  std::string packed = testPacked("some " + virus + " data");
  std::string path = host.write("p.bin", packed);
  EXPECT_EQ(host.scanFile(path), scanInfected);
  EXPECT_EQ(host.packedQuestions, 1u);
  // The host now declines, so the file is matched as it stands and nothing is found, though the
  // question is still counted.
  host.checkPacked = 0;
  EXPECT_EQ(host.scanFile(path), 0u);
  EXPECT_EQ(host.packedQuestions, 2u);
  host.checkPacked = 1;
  // Packed twice, and a packed archive.
  EXPECT_EQ(host.scanFile(host.write("pp.bin", testPacked(packed))), scanInfected);
  // One question for each of the two layers brings the count from 2 to 4.
  EXPECT_EQ(host.packedQuestions, 4u);
  std::vector<FoundEntry> entries;
  EXPECT_EQ(host.walk(host.write("pz.bin", testPacked(zipArchive({{"in.txt", virus, true}}))), &entries),
            scanContainer);
  // Unpacking adds no level to the path: the entry is named as if the archive itself had been
  // scanned.
  EXPECT_EQ(describeEntries(entries), "in.txt=1:Test.Virus;");
}

}  // namespace

namespace {

TEST_F(ContainerTest, TruncatedAndGarbledInputIsSafe) {
  std::string tar = tarArchive({{"a.txt", virus}, {"b.bin", randomBytes(3000, 5)}});
  const std::vector<std::string> fixtures = {
      zipArchive({{"s.txt", "stored " + virus, false}, {"d.bin", randomBytes(4000, 1) + virus, true}}),
      gzipData(tar, "t.tar", true),
      tar,
      "From: a@example.org\nTo: b@example.org\nContent-Type: multipart/mixed; boundary=q\n\n"
      "--q\nContent-Transfer-Encoding: base64\n\nUEFUVEVSTi1PRi1B\n--q\n"
      "Content-Transfer-Encoding: quoted-printable\n\nab=3D=\n=ZZ\n--q--\n",
      testContainer(6, 0, "k", {{0, 0, 3, 3, "e", virus}, {0, 0, 1, 1, "f", "x"}}),
      testPacked(zipArchive({{"p.txt", virus, true}})),
  };
  const int baseline = host.liveBlocks;  // the loaded base
  uint32_t seed = 1;
  for (const std::string& fixture : fixtures) {
    std::vector<std::string> inputs;
    // At most 40 prefixes of each fixture, beginning with the empty file. A fixture of 4000 bytes
    // is cut at every 101st byte.
    for (size_t cut = 0; cut < fixture.size(); cut += fixture.size() / 40 + 1) {
      inputs.push_back(fixture.substr(0, cut));
    }
    for (int round = 0; round < 60; ++round) {
      std::string garbled = fixture;
      // The seed goes on counting across fixtures, so each round gets its own noise and a failing
      // run can be repeated.
      std::string noise = randomBytes(4, ++seed);
      for (int k = 0; k < 3; ++k) {
        // The multiplier spreads 256 possible values over fixtures longer than that. The | 1 keeps
        // the mask from being zero, so each XOR changes its byte.
        garbled[static_cast<uint8_t>(noise[k]) * 7919u % garbled.size()] ^= static_cast<char>(noise[3] | 1);
      }
      inputs.push_back(garbled);
    }
    for (const std::string& input : inputs) {
      std::vector<FoundEntry> entries;
      host.walk(host.write("garbled", input), &entries);
      for (const FoundEntry& e : entries) {
        // Damage may hide the pattern, but must not produce another name or report the same one
        // twice for an entry.
        EXPECT_TRUE(e.viruses.empty() || e.viruses == std::vector<std::string>{"Test.Virus"});
      }
    }
    // Checked after all inputs of a fixture, so a block or file left open by any one of them shows
    // up here.
    EXPECT_EQ(host.liveBlocks, baseline);
    EXPECT_EQ(host.openFiles, 0);
  }
}

}  // namespace
