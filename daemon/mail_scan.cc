#include "mail_scan.h"

#include <signal.h>
#include <string.h>
#include <unistd.h>

#include "conditions.h"
#include "config_keys.h"
#include "daemon_hooks.h"
#include "daemon_signals.h"
#include "daemon_state.h"
#include "envelope.h"
#include "file_io.h"
#include "host_services.h"
#include "keyword_tables.h"
#include "mail_output.h"
#include "mail_parts.h"
#include "memory_files.h"
#include "message_output.h"
#include "message_table.h"
#include "nesting.h"
#include "scan_request.h"
#include "scan_task.h"
#include "scan_thread.h"
#include "settings.h"
#include "settings_globals.h"

ScanTask* volatile currentMailTask = nullptr;

namespace {

// ScanOption bits the mail path reads.
enum : uint32_t {
  kOptionApplyConditions = 0x20,
  kOptionCureInfected = 0x40,
  kOptionDeleteInfected = 0x200,
  kOptionDeleteIncurable = 0x1000,
  kOptionDeleteSuspicious = 0x8000,
  kOptionReturnCuredMessage = 0x200000,
};

// What scanMailMessage returns for a partial message and a rejection.
enum : int { kMailPartialSkipped = 4096, kMailRejected = 0x20000 };
// ScanResult bits of the walk's result word.
const uint32_t kResultTimedOut = 0x200;
const uint32_t kResultWriteError = 0x40;

enum : uint32_t { kFileReadPiece = 16384 };

VexorMainSettings savedMainSettings;
uint32_t savedEnableDeleteArchiveAction = 0;

// The virus and code lines of every part of the message: the scan task
// empties the core's lists before each object, and the reply must name
// what any part held, not only the last one.
vxStringList messageVirusLines(0);
vxStringList messageCodeLines(0);

void emptyReportLists() {
  virusReportLines.clear();
  mailReportLines.clear();
  virusCodeLines.clear();
  messageVirusLines.clear();
  messageCodeLines.clear();
}

void appendLines(vxStringList& to, vxStringList& from) {
  if (from.core == nullptr) return;
  for (void* line = from.core->first(); line != nullptr; line = from.core->next()) {
    to.addString(static_cast<const char*>(line));
  }
}

// After each part's scan.
void keepReportLines() {
  appendLines(messageVirusLines, virusReportLines);
  appendLines(messageCodeLines, virusCodeLines);
}

void freeRejectReason() {
  delete[] rejectReason;
  rejectReason = nullptr;
}

// A change of the message that is not made after all: what was cured or
// deleted counts as infected and left again.
void withdrawChanges(ScanTask* task, int writeFailed) {
  if (writeFailed) task->countWriteError();
  ScanStat& stat = task->currentStat;
  stat.infectedLeft += stat.counts[kStatCured] + stat.counts[kStatDeleted];
  stat.counts[kStatCured] = 0;
  stat.counts[kStatDeleted] = 0;
}

bool stopsWalk(uint32_t partResult) {
  return (partResult & scanInfected) && stopOnFirstInfected && !actionsRequested;
}

// After a part's scan (file the in-memory file's name, "" when nothing was
// scanned): its report lines kept, its result added, its cured bytes from
// offset skip on taken into cured before the in-memory files go. True when
// cured holds them.
bool endPartScan(uint32_t partResult, const char* file, size_t skip, uint32_t* result, DwString& cured) {
  keepReportLines();
  *result |= partResult;
  bool haveCured = (partResult & scanCured) && file[0] != '\0' && takeCuredData(file, skip, cured) == 0;
  freeMemoryFiles();
  return haveCured;
}

// How the cured bytes of an entity's scan go back: as they are (still in
// the entity's own transfer encoding) or, being decoded bytes, in base64.
enum CuredForm { kCuredAsIs, kCuredDecoded };

// raw behind the header scanned as a mail object named after the entity,
// and the entity changed as the scan says.
uint32_t scanEntityBytes(int* changed, uint32_t* result, DwEntity* entity, ScanTask* task, const char* name,
                         const DwString& header, const DwString& raw, CuredForm form) {
  char objectName[kPartNameSize];
  formatPartName(entity->Headers(), name, objectName);
  uint32_t partResult = 0;
  size_t wrapper = 0;
  const char* file = scanWrappedBytes(header, raw, objectName, task, &partResult, &wrapper);
  DwString cured;
  DwString* curedData = endPartScan(partResult, file, wrapper, result, cured) ? &cured : nullptr;
  if (form == kCuredAsIs) return applyOpaqueResult(partResult, changed, entity, curedData);
  return applyPartResult(partResult, changed, entity, curedData);
}

// A text leaf that the plain scan found clean but that holds the block of
// a uuencoded file, which a mail reader shows as an attachment: its decoded
// text again as a mail text body, in which the engine finds the block.
uint32_t scanInlineUuencode(int* changed, uint32_t* result, DwEntity* entity, ScanTask* task, const char* name,
                            const DwString& text) {
  int type = 0;
  int subtype = 0;
  entityMediaType(*entity, &type, &subtype);
  if (type != kTypeText) return 0;
  if (!holdsUuencodeBegin(text)) return 0;
  return scanEntityBytes(changed, result, entity, task, name, opaqueWrapper(kOpaqueText, text), text, kCuredDecoded);
}

// A leaf: its body decoded and scanned, the entity changed as the scan says.
uint32_t scanLeaf(int* changed, uint32_t* result, DwEntity* entity, ScanTask* task, const char* name) {
  uint32_t partResult = 0;
  const DwString decoded = decodedBody(entity->Headers(), entity->Body().GetString());
  const char* file = scanBodyPart(entity->Headers(), decoded, name, task, &partResult);
  DwString cured;
  bool haveCured = endPartScan(partResult, file, 0, result, cured);
  applyPartResult(partResult, changed, entity, haveCured ? &cured : nullptr);
  if (partResult != 0) return partResult;
  return scanInlineUuencode(changed, result, entity, task, name, decoded);
}

// The body of an entity that the library could not read as a mail reader
// would, scanned as raw bytes of that shape.
uint32_t scanOpaqueEntity(int* changed, uint32_t* result, DwEntity* entity, ScanTask* task, const char* name,
                          OpaqueShape shape) {
  const DwString& raw = entity->Body().GetString();
  return scanEntityBytes(changed, result, entity, task, name, opaqueWrapper(shape, raw), raw, kCuredAsIs);
}

// An entity whose repeated Content-Type or Content-Transfer-Encoding fields
// disagree: its body is also scanned as a mail reader that takes the last
// of them reads it, so that what the library's reading hides is found.
uint32_t scanOtherReading(int* changed, uint32_t* result, DwEntity* entity, ScanTask* task, const char* name) {
  DwString header = otherReadingHeader(entity->Headers());
  if (header.IsEmpty()) return 0;
  return scanEntityBytes(changed, result, entity, task, name, header, entity->Body().GetString(), kCuredAsIs);
}

// A multipart or message entity sent in base64 or uuencode, which the
// library parses as it stands although a mail reader decodes it first: its
// decoded bytes go to the engine as that kind of container.
bool isEncodedContainer(DwEntity* entity, int type, int subtype) {
  if (type != kTypeMultipart && (type != kTypeMessage || subtype == kSubtypePartial)) return false;
  int code = partTransferEncoding(entity->Headers());
  return code == kCteBase64 || code == kCteUuencode;
}

uint32_t scanEncodedContainer(int* changed, uint32_t* result, DwEntity* entity, ScanTask* task, const char* name,
                              int type) {
  DwString decoded = decodedBody(entity->Headers(), entity->Body().GetString());
  DwString header = opaqueWrapper(type == kTypeMultipart ? kOpaqueMultipart : kOpaqueMessage, decoded);
  return scanEntityBytes(changed, result, entity, task, name, header, decoded, kCuredDecoded);
}

// Text of a multipart body outside every part: a mail reader may still
// show it, so it is scanned like a text body.
uint32_t scanOutsideText(int* changed, uint32_t* result, DwBody& body, ScanTask* task, const char* name,
                         int epilogue) {
  const DwString& text = epilogue ? body.Epilogue() : body.Preamble();
  if (text.FindFirstNotOf(" \t\r\n") == DwString::npos) return 0;
  char objectName[kPartNameSize];
  formatPieceName(name, epilogue ? "epilogue" : "preamble", objectName);
  uint32_t partResult = 0;
  size_t wrapper = 0;
  const char* file = scanWrappedBytes(opaqueWrapper(kOpaqueText, text), text, objectName, task, &partResult, &wrapper);
  DwString cured;
  bool haveCured = endPartScan(partResult, file, wrapper, result, cured);
  return applyPieceResult(partResult, changed, body, epilogue, haveCured ? &cured : nullptr);
}

int walkEntity(int* changed, uint32_t* result, DwEntity* entity, ScanTask* task, const char* name, int depth,
               int inDigest) {
  if (currentMailTask == nullptr) {
    *result |= kResultTimedOut;
    return 1;
  }
  if (stopsWalk(scanOtherReading(changed, result, entity, task, name))) return 1;
  int type = 0;
  int subtype = 0;
  entityMediaType(*entity, &type, &subtype);
  DwBody& body = entity->Body();
  uint32_t partResult = 0;
  if (isEncodedContainer(entity, type, subtype)) {
    return stopsWalk(scanEncodedContainer(changed, result, entity, task, name, type)) ? 1 : 0;
  }
  if (type == kTypeMultipart && body.NumBodyParts() > 0 && depth < kMaxNestingDepth) {
    if (stopsWalk(scanOutsideText(changed, result, body, task, name, 0))) return 1;
    for (int i = 0; i < body.NumBodyParts(); ++i) {
      if (walkEntity(changed, result, &body.BodyPartAt(i), task, name, depth + 1, subtype == kSubtypeDigest)) return 1;
    }
    if (currentMailTask == nullptr) {
      *result |= kResultTimedOut;
      return 1;
    }
    return stopsWalk(scanOutsideText(changed, result, body, task, name, 1)) ? 1 : 0;
  }
  if (type == kTypeMessage && subtype != kSubtypePartial && body.Message() != nullptr && depth < kMaxNestingDepth) {
    return walkEntity(changed, result, body.Message(), task, name, depth + 1, 0);
  }
  // Bodies the library left unread (no boundary it knows, the deepest
  // level), digest parts without a type (messages by default) and unknown
  // transfer encodings go to the engine raw, with its mail handling.
  DwHeaders& headers = entity->Headers();
  if (type == kTypeMultipart) {
    partResult = scanOpaqueEntity(changed, result, entity, task, name, kOpaqueMultipart);
  } else if (type == kTypeMessage && subtype != kSubtypePartial) {
    partResult = scanOpaqueEntity(changed, result, entity, task, name, kOpaqueMessage);
  } else if (inDigest && !headers.HasContentType()) {
    partResult = scanOpaqueEntity(changed, result, entity, task, name, kOpaqueMessage);
  } else if (partTransferEncoding(headers) == kCteUnknown) {
    partResult = scanOpaqueEntity(changed, result, entity, task, name, kOpaqueText);
  } else {
    partResult = scanLeaf(changed, result, entity, task, name);
  }
  return stopsWalk(partResult) ? 1 : 0;
}

void onMailAlarmSignal(int signal) { onMailAlarm(signal); }

// Copies the name to the heap: the request's name may be an in-memory
// file's, which goes with the in-memory files after every part.
char* copyName(const char* name) {
  size_t n = strlen(name);
  char* copy = new char[n + 1];
  if (copy != nullptr) memcpy(copy, name, n + 1);
  return copy;
}

// Drops the envelope, parses and scans the text, releases the tree.
int scanMailText(DwString& text, const char* name, int descriptor, int32_t* budget, int isFile) {
  char* nameCopy = copyName(name);
  if (nameCopy == nullptr) return -1;
  DwString received(text);
  stripMailEnvelope(text);
  size_t envelopeLength = received.Length() - text.Length();
  DwMessage* message = DwMessage::NewMessage(text, nullptr);
  int result = -1;
  if (message != nullptr) {
    message->Parse();
    text.Clear();
    result = scanMailMessage(message, received, envelopeLength, nameCopy, descriptor, budget, isFile);
    delete message;
  }
  delete[] nameCopy;
  return result;
}

// Writes the rebuilt message where it goes: a new temporary file named in
// tempName (returned to the client), or in place of the server file.
// kRebuiltWritten or kRebuiltFailed; a failed temporary file is removed
// and its name kept for the error line.
// source is the text the message was parsed from.
int putRebuiltMessage(DwMessage* message, const DwString& source, const DwString& text, size_t envelopeLength,
                      const char* name, int isFile, char* tempName) {
  if ((requestOptions & kOptionReturnCuredMessage) || !isFile) {
    int fd = hostMakeTempFile(0, tempName);
    if (fd == -1) return kRebuiltFailed;
    int written = writeRebuiltMessage(message, source, fd);
    if (closeFile(fd) != 0) written = kRebuiltFailed;
    if (written != kRebuiltWritten) unlink(tempName);
    return written;
  }
  return rewriteMailFile(name, text.SubStr(0, envelopeLength), message, source);
}

// The reply of the mail path, from the task's counters alone. The rebuilt
// message goes back to the client or over its file, so what the counters
// say cured or deleted is what the client's message now is.
void sendMailReply(int descriptor, int32_t* budget, ScanTask* task, const char* tempName) {
  requestScansClientCopy = 0;
  if (messageVirusLines.count() != 0 || messageCodeLines.count() != 0) {
    virusReportLines.copyFrom(&messageVirusLines);
    virusCodeLines.copyFrom(&messageCodeLines);
  }
  sendScanReply(descriptor, budget, task, 0, tempName);
}

// The end of every path of scanMailMessage once the task is made.
void finishMailScan(ScanTask* task) {
  delete task;
  freeRejectReason();
  emptyReportLists();
  restoreMainSettings();
}

}  // namespace

