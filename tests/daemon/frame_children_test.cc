// The child table outside a running daemon: killing and reaping real
// children, the watchdog's limit, and the busy files.
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/ptrace.h>
#endif

#include "child_processes.h"
#include "config_keys.h"
#include "daemon_state.h"
#include "frame_fixture.h"
#include "listening_sockets.h"
#include "log.h"
#include "monotonic_clock.h"
#include "preforked_children.h"
#include "protocol.h"
#include "scan_task.h"
#include "text_utils.h"

namespace {

class FrameChildTable : public FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    savedMax_ = maxChildren;
    maxChildren = 3;
    ASSERT_EQ(allocateChildTables(), 0);
    childCount = 0;
    copyPath(savedBusy_, busyFile);
  }
  void TearDown() override {
    for (uint32_t i = 0; i < childTableSize; ++i) killChild(i);
    freeChildTables();
    childCount = 0;
    maxChildren = savedMax_;
    copyPath(busyFile, savedBusy_);
    resolveBusyFile();
    FrameTest::TearDown();
  }
  // A child that waits to be killed, entered in slot index.
  pid_t enterChild(uint32_t index, uint32_t busySince) {
    pid_t pid = fork();
    if (pid == 0) {
      for (;;) pause();
    }
    childrenTable[index].pid = pid;
    childrenTable[index].busySince = busySince;
    ++childCount;
    return pid;
  }
  static bool reaped(pid_t pid) { return waitpid(pid, nullptr, WNOHANG) < 0 && errno == ECHILD; }

  uint32_t savedMax_ = 16;
  char savedBusy_[kPathSize];
};

TEST_F(FrameChildTable, KillChildReapsAndFreesTheSlot) {
  const pid_t pid = enterChild(1, uint32_t(time(nullptr)));
  killChild(1);
  EXPECT_TRUE(reaped(pid)) << "no zombie left";
  EXPECT_EQ(childrenTable[1].pid, 0);
  EXPECT_EQ(childrenTable[1].fdFromChild, -1);
  EXPECT_EQ(childCount, 0);
}

