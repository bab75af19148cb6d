#include "socket_io.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "message_output.h"
#include "message_table.h"
#include "scan_task.h"

namespace {

enum {
  kMsgSocketWriteTimeout = 109,
  kMsgSocketWriteError = 110,
  kMsgSocketReadTimeout = 111,
  kMsgSocketReadError = 112,
};

// Whole seconds of a clock that never goes back. The budget is charged by
// the second boundaries each call sees pass, so time spent between calls
// (the scan) costs nothing, while a client that trickles its bytes pays for
// every second it keeps a call waiting.
int64_t nowSeconds() {
  struct timespec now;
  if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) return time(nullptr);
  return now.tv_sec;
}

// Keeps *budget at what is left of the call's deadline; 0 once it is spent.
class BudgetClock {
 public:
  explicit BudgetClock(int32_t* budget) : budget_(budget), last_(nowSeconds()) {}
  // Charges the seconds since the last turn: 1 while budget is left.
  int charge() {
    int64_t now = nowSeconds();
    if (now > last_) {
      int64_t left = static_cast<int64_t>(*budget_) - (now - last_);
      *budget_ = left < 0 ? 0 : static_cast<int32_t>(left);
      last_ = now;
    }
    return *budget_ > 0;
  }
  // Charges, and once the budget is spent still lets the call take what is
  // ready now without waiting: bytes that came within the budget are not
  // refused because a second boundary passed while the wait ended.
  int allows(int descriptor, short events) {
    if (charge()) return 1;
    struct pollfd entry = {descriptor, events, 0};
    return poll(&entry, 1, 0) > 0;
  }
  // The milliseconds a poll may wait.
  int pollMs() const { return *budget_ > 0x7FFFFFFF / 1000 ? 0x7FFFFFFF : *budget_ * 1000; }

 private:
  int32_t* budget_;
  int64_t last_;
};

// A blocking descriptor is waited for before every read, so that the budget
// holds there too; a non-blocking one (every accepted connection) is read
// first and waited for only when it has nothing.
bool askWaitsFirst(int descriptor) {
  int flags = fcntl(descriptor, F_GETFL);
  return flags != -1 && !(flags & O_NONBLOCK);
}

// The process tag starts the line; it is built only for a line printed.
void printProcessTag() {
  char tag[kProcessTagSize];
  tag[0] = '\0';
  if (scanTaskHooks.formatProcessTag != nullptr) scanTaskHooks.formatProcessTag(tag);
  tag[kProcessTagSize - 1] = '\0';
  if (tag[0] != '\0') printMessage("%s", tag);
}

void printSocketLine(int message, const char* errorText) {
  printProcessTag();
  if (errorText != nullptr) {
    printMessage(coreMessage(message), errorText);
  } else {
    printMessage("%s", coreMessage(message));
  }
  endMessage(0);
}

// Waits up to the budget left for the descriptor to become ready: 0 when
// the wait ended without an event (time-out or signal), so the caller looks
// at the flags and the clock again. A failed poll lets the caller's read or
// write find and report the error.
int waitFor(int descriptor, short events, const BudgetClock& clock) {
  struct pollfd entry;
  entry.fd = descriptor;
  entry.events = events;
  entry.revents = 0;
  int ready = poll(&entry, 1, clock.pollMs());
  return ready > 0 || (ready < 0 && errno != EINTR);
}

uint32_t pieceOf(uint32_t left, uint32_t piece = kSocketPieceSize) { return left < piece ? left : piece; }

