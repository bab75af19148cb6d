// The object place: whatever is swapped in after an object was placed (a
// directory of its path, the object itself, another file), reads, writes,
// renames and removals reach only the object placed, and nothing else on
// the disk changes.
#include "object_place.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "file_io.h"
#include "file_state_guard.h"
#include "memory_files.h"
#include "temp_dir.h"

namespace {

class ObjectPlaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    followLinks = 0;
    dir_.makeDir("tree");
    dir_.makeDir("tree/sub");
    dir_.makeDir("outside");
    object_ = dir_.writeFile("tree/sub/file.com", "object");
    victim_ = dir_.writeFile("outside/file.com", "precious");
  }
  void TearDown() override {
    activePlace = nullptr;
    releasePlace(&place_);
    EXPECT_EQ(openFileCount, files_.savedCount()) << "every descriptor given back";
  }

  // tree/sub becomes a link to outside; the real directory is kept aside.
  void swapDirectoryForLink() {
    ASSERT_EQ(rename(dir_.path("tree/sub").c_str(), dir_.path("tree/aside").c_str()), 0);
    ASSERT_EQ(symlink(dir_.path("outside").c_str(), dir_.path("tree/sub").c_str()), 0);
  }
  std::string aside(const std::string& name) { return dir_.path("tree/aside/" + name); }
  void expectVictimUntouched() {
    EXPECT_EQ(readWholeFile(victim_), "precious");
    struct stat info;
    ASSERT_EQ(stat(victim_.c_str(), &info), 0);
    EXPECT_EQ(info.st_nlink, 1u);
  }

  FileStateGuard files_;
  TempDir dir_;
  ObjectPlace place_;
  std::string object_;
  std::string victim_;
};

