// vexord from start to stop: every start-up failure ends with its message
// and its status, the pid file of a foreground and of a detached run, the
// user switch, and a clean end at SIGTERM.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "daemon_runner.h"
#include "frame_e2e_util.h"
#include "process_info.h"

namespace {

using frame::occurrences;
using frame::pathExists;

const int kStartFailed = 255;
const int kNoSockets = 64;

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) out.push_back(line);
  return out;
}

struct FailureCase {
  const char* what;
  std::string extraLines;  // appended to the [Daemon] section
  std::string engineFile;
  std::string virusBase;
  std::vector<std::string> args;
  bool writeIni;
  const char* expected;    // in the output
};

TEST(FrameStartup, EveryFailureEndsWithItsMessageAndStatus255) {
  const FailureCase cases[] = {
      {"no INI file", "", "vexor32.dll", "", {}, false, "Error reading "},
      {"no engine module", "", "no-such-engine.dll", "", {}, true, "no-such-engine.dll"},
      {"a module without the entry", "", "vexor32-noexport.dll", "", {}, true, "vexor32-noexport.dll"},
      {"no bases", "", "vexor32.dll", "/nonexistent/*.vdb", {}, true, "no virus bases loaded!"},
      {"help", "", "vexor32.dll", "", {"-?"}, true, "Command line for starting Vexor daemon:"},
      {"unknown user", "User=no-such-user-here\n", "vexor32.dll", "", {}, true,
       "Can not get information about user 'no-such-user-here'!"},
      {"no children", "MaxChildren=0\n", "vexor32.dll", "", {}, true, "MaxChildren is 0"},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.what);
    DaemonRunner daemon;
    DaemonConfig config;
    config.engineFile = c.engineFile;
    config.extraLines = c.extraLines;
    config.virusBase = c.virusBase;
    if (c.writeIni) daemon.writeIni(config);
    std::vector<std::string> args = {"-ini=" + daemon.iniPath()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(daemon.run(args), kStartFailed);
    const std::string all = daemon.output() + daemon.log();
    EXPECT_NE(all.find(c.expected), std::string::npos) << all;
    EXPECT_FALSE(pathExists(daemon.pidPath()));
    EXPECT_FALSE(pathExists(daemon.unixPath()));
    daemon.expectNoSanitizerReport();
  }
}

TEST(FrameStartup, HelpDoesNotStartTheEngine) {
  DaemonRunner daemon;
  daemon.writeIni(DaemonConfig());
  EXPECT_EQ(daemon.run({"-ini=" + daemon.iniPath(), "-help"}), kStartFailed);
  EXPECT_EQ(daemon.output().find("Loading"), std::string::npos) << daemon.output();
  EXPECT_NE(daemon.output().find("-?, -help - display help."), std::string::npos) << daemon.output();
  daemon.expectNoSanitizerReport();
}

TEST(FrameStartup, NoSocketGives64) {
  DaemonRunner daemon;
  DaemonConfig config;
  config.tcp = false;
  config.unixSocket = false;
  config.extraLines = "Socket=" + daemon.dir().path("missing-dir/sock") + " 0600\n";
  daemon.writeIni(config);
  EXPECT_EQ(daemon.run({"-ini=" + daemon.iniPath()}), kNoSockets);
  EXPECT_NE(daemon.log().find("No valid sockets created!"), std::string::npos) << daemon.log();
  EXPECT_FALSE(pathExists(daemon.pidPath()));
  daemon.expectNoSanitizerReport();
}

