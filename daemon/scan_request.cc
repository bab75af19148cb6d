#include "scan_request.h"

#include <arpa/inet.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "config_keys.h"
#include "daemon_signals.h"
#include "daemon_state.h"
#include "envelope.h"
#include "file_io.h"
#include "host_services.h"
#include "log.h"
#include "mail_scan.h"
#include "memory.h"
#include "memory_files.h"
#include "message_output.h"
#include "message_table.h"
#include "scan_helpers.h"
#include "scan_task.h"
#include "settings.h"
#include "socket_io.h"

uint32_t requestScansClientCopy = 0;
ScanTask* volatile currentScanTask = nullptr;

namespace {

enum {
  kMsgNameUnreadable = 113,
  kMsgInvalidInput = 114,
  kMsgSizeUnreadable = 115,
  kMsgNameNoMemory = 116,
  kMsgNameLengthUnreadable = 117,
  kMsgDataUnreadable = 132,
};

// The first buffer of received data; it doubles from there. Its pages are
// not touched before data arrives, so a client that declares more than it
// sends costs address space, not memory.
const uint32_t kReceiveFirstBlock = 1 << 20;

const char kFromNoMemory[] = "Can not allocate memory for envelope data (From)!";
const char kFromUnreadable[] = "Error reading envelope data (From)!";
const char kToNoMemory[] = "Can not allocate memory for envelope data (To)!";
const char kToUnreadable[] = "Error reading envelope data (To)!";

// The result bits in the order of the statistics piece, each with the
// counters whose sum sets it (kStatCounterCount: none). NothingLeft, the
// last row, has no counter: it follows from the others.
struct ResultBit {
  uint32_t bit;
  StatCounter counter;
  StatCounter more;
};
const ResultBit kResultBits[] = {
    {ScanResultCode::ReadErrors, kStatReadErrors, kStatCounterCount},
    {ScanResultCode::WriteErrors, kStatWriteErrors, kStatCounterCount},
    {ScanResultCode::NoMemory, kStatNoMemory, kStatCounterCount},
    {ScanResultCode::ArchiveErrors, kStatArchiveErrors, kStatCounterCount},
    {ScanResultCode::RequestErrors, kStatRequestErrors, kStatCounterCount},
    {ScanResultCode::Infected, kStatInfected, kStatCounterCount},
    {ScanResultCode::Suspicious, kStatSuspicious, kStatCounterCount},
    {ScanResultCode::Modifications, kStatModifications, kStatCounterCount},
    {ScanResultCode::CuredOrDeleted, kStatCured, kStatDeleted},
    {ScanResultCode::Timeouts, kStatTimeouts, kStatCounterCount},
    {ScanResultCode::LinksSkipped, kStatLinks, kStatCounterCount},
    {ScanResultCode::NotRegular, kStatNotRegular, kStatCounterCount},
    {ScanResultCode::Skipped, kStatSkipped, kStatCounterCount},
    {ScanResultCode::TooLarge, kStatTooLarge, kStatCounterCount},
    {ScanResultCode::RatioExceeded, kStatCompressionRatio, kStatCounterCount},
    {ScanResultCode::BadCalls, kStatBadCalls, kStatCounterCount},
    {ScanResultCode::Rejected, kStatRejected, kStatCounterCount},
    {ScanResultCode::NestingLimit, kStatNestingLimit, kStatCounterCount},
    {ScanResultCode::Deleted, kStatDeleted, kStatCounterCount},
    {ScanResultCode::NothingLeft, kStatCounterCount, kStatCounterCount},
};

uint32_t counterOf(const ResultBit& row, const ScanStat* stat) {
  uint32_t value = 0;
  if (row.counter != kStatCounterCount) value += stat->counts[row.counter];
  if (row.more != kStatCounterCount) value += stat->counts[row.more];
  return value;
}

uint32_t bitCount(uint32_t word) {
  uint32_t count = 0;
  for (; word != 0; word &= word - 1) ++count;
  return count;
}

void printTaggedMessage(int message) { printTaggedLine(coreMessage(message)); }

// A client text of a length word and its bytes, NUL-terminated in a block
// of its own (freeBlock). 0; 1 when it cannot be held (too long, no
// memory); -1 when a read failed; *text is then null.
int readClientText(int descriptor, int32_t* budget, char** text, bool* lengthRead) {
  *text = nullptr;
  uint32_t length;
  *lengthRead = readWord(descriptor, budget, &length) == 0;
  if (!*lengthRead) return -1;
  if (length > kMaxClientTextLength) return 1;
  char* block = static_cast<char*>(allocZeroed(length + 1));
  if (block == nullptr) return 1;
  if (readFully(descriptor, length, block, budget) != 0) {
    freeBlock(block);
    return -1;
  }
  *text = block;
  return 0;
}

// The envelope: its sender and its recipients. 0, or -1 when the request
// ends (the line printed where there is one).
int readEnvelope(int descriptor, int32_t* budget) {
  bool lengthRead;
  char* text;
  int got = readClientText(descriptor, budget, &text, &lengthRead);
  if (got != 0) {
    if (lengthRead) printTaggedLine(got > 0 ? kFromNoMemory : kFromUnreadable);
    return -1;
  }
  envelopeFrom = text;
  uint32_t count;
  if (readWord(descriptor, budget, &count) != 0) return -1;
  if (static_cast<int32_t>(count) <= 0) return 0;
  if (count > kMaxEnvelopeRecipients) {
    printTaggedLine(kToNoMemory);
    return -1;
  }
  for (uint32_t i = 0; i < count; ++i) {
    got = readClientText(descriptor, budget, &text, &lengthRead);
    if (got == 0 && envelopeRecipients.addString(text) == 0) got = 1;
    freeBlock(text);
    if (got != 0) {
      if (lengthRead) printTaggedLine(got > 0 ? kToNoMemory : kToUnreadable);
      return -1;
    }
  }
  return 0;
}

void clearActionWords(VexorMainSettings* settings) {
  settings->archiveAction = settings->mailAction = settings->containerAction = 0;
  settings->incurableAction = settings->infectedAction = settings->suspiciousAction = 0;
}

uint32_t actionOf(uint32_t options, uint32_t move, uint32_t rename, uint32_t remove) {
  uint32_t action = 0;
  if (options & move) action |= ActionBits::Move;
  if (options & rename) action |= ActionBits::Rename;
  if (options & remove) action |= ActionBits::Delete;
  return action;
}

void applyOptions(uint32_t options, VexorMainSettings* settings) {
  settings->heuristicAnalysis = (options & ScanOption::Heuristics) ? 1 : 0;
  clearActionWords(settings);
  settings->infectedAction =
      actionOf(options, ScanOption::MoveInfected, ScanOption::RenameInfected, ScanOption::DeleteInfected) |
      ((options & ScanOption::CureInfected) ? uint32_t(ActionBits::Cure) : 0u);
  settings->incurableAction =
      actionOf(options, ScanOption::MoveIncurable, ScanOption::RenameIncurable, ScanOption::DeleteIncurable);
  settings->suspiciousAction =
      actionOf(options, ScanOption::MoveSuspicious, ScanOption::RenameSuspicious, ScanOption::DeleteSuspicious);
  uint32_t containers = actionOf(options, ScanOption::MoveInfectedContainers,
                                 ScanOption::RenameInfectedContainers, ScanOption::DeleteInfectedContainers);
  settings->archiveAction = settings->mailAction = settings->containerAction = containers;
}

// The data the client sends, read straight into a buffer that doubles as
// the bytes come (from kReceiveFirstBlock up to the declared size), so that
// memory grows only with what was really sent. Every byte of the final
// buffer is data, so it takes no zero fill. The buffer then becomes the
// data of a new in-memory file. Its name, or null (nothing registered).
const char* receiveClientData(int descriptor, uint32_t size, const char* name, int32_t* budget) {
  uint32_t capacity = size < kReceiveFirstBlock ? size : static_cast<uint32_t>(kReceiveFirstBlock);
  uint8_t* buffer = static_cast<uint8_t*>(allocRaw(capacity));
  uint32_t received = 0;
  while (buffer != nullptr && received < size) {
    if (received == capacity) {
      capacity = capacity > size / 2 ? size : capacity * 2;
      uint8_t* grown = static_cast<uint8_t*>(allocRaw(capacity));
      if (grown != nullptr) memcpy(grown, buffer, received);
      freeRaw(buffer);
      buffer = grown;
      if (buffer == nullptr) break;
    }
    uint32_t n = capacity - received;
    if (readClientData(descriptor, n, buffer + received, budget) != 0) break;
    received += n;
  }
  int noRecord = 0;
  MemoryFile* file = received == size ? createEmptyMemoryFile(name, &noRecord) : nullptr;
  if (file == nullptr) {
    freeRaw(buffer);
    return nullptr;
  }
  freeBlock(file->data);
  file->data = buffer;
  file->capacity = file->size = size;
  // Closed, so that the engine opens it by name.
  hostCloseFile(0, static_cast<int32_t>(file->handle));
  return file->name;
}

// 1 unless the file window of a region request reaches outside the named
// file or past 4 GiB. An object that is no regular file (or missing) is left
// to the scan, which reports it.
int isRegionInsideFile(const char* name) {
  struct stat info;
  int failed = followLinks ? stat(name, &info) : lstat(name, &info);
  if (failed != 0 || !S_ISREG(info.st_mode)) return 1;
  uint64_t end = uint64_t(regionOffset) + regionLength;
  return regionLength != 0xFFFFFFFFu && end <= (uint64_t(1) << 32) && end <= uint64_t(info.st_size);
}

// The mail path reads a named file whole: it is given only an object that
// the file scan would read too, so that no device (whose open may act) is
// opened at all. Its own open declines what replaced the file since. The
// file scan reports what is refused.
bool isReadableAsMail(const char* name) {
  uint32_t refused = 0;
  checkPathBeforeScan(name, nullptr, 1, &refused);
  return refused == 0;
}

// The scan of one object under the file alarm. The alarm is left armed:
// once the scan is over, the handler finds no task and does nothing.
uint32_t scanObjectTimed(ScanTask* task, const char* name, uint32_t size) {
  currentScanTask = task;
  if (installSignalHandler(SIGALRM, onScanAlarm)) alarm(fileTimeout);
  skipQueueEnvelope(name, &size);
  if (size == 0 && regionLength != 0) size = regionLength;
  uint32_t outcome = task->scanFile(name, size);
  currentScanTask = nullptr;
  resetOutputBuffer();
  return outcome;
}

struct RequestReply {
  uint32_t fixedCode = 0;
  uint32_t outcome = 0;
  // The reply leaves client bytes unread: they are drained after it.
  bool inputLeft = false;
};

// Everything of the request between the option word and the reply. False
// when the mail path has answered it.
bool receiveAndScan(int descriptor, ScanTask* task, uint32_t options, int32_t* budget, char** name,
                    RequestReply* reply) {
  uint32_t nameLength;
  if (readWord(descriptor, budget, &nameLength) != 0) {
    printTaggedMessage(kMsgNameLengthUnreadable);
    task->countRequestError();
    return true;
  }
  if (nameLength != 0) {
    if (nameLength <= kMaxClientTextLength) *name = static_cast<char*>(allocZeroed(nameLength + 1));
    if (*name == nullptr) {
      char line[kMessageFormatSize];
      snprintf(line, sizeof line, coreMessage(kMsgNameNoMemory), static_cast<int>(nameLength));
      printTaggedLine(line);
      reply->fixedCode = ScanResultCode::NoMemory;
      reply->inputLeft = true;
      return true;
    }
    if (readFully(descriptor, nameLength, *name, budget) != 0) {
      printTaggedMessage(kMsgNameUnreadable);
      reply->fixedCode = ScanResultCode::RequestErrors;
      task->countRequestError();
      return true;
    }
  }
  uint32_t size = 0;
  if (regionLength == 0 && readWord(descriptor, budget, &size) != 0) {
    printTaggedMessage(kMsgSizeUnreadable);
    task->countRequestError();
    return true;
  }
  const bool mail = (options & ScanOption::MailMode) && regionLength == 0;
  // A name of NUL bytes alone has no text: it names nothing.
  const bool named = *name != nullptr && (*name)[0] != '\0';
  if (size == 0 && named) {
    if (mail && isReadableAsMail(*name) && scanMailFile(*name, descriptor, budget) != -1) return false;
    if (regionLength != 0 && !isRegionInsideFile(*name)) {
      printTaggedMessage(kMsgInvalidInput);
      task->countRequestError();
      return true;
    }
    // A link is scanned (by its target while FollowLinks is on) but never
    // acted on: a cure would reach the target through it.
    struct stat info;
    if (lstat(*name, &info) == 0 && S_ISLNK(info.st_mode)) clearActionWords(&task->settings);
    reply->outcome = scanObjectTimed(task, *name, 0);
    return true;
  }
  if (static_cast<int32_t>(size) <= 0) {
    printTaggedMessage(kMsgInvalidInput);
    task->countRequestError();
    reply->inputLeft = size != 0;
    return true;
  }
  const char* received = nullptr;
  if (size <= useMaxMemory) received = receiveClientData(descriptor, size, named ? *name : nullptr, budget);
  if (received == nullptr) {
    printTaggedMessage(kMsgDataUnreadable);
    reply->fixedCode = ScanResultCode::NoMemory;
    reply->inputLeft = true;
    return true;
  }
  // The scan goes by a copy of the name: the in-memory file's own name goes
  // when an action renames the file, while the task still holds the name.
  char object[kMaxClientTextLength + 1];
  snprintf(object, sizeof object, "%s", received);
  requestScansClientCopy = 1;
  // The request's task has its copy; only a task made later (the mail
  // path's) sees the cleared words.
  if (mainSettings != nullptr) clearActionWords(mainSettings);
  if (mail && scanMailData(descriptor, budget, size, static_cast<uint32_t>(strlen(object)), object) != -1) {
    return false;
  }
  reply->outcome = scanObjectTimed(task, object, size);
  return true;
}

// The rebuilt message of the temporary file: its size word and its bytes,
// or one zero word when it cannot be read. An in-memory file is read where
// it is; a disk file is opened directly, so that no file window applies.
void sendTemporaryFile(int descriptor, int32_t* budget, const char* tempName) {
  uint32_t size = 0;
  if (const uint8_t* data = getMemoryFileData(&size, tempName)) {
    if (writeWord(htonl(size), descriptor, budget, 0) == kWriteDone) writeFully(data, size, descriptor, budget, 0);
    return;
  }
  int fd = openDiskFile(tempName, 0);
  size = fd != -1 ? getFileSize(fd) : 0xFFFFFFFFu;
  if (size == 0xFFFFFFFFu) {
    writeWord(0, descriptor, budget, 0);
  } else if (writeWord(htonl(size), descriptor, budget, 0) == kWriteDone) {
    uint8_t piece[kSocketPieceSize];
    for (uint32_t left = size; left > 0;) {
      uint32_t n = left < sizeof piece ? left : static_cast<uint32_t>(sizeof piece);
      if (readFile(fd, piece, n) != static_cast<int>(n)) break;
      if (writeFully(piece, n, descriptor, budget, 0) != kWriteDone) break;
      left -= n;
    }
  }
  if (fd != -1) closeFile(fd);
}

}  // namespace

