#include "preforked_children.h"

#include <errno.h>
#include <locale.h>
#include <signal.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include "accept_loop.h"
#include "child_processes.h"
#include "config_keys.h"
#include "daemon_events.h"
#include "daemon_signals.h"
#include "daemon_state.h"
#include "file_io.h"
#include "listening_sockets.h"
#include "log.h"
#include "message_output.h"
#include "message_table.h"
#include "protocol.h"
#include "scan_task.h"
#include "socket_io.h"

namespace {

enum {
  kMsgForkError = 125,
  kMsgPipeError = 164,
  kMsgNotResponding = 165,
  kMsgUnexpectedCode = 166,
  kPipeBudgetSeconds = 2,
};

void printPipeLine(int message, const char* error) {
  printMessage(coreMessage(message), error);
  endMessage(0);
}

void closeEnd(int* fd) {
  if (*fd >= 0) close(*fd);
  *fd = -1;
}

// A pipe that reaches into the descriptors kept free for the log is
// refused, so the line saying the pool could not be made is still written.
int openPipe(int ends[2]) {
  if (pipe(ends) != 0) return -1;
  if (ends[0] < openFileLimit && ends[1] < openFileLimit) return 0;
  close(ends[0]);
  close(ends[1]);
  errno = EMFILE;
  return -1;
}

int writeCode(uint32_t code) {
  int32_t budget = kPipeBudgetSeconds;
  return writeWord(code, childToMaster, &budget, 0);
}

// The child's own start: nothing of the master's other pipes, its own wake
// pipe for the stop signal, its dispositions.
void becomeChild() {
  preforkedChild = 1;
  setlocale(LC_CTYPE, "");
  // The master's ends of every slot, this one's included.
  for (uint32_t i = 0; i < childTableSize; ++i) closeChildPipes(&childrenTable[i]);
  childCount = 0;
  closeWakePipe();
  openWakePipe();
  processId = getpid();
  setpriority(PRIO_PROCESS, 0, scanPriority);
  for (SocketBase* s = listeningSockets.firstSocket(); s != nullptr; s = listeningSockets.nextSocket()) {
    if (s->kind == kSocketTcp) s->setOption(SO_REUSEADDR, 1);
  }
}

void runChildLoop() {
  installSignalHandler(SIGUSR1, onChildStopSignal);
  for (int s : {SIGPIPE, SIGTERM, SIGABRT, SIGINT, SIGHUP, SIGCHLD}) ignoreSignal(s);
  childStopFlag = 0;
  processStopFlag = 0;
  unblockDaemonSignals();
  while (!childStopFlag && !processStopFlag) acceptConnections();
  flushLogBuffer();
  closeListeningSockets(0, 0);
  exit(0);
}

}  // namespace

int childToMaster = -1;
int childFromMaster = -1;
int preforkedChild = 0;
int replacingChildren = 0;

void onChildStopSignal(int) {
  childStopFlag = 1;
  wakeRunLoop();
}

void leaveForGoneMaster() {
  if (childStopFlag) return;
  printMessage("%d: parent pipe closed, exiting!", processId);
  endMessage(0);
  childStopFlag = 1;
}

int createChildPipes(ChildSlot* slot) {
  int up[2];
  int down[2];
  if (openPipe(up) != 0) {
    printPipeLine(kMsgPipeError, strerror(errno));
    return -1;
  }
  if (openPipe(down) != 0) {
    const int error = errno;
    close(up[0]);
    close(up[1]);
    printPipeLine(kMsgPipeError, strerror(error));
    return -1;
  }
  slot->fdFromChild = up[0];
  childToMaster = up[1];
  slot->fdToChild = down[1];
  childFromMaster = down[0];
  return 0;
}

int forkChild(ChildSlot* slot) {
  if (createChildPipes(slot) != 0) return -1;
  // A child that dies at once is reaped only after it is in the table, and
  // a stop signal sent before the child has its handler waits for it.
  blockDaemonSignals();
  const pid_t pid = fork();
  forkPid = pid;
  if (pid < 0) {
    const int error = errno;
    closeChildPipes(slot);
    closeEnd(&childToMaster);
    closeEnd(&childFromMaster);
    unblockDaemonSignals();
    printPipeLine(kMsgForkError, strerror(error));
    return -1;
  }
  if (pid == 0) {
    becomeChild();
    return 1;
  }
  closeEnd(&childToMaster);
  closeEnd(&childFromMaster);
  slot->pid = pid;
  slot->busySince = 0;
  ++childCount;
  unblockDaemonSignals();
  return 0;
}

