// The host service table and its services, called as the engine calls
// them: in-memory files, disk files, the file window, temporary files,
// memory, the virus report and the questions.
#include "host_services.h"

#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host_fixture.h"
#include "text_utils.h"

namespace {

class HostServicesTest : public HostTest {};

// Services receive their arguments as 32-bit words, so a pointer has to be turned into one before
// it goes through a table row.
uint32_t word(const void* pointer) { return engineWord(pointer); }

// Returns only the bytes that were read, so a short read gives a shorter string. A failed read
// gives a text of its own, as an empty string already means the end of the file.
std::string readFrom(int32_t handle, uint32_t length) {
  std::string buffer(length, '\0');
  int n = hostReadFile(0, handle, &buffer[0], length);
  return n >= 0 ? buffer.substr(0, static_cast<size_t>(n)) : "<failed>";
}

TEST_F(HostServicesTest, TheTableHasItsLayout) {
  EXPECT_EQ(hostServiceTable.count, 57u);
  for (uint32_t i = 0; i < hostServiceCount; ++i) {
    // The table has 57 rows, 0 to 56. These three have neither a function nor argument words, so a
    // caller must check the pointer before calling through a row.
    bool none = i == 28 || i == 29 || i == 56;
    EXPECT_EQ(hostServiceTable.entries[i].function == nullptr, none) << i;
    if (none) {
      EXPECT_EQ(hostServiceTable.entries[i].argumentWords, 0u) << i;
    }
  }
  struct Words {
    uint32_t index;
    uint32_t words;
  };
  for (Words w : {Words{4, 2}, Words{6, 3}, Words{17, 3}, Words{22, 6}, Words{30, 3}, Words{31, 3},
                  Words{32, 2}, Words{35, 4}, Words{55, 2}}) {
    // The context is not counted in argumentWords: the row for opening a file is called with a
    // context and two words and states 2.
    EXPECT_EQ(hostServiceTable.entries[w.index].argumentWords, w.words) << w.index;
  }
  // Rows that nothing serves answer as the engine expects.
  for (uint32_t i : {21u, 22u, 23u, 24u, 25u, 26u, 35u, 36u}) {
    // The rows answer 0 whatever they are passed. The distinct words would show in the answer if a
    // row handed one of them back.
    EXPECT_EQ(hostServiceTable.entries[i].function(0, 1u, 2u, 3u, 4u, 5u, 6u), 0) << i;
  }
  for (uint32_t i : {33u, 34u, 37u, 38u, 39u, 40u, 41u, 42u, 43u, 44u, 45u, 46u, 47u, 48u, 49u, 50u, 53u,
                     54u, 55u}) {
    // Unlike the group above, these rows report failure, so the two groups must not be merged.
    EXPECT_EQ(hostServiceTable.entries[i].function(0, 1u, 2u, 3u, 4u), -1) << i;
  }
}

TEST_F(HostServicesTest, EntriesPassTheirWordsToTheServices) {
  const HostServiceEntry* rows = hostServiceTable.entries;
  int block = rows[hostServiceAlloc].function(0, 64u);
  ASSERT_NE(block, -1);
  // The row returns the block as an int. It has to go back to an unsigned word before it becomes a
  // pointer, or an address in the upper half would count as negative.
  const uint8_t* bytes = enginePointer<const uint8_t>(static_cast<uint32_t>(block));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), 64), std::string(64, '\0'));
  EXPECT_EQ(rows[hostServiceFreeBlock].function(0, static_cast<uint32_t>(block)), 0);

  int handle = rows[hostServiceCreateFile].function(0, word("made"));
  // Handles of in-memory files lie above 0x10000 and disk descriptors below it, which lets one
  // handle argument serve both kinds.
  ASSERT_GT(handle, 0x10000);
  EXPECT_EQ(rows[hostServiceWriteFile].function(0, handle, word("abcdef"), 6u), 6);
  EXPECT_EQ(rows[hostServiceSeekCur].function(0, handle, static_cast<uint32_t>(-2)), 4);
  // Asking for the length also moves the position to 0. It stood at 4 after the seek, yet the read
  // that follows starts with "abc".
  EXPECT_EQ(rows[hostServiceFileLength].function(0, handle), 6);
  char out[8] = {};
  EXPECT_EQ(rows[hostServiceReadFile].function(0, handle, word(out), 3u), 3);
  EXPECT_STREQ(out, "abc");
  EXPECT_EQ(rows[hostServiceCloseFile].function(0, handle), 0);

  // A program with other file services builds its table from the same
  // layout and common rows.
  const HostServiceRow replaced[] = {{hostServiceOpenFile, hostServiceEntry<hostFixedAnswer<7>>}};
  // Tables are built in layers, and a later row replaces the function of an earlier one. The
  // argument words come from the layout, so the replaced open row still states 2. Reading a file
  // is not among the common rows and therefore stays without a function.
  HostServiceTable other =
      withHostServices(withHostServices(hostServiceLayout(), hostCommonServiceRows), replaced);
  EXPECT_EQ(other.entries[hostServiceOpenFile].function(0, word("made"), 0u), 7);
  EXPECT_EQ(other.entries[hostServiceOpenFile].argumentWords, 2u);
  EXPECT_EQ(other.entries[hostServiceReadFile].function, nullptr);
  EXPECT_EQ(other.entries[hostServiceAlloc].function, rows[hostServiceAlloc].function);
}