int readInPieces(int descriptor, uint32_t length, void* buffer, int32_t* budget, uint32_t piece) {
  if (length == 0) return 0;
  BudgetClock clock(budget);
  const bool waitFirst = askWaitsFirst(descriptor);
  uint8_t* at = static_cast<uint8_t*>(buffer);
  uint32_t left = length;
  while (left > 0) {
    if (processStopFlag) return -1;
    if (!clock.allows(descriptor, POLLIN)) {
      printSocketLine(kMsgSocketReadTimeout, nullptr);
      return -1;
    }
    if (waitFirst && !waitFor(descriptor, POLLIN, clock)) continue;
    ssize_t got = read(descriptor, at, pieceOf(left, piece));
    if (got < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        waitFor(descriptor, POLLIN, clock);
        continue;
      }
      if (errno == EINTR) continue;
      printSocketLine(kMsgSocketReadError, strerror(errno));
      return -1;
    }
    if (got == 0) {
      printSocketLine(kMsgSocketReadError, strerror(ECONNRESET));
      return -1;
    }
    at += got;
    left -= static_cast<uint32_t>(got);
  }
  return 0;
}

}  // namespace

int readFully(int descriptor, uint32_t length, void* buffer, int32_t* budget) {
  return readInPieces(descriptor, length, buffer, budget, kSocketPieceSize);
}

int readClientData(int descriptor, uint32_t length, void* buffer, int32_t* budget) {
  return readInPieces(descriptor, length, buffer, budget, kClientDataPieceSize);
}

int writeFully(const void* data, uint32_t length, int descriptor, int32_t* budget, int quiet) {
  if (length == 0) return kWriteDone;
  BudgetClock clock(budget);
  const uint8_t* at = static_cast<const uint8_t*>(data);
  uint32_t left = length;
  while (left > 0) {
    if (processStopFlag) return kWriteStopping;
    if (!clock.allows(descriptor, POLLOUT)) {
      processStopFlag = 1;
      if (!quiet) printSocketLine(kMsgSocketWriteTimeout, nullptr);
      return kWriteTimedOut;
    }
    ssize_t put = write(descriptor, at, pieceOf(left));
    if (put < 0 && errno == EINTR) continue;
    if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      waitFor(descriptor, POLLOUT, clock);
      continue;
    }
    if (put <= 0) {
      if (!quiet) printSocketLine(kMsgSocketWriteError, strerror(put < 0 ? errno : ECONNRESET));
      processStopFlag = 1;
      return kWriteFailed;
    }
    at += put;
    left -= static_cast<uint32_t>(put);
  }
  return kWriteDone;
}

int readWord(int descriptor, int32_t* budget, uint32_t* word) {
  uint32_t raw;
  if (readFully(descriptor, sizeof raw, &raw, budget) != 0) return -1;
  *word = ntohl(raw);
  return 0;
}

int writeWord(uint32_t word, int descriptor, int32_t* budget, int quiet) {
  return writeFully(&word, sizeof word, descriptor, budget, quiet);
}

int sendString(const char* text, int descriptor, int32_t* budget, int quiet) {
  size_t length = strlen(text);
  if (length >= 0xFFFFFFFFu) return -1;
  uint32_t sent = static_cast<uint32_t>(length) + 1;
  if (writeWord(htonl(sent), descriptor, budget, quiet) != kWriteDone) return -1;
  return writeFully(text, sent, descriptor, budget, quiet) == kWriteDone ? 0 : -1;
}

int sendStringList(vxStringList* texts, int descriptor, int32_t* budget, int quiet) {
  if (writeWord(htonl(texts->count()), descriptor, budget, quiet) != kWriteDone) return -1;
  for (const char* text = static_cast<const char*>(texts->first()); text != nullptr;
       text = static_cast<const char*>(texts->next())) {
    if (sendString(text, descriptor, budget, quiet) != 0) return -1;
  }
  return 0;
}

void drainInput(int descriptor, int32_t* budget) {
  // ENOTSOCK for a pipe, ENOTCONN once the peer is gone: nothing to end.
  shutdown(descriptor, SHUT_WR);
  BudgetClock clock(budget);
  char scratch[kSocketPieceSize];
  while (!processStopFlag && clock.charge()) {
    if (!waitFor(descriptor, POLLIN, clock)) continue;
    ssize_t got = read(descriptor, scratch, sizeof scratch);
    if (got == 0) return;
    if (got < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) return;
  }
}

void printTaggedLine(const char* text) {
  printProcessTag();
  printMessage("%s", text);
  endMessage(0);
}
