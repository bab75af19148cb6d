// vexord's pre-forked pool: serving from its children, children that are
// killed, stopped, crash or send a wrong code are replaced, and a busy
// child told to stop finishes its request first.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "daemon_runner.h"
#include "frame_e2e_util.h"
#include "hex_text.h"
#include "process_info.h"

namespace {

const int kPool = 4;

// The write end of a pre-forked child's pipe to the master: the one
// blocking write-only pipe among its descriptors (its wake pipe is
// non-blocking, the other pipe read-only).
int openChildPipe(pid_t child) {
  for (int fd = 3; fd < 256; ++fd) {
    const std::string base = "/proc/" + std::to_string(child);
    char target[64] = {};
    if (readlink((base + "/fd/" + std::to_string(fd)).c_str(), target, sizeof target - 1) <= 0) continue;
    if (strncmp(target, "pipe:", 5) != 0) continue;
    std::ifstream info(base + "/fdinfo/" + std::to_string(fd));
    std::string key;
    std::string value;
    unsigned long flags = 0;
    while (info >> key >> value)
      if (key == "flags:") flags = std::stoul(value, nullptr, 8);
    if ((flags & O_ACCMODE) == O_WRONLY && !(flags & O_NONBLOCK))
      return open((base + "/fd/" + std::to_string(fd)).c_str(), O_WRONLY);
  }
  return -1;
}

class FramePrefork : public ::testing::Test {
 protected:
  void start(int socketTimeout = 10, int fileTimeout = 30) {
    DaemonConfig config;
    config.extraLines = "PreFork=Yes\nMaxChildren=" + std::to_string(kPool) + "\nSocketTimeout=" +
                        std::to_string(socketTimeout) + "\nFileTimeout=" + std::to_string(fileTimeout) +
                        "\nBusyFile=" + daemon.dir().path("busy") + "\n";
    ASSERT_TRUE(daemon.start(config));
    ASSERT_TRUE(waitFor([&] { return liveChildren(daemon.pid()).size() == size_t(kPool); }, 20000));
  }
  void TearDown() override {
    if (HasFatalFailure()) return;
    EXPECT_TRUE(daemon.answersVersion(20000));
    EXPECT_EQ(daemon.stop(), 0);
    EXPECT_TRUE(daemon.sessionGone()) << "no child left behind";
    EXPECT_TRUE(frame::busyFiles(daemon).empty());
    daemon.expectNoSanitizerReport();
  }
  // The pool is whole again with the child gone and the line logged.
  void expectReplaced(pid_t gone, const std::string& line) {
    EXPECT_TRUE(waitFor([&] { return daemon.log().find(line) != std::string::npos; }, 30000)) << daemon.log();
    EXPECT_TRUE(waitFor(
        [&] {
          std::vector<pid_t> now = liveChildren(daemon.pid());
          return now.size() == size_t(kPool) && std::find(now.begin(), now.end(), gone) == now.end();
        },
        30000));
    EXPECT_NE(daemon.log().find("Replacing dead child with new one..."), std::string::npos);
  }

