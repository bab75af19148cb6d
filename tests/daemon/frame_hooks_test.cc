// The daemon's answers to the core: whether an action may be taken and the
// process tag of request lines.
#include <string.h>

#include "config_keys.h"
#include "daemon_hooks.h"
#include "daemon_state.h"
#include "frame_fixture.h"
#include "scan_task.h"

namespace {

// Checks two daemon hooks through the globals they share with the tests: approveAction records an
// approved task in actionOwner, and formatProcessTag builds its text from logProcessInfo,
// clientAddressText and processId. The fixture resets the first three after each test, before the
// base teardown, so no test inherits another's state.
class FrameHooks : public FrameTest {
 protected:
  void TearDown() override {
    actionOwner = nullptr;
    logProcessInfo = 1;
    clientAddressText[0] = '\0';
    FrameTest::TearDown();
  }
};

// Approval needs both a matching action bit and depth 0: Cure against Cure gives 1 at depth 0 but
// 0 at depth 1.
TEST_F(FrameHooks, ApproveActionAnswers) {
  ScanTask task(nullptr, 0, kStackBudget);
  const struct {
    const char* what;
    uint32_t infectedAction;
    uint32_t depth;
    uint32_t flags;
    int answer;
  } cases[] = {
      {"a cure the request asked for", ActionBits::Cure, 0, ActionBits::Cure, 1},
      {"a cure inside a container", ActionBits::Cure, 1, ActionBits::Cure, 0},
      {"a cure the request did not ask for", ActionBits::Delete, 0, ActionBits::Cure, 0},
      {"a delete in the same request", ActionBits::Delete, 0, ActionBits::Delete, 1},
      {"a delete inside a container", ActionBits::Delete, 2, ActionBits::Delete, 0},
  };
  for (const auto& c : cases) {
    // Cleared for each row, so a refusal is not judged by the owner an earlier approval left.
    actionOwner = nullptr;
    task.settings.infectedAction = c.infectedAction;
    task.nestingDepth = c.depth;
    EXPECT_EQ(approveAction(&task, c.flags), c.answer) << c.what;
    EXPECT_EQ(actionOwner, c.answer ? static_cast<HostTaskContext*>(&task) : nullptr) << c.what;
  }
  // The last row leaves the depth at 2.
  task.nestingDepth = 0;
}

TEST_F(FrameHooks, ProcessTag) {
  const struct {
    uint32_t on;
    const char* address;
    const char* tag;
  } cases[] = {
      {1, "10.0.0.5", "10.0.0.5 [812] "},
      {1, "", "[812] "},
      {0, "10.0.0.5", ""},
  };
  processId = 812;
  for (const auto& c : cases) {
    logProcessInfo = c.on;
    snprintf(clientAddressText, sizeof clientAddressText, "%s", c.address);
    // Starts empty, so the row with logging off passes whether the call writes an empty string or
    // nothing.
    char tag[kProcessTagSize] = "";
    formatProcessTag(tag);
    EXPECT_STREQ(tag, c.tag) << c.address << " " << c.on;
  }
  // The longest address still leaves the pid in the buffer, cut.
  logProcessInfo = 1;
  memset(clientAddressText, '9', sizeof clientAddressText - 1);
  clientAddressText[sizeof clientAddressText - 1] = '\0';
  char tag[kProcessTagSize] = "";
  formatProcessTag(tag);
  // A full buffer: the terminator takes the last byte.
  EXPECT_EQ(strlen(tag), size_t(kProcessTagSize - 1));
}

}  // namespace
