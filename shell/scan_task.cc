#include "scan_task.h"

#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "config_keys.h"
#include "current_file_cache.h"
#include "file_io.h"
#include "memory.h"
#include "memory_files.h"
#include "message_output.h"
#include "message_table.h"
#include "scan_helpers.h"
#include "settings_globals.h"
#include "text_utils.h"
#include "text_video.h"
#include "text_window.h"

HostTaskContext* actionOwner = nullptr;
volatile sig_atomic_t processStopFlag = 0;
volatile sig_atomic_t scanTimedOutFlag = 0;
ScanTaskHooks scanTaskHooks = {nullptr};
uint32_t actionsRequested = 0;

namespace {

// The engine cures only when the infected objects' action asks for it: a
// bit of the daemon's action set, the single Cure code of the scanner's.
uint32_t engineCureFlag(uint32_t infectedAction) {
#ifdef VEXOR_SCANNER_BUILD
  return infectedAction == kScannerCureCode ? 1 : 0;
#else
  return infectedAction & ActionBits::Cure;
#endif
}

// A container's action is a single one of the daemon's action bits.
const ObjectActionCodes kDaemonActionCodes = {ActionBits::Delete, ActionBits::Rename, ActionBits::Move};

const uint32_t kGoneBits = scanDeleted | scanMoved | scanRenamed;
const uint32_t kFoundBits = scanInfected | scanModification | scanSuspicious;
const uint32_t kTextAttribute = 3;

uint32_t now() { return static_cast<uint32_t>(time(nullptr)); }

// Containers held to MaxArchiveLevel: the archive types, or for the
// console scanner every container type.
bool raisesArchiveDepth(uint32_t type) {
#ifdef VEXOR_SCANNER_BUILD
  return true;
#else
  return isArchiveContainerType(type);
#endif
}

// Containers whose action is containerAction: installers, packed formats.
bool usesContainerAction(int32_t type) {
  return isPlainContainerType(static_cast<uint32_t>(type)) || isOtherContainerType(static_cast<uint32_t>(type));
}

// A damage text in the text attribute, replacing what the line had.
void setDamageText(char* text, size_t size, int message) {
  snprintf(text, size, " - %c%c%s%c%c", kColourEscape, kTextAttribute, coreMessage(message), kColourEscape,
           kTextAttribute);
}

void appendResultText(char* text, size_t size, int message) {
  size_t used = strlen(text);
  snprintf(text + used, size - used, " - %s", coreMessage(message));
}

void setResultText(char* text, size_t size, int message) { snprintf(text, size, " - %s", coreMessage(message)); }

// Whether the disk file behind the handle is larger than the engine's
// 32-bit sizes and offsets reach (a window bounds what the engine sees).
// The placed object's size is the one seen when it was placed; only a disk
// file scanned by its name alone needs a look at the handle.
bool isBeyondEngineSize(const char* name, int32_t handle, const ObjectPlace& place) {
  if (handle == -1 || regionLength != 0 || memoryFileExists(name)) return false;
  if (isPlacedName(&place, name)) return place.size >= 0xFFFFFFFFu;
  struct stat info;
  return fstat(handle, &info) == 0 && uint64_t(info.st_size) >= 0xFFFFFFFFu;
}

// Takes an amount off a counter, never below 0.
void takeOff(uint32_t& counter, uint32_t amount) { counter -= amount < counter ? amount : counter; }

// One object fewer in both statistics and in longStat.
void uncountObject(ScanStat& current, ScanStat& total, StatCounter counter) {
  takeOff(current.counts[counter], 1);
  takeOff(total.counts[counter], 1);
  if (longStat.counts[counter] > 0) --longStat.counts[counter];
}

}  // namespace

int isCompressionRatioExceeded(uint32_t size, uint32_t packedSize) {
  if (maxCompressionRatio == kNoLimit) return 0;
  if (compressionCheckThreshold != kNoLimit && uint64_t(size) <= uint64_t(compressionCheckThreshold) * 1024) return 0;
  return size > packedSize && uint64_t(packedSize) * maxCompressionRatio < size;
}

ScanTask::ScanTask(VexorMainSettings* settings, uint32_t, uint32_t stackBudget)
    : ScanThread(settings),
      archiveDepth(0),
      progressWindow(nullptr),
      objectSize(0),
      timerStart(0),
      savedPermissions(-1),
      stackBudget(stackBudget),
      entry(nullptr),
      unpackDepth(0),
      path(nullptr),
      currentStat(0),
      totalStat(0),
      events(0),
      pathStack(0),
      stopContainer(0),
      skipFlags(0),
      nestingDepth(0) {}

