// The built engine on the core's host side: bases found by the VirusBase
// masks and loaded in key order with their lines, disk and in-memory
// objects scanned while the current-file cache holds them, cures written
// back through the services, the file window, and descriptors after many
// scans.
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine_fixture.h"

namespace {

// Runs a started engine slot over virus bases and small objects that each test builds for itself,
// and compares results, printed lines, report lists and file contents with exact expectations. The
// first fixture leaves loading to its tests, which set masks, load, compare and unload. The scan
// fixtures load three records during set-up, so their tests begin with scanObject. Report lists,
// window settings and the query hooks are shared globals, so loops clear or set what the next
// round depends on. Most tests end by comparing openFileCount with the count saved by the fixture.
const std::string regionVirus = "REGION-VIRUS-BODY";
const std::string cutVirus = "CUT-HERE-VIRUS";

class BaseLoadingTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    slot = startSlotZero();
    ASSERT_NE(slot, nullptr);
    dir_.makeDir("one");
    dir_.makeDir("one/old");
    dir_.makeDir("two");
    a = compileBase("one/a.vdb", signature("Test.A", "pattern a"), 5);
    c = compileBase("one/c.vdb", signature("Test.C", "pattern c"), 5);
    compileBase("one/old/d.vdb", signature("Test.D", "pattern d"), 9);
    dir_.writeFile("one/notes.txt", "no header here");
    // The key has 0x8000 set on top of 9, and either reading of it is above the 5 of a and c, so b
    // is expected first. It is also the one base here with two records, which keeps record totals
    // apart from base counts.
    b = compileBase("two/b.vdb", signature("Test.B1", "pattern b1") + signature("Test.B2", "pattern b2"),
                    9 | 0x8000);
    // A header the host accepts and a body the engine refuses.
    std::string image = readWholeFile(compileBase("src/broken.vdb", signature("Test.X", "pattern x"), 3));
    // With key 3, the lowest of the set, this base is expected last, so a refusal is seen after
    // good bases have loaded. The intact image stays under src, which no mask names.
    broken = dir_.writeFile("two/broken.vdb", image.substr(0, 80) + std::string(40, '\xEE'));
  }

  // The list hands out untyped pointers in its own order, which is the load order the tests
  // compare. Since next takes no position, the walk must not be nested in another one over the
  // same list.
  std::vector<std::string> loadedPaths() {
    std::vector<std::string> paths;
    for (void* item = loadedBases.core->first(); item != nullptr; item = loadedBases.core->next())
      paths.push_back(static_cast<LoadedBase*>(item)->path);
    return paths;
  }

  EngineSlot* slot = nullptr;
  std::string a, b, c, broken;
};

TEST_F(BaseLoadingTest, BasesLoadInKeyOrderWithTheirLines) {
  struct Case {
    const char* what;
    std::vector<std::string> masks;
    std::vector<std::string> order;
  };
  // Higher keys come first: b, then a and c with 5, then broken with 3. The first two cases swap
  // the masks of a and c and nothing else of weight, so they show that equal keys keep mask order.
  const Case cases[] = {
      {"equal keys in mask order", {a, c, dir_.path("two")}, {b, a, c, broken}},
      {"the masks the other way", {c, a, dir_.path("two/")}, {b, c, a, broken}},
      {"by pattern", {dir_.path("two/*.vdb"), dir_.path("one/c.*")}, {b, c, broken}},
  };
  for (const Case& cs : cases) {
    setMasks(cs.masks);
    std::vector<std::string> expected;
    uint32_t total = 0;
    for (const std::string& path : cs.order) {
      // The first case gives 2 + 1 + 1 + 0 = 4 and the pattern case 2 + 1 + 0 = 3. The refused
      // base adds a line but no records.
      uint32_t records = path == broken ? 0 : path == b ? 2 : 1;
      total += records;
      expected.push_back("Loading " + path +
                         (path == broken ? " - error!" : " - Ok, virus records: " + std::to_string(records)));
    }
    expected.push_back("Total virus records: " + std::to_string(total));
    // Cleared so that the value checked after the load can only come from this round's commit.
    hostArgument = 0;
    EXPECT_EQ(loadVirusBases(slot, &hostArgument), total) << cs.what;
    EXPECT_EQ(hostArgument, total) << cs.what << ": the commit's answer";
    EXPECT_EQ(takeLines(), expected) << cs.what;
    // A refused base does not enter loadedBases, so it is taken out of the expected paths.
    std::vector<std::string> accepted = cs.order;
    accepted.erase(std::remove(accepted.begin(), accepted.end(), broken), accepted.end());
    EXPECT_EQ(loadedPaths(), accepted) << cs.what;
    // The slot's list does count the refused base: in the first case it holds 4 while loadedBases
    // holds 3.
    EXPECT_EQ(slot->bases->count, cs.order.size()) << cs.what;
    EXPECT_EQ(engineSlotLock, 0) << cs.what;
    // Without the unload, the next case would start with this case's bases still loaded.
    EXPECT_EQ(unloadVirusBases(slot, &hostArgument), 1) << cs.what;
  }
  EXPECT_EQ(openFileCount, files_.savedCount());
}

