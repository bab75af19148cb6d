// The host's side of the virus bases without an engine: the header search,
// the order of the base list, and the report of a load that cannot start.
// Loads into the built engine are tested with it (tests/engine_start).
#include "virus_bases.h"

#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine_slots.h"
#include "host_fixture.h"

namespace {

class VirusBasesTest : public HostTest {};

// Writes the low byte first: 0x00008005 over 4 bytes becomes 05 80 00 00. The string must already
// reach to at + bytes, as nothing here extends it.
void putWord(std::string* file, size_t at, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) (*file)[at + i] = static_cast<char>(value >> (8 * i));
}

// A file of `size` bytes of filler with a header laid at `at`.
std::string baseFile(size_t size, size_t at, uint32_t keyWord, uint16_t value = 1, bool secondMark = true) {
  // A field is laid only where it fits completely. With 73 bytes and the header at 0, both marks
  // and the value at 68 are present, but the key at 70 to 73 stays filler.
  std::string file(size, '.');
  if (at + 4 <= size) file.replace(at, 4, "IVXR");
  if (secondMark && at + 48 <= size) file.replace(at + 44, 4, "qolm");
  if (at + 70 <= size) putWord(&file, at + 68, value, 2);
  if (at + 74 <= size) putWord(&file, at + 70, keyWord, 4);
  return file;
}

TEST_F(VirusBasesTest, TheHeaderIsSearchedInTheFirst512Bytes) {
  struct Case {
    const char* what;
    std::string content;
    int found;
    uint32_t value;
    uint32_t key;
  };
  // The mark at 0 has only filler at 44, where its second mark would be, while a complete header
  // follows at 8. The search must give up at the first mark and not go on to the second.
  std::string markThenHeader = baseFile(600, 8, 6);
  markThenHeader.replace(0, 4, "IVXR");
  // Two inserted bytes move the whole header from 0 to 2, which a search in steps of 4 passes
  // over.
  std::string unaligned = baseFile(600, 0, 6);
  unaligned.insert(0, 2, '.');
  // A header takes 74 bytes: at 436 it ends at 510, within the 512, but at 440 it would end at
  // 514, even though the file itself is longer. For the keys, 0xABCDFFFF masked with 0x7FFF gives
  // 0x7FFF, and 0x8005 gives 5.
  const Case cases[] = {
      {"at the start", baseFile(600, 0, 9, 3), 1, 3, 9},
      {"at a later multiple of 4", baseFile(600, 96, 12), 1, 1, 12},
      {"the last place where it fits", baseFile(512, 436, 4), 1, 1, 4},
      {"at 440 it does not fit", baseFile(600, 440, 4), 0, 0, 0},
      {"not at a multiple of 4", unaligned, 0, 0, 0},
      {"without its second mark", baseFile(600, 0, 4, 1, false), 0, 0, 0},
      {"the first mark decides", markThenHeader, 0, 0, 0},
      {"the key keeps its low 15 bits", baseFile(600, 0, 0xABCDFFFF), 1, 1, 0x7FFF},
      {"bit 15 is not part of the key", baseFile(600, 0, 0x00008005), 1, 1, 5},
      {"beyond 512 bytes", std::string(512, '.') + baseFile(100, 0, 3), 0, 0, 0},
      {"a short file holding a whole header", baseFile(74, 0, 8), 1, 1, 8},
      {"a short file cut inside the header", baseFile(73, 0, 8), 0, 0, 0},
      {"empty", "", 0, 0, 0},
  };
  uint8_t buffer[kBaseHeaderBufferSize];
  for (const Case& c : cases) {
    std::string path = dir_.writeFile("base.vdb", c.content);
    // Both start at 0 in each round, so a refused file must leave no value or key of its own
    // behind.
    uint32_t value = 0, key = 0;
    EXPECT_EQ(readVirusBaseHeader(path.c_str(), buffer, &value, &key), c.found) << c.what;
    EXPECT_EQ(value, c.value) << c.what;
    EXPECT_EQ(key, c.key) << c.what;
  }
  EXPECT_EQ(readVirusBaseHeader(dir_.path("missing").c_str(), buffer, nullptr, nullptr), 0);
  // The count is back where it was, so neither a refused header nor a missing file leaves a file
  // open.
  EXPECT_EQ(openFileCount, files_.savedCount());
}

// A whole header read from one file must not complete a short one read
// into the same buffer afterwards.
TEST_F(VirusBasesTest, AShortFileIsNotCompletedByAnEarlierOne) {
  uint8_t buffer[kBaseHeaderBufferSize];
  uint32_t value = 0, key = 0;
  ASSERT_EQ(readVirusBaseHeader(dir_.writeFile("whole.vdb", baseFile(512, 0, 7)).c_str(), buffer, &value, &key),
            1);
  // 60 bytes keep both marks but end before the value at 68 and the key at 70. Those places in the
  // buffer still hold the first file's bytes unless the reader cuts them off.
  std::string shortFile = baseFile(512, 0, 7).substr(0, 60);
  EXPECT_EQ(readVirusBaseHeader(dir_.writeFile("short.vdb", shortFile).c_str(), buffer, &value, &key), 0);
  EXPECT_EQ(buffer[60], 0) << "the buffer ends after the bytes read";
}