TEST_F(HostServicesTest, MemoryComesZeroFilledOrNotAtAll) {
  EXPECT_EQ(hostAlloc(0, 0xFFFFFFFFu), -1);
  // Adding as little as 16 bytes to this size would wrap to 0 in 32 bits. The request has to fail
  // rather than yield a tiny block.
  EXPECT_EQ(hostAllocBlock(0, 0xFFFFFFF0u), -1);
  int block = hostAllocBlock(0, 100);
  ASSERT_NE(block, -1);
  // The last of the 100 bytes is the one to check, since a fill that stops short would miss it.
  EXPECT_EQ(enginePointer<uint8_t>(static_cast<uint32_t>(block))[99], 0);
  EXPECT_EQ(hostFree(0, enginePointer<void>(static_cast<uint32_t>(block))), 0);
}

TEST_F(HostServicesTest, InMemoryFilesAreCreatedOpenedAndUnlinkedByName) {
  int handle = hostCreateFile(0, "unpacked");
  ASSERT_GT(handle, 0x10000);
  EXPECT_EQ(hostCreateFile(0, "unpacked"), -1) << "the name is taken";
  EXPECT_EQ(hostWriteFile(0, handle, "contents", 8), 8);
  EXPECT_EQ(hostUnlinkFile(0, "unpacked"), -1) << "it is open";
  EXPECT_EQ(hostCloseFile(0, handle), 0);
  // Closing only ends the handle. The file and its contents stay under the name and can be opened
  // again below.
  EXPECT_EQ(findOpenMemoryFile(static_cast<uint32_t>(handle)), nullptr);

  int reading = hostOpenFile(0, "unpacked", hostOpenRead);
  ASSERT_GT(reading, handle) << "a new handle each time";
  // An in-memory file has at most one open handle at a time, whichever mode is asked for.
  EXPECT_EQ(hostOpenFile(0, "unpacked", hostOpenRead), -1) << "open already";
  EXPECT_EQ(readFrom(reading, 4), "cont");
  EXPECT_EQ(hostWriteFile(0, reading, "x", 1), -1) << "opened for reading";
  EXPECT_EQ(hostTruncateFile(0, reading, 2), -1) << "opened for reading";
  EXPECT_EQ(hostCloseFile(0, reading), 0);

  int writing = hostOpenFile(0, "unpacked", hostOpenReadWrite);
  EXPECT_EQ(readFrom(writing, 3), "con") << "reopened at position 0";
  // For an in-memory file the answer is the new length. A disk file answers 0 for the same call,
  // so callers can only rely on -1 meaning failure.
  EXPECT_EQ(hostTruncateFile(0, writing, 5), 5);
  EXPECT_EQ(hostSeekToEnd(0, writing), 5);
  EXPECT_EQ(hostCloseFile(0, writing), 0);

  EXPECT_EQ(hostUnlinkFile(0, "unpacked"), 0);
  EXPECT_FALSE(memoryFileExists("unpacked"));
  // A name that is not found in memory is looked up on disk, so this also shows that no file of
  // that name was ever written there.
  EXPECT_EQ(hostOpenFile(0, "unpacked", hostOpenRead), -1) << "nor on disk";
  handle = hostCreateFile(0, "unpacked");
  EXPECT_GT(handle, 0x10000) << "free again";
  EXPECT_EQ(openFileCount, files_.savedCount()) << "no disk file was touched";
}