ScanTask::~ScanTask() {
  closeProgressWindow();
  if (activePlace == &place) activePlace = nullptr;
  releasePlace(&place);
  // A task that ends while it holds the right to act gives it back.
  releaseActionOwner();
}

int ScanTask::shouldStop() {
  if (!processStopFlag && !scanTimedOutFlag) return 0;
  stopped = 1;
  if (scanTimedOutFlag) {
    printObjectPath();
    printMessage("%s", coreMessage(kMsgTimeout));
    endMessage(0);
  }
  return 1;
}

void ScanTask::prepareSelection() {}

int ScanTask::isFileToScan(const char* name, uint32_t size, const uint8_t* header, uint32_t headerLength) {
  if (ScanThreadBase::isFileToScan(name, size, header, headerLength)) return 1;
  if (nestingDepth != 0) {
    // An entry is named as every entry line names it: behind its containers.
    printEntryPath(name);
    printMessage(" %s", coreMessage(kMsgUnknownFileType));
  } else {
    beginMessage(0);
    printMessage("%s %s", name, coreMessage(kMsgUnknownFileType));
  }
  endMessage(0);
  return 0;
}

void ScanTask::releaseActionOwner() {
  if (actionOwner == static_cast<HostTaskContext*>(this)) actionOwner = nullptr;
}

int ScanTask::placeDiskObject(const char* name) {
  if (name != nullptr && memoryFileExists(name)) {
    releasePlace(&place);
    return 0;
  }
  if (placeObject(&place, name, expectedDirectory) != 0) return -1;
  if (placeForReading) place.readOnly = 1;
  return 0;
}

int ScanTask::reachObject(const char* name) {
  if (name == nullptr) return 0;
  if (memoryFileExists(name)) return 1;
  if (!isPlacedName(&place, name)) return 0;
  activePlace = &place;
  return 1;
}

int ScanTask::isSameObject(const char* name) {
  if (name == nullptr) return 0;
  if (memoryFileExists(name)) return 1;
  // A place held only for reading takes no action at all: not even a copy
  // of what it leads to goes into the quarantine.
  return isPlacedName(&place, name) && !place.readOnly && isStillPlaced(&place);
}

uint32_t ScanTask::scanPasses(const char* name, uint32_t size, int named, uint32_t* last) {
  uint32_t all = 0;
  uint32_t r = 0;
  do {
    if (shouldStop()) break;
    if (!named) {
      if (checkPathBeforeScan(name, &size, 0, &skipFlags)) {
        // An object that could not even be looked up was never read: its
        // answer must not read as clean.
        if (skipFlags == kSkipUnreadable) {
          countReadError();
        } else if (skipFlags != 0) {
          countSkipped();
        }
        break;
      }
      // An object that cannot be pinned down is not scanned: what the name
      // leads to could be some other file by the time it is read. Its
      // permissions are those of the object placed.
      if (placeDiskObject(name) != 0) {
        r = reportResult(scanReadError);
        all |= r;
        break;
      }
      savePermissions(name);
    }
    // Until the object's end, so that the engine's reopens of it for its
    // container walk go through the place as well.
    activePlace = place.directory != -1 ? &place : nullptr;
    int32_t handle = currentFileCache->open(name);
    if (handle != -1 && size == 0) size = static_cast<uint32_t>(hostFileLength(context(), handle));
    // The engine's sizes and offsets are 32-bit words: a larger file would
    // be seen only in part.
    if (isBeyondEngineSize(name, handle, place)) {
      r = scanTooLarge;
    } else {
      r = static_cast<uint32_t>(entry(context(), engineScanFile, engineCureFlag(settings.infectedAction),
                                      settings.heuristicAnalysis, engineWord(name), size));
    }
    currentFileCache->release();
    releaseActionOwner();
    r = reportResult(r);
    all |= r;
    if (r & scanCured) {
      size = 0;
      printObjectPath();
    }
  } while ((r & scanCured) && !(r & (named ? scanDeleted : kGoneBits)));
  *last = r;
  return all;
}

