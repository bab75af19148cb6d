#include "run_loop.h"

#include <errno.h>
#include <fcntl.h>
#include <locale.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "accept_loop.h"
#include "child_processes.h"
#include "config_keys.h"
#include "daemon_events.h"
#include "daemon_hooks.h"
#include "daemon_reload.h"
#include "daemon_signals.h"
#include "daemon_startup.h"
#include "daemon_state.h"
#include "file_io.h"
#include "host_services.h"
#include "listening_sockets.h"
#include "log.h"
#include "message_output.h"
#include "message_table.h"
#include "preforked_children.h"
#include "scan_task.h"
#include "text_utils.h"

namespace {

enum {
  kMsgForkError = 125,
  kMsgPidFile = 138,
  kStopProcessSeconds = 30,
  kStopProcessPollMs = 100,
  kChildrenWaitMs = 1000,
};

// The detached child waits on this pipe until its parent has written the
// pid file: a byte means go on, EOF without one means the parent keeps
// serving itself (and stops the child, whose handlers are not yet in place,
// so it dies without touching the shared sockets).
bool waitForParent(int fd) {
  char go = 0;
  ssize_t n;
  do n = read(fd, &go, 1);
  while (n < 0 && errno == EINTR);
  close(fd);
  return n == 1;
}

void reopenStandardDescriptors() {
  const int fd = open("/dev/null", O_RDWR);
  if (fd < 0) return;
  for (int standard = 0; standard <= 2; ++standard) {
    if (fd != standard) dup2(fd, standard);
  }
  if (fd > 2) close(fd);
}

void listSockets() {
  for (SocketBase* s = listeningSockets.firstSocket(); s != nullptr; s = listeningSockets.nextSocket()) {
    if (s->kind == kSocketTcp) s->setOption(SO_REUSEADDR, 1);
  }
  listListeningSockets();
}

// Until every child has ended (the watchdog kills those that do not);
// fork mode says so every second.
void waitForChildren(bool announce) {
  handleMasterEvents();
  while (childCount > 0) {
    if (announce) {
      printMessage("Children: %d, waiting...", childCount);
      endMessage(0);
    }
    const time_t until = time(nullptr) + kChildrenWaitMs / 1000;
    while (childCount > 0 && time(nullptr) < until) waitForMasterEvent(kChildrenWaitMs);
  }
}

// Fork mode: until a stop, or until this process is a child that served
// its connection.
void serveInForkMode() {
  while (!processStopFlag) {
    if (acceptConnections()) return;
  }
  if (forkPid == 0) return;
  waitForChildren(true);
}

// Pre-fork mode: the pool serves until a stop; then every child is told to
// end after its request and the master waits for them. 0, or
// kExitNoSockets when the pool could not be made.
int serveInPreforkMode() {
  replacingChildren = 1;
  int status = 0;
  if (forkAllChildren() != 0) {
    printMessage("Child creation error, exiting...");
    endMessage(0);
    status = kExitNoSockets;
    processStopFlag = 1;
    reloadFlag = 0;
  }
  while (!processStopFlag) watchChildren();
  replacingChildren = 0;
  signalChildren(SIGUSR1);
  waitForChildren(false);
  return status;
}

// The pid file is a regular file of its own: never written through a link
// (which would overwrite whatever it points to), never a FIFO or device
// (whose open blocks or reaches something else). Truncated only once that
// is known. A new one is writable by its owner alone, whatever the umask:
// the id in it is the one an administrator's stop script signals.
FILE* openPidFile(const char* path) {
  const int fd = open(path, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
  if (fd < 0) return nullptr;
  struct stat info;
  FILE* file = nullptr;
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && ftruncate(fd, 0) == 0) file = fdopen(fd, "w");
  if (file == nullptr) close(fd);
  return file;
}

// The pid file this process wrote, resolved; empty when none.
char writtenPidFile[kPathSize];

}  // namespace

void removePidFile() {
  if (writtenPidFile[0] != '\0') hostUnlinkFile(0, writtenPidFile);
  writtenPidFile[0] = '\0';
}