TEST_F(BaseLoadingTest, ADirectoryMaskTakesEveryFileWithAHeaderInIt) {
  for (const std::string& mask : {dir_.path("one"), dir_.path("one/")}) {
    setMasks({mask});
    // One record each from a and c. The base in one/old would make it 3 if the search went into
    // subdirectories.
    EXPECT_EQ(loadVirusBases(slot, &hostArgument), 2u) << mask;
    std::vector<std::string> paths = loadedPaths();
    // A directory is read in no fixed order and both keys are 5, so either base may load first.
    // For the same reason only the last of the printed lines is compared by text.
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths, (std::vector<std::string>{a, c})) << mask << ": no subdirectory, no file without a header";
    std::vector<std::string> lines = takeLines();
    // Two base lines and the total. This has to be an ASSERT, because back() on an empty vector is
    // undefined.
    ASSERT_EQ(lines.size(), 3u) << mask;
    EXPECT_EQ(lines.back(), "Total virus records: 2") << mask;
    unloadVirusBases(slot, &hostArgument);
  }
}

TEST_F(BaseLoadingTest, NothingFoundLoadsNothing) {
  // The first mask points into a directory that does not exist; the second matches notes.txt,
  // which exists but has no base header.
  setMasks({dir_.path("nowhere/*.vdb"), dir_.path("one/*.txt")});
  EXPECT_EQ(loadVirusBases(slot, &hostArgument), 0u);
  EXPECT_EQ(takeLines(), std::vector<std::string>{"Total virus records: 0"});
  EXPECT_EQ(loadedBases.count(), 0u);
  // Loading nothing still gives the slot a list, with a count of 0, so the pointer can be followed
  // here. Only an unload sets it back to null.
  EXPECT_EQ(slot->bases->count, 0u);
}

// Agrees to any action, whatever the task and flags. The cure test puts a null hook in its place
// to have cures refused.
int approveAll(HostTaskContext* task, uint32_t flags) { return 1; }

class EngineScanTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    slot = startSlotZero();
    ASSERT_NE(slot, nullptr);
    // The two records differ in their cure: Region.Test overwrites the pattern in place, while
    // Cut.Test shortens the object at the place where the pattern begins.
    std::string own = compileBase("own.vdb", signature("Region.Test", regionVirus) +
                                                 signature("Cut.Test", cutVirus, "truncate"));
    setMasks({modulePath("vexor.vdb"), own});
    // One record comes from vexor.vdb and two from the base compiled above.
    ASSERT_EQ(loadVirusBases(slot, &hostArgument), 3u);
    // Drops the loading lines, so that a test's first takeLines sees only what its scans print.
    takeLines();
    hostQueryHooks = HostQueryHooks{approveAll, nullptr, nullptr};
  }

  std::string memoryData(const char* name) {
    uint32_t size = 0;
    uint8_t* data = getMemoryFileData(&size, name);
    return data != nullptr ? std::string(reinterpret_cast<char*>(data), size) : "<none>";
  }

  EngineSlot* slot = nullptr;
  TestTask task{"the object"};
};