TEST_F(ObjectPlaceTest, ADirectorySwappedForALinkLeadsNowhereElse) {
  ASSERT_EQ(placeObject(&place_, object_.c_str(), FileIdentity()), 0);
  EXPECT_EQ(openFileCount, files_.savedCount() + 1);
  EXPECT_EQ(isPlacedName(&place_, object_.c_str()), 1);
  EXPECT_EQ(isPlacedName(&place_, victim_.c_str()), 0);
  swapDirectoryForLink();

  // A write goes into the object, in its real directory.
  int fd = openPlacedObject(&place_, O_RDWR);
  ASSERT_NE(fd, -1);
  ASSERT_EQ(write(fd, "cured!", 6), 6);
  closeFile(fd);
  EXPECT_EQ(readWholeFile(aside("file.com")), "cured!");
  ASSERT_EQ(chmodPlacedObject(&place_, 0604), 0);
  struct stat info;
  ASSERT_EQ(stat(aside("file.com").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0604u);

  // The rename and the removal happen there too.
  std::string renamed = dir_.path("tree/sub/file.#om");
  ASSERT_EQ(renamePlacedObject(&place_, renamed.c_str()), 0);
  EXPECT_STREQ(place_.path, renamed.c_str());
  EXPECT_EQ(readWholeFile(aside("file.#om")), "cured!");
  ASSERT_EQ(unlinkPlacedObject(&place_), 0);
  EXPECT_NE(access(aside("file.#om").c_str(), F_OK), 0);
  expectVictimUntouched();
  EXPECT_NE(access(dir_.path("outside/file.#om").c_str(), F_OK), 0);
}

// The object itself replaced (by a link to another file, by another file,
// by nothing): nothing is opened, written, renamed or removed, and what was
// put in its place stays.
TEST_F(ObjectPlaceTest, AnObjectSwappedAfterItWasPlacedIsNotTouched) {
  struct Case {
    const char* what;
    void (*swap)(const std::string& object, const std::string& victim);
  };
  const Case cases[] = {
      {"link", [](const std::string& o, const std::string& v) { unlink(o.c_str()), symlink(v.c_str(), o.c_str()); }},
      {"hard link", [](const std::string& o, const std::string& v) { unlink(o.c_str()), link(v.c_str(), o.c_str()); }},
      {"other file",
       [](const std::string& o, const std::string&) {
         std::string other = o + ".other";
         int fd = open(other.c_str(), O_CREAT | O_WRONLY, 0600);
         close(fd);
         rename(other.c_str(), o.c_str());
       }},
      {"gone", [](const std::string& o, const std::string&) { unlink(o.c_str()); }},
  };
  for (const Case& c : cases) {
    dir_.writeFile("tree/sub/file.com", "object");
    ASSERT_EQ(placeObject(&place_, object_.c_str(), FileIdentity()), 0) << c.what;
    c.swap(object_, victim_);
    EXPECT_EQ(isStillPlaced(&place_), 0) << c.what;
    EXPECT_EQ(placedObjectMode(&place_), -1) << c.what << ": no mode of what came in its place";
    for (int access : {O_RDONLY, O_RDWR}) EXPECT_EQ(openPlacedObject(&place_, access), -1) << c.what;
    EXPECT_EQ(chmodPlacedObject(&place_, 0777), -1) << c.what;
    EXPECT_EQ(renamePlacedObject(&place_, (object_ + ".new").c_str()), -1) << c.what;
    EXPECT_NE(access((object_ + ".new").c_str(), F_OK), 0) << c.what;
    EXPECT_EQ(unlinkPlacedObject(&place_), -1) << c.what;
    EXPECT_EQ(access(object_.c_str(), F_OK) == 0, std::string(c.what) != "gone") << c.what << ": left as it is";
    releasePlace(&place_);
    unlink(object_.c_str());
    expectVictimUntouched();
  }
}

TEST_F(ObjectPlaceTest, RenameNeverReplacesAnEntry) {
  std::string taken = dir_.writeFile("tree/sub/file.#om", "earlier");
  ASSERT_EQ(placeObject(&place_, object_.c_str(), FileIdentity()), 0);
  EXPECT_EQ(renamePlacedObject(&place_, taken.c_str()), -1);
  EXPECT_EQ(readWholeFile(taken), "earlier");
  // Nor does it leave the object's directory, whatever the new path names.
  for (const char* elsewhere : {"outside/file.#om", "tree/file.#om", "tree/sub/../file.#om", "file.#om"}) {
    std::string target = elsewhere[0] == 'f' ? std::string(elsewhere) : dir_.path(elsewhere);
    EXPECT_EQ(renamePlacedObject(&place_, target.c_str()), -1) << elsewhere;
    EXPECT_EQ(errno, EXDEV) << elsewhere;
    EXPECT_NE(access(dir_.path("outside/file.#om").c_str(), F_OK), 0) << elsewhere;
    EXPECT_NE(access(dir_.path("tree/file.#om").c_str(), F_OK), 0) << elsewhere;
  }
  EXPECT_EQ(readWholeFile(object_), "object");
  EXPECT_STREQ(place_.path, object_.c_str());
}

// The host's disk opens, creates, renames and removals (every program's
// file services) of the object being scanned reach it through its place;
// other names by name.
TEST_F(ObjectPlaceTest, DiskFileServicesOfTheActiveObjectGoThroughItsPlace) {
  ASSERT_EQ(placeObject(&place_, object_.c_str(), FileIdentity()), 0);
  activePlace = &place_;
  swapDirectoryForLink();
  int fd = openDiskFile(object_.c_str(), hostOpenReadWrite);
  ASSERT_NE(fd, -1);
  EXPECT_EQ(write(fd, "cured!", 6), 6);
  closeFile(fd);
  EXPECT_EQ(readWholeFile(aside("file.com")), "cured!");
  fd = createDiskFile(object_.c_str());
  ASSERT_NE(fd, -1);
  closeFile(fd);
  EXPECT_EQ(readWholeFile(aside("file.com")), "");
  // Its renames stay in its directory, and its removal happens there.
  EXPECT_EQ(renameDiskFile(object_.c_str(), dir_.path("outside/moved.com").c_str()), -1);
  std::string renamed = dir_.path("tree/sub/file.#om");
  ASSERT_EQ(renameDiskFile(object_.c_str(), renamed.c_str()), 0);
  EXPECT_EQ(access(aside("file.#om").c_str(), F_OK), 0);
  ASSERT_EQ(unlinkDiskFile(renamed.c_str()), 0);
  EXPECT_NE(access(aside("file.#om").c_str(), F_OK), 0);
  expectVictimUntouched();
  EXPECT_NE(access(dir_.path("outside/moved.com").c_str(), F_OK), 0);
  EXPECT_NE(access(dir_.path("outside/file.#om").c_str(), F_OK), 0);
  // Once the scan is over a name is a name again.
  activePlace = nullptr;
  fd = openDiskFile(victim_.c_str(), hostOpenRead);
  ASSERT_NE(fd, -1);
  closeFile(fd);
}

// The directories of the path are only looked through: one that may be
// searched but not listed (as home and spool directories often are) is on
// the way all the same. Neither owner nor others may list them, and the
// superuser, whose permissions would hide the fault, checks as another user.
TEST_F(ObjectPlaceTest, DirectoriesThatMayOnlyBeSearched) {
  const uid_t nobody = 65534;
  ASSERT_EQ(chmod(object_.c_str(), 0644), 0);
  ASSERT_EQ(chmod(dir_.path("tree/sub").c_str(), 0333), 0);
  ASSERT_EQ(chmod(dir_.path("tree").c_str(), 0311), 0);
  ASSERT_EQ(chmod(dir_.root().c_str(), 0311), 0);
  pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    if (geteuid() == 0 && (setgid(nobody) != 0 || setuid(nobody) != 0)) _exit(10);
    ObjectPlace place;
    if (placeObject(&place, object_.c_str(), FileIdentity()) != 0) _exit(11);
    int fd = openPlacedObject(&place, O_RDONLY);
    if (fd == -1) _exit(12);
    closeFile(fd);
    if (place.readOnly || unlinkPlacedObject(&place) != 0) _exit(13);
    releasePlace(&place);
    _exit(0);
  }
  int status = 0;
  pid_t waited = waitpid(child, &status, 0);
  // Listable again, so that the tree can be removed.
  for (const std::string& d : {dir_.root(), dir_.path("tree"), dir_.path("tree/sub")}) chmod(d.c_str(), 0755);
  ASSERT_EQ(waited, child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "10 no user switch, 11 not placed, 12 not opened, 13 not removed";
  EXPECT_NE(access(object_.c_str(), F_OK), 0) << "removed through its place";
}

// Without a directory it must be in, every directory of the path is looked
// up one by one: a link of this user's leads on. With one, the directory
// opened must be that one.
TEST_F(ObjectPlaceTest, LinksOnThePathAndTheExpectedDirectory) {
  std::string through = dir_.path("tree/via");
  ASSERT_EQ(symlink(dir_.path("tree/sub").c_str(), through.c_str()), 0);
  std::string viaLink = through + "/file.com";
  ASSERT_EQ(placeObject(&place_, viaLink.c_str(), FileIdentity()), 0);
  EXPECT_EQ(place_.readOnly, 0u) << "a link of this user's";
  int fd = openPlacedObject(&place_, O_RDWR);
  EXPECT_NE(fd, -1);
  closeFile(fd);

  struct stat outside;
  ASSERT_EQ(stat(dir_.path("outside").c_str(), &outside), 0);
  EXPECT_EQ(placeObject(&place_, object_.c_str(), identityOf(outside)), -1);
  EXPECT_EQ(errno, ESTALE);
  EXPECT_EQ(place_.directory, -1);
  struct stat sub;
  ASSERT_EQ(stat(dir_.path("tree/sub").c_str(), &sub), 0);
  EXPECT_EQ(placeObject(&place_, object_.c_str(), identityOf(sub)), 0);

  // An object that is a link is placed only to be read, and only while
  // links are followed.
  std::string link = dir_.path("tree/sub/link.com");
  ASSERT_EQ(symlink(victim_.c_str(), link.c_str()), 0);
  ASSERT_EQ(placeObject(&place_, link.c_str(), FileIdentity()), 0);
  EXPECT_EQ(openPlacedObject(&place_, O_RDONLY), -1);
  followLinks = 1;
  ASSERT_EQ(placeObject(&place_, link.c_str(), FileIdentity()), 0);
  EXPECT_EQ(place_.readOnly, 1u);
  fd = openPlacedObject(&place_, O_RDONLY);
  EXPECT_NE(fd, -1);
  closeFile(fd);
  EXPECT_EQ(openPlacedObject(&place_, O_WRONLY), -1);
  EXPECT_EQ(unlinkPlacedObject(&place_), -1);
  expectVictimUntouched();
}

// A link on the path owned by another user makes the place read-only.
TEST_F(ObjectPlaceTest, AnotherUsersLinkOnThePathMakesThePlaceReadOnly) {
  std::string through = dir_.path("tree/via");
  ASSERT_EQ(symlink(dir_.path("tree/sub").c_str(), through.c_str()), 0);
  if (lchown(through.c_str(), 4242, 4242) != 0) GTEST_SKIP() << "links cannot be given to another user here";
  std::string viaLink = through + "/file.com";
  ASSERT_EQ(placeObject(&place_, viaLink.c_str(), FileIdentity()), 0);
  EXPECT_EQ(place_.readOnly, 1u);
  int fd = openPlacedObject(&place_, O_RDONLY);
  EXPECT_NE(fd, -1) << "it is still read";
  closeFile(fd);
  EXPECT_EQ(openPlacedObject(&place_, O_RDWR), -1);
  EXPECT_EQ(errno, EPERM);
  EXPECT_EQ(unlinkPlacedObject(&place_), -1);
  EXPECT_EQ(renamePlacedObject(&place_, (viaLink + ".x").c_str()), -1);
  EXPECT_EQ(chmodPlacedObject(&place_, 0600), -1);
  EXPECT_EQ(readWholeFile(object_), "object");
}

TEST_F(ObjectPlaceTest, WhatCannotBePlaced) {
  const std::string paths[] = {"", dir_.path("tree/sub/"), dir_.path("tree/sub/.."), dir_.path("tree/none/x"),
                               dir_.path("tree/sub/none"), dir_.path(std::string(1100, 'a'))};
  for (const std::string& path : paths) {
    EXPECT_EQ(placeObject(&place_, path.c_str(), FileIdentity()), -1) << path;
    EXPECT_EQ(place_.directory, -1);
  }
  EXPECT_EQ(placeObject(&place_, nullptr, FileIdentity()), -1);
  EXPECT_EQ(openPlacedObject(nullptr, O_RDONLY), -1);
  EXPECT_EQ(unlinkPlacedObject(&place_), -1);
  EXPECT_EQ(isPlacedName(nullptr, object_.c_str()), 0);

  // A name without a directory lies in the working directory.
  char saved[4096];
  ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
  ASSERT_EQ(chdir(dir_.path("tree/sub").c_str()), 0);
  EXPECT_EQ(placeObject(&place_, "file.com", FileIdentity()), 0);
  ASSERT_EQ(chdir(saved), 0);
  EXPECT_EQ(isStillPlaced(&place_), 1);

  // Last, as it leaves no descriptor (files_ gives the budget back).
  releasePlace(&place_);
  openFileLimit = openFileCount;
  EXPECT_EQ(placeObject(&place_, object_.c_str(), FileIdentity()), -1);
  EXPECT_EQ(errno, EMFILE);
}

// The climb sees the real directory's parents, whatever name led to it,
// and ends at the root.
TEST_F(ObjectPlaceTest, ClimbDirectoriesGoesUpFromWhereThePathLeads) {
  ASSERT_EQ(symlink(dir_.path("tree/sub").c_str(), dir_.path("outside/to-sub").c_str()), 0);
  auto identity = [](const std::string& path) {
    struct stat info;
    EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
    return identityOf(info);
  };
  struct Case {
    std::string path;
    std::string wanted;
    int found;
  };
  const Case cases[] = {
      {dir_.path("tree/sub"), dir_.path("tree/sub"), 1},
      {dir_.path("tree/sub"), dir_.path("tree"), 1},
      {dir_.path("tree/sub"), "/", 1},
      {dir_.path("outside/to-sub"), dir_.path("tree"), 1},
      {dir_.path("outside/to-sub"), dir_.path("outside"), 0},
      {dir_.path("tree"), dir_.path("tree/sub"), 0},
      {object_, dir_.path("tree/sub"), 0},
      {dir_.path("tree/none"), "/", 0},
  };
  auto isWanted = [](const FileIdentity& seen, void* wanted) {
    return isSameFile(seen, *static_cast<FileIdentity*>(wanted));
  };
  for (const Case& c : cases) {
    FileIdentity wanted = identity(c.wanted);
    EXPECT_EQ(climbDirectories(c.path.c_str(), isWanted, &wanted), c.found) << c.path << " for " << c.wanted;
  }
  EXPECT_EQ(climbDirectories(nullptr, [](const FileIdentity&, void*) { return 1; }, nullptr), 0);
}

}  // namespace
