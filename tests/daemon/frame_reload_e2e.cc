// vexord's reload on SIGHUP and its shutdown under load, in both serving
// modes: unchanged sockets stay open, changed ones are made anew, added
// ones are served, the pid file follows, the mode can flip, a bad
// configuration ends the daemon cleanly, and SIGTERM loses no accepted
// request.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <sstream>
#include <thread>

#include "daemon_runner.h"
#include "frame_e2e_util.h"
#include "hex_text.h"
#include "process_info.h"
#include "scan_request.h"

namespace {

using frame::occurrences;
using frame::pathExists;

DaemonConfig modeConfig(bool prefork, const std::string& more = "") {
  DaemonConfig config;
  config.extraLines = std::string("PreFork=") + (prefork ? "Yes" : "No") + "\nMaxChildren=4\nSocketTimeout=5\n" + more;
  return config;
}

// Sends SIGHUP and waits until the reload is logged for the n-th time and
// the daemon answers again.
bool reload(DaemonRunner& daemon, size_t n) {
  kill(daemon.pid(), SIGHUP);
  return waitFor([&] { return occurrences(daemon.log(), "SIGHUP received, reloading...") >= n; }, 30000) &&
         waitFor([&] { return daemon.answersVersion(5000); }, 30000);
}

class FrameReload : public ::testing::TestWithParam<bool> {
 protected:
  void TearDown() override { daemon.expectNoSanitizerReport(); }
  DaemonRunner daemon;
};

TEST_P(FrameReload, UnchangedSocketsStayOpenUnderLoad) {
  ASSERT_TRUE(daemon.start(modeConfig(GetParam())));
  std::atomic<bool> done(false);
  std::atomic<int> failed(0);
  std::atomic<int> served(0);
  std::string firstFailure;  // written by the client thread, read after join
  std::thread client([&] {
    for (int i = 0; !done; ++i) {
      const Endpoint where = i % 2 ? daemon.tcpEndpoint() : daemon.unixEndpoint();
      Exchange x = exchange(where, wire::word(2), 30000);
      const bool ok = x.connected && x.reply.bytes == wire::word(432);
      (ok ? served : failed)++;
      if (!ok && firstFailure.empty())
        firstFailure = std::string(i % 2 ? "TCP" : "UNIX") + (x.connected ? " connected" : " refused") +
                       (x.sent ? ", sent" : ", not sent") + ", " + std::to_string(x.reply.bytes.size()) +
                       " reply bytes" + (x.reply.eof ? ", EOF" : "") + (x.reply.timedOut ? ", timed out" : "") +
                       (x.reply.error ? ", read error" : "");
    }
  });
  // The client thread is stopped and joined before any verdict.
  bool reloaded = true;
  for (size_t n = 1; n <= 3 && reloaded; ++n) reloaded = reload(daemon, n);
  done = true;
  client.join();
  ASSERT_TRUE(reloaded);
  EXPECT_EQ(failed, 0) << "of " << (served + failed) << " requests; the first: " << firstFailure;
  EXPECT_GT(served, 0);
  EXPECT_EQ(daemon.stop(), 0);
}

TEST_P(FrameReload, ChangedPortModeAndPidFileAreFollowed) {
  ASSERT_TRUE(daemon.start(modeConfig(GetParam())));
  const uint16_t oldPort = daemon.port();
  const std::string oldPid = daemon.pidPath();
  DaemonConfig changed = modeConfig(GetParam());
  changed.port = DaemonRunner::freePort();
  changed.unixMode = "0660";
  // The new pid file goes elsewhere.
  const std::string newPid = daemon.dir().path("moved.pid");
  changed.pidFile = newPid;
  daemon.writeIni(changed);
  ASSERT_TRUE(reload(daemon, 1));
  EXPECT_TRUE(exchange(daemon.tcpEndpoint(), wire::word(2), 20000).reply.bytes == wire::word(432));
  Endpoint old;
  old.port = oldPort;
  EXPECT_FALSE(exchange(old, wire::word(2), 5000).connected) << "the old port is closed";
  struct stat info;
  ASSERT_EQ(lstat(daemon.unixPath().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0660u);
  EXPECT_TRUE(waitFor([&] { return !pathExists(oldPid) && pathExists(newPid); }, 20000));
  std::istringstream lines(readWholeFile(newPid));
  std::string first;
  std::getline(lines, first);
  EXPECT_EQ(first, std::to_string(daemon.pid()));
  EXPECT_EQ(daemon.stop(), 0);
  EXPECT_FALSE(pathExists(newPid));
}

TEST_P(FrameReload, ASocketAddedAtReloadIsServed) {
  DaemonConfig tcpOnly = modeConfig(GetParam());
  tcpOnly.unixSocket = false;
  ASSERT_TRUE(daemon.start(tcpOnly));
  EXPECT_FALSE(exchange(daemon.unixEndpoint(), wire::word(2), 5000).connected);
  daemon.writeIni(modeConfig(GetParam()));
  ASSERT_TRUE(reload(daemon, 1));
  for (const Endpoint& where : {daemon.tcpEndpoint(), daemon.unixEndpoint()}) {
    for (int i = 0; i < 3; ++i) EXPECT_EQ(exchange(where, wire::word(2), 20000).reply.bytes, wire::word(432)) << i;
  }
  EXPECT_EQ(daemon.stop(), 0);
}

TEST_P(FrameReload, AStormOfHangupsIsSurvived) {
  ASSERT_TRUE(daemon.start(modeConfig(GetParam())));
  for (int i = 0; i < 20; ++i) kill(daemon.pid(), SIGHUP);
  EXPECT_TRUE(waitFor([&] { return occurrences(daemon.log(), "SIGHUP received, reloading...") >= 1; }, 30000));
  EXPECT_TRUE(daemon.answersVersion(30000));
  // Once it is calm again the pool (or none) is there.
  const size_t expected = GetParam() ? 4 : 0;
  EXPECT_TRUE(waitFor([&] { return liveChildren(daemon.pid()).size() == expected && daemon.answersVersion(5000); }, 30000));
  EXPECT_EQ(daemon.stop(), 0);
  EXPECT_TRUE(daemon.sessionGone());
}

TEST_P(FrameReload, TheModeFlips) {
  ASSERT_TRUE(daemon.start(modeConfig(GetParam())));
  daemon.writeIni(modeConfig(!GetParam()));
  ASSERT_TRUE(reload(daemon, 1));
  const size_t expected = GetParam() ? 0 : 4;
  EXPECT_TRUE(waitFor([&] { return liveChildren(daemon.pid()).size() == expected; }, 30000));
  EXPECT_TRUE(daemon.answersVersion(20000));
  EXPECT_EQ(daemon.stop(), 0);
  EXPECT_TRUE(daemon.sessionGone());
}

TEST_P(FrameReload, ABadConfigurationEndsTheDaemonCleanly) {
  // Without its INI file the daemon logs where the defaults say (the system
  // log), so only the end is looked at there.
  const struct {
    const char* what;
    bool remove;
    std::string virusBase;
    const char* message;
  } cases[] = {
      {"the INI file is gone", true, "", ""},
      {"no bases any more", false, "/nonexistent/*.vdb", "no virus bases loaded!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DaemonRunner d;
    ASSERT_TRUE(d.start(modeConfig(GetParam())));
    if (c.remove) {
      unlink(d.iniPath().c_str());
    } else {
      DaemonConfig bad = modeConfig(GetParam());
      bad.virusBase = c.virusBase;
      d.writeIni(bad);
    }
    kill(d.pid(), SIGHUP);
    EXPECT_EQ(d.waitExit(60000), 0);
    EXPECT_NE(d.log().find(c.message), std::string::npos) << d.log();
    EXPECT_FALSE(pathExists(d.pidPath()));
    EXPECT_FALSE(pathExists(d.unixPath()));
    EXPECT_TRUE(d.sessionGone());
    d.expectNoSanitizerReport();
  }
}

TEST_P(FrameReload, SigtermUnderLoadLosesNoAcceptedRequest) {
  ASSERT_TRUE(daemon.start(modeConfig(GetParam())));
  const std::string bases = exchange(daemon.unixEndpoint(), wire::word(3), 30000).reply.bytes;
  ASSERT_EQ(bases.substr(0, 4), wire::word(1));
  std::vector<LoadRequest> requests;
  std::vector<std::string> expected;
  for (int i = 0; i < 300; ++i) {
    const Endpoint where = i % 2 ? daemon.tcpEndpoint() : daemon.unixEndpoint();
    requests.push_back({where, i % 2 ? wire::scanRequest(0, "c.txt", std::string(20000, 'c')) : wire::word(3)});
    expected.push_back(i % 2 ? wire::word(ScanResultCode::NothingLeft) : bases);
  }
  std::vector<Exchange> replies;
  std::atomic<size_t> finished(0);
  std::thread load([&] { replies = exchangeAll(requests, 120000, &finished); });
  // Once the load is under way.
  const bool underWay = waitFor([&] { return finished >= 20; }, 60000);
  kill(daemon.pid(), SIGTERM);
  load.join();
  ASSERT_TRUE(underWay);
  EXPECT_EQ(daemon.waitExit(60000), 0);
  // A connection the daemon never took is refused, or reset when its
  // listening socket closes; one it took gets its whole reply. A clean end
  // with less is a request that was accepted and then dropped.
  int complete = 0;
  for (size_t i = 0; i < replies.size(); ++i) {
    const Exchange& x = replies[i];
    if (!x.connected || (x.reply.reset && x.reply.bytes.empty())) continue;
    ++complete;
    EXPECT_TRUE(x.reply.eof && !x.reply.reset && x.reply.bytes == expected[i])
        << "request " << i << (x.sent ? ", sent" : ", not sent") << ", " << x.reply.bytes.size() << " reply bytes"
        << (x.reply.eof ? (x.reply.reset ? ", reset" : ", closed") : "") << (x.reply.timedOut ? ", timed out" : "")
        << (x.reply.error ? ", read error" : "") << ": " << hexBytes(x.reply.bytes.substr(0, 16));
  }
  EXPECT_GT(complete, 0);
  EXPECT_EQ(occurrences(daemon.log(), "Shutting down daemon (signal 15 received)..."), 1u);
  EXPECT_FALSE(pathExists(daemon.pidPath()));
  EXPECT_FALSE(pathExists(daemon.unixPath()));
  EXPECT_TRUE(daemon.sessionGone());
}

INSTANTIATE_TEST_SUITE_P(BothModes, FrameReload, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "PreFork" : "Fork"; });

TEST(FrameReloadFork, AHangupWhileWaitingForASlotReloadsAfterTheChildren) {
  DaemonRunner daemon;
  ASSERT_TRUE(daemon.start(modeConfig(false, "MaxChildren=1\nSocketTimeout=3\n")));
  ASSERT_TRUE(waitFor([&] { return childrenOf(daemon.pid()).empty(); }, 20000));
  int held = connectUnix(daemon.unixPath());
  ASSERT_GE(held, 0);
  ASSERT_TRUE(waitFor([&] { return liveChildren(daemon.pid()).size() == 1; }, 20000));
  // The second client waits in the backlog once its connect has returned.
  int queued = connectTcp(daemon.port());
  ASSERT_GE(queued, 0);
  ASSERT_TRUE(sendBytes(queued, wire::word(2)));
  kill(daemon.pid(), SIGHUP);
  EXPECT_EQ(readUntilEof(queued, 30000).bytes, wire::word(432)) << "the queued client is served after the reload";
  close(queued);
  EXPECT_TRUE(readUntilEof(held, 20000).eof);
  close(held);
  EXPECT_NE(daemon.log().find("Children: 1, waiting..."), std::string::npos) << daemon.log();
  EXPECT_NE(daemon.log().find("SIGHUP received, reloading..."), std::string::npos);
  EXPECT_EQ(daemon.stop(), 0);
  daemon.expectNoSanitizerReport();
}

}  // namespace