#ifdef __linux__
// A killed child that cannot be collected yet (a debugger holds it: its
// parent's wait returns only once the tracer lets it go) does not stop the
// master; it keeps its slot until the reaper collects it, and a pre-forked
// slot is not forked anew while it holds that child.
TEST_F(FrameChildTable, KillChildDoesNotWaitForAChildHeldByATracer) {
  const pid_t held = enterChild(1, 0);
  int ready[2];
  int release[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  const pid_t tracer = fork();
  ASSERT_GE(tracer, 0);
  if (tracer == 0) {
    close(release[1]);
    alarm(5);
    const char seized = ptrace(PTRACE_SEIZE, held, nullptr, nullptr) == 0 ? 1 : 0;
    if (write(ready[1], &seized, 1) != 1) _exit(1);
    char byte;
    while (read(release[0], &byte, 1) < 0 && errno == EINTR) {
    }
    _exit(0);
  }
  close(release[0]);
  close(ready[1]);
  char seized = 0;
  ASSERT_EQ(read(ready[0], &seized, 1), 1);
  close(ready[0]);
  if (!seized) {
    close(release[1]);
    waitpid(tracer, nullptr, 0);
    GTEST_SKIP() << "ptrace is not permitted here";
  }
  const int64_t start = monotonicMs();
  killChild(1);
  EXPECT_LT(monotonicMs() - start, 3000);
  EXPECT_EQ(childrenTable[1].pid, held);
  EXPECT_EQ(childrenTable[1].busySince, 0u);
  EXPECT_EQ(childrenTable[1].fdFromChild, -1);
  EXPECT_EQ(childCount, 1);
  replacingChildren = 1;
  replaceChild(1);
  replacingChildren = 0;
  EXPECT_EQ(childrenTable[1].pid, held);
  EXPECT_EQ(lines().find("Replacing"), std::string::npos) << lines();

  close(release[1]);
  siginfo_t info;
  ASSERT_EQ(waitid(P_PID, held, &info, WEXITED | WNOWAIT), 0);
  reapChildren();
  EXPECT_TRUE(reaped(held));
  EXPECT_EQ(childrenTable[1].pid, 0);
  EXPECT_EQ(childCount, 0);
  EXPECT_EQ(waitpid(tracer, nullptr, 0), tracer);
}
#endif

TEST_F(FrameChildTable, KillChildOnAFreeSlotSendsNothing) {
  // A pid of 0 or -1 would reach this test's group or every process.
  childrenTable[0].busySince = uint32_t(time(nullptr));
  childrenTable[2].pid = -1;
  killChild(0);
  killChild(2);
  EXPECT_EQ(childCount, 0);
  EXPECT_EQ(childrenTable[0].busySince, 0u);
}

TEST_F(FrameChildTable, ReapingCollectsEndedChildrenOnlyAndNeverGoesBelowZero) {
  const pid_t ends = enterChild(0, 0);
  const pid_t stays = enterChild(2, 0);
  kill(ends, SIGKILL);
  // Until the ended child is collectable.
  siginfo_t info;
  ASSERT_EQ(waitid(P_PID, ends, &info, WEXITED | WNOWAIT), 0);
  reapChildren();
  EXPECT_EQ(childCount, 1);
  EXPECT_EQ(childrenTable[0].pid, 0);
  EXPECT_EQ(childrenTable[2].pid, stays);
  childCount = 0;
  reapChildren();
  EXPECT_EQ(childCount, 0);
}

TEST_F(FrameChildTable, TheWatchdogKillsOnlyChildrenBusyBeyondTheLimit) {
  socketTimeout = 10;
  fileTimeout = 30;
  const uint32_t now = uint32_t(time(nullptr));
  const pid_t hung = enterChild(0, now - 81);
  const pid_t busy = enterChild(1, now - 79);
  const pid_t idle = enterChild(2, 0);
  checkHungChildren();
  alarm(0);
  EXPECT_TRUE(reaped(hung));
  EXPECT_EQ(childrenTable[1].pid, busy);
  EXPECT_EQ(childrenTable[2].pid, idle);
  EXPECT_EQ(childCount, 2);
  EXPECT_NE(lines().find("Child with pid " + std::to_string(hung) + " died, SIGKILL was sent!"), std::string::npos)
      << lines();
  EXPECT_EQ(lines().find(std::to_string(busy)), std::string::npos);
}

// Timeouts whose doubled sum does not fit in 32 bits never shrink the limit.
TEST_F(FrameChildTable, HugeTimeoutsDoNotWrapTheWatchdogLimit) {
  const struct {
    uint32_t socket;
    uint32_t file;
  } cases[] = {{0x80000000u, 0}, {0x7FFFFFFFu, 0x7FFFFFFFu}, {0xFFFFFFFFu, 0xFFFFFFFFu}};
  const uint32_t savedSocket = socketTimeout;
  const uint32_t savedFile = fileTimeout;
  for (const auto& c : cases) {
    socketTimeout = c.socket;
    fileTimeout = c.file;
    const pid_t busy = enterChild(0, uint32_t(time(nullptr)) - 5);
    checkHungChildren();
    alarm(0);
    EXPECT_EQ(childrenTable[0].pid, busy) << std::hex << c.socket << " " << c.file;
    killChild(0);
  }
  socketTimeout = savedSocket;
  fileTimeout = savedFile;
}

TEST_F(FrameChildTable, BusyFilesAreMadeExclusivelyAndRemovedForReapedChildren) {
  copyPath(busyFile, dir.path("busy").c_str());
  resolveBusyFile();
  char name[kPathSize];
  ASSERT_TRUE(busyFileName(getpid(), name, sizeof name));
  EXPECT_EQ(std::string(name), dir.path("busy." + std::to_string(getpid())));
  ASSERT_EQ(createBusyFile(), 1);
  struct stat info;
  ASSERT_EQ(lstat(name, &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(info.st_size, 0);
  removeBusyFile(getpid());
  EXPECT_NE(lstat(name, &info), 0);

  // A link or a file planted at the name is neither followed nor written.
  const std::string target = dir.writeFile("target", "untouched");
  ASSERT_EQ(symlink(target.c_str(), name), 0);
  EXPECT_EQ(createBusyFile(), 0);
  EXPECT_EQ(readWholeFile(target), "untouched");
  unlink(name);
  dir.writeFile("busy." + std::to_string(getpid()), "planted");
  EXPECT_EQ(createBusyFile(), 0);
  EXPECT_EQ(readWholeFile(name), "planted");
  unlink(name);

  // The master removes the busy file of a child it killed.
  const pid_t pid = enterChild(0, uint32_t(time(nullptr)));
  ASSERT_TRUE(busyFileName(pid, name, sizeof name));
  dir.writeFile("busy." + std::to_string(pid), "");
  killChild(0);
  EXPECT_NE(lstat(name, &info), 0);
}

// A relative BusyFile names a place beside the program, a '.' one a place
// in the working directory (the prefix itself is no file), each fixed when
// it is resolved at the start-up.
TEST_F(FrameChildTable, ARelativeBusyFileIsResolvedOnce) {
  const char* savedProgram = programPath;
  const std::string program = dir.path("vexord");
  programPath = program.c_str();
  copyPath(busyFile, "busy");
  resolveBusyFile();
  programPath = savedProgram;
  char name[kPathSize];
  ASSERT_TRUE(busyFileName(42, name, sizeof name));
  EXPECT_EQ(std::string(name), dir.path("busy.42"));

  char saved[kPathSize];
  ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
  ASSERT_EQ(chdir(dir.root().c_str()), 0);
  copyPath(busyFile, "./busy");
  resolveBusyFile();
  ASSERT_EQ(chdir(saved), 0);
  char root[kPathSize];
  ASSERT_NE(realpath(dir.root().c_str(), root), nullptr);
  ASSERT_TRUE(busyFileName(42, name, sizeof name));
  EXPECT_EQ(std::string(name), std::string(root) + "/busy.42");
}

TEST_F(FrameChildTable, NoBusyFileWithoutTheKey) {
  busyFile[0] = '\0';
  resolveBusyFile();
  char name[kPathSize];
  EXPECT_FALSE(busyFileName(getpid(), name, sizeof name));
  EXPECT_EQ(createBusyFile(), 0);
}

// A SIGHUP or SIGTERM that lands between the accept and the fork must not
// drop the accepted connection: a child still serves it, and the master
// waits for that child before it reloads or stops.
TEST_F(FrameChildTable, AConnectionAcceptedBeforeAStopIsStillServed) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  busyFile[0] = '\0';
  resolveBusyFile();
  const uint32_t unknown = htonl(0x7777);
  ASSERT_EQ(write(pair[1], &unknown, sizeof unknown), ssize_t(sizeof unknown));
  const int savedForkPid = forkPid;
  forkPid = getpid();
  processStopFlag = 1;
  {
    SocketBase connection(kSocketUnix, 0, dir.path("s").c_str());
    connection.isConnection = 1;
    connection.attach(pair[0], nullptr, 0);
    // The child leaves the test binary as soon as it has served.
    if (serveInFork(&connection) != 0) _exit(0);
  }
  processStopFlag = 0;
  const int childPid = forkPid;
  forkPid = savedForkPid;
  EXPECT_EQ(childCount, 1) << "a child serves the connection";
  uint32_t reply = 0;
  EXPECT_EQ(read(pair[1], &reply, sizeof reply), ssize_t(sizeof reply)) << "the connection was dropped";
  EXPECT_EQ(ntohl(reply), kBadCallReply);
  close(pair[1]);
  if (childPid > 0) {
    while (waitpid(childPid, nullptr, 0) < 0 && errno == EINTR) {
    }
    for (uint32_t i = 0; i < childTableSize; ++i)
      if (childrenTable[i].pid == childPid) clearChildSlot(&childrenTable[i]);
    childCount = 0;
  }
}

}  // namespace
