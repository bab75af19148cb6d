#include "scanner_task.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "config_keys.h"
#include "engine_interface.h"
#include "file_io.h"
#include "host_services.h"
#include "memory.h"
#include "message_output.h"
#include "message_table.h"
#include "object_place.h"
#include "scanner_config.h"
#include "scan_helpers.h"
#include "scanner_report.h"
#include "settings_globals.h"
#include "text_utils.h"
#include "text_video.h"
#include "scan_stat.h"

namespace {

// The scanner's own message numbers for what only its walk prints.
enum {
  kMsgErrorReadLink = 152,
  kMsgLinkToScannedPath = 153,
  kMsgStatSkipped = 154,
  kMsgStatReadErrors = 155,
  kMsgCannotOpenFile = 163,
  kMsgScanReportFor = 60,
  kMsgTestInterrupted = 61,
};
const int kReportAttribute = 10;
const ObjectActionCodes kScannerActionCodes = {kActionDelete, kActionRename, kActionMove};

// The platform's fixed answers in front of walkStep.
const int walkHookAllow = 1;
const int walkHookSkip = 0;
const int walkHookSelectA = 0;
const int walkHookSelectB = 1;
const int walkHookSelectC = 0;
const int walkHookRepeat = 0;

bool hasWildcard(const char* s) { return strpbrk(s, "*?") != nullptr; }

// 1 when the path does not exist or is a directory.
bool isWalkable(const char* path) {
  int mode = hostGetFileAttributes(0, path);
  return mode == -1 || isDirectoryMode(mode);
}

int abortRunning = 0;

enum { kDirectoryKeySize = 40 };

// A directory's entry in the list of walked directories: its device and
// inode in hex.
const char* directoryKey(const FileIdentity& identity, char* key) {
  snprintf(key, kDirectoryKeySize, "%llx:%llx", static_cast<unsigned long long>(identity.device),
           static_cast<unsigned long long>(identity.inode));
  return key;
}

int isWalkedDirectory(const FileIdentity& identity, void* walked) {
  char key[kDirectoryKeySize];
  return static_cast<vxStringList*>(walked)->find(directoryKey(identity, key)) != nullptr;
}

// Known by device and inode, as the walk opened it: the names that lead to
// a directory are many. Only a directory the walk could not open is looked
// up by its name.
void recordWalked(vxStringList* walked, const char* path, FileIdentity identity) {
  if (walked == nullptr) return;
  struct stat info;
  if (!identity.known && stat(path, &info) == 0 && S_ISDIR(info.st_mode)) identity = identityOf(info);
  if (!identity.known) return;
  char key[kDirectoryKeySize];
  walked->addUniqueString(directoryKey(identity, key));
}

// A key from the terminal on standard input: one byte read.
class TerminalKeyEvent : public vxEvent {
 public:
  int pollKey() override {
    unsigned char byte = 0;
    // End of input or an interrupted read count as the key: never wait on.
    key = read(0, &byte, 1) == 1 ? byte : 0;
    type = kEventKey;
    return 1;
  }
};

}  // namespace

char* resolveSymlink(const char* link, char* buffer) {
  memset(buffer, 0, kLinkTargetSize);
  ssize_t n = readlink(link, buffer, kLinkTargetSize);
  if (n < 0 || n >= kLinkTargetSize) {
    if (n >= kLinkTargetSize) errno = ENAMETOOLONG;
    buffer[0] = '\0';
    return nullptr;
  }
  buffer[n] = '\0';
  if (buffer[0] == '/') return buffer;
  // Relative: the text behind the link's last '/' is replaced by the target.
  const char* slash = strrchr(link, '/');
  if (slash == nullptr) return buffer;
  size_t directory = static_cast<size_t>(slash - link) + 1;
  if (directory + static_cast<size_t>(n) >= kLinkTargetSize) {
    errno = 0;
    buffer[0] = '\0';
    return nullptr;
  }
  memmove(buffer + directory, buffer, static_cast<size_t>(n) + 1);
  memcpy(buffer, link, directory);
  return buffer;
}

