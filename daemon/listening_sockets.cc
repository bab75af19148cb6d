/*
 * Opens, lists and closes the daemon's listening stream sockets. openListeningSockets drives the
 * work: openAllSockets takes the UNIX entries and then the TCP entries through create, bind and
 * listen into listeningSockets, and makeSocketsNonBlocking finishes what the list holds. A socket
 * that fails is reported and skipped, so the opening as a whole fails only when the list ends up
 * empty. Until a socket is in the list, the function that made it must delete it; from then on the
 * list owns it. Failures travel as errno codes, with a text kept in the object until close wipes
 * it.
 */
#include "listening_sockets.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "config_keys.h"
#include "message_output.h"
#include "message_table.h"
#include "text_utils.h"

namespace {

enum {
  kMsgInstalled = 100,
  kMsgCreateError = 102,
  kMsgReuseError = 103,
  // The one message here that is printed with two strings, the address and a reason; it also
  // reports names that do not resolve and paths that are too long.
  kMsgBindError = 104,
  kMsgListenError = 105,
  kMsgResolveError = 106,
  kMsgOptionsError = 107,
  kMsgNoSockets = 108,
  kMsgPermissionError = 128,
};

const char kNotASocketText[] = "the path exists and is not a socket";

void printLine(int message, const char* first) {
  printMessage(coreMessage(message), first);
  endMessage(0);
}

void printLine(int message, const char* first, const char* second) {
  printMessage(coreMessage(message), first, second);
  endMessage(0);
}

// The path is a socket and connecting to it is refused: nobody serves there.
// The probe does not block: a listener whose backlog is full (a hung
// daemon) is alive, and waiting for it would stall the start-up for ever.
bool isStaleSocket(const char* path) {
  // lstat does not follow links, so a symbolic link at the path is not taken for a socket, even
  // when it points to one.
  struct stat info;
  if (lstat(path, &info) != 0 || !S_ISSOCK(info.st_mode)) return false;
  SocketBase probe(kSocketUnix, 0, path);
  if (probe.create() != 0 || probe.addFlags(O_NONBLOCK) != 0) return false;
  int r;
  do r = connect(probe.fd(), reinterpret_cast<sockaddr*>(&probe.address.un), sizeof probe.address.un);
  while (r != 0 && errno == EINTR);
  // Taken before the close, which resets the probe and sets errno to 0.
  const bool refused = r != 0 && errno == ECONNREFUSED;
  // Closed here without unlinking: the destructor's close(1, 1) would otherwise remove the path
  // that was only being probed.
  probe.close(0, 0);
  return refused;
}

}  // namespace

// Its destructor runs at a normal exit and unlinks the UNIX paths of sockets still listed, so a
// forked child must empty its copy with closeListeningSockets(0, 0) first.
SockList listeningSockets(1);

SocketBase::SocketBase(SocketKind kind, uint16_t port, const char* path)
    : kind(kind), marked(0), nonBlocking(0), descriptor(-1), errorCode(0), isConnection(0), port_(port) {
  // Zeroed before reset, which reads sun_path back to preserve it. The path is copied only
  // afterwards and never fills the array, so a NUL always follows it.
  memset(&address, 0, sizeof address);
  reset();
  if (kind == kSocketUnix && path != nullptr) {
    size_t n = strlen(path);
    if (n > kUnixPathMax) n = kUnixPathMax;
    memcpy(address.un.sun_path, path, n);
  }
}

// Operations call this first, so that an errno picked up by setError(-1, ...) belongs to their own
// system call.
void SocketBase::clearError() {
  errno = 0;
  errorCode = 0;
  errorText[0] = '\0';
}

int SocketBase::setError(int code, const char* text) {
  if (code == -1) code = errno;
  errorCode = code;
  snprintf(errorText, sizeof errorText, "%s", text != nullptr ? text : strerror(code));
  return code;
}

// Forgets the descriptor without closing it; close does that first. A TCP object keeps its port
// but loses its IPv4 address, which the next bind must supply again. isConnection is left as it
// was.
void SocketBase::reset() {
  char path[sizeof address.un.sun_path];
  const bool unix = kind == kSocketUnix;
  if (unix) memcpy(path, address.un.sun_path, sizeof path);
  marked = 0;
  nonBlocking = 0;
  descriptor = -1;
  memset(&address, 0, sizeof address);
  // The object keeps what it is: its family, and its port or path.
  if (unix) {
    address.un.sun_family = AF_UNIX;
    memcpy(address.un.sun_path, path, sizeof path);
  } else {
    address.in.sin_family = AF_INET;
    address.in.sin_port = htons(port_);
  }
  clearError();
}

SocketBase::~SocketBase() {
  if (isConnection) {
    close(1, 0);
  } else {
    close(1, 1);
  }
}

int SocketBase::fd() { return descriptor; }

// Takes over the descriptor without closing an earlier one, and cuts an over-long peer address to
// the union's size. It does not set isConnection.
int SocketBase::attach(int fdIn, const void* peer, socklen_t length) {
  descriptor = fdIn;
  if (peer != nullptr) memcpy(&address, peer, length < sizeof address ? length : sizeof address);
  return 0;
}

