/*
 * Exercises ScannerScanTask and the free functions resolveSymlink and promptAction by direct
 * calls, without running a whole scan. Each task is a local object, and its counters, settings and
 * stopped flag are read or set directly. The rest of the state is global: openFileLimit,
 * breakFlag, nonStop and actionOwner steer the calls or record their outcome. Only the walk test
 * needs startReport, because it reads the printed lines back from the report file.
 */
#include "scanner_task.h"

#include <errno.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "scanner_config.h"
#include "scanner_fixture.h"

namespace {

using ScannerTaskTest = ScannerTest;

// What the walk cannot open is named with its reason and counted: a
// directory that cannot be read (here: no descriptor left, which also holds
// for a superuser) as a read error, a name too long for a path as skipped;
// the statistics then show both counts.
TEST_F(ScannerTaskTest, WhatTheWalkCannotOpenIsNamedAndCounted) {
  startReport();
  std::string tree = dir_.makeDir("tree");
  dir_.writeFile("tree/a.com", "x");
  ScannerScanTask task(nullptr, nullptr, kStackBudget);
  // With the limit equal to the current count no further open is granted, so the walk fails with
  // EMFILE whatever the system itself would allow.
  openFileLimit = openFileCount;
  EXPECT_EQ(task.walkDirectory(tree.c_str(), 0), 1);
  EXPECT_EQ(task.currentStat.counts[kStatReadErrors], 1u);
  std::string longName = tree + "/" + std::string(1100, 'n');
  EXPECT_EQ(task.refuseLongPath(longName.c_str()), 1);
  EXPECT_EQ(task.refuseLongPath(tree.c_str()), 0);
  EXPECT_EQ(task.walkDirectory(longName.c_str(), 0), 1);
  // The long name is counted twice, once by refuseLongPath and once by walkDirectory; the accepted
  // tree path adds nothing.
  EXPECT_EQ(task.currentStat.counts[kStatSkipped], 2u);
  task.printCurrentStatistics();
  std::string text = readWholeFile(report());
  // The literal is split after \xD3 because a hex escape takes in every hex digit that follows,
  // and the "a" of "annot" is one.
  EXPECT_NE(text.find(tree + " - \xD3" "annot open file " + tree + " with error: " + strerror(EMFILE) + "\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(longName + " - \xD3" "annot open file " + longName + " with error: " + strerror(ENAMETOOLONG)),
            std::string::npos);
  EXPECT_NE(text.find("\nSkipped       : 2         Read errors: 1\n"), std::string::npos) << text;
}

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
  // The target alone would fit the buffer with 8 bytes to spare; the link's directory put in front
  // of it makes it too long, and the result is null, not a cut path.
  ASSERT_EQ(symlink(longTarget.c_str(), far.c_str()), 0);
  EXPECT_EQ(resolveSymlink(far.c_str(), buffer), nullptr);
  EXPECT_EQ(resolveSymlink(dir_.path("none").c_str(), buffer), nullptr);
}

TEST_F(ScannerTaskTest, PromptActionRefusesInsideContainersAndUnconfiguredCures) {
  ScannerScanTask task(nullptr, nullptr, kStackBudget);
  task.settings.infectedAction = kActionReport;
  // The cure is refused while the configured action is only to report, yet the delete on the next
  // line is granted under the same setting.
  EXPECT_EQ(promptAction(&task, kActionCure, 0), 0);
  EXPECT_EQ(promptAction(&task, kActionDelete, 1), 1);
  task.settings.infectedAction = kActionCure;
  EXPECT_EQ(promptAction(&task, kActionCure, 1), 1);
  EXPECT_EQ(actionOwner, static_cast<HostTaskContext*>(&task));
  // The global points to this test's local task, so it must not outlive it.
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
  // The break was used up by the first call, so this one returns 0; stopped is what keeps the
  // record.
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
  // Added after the task was made, so the task must end its list after "/b".
  paths.addString("/c");
  EXPECT_STREQ(task.firstPath(), "/a");
  EXPECT_STREQ(task.nextPath(), "/b");
  EXPECT_EQ(task.nextPath(), nullptr);
  ScannerScanTask none(nullptr, nullptr, kStackBudget);
  EXPECT_EQ(none.firstPath(), nullptr);
}

}  // namespace
