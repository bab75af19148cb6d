// The daemon's listening sockets: SocketBase (one TCP or UNIX-domain stream
// socket, also the object of an accepted connection), SockList with the
// process-wide listeningSockets, and the opening of the configured socket
// entries (config_keys.h) with their error lines.
//
// A SocketBase owns its descriptor: its destructor closes it (a listening
// socket with shutdown and unlink of its UNIX path, a connection with
// shutdown only). SockList owns the objects it points to; closeAll deletes
// them. Operations report failure through the object's error state and
// return the recorded code (0 for success). After a fork a child closes its
// copies with closeListeningSockets(0, 0), which leaves the sockets open in
// the master and their paths in place.
//
// A UNIX-domain socket is created with its configured mode in force from
// the bind on (the umask is set around the bind), and an existing path is
// only replaced when it is a socket that nobody serves; anything else there
// is reported and left alone. Paths longer than the socket address holds
// are refused instead of being bound under a shortened name.
#ifndef VEXOR_DAEMON_LISTENING_SOCKETS_H
#define VEXOR_DAEMON_LISTENING_SOCKETS_H

#include <netinet/in.h>
#include <stdint.h>
#include <sys/socket.h>
#include <sys/un.h>

#include "list.h"

enum SocketKind { kSocketTcp = 1, kSocketUnix = 2 };

enum {
  kSocketErrorTextSize = 257,
  kUnixPathMax = 103,
  // "255.255.255.255:65535" or a UNIX path, with the NUL.
  kSocketAddressTextSize = 1028,
};

class SocketBase {
 public:
  // A TCP object for the port, or a UNIX one for the path (cut to
  // kUnixPathMax characters; check unixPathFits first).
  SocketBase(SocketKind kind, uint16_t port, const char* path);

  virtual void clearError();
  // code -1: the current errno; a null text: the system's text for the code.
  virtual int setError(int code, const char* text);
  virtual void reset();
  virtual ~SocketBase();
  virtual int fd();
  virtual int attach(int descriptor, const void* peer, socklen_t length);
  virtual int create();
  // TCP: the host-order address goes into the socket address first.
  virtual int bind(uint32_t address);
  // A negative backlog is taken as 1.
  virtual int listen(int backlog);
  // Always 0; the object is reset afterwards.
  virtual int close(int shutdownFirst, int unlinkPath);
  virtual int addFlags(int flags);
  virtual int setOption(int option, int value);
  virtual int mark();
  virtual void setMark(int value);

  // The address text of listings, messages and the pid file.
  void addressText(char* buffer, size_t size) const;
  const char* unixPath() const { return address.un.sun_path; }
  uint32_t tcpAddress() const { return ntohl(address.in.sin_addr.s_addr); }
  uint16_t tcpPort() const { return ntohs(address.in.sin_port); }

  SocketKind kind;
  int marked;
  int nonBlocking;
  int descriptor;
  union {
    sockaddr_in in;
    sockaddr_un un;
  } address;
  int errorCode;
  char errorText[kSocketErrorTextSize];
  // Set for an accepted connection: closed with shutdown, never unlinked.
  int isConnection;

 private:
  // The kind and address kept for reset.
  uint16_t port_;
};

class SockList : public vxPointerList {
 public:
  explicit SockList(uint32_t threadSafe);
  // closeAll(1, 1).
  ~SockList() override;
  // Every socket closed as asked and deleted; the list emptied.
  void closeAll(int shutdownFirst, int unlinkPath);
  SocketBase* firstSocket() { return static_cast<SocketBase*>(firstPtr()); }
  SocketBase* nextSocket() { return static_cast<SocketBase*>(nextPtr()); }
};

extern SockList listeningSockets;

// 1 when the path fits a UNIX socket address.
int unixPathFits(const char* path);
// The dotted quad or the first IPv4 address of the name, host order: 1, or
// 0 after message 104 with the resolver's text.
int resolveHostAddress(const char* text, uint32_t* address);
void closeListeningSockets(int shutdownFirst, int unlinkPath);
// Every UNIX entry, then every TCP entry, then makeSocketsNonBlocking.
int openAllSockets();
// Each address text of the block (texts beginning with '*' are open) as a
// listening socket on the port; failures are reported and skipped.
void openTcpSockets(uint32_t port, const char* block);
int openUnixSocket(const char* path, uint32_t mode);
// O_NONBLOCK on every socket that lacks it; a socket that refuses is
// dropped. -1 with message 108 when no socket is left.
int makeSocketsNonBlocking();
// Opens every configured socket not yet open and, unless quiet, lists them
// all after message 100. The flags are left alone: a signal that came
// meanwhile still counts.
int openListeningSockets(int quiet);
// One line: message 100, a colon, and "  <address text>" per socket.
void listListeningSockets();

#endif
