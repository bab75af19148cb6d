// A commit that runs out of memory at any of its allocations: it fails,
// leaves no block behind and the tables committed before it keep scanning.
#include <gtest/gtest.h>

#include "base_format.h"
#include "engine_module.h"
#include "fake_host.h"

namespace {

TEST(CommitFailure, EveryAllocationFailingKeepsThePreviousTables) {
  FakeHost host;
  std::string old = host.write("old.vdb", makeBase({{"Old.Long", virusKindKnown, baseCureNone, 0, -1, "old long pattern"}}));
  // Records for every length group, so that each group's tables are built.
  std::string next = host.write("next.vdb", makeBase({
      {"New.Long", virusKindKnown, baseCureNone, 0, -1, "new long pattern"},
      {"New.Mid", virusKindKnown, baseCureNone, 0, -1, "mid56"},
      {"New.Two", virusKindKnown, baseCureNone, 0, -1, "#@"},
      {"New.One", virusKindKnown, baseCureNone, 0, -1, "~"},
  }));
  std::string sample = host.write("sample", "an old long pattern, a new long pattern, mid56 #@ ~");
  ASSERT_EQ(host.loadBases({old}), 1);
  ASSERT_EQ(host.loadBase(next), 4);
  int failures = 0;
  int answer = -1;
  // Bounded so that a commit failing with another code ends the test.
  for (int allowed = 0; allowed < 10000; ++allowed) {
    int blocks = host.liveBlocks;
    host.allocationsLeft = allowed;
    answer = host.call(engineCommitBases);
    host.allocationsLeft = -1;
    if (answer == 5) break;
    ++failures;
    ASSERT_EQ(answer, -1) << allowed;
    EXPECT_EQ(host.liveBlocks, blocks) << "blocks left behind after " << allowed;
    EXPECT_EQ(host.scanFile(sample), scanInfected) << allowed;
    EXPECT_EQ(host.reportedNames(), std::vector<std::string>{"Old.Long"}) << allowed;
  }
  ASSERT_EQ(answer, 5);
  EXPECT_GE(failures, 10);
  EXPECT_EQ(host.scanFile(sample), scanInfected);
  EXPECT_EQ(host.reportedNames(),
            (std::vector<std::string>{"Old.Long", "New.Long", "New.Mid", "New.Two", "New.One"}));
}

}  // namespace