TEST_F(EngineScanTest, DiskAndInMemoryObjectsAreScannedWhileTheCacheHoldsThem) {
  const std::string eicar = standardTestFile();
  std::string infected = dir_.writeFile("eicar.com", eicar);
  std::string clean = dir_.writeFile("clean.txt", "nothing to see");
  // Generated names carry a number from this counter. Starting it at a known value makes the two
  // nameless files DATA[65537] and DATA[65538], whatever ran before.
  memoryFileHandleCounter = kMemoryFileFirstHandle;
  const char* named = createMemoryFileFromBuffer(eicar.data(), 68, "mail/eicar.com");
  const char* nameless = createMemoryFileFromBuffer(eicar.data(), 68, nullptr);
  const char* cleanInMemory = createMemoryFileFromBuffer("clean", 5, nullptr);
  ASSERT_STREQ(nameless, "DATA[65537]");
  ASSERT_STREQ(cleanInMemory, "DATA[65538]");
  struct Case {
    const char* what;
    const char* path;
    uint32_t result;
  };
  const Case cases[] = {
      {"infected disk file", infected.c_str(), scanInfected},
      {"clean disk file", clean.c_str(), 0},
      {"named in-memory file", named, scanInfected},
      {"nameless in-memory file", nameless, scanInfected},
      {"clean in-memory file", cleanInMemory, 0},
  };
  for (const Case& c : cases) {
    // Starts at the "no handle" value, so a scan that never reports the cache's handle fails the
    // check below.
    int32_t held = -1;
    EXPECT_EQ(scanObject(slot, &task, c.path, 0, &held), c.result) << c.what;
    // An in-memory file opens only once: the engine read it through the
    // cache's handle, which is still held when the engine is done.
    EXPECT_NE(held, -1) << c.what;
    if (c.result == scanInfected) {
      // One find is told in three forms: a printed line that starts with the task's name, a report
      // line without it, and a code line with ",K" after the virus name.
      EXPECT_EQ(takeLines(), std::vector<std::string>{"the object infected with EICAR-Test-File"}) << c.what;
      EXPECT_EQ(listTexts(virusReportLines), std::vector<std::string>{"infected with EICAR-Test-File"}) << c.what;
      EXPECT_EQ(listTexts(virusCodeLines), std::vector<std::string>{"EICAR-Test-File,K"}) << c.what;
    } else {
      EXPECT_EQ(takeLines(), std::vector<std::string>()) << c.what;
      EXPECT_EQ(virusReportLines.count(), 0u) << c.what;
    }
    // The lists grow from scan to scan, so a find left here would show up in the next case's
    // comparison.
    virusReportLines.clear();
    virusCodeLines.clear();
    mailReportLines.clear();
  }
  EXPECT_EQ(scanObject(slot, &task, dir_.path("missing").c_str(), 0), scanReadError);
  EXPECT_EQ(openFileCount, files_.savedCount());
}

TEST_F(EngineScanTest, CuresRewriteTheObjectThroughTheServices) {
  const std::string eicar = standardTestFile();
  const std::string zeros(68, '\0');
  struct Case {
    const char* what;
    bool inMemory;
    std::string content;
    bool approve;
    uint32_t result;
    std::string after;
  };
  // A fill keeps the length: 68 bytes become 68 zeros. A cut drops the pattern and what follows
  // it: "keep", 14 pattern bytes and "gone" make 22 bytes, of which 4 remain.
  const Case cases[] = {
      {"in-memory fill", true, eicar, true, scanInfected | scanCured, zeros},
      {"disk fill", false, eicar, true, scanInfected | scanCured, zeros},
      {"in-memory cut", true, "keep" + cutVirus + "gone", true, scanInfected | scanCured, "keep"},
      {"disk cut", false, "keep" + cutVirus + "gone", true, scanInfected | scanCured, "keep"},
      {"in-memory, cure refused", true, eicar, false, scanInfected, eicar},
      {"disk, cure refused", false, eicar, false, scanInfected, eicar},
  };
  for (const Case& c : cases) {
    hostQueryHooks.approveAction = c.approve ? approveAll : nullptr;
    // Written for the in-memory cases too, as a witness that curing the memory copy leaves a disk
    // file of the same content alone.
    std::string diskPath = dir_.writeFile("object", c.content);
    const char* path = c.inMemory ? createMemoryFileFromBuffer(c.content.data(),
                                                               static_cast<uint32_t>(c.content.size()), "part")
                                  : diskPath.c_str();
    EXPECT_EQ(scanObject(slot, &task, path, 1), c.result) << c.what;
    EXPECT_EQ(c.inMemory ? memoryData(path) : readWholeFile(path), c.after) << c.what;
    if (c.inMemory) {
      EXPECT_EQ(readWholeFile(diskPath), c.content) << c.what << ": the disk is not touched";
      // An in-memory file opens only once, so the flag must be down again before the second scan
      // of the same object.
      EXPECT_EQ(findMemoryFile(path)->openFlag, 0u) << c.what;
    }
    // The cured object is clean when scanned again.
    EXPECT_EQ(scanObject(slot, &task, path, 0), c.approve ? 0u : scanInfected) << c.what;
    EXPECT_EQ(openFileCount, files_.savedCount()) << c.what;
    resetHostState();
  }
}

class FileWindowScanTest : public EngineScanTest {
 protected:
  // Offset and length both 0 mean no window. Position and handle are reset as well, so that
  // nothing of an earlier window carries over; -1 stands for no window file open.
  void setWindow(uint32_t offset, uint32_t length) {
    regionOffset = offset;
    regionLength = length;
    regionPosition = 0;
    regionHandle = -1;
  }
};

