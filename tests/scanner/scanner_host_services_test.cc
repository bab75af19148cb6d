/*
 * Calls the scanner's host services directly and checks them against real files in the fixture's
 * private directory. Tests that depend on a task's settings or counters make a ScanTask and pass
 * its context(), the others pass 0. The services also work with process-wide state such as
 * openFileCount, activePlace and logPacked, so the results are read there as well as from the
 * return values. The tests set activePlace and activeHostServiceTable back in their own bodies,
 * while the two log flags are handled by the fixture.
 */
#include "scanner_host_services.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "current_file_cache.h"
#include "file_io.h"
#include "log.h"
#include "message_output.h"
#include "object_place.h"
#include "scan_task.h"
#include "scanner_fixture.h"
#include "temp_dir.h"

namespace {

class ScannerHostTest : public ScannerTest {
 protected:
  // The flags are saved before logToFile is forced to 1, so that TearDown gives back the earlier
  // value and not the forced one.
  void SetUp() override {
    ScannerTest::SetUp();
    savedLogPacked_ = logPacked;
    savedLogToFile_ = logToFile;
    logToFile = 1;
  }
  // Runs in the reverse order of SetUp: the flags go back first, then the base restores its own
  // state.
  void TearDown() override {
    logPacked = savedLogPacked_;
    logToFile = savedLogToFile_;
    ScannerTest::TearDown();
  }
  uint32_t savedLogPacked_ = 0;
  uint32_t savedLogToFile_ = 0;
};

TEST_F(ScannerHostTest, TableHasTheScannersFileServicesAndTheCommonRows) {
  EXPECT_EQ(scannerHostServiceTable.count, hostServiceCount);
  EXPECT_EQ(scannerHostServiceTable.entries[hostServiceOpenFile].function,
            hostServiceEntry<scanner::hostOpenFile>);
  EXPECT_EQ(scannerHostServiceTable.entries[hostServiceAlloc].function, hostServiceEntry<hostAlloc>);
  // The scanner may put its own function in a row, but each row must take as many argument words
  // as the same row of the common table. A mismatch prints its row number.
  for (uint32_t i = 0; i < hostServiceCount; ++i)
    EXPECT_EQ(scannerHostServiceTable.entries[i].argumentWords, hostServiceTable.entries[i].argumentWords) << i;
  useScannerHostServices();
  EXPECT_EQ(activeHostServiceTable, &scannerHostServiceTable);
  // The active table is a global pointer, so the common table is put back before the test ends.
  activeHostServiceTable = &hostServiceTable;
}

TEST_F(ScannerHostTest, ATerminalIsNotOpened) {
  // The count is compared as well as the result, so a terminal that was opened and then left open
  // would show.
  int before = openFileCount;
  // /dev/ptmx is a terminal wherever it can be opened at all.
  EXPECT_EQ(scanner::hostOpenFile(0, "/dev/ptmx", 2), -1);
  EXPECT_EQ(openFileCount, before);
}

TEST_F(ScannerHostTest, SeekStopsAtTheEndOfTheHandlesFile) {
  std::string path = dir_.writeFile("object", "0123456789");
  ScanTask task(nullptr, 0, kStackBudget);
  int fd = scanner::hostOpenFile(task.context(), path.c_str(), 0);
  ASSERT_NE(fd, -1);
  // The task's object may be far smaller than a file the engine spilled an
  // entry to: only the file's own end counts.
  task.objectSize = 4;
  // The file has 10 bytes: 8 lies inside, 10 is the end itself and still allowed, 11 is refused.
  EXPECT_EQ(scanner::hostSeekSet(task.context(), fd, 8), 8);
  EXPECT_EQ(scanner::hostSeekSet(task.context(), fd, 10), 10);
  EXPECT_EQ(scanner::hostSeekSet(task.context(), fd, 11), -1);
  // The refused seek to 11 must leave the position at 10, where the last good one put it.
  EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 10);
  EXPECT_EQ(scanner::hostFileLength(task.context(), fd), 10);
  EXPECT_EQ(scanner::hostCloseFile(task.context(), fd), 0);
  // Closing the same handle a second time fails with -1.
  EXPECT_EQ(scanner::hostCloseFile(task.context(), fd), -1);
  // Spilled entries of 1.5 MB and 50 MB behind an object of 200 bytes.
  task.objectSize = 200;
  for (uint32_t size : {1536u << 10, 50u << 20}) {
    std::string spill = dir_.path("spill");
    int out = open(spill.c_str(), O_CREAT | O_TRUNC | O_RDWR, 0600);
    ASSERT_NE(out, -1);
    // Sets the full length without writing the data; only the last five bytes are written, which
    // keeps the 50 MB round quick.
    ASSERT_EQ(ftruncate(out, off_t(size)), 0);
    ASSERT_EQ(lseek(out, off_t(size) - 5, SEEK_SET), off_t(size) - 5);
    ASSERT_EQ(write(out, "TAIL!", 5), 5);
    close(out);
    fd = scanner::hostOpenFile(task.context(), spill.c_str(), 0);
    ASSERT_NE(fd, -1);
    EXPECT_EQ(scanner::hostFileLength(task.context(), fd), static_cast<int>(size));
    // For the first size this is 1572864 - 5 = 1572859, far beyond the object's 200 bytes. Reading
    // the tail then proves that the position really moved.
    EXPECT_EQ(scanner::hostSeekSet(task.context(), fd, size - 5), static_cast<int>(size - 5));
    char tail[5];
    EXPECT_EQ(scanner::hostReadFile(task.context(), fd, tail, 5), 5);
    EXPECT_EQ(std::string(tail, 5), "TAIL!");
    EXPECT_EQ(scanner::hostCloseFile(task.context(), fd), 0);
  }
}