int runPreforkedChild(ChildSlot* slot) {
  const int r = forkChild(slot);
  if (r != 1) return r;
  runChildLoop();
  return 0;
}

int forkAllChildren() {
  for (uint32_t i = 0; i < childTableSize; ++i) {
    if (childrenTable[i].pid > 0) continue;
    if (runPreforkedChild(&childrenTable[i]) != 0) return -1;
  }
  return 0;
}

void serveInPrefork(SocketBase* connection) {
  if (writeCode(kRequestStarted) != kWriteDone) {
    printMessage("%d: can not write data (1) to parent pipe, exiting!", processId);
    endMessage(0);
    childStopFlag = 1;
    return;
  }
  createBusyFile();
  requestInProgress = 1;
  noteClientAddress(connection);
  dispatchCommand(connection->fd());
  // The busy file goes before the client sees the end of its reply, and the
  // client sees that before the master hears of it.
  removeOwnBusyFile();
  requestInProgress = 0;
  connection->close(0, 0);
  if (writeCode(kRequestFinished) != kWriteDone) {
    printMessage("%d: can not write data (2) to parent pipe, exiting!", processId);
    endMessage(0);
    childStopFlag = 1;
  }
}

void watchChildren() {
  // Entry i belongs to slot i (a negative descriptor is ignored by poll);
  // the wake pipe comes last.
  for (uint32_t i = 0; i < childTableSize; ++i)
    childPollArray[i] = {childrenTable[i].fdFromChild, short(POLLIN | POLLHUP), 0};
  childPollArray[childTableSize] = {wakePipeFd(), POLLIN, 0};
  const int ready = poll(childPollArray, childTableSize + 1, watchPeriodMs());
  handleMasterEvents();
  if (processStopFlag) return;
  for (uint32_t i = 0; i < childTableSize; ++i) {
    ChildSlot* slot = &childrenTable[i];
    // A slot without pipes is free, or holds a killed child that the
    // reaper has yet to collect: that one is replaced once it is free.
    if (slot->fdFromChild < 0) {
      if (slot->pid <= 0) replaceChild(i);
      continue;
    }
    // A pipe made during this round has no events yet.
    if (ready <= 0 || childPollArray[i].fd != slot->fdFromChild) continue;
    const short events = childPollArray[i].revents;
    if (events & POLLIN) {
      // SocketTimeout / 2 + 1 seconds for a code word.
      int32_t budget = budgetSeconds(uint64_t(socketTimeout) / 2 + 1);
      uint32_t code = 0;
      if (readFully(slot->fdFromChild, sizeof code, &code, &budget) != 0) {
        // A stop or reload that came during the round cut the read: the
        // child is not at fault, and the stop ends it after its request.
        if (processStopFlag) return;
        printMessage(coreMessage(kMsgNotResponding), slot->pid);
        endMessage(0);
        replaceChild(i);
      } else if (code == kRequestStarted) {
        slot->busySince = uint32_t(time(nullptr));
      } else if (code == kRequestFinished) {
        slot->busySince = 0;
      } else {
        printMessage(coreMessage(kMsgUnexpectedCode), int(code), slot->pid);
        endMessage(0);
        replaceChild(i);
      }
    } else if (events & (POLLHUP | POLLERR)) {
      printMessage(coreMessage(kMsgNotResponding), slot->pid);
      endMessage(0);
      replaceChild(i);
    }
  }
}

void replaceChild(uint32_t index) {
  if (!replacingChildren || index >= childTableSize) return;
  killChild(index);
  if (childrenTable[index].pid > 0) return;
  printMessage("Replacing dead child with new one...");
  endMessage(0);
  if (runPreforkedChild(&childrenTable[index]) != 0) kill(getpid(), SIGTERM);
}