int SocketBase::create() {
  clearError();
  descriptor = socket(kind == kSocketTcp ? AF_INET : AF_UNIX, SOCK_STREAM, kind == kSocketTcp ? IPPROTO_TCP : 0);
  if (descriptor < 0) {
    descriptor = -1;
    return setError(-1, nullptr);
  }
  return 0;
}

int SocketBase::bind(uint32_t ipv4) {
  clearError();
  if (descriptor < 0) return setError(EBADF, nullptr);
  int r;
  if (kind == kSocketTcp) {
    // Kept in the object as well as passed to the system, because addressText later reads it from
    // there.
    address.in.sin_addr.s_addr = htonl(ipv4);
    r = ::bind(descriptor, reinterpret_cast<sockaddr*>(&address.in), sizeof address.in);
  } else {
    socklen_t length = socklen_t(offsetof(sockaddr_un, sun_path) + strlen(address.un.sun_path));
    r = ::bind(descriptor, reinterpret_cast<sockaddr*>(&address.un), length);
  }
  return r == 0 ? 0 : setError(-1, nullptr);
}

int SocketBase::listen(int backlog) {
  clearError();
  if (descriptor < 0) return setError(EBADF, nullptr);
  return ::listen(descriptor, backlog < 0 ? 1 : backlog) == 0 ? 0 : setError(-1, nullptr);
}

int SocketBase::close(int shutdownFirst, int unlinkPath) {
  if (descriptor >= 0) {
    // Shutdown acts on the socket itself, not just this descriptor, so it would also stop the
    // socket for other processes that share it after a fork.
    if (shutdownFirst) shutdown(descriptor, SHUT_RDWR);
    ::close(descriptor);
    // Only reached with an open descriptor, so a second close, or the destructor after a close,
    // leaves the path alone.
    if (kind == kSocketUnix && unlinkPath && address.un.sun_path[0] != '\0') unlink(address.un.sun_path);
  }
  reset();
  return 0;
}

int SocketBase::addFlags(int flags) {
  clearError();
  if (descriptor < 0) return setError(EBADF, nullptr);
  int current = fcntl(descriptor, F_GETFL);
  if (current < 0 || fcntl(descriptor, F_SETFL, current | flags) != 0) return setError(-1, nullptr);
  return 0;
}

int SocketBase::setOption(int option, int value) {
  clearError();
  if (descriptor < 0) return setError(EBADF, nullptr);
  return setsockopt(descriptor, SOL_SOCKET, option, &value, sizeof value) == 0 ? 0 : setError(-1, nullptr);
}

int SocketBase::mark() { return marked; }

void SocketBase::setMark(int value) { marked = value; }

void SocketBase::addressText(char* buffer, size_t size) const {
  if (kind == kSocketTcp) {
    formatIPv4(tcpAddress(), buffer, size, tcpPort());
  } else {
    snprintf(buffer, size, "%s", address.un.sun_path);
  }
}

SockList::SockList(uint32_t threadSafe) : vxPointerList(threadSafe) {}

SockList::~SockList() { closeAll(1, 1); }

void SockList::closeAll(int shutdownFirst, int unlinkPath) {
  for (SocketBase* s = firstSocket(); s != nullptr; s = nextSocket()) {
    s->close(shutdownFirst, unlinkPath);
    delete s;
  }
  clear();
}

int unixPathFits(const char* path) { return strlen(path) <= kUnixPathMax; }

int resolveHostAddress(const char* text, uint32_t* out) {
  struct in_addr parsed;
  if (inet_aton(text, &parsed) != 0) {
    *out = ntohl(parsed.s_addr);
    return 1;
  }
  struct hostent* host = gethostbyname(text);
  if (host != nullptr && host->h_addrtype == AF_INET && host->h_length == 4 && host->h_addr_list[0] != nullptr) {
    memcpy(&parsed, host->h_addr_list[0], 4);
    *out = ntohl(parsed.s_addr);
    return 1;
  }
  printLine(kMsgBindError, text, hstrerror(h_errno));
  return 0;
}

void closeListeningSockets(int shutdownFirst, int unlinkPath) { listeningSockets.closeAll(shutdownFirst, unlinkPath); }

void openTcpSockets(uint32_t port, const char* block) {
  for (const char* text = block; text != nullptr && *text != '\0'; text += strlen(text) + 1) {
    if (*text == '*') continue;
    uint32_t ipv4 = 0;
    if (!resolveHostAddress(text, &ipv4)) {
      printLine(kMsgResolveError, text);
      continue;
    }
    SocketBase* s = new SocketBase(kSocketTcp, uint16_t(port), nullptr);
    if (s == nullptr) continue;
    int message = 0;
    if (s->create() != 0) {
      message = kMsgCreateError;
    } else if (s->setOption(SO_REUSEADDR, 1) != 0) {
      message = kMsgReuseError;
    } else if (s->bind(ipv4) != 0) {
      // Bind failures are printed here because they carry the system's reason; the other steps
      // only choose a message number for the common exit below.
      printLine(kMsgBindError, text, s->errorText);
      delete s;
      continue;
    } else if (s->listen(listeningQueue) != 0) {
      message = kMsgListenError;
    } else if (!listeningSockets.addPtr(s)) {
      message = kMsgCreateError;
    }
    if (message != 0) {
      printLine(message, text);
      delete s;
    }
  }
}