uint32_t buildResultCode(int, uint32_t fixedCode, ScanTask*, ScanStat* stat) {
  if (fixedCode != 0) return fixedCode;
  uint32_t result = 0;
  for (const ResultBit& row : kResultBits) {
    if (row.bit != ScanResultCode::NothingLeft && counterOf(row, stat) != 0) result |= row.bit;
  }
  bool nothingLeft = stat->infectedLeft == 0 && stat->counts[kStatRejected] == 0;
  // A cure or deletion of the daemon's copy leaves the client's data as it
  // was: what was found there is still there.
  if (requestScansClientCopy && (stat->counts[kStatInfected] != 0 || stat->counts[kStatModifications] != 0)) {
    nothingLeft = false;
  }
  if (nothingLeft) result |= ScanResultCode::NothingLeft;
  return result;
}

void sendStatisticsPair(uint32_t resultWord, uint32_t bit, uint32_t counter, int descriptor, int32_t* budget) {
  if (!(resultWord & bit) || processStopFlag) return;
  if (writeWord(htonl(bit), descriptor, budget, 0) == kWriteDone) writeWord(htonl(counter), descriptor, budget, 0);
}

void onScanAlarm(int signal) {
  ScanTask* task = currentScanTask;
  if (signal != SIGALRM || task == nullptr) return;
  scanTimedOutFlag = 1;
  task->countTimeout();
  currentScanTask = nullptr;
}

