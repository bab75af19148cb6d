// Actions against a racing swapper: while the task scans and acts on an
// infected object, another thread keeps swapping a directory of its path
// for another user's link to a directory outside the tree, and the object
// itself for a link to a file outside. Over many runs nothing outside the
// tree may change, and the quarantine never holds anything but the object.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "scan_task_fixture.h"

namespace {

const int kRunsPerAction = 300;

class ActionRaceTest : public ScanTaskTest {
 protected:
  void SetUp() override {
    ScanTaskTest::SetUp();
    if (HasFatalFailure()) return;
    dir_.makeDir("tree/sub");
    dir_.makeDir("outside");
    dir_.makeDir("quarantine");
    victim_ = dir_.writeFile("outside/virus.com", outsideData());
    object_ = treePath("sub/virus.com");
    // Whether a link can be given to another user: only such a link is one
    // the swapper plants that this process must not follow.
    std::string probe = treePath("probe");
    foreignLinks_ = symlink("x", probe.c_str()) == 0 && lchown(probe.c_str(), 4242, 4242) == 0;
    unlink(probe.c_str());
  }

  static std::string treeData() { return "MZ tree " + knownVirus; }
  static std::string outsideData() { return "MZ outside " + knownVirus; }

  // One swapper round trip, each step undone before the next, so that the
  // tree is whole again whenever the thread stops.
  void swapOnce() {
    const std::string sub = treePath("sub");
    const std::string aside = treePath("aside");
    const std::string planted = treePath("planted");
    if (rename(sub.c_str(), aside.c_str()) == 0) {
      if (symlink(dir_.path("outside").c_str(), planted.c_str()) == 0) {
        lchown(planted.c_str(), 4242, 4242);
        rename(planted.c_str(), sub.c_str());
        std::this_thread::yield();
        unlink(sub.c_str());
      }
      rename(aside.c_str(), sub.c_str());
    }
    const std::string kept = treePath("sub/virus.keep");
    if (rename(object_.c_str(), kept.c_str()) == 0) {
      if (symlink(victim_.c_str(), planted.c_str()) == 0) {
        rename(planted.c_str(), object_.c_str());
        std::this_thread::yield();
        unlink(object_.c_str());
      }
      rename(kept.c_str(), object_.c_str());
    }
  }

  std::set<std::string> outsideNames() {
    std::set<std::string> names;
    if (DIR* d = opendir(dir_.path("outside").c_str())) {
      while (struct dirent* e = readdir(d)) names.insert(e->d_name);
      closedir(d);
    }
    return names;
  }

  std::string victim_;
  std::string object_;
  bool foreignLinks_ = false;
};

TEST_F(ActionRaceTest, NothingOutsideTheTreeChanges) {
  if (!foreignLinks_) GTEST_SKIP() << "links cannot be given to another user here: the directory swap cannot run";
  const std::set<std::string> before = outsideNames();
  const uint32_t actions[] = {ActionBits::Delete, ActionBits::Rename, ActionBits::Move};
  for (uint32_t action : actions) {
    int acted = 0;
    for (int run = 0; run < kRunsPerAction; ++run) {
      newTask();
      task->settings.infectedAction = action;
      dir_.writeFile("tree/sub/virus.com", treeData());
      std::atomic<bool> stop(false);
      std::thread swapper([&] {
        while (!stop.load()) swapOnce();
      });
      uint32_t r = scan(object_);
      stop.store(true);
      swapper.join();
      takeLines();
      if (r & (scanDeleted | scanRenamed | scanMoved)) ++acted;
      ASSERT_EQ(readWholeFile(victim_), outsideData()) << action << " run " << run;
      ASSERT_EQ(outsideNames(), before) << action << " run " << run;
      struct stat info;
      ASSERT_EQ(lstat(victim_.c_str(), &info), 0);
      ASSERT_TRUE(S_ISREG(info.st_mode) && info.st_nlink == 1u) << action << " run " << run;
      // The quarantine holds copies of the object only.
      if (DIR* d = opendir(dir_.path("quarantine").c_str())) {
        while (struct dirent* e = readdir(d)) {
          if (e->d_name[0] == '.') continue;
          std::string copy = dir_.path(std::string("quarantine/") + e->d_name);
          EXPECT_EQ(readWholeFile(copy), treeData()) << action << " run " << run;
          unlink(copy.c_str());
        }
        closedir(d);
      }
      unlink(treePath("sub/virus.#om").c_str());
    }
    // The race leaves room for every action: some runs still act.
    EXPECT_GT(acted, 0) << action;
  }
}

}  // namespace
