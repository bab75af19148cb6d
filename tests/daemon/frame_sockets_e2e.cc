// vexord's listening sockets: TCP on several addresses, the UNIX socket's
// mode, and what may and may not be replaced at the UNIX socket's path.
#include <gtest/gtest.h>

#include <errno.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <vector>

#include "daemon_runner.h"

namespace {

// Runs the daemon with one socket setup per test and judges it from outside, by the endpoints that
// answer, the exit status, the log and the file system. Tests that expect service go through
// start, a probe and stop; those that expect a refusal write the INI file and use run, whose
// result must be kNoSockets. The refusal tests switch TCP off, so that the UNIX socket is the only
// one configured and its failure leaves the daemon with none.
const int kNoSockets = 64;

// A socket file that nobody serves: bound, never listened on, closed.
bool makeStaleSocket(const std::string& path) {
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_un address;
  memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  // Copying at most one byte less than the field, after the memset, keeps the path NUL-terminated.
  strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  bool ok = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  // Closing does not remove the bound name: the socket file stays, and a connect to it is refused
  // because no process listens.
  close(fd);
  return ok;
}

// A refused connection and a wrong reply both give false, so a false result alone does not tell
// which of them happened.
bool answersOn(const std::string& address, uint16_t port) {
  Endpoint e;
  e.port = port;
  e.address = address;
  Exchange x = exchange(e, wire::word(2), 20000);
  return x.connected && x.reply.bytes == wire::word(432);
}

mode_t modeOf(const std::string& path) {
  struct stat info;
  // lstat looks at the path itself and not at a link's target. A result of 0 means that nothing
  // could be examined there, since an existing file has type bits in its mode.
  return lstat(path.c_str(), &info) == 0 ? info.st_mode : 0;
}

TEST(FrameSockets, TcpOnSeveralAddresses) {
  DaemonRunner daemon;
  DaemonConfig config;
  config.unixSocket = false;
  config.tcpAddresses = {"127.0.0.1", "127.0.0.2"};
  ASSERT_TRUE(daemon.start(config));
  EXPECT_TRUE(answersOn("127.0.0.1", daemon.port()));
  EXPECT_TRUE(answersOn("127.0.0.2", daemon.port()));
  EXPECT_FALSE(answersOn("127.0.0.3", daemon.port())) << "only the configured addresses";
  EXPECT_EQ(daemon.stop(), 0);
  daemon.expectNoSanitizerReport();
}

TEST(FrameSockets, UnixSocketHasItsConfiguredMode) {
  for (const char* mode : {"0600", "0660", "0666"}) {
    SCOPED_TRACE(mode);
    DaemonRunner daemon;
    DaemonConfig config;
    config.tcp = false;
    config.unixMode = mode;
    ASSERT_TRUE(daemon.start(config));
    const mode_t m = modeOf(daemon.unixPath());
    EXPECT_TRUE(S_ISSOCK(m));
    // The INI text is octal: "0660" parsed in base 8 is 0660, or 432 in decimal. The mask leaves
    // out the file type bits that modeOf also returns.
    EXPECT_EQ(m & 0777, mode_t(strtol(mode, nullptr, 8)));
    EXPECT_EQ(daemon.stop(), 0);
    daemon.expectNoSanitizerReport();
  }
}

TEST(FrameSockets, StaleSocketIsReplaced) {
  DaemonRunner daemon;
  // The stale file must be there before the start, because it is the daemon's own bind that has to
  // deal with it.
  ASSERT_TRUE(makeStaleSocket(daemon.unixPath()));
  DaemonConfig config;
  config.tcp = false;
  ASSERT_TRUE(daemon.start(config));
  EXPECT_TRUE(daemon.answersVersion(20000));
  EXPECT_EQ(daemon.stop(), 0);
  daemon.expectNoSanitizerReport();
}

TEST(FrameSockets, ALiveDaemonsSocketIsLeftAlone) {
  DaemonRunner first;
  DaemonConfig config;
  config.tcp = false;
  ASSERT_TRUE(first.start(config));
  DaemonRunner second;
  // Only the socket path is shared; the second runner keeps its own INI file and log, so the
  // message looked for below is the second daemon's.
  config.unixSocketPath = first.unixPath();
  second.writeIni(config);
  EXPECT_EQ(second.run({"-ini=" + second.iniPath()}), kNoSockets);
  EXPECT_NE(second.log().find("Interface binding error (" + first.unixPath() + " - Address already in use)!"),
            std::string::npos)
      << second.log();
  // Asked after the second daemon has exited, so this also shows that its exit did not remove the
  // first one's socket file.
  EXPECT_TRUE(first.answersVersion(20000)) << "the first daemon still serves";
  EXPECT_EQ(first.stop(), 0);
  first.expectNoSanitizerReport();
  second.expectNoSanitizerReport();
}

// A listener that accepts nothing more (a hung daemon with its backlog
// full) is alive too: it is neither waited for nor replaced.
TEST(FrameSockets, AListenerWithAFullBacklogIsLeftAloneWithoutWaiting) {
  DaemonRunner daemon;
  const std::string path = daemon.unixPath();
  int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address;
  memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // With a backlog of 0 Linux still queues one connection, so the first connect below succeeds and
  // the second finds the queue full.
  ASSERT_EQ(listen(listener, 0), 0);
  // These descriptors stay open until the daemon has run, which keeps the backlog full while it
  // examines the path.
  std::vector<int> waiting;
  bool full = false;
  for (int i = 0; i < 16 && !full; ++i) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
    ASSERT_GE(fd, 0);
    waiting.push_back(fd);
    // A non-blocking connect to a full UNIX backlog fails with EAGAIN, where a blocking one would
    // wait. errno is read only after a failure, when it is meaningful.
    full = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 && errno == EAGAIN;
  }
  ASSERT_TRUE(full) << "the backlog never filled";
  DaemonConfig config;
  config.tcp = false;
  daemon.writeIni(config);
  EXPECT_EQ(daemon.run({"-ini=" + daemon.iniPath()}, 20000), kNoSockets);
  EXPECT_NE(daemon.log().find("Interface binding error (" + path + " - Address already in use)!"), std::string::npos)
      << daemon.log();
  struct stat info;
  EXPECT_EQ(stat(path.c_str(), &info), 0);
  for (int fd : waiting) close(fd);
  close(listener);
  daemon.expectNoSanitizerReport();
}

