/*
 * Rebuilds the daemon in place: the master tears down its settings, engine and bases, runs the
 * start-up again and then matches the open sockets against the new socket entries. The entry lists
 * carry the result: a kept socket uses up its entry, and what is unused afterwards is left for
 * openListeningSockets. A failure after the tear-down goes through failReload, which turns the
 * reload into a shutdown.
 */
#include "daemon_reload.h"

#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "config_keys.h"
#include "daemon_events.h"
#include "daemon_hooks.h"
#include "daemon_signals.h"
#include "daemon_startup.h"
#include "daemon_state.h"
#include "listening_sockets.h"
#include "log.h"
#include "message_output.h"
#include "message_table.h"
#include "run_loop.h"
#include "scan_task.h"
#include "text_utils.h"

namespace {

enum {
  kMsgReloading = 101,
  kMsgNoSockets = 108,
};

// Ends the reload in a shutdown: the stop flag comes with the signal.
int failReload() {
  reloadFlag = 0;
  if (chdir("/") != 0) {
  }
  // SIGTERM is not in daemonSignalSet, so it is delivered although that set is blocked here, and
  // onTerminateSignal sets terminateSignal and the stop flag.
  kill(getpid(), SIGTERM);
  requestInProgress = 0;
  return -1;
}

bool keepTcpSocket(SocketBase* s) {
  if (tcpSocketEntries == nullptr) return false;
  for (auto* e = static_cast<TcpSocketEntry*>(tcpSocketEntries->first()); e != nullptr;
       e = static_cast<TcpSocketEntry*>(tcpSocketEntries->next())) {
    if (e->port != s->tcpPort()) continue;
    for (char* text = e->addresses; text != nullptr && *text != '\0'; text += strlen(text) + 1) {
      uint32_t address = 0;
      // A text marked '*' has already been claimed by another socket and cannot match twice;
      // "localhost" becomes "*ocalhost". A name that does not resolve keeps no socket.
      if (*text == '*' || !resolveHostAddress(text, &address) || address != s->tcpAddress()) continue;
      *text = '*';
      return true;
    }
  }
  return false;
}

bool keepUnixSocket(SocketBase* s) {
  if (unixSocketEntries == nullptr) return false;
  for (auto* e = static_cast<UnixSocketEntry*>(unixSocketEntries->first()); e != nullptr;
       e = static_cast<UnixSocketEntry*>(unixSocketEntries->next())) {
    struct stat info;
    // Path, presence on disk and permission bits must all agree; if no entry passes, the socket is
    // closed and the entry stays on the list for a fresh one.
    if (strcmp(e->path, s->unixPath()) != 0 || lstat(e->path, &info) != 0 || (info.st_mode & 0777) != e->mode)
      continue;
    unixSocketEntries->remove(static_cast<const void*>(e));
    return true;
  }
  return false;
}

bool entriesLeft() {
  if (unixSocketEntries != nullptr && unixSocketEntries->count() != 0) return true;
  if (tcpSocketEntries == nullptr) return false;
  for (auto* e = static_cast<TcpSocketEntry*>(tcpSocketEntries->first()); e != nullptr;
       e = static_cast<TcpSocketEntry*>(tcpSocketEntries->next())) {
    for (const char* text = e->addresses; text != nullptr && *text != '\0'; text += strlen(text) + 1)
      if (*text != '*') return true;
  }
  return false;
}

}  // namespace

int reconcileListeningSockets() {
  listeningSockets.savePosition();
  SocketBase* s = listeningSockets.firstSocket();
  while (s != nullptr) {
    // Fetched before s may be removed and deleted, as the walk cannot go on from a freed socket.
    SocketBase* next = listeningSockets.nextSocket();
    const bool keep = s->kind == kSocketTcp ? keepTcpSocket(s) : keepUnixSocket(s);
    if (!keep) {
      s->setMark(1);
      listeningSockets.removePtr(s);
      s->close(1, 1);
      delete s;
    }
    s = next;
  }
  listeningSockets.restorePosition();
  return entriesLeft();
}

int reloadDaemon() {
  if (forkPid == 0) return 0;
  blockDaemonSignals();
  requestInProgress = 1;
  char directory[kPathSize];
  copyPath(directory, programPath != nullptr ? programPath : "/");
  char* slash = strrchr(directory, '/');
  // "/opt/vexord" gives "/opt", while "/vexord" keeps its slash and gives "/".
  if (slash != nullptr) *(slash == directory ? slash + 1 : slash) = '\0';
  char oldPidFile[kPathSize];
  // Copied now because the start-up reads the settings anew and may change pidFile.
  copyPath(oldPidFile, pidFile);
  printMessage("%s", coreMessage(kMsgReloading));
  endMessage(0);
  doneDaemon();
  if (chdir(directory) != 0) {
  }
  if (initDaemon(savedArgc, savedArgv) != 0) return failReload();
  // Serving draws nothing on the screen.
  releaseVideo();
  if (chdir("/") != 0) {
  }
  const int left = reconcileListeningSockets();
  // Without a kept socket or an entry to open, the daemon could serve nobody.
  if (!left && listeningSockets.firstSocket() == nullptr) {
    printMessage("%s", coreMessage(kMsgNoSockets));
    endMessage(0);
    return failReload();
  }
  if (left && openListeningSockets(0) != 0) return failReload();
  // The old pid file goes when the new one is elsewhere; the new one always
  // lists the sockets as they are now.
  if (strcmp(oldPidFile, pidFile) != 0) removePidFile();
  if (writePidFile(pidFile, getpid()) != 0) return failReload();
  requestInProgress = 0;
  // A stop signal that came during the reload still stands.
  processStopFlag = terminateSignal != 0;
  reloadFlag = 0;
  return 0;
}
