// In-memory files: handles and names, reading client data, the record
// operations behind the host file services, and arithmetic at the 4 GB
// border on records whose fields say more than their buffers hold.
#include "memory_files.h"

#include <fcntl.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "host_fixture.h"

namespace {

class MemoryFilesTest : public HostTest {};

std::string dataOf(const char* name) {
  uint32_t size = 0;
  uint8_t* data = getMemoryFileData(&size, name);
  return data != nullptr ? std::string(reinterpret_cast<char*>(data), size) : "<none>";
}

// A nameless file is named after the counter as it stood before the call, while the handle is the
// value after it: 0x10000 is 65536, which gives "DATA[65536]" and handle 0x10001. A named file
// uses up a counter value as well.
TEST_F(MemoryFilesTest, HandlesAndNamesComeFromTheCounter) {
  struct Case {
    const char* what;
    uint32_t counterBefore;
    const char* name;          // null: nameless
    const char* expectedName;
    uint32_t expectedHandle;
  };
  // In the last two rows the handle starts again at 0x10000, because the next value would be 0 or
  // 0xFFFFFFFF. The name still shows the old counter.
  const Case cases[] = {
      {"first nameless file", 0x10000, nullptr, "DATA[65536]", 0x10001},
      {"second nameless file", 0x10001, nullptr, "DATA[65537]", 0x10002},
      {"named file", 0x10002, "mail/part.txt", "mail/part.txt", 0x10003},
      {"counter at its largest", 0xFFFFFFFF, nullptr, "DATA[4294967295]", 0x10000},
      // One below: the next value would read as -1 to the engine.
      {"counter one below its largest", 0xFFFFFFFE, nullptr, "DATA[4294967294]", 0x10000},
  };
  for (const Case& c : cases) {
    // Set by hand so that each row stands alone, whatever the reset at the end of the row before
    // did to the counter.
    memoryFileHandleCounter = c.counterBefore;
    const char* name = createMemoryFileFromBuffer("abc", 3, c.name);
    ASSERT_NE(name, nullptr) << c.what;
    EXPECT_STREQ(name, c.expectedName) << c.what;
    MemoryFile* file = findMemoryFile(c.expectedName);
    ASSERT_NE(file, nullptr) << c.what;
    EXPECT_EQ(file->handle, c.expectedHandle) << c.what;
    // Created closed, so that the engine opens it by name.
    EXPECT_EQ(file->openFlag, 0u) << c.what;
    EXPECT_EQ(findOpenMemoryFile(file->handle), nullptr) << c.what;
    resetMemoryFiles();
  }
}

// Lookup takes the whole name and minds its case, so neither "part" nor "Par" finds "Part".
TEST_F(MemoryFilesTest, FilesAreFoundByTheirExactName) {
  ASSERT_NE(createMemoryFileFromBuffer("one", 3, "Part"), nullptr);
  ASSERT_NE(createMemoryFileFromBuffer("", 0, "empty"), nullptr);
  EXPECT_EQ(dataOf("Part"), "one");
  EXPECT_EQ(dataOf("part"), "<none>");
  EXPECT_EQ(dataOf("Par"), "<none>");
  // An empty file must still hand out a data pointer, or it would look like a missing one.
  EXPECT_EQ(dataOf("empty"), "");
  EXPECT_TRUE(memoryFileExists("Part"));
  EXPECT_FALSE(memoryFileExists(nullptr));
  uint32_t size = 0;
  uint8_t* first = getFirstMemoryFileData(&size);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(first), size), "one");

  MemoryFile* file = findMemoryFile("Part");
  // Files are created closed, and the lookup by handle finds only open ones, so the reopening has
  // to come first.
  uint32_t handle = reopenMemoryFile(file, hostOpenRead);
  EXPECT_EQ(findOpenMemoryFile(handle), file);
  // Renaming keeps the record: the same pointer is found under the new name, and it stays valid
  // until the removal below.
  ASSERT_EQ(renameMemoryFile(file, "Renamed"), 1);
  EXPECT_EQ(findMemoryFile("Part"), nullptr);
  EXPECT_EQ(findMemoryFile("Renamed"), file);
  removeMemoryFile(file);
  EXPECT_EQ(findMemoryFile("Renamed"), nullptr);
  // What is left is "empty", the second file created above.
  EXPECT_EQ(memoryFiles->count(), 1u);
  freeMemoryFiles();
  EXPECT_EQ(memoryFiles->count(), 0u);
  EXPECT_EQ(getFirstMemoryFileData(&size), nullptr);
}