TEST(FrameStartup, ForegroundPidFileAndCleanEndAtSigterm) {
  DaemonRunner daemon;
  ASSERT_TRUE(daemon.start());
  const std::vector<std::string> pid = lines(readWholeFile(daemon.pidPath()));
  ASSERT_EQ(pid.size(), 3u) << "the id and one line per socket";
  EXPECT_EQ(pid[0], std::to_string(daemon.pid()));
  EXPECT_EQ(pid[1], daemon.unixPath()) << "UNIX entries open first";
  EXPECT_EQ(pid[2], "127.0.0.1:" + std::to_string(daemon.port()));
  const std::string listing = "Daemon is installed, active interfaces:  " + daemon.unixPath() + "  127.0.0.1:" +
                              std::to_string(daemon.port());
  EXPECT_NE(daemon.log().find(listing), std::string::npos) << daemon.log();
  // The built module carries its version where the daemon reads it.
  EXPECT_NE(daemon.log().find("Engine version: 4.32.2\n"), std::string::npos) << daemon.log();
  // A second signal while the first is handled is announced no more.
  kill(daemon.pid(), SIGTERM);
  kill(daemon.pid(), SIGINT);
  EXPECT_EQ(daemon.waitExit(60000), 0);
  EXPECT_EQ(occurrences(daemon.log(), "Shutting down daemon (signal"), 1u) << daemon.log();
  EXPECT_FALSE(pathExists(daemon.pidPath()));
  EXPECT_FALSE(pathExists(daemon.unixPath()));
  EXPECT_TRUE(daemon.sessionGone());
  daemon.expectNoSanitizerReport();
}