// A null buffer from the engine fails the transfer, as read(2) and write(2)
// do for a descriptor, and leaves the file as it was.
TEST_F(HostServicesTest, TransfersWithoutABufferFail) {
  int handle = hostCreateFile(0, "unpacked");
  ASSERT_GT(handle, 0x10000);
  ASSERT_EQ(hostWriteFile(0, handle, "contents", 8), 8);
  EXPECT_EQ(hostWriteFile(0, handle, nullptr, 4), -1);
  // The position is set to 2 first, so that a failed read that moved it, or sent it back to 0,
  // would be noticed.
  EXPECT_EQ(hostSeekSet(0, handle, 2), 2);
  EXPECT_EQ(hostReadFile(0, handle, nullptr, 4), -1);
  EXPECT_EQ(hostSeekCur(0, handle, 0), 2) << "the position did not move";
  // With a length of 0 the null buffer is never needed, so the call succeeds.
  EXPECT_EQ(hostWriteFile(0, handle, nullptr, 0), 0) << "nothing to move";
  EXPECT_EQ(hostFileLength(0, handle), 8);
  EXPECT_EQ(readFrom(handle, 8), "contents");
}

TEST_F(HostServicesTest, InMemoryFilesKeepTimesAndAttributes) {
  int handle = hostCreateFile(0, "timed");
  // Only the low 16 bits of each word are kept: 0x12345678 becomes 0x5678 and 0xABCD0042 becomes
  // 0x0042.
  EXPECT_EQ(hostSetFileTime(0, handle, 0x12345678u, 0xABCD0042u), 0);
  uint16_t date = 0, time = 0;
  EXPECT_EQ(hostGetFileTime(0, handle, &date, &time), 0);
  EXPECT_EQ(date, 0x5678);
  EXPECT_EQ(time, 0x0042);
  EXPECT_EQ(hostSetFileAttributes(0, "timed", 0x21), 0);
  EXPECT_EQ(hostGetFileAttributes(0, "timed"), 0x21);
  hostCloseFile(0, handle);
  // A closed handle still answers 0 but writes nothing, so the caller cannot tell from the answer.
  // The value 7 shows that both outputs stay as they were.
  date = time = 7;
  EXPECT_EQ(hostGetFileTime(0, handle, &date, &time), 0);
  EXPECT_EQ(date, 7) << "only open files answer";

  std::string path = dir_.writeFile("disk.txt", "disk");
  chmod(path.c_str(), 0640);
  // For a disk file the answer is the mode word with the file type bits, not the kind of value
  // stored for an in-memory file.
  EXPECT_EQ(hostGetFileAttributes(0, path.c_str()), static_cast<int>(S_IFREG | 0640));
  // Setting attributes on a disk file reports success and changes nothing.
  EXPECT_EQ(hostSetFileAttributes(0, path.c_str(), 0), 0);
  EXPECT_EQ(hostGetFileAttributes(0, path.c_str()), static_cast<int>(S_IFREG | 0640)) << "disk files stay";
  EXPECT_EQ(hostGetFileAttributes(0, dir_.path("missing").c_str()), -1);
}

TEST_F(HostServicesTest, DiskFilesAreServedThroughDescriptors) {
  std::string path = dir_.writeFile("disk.bin", "0123456789");
  int fd = hostOpenFile(0, path.c_str(), hostOpenReadWrite);
  ASSERT_NE(fd, -1);
  ASSERT_LT(fd, 0x10000);
  EXPECT_EQ(openFileCount, files_.savedCount() + 1);
  EXPECT_EQ(hostFileLength(0, fd), 10);
  EXPECT_EQ(readFrom(fd, 3), "012") << "the length leaves the file at 0";
  EXPECT_EQ(hostSeekCur(0, fd, 2), 5);
  // Outside a window the argument is added to the end: 10 - 2 = 8. Inside a window it counts
  // backwards from the end, as the window test shows with a plain 3.
  EXPECT_EQ(hostSeekEnd(0, fd, static_cast<uint32_t>(-2)), 8);
  EXPECT_EQ(hostSeekSet(0, fd, 7), 7);
  EXPECT_EQ(hostWriteFile(0, fd, "xyz", 3), 3);
  // The write at 7 made the contents "0123456xyz", and cutting at 9 drops the final z. Here
  // success is 0, not the new length.
  EXPECT_EQ(hostTruncateFile(0, fd, 9), 0);
  EXPECT_EQ(hostCloseFile(0, fd), 0);
  EXPECT_EQ(openFileCount, files_.savedCount());
  EXPECT_EQ(readWholeFile(path), "0123456xy");
  EXPECT_EQ(hostOpenFile(0, dir_.path("missing").c_str(), hostOpenRead), -1);

  // Files that the engine creates are kept in memory.
  int created = hostCreateFile(0, dir_.path("new.bin").c_str());
  // The name is a full path in an existing directory, and still nothing appears on disk.
  EXPECT_GT(created, 0x10000);
  EXPECT_NE(access(dir_.path("new.bin").c_str(), F_OK), 0);
  hostCloseFile(0, created);

  // With no in-memory file of this name, the unlink goes to the disk file. The second call finds
  // neither and fails.
  EXPECT_EQ(hostUnlinkFile(0, path.c_str()), 0);
  EXPECT_NE(access(path.c_str(), F_OK), 0);
  EXPECT_EQ(hostUnlinkFile(0, path.c_str()), -1);
}