void onMailAlarm(int signal) {
  if (signal != SIGALRM) return;
  ScanTask* task = currentMailTask;
  if (task == nullptr) return;
  scanTimedOutFlag = 1;
  task->countTimeout();
  currentMailTask = nullptr;
}

int validateHeaderField(const DwString& text) {
  size_t n = text.Length();
  bool inBody = false;
  for (size_t i = 0; i + 2 < n; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    bool bad = inBody ? c >= 0x80 : (static_cast<signed char>(c) <= 0x20 || c == 0x7F);
    if (!inBody && c == ':') {
      inBody = true;
      continue;
    }
    if (bad) {
      printMessage(messageTable[179], c, static_cast<int>(i));
      printMessage("%s", messageTable[inBody ? 181 : 180]);
      return 0;
    }
  }
  if (!inBody) {
    printMessage("%s", messageTable[178]);
    return 0;
  }
  if (n < 2 || text[n - 1] != '\n' || text[n - 2] != '\r') {
    printMessage("%s", messageTable[177]);
    return 0;
  }
  return 1;
}

int validateHeaders(DwMessage* message, const char* name) {
  DwHeaders& headers = message->Headers();
  if (headers.HasContentType()) return 1;
  char tag[kProcessTagSize] = "";
  formatProcessTag(tag);
  printTaggedName(tag, name);
  printMessage(" ");
  if (headers.NumFields() == 0) {
    printMessage("%s%s", messageTable[176], messageTable[182]);
    endMessage(0);
    return 0;
  }
  for (int i = 0; i < headers.NumFields(); ++i) {
    if (!validateHeaderField(headers.FieldAt(i).GetString())) {
      printMessage(messageTable[183], i);
      printMessage("%s", messageTable[182]);
      endMessage(0);
      return 0;
    }
  }
  beginMessage(0);
  return 1;
}