// Started with a umask of 0, the daemon still makes a pid file that only
// its owner may write.
TEST(FrameStartup, ThePidFileIsWritableByItsOwnerAlone) {
  DaemonRunner daemon;
  DaemonConfig config;
  config.umaskValue = 0;
  ASSERT_TRUE(daemon.start(config));
  struct stat info;
  ASSERT_EQ(stat(daemon.pidPath().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);
  EXPECT_EQ(daemon.stop(), 0);
  daemon.expectNoSanitizerReport();
}

TEST(FrameStartup, InvalidIniLinesAreReportedAndTheDaemonRuns) {
  DaemonRunner daemon;
  DaemonConfig config;
  config.extraLines = "NoSuchKey=1\nMaxChildren=lots\n";
  ASSERT_TRUE(daemon.start(config));
  EXPECT_EQ(daemon.stop(), 0);
  const std::string log = daemon.log();
  EXPECT_EQ(occurrences(log, "Invalid line in INI-file: "), 2u) << log;
  daemon.expectNoSanitizerReport();
}

TEST(FrameStartup, DetachedRunWritesTheChildsPidAndCleansUp) {
  DaemonRunner daemon;
  DaemonConfig config;
  config.foreground = false;
  daemon.writeIni(config);
  ASSERT_EQ(daemon.run({"-ini=" + daemon.iniPath()}), 0) << daemon.output();
  ASSERT_TRUE(waitFor([&] { return daemon.answersVersion(1000); }, 60000)) << daemon.log();
  const std::vector<std::string> pid = lines(readWholeFile(daemon.pidPath()));
  ASSERT_EQ(pid.size(), 3u);
  const pid_t served = pid_t(atoi(pid[0].c_str()));
  ASSERT_GT(served, 0);
  EXPECT_NE(served, daemon.pid()) << "the detached child serves";
  EXPECT_EQ(getsid(served), served) << "in a session of its own";
  // Nothing of the daemon is left on a terminal or the runner's output.
  for (int fd = 0; fd <= 2; ++fd) {
    char target[256] = {};
    std::string link = "/proc/" + std::to_string(served) + "/fd/" + std::to_string(fd);
    ASSERT_GT(readlink(link.c_str(), target, sizeof target - 1), 0) << fd;
    EXPECT_STREQ(target, "/dev/null") << fd;
  }
  ASSERT_EQ(kill(served, SIGTERM), 0);
  EXPECT_TRUE(waitFor([&] { return !processExists(served); }, 60000));
  EXPECT_FALSE(pathExists(daemon.pidPath()));
  EXPECT_FALSE(pathExists(daemon.unixPath()));
  daemon.expectNoSanitizerReport();
}

TEST(FrameStartup, WithoutAPidFileTheDaemonServesInTheForeground) {
  DaemonRunner daemon;
  DaemonConfig config;
  config.foreground = false;
  // Answers on a UNIX socket are this daemon's: a picked TCP port may be
  // another test's by now.
  config.tcp = false;
  config.pidFile = daemon.dir().path("no-such-dir/vexord.pid");
  daemon.writeIni(config);
  ASSERT_TRUE(daemon.spawn({"-ini=" + daemon.iniPath()}));
  ASSERT_TRUE(daemon.waitUntilAnswering(60000)) << daemon.log();
  EXPECT_NE(daemon.log().find("Can not create pid-file!"), std::string::npos) << daemon.log();
  // The child it had detached is gone; the started process serves alone.
  EXPECT_TRUE(waitFor([&] { return childrenOf(daemon.pid()).empty(); }, 20000));
  EXPECT_EQ(daemon.stop(), 0);
  EXPECT_FALSE(pathExists(daemon.unixPath()));
  EXPECT_TRUE(daemon.sessionGone());
  daemon.expectNoSanitizerReport();
}

// A starter that left signals blocked (a thread that waits for signals of
// its own, say) does not make the daemon deaf to them.
TEST(FrameStartup, SignalsBlockedByTheStarterStillReloadAndStop) {
  DaemonRunner daemon;
  DaemonConfig config;
  config.blockedSignals = {SIGHUP, SIGTERM, SIGCHLD};
  ASSERT_TRUE(daemon.start(config));
  ASSERT_EQ(kill(daemon.pid(), SIGHUP), 0);
  EXPECT_TRUE(waitFor([&] { return daemon.log().find("SIGHUP received, reloading...") != std::string::npos; }, 20000))
      << daemon.log();
  EXPECT_TRUE(daemon.waitUntilAnswering(20000));
  EXPECT_EQ(daemon.stop(SIGTERM, 20000), 0);
  EXPECT_FALSE(pathExists(daemon.pidPath()));
  EXPECT_FALSE(pathExists(daemon.unixPath()));
  daemon.expectNoSanitizerReport();
}

// Whatever stands at the pid file's path that is not a regular file is left
// as it is: the daemon says so and serves without a pid file.
TEST(FrameStartup, APidFileThatIsALinkOrAFifoIsNeitherFollowedNorWaitedFor) {
  const char kPrecious[] = "not a pid file\n";
  for (const bool link : {true, false}) {
    SCOPED_TRACE(link ? "a link" : "a FIFO");
    DaemonRunner daemon;
    const std::string target = daemon.dir().writeFile("precious", kPrecious);
    if (link) {
      ASSERT_EQ(symlink(target.c_str(), daemon.pidPath().c_str()), 0);
    } else {
      ASSERT_EQ(mkfifo(daemon.pidPath().c_str(), 0600), 0);
    }
    // Answers on a UNIX socket are this daemon's: a picked TCP port may be
    // another test's by now.
    DaemonConfig config;
    config.tcp = false;
    daemon.writeIni(config);
    ASSERT_TRUE(daemon.spawn({"-ini=" + daemon.iniPath()}));
    ASSERT_TRUE(daemon.waitUntilAnswering(20000)) << daemon.log();
    EXPECT_NE(daemon.log().find("Can not create pid-file!"), std::string::npos) << daemon.log();
    EXPECT_EQ(daemon.stop(), 0);
    EXPECT_EQ(readWholeFile(target), kPrecious);
    struct stat info;
    ASSERT_EQ(lstat(daemon.pidPath().c_str(), &info), 0) << "left in place";
    EXPECT_TRUE(link ? S_ISLNK(info.st_mode) : S_ISFIFO(info.st_mode));
    EXPECT_FALSE(pathExists(daemon.unixPath()));
    daemon.expectNoSanitizerReport();
  }
}

TEST(FrameStartup, UserSwitchDropsRootsGroups) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to switch";
  DaemonRunner daemon;
  // The unprivileged user must reach the log, the pid file and the socket.
  ASSERT_EQ(chmod(daemon.dir().root().c_str(), 0777), 0);
  DaemonConfig config;
  config.unixSocket = false;
  config.extraLines = "User=nobody\n";
  ASSERT_TRUE(daemon.start(config));
  EXPECT_EQ(statusField(daemon.pid(), "Uid").find("\t0\t"), std::string::npos) << statusField(daemon.pid(), "Uid");
  std::istringstream groups(statusField(daemon.pid(), "Groups"));
  for (std::string g; groups >> g;) EXPECT_NE(g, "0") << "root's group survived";
  EXPECT_EQ(daemon.stop(), 0);
  daemon.expectNoSanitizerReport();
}

}  // namespace
