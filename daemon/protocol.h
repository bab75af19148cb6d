// The client protocol's entry: one request on an accepted connection. The
// command word is read under a new time budget of SocketTimeout seconds,
// which every later read and write of the request shares; commands 2, 3 and
// 4 are answered here, 1 and 5 handed to the scan request
// (scan_request.h), the close words -1 and -2 end the connection without a
// reply and every other word gets the bad-call reply. The caller closes the
// connection afterwards. Write failures set the stop flag (socket_io.h).
#ifndef VEXOR_DAEMON_PROTOCOL_H
#define VEXOR_DAEMON_PROTOCOL_H

#include <stdint.h>

enum ClientCommand : uint32_t {
  kCommandScan = 1,
  kCommandVersion = 2,
  kCommandBaseList = 3,
  kCommandIdentify = 4,
  kCommandScanRegion = 5,
  kCommandClose = 0xFFFFFFFF,
  kCommandCloseToo = 0xFFFFFFFE,
};

// The result word's bad-call bit: the reply to an unknown command.
const uint32_t kBadCallReply = 0x00008000;

void dispatchCommand(int descriptor);

// The replies, each 0 or -1 (the first failed write ends it).
int sendVersion(int descriptor, int32_t* budget);
int sendBaseList(int descriptor, int32_t* budget);
int sendIdentification(int descriptor, int32_t* budget);

#endif