// The engine may close a handle twice, or one that is long gone: only a
// descriptor that is really open gives its unit of the budget back.
TEST_F(HostServicesTest, ClosingAStaleHandleLeavesTheBudgetAlone) {
  std::string path = dir_.writeFile("held.bin", "0123456789");
  int held = hostOpenFile(0, path.c_str(), hostOpenRead);
  ASSERT_NE(held, -1) << "keeps the count above 0, so that a wrong decrease shows";
  int fd = hostOpenFile(0, path.c_str(), hostOpenRead);
  ASSERT_NE(fd, -1);
  ASSERT_NE(createMemoryFileFromBuffer("abc", 3, "mem"), nullptr);
  int memory = hostOpenFile(0, "mem", hostOpenRead);
  ASSERT_GT(memory, 0x10000);
  EXPECT_EQ(hostCloseFile(0, fd), 0);
  EXPECT_EQ(hostCloseFile(0, memory), 0);
  // Taken while held is still open, so the count is above 0 and a wrongly returned unit cannot
  // hide behind the lower bound of closeFile.
  const int count = openFileCount;
  for (int stale : {fd, memory, -1}) {
    EXPECT_EQ(hostCloseFile(0, stale), -1) << stale;
    EXPECT_EQ(openFileCount, count) << stale;
  }
  freeMemoryFiles();
  // The file's memory is gone by now. The handle must be looked up and not found, without reaching
  // the freed file.
  EXPECT_EQ(hostCloseFile(0, memory), -1) << "a handle of a freed file";
  EXPECT_EQ(openFileCount, count);
  EXPECT_EQ(hostCloseFile(0, held), 0);
  EXPECT_EQ(openFileCount, files_.savedCount());
}

TEST_F(HostServicesTest, RenamingNeverOverwritesAndLeavesTheNameAsGiven) {
  std::string from = dir_.writeFile("virus.exe", "infected");
  std::string taken = dir_.writeFile("virus.#xe", "someone else's");
  char target[64];
  ASSERT_LT(taken.size(), sizeof target);
  strcpy(target, taken.c_str());
  // The wanted name is taken, so the rename picks a free variant and still answers 0. "virus.#xe"
  // becomes "virus__0.#xe", with the addition before the extension.
  EXPECT_EQ(hostRenameFile(0, from.c_str(), target), 0);
  EXPECT_STREQ(target, taken.c_str()) << "the engine's buffer is not made unique in place";
  EXPECT_EQ(readWholeFile(taken), "someone else's");
  EXPECT_EQ(readWholeFile(dir_.path("virus__0.#xe")), "infected");
  EXPECT_NE(access(from.c_str(), F_OK), 0);

  std::string free = dir_.path("free.txt");
  std::string source = dir_.writeFile("source.txt", "moved");
  EXPECT_EQ(hostRenameFile(0, source.c_str(), free.c_str()), 0);
  EXPECT_EQ(readWholeFile(free), "moved");
  EXPECT_EQ(hostRenameFile(0, dir_.path("missing").c_str(), free.c_str()), -1);
  std::string longName(2000, 'n');
  // The name is too long for a path, and the rename must refuse it rather than cut it to something
  // else.
  EXPECT_EQ(hostRenameFile(0, free.c_str(), longName.c_str()), -1);

  ASSERT_NE(createMemoryFileFromBuffer("a", 1, "part-a"), nullptr);
  ASSERT_NE(createMemoryFileFromBuffer("b", 1, "part-b"), nullptr);
  // In-memory names get no free variant as disk names do: a clash with another file is refused.
  // Renaming a file to its own name is no clash and succeeds.
  EXPECT_EQ(hostRenameFile(0, "part-a", "part-b"), -1) << "one name, two files";
  EXPECT_EQ(hostRenameFile(0, "part-a", "part-a"), 0);
  EXPECT_EQ(hostRenameFile(0, "part-a", "part-c"), 0);
  EXPECT_FALSE(memoryFileExists("part-a"));
  EXPECT_TRUE(memoryFileExists("part-c"));
}

