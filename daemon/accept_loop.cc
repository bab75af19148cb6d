#include "accept_loop.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>

#include "child_processes.h"
#include "daemon_events.h"
#include "daemon_signals.h"
#include "daemon_state.h"
#include "listening_sockets.h"
#include "log.h"
#include "memory.h"
#include "preforked_children.h"
#include "scan_task.h"

namespace {

bool stopping() { return processStopFlag || childStopFlag; }

// In the fork-mode master: a child may be forked for one more connection.
bool slotFree() { return preforkedChild || forkPid == 0 || childCount < int(childTableSize); }

// The poll entries of the listening sockets and the pipes, kept from
// round to round: made again only when the list has outgrown them (a
// reload). The entries themselves are filled every round, so a socket that
// a reload replaced, or a new wake pipe, is never polled by an old number.
pollfd* pollEntries = nullptr;
uint32_t pollCapacity = 0;

// Room for count entries: false when it cannot be had.
bool reservePollEntries(uint32_t count) {
  if (count <= pollCapacity) return true;
  pollfd* grown = static_cast<pollfd*>(allocZeroed(sizeof(pollfd) * count));
  if (grown == nullptr) return false;
  freeBlock(pollEntries);
  pollEntries = grown;
  pollCapacity = count;
  return true;
}

// Accepts on the ready socket and serves the connection: 1 when this
// process is the child that served it.
int acceptOne(SocketBase* listener) {
  union {
    sockaddr_in in;
    sockaddr_un un;
  } peer;
  socklen_t length = sizeof peer;
  const int fd = accept(listener->fd(), reinterpret_cast<sockaddr*>(&peer), &length);
  // Another process took the connection, or the client gave up.
  if (fd < 0) return 0;
  SocketBase connection(listener->kind, listener->tcpPort(), listener->kind == kSocketUnix ? listener->unixPath() : nullptr);
  connection.isConnection = 1;
  connection.address = listener->address;
  connection.attach(fd, &peer, length);
  connection.clearError();
  connection.addFlags(O_NONBLOCK);
  if (preforkedChild) {
    serveInPrefork(&connection);
    return 0;
  }
  return serveInFork(&connection);
}

}  // namespace

int acceptConnections() {
  // A connection is taken only when a child can serve it: until then it
  // waits in the backlog, where a stop or a reload does not drop it.
  while (!slotFree() && !stopping()) waitForMasterEvent(watchPeriodMs());
  if (stopping()) return forkPid == 0;
  const uint32_t sockets = listeningSockets.count();
  if (!reservePollEntries(sockets + 2)) return 0;
  pollfd* entries = pollEntries;
  uint32_t n = 0;
  for (SocketBase* s = listeningSockets.firstSocket(); s != nullptr && n < sockets; s = listeningSockets.nextSocket())
    entries[n++] = {s->fd(), POLLIN, 0};
  const uint32_t listeners = n;
  if (wakePipeFd() >= 0) entries[n++] = {wakePipeFd(), POLLIN, 0};
  // A pre-forked child also watches its master's pipe for the master's end.
  const uint32_t masterEntry = n;
  if (preforkedChild && childFromMaster >= 0) entries[n++] = {childFromMaster, POLLIN, 0};
  const int ready = poll(entries, n, watchPeriodMs());
  handleMasterEvents();
  if (ready > 0 && masterEntry < n && entries[masterEntry].revents != 0) leaveForGoneMaster();
  int served = 0;
  if (ready > 0 && !stopping()) {
    uint32_t i = 0;
    for (SocketBase* s = listeningSockets.firstSocket(); s != nullptr && i < listeners;
         s = listeningSockets.nextSocket(), ++i) {
      if (stopping() || !slotFree()) break;
      if (!(entries[i].revents & POLLIN)) continue;
      if (acceptOne(s)) {
        served = 1;
        break;
      }
    }
  }
  return served || forkPid == 0;
}