// The daemon's readFully stands in: exactly length bytes or -1.
int readAll(int descriptor, uint32_t length, void* buffer, int32_t* budget) {
  // Counts the calls, so the test can see that its own budget variable reached the reader and that
  // one call fetched everything.
  ++*budget;
  uint8_t* to = static_cast<uint8_t*>(buffer);
  // A pipe may return fewer bytes than asked for, so the loop goes on behind what has already
  // arrived.
  for (uint32_t done = 0; done < length;) {
    ssize_t n = read(descriptor, to + done, length - done);
    // End of input before length bytes counts as a failure, just like a read error.
    if (n <= 0) return -1;
    done += static_cast<uint32_t>(n);
  }
  return 0;
}

TEST_F(MemoryFilesTest, ClientDataIsReadIntoANewFile) {
  struct Case {
    const char* what;
    std::string sent;
    uint32_t size;
    const char* name;
    const char* expectedName;  // null: nothing registered
  };
  const std::string large(100000, 'x');
  // In the short row 5 of 10 bytes arrive before the end of input, and in the last row the size
  // itself cannot be allocated. Either way no record may stay behind.
  const Case cases[] = {
      {"named", "client data", 11, "client.eml", "client.eml"},
      {"nameless", "abc", 3, nullptr, "DATA[65536]"},
      {"more than a pipe holds at once", large, 100000, nullptr, "DATA[65536]"},
      {"the client sends too little", "short", 10, "short.txt", nullptr},
      {"no memory for the buffer", "", 0xFFFFFFF0, "huge", nullptr},
  };
  for (const Case& c : cases) {
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    // A writer of its own, so that a large write does not block the test.
    pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
      close(pipeFds[0]);
      ssize_t n = write(pipeFds[1], c.sent.data(), c.sent.size());
      // _exit keeps the forked copy from running the test program's exit handlers or further
      // tests.
      _exit(n == static_cast<ssize_t>(c.sent.size()) ? 0 : 1);
    }
    // The parent's copy of the write end must go before the read. With it open, the short row
    // would never see the end of input and would block.
    close(pipeFds[1]);
    int32_t budget = 10;
    const char* name = receiveMemoryFile(c.size, c.name, pipeFds[0], &budget, readAll);
    // Closed before the wait: a writer still blocked on a full pipe then fails instead of hanging
    // waitpid.
    close(pipeFds[0]);
    int status = 0;
    waitpid(writer, &status, 0);
    if (c.expectedName == nullptr) {
      EXPECT_EQ(name, nullptr) << c.what;
      EXPECT_EQ(memoryFiles->count(), 0u) << c.what;
    } else {
      ASSERT_NE(name, nullptr) << c.what;
      EXPECT_STREQ(name, c.expectedName) << c.what;
      EXPECT_EQ(dataOf(name), c.sent) << c.what;
      EXPECT_EQ(budget, 11) << c.what << ": the budget goes to the reader";
      EXPECT_EQ(findMemoryFile(name)->openFlag, 0u) << c.what;
    }
    // Also puts the counter back, which is why both nameless rows expect "DATA[65536]".
    resetMemoryFiles();
  }
}

// The name is fixed, so a test resets the files before it opens another copy. The mode given here
// decides whether later writes and truncations are accepted.
MemoryFile* openCopy(const std::string& data, uint32_t mode) {
  const char* name = createMemoryFileFromBuffer(data.data(), static_cast<uint32_t>(data.size()), "file");
  MemoryFile* file = findMemoryFile(name);
  reopenMemoryFile(file, mode);
  return file;
}