void sendScanReply(int descriptor, int32_t* budget, ScanTask* task, uint32_t code, const char* tempName) {
  ScanStat* stat = &task->currentStat;
  const uint32_t result = buildResultCode(0, code, task, stat);
  const uint32_t options = requestOptions;
  if (writeWord(htonl(result), descriptor, budget, 1) == kWriteDone) {
    if (!processStopFlag && (options & ScanOption::ReturnVirusLines)) {
      sendStringList(&virusReportLines, descriptor, budget, 0);
    }
    if (!processStopFlag && (options & ScanOption::ReturnVirusCodes)) {
      sendStringList(&virusCodeLines, descriptor, budget, 0);
    }
    if (!processStopFlag && (options & ScanOption::ReturnRejectReason)) {
      if (rejectReason != nullptr) {
        sendString(rejectReason, descriptor, budget, 0);
      } else {
        writeWord(0, descriptor, budget, 0);
      }
    }
    if (!processStopFlag && (options & ScanOption::ReturnReportLines)) {
      sendStringList(&reportLines, descriptor, budget, 0);
    }
    if (!processStopFlag && (options & ScanOption::ReturnStatistics)) {
      uint32_t known = 0;
      for (const ResultBit& row : kResultBits) known |= row.bit;
      if (writeWord(htonl(bitCount(result & known)), descriptor, budget, 0) == kWriteDone) {
        for (const ResultBit& row : kResultBits) {
          uint32_t counter = row.bit == ScanResultCode::NothingLeft ? 1 : counterOf(row, stat);
          sendStatisticsPair(result, row.bit, counter, descriptor, budget);
        }
      }
    }
    if (!processStopFlag && tempName != nullptr && tempName[0] != '\0') {
      sendTemporaryFile(descriptor, budget, tempName);
    }
  }
  if (tempName != nullptr && tempName[0] != '\0') hostUnlinkFile(0, tempName);
}

