// vexord's client protocol outside the scan requests: the exact bytes of
// commands 2, 3 and 4, the bad-call reply, the close words, requests that
// arrive a byte at a time, and clients that send nothing or trickle.
#include <gtest/gtest.h>

#include <unistd.h>

#include "daemon_runner.h"
#include "frame_e2e_util.h"
#include "hex_text.h"
#include "monotonic_clock.h"
#include "process_info.h"
#include "scan_request.h"
#include "standard_test_file.h"

namespace {

class FrameProtocol : public ::testing::Test {
 protected:
  void SetUp() override {
    DaemonConfig config;
    config.extraLines = "SocketTimeout=2\nFileTimeout=2\n";
    ASSERT_TRUE(daemon.start(config));
  }
  void TearDown() override {
    EXPECT_EQ(daemon.stop(), 0);
    EXPECT_TRUE(daemon.sessionGone());
    daemon.expectNoSanitizerReport();
  }
  Exchange ask(const std::string& request, const Endpoint& where, const SendPacing& pacing = SendPacing()) {
    return exchange(where, request, 20000, pacing);
  }

  DaemonRunner daemon;
};

std::string daemonString(const std::string& text) { return wire::word(uint32_t(text.size() + 1)) + text + '\0'; }

// A test container of count infected entries: a reply of one report line each.
std::string manyInfectedEntries(int count) {
  std::vector<std::pair<std::string, std::string>> entries;
  for (int i = 0; i < count; ++i)
    entries.push_back({"entry-with-a-rather-long-name-" + std::to_string(i) + ".com", standardTestFile()});
  return frame::testContainer(0, entries);
}

TEST_F(FrameProtocol, SmallCommandsAnswerExactlyTheirBytes) {
  const std::string base = DaemonRunner::moduleDir() + "/vexor.vdb";
  const std::string baseList = wire::word(1) + daemonString(base) + wire::word(1);
  const std::string identification = daemonString(
      "Vexor (R) daemon for FreeBSD, version 4.32.2 (2004-11-02)\n"
      "Copyright (C) 1996-2004 Vexor Software Ltd. All rights reserved.\n"
      "Engine version: 4.32.2");
  for (const Endpoint& where : {daemon.tcpEndpoint(), daemon.unixEndpoint()}) {
    SCOPED_TRACE(where.port != 0 ? "TCP" : "UNIX");
    Exchange version = ask(wire::word(2), where);
    EXPECT_TRUE(version.reply.eof);
    EXPECT_EQ(hexBytes(version.reply.bytes), "00 00 01 b0");
    EXPECT_EQ(ask(wire::word(3), where).reply.bytes, baseList);
    EXPECT_EQ(ask(wire::word(4), where).reply.bytes, identification);
  }
}

TEST_F(FrameProtocol, UnknownCommandsGetTheBadCallWord) {
  const struct {
    uint32_t word;
    const char* logged;
  } cases[] = {{0, "0"}, {6, "6"}, {0x7FFFFFFF, "2147483647"}, {0x80000000, "-2147483648"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.logged);
    Exchange x = ask(wire::word(c.word), daemon.unixEndpoint());
    EXPECT_TRUE(x.reply.eof);
    EXPECT_EQ(hexBytes(x.reply.bytes), "00 00 80 00");
  }
  ASSERT_TRUE(waitFor([&] { return daemon.log().find("Unknown command received: -2147483648!") != std::string::npos; },
                      20000));
  for (const auto& c : cases)
    EXPECT_NE(daemon.log().find(std::string("Unknown command received: ") + c.logged + "!"), std::string::npos);
}

TEST_F(FrameProtocol, CloseWordsEndTheConnectionWithoutAReply) {
  for (uint32_t word : {0xFFFFFFFEu, 0xFFFFFFFFu}) {
    SCOPED_TRACE(word);
    Exchange x = ask(wire::word(word), daemon.tcpEndpoint());
    EXPECT_TRUE(x.reply.eof);
    EXPECT_EQ(x.reply.bytes, "");
  }
}

TEST_F(FrameProtocol, ARequestSentOneByteAtATime) {
  SendPacing paced;
  paced.pieceSize = 1;
  paced.pauseMs = 100;
  Exchange x = ask(wire::word(2), daemon.tcpEndpoint(), paced);
  EXPECT_EQ(hexBytes(x.reply.bytes), "00 00 01 b0");
}

TEST_F(FrameProtocol, AClientThatSendsNothingIsCutOffAndCostsNoCpu) {
  // The children of the runner's probes are gone first.
  ASSERT_TRUE(waitFor([&] { return childrenOf(daemon.pid()).empty(); }, 20000));
  const int64_t connected = monotonicMs();
  int fd = connectUnix(daemon.unixPath());
  ASSERT_GE(fd, 0);
  std::vector<pid_t> children;
  ASSERT_TRUE(waitFor([&] { return !(children = childrenOf(daemon.pid())).empty(); }, 10000));
  // Half-way through the time-out: the child waits without spinning.
  usleep(1000 * 1000);
  const int64_t ticks = cpuTicks(children[0]);
  ASSERT_GE(ticks, 0) << "no CPU figure for the child";
  EXPECT_LT(ticks, 20) << "clock ticks spent waiting";
  ReadOutcome r = readUntilEof(fd, 20000);
  close(fd);
  EXPECT_TRUE(r.eof);
  EXPECT_EQ(r.bytes, "");
  // Timed from the connect, since the waits above may take most of the 2 s
  // budget; charged by whole seconds, it can end a little over 1 s in.
  const int64_t waited = monotonicMs() - connected;
  EXPECT_GE(waited, 1000) << "not before the time-out";
  EXPECT_LT(waited, 12000);
  // A UNIX-domain client: the tag is the serving child's id alone.
  const std::string tagged = "[" + std::to_string(children[0]) + "] Error reading from socket (timeout)!";
  EXPECT_TRUE(waitFor([&] { return daemon.log().find(tagged) != std::string::npos; }, 20000)) << daemon.log();
}

TEST_F(FrameProtocol, AClientThatTricklesIsCutOffAtTheBudget) {
  // Four bytes, 1.5 s apart: the whole word would take 4.5 s of a 2 s budget.
  SendPacing trickle;
  trickle.pieceSize = 1;
  trickle.pauseMs = 1500;
  int fd = connectTcp(daemon.port());
  ASSERT_GE(fd, 0);
  sendBytes(fd, wire::word(2), trickle);
  ReadOutcome r = readUntilEof(fd, 20000);
  close(fd);
  EXPECT_EQ(r.bytes, "") << "no reply to a request that came too late";
  // A TCP client: the tag begins with its address.
  EXPECT_TRUE(waitFor([&] { return daemon.log().find(" 127.0.0.1 [") != std::string::npos; }, 20000))
      << daemon.log();
  EXPECT_NE(daemon.log().find("] Error reading from socket (timeout)!"), std::string::npos) << daemon.log();
}

TEST(FrameProtocolWrites, AClientThatNeverReadsItsReplyCostsNoCpu) {
  DaemonRunner daemon;
  DaemonConfig config;
  config.extraLines = "SocketTimeout=6\n";
  ASSERT_TRUE(daemon.start(config));
  ASSERT_TRUE(waitFor([&] { return childrenOf(daemon.pid()).empty(); }, 20000));
  const std::string data = manyInfectedEntries(8000);
  const std::string request =
      wire::scanRequest(ScanOption::ReturnVirusLines | ScanOption::ReturnReportLines, "many.bin", data);
  int fd = connectUnix(daemon.unixPath());
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(sendBytes(fd, request));
  std::vector<pid_t> children;
  ASSERT_TRUE(waitFor([&] { return (children = childrenOf(daemon.pid())).size() == 1; }, 10000));
  // Once the scan is done the child can only wait for the client to read.
  int64_t last = -2;
  ASSERT_TRUE(waitFor(
      [&] {
        const int64_t now = cpuTicks(children[0]);
        const bool still = now == last;
        last = now;
        usleep(300 * 1000);
        return still || now < 0;
      },
      30000))
      << "the child keeps using CPU";
  const int64_t before = cpuTicks(children[0]);
  usleep(1000 * 1000);
  const int64_t after = cpuTicks(children[0]);
  ASSERT_GE(before, 0) << "still waiting to write";
  ASSERT_GE(after, 0) << "still waiting to write";
  EXPECT_LE(after - before, 5) << "clock ticks spent waiting to write";
  EXPECT_TRUE(waitFor([&] { return daemon.log().find("Error writing to socket (timeout)!") != std::string::npos; },
                      30000))
      << daemon.log().substr(0, 2000);
  close(fd);
  EXPECT_TRUE(waitFor([&] { return childrenOf(daemon.pid()).empty(); }, 20000));
  EXPECT_EQ(daemon.stop(), 0);
  daemon.expectNoSanitizerReport();
}

}  // namespace