EngineSlot* ScanTask::beginObject(const char* name, uint32_t size) {
  // The process's stop flag is left as it is: a stop that came before the
  // object must end the scan, not be forgotten.
  stopContainer = 0;
  EngineSlot* slot = takeEngineSlot();
  if (slot == nullptr) {
    unpackDepth = 0;
    return nullptr;
  }
  slot->entry(context(), engineSetPriority, settings.priority * 400);
  entry = slot->entry;
  path = name;
  unpackDepth = 0;
  virusReportLines.clear();
  virusCodeLines.clear();
  mailReportLines.clear();
  skipFlags = 0;
  releasePlace(&place);
  pathStack.addString(name);
  printObjectPath();
  countObject(size, 0);
  objectSize = size;
  return slot;
}

uint32_t ScanTask::scanObjectAsContainer(uint32_t r, const char* name, EngineSlot* slot, uint32_t countedBytes) {
  // The entries are counted instead: exactly what countObject added goes.
  takeOff(currentStat.counts[kStatBytes], countedBytes);
  takeOff(totalStat.counts[kStatBytes], countedBytes);
  int32_t type = -1;
  r = scanContainer(r, name, slot, &type);
  return finishContainer(r, type);
}

void ScanTask::endObject(EngineSlot* slot, uint32_t r) {
  if (!(r & (scanCured | scanDeleted | scanMoved)) && (r & (scanInfected | scanModification)))
    ++currentStat.infectedLeft;
  pathStack.removeLast();
  if (activePlace == &place) activePlace = nullptr;
  releasePlace(&place);
  slot->busy = 0;
  unpackDepth = 0;
}

uint32_t ScanTask::scanFile(const char* name, uint32_t size) {
  if (debugLevel == 1) debugTraceScan(name);
  EngineSlot* slot = beginObject(name, size);
  if (slot == nullptr) return 0;
  uint32_t r = 0;
  uint32_t all = scanPasses(name, size, 0, &r);
  if ((r & ::scanContainer) && !shouldStop()) {
    r = scanObjectAsContainer(r, name, slot, size);
    all |= r;
  }
  endObject(slot, r);
  return all;
}

uint32_t ScanTask::scanNamedObject(const char* name, uint32_t size) {
  archiveDepth = 0;
  EngineSlot* slot = beginObject(name, size);
  if (slot == nullptr) {
    currentFileCache->release();
    return 0;
  }
  uint32_t r = 0;
  uint32_t cured = scanPasses(name, size, 1, &r) & scanCured;
  if ((r & ::scanContainer) && !shouldStop()) {
    r = scanObjectAsContainer(r, name, slot, size);
    currentFileCache->release();
  }
  endObject(slot, r);
  return r | cured;
}

uint32_t ScanTask::reportResult(uint32_t r) {
  char text[kMessageFormatSize] = "";
  const uint32_t inArchive = nestingDepth;
  if (r & scanDecompressionError) {
    setDamageText(text, sizeof text, kMsgDecompressionError);
    countArchiveError();
  }
  if (r & scanNoMemoryToExtract) {
    setDamageText(text, sizeof text, kMsgNoMemoryToExtract);
    countNoMemory();
  }
  if (r & scanSplitFile) {
    setDamageText(text, sizeof text, kMsgSplitFile);
    countSkipped();
  }
  if (r & scanPasswordProtected) {
    setDamageText(text, sizeof text, kMsgPasswordProtected);
    countSkipped();
  }
  // Only the object itself is acted on; a container's entries are left to
  // the container's action.
  const bool mayAct = !(r & (scanDeleted | ::scanContainer)) && nestingDepth == 0;
  if (r & scanSuspicious) {
    if (!(r & ::scanContainer)) countSuspicious(inArchive);
    if (mayAct) r |= actOnSuspicious(r);
  } else if (r & scanModification) {
    if (!(r & ::scanContainer)) countModification(inArchive);
    if (mayAct) r |= actOnIncurable(r, 1);
  } else if (r & scanInfected) {
    if (!(r & ::scanContainer)) countInfected(inArchive);
    if (mayAct && !(r & scanCured)) r |= actOnInfected(r);
  }
  if ((r & scanCured) && !(r & scanDeleted)) {
    appendResultText(text, sizeof text, kMsgCured);
    countCured();
  }
  if (r & scanReadError) {
    appendResultText(text, sizeof text, kMsgReadError);
    countReadError();
  }
  if (r & scanWriteError) {
    appendResultText(text, sizeof text, kMsgWriteError);
    countWriteError();
  }
  if (r & scanDeleted) {
    appendResultText(text, sizeof text, kMsgDeleted);
    countDeleted();
  }
  if (r & scanRenamed) {
    appendResultText(text, sizeof text, kMsgRenamed);
    countRenamed();
  }
  if (r & scanMoved) {
    appendResultText(text, sizeof text, kMsgMoved);
    countMoved();
  }
  if (r & scanCrcError) {
    appendResultText(text, sizeof text, kMsgCrcError);
    countArchiveError();
  }
  if (r & scanNestingLimit) {
    appendResultText(text, sizeof text, kMsgNestingLimit);
    countNestingLimit();
  }
  if (r & scanTooLarge) {
    appendResultText(text, sizeof text, kMsgFileTooLarge);
    countTooLarge();
  }
  if (r & scanHeaderCrcError) {
    // Outside a container the engine's own header check says nothing worth
    // a text.
    if (unpackDepth != 0) appendResultText(text, sizeof text, kMsgHeaderCrcError);
    countArchiveError();
  }
  if (text[0] != '\0' && r != ::scanContainer) {
    printObjectPath();
    printMessage("%s", text);
    endMessage(0);
  } else if (r & kFoundBits) {
    endMessage(0);
  }
  if (r == 0 && logScanned) {
    printObjectPath();
    printMessage(" - %s", coreMessage(kMsgOk));
    endMessage(0);
  }
  releaseActionOwner();
  return r;
}