TEST(FrameSockets, AFileOrDirectoryAtThePathIsLeftAlone) {
  for (bool directory : {false, true}) {
    SCOPED_TRACE(directory ? "directory" : "regular file");
    DaemonRunner daemon;
    const std::string path = daemon.unixPath();
    if (directory) {
      daemon.dir().makeDir("vexord.sock");
    } else {
      daemon.dir().writeFile("vexord.sock", "keep me");
    }
    DaemonConfig config;
    config.tcp = false;
    daemon.writeIni(config);
    EXPECT_EQ(daemon.run({"-ini=" + daemon.iniPath()}), kNoSockets);
    EXPECT_NE(daemon.log().find("Interface binding error (" + path + " - the path exists and is not a socket)!"),
              std::string::npos)
        << daemon.log();
    if (directory) {
      EXPECT_TRUE(S_ISDIR(modeOf(path)));
    } else {
      // The unchanged content shows that the file was neither truncated nor replaced by a new one.
      EXPECT_EQ(readWholeFile(path), "keep me");
    }
    daemon.expectNoSanitizerReport();
  }
}

TEST(FrameSockets, APathTooLongIsRefusedWithoutMakingAFile) {
  DaemonRunner daemon;
  // The directory really exists, so the length is the only obstacle: its 100-character name and
  // the 12 characters of "/vexord.sock" already exceed the 108 bytes of sun_path on Linux,
  // whatever comes before them.
  const std::string longDir = daemon.dir().makeDir(std::string(100, 'd'));
  DaemonConfig config;
  config.tcp = false;
  config.unixSocketPath = longDir + "/vexord.sock";
  daemon.writeIni(config);
  EXPECT_EQ(daemon.run({"-ini=" + daemon.iniPath()}), kNoSockets);
  EXPECT_NE(daemon.log().find("File name too long"), std::string::npos) << daemon.log();
  EXPECT_EQ(modeOf(config.unixSocketPath.substr(0, 103)), 0u) << "nothing bound under a shortened name";
  daemon.expectNoSanitizerReport();
}

}  // namespace