// When every form of the new name is taken, or the name is a link whose
// target is missing, the rename is refused rather than replace the entry.
TEST_F(HostServicesTest, RenamingWithNoFreeNameIsRefused) {
  std::string from = dir_.writeFile("virus.exe", "infected");
  std::string wanted = dir_.writeFile("cured.exe", "first");
  std::vector<std::string> taken = {wanted};
  // Occupies each variant that makeUniqueName offers until it offers one that already exists,
  // which means it has run out. The buffer starts from the wanted name in every round, so variants
  // are not built upon variants.
  for (;;) {
    char name[256];
    strcpy(name, wanted.c_str());
    ASSERT_NE(makeUniqueName(name, sizeof name), nullptr);
    if (access(name, F_OK) == 0) break;
    // writeFile takes a name relative to the directory, so the leading path is cut off. Each file
    // holds its own full path as contents, which lets the loop at the end detect any that was
    // overwritten.
    taken.push_back(dir_.writeFile(std::string(name).substr(dir_.path("").size()), name));
  }
  // Without at least one variant besides the wanted name, the test would not have covered the
  // search at all.
  ASSERT_GT(taken.size(), 1u);
  EXPECT_EQ(hostRenameFile(0, from.c_str(), wanted.c_str()), -1);
  EXPECT_EQ(readWholeFile(from), "infected");
  EXPECT_EQ(readWholeFile(wanted), "first");
  for (size_t i = 1; i < taken.size(); ++i) EXPECT_EQ(readWholeFile(taken[i]), taken[i]);

  std::string link = dir_.path("link.exe");
  ASSERT_EQ(symlink(dir_.path("nowhere").c_str(), link.c_str()), 0);
  // The missing target makes the name look free to a check that follows links, so the refusal has
  // to come from the link itself.
  EXPECT_EQ(hostRenameFile(0, from.c_str(), link.c_str()), -1);
  struct stat st;
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays";
  EXPECT_EQ(readWholeFile(from), "infected");
}

class FileWindowTest : public HostServicesTest {
 protected:
  void SetUp() override {
    HostServicesTest::SetUp();
    // Each character tells its own offset: 0 to 9 stand at 0 to 9, and A to J at 10 to 19.
    // Expected strings can be read as positions.
    path = dir_.writeFile("region.bin", "0123456789ABCDEFGHIJ");
  }
  // The window is set through the globals that the next open of a disk file reads. The fixture's
  // reset clears them after the test.
  void setWindow(uint32_t offset, uint32_t length) {
    regionOffset = offset;
    regionLength = length;
    regionPosition = 0;
  }
  std::string path;
};

TEST_F(FileWindowTest, TheEngineSeesOnlyTheRegion) {
  setWindow(5, 10);
  int fd = hostOpenFile(0, path.c_str(), hostOpenReadWrite);
  ASSERT_NE(fd, -1);
  // The first disk file opened while a window is set becomes the window file. regionHandle ties
  // the window to this one descriptor.
  EXPECT_EQ(regionHandle, fd);
  EXPECT_EQ(hostFileLength(0, fd), 10);
  // The window covers the offsets 5 to 14, that is from '5' to 'E'. A request for 100 bytes is cut
  // to these 10, and the next read finds the end.
  EXPECT_EQ(readFrom(fd, 100), "56789ABCDE");
  EXPECT_EQ(readFrom(fd, 100), "");
  struct Seek {
    const char* what;
    int (*seek)(uint32_t, int32_t, uint32_t);
    uint32_t argument;
    int expected;
    const char* next;
  };
  auto set = [](uint32_t c, int32_t h, uint32_t a) { return hostSeekSet(c, h, a); };
  // This service takes a signed distance while the other two take unsigned words. The lambdas give
  // all three the one signature the case table needs.
  auto cur = [](uint32_t c, int32_t h, uint32_t a) { return hostSeekCur(c, h, static_cast<int32_t>(a)); };
  auto end = [](uint32_t c, int32_t h, uint32_t a) { return hostSeekEnd(c, h, a); };
  // The rows depend on their order, because each one leaves the position for the next. The
  // absolute seek past the window ends at 10, so going back 4 gives 6, which is file offset 11,
  // 'B'. Reading two bytes leaves 8, and going back 20 from there falls before the start and ends
  // at 10, not at 0. Only a seek from the end stops at the window's start.
  const Seek seeks[] = {
      {"absolute", set, 3, 3, "89"},
      {"absolute past the window", set, 50, 10, ""},
      {"relative back", cur, static_cast<uint32_t>(-4), 6, "BC"},
      {"relative before the start ends at the end", cur, static_cast<uint32_t>(-20), 10, ""},
      {"relative forward past the end", cur, 99, 10, ""},
      {"from the end", end, 3, 7, "CD"},
      {"from the end beyond the start", end, 99, 0, "56"},
  };
  for (const Seek& s : seeks) {
    EXPECT_EQ(s.seek(0, fd, s.argument), s.expected) << s.what;
    EXPECT_EQ(readFrom(fd, 2), s.next) << s.what;
  }
  EXPECT_EQ(hostSeekSet(0, fd, 8), 8);
  // At position 8 of 10 there is room for two of the four bytes, so the caller must compare the
  // answer with the length it asked for. "wx" lands at the file offsets 13 and 14.
  EXPECT_EQ(hostWriteFile(0, fd, "wxyz", 4), 2) << "writes stop at the window's end";
  EXPECT_EQ(hostWriteFile(0, fd, "wxyz", 4), 0);

  // Another open of the same file while the window file exists sees it all.
  int plain = hostOpenFile(0, path.c_str(), hostOpenRead);
  // regionHandle is already taken by fd, so this descriptor gets the whole file. It shows that
  // nothing behind the window was written.
  EXPECT_EQ(readFrom(plain, 100), "0123456789ABCwxFGHIJ");
  EXPECT_EQ(hostCloseFile(0, plain), 0);
  // Closing another descriptor of the same file must not end the window. Only closing fd itself
  // does so, as checked next.
  EXPECT_EQ(regionHandle, fd);

  EXPECT_EQ(hostCloseFile(0, fd), 0);
  EXPECT_EQ(regionHandle, -1);
  EXPECT_EQ(regionPosition, 0u);
  EXPECT_EQ(openFileCount, files_.savedCount());
}

