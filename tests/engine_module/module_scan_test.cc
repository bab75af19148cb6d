// Scanning through the built module: the default base and bases made with
// the base tool, chunk borders, kinds, cures in place, containers walked
// through the container operations (the hostile ones too), and packed
// files.
#include <gtest/gtest.h>

#include <stdlib.h>

#include "archive_builder.h"
#include "hostile_fixtures.h"
#include "module_host.h"

namespace {

const std::string bordered = "A PATTERN LAID ACROSS THE 64 KB BORDER";
const std::string modified = "SOME MODIFIED VIRUS BODY";
const std::string heuristic = "LOOKS LIKE A VIRUS";
const std::string stuck = "A VIRUS THAT CANNOT BE CURED";

// Built from the constants above, which must stay defined before it: globals of one file are
// initialised in the order they are written.
const std::string testList =
    "# bases of the module tests\n"
    "Border.Test known incurable * " + hexOf(bordered) + "\n"
    "Modified.Test modification truncate * " + hexOf(modified) + "\n"
    "Heuristic.Test suspicious incurable * " + hexOf(heuristic) + "\n"
    "Stuck.Test known incurable * " + hexOf(stuck) + "\n";

class ModuleScanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The host's constructor only records a failed load or start, so this check is what stops the
    // test before it calls an engine that is not there.
    ASSERT_TRUE(host.loaded());
    ASSERT_EQ(host.loadBase(modulePath("vexor.vdb")), 1);
    ASSERT_EQ(host.loadBase(compileBase(host, "test.vdb", testList)), 4);
    // loadBase answers the number of records in one base, and the commit answers the total: 1 from
    // the default base and 4 from the list make 5.
    ASSERT_EQ(host.call(engineCommitBases), 5);
  }

  // Must stay declared before the host: members are destroyed in reverse order, and the host's
  // destructor still needs the loader to free its module.
  PE_Lib loader{0};
  ModuleHost host{&loader};
};