TEST_F(MemoryFilesTest, SeeksStopAtTheEnds) {
  struct Case {
    const char* what;
    uint32_t (*seek)(MemoryFile*, uint32_t);
    uint32_t from;
    uint32_t argument;
    uint32_t expected;
  };
  auto set = [](MemoryFile* f, uint32_t offset) { return seekMemoryFile(f, offset); };
  // The table holds unsigned arguments for all three seeks; the cast turns 0xFFFFFFFD back into
  // -3.
  auto by = [](MemoryFile* f, uint32_t delta) { return seekMemoryFileBy(f, static_cast<int32_t>(delta)); };
  auto fromEnd = [](MemoryFile* f, uint32_t distance) { return seekMemoryFileFromEnd(f, distance); };
  // The file has 10 bytes. Going back 6 from 5 gives -1, which as an unsigned offset is 4294967295
  // and so ends at 10, not at 0. Only the seek from the end stops at the start.
  const Case cases[] = {
      {"absolute inside", set, 0, 4, 4},
      {"absolute past the end", set, 0, 11, 10},
      {"absolute far past the end", set, 3, 0xFFFFFFFF, 10},
      {"relative forward", by, 2, 5, 7},
      {"relative back", by, 5, static_cast<uint32_t>(-3), 2},
      {"relative back to the start", by, 5, static_cast<uint32_t>(-5), 0},
      {"relative back before the start ends at the end", by, 5, static_cast<uint32_t>(-6), 10},
      {"relative past the end", by, 8, 3, 10},
      {"from the end", fromEnd, 0, 4, 6},
      {"from the end beyond the start", fromEnd, 7, 11, 0},
  };
  MemoryFile* file = openCopy("0123456789", hostOpenRead);
  for (const Case& c : cases) {
    file->position = c.from;
    EXPECT_EQ(c.seek(file, c.argument), c.expected) << c.what;
    EXPECT_EQ(file->position, c.expected) << c.what;
  }
  char buffer[16] = {};
  file->position = 7;
  // Three bytes are left from position 7, although 16 are asked for. The zeroed buffer supplies
  // the terminator for the string comparison.
  EXPECT_EQ(readMemoryFile(file, buffer, sizeof buffer), 3);
  EXPECT_STREQ(buffer, "789");
  EXPECT_EQ(readMemoryFile(file, buffer, sizeof buffer), 0);
}

TEST_F(MemoryFilesTest, WritesGrowTheBufferAndNeedAWriteMode) {
  MemoryFile* readOnly = openCopy("data", hostOpenRead);
  EXPECT_EQ(writeMemoryFile(readOnly, "x", 1), -1);
  EXPECT_EQ(dataOf("file"), "data");
  resetMemoryFiles();

  // 7 is none of the named modes and still allows writing; only the read mode is refused.
  for (uint32_t mode : {hostOpenWrite, hostOpenReadWrite, 7u}) {
    MemoryFile* file = openCopy("0123456789", mode);
    ASSERT_EQ(file->capacity, 10u);
    // Writing 4 bytes at 8 ends at 12, past the capacity of 10, so the buffer has to grow.
    file->position = 8;
    EXPECT_EQ(writeMemoryFile(file, "abcd", 4), 4) << mode;
    // c = capacity + length = 14, grown by half.
    EXPECT_EQ(file->capacity, 21u) << mode;
    EXPECT_EQ(file->size, 12u) << mode;
    EXPECT_EQ(file->position, 12u) << mode;
    file->position = 2;
    EXPECT_EQ(writeMemoryFile(file, "XY", 2), 2) << mode;
    EXPECT_EQ(file->size, 12u) << mode << ": a write inside keeps the size";
    EXPECT_EQ(dataOf("file"), "01XY4567abcd") << mode;
    resetMemoryFiles();
  }
}

TEST_F(MemoryFilesTest, TruncationStaysInsideTheBuffer) {
  MemoryFile* readOnly = openCopy("data", hostOpenRead);
  EXPECT_EQ(truncateMemoryFile(readOnly, 2), -1);
  resetMemoryFiles();

  MemoryFile* file = openCopy("0123456789", hostOpenReadWrite);
  // Beyond the coming size of 4, so the truncation has to pull the position back to the new end.
  file->position = 9;
  EXPECT_EQ(truncateMemoryFile(file, 4), 4);
  EXPECT_EQ(file->position, 4u);
  EXPECT_EQ(dataOf("file"), "0123");
  // Growing again shows zeros, not the bytes cut off before.
  EXPECT_EQ(truncateMemoryFile(file, 6), 6);
  EXPECT_EQ(dataOf("file"), std::string("0123\0\0", 6));
  // The limit is the capacity of 10, not the current size: 6 was accepted above, 11 is refused and
  // leaves the size alone.
  EXPECT_EQ(truncateMemoryFile(file, 11), -1);
  EXPECT_EQ(file->size, 6u);
  char buffer[16];
  file->position = 0;
  EXPECT_EQ(readMemoryFile(file, buffer, sizeof buffer), 6);
}