  DaemonRunner daemon;
};

TEST_F(FramePrefork, ThePoolServesAndStaysTheSame) {
  start();
  const std::vector<pid_t> pool = liveChildren(daemon.pid());
  std::vector<LoadRequest> requests;
  for (int i = 0; i < 200; ++i) {
    const Endpoint where = i % 2 ? daemon.tcpEndpoint() : daemon.unixEndpoint();
    requests.push_back({where, i % 3 == 0 ? wire::scanRequest(0, "clean.txt", "clean text " + std::to_string(i))
                                          : wire::word(2)});
  }
  std::vector<Exchange> replies = exchangeAll(requests, 120000);
  for (size_t i = 0; i < replies.size(); ++i) {
    if (i % 3 == 0) {
      EXPECT_EQ(hexBytes(replies[i].reply.bytes), "00 10 00 00") << i;
    } else {
      EXPECT_EQ(replies[i].reply.bytes, wire::word(432)) << i;
    }
  }
  EXPECT_EQ(liveChildren(daemon.pid()), pool) << "no child replaced";
}

TEST_F(FramePrefork, AKilledChildIsReplaced) {
  start();
  const pid_t victim = liveChildren(daemon.pid())[1];
  ASSERT_EQ(kill(victim, SIGKILL), 0);
  // Reaped first or seen first at its pipe: replaced either way.
  expectReplaced(victim, "Replacing dead child with new one...");
}

TEST_F(FramePrefork, AChildSendingAnUnknownCodeIsKilledAndReplaced) {
  start();
  const pid_t child = liveChildren(daemon.pid())[0];
  int fd = openChildPipe(child);
  ASSERT_GE(fd, 0);
  const uint32_t code = 7;
  ASSERT_EQ(write(fd, &code, sizeof code), ssize_t(sizeof code));
  close(fd);
  expectReplaced(child, "Unexpected code 7 received from scanning child " + std::to_string(child) + ". Terminate him!");
}

TEST_F(FramePrefork, AStoppedBusyChildIsKilledByTheWatchdog) {
  // The limit is 2 x (1 + 1) seconds.
  start(1, 1);
  int fd = connectUnix(daemon.unixPath());
  ASSERT_GE(fd, 0);
  std::vector<std::string> busy;
  ASSERT_TRUE(waitFor([&] { return (busy = frame::busyFiles(daemon)).size() == 1; }, 10000));
  const pid_t child = pid_t(atoi(busy[0].c_str() + 5));
  ASSERT_EQ(kill(child, SIGSTOP), 0);
  EXPECT_TRUE(readUntilEof(fd, 30000).eof);
  close(fd);
  expectReplaced(child, "Child with pid " + std::to_string(child) + " died, SIGKILL was sent!");
  EXPECT_TRUE(waitFor([&] { return frame::busyFiles(daemon).empty(); }, 10000));
}

TEST_F(FramePrefork, ACrashingChildIsReplaced) {
  start();
  Exchange x = exchange(daemon.unixEndpoint(), wire::scanRequest(0, "t.bin", frame::triggerContainer(frame::kTriggerCrash)),
                        30000);
  EXPECT_TRUE(x.reply.eof);
  EXPECT_EQ(x.reply.bytes, "");
  EXPECT_TRUE(waitFor([&] { return daemon.log().find("Replacing dead child with new one...") != std::string::npos; },
                      30000));
  EXPECT_TRUE(waitFor([&] { return liveChildren(daemon.pid()).size() == size_t(kPool); }, 30000));
}

TEST_F(FramePrefork, ATcpClientsLineStartsWithItsAddress) {
  start();
  int fd = connectTcp(daemon.port());
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(sendBytes(fd, std::string("\x00\x01", 2)));
  close(fd);
  const auto tagged = [&] {
    const std::string log = daemon.log();
    const size_t at = log.find("] Error reading from socket (Connection reset by peer)!");
    const size_t start = log.rfind('\n', at);
    return at != std::string::npos && log.find(" 127.0.0.1 [", start == std::string::npos ? 0 : start) < at;
  };
  EXPECT_TRUE(waitFor(tagged, 20000)) << daemon.log();
}

TEST_F(FramePrefork, ABusyChildToldToStopFinishesItsRequest) {
  start();
  int fd = connectTcp(daemon.port());
  ASSERT_GE(fd, 0);
  const std::string request = wire::word(2);
  ASSERT_TRUE(sendBytes(fd, request.substr(0, 2)));
  std::vector<std::string> busy;
  ASSERT_TRUE(waitFor([&] { return (busy = frame::busyFiles(daemon)).size() == 1; }, 10000));
  const pid_t child = pid_t(atoi(busy[0].c_str() + 5));
  ASSERT_EQ(kill(child, SIGUSR1), 0);
  ASSERT_TRUE(sendBytes(fd, request.substr(2)));
  ReadOutcome r = readUntilEof(fd, 20000);
  close(fd);
  EXPECT_EQ(r.bytes, wire::word(432)) << "the request in progress is answered";
  EXPECT_TRUE(waitFor([&] { return !processExists(child) || processState(child) == 'Z'; }, 20000)) << "then it ends";
  EXPECT_TRUE(waitFor([&] { return liveChildren(daemon.pid()).size() == size_t(kPool); }, 30000));
}

// The largest SocketTimeout still gives the master time to read a child's
// code words: no child is taken for dead after its request.
TEST(FramePreforkStart, TheLargestSocketTimeoutKeepsThePool) {
  DaemonRunner daemon;
  DaemonConfig config;
  config.extraLines = "PreFork=Yes\nMaxChildren=2\nSocketTimeout=4294967295\n";
  ASSERT_TRUE(daemon.start(config));
  std::vector<pid_t> pool;
  ASSERT_TRUE(waitFor([&] { return (pool = liveChildren(daemon.pid())).size() == 2u; }, 20000));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(exchange(daemon.unixEndpoint(), wire::word(2), 20000).reply.bytes, wire::word(432));
  EXPECT_TRUE(daemon.answersVersion(20000));
  EXPECT_EQ(liveChildren(daemon.pid()), pool);
  EXPECT_EQ(daemon.log().find("not responding"), std::string::npos) << daemon.log();
  EXPECT_EQ(daemon.stop(), 0);
  EXPECT_TRUE(daemon.sessionGone());
  daemon.expectNoSanitizerReport();
}

// A master killed outright leaves no child holding its sockets: each one
// notices and ends, and a new daemon can take the socket again.
TEST(FramePreforkStart, ChildrenOfAKilledMasterEnd) {
  DaemonRunner daemon;
  DaemonConfig config;
  config.extraLines = "PreFork=Yes\nMaxChildren=" + std::to_string(kPool) + "\n";
  // On its private socket alone: a child that serves a stray client when
  // the master dies ends through its write to the master instead.
  config.tcp = false;
  ASSERT_TRUE(daemon.start(config));
  std::vector<pid_t> pool;
  ASSERT_TRUE(waitFor([&] { return (pool = liveChildren(daemon.pid())).size() == size_t(kPool); }, 20000));
  ASSERT_EQ(kill(daemon.pid(), SIGKILL), 0);
  EXPECT_EQ(daemon.waitExit(20000), 128 + SIGKILL);
  for (pid_t child : pool) {
    EXPECT_TRUE(waitFor([&] { return processState(child) == 0 || processState(child) == 'Z'; }, 20000)) << child;
  }
  EXPECT_TRUE(waitFor([&] { return frame::occurrences(daemon.log(), "parent pipe closed, exiting!") == pool.size(); },
                      20000))
      << daemon.log();
  // The UNIX socket file the killed master left is taken over: nobody
  // listens there any more.
  DaemonRunner next;
  DaemonConfig same = config;
  same.unixSocketPath = daemon.unixPath();
  EXPECT_TRUE(next.start(same)) << next.log();
  EXPECT_EQ(next.stop(), 0);
  daemon.expectNoSanitizerReport();
  next.expectNoSanitizerReport();
}

TEST(FramePreforkStart, APoolThatCannotBeMadeStopsTheChildrenItStarted) {
  DaemonRunner daemon;
  DaemonConfig config;
  // Each child costs the master two pipe ends: the descriptors run out
  // part of the way through the pool.
  config.descriptorLimit = 40;
  config.extraLines = "PreFork=Yes\nMaxChildren=64\n";
  daemon.writeIni(config);
  EXPECT_EQ(daemon.run({"-ini=" + daemon.iniPath()}), 64);
  const std::string log = daemon.log();
  EXPECT_NE(log.find("Cannot create pipe for communication with scanning childs ("), std::string::npos) << log;
  EXPECT_NE(log.find("Child creation error, exiting..."), std::string::npos) << log;
  EXPECT_TRUE(daemon.sessionGone()) << "the children it started are gone";
  EXPECT_EQ(readWholeFile(daemon.pidPath()), "");
  daemon.expectNoSanitizerReport();
}

}  // namespace