uint32_t ScanTask::actOnInfected(uint32_t r) {
  if ((r & scanIncurable) && settings.infectedAction == ActionBits::Cure) return actOnIncurable(r, 0) | r;
  return applyActions(settings.infectedAction, 1) | r;
}

uint32_t ScanTask::actOnIncurable(uint32_t r, uint32_t flag) { return applyActions(settings.incurableAction, flag) | r; }

uint32_t ScanTask::actOnSuspicious(uint32_t r) { return applyActions(settings.suspiciousAction, 1) | r; }

uint32_t ScanTask::applyActions(uint32_t actions, uint32_t flag) {
  if (actions == 0) return 0;
  if (actions & ActionBits::Cure) {
    restorePermissions(nullptr);
    return 0;
  }
  if (hostQueryHooks.approveAction == nullptr || !hostQueryHooks.approveAction(this, actions)) return 0;
  uint32_t r = 0;
  if (actions & ActionBits::Move) {
    r = moveObject(moveFilesTo, 1);
    if (r == scanMoved) return r;
  }
  if (actions & ActionBits::Rename) {
    r = renameObject();
    if (r == scanRenamed) return r;
  }
  if (actions & ActionBits::Delete) r = deleteObject();
  return r;
}

uint32_t ScanTask::deleteObject() {
  return reachObject(path) && hostUnlinkFile(context(), path) == 0 ? scanDeleted : scanWriteError;
}

uint32_t ScanTask::renameObject() {
  if (path == nullptr) return scanWriteError;
  char target[kPathSize + 4];
  memset(target, 0, sizeof target);
  strncpy(target, path, kPathSize - 1);
  char* slash = strrchr(target, '/');
  char* dot = strrchr(slash != nullptr ? slash : target, '.');
  size_t length = strlen(target);
  if (dot == nullptr) {
    target[length] = '.';
    dot = target + length;
  }
  // '?' keeps the character (a NUL there ends the name), others replace it.
  char* at = dot + 1;
  for (size_t i = 0; i < sizeof renameFilesTo && renameFilesTo[i] != '\0'; ++i, ++at) {
    if (renameFilesTo[i] == '?') {
      if (*at == '\0') break;
    } else {
      *at = renameFilesTo[i];
    }
  }
  if (strlen(target) >= kPathSize || !isSameObject(path)) return scanWriteError;
  const bool memory = memoryFileExists(path);
  // A disk object's rename goes through its place, which keeps it in its
  // directory; it takes a free form of the name and replaces nothing.
  if (!reachObject(path) || hostRenameFile(context(), path, target) != 0) return scanWriteError;
  // An in-memory file has no permissions to restore, and its old name may
  // be gone with the rename; the place holds the disk object's new name.
  if (!memory) restorePermissions(place.path);
  return scanRenamed;
}