int requestAbort(ScanTask* task) {
  if (abortRunning) return 0;
  abortRunning = 1;
  task->requestStop();
  abortRunning = 0;
  return 1;
}

int promptAction(ScanTask* task, uint32_t code, uint32_t takeRight) {
  if (task->nestingDepth != 0) return 0;
  if (code == kActionCure && task->settings.infectedAction != kActionCure) return 0;
  if (code == kActionCure && takeRight) {
    HostTaskContext* self = task;
    while (actionOwner != nullptr && actionOwner != self) sleepMs(100);
    actionOwner = self;
  }
  return 1;
}

int approveScannerAction(HostTaskContext* task, uint32_t flags) {
  return promptAction(static_cast<ScanTask*>(task), kActionCure, 1);
}

ScannerScanTask::ScannerScanTask(VexorMainSettings* settings, vxStringList* paths, uint32_t stackBudget)
    : ScanTask(settings, 0, stackBudget), pathList(nullptr), currentEntry(nullptr) {
  if (paths != nullptr) {
    pathList = new vxStringList(1);
    if (pathList != nullptr) pathList->copyFrom(paths);
  }
  if (getcwd(startDirectory, sizeof startDirectory) == nullptr) startDirectory[0] = '\0';
  if (moveFilesTo[0] == '\0' || resolvePath(moveFilesTo, moveDirectory, 1) == nullptr) moveDirectory[0] = '\0';
}

ScannerScanTask::~ScannerScanTask() { delete pathList; }

uint32_t ScannerScanTask::beginRun() { return 0; }

uint32_t ScannerScanTask::endRun() { return 0; }

int ScannerScanTask::shouldStop() {
  if (!breakFlag) return 0;
  // Non-stop: a break ends nothing, also not a container's walk.
  int result = nonStop ? 0 : requestAbort(this);
  breakFlag = 0;
  return result;
}

EngineSlot* ScannerScanTask::takeEngineSlot() {
  if (nonStop) breakFlag = 0;
  return ScanTask::takeEngineSlot();
}

void ScannerScanTask::requestStop() { stopped = 1; }

const char* ScannerScanTask::firstPath() {
  if (pathList == nullptr) return nullptr;
  pathList->lock();
  const char* p = static_cast<const char*>(pathList->first());
  pathList->unlock();
  return p;
}

const char* ScannerScanTask::nextPath() {
  if (pathList == nullptr) return nullptr;
  pathList->lock();
  const char* p = static_cast<const char*>(pathList->next());
  pathList->unlock();
  return p;
}

uint32_t ScannerScanTask::scanPaths() {
  stopped = 0;
  reserved = 0;
  beginRun();
  for (const char* p = firstPath(); p != nullptr && !stopped;) {
    prepareSelection();
    int r = scanPathArgument(p);
    p = r ? nextPath() : nullptr;
  }
  uint32_t result = endRun();
  running = 0;
  return result;
}

int ScannerScanTask::scanPathArgument(const char* p) { return scanPath(p); }

int ScannerScanTask::walkStep(const char* p, uint32_t flag) {
  if (!walkHookAllow || walkHookSkip || walkHookRepeat) return 1;
  if (walkHookSelectA || !walkHookSelectB || walkHookSelectC) return 1;
  return scanPath(p);
}

