/*
 * Turns one command word into one reply or one scan. The dispatcher starts the time budget and
 * passes its address down, so whatever one step uses up is gone for the next. Scan commands pass
 * their file window through the region globals, which must be set before the scan handler runs
 * because it takes only the descriptor and budget.
 */
#include "protocol.h"

#include <arpa/inet.h>
#include <stdio.h>
#include <string.h>

#include "config_keys.h"
#include "daemon_startup.h"
#include "memory_files.h"
#include "message_output.h"
#include "message_table.h"
#include "scan_request.h"
#include "socket_io.h"
#include "version.h"
#include "virus_bases.h"

namespace {

enum {
  kMsgBanner = 0,
  kMsgBannerSecond = 1,
  kMsgUnknownCommand = 126,
  kMsgEngineVersion = 139,
  // Two message slots, the engine version and their separators.
  kIdentificationSize = 3 * 128 + 32,
};

int sendNetworkWord(uint32_t value, int descriptor, int32_t* budget) {
  return writeWord(htonl(value), descriptor, budget, 0) == kWriteDone ? 0 : -1;
}

// The scan request tests regionLength to decide whether a size word follows the name. A window
// left from an earlier request in the same process would make a plain scan skip that word.
void clearRegionWindow() {
  regionOffset = 0;
  regionLength = 0;
  regionPosition = 0;
  regionHandle = -1;
}

}  // namespace

int sendVersion(int descriptor, int32_t* budget) { return sendNetworkWord(vexorInterfaceVersion, descriptor, budget); }

// The count goes first, telling the client how many pairs of path and record count follow; an
// empty list sends just a zero.
int sendBaseList(int descriptor, int32_t* budget) {
  if (sendNetworkWord(loadedBases.count(), descriptor, budget) != 0) return -1;
  for (auto* base = static_cast<LoadedBase*>(loadedBases.first()); base != nullptr;
       base = static_cast<LoadedBase*>(loadedBases.next())) {
    if (sendString(base->path, descriptor, budget, 0) != 0) return -1;
    if (sendNetworkWord(base->recordCount, descriptor, budget) != 0) return -1;
  }
  return 0;
}

int sendIdentification(int descriptor, int32_t* budget) {
  char text[kIdentificationSize];
  int n = snprintf(text, sizeof text, "%s\n%s", coreMessage(kMsgBanner), coreMessage(kMsgBannerSecond));
  // snprintf returns the length the whole text needs, so 416 or more means the banner was cut and
  // no room is left for the version.
  if (n >= 0 && size_t(n) < sizeof text && engineVersionText[0] != '\0')
    snprintf(text + n, sizeof text - size_t(n), "\n%s: %s", coreMessage(kMsgEngineVersion), engineVersionText);
  return sendString(text, descriptor, budget, 0);
}

void dispatchCommand(int descriptor) {
  int32_t budget = budgetSeconds(socketTimeout);
  uint32_t command;
  if (readWord(descriptor, &budget, &command) != 0) return;
  switch (command) {
    case kCommandClose:
    case kCommandCloseToo:
      return;
    case kCommandScanRegion: {
      clearRegionWindow();
      uint32_t offset, length;
      // Read into locals, so a failed read leaves the window cleared rather than half set.
      if (readWord(descriptor, &budget, &offset) != 0 || readWord(descriptor, &budget, &length) != 0) return;
      regionPosition = 0;
      regionOffset = offset;
      regionLength = length;
      handleScanCommand(descriptor, &budget);
      return;
    }
    case kCommandScan:
      clearRegionWindow();
      handleScanCommand(descriptor, &budget);
      return;
    case kCommandVersion:
      sendVersion(descriptor, &budget);
      return;
    case kCommandBaseList:
      sendBaseList(descriptor, &budget);
      return;
    case kCommandIdentify:
      sendIdentification(descriptor, &budget);
      return;
    default:
      printMessage(coreMessage(kMsgUnknownCommand), int32_t(command));
      endMessage(0);
      sendNetworkWord(kBadCallReply, descriptor, &budget);
      return;
  }
}