uint32_t ScanTask::copyObject(const char* target) {
  int attributes = hostGetFileAttributes(context(), path);
  if (attributes == -1) return scanWriteError;
  // Never onto an existing file, never through a link.
  int out = openFile(target, O_CREAT | O_EXCL | O_NOFOLLOW, O_RDWR);
  if (out == -1) return scanWriteError;
  bool memory = memoryFileExists(path);
  // Read through the checked descriptor of the object that was scanned.
  int in = memory ? hostOpenFile(context(), path, hostOpenRead) : openPlacedObject(&place, O_RDONLY);
  bool ok = in != -1;
  uint8_t* buffer = nullptr;
  if (ok) {
    int block = hostAlloc(context(), kMoveBufferSize);
    buffer = block != -1 ? enginePointer<uint8_t>(static_cast<uint32_t>(block)) : nullptr;
    ok = buffer != nullptr;
  }
  if (ok) {
    int length = hostFileLength(context(), in);
    uint32_t left = length < 0 ? 0 : static_cast<uint32_t>(length);
    ok = length >= 0;
    while (ok && left > 0) {
      uint32_t piece = left < kMoveBufferSize ? left : kMoveBufferSize;
      ok = hostReadFile(context(), in, buffer, piece) == int(piece) &&
           hostWriteFile(context(), out, buffer, piece) == int(piece);
      left -= piece;
    }
  }
  if (buffer != nullptr) hostFree(context(), buffer);
  if (in != -1) {
    if (memory) {
      hostCloseFile(context(), in);
    } else {
      closeFile(in);
    }
  }
  ok = hostCloseFile(context(), out) == 0 && ok;
  if (!ok) {
    hostUnlinkFile(context(), target);
    return scanWriteError;
  }
  hostSetFileAttributes(context(), target, static_cast<uint32_t>(attributes));
  return 0;
}

uint32_t ScanTask::moveObject(const char* directory, uint32_t unlinkSource) {
  if (path == nullptr) return scanReadError;
  const bool memory = memoryFileExists(path);
  if (!memory && (!isPlacedName(&place, path) || canReadPlacedObject(&place) != 0)) return scanReadError;
  if (!isSameObject(path)) return scanWriteError;
  char resolved[kPathSize];
  if (directory == nullptr || resolvePath(directory, resolved, 1) == nullptr || !makePath(resolved))
    return scanWriteError;
  const char* base = strrchr(path, '/');
  char target[kPathSize];
  if (snprintf(target, sizeof target, "%s/%s", resolved, base != nullptr ? base + 1 : path) >= int(sizeof target))
    return scanWriteError;
  collapseDoubled(target, '/');
  // An earlier quarantined file of the same name stays: the copy takes a
  // free form of the name.
  if (makeUniqueName(target, sizeof target) == nullptr) return scanWriteError;
  if (copyObject(target) != 0) return scanWriteError;
  if (unlinkSource) {
    bool removed = false;
    for (uint32_t attempt = 0; attempt < kUnlinkAttempts && !removed; ++attempt) {
      if (attempt > 0) sleepMs(kUnlinkRetryMs);
      removed = reachObject(path) && hostUnlinkFile(context(), path) == 0;
    }
    if (!removed) return scanWriteError;
  }
  // The name of an in-memory source may be gone with it; its copy got the
  // source's attributes.
  if (!memory) restorePermissions(target);
  return scanMoved;
}

uint32_t ScanTask::scanContainer(uint32_t result, const char* name, EngineSlot* slot, int32_t* outType) {
  const uint32_t selection = settings.fileSelection;
  if (outType != nullptr) *outType = -1;
  if (slot == nullptr) return 0xFFFFFFFF;
  ContainerEntry* item = static_cast<ContainerEntry*>(allocZeroed(sizeof(ContainerEntry)));
  const bool failed = item == nullptr;
  ++nestingDepth;
  // The container is not an object of its own: its entries count instead.
  uncountObject(currentStat, totalStat, kStatScanned);
  char kind[containerKindNameSize] = "";
  const int32_t type = entry(context(), engineContainerType, engineWord(kind));
  kind[containerKindNameSize - 1] = '\0';
  if (logArchived) {
    printCurrentObject();
    printMessage(" - %s %s", coreMessage(kMsgArchive), kind);
    endMessage(0);
  }
  ++unpackDepth;
  const uint32_t code = static_cast<uint32_t>(type);
  const bool archive = raisesArchiveDepth(code);
  bool atLimit = false;
  if (archive) {
    ++archiveDepth;
    if (maxArchiveLevel >= 1 && uint32_t(archiveDepth) >= maxArchiveLevel) {
      atLimit = true;
      printObjectPath();
      printMessage(" - %s (%d)", coreMessage(kMsgNestingLimit), archiveDepth);
      endMessage(0);
      countNestingLimit();
    }
  }
  if (outType != nullptr) *outType = type;
  uint32_t extract;
  if (isPlainContainerType(code) || isOtherContainerType(code)) {
    extract = 1;
  } else if (code == containerTypeMail) {
    extract = settings.checkMailFiles != 0;
  } else {
    extract = settings.checkArchives != 0;
  }
  if (failed || atLimit) extract = 0;
  if (isPlainContainerType(code) || (code == containerTypeMail && extract)) settings.fileSelection = FileSelection::All;
  const uint32_t opened = static_cast<uint32_t>(entry(context(), engineOpenContainer, extract));
  // A container that could not be opened says why on its own line.
  result |= opened != 0 ? reportResult(opened) : 0;
  if (!failed && opened == 0 && !stopped && !((result | opened) & kGoneBits)) {
    walkEntries(&result, item, slot);
  }
  settings.fileSelection = selection;
  --nestingDepth;
  --unpackDepth;
  // Called whether or not an entry could be had: the engine closes what it
  // opened.
  entry(context(), engineCloseContainer, engineWord(item));
  freeBlock(item);
  if (archive) --archiveDepth;
  return failed ? scanNoMemoryToExtract : result;
}