void handleScanRequest(int descriptor, ScanTask* task, uint32_t options, int32_t* budget) {
  scanTimedOutFlag = 0;
  flushLogBuffer();
  reportLines.clear();
  conditionsEnabled = (options & ScanOption::ApplyConditions) ? 1 : 0;
  requestScansClientCopy = 0;
  char* name = nullptr;
  RequestReply reply;
  bool replyHere = receiveAndScan(descriptor, task, options, budget, &name, &reply);
  freeBlock(name);
  if (!replyHere) return;
  sendScanReply(descriptor, budget, task, reply.fixedCode, nullptr);
  if (reply.inputLeft) drainInput(descriptor, budget);
}

int handleScanCommand(int descriptor, int32_t* budget) {
  envelopeRecipients.clear();
  freeBlock(envelopeFrom);
  envelopeFrom = nullptr;
  freeBlock(rejectReason);
  rejectReason = nullptr;
  uint32_t options;
  if (readWord(descriptor, budget, &options) != 0) return -1;
  if (mainSettings != nullptr) applyOptions(options, mainSettings);
  if ((options & ScanOption::EnvelopeFollows) && readEnvelope(descriptor, budget) != 0) return -1;
  requestOptions = options;
  ScanTask* task = new ScanTask(mainSettings, 0, kStackBudget);
  if (task == nullptr || !createMemoryFileList()) {
    delete task;
    writeWord(htonl(ScanResultCode::NoMemory), descriptor, budget, 1);
    drainInput(descriptor, budget);
    return -1;
  }
  handleScanRequest(descriptor, task, options, budget);
  freeMemoryFiles();
  delete task;
  return 0;
}
