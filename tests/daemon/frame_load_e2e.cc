// vexord under load in both serving modes: a thousand clients at once get
// their whole replies, children killed, stopped or crashing meanwhile cost
// only their own clients, and a pool of one child carries nothing from one
// request to the next.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <thread>

#include "daemon_runner.h"
#include "frame_e2e_util.h"
#include "hex_text.h"
#include "process_info.h"
#include "scan_request.h"
#include "standard_test_file.h"

namespace {

std::set<std::string> filesIn(const std::string& dir) {
  std::set<std::string> names;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return names;
  while (dirent* e = readdir(d)) names.insert(e->d_name);
  closedir(d);
  return names;
}

// Enough descriptors for a thousand connections at once.
void raiseDescriptorLimit() {
  struct rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
}

struct Mode {
  bool prefork;
  int children;
  // The time-outs: short where the watchdog has to act within the test.
  int timeout;
};

std::ostream& operator<<(std::ostream& out, const Mode& m) {
  return out << (m.prefork ? "pre-fork" : "fork") << " x" << m.children;
}

class FrameLoad : public ::testing::TestWithParam<Mode> {
 protected:
  void SetUp() override {
    raiseDescriptorLimit();
    clean = daemon.dir().writeFile("clean.txt", "nothing to see here");
    infected = daemon.dir().writeFile("infected.com", standardTestFile());
    DaemonConfig config;
    config.extraLines = std::string("PreFork=") + (GetParam().prefork ? "Yes" : "No") +
                        "\nMaxChildren=" + std::to_string(GetParam().children) +
                        "\nListeningQueue=1024\nSocketTimeout=" + std::to_string(GetParam().timeout) +
                        "\nFileTimeout=" + std::to_string(GetParam().timeout) + "\nBusyFile=" +
                        daemon.dir().path("busy") + "\n";
    ASSERT_TRUE(daemon.start(config));
    kinds = {
        wire::word(2),
        wire::word(3),
        wire::scanRequest(ScanOption::ReturnVirusLines | ScanOption::ReturnStatistics, "data.com", standardTestFile()),
        wire::scanRequest(0, "data.txt", std::string(3000, 'x')),
        wire::scanRequest(ScanOption::ReturnVirusLines, infected, ""),
        wire::scanRequest(ScanOption::ReturnStatistics, clean, "")};
    // Each kind's reply, asked once on its own.
    for (const std::string& request : kinds) {
      Exchange x = exchange(daemon.unixEndpoint(), request, 30000);
      ASSERT_TRUE(x.reply.eof);
      ASSERT_FALSE(x.reply.bytes.empty());
      expected.push_back(x.reply.bytes);
    }
    ASSERT_NE(expected[2], expected[3]) << "an infected and a clean reply differ";
    settle();
    descriptors = openDescriptorCount(daemon.pid());
    files = filesIn(daemon.dir().root());
  }
  // Until only the pool (or no child) is left.
  void settle() {
    const size_t pool = GetParam().prefork ? size_t(GetParam().children) : 0;
    EXPECT_TRUE(waitFor([&] { return liveChildren(daemon.pid()).size() == pool; }, 60000));
  }
  void TearDown() override {
    if (HasFatalFailure()) return;
    settle();
    EXPECT_TRUE(noZombies(daemon.pid()));
    EXPECT_EQ(openDescriptorCount(daemon.pid()), descriptors);
    std::set<std::string> now = filesIn(daemon.dir().root());
    now.erase("vexord.log");
    files.erase("vexord.log");
    EXPECT_EQ(now, files) << "no busy or temporary file left";
    EXPECT_EQ(daemon.stop(), 0);
    EXPECT_TRUE(daemon.sessionGone());
    daemon.expectNoSanitizerReport();
  }
  std::vector<LoadRequest> mixed(int count) {
    std::vector<LoadRequest> requests;
    for (int i = 0; i < count; ++i)
      requests.push_back({i % 2 ? daemon.tcpEndpoint() : daemon.unixEndpoint(), kinds[i % kinds.size()]});
    return requests;
  }

