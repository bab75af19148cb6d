// The scan requests of the client protocol (commands 1 and 5 after their
// command and region words): reading the option word, the envelope, the name
// and the data; the request's settings; the scan of a server file, a file
// region or the received data; and the scan reply.
//
// Every length the client sends is bounded before anything is allocated,
// and client data is held only as far as it has really arrived. A reply
// that leaves part of the request unread drains it before the connection
// is closed. Failures become result words and log lines; failures while
// the option word or the envelope are read end the request with no reply.
// One request at a time per process.
#ifndef VEXOR_DAEMON_SCAN_REQUEST_H
#define VEXOR_DAEMON_SCAN_REQUEST_H

#include <stdint.h>

class ScanTask;
class ScanStat;

// The option word of a scan request.
namespace ScanOption {
enum : uint32_t {
  ReturnVirusLines = 0x1,
  ReturnReportLines = 0x2,
  ReturnStatistics = 0x4,
  Heuristics = 0x8,
  ApplyConditions = 0x20,
  CureInfected = 0x40,
  MoveInfected = 0x80,
  RenameInfected = 0x100,
  DeleteInfected = 0x200,
  MoveIncurable = 0x400,
  RenameIncurable = 0x800,
  DeleteIncurable = 0x1000,
  MoveSuspicious = 0x2000,
  RenameSuspicious = 0x4000,
  DeleteSuspicious = 0x8000,
  MoveInfectedContainers = 0x10000,
  RenameInfectedContainers = 0x20000,
  DeleteInfectedContainers = 0x40000,
  MailMode = 0x80000,
  ReturnCuredMessage = 0x200000,
  ReturnVirusCodes = 0x400000,
  ReturnRejectReason = 0x800000,
  EnvelopeFollows = 0x1000000,
};
}

// The result word of a scan reply.
namespace ScanResultCode {
enum : uint32_t {
  ReadErrors = 0x1,
  WriteErrors = 0x2,
  NoMemory = 0x4,
  ArchiveErrors = 0x8,
  RequestErrors = 0x10,
  Infected = 0x20,
  Suspicious = 0x40,
  Modifications = 0x80,
  CuredOrDeleted = 0x100,
  Timeouts = 0x200,
  LinksSkipped = 0x400,
  NotRegular = 0x800,
  Skipped = 0x1000,
  TooLarge = 0x2000,
  RatioExceeded = 0x4000,
  BadCalls = 0x8000,
  Rejected = 0x20000,
  NestingLimit = 0x40000,
  Deleted = 0x80000,
  NothingLeft = 0x100000,
};
}

enum : uint32_t {
  // The longest name, From text or recipient a client may send: the
  // longest path a system gives.
  kMaxClientTextLength = 4096,
  // The most envelope recipients of one request.
  kMaxEnvelopeRecipients = 1000,
};

// 1 while the object of the request is the daemon's in-memory copy of
// client data: a cure or deletion there leaves the client's data as it was,
// so the reply never says that nothing infected is left once something
// infected was found. handleScanRequest sets it; a path that sends the
// cured data back may clear it before its reply.
extern uint32_t requestScansClientCopy;

// The task whose file scan the alarm may end; null when none runs.
extern ScanTask* volatile currentScanTask;

// Serves the rest of a scan request on the connection. 0 when a task was
// run, -1 when the request ended while its header was read (no reply).
int handleScanCommand(int descriptor, int32_t* budget);

// Reads name, size and data, scans, replies (or leaves the reply to the
// mail path).
void handleScanRequest(int descriptor, ScanTask* task, uint32_t options, int32_t* budget);

// The result word of a scan reply: fixedCode when it is not 0, else the bits
// set from the statistics. The scan outcome does not enter into it.
uint32_t buildResultCode(int scanOutcome, uint32_t fixedCode, ScanTask* task, ScanStat* stat);

// The pair (bit, counter) when the bit is set in the result word and the
// stop flag is clear.
void sendStatisticsPair(uint32_t resultWord, uint32_t bit, uint32_t counter, int descriptor, int32_t* budget);

// The SIGALRM handler of a file scan: the running task times out.
void onScanAlarm(int signal);

// The reply of a scan request: the result word from code and the task's
// statistics, then every piece the request's option word asks for, in the
// protocol's order; when tempName names a file, the rebuilt message it holds
// follows (size word and bytes) and the file is deleted. Stops at the first
// failed write.
void sendScanReply(int descriptor, int32_t* budget, ScanTask* task, uint32_t code, const char* tempName);

#endif