void ScanTask::walkEntries(uint32_t* result, ContainerEntry* item, EngineSlot* slot) {
  for (;;) {
    if (shouldStop()) return;
    memset(item, 0, sizeof *item);
    const uint32_t wanted = settings.fileSelection == FileSelection::ByFormat ? containerEntryHeaderWanted : 0;
    if (wanted != 0) {
      currentStat.counts[kStatBytes] += 32;
      totalStat.counts[kStatBytes] += 32;
    }
    int32_t answer = entry(context(), engineNextEntry, engineWord(item), wanted);
    if (answer == nextEntryNoMore) return;
    uint32_t f = answer == nextEntryHeaderCrcError ? scanHeaderCrcError : static_cast<uint32_t>(answer);
    *result |= f;
    item->name[sizeof item->name - 1] = '\0';
    const uint32_t depth = unpackDepth;
    bool looked = false;
    uint32_t seen = 0;
    if (f != 0) {
      pathStack.addString(item->name);
      seen = reportResult(f);
      *result |= seen;
      pathStack.removeLast();
      looked = true;
    } else {
      looked = scanEntry(result, item, slot, &seen);
    }
    unpackDepth = depth;
    // A damaged entry ends nothing: the engine goes on where the format lets
    // it and says when there are no more.
    if (looked && stopContainer) return;
    if (stopped || (*result & kGoneBits)) return;
  }
}

bool ScanTask::scanEntry(uint32_t* result, ContainerEntry* item, EngineSlot* slot, uint32_t* seen) {
  const uint32_t size = item->unpackedSize;
  if (!isFileToScan(item->name, size, item->header, sizeof item->header)) {
    countSkipped();
    return false;
  }
  printEntryPath(item->name);
  if (size > maxFileSizeToExtract) {
    printMessage(" - %s", coreMessage(kMsgFileTooLarge));
    endMessage(0);
    countTooLarge();
    return false;
  }
  if (isCompressionRatioExceeded(size, item->packedSize)) {
    printMessage(" - %s (%u : %u)", coreMessage(kMsgRatioTooHigh), size, item->packedSize);
    endMessage(0);
    countRatioExceeded();
    return false;
  }
  countObject(size, 1);
  pathStack.addString(item->name);
  printObjectPath();
  entry(context(), engineSetPriority, settings.priority * 400);
  uint32_t s = static_cast<uint32_t>(entry(context(), engineScanEntry, engineWord(item), settings.heuristicAnalysis));
  *result |= s;
  if (s == ::scanContainer) {
    uncountObject(currentStat, totalStat, kStatScannedInArchives);
    takeOff(currentStat.counts[kStatBytes], size);
    takeOff(totalStat.counts[kStatBytes], size);
    const uint32_t outerSize = objectSize;
    objectSize = size;
    // What the inner container holds counts for this one too.
    s = scanContainer(s, item->name, slot, nullptr);
    *result |= s;
    objectSize = outerSize;
  } else {
    if (stopOnFirstInfected && (s & (scanInfected | scanModification)) && !actionsRequested)
      stopContainer = 1;
    *result |= reportResult(s);
  }
  pathStack.removeLast();
  *seen = s;
  return true;
}