// Walks the list once by next and once by previous. The second walk inserts at the front, so both
// give the same order when the links are consistent.
std::vector<std::string> pathsOf(const BaseFileList& list) {
  std::vector<std::string> paths;
  for (const BaseFileEntry* e = list.first; e != nullptr; e = e->next) paths.push_back(e->path);
  std::vector<std::string> backwards;
  for (const BaseFileEntry* e = list.last; e != nullptr; e = e->previous) backwards.insert(backwards.begin(), e->path);
  EXPECT_EQ(paths, backwards) << "the links agree";
  return paths;
}

TEST_F(VirusBasesTest, TheListIsOrderedByKeyAndEqualKeysKeepTheirOrder) {
  BaseFileList list;
  initBaseFileList(&list);
  struct Insert {
    uint32_t key;
    const char* path;
  };
  // The highest key comes first, and an entry goes behind those with an equal key: "c5" lands
  // after "a5" but before "d0".
  for (Insert i : {Insert{5, "a5"}, Insert{9, "b9"}, Insert{5, "c5"}, Insert{0, "d0"}, Insert{9, "e9"},
                   Insert{7, "f7"}, Insert{0, "g0"}}) {
    EXPECT_EQ(insertBaseFileSorted(&list, 1, i.key, i.path), 1) << i.path;
  }
  // An entry without a path is refused and not counted, so the count below stays at 7.
  EXPECT_EQ(insertBaseFileSorted(&list, 1, 3, nullptr), 0);
  EXPECT_EQ(pathsOf(list), (std::vector<std::string>{"b9", "e9", "f7", "a5", "c5", "d0", "g0"}));
  EXPECT_EQ(list.count, 7u);
  // The return value is the number of entries left. The tail "g0" goes, which makes "d0" the last
  // one.
  EXPECT_EQ(removeLastBaseFile(&list), 6u);
  EXPECT_EQ(pathsOf(list).back(), "d0");
  freeBaseFileList(&list);
  EXPECT_EQ(list.count, 0u);
  EXPECT_EQ(list.first, nullptr);
  EXPECT_EQ(list.last, nullptr);
  // Removing from an empty list is allowed and reports 0.
  EXPECT_EQ(removeLastBaseFile(&list), 0u);
}

TEST_F(VirusBasesTest, ALoadIntoASlotThatIsNotStartedIsAnInternalError) {
  EngineSlot slot;
  // An all-zero slot stands for an engine that was not started.
  memset(&slot, 0, sizeof slot);
  // An entry left from an earlier load must disappear even when the new load fails before it reads
  // a base.
  LoadedBase stale;
  memset(&stale, 0, sizeof stale);
  loadedBases.add(&stale, sizeof stale);
  // 77 is an arbitrary marker: finding it again shows that neither the failed load nor the unload
  // wrote to the word.
  uint32_t commitWord = 77;
  EXPECT_EQ(loadVirusBases(&slot, &commitWord), 0u);
  EXPECT_EQ(commitWord, 77u);
  EXPECT_EQ(engineSlotLock, 0) << "the lock is released";
  EXPECT_EQ(loadedBases.count(), 0u) << "emptied at the start of every load";
  EXPECT_EQ(takeLines(), (std::vector<std::string>{
                             "Vexor/FreeBSD: * App  : vexord v4.322",
                             "Vexor/FreeBSD: * Error: Internal error",
                             "Vexor/FreeBSD: * File : shell/virbase",
                             "Vexor/FreeBSD: * Time : 2004-11-02",
                             "Vexor/FreeBSD: * Line : 138",
                         }));
  EXPECT_EQ(unloadVirusBases(&slot, &commitWord), 0);
  EXPECT_EQ(commitWord, 77u);
  EXPECT_EQ(engineSlotLock, 0);
}

TEST_F(VirusBasesTest, MasksResolveAgainstTheProgramDirectory) {
  const char* saved = programPath;
  std::string program = dir_.path("bin/vexord");
  // programPath borrows the characters of a local string, so the old pointer is put back before
  // that string ends.
  programPath = program.c_str();
  char out[kPathSize];
  // A relative mask replaces the program's file name, so "bin/vexord" leads to "bin/bases". An
  // absolute one ignores the program, and its double slash is reduced to one.
  EXPECT_STREQ(resolveBasePath("bases/*.vdb", out), dir_.path("bin/bases/*.vdb").c_str());
  EXPECT_STREQ(resolveBasePath("/var/vexor//bases/*.vdb", out), "/var/vexor/bases/*.vdb");
  programPath = saved;
}

}  // namespace