TEST_F(FileWindowTest, TheWindowFileIsCutOnlyWhenTheWindowReachesTheEnd) {
  struct Case {
    const char* what;
    uint32_t offset;
    uint32_t length;
    uint32_t size;
    int result;
    const char* after;
  };
  // The size counts from the window's start: offset 5 and size 4 leave 5 + 4 = 9 bytes,
  // "012345678". A window of 10 ends at 15, before the file's 20 bytes, so cutting would lose data
  // behind it and is refused. A size of 16 in a window of 15 would go beyond it and is refused
  // too.
  const Case cases[] = {
      {"window inside the file", 5, 10, 4, -1, "0123456789ABCDEFGHIJ"},
      {"window to the end", 5, 15, 4, 0, "012345678"},
      {"window beyond the end", 5, 100, 4, 0, "012345678"},
      {"cut at the window's start", 5, 15, 0, 0, "01234"},
      {"size beyond the window", 5, 15, 16, -1, "0123456789ABCDEFGHIJ"},
  };
  for (const Case& c : cases) {
    // The file is written afresh for each case, since an earlier one may have shortened it.
    dir_.writeFile("region.bin", "0123456789ABCDEFGHIJ");
    setWindow(c.offset, c.length);
    int fd = hostOpenFile(0, path.c_str(), hostOpenReadWrite);
    // This also proves that the previous close freed regionHandle, or the new descriptor would
    // have been opened without a window.
    ASSERT_EQ(regionHandle, fd) << c.what;
    EXPECT_EQ(hostTruncateFile(0, fd, c.size), c.result) << c.what;
    hostCloseFile(0, fd);
    EXPECT_EQ(readWholeFile(path), c.after) << c.what;
  }
}

TEST_F(FileWindowTest, InMemoryFilesIgnoreTheWindow) {
  setWindow(2, 3);
  ASSERT_NE(createMemoryFileFromBuffer("in memory", 9, "part"), nullptr);
  int handle = hostOpenFile(0, "part", hostOpenRead);
  EXPECT_EQ(regionHandle, -1);
  EXPECT_EQ(readFrom(handle, 100), "in memory");
  hostCloseFile(0, handle);
}

class TempFileTest : public HostServicesTest {
 protected:
  void SetUp() override {
    HostServicesTest::SetUp();
    // Temporary files are made on disk only with this setting on. The base fixture restores it
    // along with the temporary path.
    useDiskForSwap = 1;
    setTempPath(dir_.makeDir("tmp"));
  }
  // The number is padded to five digits: 7 gives "vxr00007.tmp" in the tmp directory.
  std::string tempName(uint32_t number) const {
    char name[32];
    snprintf(name, sizeof name, "tmp/vxr%05u.tmp", number);
    return dir_.path(name);
  }
};