TEST_F(FileWindowScanTest, TheEngineSeesOnlyTheRegion) {
  const std::string eicar = standardTestFile();
  std::string path = dir_.writeFile("region.bin", "head:" + eicar + ":" + regionVirus);
  struct Case {
    const char* what;
    uint32_t offset;
    uint32_t length;
    uint32_t result;
    std::vector<std::string> codes;
  };
  // The test file lies at 5 to 72 and the other pattern at 74 to 90. The test file is found only
  // when the region makes it start at 0 and holds its 68 bytes; 67 cut off the last one. The tail
  // region asks for 100 bytes though 17 are left.
  const Case cases[] = {
      {"no window", 0, 0, scanInfected, {"Region.Test,K"}},
      {"the test file's region", 5, 68, scanInfected, {"EICAR-Test-File,K"}},
      {"a region before it", 0, 20, 0, {}},
      {"a region cutting the test file", 5, 67, 0, {}},
      {"the tail", 74, 100, scanInfected, {"Region.Test,K"}},
  };
  for (const Case& c : cases) {
    setWindow(c.offset, c.length);
    EXPECT_EQ(scanObject(slot, &task, path.c_str(), 0), c.result) << c.what;
    EXPECT_EQ(listTexts(virusCodeLines), c.codes) << c.what;
    EXPECT_EQ(regionHandle, -1) << c.what << ": the window file closed with the cache";
    virusCodeLines.clear();
  }
  EXPECT_EQ(openFileCount, files_.savedCount());
}

TEST_F(FileWindowScanTest, CuresThroughTheWindowStayInTheRegion) {
  // Region.Test is filled with dots, where the standard test file is filled with zeros.
  const std::string filled(regionVirus.size(), '.');
  struct Case {
    const char* what;
    std::string content;
    uint32_t offset;
    uint32_t length;
    uint32_t result;
    std::string after;
  };
  const std::string twice = "<" + regionVirus + ">" + regionVirus;
  // Region 0 to 18 holds "<", 17 pattern bytes and ">", so the second copy stays. For the cuts the
  // content is 22 bytes: from offset 2, a length of 100 reaches the end and the file can be
  // shortened to 4. A length of 18 stops at 20, leaving "il" outside the region, so the cut is
  // refused as a write error and nothing changes.
  const Case cases[] = {
      {"a fill inside the region only", twice, 0, 19, scanInfected | scanCured, "<" + filled + ">" + regionVirus},
      {"a cut in a region to the end", "keep" + cutVirus + "tail", 2, 100, scanInfected | scanCured, "keep"},
      {"a cut in a region before the end", "keep" + cutVirus + "tail", 2, 18, scanInfected | scanWriteError,
       "keep" + cutVirus + "tail"},
  };
  for (const Case& c : cases) {
    std::string path = dir_.writeFile("region.bin", c.content);
    setWindow(c.offset, c.length);
    EXPECT_EQ(scanObject(slot, &task, path.c_str(), 1), c.result) << c.what;
    EXPECT_EQ(readWholeFile(path), c.after) << c.what;
    EXPECT_EQ(openFileCount, files_.savedCount()) << c.what;
  }
}

TEST_F(EngineScanTest, ManyScansLeaveNoDescriptorOpen) {
  const std::string eicar = standardTestFile();
  std::string disk = dir_.writeFile("eicar.com", eicar);
  std::string clean = dir_.writeFile("clean.txt", "clean");
  for (int i = 0; i < 100; ++i) {
    std::string name = "mail/part" + std::to_string(i);
    // A new object each round, because odd rounds cure theirs and it would not be found infected
    // again.
    const char* inMemory = createMemoryFileFromBuffer(eicar.data(), 68, name.c_str());
    ASSERT_EQ(scanObject(slot, &task, disk.c_str(), 0), scanInfected) << i;
    ASSERT_EQ(scanObject(slot, &task, clean.c_str(), 0), 0u) << i;
    ASSERT_EQ(scanObject(slot, &task, inMemory, i % 2), i % 2 ? scanInfected | scanCured : scanInfected) << i;
    // The window covers "lea" of "clean". It is global and would also apply to the next round's
    // scans, so it is put back to 0 right after this one.
    regionOffset = 1;
    regionLength = 3;
    ASSERT_EQ(scanObject(slot, &task, clean.c_str(), 0), 0u) << i;
    regionOffset = regionLength = 0;
    // Frees after rounds 9, 19 and so on, so the loop holds at most ten of its in-memory files at
    // a time.
    if (i % 10 == 9) freeMemoryFiles();
  }
  EXPECT_EQ(openFileCount, files_.savedCount());
  EXPECT_EQ(readWholeFile(disk), eicar);
}

}  // namespace
