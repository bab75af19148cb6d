#include "scanner_task.h"

#include <errno.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "scanner_config.h"
#include "scanner_fixture.h"

namespace {

class ScannerTaskTest : public ScannerTest {};

TEST_F(ScannerTaskTest, ResolveSymlinkMakesRelativeTargetsAbsoluteWithinTheBuffer) {
  char buffer[kLinkTargetSize];
  std::string link = dir_.path("rel");
  ASSERT_EQ(symlink("sub/x", link.c_str()), 0);
  ASSERT_NE(resolveSymlink(link.c_str(), buffer), nullptr);
  EXPECT_EQ(std::string(buffer), dir_.path("sub/x"));

  std::string absolute = dir_.path("abs");
  ASSERT_EQ(symlink("/etc", absolute.c_str()), 0);
  ASSERT_NE(resolveSymlink(absolute.c_str(), buffer), nullptr);
  EXPECT_STREQ(buffer, "/etc");

  // A relative target that no longer fits behind the link's directory.
  std::string longTarget(kLinkTargetSize - 8, 'a');
  std::string far = dir_.path("far");
  ASSERT_EQ(symlink(longTarget.c_str(), far.c_str()), 0);
  EXPECT_EQ(resolveSymlink(far.c_str(), buffer), nullptr);
  EXPECT_EQ(resolveSymlink(dir_.path("none").c_str(), buffer), nullptr);
}

TEST_F(ScannerTaskTest, PromptActionRefusesInsideContainersAndUnconfiguredCures) {
  ScannerScanTask task(nullptr, nullptr, kStackBudget);
  task.settings.infectedAction = kActionReport;
  EXPECT_EQ(promptAction(&task, kActionCure, 0), 0);
  EXPECT_EQ(promptAction(&task, kActionDelete, 1), 1);
  task.settings.infectedAction = kActionCure;
  EXPECT_EQ(promptAction(&task, kActionCure, 1), 1);
  EXPECT_EQ(actionOwner, static_cast<HostTaskContext*>(&task));
  actionOwner = nullptr;
  task.nestingDepth = 1;
  EXPECT_EQ(promptAction(&task, kActionDelete, 0), 0);
}

TEST_F(ScannerTaskTest, ABreakIsConsumedOnceAndStopsTheTask) {
  ScannerScanTask task(nullptr, nullptr, kStackBudget);
  EXPECT_EQ(task.shouldStop(), 0);
  breakFlag = 1;
  EXPECT_EQ(task.shouldStop(), 1);
  EXPECT_EQ(breakFlag, 0);
  EXPECT_EQ(task.stopped, 1u);
  EXPECT_EQ(task.shouldStop(), 0);

  // With -ns the break is dropped and the task goes on.
  ScannerScanTask nonStopping(nullptr, nullptr, kStackBudget);
  nonStop = 1;
  breakFlag = 1;
  EXPECT_EQ(nonStopping.shouldStop(), 0);
  EXPECT_EQ(breakFlag, 0);
  EXPECT_EQ(nonStopping.stopped, 0u);
}

TEST_F(ScannerTaskTest, PathListIsTheTasksOwnCopy) {
  vxStringList paths(1);
  paths.addString("/a");
  paths.addString("/b");
  ScannerScanTask task(nullptr, &paths, kStackBudget);
  paths.addString("/c");
  EXPECT_STREQ(task.firstPath(), "/a");
  EXPECT_STREQ(task.nextPath(), "/b");
  EXPECT_EQ(task.nextPath(), nullptr);
  ScannerScanTask none(nullptr, nullptr, kStackBudget);
  EXPECT_EQ(none.firstPath(), nullptr);
}

}  // namespace
