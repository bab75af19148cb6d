// The current-file cache under the engine's opens and closes: shared
// handles, rewinds, the mode switch, drops before a file is replaced or
// removed, and the descriptors it leaves behind (none).
#include "current_file_cache.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "host_fixture.h"

namespace {

// Runs host opens, reads, writes and closes against currentFileCache and checks which handle comes
// back and how many descriptors stay open. A test first opens an object through the cache, then
// acts as the engine through the host calls, and finally calls release, which does the real close.
// In between, an engine close only rewinds the cached handle, and opening in another mode or
// replacing the file closes it. Descriptor counts are compared with files_.savedCount(), while
// in-memory files are checked through their own open state.
class CurrentFileCacheTest : public HostTest {
 protected:
  // Returns only the bytes actually read, so a short read gives a shorter string. A failed read
  // gives "<failed>", which keeps it apart from an empty one.
  std::string readFrom(int32_t handle, uint32_t length) {
    std::string buffer(length, '\0');
    int n = hostReadFile(0, handle, &buffer[0], length);
    return n >= 0 ? buffer.substr(0, static_cast<size_t>(n)) : "<failed>";
  }
  // The access modes are values within a mask and not separate bits, so the flags must be masked
  // before they are compared with O_RDWR.
  int accessMode(int fd) { return fcntl(fd, F_GETFL) & O_ACCMODE; }
};

TEST_F(CurrentFileCacheTest, TheEngineSharesTheScannedFile) {
  std::string path = dir_.writeFile("object", "scanned data");
  int32_t held = currentFileCache->open(path.c_str());
  ASSERT_NE(held, -1);
  EXPECT_EQ(openFileCount, files_.savedCount() + 1);

  // Same name and same mode give back the cached handle itself, so the open count stays one above
  // the saved count through both rounds of open and close.
  EXPECT_EQ(hostOpenFile(0, path.c_str(), hostOpenRead), held);
  EXPECT_EQ(readFrom(held, 7), "scanned");
  EXPECT_EQ(hostCloseFile(0, held), 0);
  EXPECT_EQ(fcntl(held, F_GETFD), 0) << "a close only rewinds";
  EXPECT_EQ(hostOpenFile(0, path.c_str(), hostOpenRead), held);
  EXPECT_EQ(readFrom(held, 7), "scanned") << "rewound";
  EXPECT_EQ(openFileCount, files_.savedCount() + 1);

  // The same name in another mode: the cached descriptor goes first, the
  // new one is remembered in its place.
  int32_t writing = hostOpenFile(0, path.c_str(), hostOpenReadWrite);
  ASSERT_NE(writing, -1);
  EXPECT_EQ(accessMode(writing), O_RDWR);
  EXPECT_EQ(openFileCount, files_.savedCount() + 1);
  EXPECT_EQ(currentFileCache->handle, writing);
  // Overwrites 7 of the 12 bytes without truncating, which is why the file reads "SCANNED data" at
  // the end.
  EXPECT_EQ(hostWriteFile(0, writing, "SCANNED", 7), 7);
  EXPECT_EQ(hostCloseFile(0, writing), 0);
  EXPECT_EQ(hostOpenFile(0, path.c_str(), hostOpenReadWrite), writing);
  // Another name is not the cached one.
  std::string other = dir_.writeFile("other", "x");
  int32_t fd = hostOpenFile(0, other.c_str(), hostOpenRead);
  EXPECT_NE(fd, writing);
  EXPECT_EQ(hostCloseFile(0, fd), 0);

  // Ends the caching as well as closing the handle: the open and close after it go straight to the
  // file and bring the count back.
  currentFileCache->release();
  EXPECT_EQ(currentFileCache->handle, -1);
  EXPECT_EQ(openFileCount, files_.savedCount());
  EXPECT_EQ(readWholeFile(path), "SCANNED data");
  // Inactive, the engine's closes are real.
  fd = hostOpenFile(0, path.c_str(), hostOpenRead);
  EXPECT_EQ(hostCloseFile(0, fd), 0);
  EXPECT_EQ(openFileCount, files_.savedCount());
}

// The engine cures an in-memory file by opening it for writing while the
// cache holds it open for reading: an in-memory file opens only once, so
// the cached handle must be closed first.
TEST_F(CurrentFileCacheTest, AnInMemoryObjectCanBeOpenedForItsCure) {
  const char* name = createMemoryFileFromBuffer("infected", 8, "mail/part");
  int32_t held = currentFileCache->open(name);
  // Handles of in-memory files lie above 0x10000, so this confirms that the cache opened the
  // memory file and not something on disk.
  ASSERT_GT(held, 0x10000);
  EXPECT_EQ(hostOpenFile(0, name, hostOpenRead), held);
  EXPECT_EQ(hostCloseFile(0, held), 0);
  int32_t writing = hostOpenFile(0, name, hostOpenReadWrite);
  ASSERT_NE(writing, -1);
  EXPECT_NE(writing, held);
  EXPECT_EQ(hostWriteFile(0, writing, "cured", 5), 5);
  // The new content is shorter than the old: without the truncation the 8 bytes of "infected"
  // would end up as "curedted".
  EXPECT_EQ(hostTruncateFile(0, writing, 5), 5);
  EXPECT_EQ(hostCloseFile(0, writing), 0);
  EXPECT_NE(findOpenMemoryFile(static_cast<uint32_t>(writing)), nullptr) << "kept open, rewound";
  currentFileCache->release();
  EXPECT_EQ(findOpenMemoryFile(static_cast<uint32_t>(writing)), nullptr);
  uint32_t size = 0;
  uint8_t* data = getMemoryFileData(&size, name);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data), size), "cured");
  // An in-memory file opens only once, so a successful open here proves that release closed the
  // cached handle.
  EXPECT_GT(hostOpenFile(0, name, hostOpenRead), 0x10000) << "closed for real";
}