int applyScanOptions(uint32_t options) {
  if (!copyMainSettings(mainSettings, &savedMainSettings)) return -1;
  savedEnableDeleteArchiveAction = enableDeleteArchiveAction;
  actionsRequested = 0;
  conditionsEnabled = 0;
  VexorMainSettings& s = *mainSettings;
  s.archiveAction = s.mailAction = s.containerAction = 0;
  s.incurableAction = s.infectedAction = s.suspiciousAction = 0;
  if ((options & kOptionApplyConditions) && s.useFilters) conditionsEnabled = 1;
  if (options & kOptionCureInfected) {
    s.infectedAction |= ActionBits::Cure;
    actionsRequested = 1;
  }
  if (options & kOptionDeleteInfected) {
    s.infectedAction |= ActionBits::Delete;
    actionsRequested = 1;
  }
  if (options & kOptionDeleteSuspicious) {
    s.suspiciousAction |= ActionBits::Delete;
    actionsRequested = 1;
  }
  if (options & kOptionDeleteIncurable) {
    s.incurableAction |= ActionBits::Delete;
    s.archiveAction |= ActionBits::Delete;
    s.containerAction |= ActionBits::Delete;
    s.mailAction |= ActionBits::Delete;
    actionsRequested = 1;
    enableDeleteArchiveAction = 1;
  }
  return 0;
}