  DaemonRunner daemon;
  std::string clean;
  std::string infected;
  std::vector<std::string> kinds;
  std::vector<std::string> expected;
  int descriptors = 0;
  std::set<std::string> files;
};

TEST_P(FrameLoad, AThousandClientsAtOnceGetTheirWholeReplies) {
  std::vector<Exchange> replies = exchangeAll(mixed(1000), 240000);
  int wrong = 0;
  for (size_t i = 0; i < replies.size(); ++i) {
    if (replies[i].reply.eof && replies[i].reply.bytes == expected[i % kinds.size()]) continue;
    if (++wrong <= 5) ADD_FAILURE() << "request " << i << ": " << hexBytes(replies[i].reply.bytes.substr(0, 32));
  }
  EXPECT_EQ(wrong, 0);
}

class FrameLoadFaults : public FrameLoad {};

TEST_P(FrameLoadFaults, ChildrenThatDieUnderLoadCostOnlyTheirClients) {
  std::vector<LoadRequest> requests = mixed(400);
  // A few clients whose scans crash their child, and a few whose scans run
  // to the file time-out: children that live long enough to be signalled
  // (the others each serve one request in a moment).
  const std::string endless = wire::scanRequest(0, "endless.bin", frame::triggerContainer(frame::kTriggerEndless));
  const std::string timedOut = exchange(daemon.unixEndpoint(), endless, 60000).reply.bytes;
  ASSERT_FALSE(timedOut.empty());
  auto crashes = [](size_t i) { return i % 50 == 0; };
  auto endures = [](size_t i) { return i % 100 == 25; };
  for (size_t i = 0; i < requests.size(); ++i) {
    if (crashes(i))
      requests[i].request = wire::scanRequest(0, "crash.bin", frame::triggerContainer(frame::kTriggerCrash));
    if (endures(i)) requests[i].request = endless;
  }
  std::vector<Exchange> replies;
  std::atomic<size_t> finished(0);
  std::atomic<bool> loadDone(false);
  std::thread load([&] {
    replies = exchangeAll(requests, 240000, &finished);
    loadDone = true;
  });
  // Meanwhile children are killed and stopped from outside, in three rounds
  // spread over the load, each on children not signalled before.
  std::vector<pid_t> signalled;
  std::vector<pid_t> stopped;
  int signals = 0;
  // The child signalled, 0 when the load ended first.
  auto signalAChild = [&](int signal, size_t afterFinished) -> pid_t {
    pid_t target = 0;
    EXPECT_TRUE(waitFor(
        [&] {
          if (loadDone) return true;
          if (finished < afterFinished) return false;
          for (pid_t c : liveChildren(daemon.pid()))
            if (std::find(signalled.begin(), signalled.end(), c) == signalled.end()) target = c;
          return target != 0;
        },
        120000));
    if (target == 0) return 0;
    signalled.push_back(target);
    if (kill(target, signal) != 0) return 0;
    ++signals;
    return target;
  };
  for (size_t round = 0; round < 3; ++round) {
    const size_t afterFinished = round * requests.size() / 4;
    signalAChild(SIGKILL, afterFinished);
    const pid_t held = signalAChild(SIGSTOP, afterFinished);
    if (held == 0) continue;
    // A child of one request may have ended before the signal came.
    waitFor(
        [&] {
          const char state = processState(held);
          return state == 'T' || state == 'Z' || state == 0;
        },
        5000);
    if (processState(held) == 'T') stopped.push_back(held);
  }
  load.join();
  EXPECT_GT(signals, 0) << "the load ended before a child was seen";
  // Each signalled child costs at most the one client it serves; a crashed
  // child answers nothing.
  int lost = 0;
  int crashed = 0;
  for (size_t i = 0; i < replies.size(); ++i) {
    const std::string& bytes = replies[i].reply.bytes;
    EXPECT_TRUE(replies[i].reply.eof) << i;
    if (crashes(i)) {
      ++crashed;
      EXPECT_EQ(bytes, "") << "a crashed child answers nothing";
      continue;
    }
    // A child killed or stopped while it wrote leaves a part of the reply.
    const std::string& whole = endures(i) ? timedOut : expected[i % kinds.size()];
    if (bytes == whole) continue;
    ++lost;
    EXPECT_EQ(bytes, whole.substr(0, bytes.size())) << i;
  }
  EXPECT_LE(lost, signals) << "of " << replies.size() - size_t(crashed) << " clients whose child did not crash";
  // The stopped ones go at the watchdog's limit (a stopped idle pre-forked
  // child is found out when it is next given a request); the daemon serves on.
  if (!GetParam().prefork) {
    for (pid_t p : stopped) {
      const std::string line = "Child with pid " + std::to_string(p) + " died, SIGKILL was sent!";
      EXPECT_TRUE(waitFor([&] { return daemon.log().find(line) != std::string::npos; }, 60000)) << line;
    }
  }
  EXPECT_TRUE(daemon.answersVersion(30000));
  if (GetParam().prefork) {
    EXPECT_NE(daemon.log().find("Replacing dead child with new one..."), std::string::npos);
  }
}

std::string modeName(const ::testing::TestParamInfo<Mode>& info) {
  return std::string(info.param.prefork ? "PreFork" : "Fork") + std::to_string(info.param.children);
}

INSTANTIATE_TEST_SUITE_P(Modes, FrameLoad,
                         ::testing::Values(Mode{false, 4, 30}, Mode{false, 16, 30}, Mode{true, 4, 30},
                                           Mode{true, 16, 30}),
                         modeName);
// The watchdog's limit is 2 x (3 + 3) seconds here.
INSTANTIATE_TEST_SUITE_P(Modes, FrameLoadFaults, ::testing::Values(Mode{false, 4, 3}, Mode{true, 4, 3}), modeName);

TEST(FrameLoadPool, OneChildCarriesNothingFromOneRequestToTheNext) {
  DaemonRunner daemon;
  DaemonConfig config;
  config.extraLines = "PreFork=Yes\nMaxChildren=1\n";
  ASSERT_TRUE(daemon.start(config));
  const std::vector<std::string> kinds = {
      wire::scanRequest(ScanOption::ReturnVirusLines | ScanOption::ReturnStatistics, "v.com", standardTestFile()),
      wire::scanRequest(0, "c.txt", "clean"),
      wire::scanRequest(ScanOption::ReturnStatistics, "c.txt", "clean"),
      wire::scanRequest(ScanOption::ReturnVirusLines | ScanOption::ReturnVirusCodes, "v.com", standardTestFile()),
      wire::word(9),
  };
  std::vector<std::string> expected;
  for (const std::string& k : kinds) expected.push_back(exchange(daemon.unixEndpoint(), k, 30000).reply.bytes);
  const pid_t child = liveChildren(daemon.pid()).at(0);
  int wrong = 0;
  const int kRequests = 10000;
  for (int i = 0; i < kRequests; ++i) {
    const size_t k = size_t(i * 7 % 5);
    Exchange x = exchange(i % 2 ? daemon.tcpEndpoint() : daemon.unixEndpoint(), kinds[k], 30000);
    if (x.reply.bytes != expected[k] && ++wrong <= 5) ADD_FAILURE() << "request " << i << " of kind " << k;
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(liveChildren(daemon.pid()), std::vector<pid_t>{child}) << "one child served them all";
  EXPECT_EQ(daemon.stop(), 0);
  daemon.expectNoSanitizerReport();
}

}  // namespace