int ScannerScanTask::scanPath(const char* argument) {
  char* work = static_cast<char*>(allocZeroed(kWalkBufferSize));
  if (work == nullptr) return 0;
  const uint32_t selection = settings.fileSelection;
  // A path too long for the buffers is named and left out, never cut to the
  // name of some other file.
  bool tooLong = strlen(argument) >= kPathSize;
  errno = 0;
  if (!tooLong && resolvePath(argument, work, 0) == nullptr) {
    // Resolving fails on length, or on a "." path whose real path is missing.
    tooLong = errno == 0 || errno == ENAMETOOLONG || errno == ERANGE;
    if (!tooLong) copyPath(work, argument);
  }
  if (tooLong) {
    snprintf(work, kWalkBufferSize, "%s", argument);
    beginPath(work);
    reportNotOpened(work, ENAMETOOLONG);
    endPath(work);
    freeBlock(work);
    return 1;
  }
  beginPath(work);
  // A "\\host\share" prefix is never split.
  size_t hostPart = 0;
  if (work[0] == '\\' && work[1] == '\\') {
    const char* share = strchr(work + 2, '\\');
    if (share != nullptr) share = strchr(share + 1, '\\');
    hostPart = share != nullptr ? static_cast<size_t>(share - work) : strlen(work);
  }
  char* split = strrchr(work, '\\');
  if (split == nullptr) split = strrchr(work, '/');
  bool cut = false;
  if (split != nullptr && static_cast<size_t>(split - work) >= hostPart && hasWildcard(split + 1)) {
    settings.fileSelection = FileSelection::ByMasks;
    maskMode = 1;
    const char* name = strcmp(split + 1, "*.*") == 0 ? "*" : split + 1;
    snprintf(nameMask, sizeof nameMask, "%s", name);
    *split = '\0';
    cut = true;
  }
  int result;
  if (isWalkable(work)) {
    result = walkDirectory(work, 0);
  } else {
    struct stat info;
    uint32_t size = stat(work, &info) == 0 ? static_cast<uint32_t>(info.st_size) : 0;
    scan(work, size);
    result = shouldStop() ? 0 : 1;
  }
  if (cut) {
    *split = '/';
    maskMode = 0;
  }
  settings.fileSelection = selection;
  endPath(work);
  freeBlock(work);
  return result;
}

bool ScannerScanTask::leadsIntoWalked(const char* target) {
  return walkedDirectories != nullptr && climbDirectories(target, isWalkedDirectory, walkedDirectories) != 0;
}

int ScannerScanTask::walkPass(char* work, const char* dirPath, uint32_t depth, bool directories,
                              FileIdentity* identity) {
  snprintf(work, kWalkBufferSize, "%s", dirPath);
  const char* last = strrchr(work, '/');
  if (!hasWildcard(last != nullptr ? last + 1 : work)) strncat(work, "/*", kWalkBufferSize - strlen(work) - 1);
  collapseDoubled(work, '/');
  // The search's directory, for the names found in it.
  char directory[kScannerPathSize];
  snprintf(directory, sizeof directory, "%s", work);
  if (char* slash = strrchr(directory, '/')) slash[1] = '\0';
  if (!nonStop && shouldStop()) stopped = 1;
  DirSearch* search = nullptr;
  intptr_t handle = stopped ? kNoSearch : findFirstFile(work, &search);
  // A directory that cannot be read is named once, in the file pass; one
  // that is not there (or no directory) has nothing to walk.
  if (handle == kNoSearch && !stopped && !directories && errno != 0 && errno != ENOENT && errno != ENOTDIR)
    reportNotOpened(dirPath, errno);
  bool more = handle != kNoSearch;
  // The directory opened by its name must be the one its parent showed (and
  // the second pass the one the first walked): a directory swapped for a
  // link meanwhile is not walked.
  if (more && identity->known && !isSameFile(searchDirectoryIdentity(search), *identity)) {
    findClose(handle, search);
    reportNotOpened(dirPath, ESTALE);
    return -1;
  }
  if (more) *identity = searchDirectoryIdentity(search);
  while (more) {
    if (!nonStop && shouldStop()) stopped = 1;
    if (stopped) break;
    const char* name = foundEntryName(search);
    int mode = foundEntryMode(search);
    snprintf(work, kWalkBufferSize, "%s%s", directory, name);
    if (work[0] != '\0') collapseDoubled(work + 1, '/');
    if (mode != -1 && isDirectoryMode(mode)) {
      if (directories && !isDotEntry(search)) {
        bool skip = false;
        if (foundEntryIsLink(search)) {
          char target[kLinkTargetSize];
          errno = 0;
          if (resolveSymlink(work, target) == nullptr) {
            if (errno != 0)
              printMessage("%s - %s (%s)", work, programMessage(kMsgErrorReadLink), strerror(errno));
            else
              printMessage("%s - %s", work, programMessage(kMsgErrorReadLink));
            endMessage(0);
            skip = true;
          } else {
            if (leadsIntoWalked(target)) {
              printMessage("%s (->%s) - %s", work, target, programMessage(kMsgLinkToScannedPath));
              endMessage(0);
              skip = true;
            }
          }
        }
        if (!skip) {
          // A followed link's directory is known once it is opened.
          enteredDirectory = foundEntryIsLink(search) ? FileIdentity() : foundEntryIdentity(search);
          char* sub = static_cast<char*>(allocZeroed(kWalkBufferSize));
          int r = sub != nullptr ? (memcpy(sub, work, kWalkBufferSize), walkDirectory(sub, depth + 1)) : 0;
          freeBlock(sub);
          if (!r) stopped = 1;
        }
      }
    } else if (!directories && mode != -1 && (foundEntryPathTooLong(search) || strlen(work) >= kPathSize)) {
      // Longer than the object's path may be (one less than a found entry's).
      reportNotOpened(work, ENAMETOOLONG);
    } else if (!directories && mode != -1) {
      int64_t found = foundEntrySize(search);
      uint32_t size = found > 0 ? static_cast<uint32_t>(found) : 0;
      if (isFileToScan(work, size, nullptr, 0)) {
        prepareSelection();
        currentEntry = search;
        expectedDirectory = searchDirectoryIdentity(search);
        scan(work, size);
        expectedDirectory = FileIdentity();
        currentEntry = nullptr;
      }
    }
    if (stopped) break;
    more = findNextFile(handle, search) == 0;
    if (!more) handle = kNoSearch;
  }
  // A search that ran to its end is closed already.
  if (handle != kNoSearch) findClose(handle, search);
  return stopped ? 0 : 1;
}