void restoreMainSettings() {
  copyMainSettings(&savedMainSettings, mainSettings);
  enableDeleteArchiveAction = savedEnableDeleteArchiveAction;
}

int scanMultipart(int* changed, uint32_t* result, DwEntity* entity, ScanTask* task, const char* name) {
  return walkEntity(changed, result, entity, task, name, nestingDepth(entity), 0);
}

int scanMailMessage(DwMessage* message, const DwString& text, size_t envelopeLength, const char* name,
                    int descriptor, int32_t* budget, int isFile) {
  if (!validateHeaders(message, name)) return -1;
  // The parsed text, before any change composes the message anew: the
  // rebuilt text keeps what of it was left alone.
  const DwString source(message->GetString());
  freeRejectReason();
  emptyReportLists();
  int type = 0;
  int subtype = 0;
  entityMediaType(*message, &type, &subtype);
  ScanTask* task = new ScanTask(mainSettings, 0, kStackBudget);
  if (task == nullptr) return -1;
  if (applyScanOptions(requestOptions) != 0) {
    delete task;
    return -1;
  }
  char tag[kProcessTagSize] = "";
  formatProcessTag(tag);
  beginMessage(0);
  copyMainSettings(mainSettings, &task->settings);
  if (logArchived) {
    printTaggedName(tag, name);
    printMessage(" - %s MAIL", messageTable[31]);
    endMessage(0);
  }
  if (type == kTypeMessage && subtype == kSubtypePartial) {
    printTaggedName(tag, name);
    printMessage(" %s", programMessage(141));
    endMessage(0);
    task->countSkipped();
    sendMailReply(descriptor, budget, task, nullptr);
    finishMailScan(task);
    return kMailPartialSkipped;
  }
  if (debugMail) dumpMimeTree(1, message);
  if (checkConditions(0, message, name) != 0) {
    task->countRejected();
    sendMailReply(descriptor, budget, task, nullptr);
    finishMailScan(task);
    return kMailRejected;
  }
  if (type == kTypeMultipart && subtype == kSubtypeRelated) {
    finishMailScan(task);
    return -1;
  }

  currentMailTask = task;
  installSignalHandler(SIGALRM, onMailAlarmSignal);
  alarm(fileTimeout);
  int changed = 0;
  uint32_t result = 0;
  scanMultipart(&changed, &result, message, task, name);
  // The alarm may have fired at any point of the walk, also during its last
  // part: then an infected part may have gone unscanned or half cured.
  bool timedOut = currentMailTask == nullptr;
  currentMailTask = nullptr;
  if (timedOut) {
    changed = 0;
    result |= kResultTimedOut;
    withdrawChanges(task, 0);
    if (task->currentStat.infectedLeft == 0) task->currentStat.infectedLeft = 1;
  }

  if (changed == 0) {
    sendMailReply(descriptor, budget, task, nullptr);
    finishMailScan(task);
    return static_cast<int>(result);
  }
  removeFields(message->Headers(), "Lines");
  removeFields(message->Headers(), "Content-Length");
  if (backupFilesTo[0] != '\0' && !backupMailFile(name, text)) {
    result &= ~(scanCured | scanDeleted);
    if (isFile) {
      // The file stays as it is and the client hears nothing.
      finishMailScan(task);
      return static_cast<int>(result);
    }
    withdrawChanges(task, 1);
    sendMailReply(descriptor, budget, task, nullptr);
    finishMailScan(task);
    return static_cast<int>(result);
  }
  char tempName[hostTempPathSize] = "";
  int written = kRebuiltFailed;
  if (!(changed & kMessageChangeFailed)) {
    written = putRebuiltMessage(message, source, text, envelopeLength, name, isFile, tempName);
  }
  if (written != kRebuiltWritten) {
    result |= kResultWriteError;
    result &= ~(scanCured | scanDeleted);
    withdrawChanges(task, 1);
    if (changed & kMessageChangeFailed) {
      printTaggedName(tag, name);
      printMessage(" %s (%s)", messageTable[145], messageTable[160]);
    } else {
      printTaggedName(tag, tempName[0] != '\0' ? tempName : name);
      printMessage(" %s", messageTable[145]);
    }
    endMessage(0);
    tempName[0] = '\0';
  }
  sendMailReply(descriptor, budget, task, tempName);
  finishMailScan(task);
  return static_cast<int>(result);
}