int openUnixSocket(const char* path, uint32_t mode) {
  if (!unixPathFits(path)) {
    printLine(kMsgBindError, path, strerror(ENAMETOOLONG));
    return -1;
  }
  SocketBase* s = new SocketBase(kSocketUnix, 0, path);
  if (s == nullptr) return -1;
  if (s->create() != 0) {
    printLine(kMsgCreateError, path);
    delete s;
    return -1;
  }
  // The socket file comes into being with its mode: no moment in which
  // others may connect to a file meant to be closed to them.
  const mode_t saved = umask(~mode_t(mode) & 0777);
  // The umask is the complement of the mode: 0660 gives 0117, and a socket file created as 0777
  // less 0117 has mode 0660.
  int bound = s->bind(0);
  // Only the stale case can turn bound into 0, through the second bind. In the other two it stays
  // EADDRINUSE, and setError just settles the text to print.
  if (bound == EADDRINUSE) {
    struct stat info;
    if (lstat(path, &info) == 0 && !S_ISSOCK(info.st_mode)) {
      s->setError(EEXIST, kNotASocketText);
    } else if (isStaleSocket(path)) {
      unlink(path);
      bound = s->bind(0);
    } else {
      s->setError(EADDRINUSE, nullptr);
    }
  }
  // The umask belongs to the whole process, so it is put back on success and failure alike, and
  // only after the possible second bind.
  umask(saved);
  if (bound != 0) {
    // Whatever is at the path is not ours: nothing is unlinked.
    printLine(kMsgBindError, path, s->errorText);
    // This leaves no descriptor, so the delete below cannot unlink the path. It also wipes
    // errorText, which is why the message is printed first.
    s->close(0, 0);
    delete s;
    return -1;
  }
  int message = 0;
  // Sets the exact mode, including bits above 0777 that the umask cannot give, before listen lets
  // clients connect.
  if (chmod(path, mode_t(mode)) != 0) {
    message = kMsgPermissionError;
  } else if (s->listen(listeningQueue) != 0) {
    message = kMsgListenError;
  } else if (!listeningSockets.addPtr(s)) {
    message = kMsgCreateError;
  }
  if (message != 0) {
    printLine(message, path);
    delete s;  // closes and unlinks the path it bound
    return -1;
  }
  return 0;
}

int makeSocketsNonBlocking() {
  listeningSockets.savePosition();
  SocketBase* s = listeningSockets.firstSocket();
  while (s != nullptr) {
    // Fetched before the current socket may be removed and deleted.
    SocketBase* next = listeningSockets.nextSocket();
    // The flag lets a repeated call pass over sockets that were already switched.
    if (!s->nonBlocking) {
      if (s->addFlags(O_NONBLOCK) != 0) {
        char text[kSocketAddressTextSize];
        s->addressText(text, sizeof text);
        printLine(kMsgOptionsError, text);
        // Removed before the delete, so that the list never keeps a pointer to a freed object.
        listeningSockets.removePtr(s);
        delete s;
      } else {
        s->nonBlocking = 1;
      }
    }
    s = next;
  }
  listeningSockets.restorePosition();
  if (listeningSockets.firstSocket() == nullptr) {
    printMessage("%s", coreMessage(kMsgNoSockets));
    endMessage(0);
    return -1;
  }
  return 0;
}

int openAllSockets() {
  if (unixSocketEntries != nullptr) {
    for (auto* e = static_cast<UnixSocketEntry*>(unixSocketEntries->first()); e != nullptr;
         e = static_cast<UnixSocketEntry*>(unixSocketEntries->next()))
      openUnixSocket(e->path, e->mode);
  }
  if (tcpSocketEntries != nullptr) {
    for (auto* e = static_cast<TcpSocketEntry*>(tcpSocketEntries->first()); e != nullptr;
         e = static_cast<TcpSocketEntry*>(tcpSocketEntries->next()))
      openTcpSockets(e->port, e->addresses);
  }
  // The results of the single entries are not collected; what counts is whether the list holds a
  // socket at the end.
  return makeSocketsNonBlocking();
}

void listListeningSockets() {
  printMessage("%s:", coreMessage(kMsgInstalled));
  char text[kSocketAddressTextSize];
  for (SocketBase* s = listeningSockets.firstSocket(); s != nullptr; s = listeningSockets.nextSocket()) {
    s->addressText(text, sizeof text);
    printMessage("  %s", text);
  }
  endMessage(0);
}

int openListeningSockets(int quiet) {
  if (openAllSockets() != 0) return -1;
  if (!quiet) listListeningSockets();
  return 0;
}