uint32_t ScanTask::finishContainer(uint32_t result, int32_t type) {
  if (result == 0xFFFFFFFF || !(result & ::scanContainer)) return result;
  char text[kMessageFormatSize] = "";
  if (result == ::scanContainer) {
    if (logScanned) setResultText(text, sizeof text, kMsgOk);
  } else if (!(result & kGoneBits) && (result & kFoundBits)) {
    const uint32_t a = actOnContainer(type);
    if (a & scanReadError) {
      setResultText(text, sizeof text, kMsgReadError);
      countReadError();
    }
    if (a & scanWriteError) {
      setResultText(text, sizeof text, kMsgWriteError);
      countWriteError();
    }
    if (a & scanDeleted) {
      setResultText(text, sizeof text, kMsgDeleted);
      countDeleted();
      result |= scanDeleted;
    } else if (a & scanRenamed) {
      setResultText(text, sizeof text, kMsgRenamed);
      countRenamed();
    } else if (a & scanMoved) {
      setResultText(text, sizeof text, kMsgMoved);
      countMoved();
      // A container in the quarantine is not an infected object left.
      result |= scanMoved;
    }
  }
  if (text[0] != '\0') {
    printObjectPath();
    printMessage("%s", text);
    endMessage(0);
  }
  return result;
}

uint32_t ScanTask::actOnContainer(int32_t type) {
  if (!isContainerActionAllowed(type)) return 0;
  return takeObjectAction(containerActionWord(type), kDaemonActionCodes);
}

uint32_t ScanTask::takeObjectAction(uint32_t code, const ObjectActionCodes& codes) {
  if (code == codes.deleteCode) return deleteObject();
  if (code == codes.renameCode) return renameObject();
  if (code == codes.moveCode) return moveObject(moveFilesTo, 1);
  return 0;
}

uint32_t ScanTask::containerActionWord(int32_t type) {
  if (usesContainerAction(type)) return settings.containerAction;
  return type == int32_t(containerTypeMail) ? settings.mailAction : settings.archiveAction;
}

int ScanTask::isContainerActionAllowed(int32_t type) { return allowsContainerAction(type, kDaemonActionCodes); }

int ScanTask::allowsContainerAction(int32_t type, const ObjectActionCodes& codes) {
  const uint32_t action = containerActionWord(type);
  if (action != codes.deleteCode && action != codes.renameCode && action != codes.moveCode) return 0;
  if (!usesContainerAction(type) && action == codes.deleteCode && !enableDeleteArchiveAction) return 0;
  return 1;
}

EngineSlot* ScanTask::takeEngineSlot() {
  // The process stopping ends the wait as well as the task's own stop.
  for (;;) {
    if (processStopFlag || scanTimedOutFlag) stopped = 1;
    if (stopped) return nullptr;
    if (EngineSlot* slot = ::takeEngineSlot()) return slot;
  }
}

void ScanTask::printEntryPath(const char* name) {
  pathStack.addString(name);
  printObjectPath();
  pathStack.removeLast();
}

void ScanTask::printObjectPath() {
  char line[kMessageFormatSize] = "";
  if (scanTaskHooks.formatProcessTag != nullptr) {
    char tag[kProcessTagSize] = "";
    scanTaskHooks.formatProcessTag(tag);
    tag[kProcessTagSize - 1] = '\0';
    snprintf(line, sizeof line, "%s", tag);
  }
  size_t used = strlen(line);
  if (logPacked || logArchived) {
    for (uint32_t i = 0; i < unpackDepth && used + 1 < sizeof line; ++i) line[used++] = '>';
    line[used] = '\0';
  }
  bool first = true;
  for (void* item = pathStack.core->first(); item != nullptr; item = pathStack.core->next()) {
    used += snprintf(line + used, sizeof line - used, first ? "%s" : "/%s", static_cast<const char*>(item));
    if (used >= sizeof line) break;
    first = false;
  }
  printObjectName(line);
}

void ScanTask::printCurrentObject() { printObjectPath(); }

void ScanTask::beginLine() { beginMessage(0); }

void ScanTask::reserved26() {}

void ScanTask::printStatistics(ScanStat* stat) {
  if (stat == nullptr) return;
  // The block starts on a line of its own: an object line still open is
  // dropped, as the next object's line would drop it.
  beginLine();
  // The daemon has no key to wait for; the scanner's revision has.
  printScanStatistics(*stat, 0, nullptr);
}

void ScanTask::printTotalStatistics() { printStatistics(&totalStat); }

void ScanTask::printCurrentStatistics() { printStatistics(&currentStat); }

