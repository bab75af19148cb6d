// vexord's children in fork-per-connection mode: MaxChildren at once and the
// next connection queued, busy files, the watchdog, no zombie and no
// descriptor left behind after many connections.
#include <gtest/gtest.h>

#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <time.h>

#include <algorithm>
#include <thread>

#include "daemon_runner.h"
#include "frame_e2e_util.h"
#include "process_info.h"

namespace {

using frame::busyFiles;

// Only the runner's directory is needed, so this can be called before the daemon starts. The
// time-outs are in seconds, and the BusyFile path has to end in "busy" because busyFiles() looks
// for names that begin with "busy.".
DaemonConfig childConfig(const DaemonRunner& daemon, int maxChildren, int socketTimeout, int fileTimeout) {
  DaemonConfig config;
  config.extraLines = "MaxChildren=" + std::to_string(maxChildren) + "\nSocketTimeout=" + std::to_string(socketTimeout) +
                      "\nFileTimeout=" + std::to_string(fileTimeout) + "\nBusyFile=" + daemon.dir().path("busy") + "\n";
  return config;
}

TEST(FrameChildren, MaxChildrenServedAtOnceAndTheNextQueued) {
  DaemonRunner daemon;
  ASSERT_TRUE(daemon.start(childConfig(daemon, 2, 3, 30)));
  // A child still alive from the start-up would occupy one of the two slots and upset the counts
  // below.
  ASSERT_TRUE(waitFor([&] { return childrenOf(daemon.pid()).empty(); }, 20000));
  // Two clients that send nothing hold both slots until their time-out.
  int held[2];
  for (int& fd : held) {
    fd = connectUnix(daemon.unixPath());
    ASSERT_GE(fd, 0);
  }
  // Children and busy files are awaited together, since a child can be seen before its file exists
  // and the loop below checks the names without waiting.
  ASSERT_TRUE(waitFor([&] { return childrenOf(daemon.pid()).size() == 2 && busyFiles(daemon).size() == 2; }, 10000));
  for (pid_t child : childrenOf(daemon.pid())) {
    const std::vector<std::string> files = busyFiles(daemon);
    EXPECT_NE(std::find(files.begin(), files.end(), "busy." + std::to_string(child)), files.end()) << child;
  }
  // The third is accepted by the master but waits for a free slot.
  Exchange third = exchange(daemon.tcpEndpoint(), wire::word(2), 30000);
  EXPECT_EQ(third.reply.bytes, wire::word(432));
  // The held connections time out after 3 seconds, but part of that has passed by the time the
  // third one connects. Asking for only 1 second leaves room for up to 2 seconds of polling before
  // it.
  EXPECT_GE(third.reply.elapsedMs, 1000) << "served only once a slot was free";
  for (int fd : held) {
    EXPECT_TRUE(readUntilEof(fd, 20000).eof);
    close(fd);
  }
  EXPECT_TRUE(waitFor([&] { return childrenOf(daemon.pid()).empty(); }, 20000));
  EXPECT_TRUE(busyFiles(daemon).empty());
  EXPECT_EQ(daemon.stop(), 0);
  EXPECT_TRUE(daemon.sessionGone());
  daemon.expectNoSanitizerReport();
}

// Time-outs of 0 give a request no time, but the loops of an idle daemon
// still wait instead of spinning, in either mode.
TEST(FrameChildren, ZeroTimeOutsLeaveAnIdleDaemonIdle) {
  for (const char* preFork : {"No", "Yes"}) {
    SCOPED_TRACE(preFork);
    DaemonRunner daemon;
    DaemonConfig config = childConfig(daemon, 2, 0, 0);
    config.tcp = false;
    config.extraLines += std::string("PreFork=") + preFork + "\n";
    daemon.writeIni(config);
    ASSERT_TRUE(daemon.spawn({"-ini=" + daemon.iniPath()}));
    // Only listening is awaited here, because with time-outs of 0 a trial request would have no
    // time to be answered.
    ASSERT_TRUE(daemon.waitUntilListening(20000)) << daemon.output();
    // Pre-forking keeps all MaxChildren=2 children alive while idle; otherwise a child exists only
    // for a connection.
    const size_t children = preFork[0] == 'Y' ? 2 : 0;
    ASSERT_TRUE(waitFor([&] { return liveChildren(daemon.pid()).size() == children; }, 20000));
    // -1 when a figure cannot be read.
    auto ticks = [&] {
      int64_t sum = cpuTicks(daemon.pid());
      if (sum < 0) return sum;
      for (pid_t child : liveChildren(daemon.pid())) {
        const int64_t own = cpuTicks(child);
        if (own < 0) return own;
        sum += own;
      }
      return sum;
    };
    const int64_t before = ticks();
    ASSERT_GE(before, 0) << "no CPU figure for the daemon or a child";
    usleep(1000 * 1000);
    const int64_t after = ticks();
    ASSERT_GE(after, 0) << "no CPU figure for the daemon or a child";
    // At the common rate of 100 ticks a second, 20 ticks are 0.2 seconds of CPU time for the
    // daemon and its children together, while one spinning process would use about 100 in the
    // second slept.
    EXPECT_LT(after - before, 20) << "clock ticks spent idle";
    EXPECT_EQ(daemon.stop(), 0);
    EXPECT_TRUE(daemon.sessionGone());
    daemon.expectNoSanitizerReport();
  }
}

TEST(FrameChildren, WatchdogKillsAStuckChild) {
  DaemonRunner daemon;
  // The limit is 2 x (1 + 1) seconds, the check every 2 seconds.
  ASSERT_TRUE(daemon.start(childConfig(daemon, 4, 1, 1)));
  ASSERT_TRUE(waitFor([&] { return childrenOf(daemon.pid()).empty(); }, 20000));
  // Taken before connecting, so the measured span cannot come out shorter than the time the child
  // was busy.
  const int64_t connected = ::time(nullptr);
  int fd = connectUnix(daemon.unixPath());
  ASSERT_GE(fd, 0);
  std::vector<pid_t> children;
  // The assignment inside the condition keeps the very list that had one entry, so children[0]
  // below is valid even if the child ends meanwhile.
  ASSERT_TRUE(waitFor([&] { return (children = childrenOf(daemon.pid())).size() == 1; }, 10000));
  const pid_t stuck = children[0];
  // The busy file must exist before the child is stopped: a frozen child could no longer create
  // it, and its later absence would not show that the master removed it.
  ASSERT_TRUE(waitFor([&] { return busyFiles(daemon).size() == 1; }, 10000));
  // Stopped, it can never reach its own time-out.
  ASSERT_EQ(kill(stuck, SIGSTOP), 0);
  // The stopped child cannot close the connection itself, so the end of file comes from its death.
  // SIGKILL works on a stopped process too.
  ReadOutcome r = readUntilEof(fd, 30000);
  close(fd);
  EXPECT_TRUE(r.eof);
  EXPECT_GE(::time(nullptr) - connected, 4) << "not before the limit";
  const std::string line = "Child with pid " + std::to_string(stuck) + " died, SIGKILL was sent!";
  EXPECT_TRUE(waitFor([&] { return daemon.log().find(line) != std::string::npos; }, 20000)) << daemon.log();
  EXPECT_TRUE(waitFor([&] { return !processExists(stuck); }, 10000)) << "killed and reaped";
  // The master removes the busy file just after it has reaped the child.
  EXPECT_TRUE(waitFor([&] { return busyFiles(daemon).empty(); }, 10000))
      << "the master removes a killed child's busy file";
  EXPECT_TRUE(daemon.answersVersion(20000)) << "its slot is free again";
  EXPECT_EQ(daemon.stop(), 0);
  daemon.expectNoSanitizerReport();
}

TEST(FrameChildren, AThousandConnectionsLeaveNothingBehind) {
  DaemonRunner daemon;
  ASSERT_TRUE(daemon.start(childConfig(daemon, 4, 10, 30)));
  ASSERT_TRUE(waitFor([&] { return childrenOf(daemon.pid()).empty(); }, 10000));
  // The baseline is taken with no child alive, the same state in which the descriptors are counted
  // again at the end.
  const int descriptors = openDescriptorCount(daemon.pid());
  ASSERT_GT(descriptors, 0);
  const int kClients = 8;
  const int kEach = 125;
  // Each thread writes only its own element and the vector never grows, so no lock is needed; the
  // totals are read after the joins.
  std::vector<int> good(kClients, 0);
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    // The client number is captured by value because the loop changes c while the threads run.
    // Even clients use TCP and odd ones the Unix socket, and 8 clients with 125 requests each make
    // the thousand, with twice as many clients as the 4 slots.
    clients.emplace_back([&, c] {
      const Endpoint where = c % 2 == 0 ? daemon.tcpEndpoint() : daemon.unixEndpoint();
      for (int i = 0; i < kEach; ++i) good[c] += exchange(where, wire::word(2), 30000).reply.bytes == wire::word(432);
    });
  }
  for (std::thread& t : clients) t.join();
  for (int c = 0; c < kClients; ++c) EXPECT_EQ(good[c], kEach) << "client " << c;
  EXPECT_TRUE(waitFor([&] { return childrenOf(daemon.pid()).empty(); }, 20000)) << "no child and no zombie left";
  EXPECT_TRUE(noZombies(daemon.pid()));
  // An exact match is required, so even a single descriptor kept by the master from the thousand
  // connections fails the test.
  EXPECT_EQ(openDescriptorCount(daemon.pid()), descriptors);
  EXPECT_TRUE(busyFiles(daemon).empty());
  EXPECT_EQ(daemon.stop(), 0);
  daemon.expectNoSanitizerReport();
}

}  // namespace
