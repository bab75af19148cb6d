/*
 * Wraps sigaction, sigprocmask and a self-pipe for the rest of the daemon. The blocking calls go
 * through changeMask and the handlers through installSignalHandler, and both use the set built by
 * daemonSignalSet unless a single signal is to be blocked. The pipe's two ends are -1 while
 * closed, which makes the wake and drain calls do nothing.
 */
#include "daemon_signals.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include "log.h"
#include "message_output.h"

namespace {

int wakeRead = -1;
int wakeWrite = -1;

// SIGTERM, SIGINT and SIGABRT stay out of the set, so a stop request still gets through while it
// is blocked.
void daemonSignalSet(sigset_t* set) {
  sigemptyset(set);
  sigaddset(set, SIGUSR1);
  sigaddset(set, SIGHUP);
  sigaddset(set, SIGALRM);
  sigaddset(set, SIGCHLD);
}

// The set, or the single signal when it is not 0, added to (SIG_BLOCK),
// taken from (SIG_UNBLOCK) or made (SIG_SETMASK) the blocked set; the
// failure line names the signal when there is one.
int changeMask(int how, int signal) {
  sigset_t set;
  if (signal != 0) {
    sigemptyset(&set);
    sigaddset(&set, signal);
  } else {
    daemonSignalSet(&set);
  }
  if (sigprocmask(how, &set, nullptr) == 0) return 1;
  const char* error = strerror(errno);
  const char* verb = how == SIG_UNBLOCK ? "unblock" : "block";
  if (signal != 0) {
    printMessage("[%d] %s signal %d failed - %s", forkPid, verb, signal, error);
  } else {
    printMessage("[%d] %s signals failed - %s", forkPid, verb, error);
  }
  endMessage(0);
  return 0;
}

int makeNonBlocking(int fd) {
  int flags = fcntl(fd, F_GETFL);
  return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0 && fcntl(fd, F_SETFD, FD_CLOEXEC) == 0;
}

}  // namespace

int installSignalHandler(int signal, SignalHandler handler) {
  if (handler == nullptr) return 0;
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = handler;
  // Interrupted reads and writes resume by themselves; poll does not, so a signal still ends a
  // wait.
  action.sa_flags = SA_RESTART;
  daemonSignalSet(&action.sa_mask);
  if (sigaction(signal, &action, nullptr) == 0) return 1;
  printMessage("[%d] sigaction(%d,..) failed - %s", forkPid, signal, strerror(errno));
  endMessage(0);
  return 0;
}

int ignoreSignal(int signal) { return installSignalHandler(signal, SIG_IGN); }

int blockDaemonSignals() { return changeMask(SIG_BLOCK, 0); }

int unblockDaemonSignals() { return changeMask(SIG_UNBLOCK, 0); }

int blockOnlyDaemonSignals() { return changeMask(SIG_SETMASK, 0); }

int blockSignal(int signal) { return changeMask(SIG_BLOCK, signal); }

int unblockSignal(int signal) { return changeMask(SIG_UNBLOCK, signal); }

int openWakePipe() {
  // A second call must not leak the earlier pair.
  closeWakePipe();
  int ends[2];
  if (pipe(ends) != 0) return 0;
  // A blocking write end could hang a handler on a full pipe, and a blocking read end would hang
  // drainWakePipe once the pipe is empty.
  if (!makeNonBlocking(ends[0]) || !makeNonBlocking(ends[1])) {
    close(ends[0]);
    close(ends[1]);
    return 0;
  }
  wakeRead = ends[0];
  wakeWrite = ends[1];
  return 1;
}

void closeWakePipe() {
  if (wakeRead >= 0) close(wakeRead);
  if (wakeWrite >= 0) close(wakeWrite);
  wakeRead = wakeWrite = -1;
}

int wakePipeFd() { return wakeRead; }

void wakeRunLoop() {
  if (wakeWrite < 0) return;
  // The handler may have interrupted code that is about to read errno, which write can change.
  const int saved = errno;
  const char byte = 1;
  // A full pipe already holds a wake-up.
  if (write(wakeWrite, &byte, 1) < 0) {
  }
  errno = saved;
}

void drainWakePipe() {
  if (wakeRead < 0) return;
  char buffer[64];
  while (read(wakeRead, buffer, sizeof buffer) > 0) {
  }
}