// Records whose position and size lie near 4 GB over a small buffer: the
// arithmetic must refuse before it touches the buffer.
TEST_F(MemoryFilesTest, PositionAndGrowthDoNotWrapAt4Gb) {
  uint8_t small[16] = {};
  struct Case {
    const char* what;
    uint32_t position;
    uint32_t capacity;
    uint32_t length;
  };
  // In the first row the sum is 0x100000100, which would wrap to 0x100 and seem to fit. In the
  // second, 0xF0000000 still fits in 32 bits, but with its half added it is 0x168000000.
  const Case cases[] = {
      {"position + length passes 4 GB", 0xFFFFFF00, 0xFFFFFF00, 0x200},
      {"capacity + length and its half pass 4 GB", 0xC0000000, 0xC0000000, 0x30000000},
  };
  for (const Case& c : cases) {
    MemoryFile file;
    memset(&file, 0, sizeof file);
    file.openMode = hostOpenReadWrite;
    file.openFlag = 1;
    file.position = file.size = c.position;
    file.capacity = c.capacity;
    file.data = small;
    EXPECT_EQ(writeMemoryFile(&file, small, c.length), -1) << c.what;
    // The buffer lies on the stack, so the refusal must come before any attempt to reallocate it.
    EXPECT_EQ(file.data, small) << c.what;
    EXPECT_EQ(file.position, c.position) << c.what;
  }
}

TEST_F(MemoryFilesTest, EmptyFilesForTheEngineStartOpenForWriting) {
  // Starts at 1 so that the 0 expected below must come from the call.
  int noRecord = 1;
  MemoryFile* file = createEmptyMemoryFile("engine.tmp", &noRecord);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(noRecord, 0);
  EXPECT_EQ(file->openFlag, 1u);
  EXPECT_EQ(file->openMode, hostOpenWrite);
  EXPECT_EQ(file->capacity, kEmptyMemoryFileCapacity);
  EXPECT_EQ(file->size, 0u);
  // Unlike a file made from a buffer, this one is found by its handle without being reopened.
  EXPECT_EQ(findOpenMemoryFile(file->handle), file);
  EXPECT_EQ(file->data[kEmptyMemoryFileCapacity - 1], 0);
}

TEST_F(MemoryFilesTest, DiskFilesOpenInTheirModes) {
  std::string path = dir_.writeFile("disk.txt", "disk");
  struct Case {
    uint32_t mode;
    int accessMode;
  };
  // A mode outside 0 to 2, such as 9, opens for reading and writing.
  for (Case c : {Case{0, O_RDONLY}, Case{1, O_WRONLY}, Case{2, O_RDWR}, Case{9, O_RDWR}}) {
    int fd = openDiskFile(path.c_str(), c.mode);
    ASSERT_NE(fd, -1) << c.mode;
    // F_GETFL returns other flags too, and O_RDONLY is no bit of its own on this platform, so the
    // access mode is masked out and compared whole.
    EXPECT_EQ(fcntl(fd, F_GETFL) & O_ACCMODE, c.accessMode) << c.mode;
    closeFile(fd);
  }
  int fd = createDiskFile(path.c_str());
  ASSERT_NE(fd, -1);
  EXPECT_EQ(fcntl(fd, F_GETFL) & O_ACCMODE, O_RDWR);
  closeFile(fd);
  // Creating over an existing file empties it: "disk" is gone.
  EXPECT_EQ(readWholeFile(path), "");
  // Each open above was paired with closeFile, so the count of open files is back at the fixture's
  // value.
  EXPECT_EQ(openFileCount, files_.savedCount());
}

}  // namespace
