// vexord's children against the engine's test triggers: a scan that hangs
// but honours the time-out, one that hangs beyond the host's reach (the
// watchdog's case) and one that crashes the child.
#include <gtest/gtest.h>

#include <time.h>

#include "daemon_runner.h"
#include "frame_e2e_util.h"
#include "hex_text.h"
#include "process_info.h"
#include "scan_request.h"

namespace {

using frame::kTriggerCrash;
using frame::kTriggerEndless;
using frame::kTriggerSpin;
using frame::triggerContainer;

// Runs a real daemon and sends it trigger containers that make the scanning child hang or crash,
// then checks what the client receives. Each test starts the daemon with its own two time-outs,
// makes one exchange and looks at the reply or the log. The common tear-down then waits for the
// children and busy files to go, asks for the version over a fresh request and stops the daemon,
// so recovery is checked after every trigger.
std::string scanRequest(const std::string& data) { return wire::scanRequest(0, "trigger.bin", data); }

class FrameTriggers : public ::testing::Test {
 protected:
  void start(int socketTimeout, int fileTimeout) {
    DaemonConfig config;
    config.extraLines = "SocketTimeout=" + std::to_string(socketTimeout) + "\nFileTimeout=" +
                        std::to_string(fileTimeout) + "\nBusyFile=" + daemon.dir().path("busy") + "\n";
    ASSERT_TRUE(daemon.start(config));
    // Waits until no child is left from the start, so that the test's own request begins with an
    // idle daemon.
    ASSERT_TRUE(waitFor([&] { return childrenOf(daemon.pid()).empty(); }, 20000));
  }
  void TearDown() override {
    // Polled, since a child is reaped some time after the client has its answer. It must come
    // before the stop, which would end leftover children and hide them.
    EXPECT_TRUE(waitFor([&] { return childrenOf(daemon.pid()).empty(); }, 20000)) << "no child, no zombie";
    // A killed child's busy file goes just after the master has reaped it.
    EXPECT_TRUE(waitFor([&] { return frame::busyFiles(daemon).empty(); }, 10000));
    EXPECT_TRUE(daemon.answersVersion(20000)) << "the slot is free again";
    EXPECT_EQ(daemon.stop(), 0);
    EXPECT_TRUE(daemon.sessionGone());
    daemon.expectNoSanitizerReport();
  }

  DaemonRunner daemon;
};

TEST_F(FrameTriggers, AHangThatHonoursTheStopEndsAtTheFileTimeout) {
  // The file time-out of 2 seconds lies far below the watchdog's limit, here 2 x (10 + 2) = 24
  // seconds, so the child has time to stop by itself and answer.
  start(10, 2);
  Exchange x = exchange(daemon.unixEndpoint(), scanRequest(triggerContainer(kTriggerEndless)), 60000);
  ASSERT_TRUE(x.reply.eof);
  ReplyReader reader(x.reply.bytes);
  uint32_t result = 0;
  ASSERT_TRUE(reader.readWord(&result)) << hexBytes(x.reply.bytes);
  // The result is a set of bits, so only the time-out bit is tested and others may be set beside
  // it.
  EXPECT_TRUE(result & ScanResultCode::Timeouts) << std::hex << result;
  EXPECT_EQ(daemon.log().find("died, SIGKILL was sent"), std::string::npos) << "no watchdog needed";
}

TEST_F(FrameTriggers, AHangThatIgnoresTheStopIsKilledByTheWatchdog) {
  // The limit is 2 x (1 + 1) seconds.
  start(1, 1);
  // Whole seconds are enough: two truncated readings taken at least 4 seconds apart also differ by
  // at least 4.
  const time_t began = time(nullptr);
  Exchange x = exchange(daemon.tcpEndpoint(), scanRequest(triggerContainer(kTriggerSpin)), 60000);
  EXPECT_TRUE(x.reply.eof);
  EXPECT_EQ(x.reply.bytes, "") << "a killed child answers nothing";
  EXPECT_GE(time(nullptr) - began, 4) << "not before the limit";
  // The client may see the closed connection before the log line is written, so the log is polled.
  EXPECT_TRUE(waitFor([&] { return daemon.log().find("died, SIGKILL was sent!") != std::string::npos; }, 20000))
      << daemon.log();
}

TEST_F(FrameTriggers, ACrashingChildIsReapedWithItsBusyFile) {
  // Long time-outs keep the watchdog out of this test: its limit would be 2 x (10 + 30) = 80
  // seconds, while a crash ends the connection at once.
  start(10, 30);
  Exchange x = exchange(daemon.unixEndpoint(), scanRequest(triggerContainer(kTriggerCrash)), 60000);
  EXPECT_TRUE(x.reply.eof);
  EXPECT_EQ(x.reply.bytes, "");
}

}  // namespace