TEST_F(ModuleScanTest, FilesGiveTheirResultsAndNames) {
  std::string filler(200000, 'x');
  std::string acrossBorder = filler;
  // The 38-byte pattern starts at 65526, with 10 bytes before the 64 KB border and 28 after it, so
  // an engine reading 65536 bytes at a time finds it only if matching carries over from one chunk
  // to the next.
  acrossBorder.replace(65536 - 10, bordered.size(), bordered);
  struct Case {
    const char* what;
    std::string content;
    uint32_t heuristicWord;
    uint32_t result;
    std::vector<std::pair<std::string, uint32_t>> reports;
  };
  const Case cases[] = {
      {"clean", "nothing to see here", 1, 0, {}},
      {"empty", "", 1, 0, {}},
      {"standard test file", standardTestFile(), 1, scanInfected, {{"EICAR-Test-File", virusKindKnown}}},
      {"test file not at the start", "x" + standardTestFile(), 1, 0, {}},
      {"across the 64 KB border", acrossBorder, 1, scanInfected, {{"Border.Test", virusKindKnown}}},
      {"found once per object", bordered + filler + bordered, 1, scanInfected, {{"Border.Test", virusKindKnown}}},
      {"modification", "..." + modified, 1, scanModification, {{"Modified.Test", virusKindModification}}},
      {"suspicious", heuristic + "!", 1, scanSuspicious, {{"Heuristic.Test", virusKindSuspicious}}},
      {"suspicious, heuristics off", heuristic + "!", 0, 0, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(host.scanFile(host.write("object", c.content), 0, c.heuristicWord), c.result) << c.what;
    // Nothing is cleared between the cases, so this relies on scanFile starting with an empty
    // report list; otherwise the cases that expect no report would still see those of earlier
    // ones.
    EXPECT_EQ(host.reports, c.reports) << c.what;
  }
  // The maximum over all the scans above: objects of more than 200000 bytes were read in pieces,
  // at least one of them a full 64 KB and none larger.
  EXPECT_EQ(host.largestRead, 65536u);
  EXPECT_EQ(host.scanFile(host.dir().path("missing")), scanReadError);
}

TEST_F(ModuleScanTest, UnloadedBasesFindNothingUntilLoadedAgain) {
  std::string path = host.write("eicar.com", standardTestFile());
  EXPECT_NE(host.call(engineUnloadBases), -1);
  EXPECT_EQ(host.scanFile(path), 0u);
  EXPECT_EQ(host.loadBase(host.write("broken.vdb", "IVXR")), -1);
  // The answer is 1, not 6: unloading dropped the five records from SetUp, and the broken base
  // added none and did not keep the next one from loading.
  EXPECT_EQ(host.loadBases({modulePath("vexor.vdb")}), 1);
  EXPECT_EQ(host.scanFile(path), scanInfected);
}

TEST_F(ModuleScanTest, CuresInPlaceWhenTheHostAllows) {
  const std::string testFile = standardTestFile();
  struct Case {
    const char* what;
    std::string content;
    uint32_t cureFlag;
    bool allowCure;
    uint32_t result;
    std::string after;
    uint32_t questions;
  };
  // The default base's cure overwrites all 68 bytes of the test file with zeros and keeps its
  // length. Truncation cuts at the start of the pattern, so "gone" behind it goes too and "keep"
  // remains. The host is asked only when a cure was requested and the signature has one: a refusal
  // still counts as one question, while an incurable virus is never asked about.
  const Case cases[] = {
      {"allowed", testFile, 1, true, scanInfected | scanCured, std::string(68, '\0'), 1},
      {"refused", testFile, 1, false, scanInfected, testFile, 1},
      {"no cure asked", testFile, 0, true, scanInfected, testFile, 0},
      {"incurable", "x" + stuck, 1, true, scanInfected | scanIncurable, "x" + stuck, 0},
      {"truncated", "keep" + modified + "gone", 1, true, scanModification | scanCured, "keep", 1},
  };
  for (const Case& c : cases) {
    std::string path = host.write("object", c.content);
    host.allowCure = c.allowCure;
    // The counter adds up over the host's life, so it is reset to count the questions of this case
    // alone.
    host.cureQuestions = 0;
    EXPECT_EQ(host.scanFile(path, c.cureFlag), c.result) << c.what;
    EXPECT_EQ(readWholeFile(path), c.after) << c.what;
    EXPECT_EQ(host.cureQuestions, c.questions) << c.what;
  }
}

// Archives made by Python's own modules: a ZIP with a stored, a deflated, a
// nested and a large entry, and a TAR inside a GZIP.
const char* archiveScript = R"(
import gzip, io, sys, tarfile, zipfile
out, eicar = sys.argv[1], bytes.fromhex(sys.argv[2])
inner = io.BytesIO()
with zipfile.ZipFile(inner, 'w') as z:
    z.writestr('deep/eicar.com', eicar, compress_type=zipfile.ZIP_DEFLATED)
with zipfile.ZipFile(out + '/files.zip', 'w') as z:
    z.writestr('clean.txt', b'clean text')
    z.writestr('eicar.com', eicar, compress_type=zipfile.ZIP_DEFLATED)
    z.writestr('inner.zip', inner.getvalue())
    z.writestr('big.bin', eicar + b' ' * (3 << 20), compress_type=zipfile.ZIP_DEFLATED)
tar = io.BytesIO()
with tarfile.open(fileobj=tar, mode='w', format=tarfile.USTAR_FORMAT) as t:
    for name, data in (('pkg/readme', b'clean'), ('pkg/eicar.com', eicar)):
        info = tarfile.TarInfo(name)
        info.size = len(data)
        t.addfile(info, io.BytesIO(data))
with open(out + '/files.tar.gz', 'wb') as f:
    with gzip.GzipFile(filename='files.tar', mode='wb', fileobj=f) as g:
        g.write(tar.getvalue())
)";

TEST_F(ModuleScanTest, ContainersAreWalkedEntryByEntry) {
  // The test file's content travels as hex digits, because the shell would interpret some of its
  // characters; the script turns them back into bytes.
  std::string command = "python3 " + host.write("make.py", archiveScript) + " " + host.dir().root() + " " +
                        hexOf(standardTestFile());
  ASSERT_EQ(system(command.c_str()), 0) << command;
  struct Case {
    const char* file;
    std::string expected;
  };
  // Results are in hex: 1 is infected and 1000 is a container, whose own entries follow with its
  // name as their prefix. So inner.zip=1000 comes first and inner.zip/deep/eicar.com=1 next. A
  // container whose open answered bits would add an entry ending in '/', so these strings also
  // show that each one opened with 0.
  const Case cases[] = {
      {"files.zip",
       "clean.txt=0;eicar.com=1:EICAR-Test-File;inner.zip=1000;inner.zip/deep/eicar.com=1:EICAR-Test-File;"
       "big.bin=1:EICAR-Test-File;"},
      {"files.tar.gz", "files.tar=1000;files.tar/pkg/readme=0;files.tar/pkg/eicar.com=1:EICAR-Test-File;"},
  };
  for (const Case& c : cases) {
    std::vector<FoundEntry> entries;
    EXPECT_EQ(host.walk(host.dir().path(c.file), &entries), scanContainer) << c.file;
    EXPECT_EQ(describeEntries(entries), c.expected) << c.file;
  }
  // The large entry went through a temporary file of the host, since removed.
  EXPECT_EQ(host.tempFiles, 1u);
  EXPECT_EQ(host.tempFilesLeft(), 0);
}