// The engine's opens of the object being scanned (the current-file
// cache's read, a cure's write) go through its place: a link swapped in for
// a directory of its path or for the object itself leads nowhere else.
TEST_F(ScannerHostTest, TheScannedObjectIsOpenedOnlyThroughItsPlace) {
  dir_.makeDir("tree");
  dir_.makeDir("tree/sub");
  dir_.makeDir("outside");
  std::string object = dir_.writeFile("tree/sub/virus.com", "object");
  std::string victim = dir_.writeFile("outside/virus.com", "precious");
  ObjectPlace place;
  // The place has to be taken while the path still leads to the real object, before the
  // directories are swapped below.
  ASSERT_EQ(placeObject(&place, object.c_str(), FileIdentity()), 0);
  activePlace = &place;
  ASSERT_EQ(rename(dir_.path("tree/sub").c_str(), dir_.path("tree/aside").c_str()), 0);
  ASSERT_EQ(symlink(dir_.path("outside").c_str(), dir_.path("tree/sub").c_str()), 0);
  int fd = scanner::hostOpenFile(0, object.c_str(), 2);
  ASSERT_NE(fd, -1);
  EXPECT_EQ(scanner::hostWriteFile(0, fd, "cured", 5), 5);
  EXPECT_EQ(scanner::hostCloseFile(0, fd), 0);
  // The five bytes of "cured" replace the first five of "object" and the "t" stays, so the write
  // reached the moved original and the open did not truncate it.
  EXPECT_EQ(readWholeFile(dir_.path("tree/aside/virus.com")), "curedt");

  // The object itself swapped for a link: no descriptor at all.
  ASSERT_EQ(unlink(dir_.path("tree/sub").c_str()), 0);
  // The real directory is back at its name, so from here only the last part of the path is a link.
  ASSERT_EQ(rename(dir_.path("tree/aside").c_str(), dir_.path("tree/sub").c_str()), 0);
  ASSERT_EQ(rename(object.c_str(), (object + ".keep").c_str()), 0);
  ASSERT_EQ(symlink(victim.c_str(), object.c_str()), 0);
  const int before = openFileCount;
  for (uint32_t mode : {0u, 1u, 2u}) EXPECT_EQ(scanner::hostOpenFile(0, object.c_str(), mode), -1) << mode;
  EXPECT_EQ(openFileCount, before);
  EXPECT_EQ(readWholeFile(victim), "precious");
  // Cleared before the release, so that the global does not point to a released place.
  activePlace = nullptr;
  releasePlace(&place);
  // Other names are opened as ever.
  fd = scanner::hostOpenFile(0, victim.c_str(), 0);
  EXPECT_NE(fd, -1);
  EXPECT_EQ(scanner::hostCloseFile(0, fd), 0);
}

TEST_F(ScannerHostTest, PackedLineOnlyWithLogPacked) {
  ScanTask task(nullptr, 0, kStackBudget);
  task.settings.checkPackedFiles = 1;
  logPacked = 0;
  // The answer follows checkPackedFiles alone, while unpackDepth grows only when logPacked is set
  // too. The last call, with checkPackedFiles at 0, leaves the depth at 1 although logPacked is
  // still on.
  EXPECT_EQ(scanner::hostQueryCheckPacked(task.context(), "UPX", 1), 1);
  EXPECT_EQ(task.unpackDepth, 0u);
  logPacked = 1;
  EXPECT_EQ(scanner::hostQueryCheckPacked(task.context(), "UPX", 1), 1);
  EXPECT_EQ(task.unpackDepth, 1u);
  task.settings.checkPackedFiles = 0;
  EXPECT_EQ(scanner::hostQueryCheckPacked(task.context(), "UPX", 1), 0);
  EXPECT_EQ(task.unpackDepth, 1u);
}

TEST_F(ScannerHostTest, RenameNeverReplacesAndDiskTimesAreZero) {
  std::string a = dir_.writeFile("a.com", "A");
  std::string b = dir_.writeFile("b.com", "B");
  EXPECT_EQ(scanner::hostRenameFile(0, a.c_str(), b.c_str()), 0);
  EXPECT_EQ(access(a.c_str(), F_OK), -1);
  EXPECT_EQ(access(b.c_str(), F_OK), 0);
  // Both start at 7, so the zeros below must have been written by the call.
  uint16_t date = 7, time = 7;
  EXPECT_EQ(scanner::hostGetFileTime(0, 0, &date, &time), 0);
  EXPECT_EQ(date, 0);
  EXPECT_EQ(time, 0);
  EXPECT_EQ(scanner::hostSetFileTime(0, 0, 1, 1), -1);
  EXPECT_EQ(scanner::hostGetFileAttributes(0, dir_.path("none").c_str()), -1);
}

}  // namespace