int scanMailFile(const char* name, int descriptor, int32_t* budget) {
  // Another object (a FIFO, a link) may have taken the file's place since
  // the request handler looked at it: it is declined, as the check would
  // have declined it.
  uint64_t length = 0;
  int fd = openRegularFile(name, &length);
  if (fd == -1) return -1;
  DwString text;
  bool ok = length <= 0x7FFFFFFFu;
  if (ok) text.Reserve(static_cast<size_t>(length));
  char piece[kFileReadPiece];
  for (uint32_t left = ok ? static_cast<uint32_t>(length) : 0; left > 0;) {
    uint32_t want = left < kFileReadPiece ? left : kFileReadPiece;
    int got = readFile(fd, piece, want);
    size_t before = text.Length();
    ok = got == static_cast<int>(want) && text.Append(piece, want).Length() == before + want;
    if (!ok) break;
    left -= want;
  }
  closeFile(fd);
  if (!ok) return -1;
  return scanMailText(text, name, descriptor, budget, 1);
}

int scanMailData(int descriptor, int32_t* budget, uint32_t dataSize, uint32_t, const char* name) {
  uint32_t size = 0;
  const uint8_t* data = getMemoryFileData(&size, name);
  if (data == nullptr) {
    printTaggedName("", name);
    printMessage("%s (%s)", messageTable[161], "Open");
    endMessage(0);
    return -1;
  }
  if (size < dataSize) {
    printTaggedName("", name);
    printMessage("%s (%s)", messageTable[161], "Read");
    endMessage(0);
    return -1;
  }
  DwString text(reinterpret_cast<const char*>(data), dataSize);
  if (text.Length() != dataSize) {
    printTaggedName("", name);
    printMessage(" - %s!", messageTable[160]);
    endMessage(0);
    return -1;
  }
  return scanMailText(text, name, descriptor, budget, 0);
}