TEST_F(ModuleScanTest, HostileContainersEndFoundOrWithTheirReason) {
  ASSERT_EQ(host.loadBase(compileBase(host, "hostile.vdb",
                                      "Hostile.Virus known incurable * " + hexOf(hostileVirus) + "\n")),
            1);
  // No unload comes first, so the new record joins the five committed in SetUp.
  ASSERT_EQ(host.call(engineCommitBases), 6);
  std::vector<std::string> names;
  for (const HostileCase& c : hostileCases()) names.push_back(c.file);
  ASSERT_TRUE(makeHostileFixtures(host.dir().root(), names));
  for (const HostileCase& c : hostileCases()) {
    std::vector<FoundEntry> entries;
    // Even a hostile file is recognised as a container at the top; what stopped the walk shows
    // only in the list of entries.
    EXPECT_EQ(host.walk(host.dir().path(c.file), &entries), scanContainer) << c.file;
    EXPECT_EQ(describeEntries(entries), c.expected) << c.file;
  }
  EXPECT_EQ(host.tempFilesLeft(), 0);
}

// The container calls work on the file scanned last, so their order matters: scan, ask the type,
// open, fetch an entry, scan that entry, fetch until there are no more, close.
TEST_F(ModuleScanTest, ContainerOperationsFillTheEntryRecord) {
  // With the random bytes the entry is longer than 512 bytes, so the header can be compared as a
  // true prefix of the data.
  std::string data = standardTestFile() + randomBytes(2000, 3);
  ASSERT_EQ(host.scanFile(host.write("one.zip", zipArchive({{"dir/one.com", data, true}}))), scanContainer);
  char kind[containerKindNameSize] = {};
  EXPECT_EQ(host.call(engineContainerType, engineWord(kind)), static_cast<int>(containerTypeZip));
  EXPECT_STREQ(kind, "ZIP");
  ASSERT_EQ(host.call(engineOpenContainer, 1), 0);
  auto entry = std::make_unique<ContainerEntry>();
  ASSERT_EQ(host.call(engineNextEntry, engineWord(entry.get()), containerEntryHeaderWanted), 0);
  EXPECT_STREQ(entry->name, "dir/one.com");
  EXPECT_EQ(entry->unpackedSize, data.size());
  // The packed size counts the deflated data alone, without the archive's own headers.
  EXPECT_EQ(entry->packedSize, rawDeflate(data).size());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(entry->header), 512), data.substr(0, 512));
  // Cleared so that the names checked below can come only from scanning the entry.
  host.reports.clear();
  EXPECT_EQ(host.call(engineScanEntry, engineWord(entry.get()), 1), static_cast<int>(scanInfected));
  EXPECT_EQ(host.reportedNames(), std::vector<std::string>{"EICAR-Test-File"});
  *entry = ContainerEntry();
  EXPECT_EQ(host.call(engineNextEntry, engineWord(entry.get()), 0), nextEntryNoMore);
  host.call(engineCloseContainer, engineWord(entry.get()));
}

TEST_F(ModuleScanTest, PackedFilesAreOpenedWhenTheHostSaysSo) {
  std::string path = host.write("packed.bin", testPacked(standardTestFile()));
  EXPECT_EQ(host.scanFile(path), scanInfected);
  EXPECT_EQ(host.packedQuestions, 1u);
  host.checkPacked = 0;
  EXPECT_EQ(host.scanFile(path), 0u);
  // The count is not reset, so 2 means one question per scan, asked also when the answer is 0. The
  // file is then scanned in its packed form, where the pattern does not show.
  EXPECT_EQ(host.packedQuestions, 2u);
}

}  // namespace
