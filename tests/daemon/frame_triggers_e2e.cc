// vexord's children against the engine's test triggers: a scan that hangs
// but honours the time-out, one that hangs beyond the host's reach (the
// watchdog's case) and one that crashes the child.
#include <gtest/gtest.h>

#include <dirent.h>
#include <string.h>
#include <time.h>

#include "daemon_runner.h"
#include "process_info.h"

namespace {

// The engine's trigger words (engine/test_formats.h).
const uint32_t kTriggerEndless = 0x7E570001;
const uint32_t kTriggerSpin = 0x7E570002;
const uint32_t kTriggerCrash = 0x7E570003;
const uint32_t kResultTimeouts = 0x200;

std::string le32(uint32_t v) {
  const char b[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
  return std::string(b, 4);
}

// A test container with the trigger word and two small entries.
std::string triggerContainer(uint32_t word) {
  std::string out = "VXCT" + le32(1) + le32(word) + le32(2) + std::string("trigger") + std::string(9, '\0');
  for (const char* name : {"a", "b"}) out += le32(0) + le32(0) + le32(3) + le32(3) + le32(1) + name + le32(3) + "abc";
  return out;
}

// Command 1 with no options, a name and the data.
std::string scanRequest(const std::string& data) {
  return wire::word(1) + wire::word(0) + wire::clientString("trigger.bin") + wire::word(uint32_t(data.size())) + data;
}

int busyFileCount(const DaemonRunner& daemon) {
  int n = 0;
  DIR* d = opendir(daemon.dir().root().c_str());
  if (d == nullptr) return -1;
  while (dirent* e = readdir(d)) n += strncmp(e->d_name, "busy.", 5) == 0;
  closedir(d);
  return n;
}

class FrameTriggers : public ::testing::Test {
 protected:
  void start(int socketTimeout, int fileTimeout) {
    DaemonConfig config;
    config.extraLines = "SocketTimeout=" + std::to_string(socketTimeout) + "\nFileTimeout=" +
                        std::to_string(fileTimeout) + "\nBusyFile=" + daemon.dir().path("busy") + "\n";
    ASSERT_TRUE(daemon.start(config));
    ASSERT_TRUE(waitFor([&] { return childrenOf(daemon.pid()).empty(); }, 20000));
  }
  void TearDown() override {
    EXPECT_TRUE(waitFor([&] { return childrenOf(daemon.pid()).empty(); }, 20000)) << "no child, no zombie";
    EXPECT_EQ(busyFileCount(daemon), 0);
    EXPECT_TRUE(daemon.answersVersion(20000)) << "the slot is free again";
    EXPECT_EQ(daemon.stop(), 0);
    EXPECT_TRUE(daemon.sessionGone());
    daemon.expectNoSanitizerReport();
  }

  DaemonRunner daemon;
};

TEST_F(FrameTriggers, AHangThatHonoursTheStopEndsAtTheFileTimeout) {
  start(10, 2);
  Exchange x = exchange(daemon.unixEndpoint(), scanRequest(triggerContainer(kTriggerEndless)), 60000);
  ASSERT_TRUE(x.reply.eof);
  ReplyReader reader(x.reply.bytes);
  uint32_t result = 0;
  ASSERT_TRUE(reader.readWord(&result)) << hexBytes(x.reply.bytes);
  EXPECT_TRUE(result & kResultTimeouts) << std::hex << result;
  EXPECT_EQ(daemon.log().find("died, SIGKILL was sent"), std::string::npos) << "no watchdog needed";
}

TEST_F(FrameTriggers, AHangThatIgnoresTheStopIsKilledByTheWatchdog) {
  // The limit is 2 x (1 + 1) seconds.
  start(1, 1);
  const time_t began = time(nullptr);
  Exchange x = exchange(daemon.tcpEndpoint(), scanRequest(triggerContainer(kTriggerSpin)), 60000);
  EXPECT_TRUE(x.reply.eof);
  EXPECT_EQ(x.reply.bytes, "") << "a killed child answers nothing";
  EXPECT_GE(time(nullptr) - began, 4) << "not before the limit";
  EXPECT_TRUE(waitFor([&] { return daemon.log().find("died, SIGKILL was sent!") != std::string::npos; }, 20000))
      << daemon.log();
}

TEST_F(FrameTriggers, ACrashingChildIsReapedWithItsBusyFile) {
  start(10, 30);
  Exchange x = exchange(daemon.unixEndpoint(), scanRequest(triggerContainer(kTriggerCrash)), 60000);
  EXPECT_TRUE(x.reply.eof);
  EXPECT_EQ(x.reply.bytes, "");
}

}  // namespace
