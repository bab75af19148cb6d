#include "child_processes.h"

#include <errno.h>
#include <fcntl.h>
#include <locale.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "config_keys.h"
#include "daemon_events.h"
#include "daemon_signals.h"
#include "daemon_state.h"
#include "file_io.h"
#include "listening_sockets.h"
#include "log.h"
#include "memory.h"
#include "message_output.h"
#include "message_table.h"
#include "protocol.h"
#include "scan_task.h"
#include "text_utils.h"

namespace {

enum {
  kMsgForkError = 125,
  kMsgChildKilled = 133,
  // How long killChild waits for its child: 100 x 10 ms.
  kKillWaitSteps = 100,
  kKillWaitStepMs = 10,
};

// This process made its busy file and must remove it.
int ownsBusyFile = 0;

// BusyFile in its absolute form, resolved at the start-up; empty when the
// key is not set or the name cannot be formed.
char resolvedBusyFile[kPathSize];

uint32_t now() { return uint32_t(time(nullptr)); }

// The slot's child is gone: its pipes, its busy file, its slot.
void releaseSlot(ChildSlot* slot) {
  removeBusyFile(slot->pid);
  closeChildPipes(slot);
  clearChildSlot(slot);
  if (childCount > 0) --childCount;
}

int addChild(int pid) {
  for (uint32_t i = 0; i < childTableSize; ++i) {
    ChildSlot* slot = &childrenTable[i];
    if (slot->pid < 1) {
      slot->pid = pid;
      slot->busySince = now();
      ++childCount;
      return 1;
    }
  }
  return 0;
}

// The locale a per-connection child takes (the environment's, in every
// category), named once in the master; empty when unknown. Naming it also
// loads its data into the master, where every child finds it.
char childLocale[512];
bool childLocaleNamed = false;

void nameChildLocale() {
  if (childLocaleNamed) return;
  childLocaleNamed = true;
  const char* current = setlocale(LC_ALL, nullptr);
  char saved[sizeof childLocale];
  if (current == nullptr || snprintf(saved, sizeof saved, "%s", current) >= int(sizeof saved)) return;
  const char* wanted = setlocale(LC_ALL, "");
  if (wanted != nullptr && snprintf(childLocale, sizeof childLocale, "%s", wanted) >= int(sizeof childLocale))
    childLocale[0] = '\0';
  setlocale(LC_ALL, saved);
}

// The child's side of serveInFork.
void serveConnectionInChild(SocketBase* connection) {
  // Whatever the master had been told before the fork was meant for it.
  processStopFlag = 0;
  reloadFlag = 0;
  closeWakePipe();
  requestInProgress = 1;
  ignoreSignal(SIGALRM);
  ignoreSignal(SIGPIPE);
  ignoreSignal(SIGHUP);
  ignoreSignal(SIGCHLD);
  noteClientAddress(connection);
  if (connection->kind == kSocketTcp) connection->setOption(SO_REUSEADDR, 1);
  // The call is skipped only where it would change nothing.
  const char* current = setlocale(LC_ALL, nullptr);
  if (childLocale[0] == '\0' || current == nullptr || strcmp(current, childLocale) != 0) setlocale(LC_ALL, "");
  processId = getpid();
  setpriority(PRIO_PROCESS, 0, scanPriority);
  closeListeningSockets(0, 0);
  createBusyFile();
  dispatchCommand(connection->fd());
  removeOwnBusyFile();
  requestInProgress = 0;
  connection->close(0, 0);
}

}  // namespace

ChildSlot* childrenTable = nullptr;
uint32_t childTableSize = 0;
int childCount = 0;
pollfd* childPollArray = nullptr;

int allocateChildTables() {
  freeChildTables();
  const uint32_t count = maxChildren;
  // No slot: nothing could ever serve, and the engine would refuse to start
  // without a word.
  if (count == 0) {
    printMessage("MaxChildren is 0: no child may serve a request!");
    endMessage(0);
    return -1;
  }
  childrenTable = static_cast<ChildSlot*>(allocZeroed(sizeof(ChildSlot) * count));
  if (childrenTable == nullptr) {
    printMessage("Error allocating memory for children information!");
    endMessage(0);
    return -1;
  }
  childTableSize = count;
  for (uint32_t i = 0; i < count; ++i) clearChildSlot(&childrenTable[i]);
  childPollArray = static_cast<pollfd*>(allocZeroed(sizeof(pollfd) * (count + 1)));
  if (childPollArray == nullptr) {
    printMessage("Error allocating memory for poll's data!");
    endMessage(0);
    return -1;
  }
  return 0;
}

void freeChildTables() {
  for (uint32_t i = 0; childrenTable != nullptr && i < childTableSize; ++i) {
    closeChildPipes(&childrenTable[i]);
    clearChildSlot(&childrenTable[i]);
  }
  freeBlock(childrenTable);
  childrenTable = nullptr;
  childTableSize = 0;
  freeBlock(childPollArray);
  childPollArray = nullptr;
}