TEST_F(CurrentFileCacheTest, ReplacingOrRemovingTheFileDropsItFirst) {
  struct Case {
    const char* what;
    // A plain function pointer, which the lambdas convert to because they capture nothing. Each
    // returns 0 on success, and the two that create a file close it again, so that only a cached
    // descriptor left open could raise the count.
    int (*change)(const std::string& path, const std::string& other);
    bool pathRemains;
  };
  const Case cases[] = {
      {"unlink", [](const std::string& p, const std::string&) { return hostUnlinkFile(0, p.c_str()); }, false},
      {"rename", [](const std::string& p, const std::string& o) { return hostRenameFile(0, p.c_str(), o.c_str()); },
       false},
      {"create on disk",
       [](const std::string& p, const std::string&) {
         int fd = createDiskFile(p.c_str());
         return fd == -1 ? -1 : closeFile(fd);
       },
       true},
      {"create in memory",
       [](const std::string& p, const std::string&) {
         int handle = hostCreateFile(0, p.c_str());
         return handle == -1 ? -1 : hostCloseFile(0, handle);
       },
       true},
  };
  for (const Case& c : cases) {
    std::string path = dir_.writeFile("object", "data");
    std::string other = dir_.path("renamed");
    int32_t held = currentFileCache->open(path.c_str());
    ASSERT_NE(held, -1) << c.what;
    EXPECT_EQ(c.change(path, other), 0) << c.what;
    EXPECT_EQ(currentFileCache->handle, -1) << c.what;
    EXPECT_EQ(openFileCount, files_.savedCount()) << c.what << ": the cached descriptor was closed";
    // access sees only the disk, so pathRemains is about the disk file, which is still there when
    // the new file is created in memory.
    EXPECT_EQ(access(path.c_str(), F_OK) == 0, c.pathRemains) << c.what;
    // The handle is already gone, and releasing now must not close it a second time, which would
    // push the count below the saved one.
    currentFileCache->release();
    EXPECT_EQ(openFileCount, files_.savedCount()) << c.what;
    unlink(other.c_str());
    resetHostState();
  }
}

TEST_F(CurrentFileCacheTest, NothingIsCachedThatCannotBeRemembered) {
  std::string longName = dir_.path(std::string(1100, 'n'));
  EXPECT_EQ(currentFileCache->open(longName.c_str()), -1);
  EXPECT_EQ(currentFileCache->active, 0u);
  EXPECT_EQ(currentFileCache->open(dir_.path("missing").c_str()), -1);
  currentFileCache->release();

  // Inactive: no note, no match, no rewind.
  std::string path = dir_.writeFile("object", "data");
  // The handle 5 is made up. If an inactive cache noted it, matches would find the name and the
  // mode on the next line.
  currentFileCache->noteOpen(path.c_str(), hostOpenRead, 5);
  EXPECT_EQ(currentFileCache->matches(path.c_str(), hostOpenRead), 0);
  // -1 is also what an empty cache holds as its handle, so comparing handles alone would report a
  // match here.
  EXPECT_EQ(currentFileCache->rewindIfCached(-1), 0);
  EXPECT_EQ(openFileCount, files_.savedCount());
}

TEST_F(CurrentFileCacheTest, ManyObjectsLeaveNoDescriptorOpen) {
  std::string path = dir_.writeFile("object", "data");
  for (int i = 0; i < 200; ++i) {
    std::string name = "part" + std::to_string(i);
    // Each round takes one object on disk and one in memory through the same sequence: cached for
    // reading, opened and closed by the engine, then switched to writing before the release.
    const char* objects[] = {path.c_str(), createMemoryFileFromBuffer("data", 4, name.c_str())};
    for (const char* object : objects) {
      currentFileCache->open(object);
      int32_t reading = hostOpenFile(0, object, hostOpenRead);
      hostCloseFile(0, reading);
      int32_t writing = hostOpenFile(0, object, hostOpenReadWrite);
      ASSERT_NE(writing, -1) << i;
      hostCloseFile(0, writing);
      currentFileCache->release();
    }
    // Removing a different name, and one that does not exist, happens while the object is cached;
    // the release after it must still leave nothing open.
    currentFileCache->open(path.c_str());
    hostUnlinkFile(0, dir_.path("not there").c_str());
    currentFileCache->release();
  }
  EXPECT_EQ(openFileCount, files_.savedCount());
  // Looks at the in-memory files one by one, so that one left open is named in the failure
  // message.
  for (void* item = memoryFiles->firstPtr(); item != nullptr; item = memoryFiles->nextPtr()) {
    EXPECT_EQ(static_cast<MemoryFile*>(item)->openFlag, 0u) << static_cast<MemoryFile*>(item)->name;
  }
}

}  // namespace