int ScannerScanTask::walkDirectory(const char* dirPath, uint32_t depth) {
  FileIdentity identity = enteredDirectory;
  enteredDirectory = FileIdentity();
  if (refuseLongPath(dirPath)) return 1;
  if (isExcludedPath(dirPath, 0) || matchesNameMask(dirPath)) return 1;
  // A directory reached by a name (the path given, a followed link) is
  // looked up as the path of an object is: reached through another user's
  // link, it is walked for reading only, down to its last subdirectory;
  // else the walk must open the directory found.
  const uint32_t wasForReading = placeForReading;
  if (!identity.known && !placeForReading && lookUpDirectory(dirPath, &identity) != 0 && errno == ELOOP)
    placeForReading = 1;
  char* work = static_cast<char*>(allocZeroed(kWalkBufferSize));
  if (work == nullptr) {
    placeForReading = wasForReading;
    return 0;
  }
  // The files pass opens the directory; it counts as walked before any
  // subdirectory is.
  int result = walkPass(work, dirPath, depth, false, &identity);
  recordWalked(walkedDirectories, dirPath, identity);
  if (result == 1 && settings.scanSubDirectories) result = walkPass(work, dirPath, depth, true, &identity);
  freeBlock(work);
  placeForReading = wasForReading;
  // A directory that was not the one expected ends its own walk only.
  return result == -1 ? 1 : result;
}

void ScannerScanTask::reportNotOpened(const char* p, int error) {
  beginMessage(0);
  printObjectName(p);
  char recoded[kMessageFormatSize];
  printMessage(programMessage(kMsgCannotOpenFile), printableName(p, recoded), strerror(error));
  endMessage(0);
  if (error == ENAMETOOLONG) {
    countSkipped();
  } else {
    countReadError();
  }
}

int ScannerScanTask::refuseLongPath(const char* p) {
  if (strlen(p) < kPathSize) return 0;
  reportNotOpened(p, ENAMETOOLONG);
  return 1;
}