int writePidFile(const char* path, pid_t pid) {
  char resolved[kPathSize];
  FILE* file = resolveFilePath(path, resolved, 1) != nullptr ? openPidFile(resolved) : nullptr;
  if (file == nullptr) {
    printFatal("%s", coreMessage(kMsgPidFile));
    return -1;
  }
  fprintf(file, "%u\n", unsigned(pid));
  char text[kSocketAddressTextSize];
  for (SocketBase* s = listeningSockets.firstSocket(); s != nullptr; s = listeningSockets.nextSocket()) {
    s->addressText(text, sizeof text);
    fprintf(file, "%s\n", text);
  }
  if (fclose(file) != 0) {
    printFatal("%s", coreMessage(kMsgPidFile));
    unlink(resolved);
    return -1;
  }
  copyPath(writtenPidFile, resolved);
  return 0;
}

void stopProcess(pid_t pid) {
  if (pid <= 0) return;
  const time_t deadline = time(nullptr) + kStopProcessSeconds;
  kill(pid, SIGTERM);
  for (;;) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return;
    if (kill(pid, 0) != 0 && errno == ESRCH) return;
    if (time(nullptr) >= deadline) break;
    sleepMs(kStopProcessPollMs);
  }
  kill(pid, SIGKILL);
  while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

pid_t daemonize() {
  pid_t child = 0;
  int handshake[2] = {-1, -1};
  if (!runForeground) {
    if (chdir("/") != 0) {
    }
    if (pipe(handshake) != 0) handshake[0] = handshake[1] = -1;
    child = fork();
    if (child < 0) {
      // Serving goes on in the foreground.
      printMessage(coreMessage(kMsgForkError), strerror(errno));
      endMessage(0);
      child = 0;
    } else if (child == 0) {
      if (handshake[1] >= 0) close(handshake[1]);
      reopenStandardDescriptors();
      setsid();
      if (handshake[0] >= 0 && !waitForParent(handshake[0])) _exit(0);
      // The parent wrote the pid file; this process removes it at the end.
      if (resolveFilePath(pidFile, writtenPidFile, 1) == nullptr) writtenPidFile[0] = '\0';
      setlocale(LC_CTYPE, "");
      return 0;
    }
    if (handshake[0] >= 0) close(handshake[0]);
  }
  const pid_t served = child != 0 ? child : getpid();
  if (writePidFile(pidFile, served) != 0) {
    if (child != 0) {
      if (handshake[1] >= 0) close(handshake[1]);
      stopProcess(child);
    }
    releaseVideo();
    return 0;
  }
  if (handshake[1] >= 0) {
    const char go = 1;
    if (write(handshake[1], &go, 1) != 1) {
    }
    close(handshake[1]);
  }
  setlocale(LC_CTYPE, "");
  listSockets();
  return child;
}

int runDaemon() {
  processStopFlag = 0;
  reloadFlag = 0;
  if (openListeningSockets(1) != 0) {
    cleanupDaemon();
    return kExitNoSockets;
  }
  if (daemonize() != 0) {
    closeListeningSockets(0, 0);
    releaseVideo();
    return 0;
  }
  releaseVideo();
  setpriority(PRIO_PROCESS, 0, scanPriority);
  installMasterSignals();
  requestInProgress = 0;
  detached = 1;
  armWatchdog();
  // Blocked since main: what came during the start-up is handled now.
  unblockDaemonSignals();
  int status = 0;
  for (;;) {
    if (preFork) {
      status = serveInPreforkMode();
    } else {
      serveInForkMode();
    }
    // A per-connection child leaves after its connection.
    if (forkPid == 0 || status != 0) break;
    if (!reloadFlag || terminateSignal != 0) break;
    const int reloaded = reloadDaemon();
    unblockDaemonSignals();
    if (reloaded != 0) break;
  }
  if (forkPid == 0) {
    // A per-connection child that served its connection: what it logged is
    // written; everything else it holds is the master's, shared copy on
    // write, and ends with the process untouched. A sanitizer build goes on
    // through exit, so that the leak check still looks at every child.
    flushLogBuffer();
#ifdef __SANITIZE_ADDRESS__
    return status;
#else
    _exit(status);
#endif
  }
  removePidFile();
  cleanupDaemon();
  return status;
}