void ScanTask::formatCurrentStatistics() { formatScanStatistics(currentStat); }

const char* ScanTask::objectPath() { return path; }

EngineEntryFunction ScanTask::engineEntry() { return entry; }

uint32_t ScanTask::hasEvents() { return events; }

void ScanTask::setHasEvents(uint32_t value) { events = value; }

void ScanTask::stopTimer() {
  const uint32_t seconds = now() - timerStart;
  currentStat.pausedSeconds += seconds;
  totalStat.pausedSeconds += seconds;
}

void ScanTask::startTimer() { timerStart = now(); }

void ScanTask::count(StatCounter counter, uint32_t inArchive) {
  countStatEvent(currentStat, totalStat, counter, inArchive);
  events = 1;
}

void ScanTask::countObject(uint32_t size, uint32_t inArchive) {
  countStatObject(currentStat, totalStat, size, inArchive);
  events = 1;
}

void ScanTask::countInfected(uint32_t inArchive) { count(kStatInfected, inArchive); }
void ScanTask::countSuspicious(uint32_t inArchive) { count(kStatSuspicious, inArchive); }
void ScanTask::countModification(uint32_t inArchive) { count(kStatModifications, inArchive); }
void ScanTask::countCured() { count(kStatCured, 0); }
void ScanTask::countDeleted() { count(kStatDeleted, 0); }
void ScanTask::countMoved() { count(kStatMoved, 0); }
void ScanTask::countRenamed() { count(kStatRenamed, 0); }
void ScanTask::countTooLarge() { count(kStatTooLarge, 0); }
void ScanTask::countNestingLimit() { count(kStatNestingLimit, 0); }
void ScanTask::countRatioExceeded() { count(kStatCompressionRatio, 0); }
void ScanTask::countLinkSkipped() { count(kStatLinks, 0); }
void ScanTask::countNotRegular() { count(kStatNotRegular, 0); }
void ScanTask::countTimeout() { count(kStatTimeouts, 0); }
void ScanTask::countReadError() { count(kStatReadErrors, 0); }
void ScanTask::countWriteError() { count(kStatWriteErrors, 0); }
void ScanTask::countBadCall() { count(kStatBadCalls, 0); }
void ScanTask::countArchiveError() { count(kStatArchiveErrors, 0); }
void ScanTask::countNoMemory() { count(kStatNoMemory, 0); }
void ScanTask::countRequestError() { count(kStatRequestErrors, 0); }
void ScanTask::countSkipped() { count(kStatSkipped, 0); }
void ScanTask::countRejected() { count(kStatRejected, 0); }

int32_t ScanTask::savePermissions(const char* name) {
  if (name == nullptr) name = path;
  if (name == nullptr || memoryFileExists(name)) return 0;
  struct stat info;
  int32_t mode = 0;
  if (isPlacedName(&place, name)) {
    // The object placed, not whatever its name leads to now.
    int placed = placedObjectMode(&place);
    mode = placed != -1 ? placed : 0;
  } else if (lstat(name, &info) == 0) {
    mode = static_cast<int32_t>(info.st_mode);
    if (S_ISLNK(info.st_mode)) mode = stat(name, &info) == 0 ? static_cast<int32_t>(info.st_mode) : 0;
  }
  savedPermissions = mode & 0777;
  return savedPermissions;
}

int ScanTask::restorePermissions(const char* name) {
  if (name == nullptr) name = path;
  if (name == nullptr || memoryFileExists(name) || savedPermissions == -1) return -1;
  // The object only through its place; its copy in the quarantine, or a
  // file not scanned, by its name, never through a link.
  if (isPlacedName(&place, name)) return chmodPlacedObject(&place, static_cast<uint32_t>(savedPermissions));
  if (path != nullptr && strcmp(name, path) == 0) return -1;
  int fd = openFile(name, O_NOFOLLOW | O_NONBLOCK, O_RDONLY);
  if (fd == -1) return -1;
  struct stat info;
  bool regular = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  int result = regular && fchmod(fd, static_cast<mode_t>(savedPermissions)) == 0 ? 0 : -1;
  closeFile(fd);
  return result;
}

void ScanTask::closeProgressWindow() {
  if (progressWindow == nullptr) return;
  closeMessageWindow(progressWindow);
  progressWindow = nullptr;
}

void ScanTask::addUnpackDepth() { ++unpackDepth; }

uint32_t ScanTask::checkPackedFiles() { return settings.checkPackedFiles; }