bool ScannerScanTask::isExcludedPath(const char* p, int flag) {
  char resolved[kPathSize];
  const char* subject = p;
  if (flag == 0 && resolvePath(p, resolved, 0) != nullptr) subject = resolved;
  if (moveDirectory[0] != '\0' && strcasecmp(subject, moveDirectory) == 0) return true;
  if (settings.excludePaths == nullptr) return false;
  for (const char* e = static_cast<const char*>(settings.excludePaths->first()); e != nullptr;
       e = static_cast<const char*>(settings.excludePaths->next())) {
    char mask[kPathSize];
    copyPath(mask, e);
    collapseDoubled(mask, '/');
    if (matchFileMask(mask, subject)) return true;
  }
  return false;
}

bool ScannerScanTask::matchesNameMask(const char* p) {
  if (isWalkable(p) || settings.spareList == nullptr) return false;
  const char* name = p;
  if (const char* b = strrchr(name, '\\')) name = b + 1;
  if (const char* s = strrchr(name, '/')) name = s + 1;
  for (const char* m = static_cast<const char*>(settings.spareList->first()); m != nullptr;
       m = static_cast<const char*>(settings.spareList->next())) {
    if (matchFileMask(m, name)) return true;
  }
  return false;
}

void ScannerScanTask::beginPath(const char* p) {
  currentStat.reset(0);
  stopped = 0;
}

void ScannerScanTask::endPath(const char* p) {
  flushReport();
  beginMessage(0);
  if (stopped) {
    printColouredMessage(kReportAttribute, "%s\r\n", programMessage(kMsgTestInterrupted));
    endMessage(0);
  }
  if (logStatistics) {
    printColouredMessage(kReportAttribute, "%s", programMessage(kMsgScanReportFor));
    printColouredMessage(kReportAttribute, " \"%s\":\r\n", p);
    endMessage(0);
    flushReport();
    formatScanStatistics(currentStat);
    formatScanStatistics(totalStat);
    printCurrentStatistics();
  }
}

uint32_t ScannerScanTask::applyActions(uint32_t code, uint32_t flag) {
  if (code == kActionReport) return 0;
  if (code == kActionCure) {
    restorePermissions(nullptr);
    return 0;
  }
  if (!promptAction(this, code, flag)) return 0;
  return takeObjectAction(code, kScannerActionCodes);
}

uint32_t ScannerScanTask::actOnInfected(uint32_t result) {
  if ((result & scanIncurable) && settings.infectedAction == kActionCure) return actOnIncurable(result, 0) | result;
  return applyActions(settings.infectedAction, 1) | result;
}

uint32_t ScannerScanTask::actOnContainer(int32_t type) {
  if (!isContainerActionAllowed(type)) return 0;
  return takeObjectAction(containerActionWord(type), kScannerActionCodes);
}

int ScannerScanTask::isContainerActionAllowed(int32_t type) { return allowsContainerAction(type, kScannerActionCodes); }

void ScannerScanTask::printStatistics(ScanStat* stat) {
  if (stat == nullptr) return;
  beginLine();
  TerminalKeyEvent keys;
  printScanStatistics(*stat, waitAfterScan && isatty(0) ? 1 : 0, &keys);
  const unsigned long skipped = stat->counts[kStatSkipped];
  const unsigned long unread = stat->counts[kStatReadErrors];
  if (skipped == 0 && unread == 0) return;
  // Objects left out are shown below the block, in its columns, so that a
  // run that was not complete does not look complete.
  char row[kStatLineSize];
  formatStatRow(*stat, row, programMessage(kMsgStatSkipped), kStatSkipped, programMessage(kMsgStatReadErrors),
                kStatReadErrors);
  printColouredMessage(stat->colour(), "%s\r\n", row);
  flushOutputBuffer();
}

int32_t ScannerScanTask::savePermissions(const char* p) {
  if (p != nullptr || currentEntry == nullptr) return ScanTask::savePermissions(p);
  // The walk's entry gives the mode (a link's target's) without another lstat.
  int mode = foundEntryMode(currentEntry);
  savedPermissions = mode == -1 ? 0 : (mode & 0777);
  return savedPermissions;
}