void noteClientAddress(SocketBase* connection) {
  clientAddressText[0] = '\0';
  if (connection->kind == kSocketTcp && connection->address.in.sin_family == AF_INET)
    formatIPv4(connection->tcpAddress(), clientAddressText, sizeof clientAddressText, 0);
}

void clearChildSlot(ChildSlot* slot) { *slot = {0, 0, -1, -1}; }

void closeChildPipes(ChildSlot* slot) {
  if (slot->fdFromChild >= 0) close(slot->fdFromChild);
  if (slot->fdToChild >= 0) close(slot->fdToChild);
  slot->fdFromChild = slot->fdToChild = -1;
}

int serveInFork(SocketBase* connection) {
  // The accept loop takes a connection only while a slot is free. A stop or
  // reload flagged after the accept does not drop it: the master waits for
  // its children before it stops or reloads.
  if (childCount >= int(childTableSize)) return 0;
  nameChildLocale();
  blockSignal(SIGCHLD);
  blockSignal(SIGHUP);
  const pid_t pid = fork();
  forkPid = pid;
  if (pid < 0) {
    const int error = errno;
    unblockSignal(SIGCHLD);
    unblockSignal(SIGHUP);
    connection->close(1, 0);
    printMessage(coreMessage(kMsgForkError), strerror(error));
    endMessage(0);
    return 0;
  }
  if (pid == 0) {
    serveConnectionInChild(connection);
    return 1;
  }
  connection->close(0, 0);
  if (!addChild(pid)) {
    // Cannot happen while the wait above holds; never leave a child uncounted.
    kill(pid, SIGKILL);
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  unblockSignal(SIGCHLD);
  unblockSignal(SIGHUP);
  return 0;
}

void reapChildren() {
  for (uint32_t i = 0; i < childTableSize && childCount > 0; ++i) {
    ChildSlot* slot = &childrenTable[i];
    if (slot->pid > 0 && waitpid(slot->pid, nullptr, WNOHANG) == slot->pid) releaseSlot(slot);
  }
}

void checkHungChildren() {
  // In 64 bits: huge timeouts must not wrap into a short limit.
  const uint64_t limit = 2 * (uint64_t(socketTimeout) + fileTimeout);
  const uint64_t current = now();
  for (uint32_t i = 0; i < childTableSize && childCount > 0; ++i) {
    ChildSlot* slot = &childrenTable[i];
    if (slot->pid > 0 && slot->busySince != 0 && slot->busySince + limit < current) {
      printMessage(coreMessage(kMsgChildKilled), slot->pid);
      endMessage(0);
      killChild(i);
    }
  }
  armWatchdog();
}

void killChild(uint32_t index) {
  if (index >= childTableSize) return;
  ChildSlot* slot = &childrenTable[index];
  closeChildPipes(slot);
  slot->busySince = 0;
  if (slot->pid <= 0) return;
  kill(slot->pid, SIGKILL);
  // A killed child is normally gone at once; one that cannot be collected
  // yet (a debugger holds it, it sleeps in the kernel) must not stop the
  // master: it keeps its slot, idle, until the reaper collects it.
  for (uint32_t step = 0;; ++step) {
    const pid_t ended = waitpid(slot->pid, nullptr, WNOHANG);
    if (ended == slot->pid || (ended < 0 && errno != EINTR)) break;
    if (step == kKillWaitSteps) return;
    sleepMs(kKillWaitStepMs);
  }
  releaseSlot(slot);
}

void signalChildren(int signal) {
  const uint32_t current = now();
  for (uint32_t i = 0; i < childTableSize; ++i) {
    ChildSlot* slot = &childrenTable[i];
    if (slot->pid <= 0) continue;
    if (slot->busySince == 0) slot->busySince = current;
    kill(slot->pid, signal);
  }
}

void resolveBusyFile() {
  if (busyFile[0] == '\0' || resolveFilePath(busyFile, resolvedBusyFile, 1) == nullptr) resolvedBusyFile[0] = '\0';
}

bool busyFileName(pid_t pid, char* buffer, size_t size) {
  if (resolvedBusyFile[0] == '\0' || pid <= 0) return false;
  int n = snprintf(buffer, size, "%s.%d", resolvedBusyFile, int(pid));
  return n > 0 && size_t(n) < size;
}

int createBusyFile() {
  ownsBusyFile = 0;
  char name[kPathSize];
  if (!busyFileName(getpid(), name, sizeof name)) return 0;
  // A name anyone can predict: never write through a link or into a file
  // someone planted there.
  int fd = open(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
  if (fd < 0) return 0;
  close(fd);
  ownsBusyFile = 1;
  return 1;
}

void removeOwnBusyFile() {
  if (ownsBusyFile) removeBusyFile(getpid());
  ownsBusyFile = 0;
}

void removeBusyFile(pid_t pid) {
  char name[kPathSize];
  if (busyFileName(pid, name, sizeof name)) unlink(name);
}