TEST_F(TempFileTest, RefusedWithoutDiskForSwap) {
  useDiskForSwap = 0;
  char buffer[hostTempPathSize] = "unchanged";
  EXPECT_EQ(hostMakeTempFile(0, buffer), -1);
  // The refusal comes before a number is used up, so the counter stays where it was.
  EXPECT_EQ(tempNameCounter, 0u);
  EXPECT_NE(access(tempName(0).c_str(), F_OK), 0);
  EXPECT_EQ(openFileCount, files_.savedCount());
}

TEST_F(TempFileTest, NamesAreCreatedExclusivelyAndClashesSkipped) {
  tempNameCounter = 7;
  char buffer[hostTempPathSize];
  int fd = hostMakeTempFile(0, buffer);
  ASSERT_NE(fd, -1);
  EXPECT_EQ(std::string(buffer), tempName(7));
  // The counter already points at the next number, so a following call does not start with a name
  // known to be taken.
  EXPECT_EQ(tempNameCounter, 8u);
  struct stat st;
  ASSERT_EQ(fstat(fd, &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(hostWriteFile(0, fd, "spill", 5), 5);
  EXPECT_EQ(hostCloseFile(0, fd), 0);
  EXPECT_EQ(readWholeFile(tempName(7)), "spill");

  // A planted link, a file of someone else and an in-memory file of the
  // next names are all passed over, and none of them is touched.
  std::string victim = dir_.writeFile("victim", "keep me");
  // An open that followed this link would write into the victim file, and one that followed the
  // next link would create its missing target. Only exclusive creation avoids both.
  ASSERT_EQ(symlink(victim.c_str(), tempName(8).c_str()), 0);
  ASSERT_EQ(symlink(dir_.path("nowhere").c_str(), tempName(9).c_str()), 0);
  dir_.writeFile("tmp/vxr00010.tmp", "existing");
  ASSERT_NE(createMemoryFileFromBuffer("m", 1, tempName(11).c_str()), nullptr);
  // One call passes over the taken numbers 8 to 11 and settles on 12. A clash costs the caller
  // nothing but a higher number.
  fd = hostMakeTempFile(0, buffer);
  ASSERT_NE(fd, -1);
  EXPECT_EQ(std::string(buffer), tempName(12));
  EXPECT_EQ(hostWriteFile(0, fd, "new", 3), 3);
  hostCloseFile(0, fd);
  EXPECT_EQ(readWholeFile(victim), "keep me");
  EXPECT_NE(access(dir_.path("nowhere").c_str(), F_OK), 0);
  EXPECT_EQ(readWholeFile(tempName(10)), "existing");
  EXPECT_EQ(openFileCount, files_.savedCount());
}

TEST_F(TempFileTest, TheCounterWrapsAndThePathMustFit) {
  // This is the last number with five digits. The counter goes on with 0, so the names keep their
  // length.
  tempNameCounter = 99999;
  char buffer[hostTempPathSize];
  int fd = hostMakeTempFile(0, buffer);
  EXPECT_EQ(std::string(buffer), tempName(99999));
  EXPECT_EQ(tempNameCounter, 0u);
  hostCloseFile(0, fd);

  // The directory alone fits a path, its name behind it not the buffer.
  setTempPath("/" + std::string(1019, 'd'));
  // The directory has 1 + 1019 = 1020 characters, and the '/' with a name such as "vxr00000.tmp"
  // adds 13. The total of 1033 is refused instead of being cut short.
  EXPECT_EQ(hostMakeTempFile(0, buffer), -1);
  setTempPath(dir_.path("no such directory"));
  // No other number can help when the directory is missing, so the call has to give up with -1.
  EXPECT_EQ(hostMakeTempFile(0, buffer), -1);
  EXPECT_EQ(openFileCount, files_.savedCount());
}

TEST_F(HostServicesTest, FoundVirusesAreReportedAndListed) {
  struct Case {
    const char* what;
    uint32_t kind;
    uint32_t logInfectedOn;
    bool withTask;
    std::vector<std::string> lines;
    std::vector<std::string> reports;
    std::vector<std::string> codes;
  };
  // The kinds 1, 2 and 4 give the codes K, M and S, each with its own wording; 3 is no kind of its
  // own and reports nothing. LogInfected governs only the log line, so with it off the three lists
  // are filled all the same. Without a task there is no object to name, and the unfinished line is
  // left alone.
  const Case cases[] = {
      {"known", 1, 1, true, {"object infected with Test.A"}, {"infected with Test.A"}, {"Test.A,K"}},
      {"modification", 2, 1, true, {"object infected with modification of Test.A"},
       {"infected with modification of Test.A"}, {"Test.A,M"}},
      {"suspicious", 4, 1, true, {"object probably infected with Test.A"}, {"probably infected with Test.A"},
       {"Test.A,S"}},
      {"LogInfected off", 1, 0, true, {}, {"infected with Test.A"}, {"Test.A,K"}},
      {"no task", 1, 1, false, {"unfinished"}, {"infected with Test.A"}, {"Test.A,K"}},
      {"other kind", 3, 1, true, {"unfinished"}, {}, {}},
  };
  for (const Case& c : cases) {
    TestTask task;
    logInfected = c.logInfectedOn;
    // A task's unfinished line is dropped: by its object's line, or, with
    // LogInfected off, with nothing in its place.
    printMessage("unfinished");
    EXPECT_EQ(hostReportVirus(c.withTask ? task.context() : 0, "Test.A", c.kind), 0) << c.what;
    // Ends whatever line is still open, so an "unfinished" that was not dropped reaches the log
    // and can be compared. If nothing is left, the empty line is dropped by takeLines.
    endMessage(0);
    EXPECT_EQ(takeLines(), c.lines) << c.what;
    EXPECT_EQ(listTexts(virusReportLines), c.reports) << c.what;
    EXPECT_EQ(listTexts(mailReportLines), c.reports) << c.what;
    EXPECT_EQ(listTexts(virusCodeLines), c.codes) << c.what;
    // The three lists are global and would otherwise carry this case's entries into the next.
    resetHostState();
  }
}

TEST_F(HostServicesTest, ReportLinesTakeEveryFind) {
  TestTask task;
  hostReportVirus(task.context(), "First", 1);
  hostReportVirus(task.context(), "Second", 4);
  // Finds are appended in the order they were reported, and a later one does not replace an
  // earlier one.
  EXPECT_EQ(listTexts(virusCodeLines), (std::vector<std::string>{"First,K", "Second,S"}));
  EXPECT_EQ(task.objectLines, 2);
  // The colour changes stand around the name on the screen's copy.
  hostReportVirus(task.context(), "Third", 2);
  EXPECT_EQ(takeLines().back(), "object infected with modification of Third");
}

// Hooks are plain function pointers without data of their own, so what they receive is recorded in
// a global. The test resets it before use.
struct HookLog {
  HostTaskContext* task = nullptr;
  uint32_t flags = 0;
  int calls = 0;
};
HookLog hookLog;

int approveEverything(HostTaskContext* task, uint32_t flags) {
  hookLog.task = task;
  hookLog.flags = flags;
  ++hookLog.calls;
  return 1;
}
// The two answers differ from each other and from 0 and 1, so the result alone tells which hook
// was asked.
int answerTwo() { return 22; }
int answerThree() { return 33; }

TEST_F(HostServicesTest, QuestionsGoToTheTaskAndTheProgram) {
  TestTask task;
  task.checkPacked = 1;
  EXPECT_EQ(hostQueryCheckPacked(task.context()), 1);
  task.checkPacked = 0;
  EXPECT_EQ(hostQueryCheckPacked(task.context()), 0);
  // Each question to a task adds one to its depth, also when the answer is 0. With context 0, as
  // below, there is no task to ask and the answer is 0.
  EXPECT_EQ(task.unpackDepth, 2u);
  EXPECT_EQ(hostQueryCheckPacked(0), 0);

  hostQueryHooks = HostQueryHooks{nullptr, nullptr, nullptr};
  // Hooks may be null. Every kind of question then gets 0, and so does the unknown kind 4.
  for (uint32_t kind : {0u, 1u, 2u, 3u, 4u}) EXPECT_EQ(hostQueryEvent(task.context(), kind), 0) << kind;

  hookLog = HookLog();
  hostQueryHooks = HostQueryHooks{approveEverything, answerTwo, answerThree};
  EXPECT_EQ(hostQueryEvent(task.context(), 0), 1);
  EXPECT_EQ(hookLog.task, &task);
  EXPECT_EQ(hookLog.flags, 1u) << "a cure question";
  // The approving hook is set, but it is not called without a task: the call count below is still
  // 1.
  EXPECT_EQ(hostQueryEvent(0, 0), 0) << "no task, no action";
  EXPECT_EQ(hookLog.calls, 1);
  // Kind 1 answers 0 even with all hooks set. Kinds 2 and 3 go to the second and third hook.
  EXPECT_EQ(hostQueryEvent(task.context(), 1), 0);
  EXPECT_EQ(hostQueryEvent(task.context(), 2), 22);
  EXPECT_EQ(hostQueryEvent(task.context(), 3), 33);
}

}  // namespace
