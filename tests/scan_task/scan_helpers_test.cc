// The file-type check before a scan and the permission bits kept around
// the actions, on disk objects made at test time.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host_fixture.h"
#include "scan_helpers.h"
#include "scan_task.h"

namespace {

using Lines = std::vector<std::string>;

// Works on real nodes in the fixture's scratch directory, because both the file-type check and the
// permission calls ask the system about a path.
class ScanHelpersTest : public HostTest {
 protected:
  // The fixture's file state guard puts the link policy back.
  void SetUp() override {
    HostTest::SetUp();
    followLinks = 0;
  }
};

TEST_F(ScanHelpersTest, FileTypesBeforeAScan) {
  std::string file = dir_.writeFile("file", "data");
  dir_.writeFile("empty", "");
  dir_.makeDir("dir");
  std::string fifo = dir_.path("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string link = dir_.path("link");
  ASSERT_EQ(symlink(file.c_str(), link.c_str()), 0);
  std::string socketPath = dir_.path("sock");
  int s = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_NE(s, -1);
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  // The strict comparison leaves room for the terminating zero, so the strcpy below stays inside
  // sun_path.
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  strcpy(address.sun_path, socketPath.c_str());
  // Binding is what creates the socket node on disk; no listen is needed for the type check to see
  // it.
  ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  struct Case {
    std::string path;
    uint32_t follow;
    int skip;
    std::string text;
    uint32_t flags;
    uint32_t size;
  };
  const Case cases[] = {
      {file, 0, 0, "", 0, 4},
      {dir_.path("empty"), 0, 1, " - the size of the file is equal to zero, skipped", 0, 0},
      {dir_.path("dir"), 0, 1, " - is a directory, skipped", 0x800, 0},
      {fifo, 0, 1, " - is a FIFO, skipped", 0x800, 0},
      {socketPath, 0, 1, " - is a socket, skipped", 0x800, 0},
      {"/dev/null", 0, 1, " - is a device, skipped", 0x800, 0},
      {link, 0, 1, " - is a link, skipped", 0x400, 0},
      {link, 1, 0, "", 0, 4},
      {dir_.path("missing"), 0, 1,
       " - cannot get file " + dir_.path("missing") + " attributes with error: No such file or directory", 0x1, 0},
  };
  for (const Case& c : cases) {
    // The same link appears twice in the table: with 0 it is skipped with flag 0x400, with 1 its
    // target is checked and gives size 4.
    followLinks = c.follow;
    beginMessage(0);
    // The check adds its reason to the text begun here, so a skipped object gives "obj" plus the
    // reason. An object that passes leaves no line, not even "obj".
    printMessage("obj");
    // 99 is no expected flag value, so a 0 in the table proves that the check wrote the word. The
    // size starts at 0 because a size already set is kept, as the 77 further down shows.
    uint32_t size = 0, flags = 99;
    EXPECT_EQ(checkPathBeforeScan(c.path.c_str(), &size, 0, &flags), c.skip) << c.path;
    EXPECT_EQ(flags, c.flags) << c.path;
    if (c.skip == 0) {
      EXPECT_EQ(size, c.size) << c.path;
    }
    beginMessage(0);
    EXPECT_EQ(takeLines(), c.text.empty() ? Lines{} : Lines{"obj" + c.text}) << c.path;
    // Quiet: the same answer, no text.
    EXPECT_EQ(checkPathBeforeScan(c.path.c_str(), nullptr, 1, nullptr), c.skip) << c.path;
    EXPECT_EQ(takeLines(), Lines{}) << c.path;
  }
  close(s);
  // A size the caller knows stays; in-memory files always pass.
  uint32_t size = 77;
  EXPECT_EQ(checkPathBeforeScan(file.c_str(), &size, 1, nullptr), 0);
  EXPECT_EQ(size, 77u);
  ASSERT_NE(createMemoryFileFromBuffer("x", 1, "mem.bin"), nullptr);
  EXPECT_EQ(checkPathBeforeScan("mem.bin", nullptr, 0, nullptr), 0);
}

TEST_F(ScanHelpersTest, PermissionBitsSavedAndRestored) {
  std::string file = dir_.writeFile("file", "data");
  // The set-user-ID bit is there to be dropped: saving returns 0755 for 04755, and the wider 07777
  // mask below would show the bit if the restore brought it back.
  ASSERT_EQ(chmod(file.c_str(), 04755), 0);
  ScanTask task(nullptr, 0, kStackBudget);
  EXPECT_EQ(task.restorePermissions(file.c_str()), -1) << "nothing saved yet";
  EXPECT_EQ(task.savePermissions(file.c_str()), 0755);
  ASSERT_EQ(chmod(file.c_str(), 0600), 0);
  EXPECT_EQ(task.restorePermissions(file.c_str()), 0);
  struct stat info;
  ASSERT_EQ(stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0755u);

  // A link put in the file's place is not followed.
  std::string other = dir_.writeFile("other", "x");
  ASSERT_EQ(chmod(other.c_str(), 0600), 0);
  std::string link = dir_.path("link");
  ASSERT_EQ(symlink(other.c_str(), link.c_str()), 0);
  // The last saved bits are still 0755 here. Had the link been followed, "other" would have
  // changed from 0600 to 0755.
  EXPECT_EQ(task.restorePermissions(link.c_str()), -1);
  ASSERT_EQ(stat(other.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  // Saving through a link takes its target's bits.
  EXPECT_EQ(task.savePermissions(link.c_str()), 0600);

  ASSERT_NE(createMemoryFileFromBuffer("x", 1, "mem.bin"), nullptr);
  // An in-memory file has no permission bits to keep, so saving gives 0 and the restore is
  // refused, although the save just before it returned 0600.
  EXPECT_EQ(task.savePermissions("mem.bin"), 0);
  EXPECT_EQ(task.restorePermissions("mem.bin"), -1);
}

TEST_F(ScanHelpersTest, InstallPathsAreAccepted) { EXPECT_EQ(checkInstallPaths(), 0); }

}  // namespace
