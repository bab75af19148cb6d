/*
 * Implements the services that a started engine calls on its host: memory, files, temporary names,
 * virus reports and queries. A file call generally looks for an in-memory file first and goes to
 * the disk otherwise, where one descriptor at a time may be the window file, confined to
 * regionLength bytes from regionOffset. currentFileCache sits in front of open and close, so a
 * close may just rewind a handle that a later open returns again. Calls that create, rename or
 * delete a name drop it from that cache first. Findings are collected in three string lists as
 * well as printed.
 */
#include "host_services.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "config_keys.h"
#include "current_file_cache.h"
#include "file_io.h"
#include "memory.h"
#include "memory_files.h"
#include "message_output.h"
#include "message_table.h"
#include "scan_thread.h"
#include "text_utils.h"
#include "text_video.h"

// A constant expression, so the table is complete before any code of the program runs, and
// activeHostServiceTable can point to it from the start.
constexpr HostServiceTable hostServiceTable =
    withHostServices(withHostServices(hostServiceLayout(), hostCommonServiceRows), hostFileServiceRows);

const HostServiceTable* activeHostServiceTable = &hostServiceTable;

// Until a hook is set, hostQueryEvent answers 0 in its place.
HostQueryHooks hostQueryHooks = {nullptr, nullptr, nullptr};

// A finding of a known kind adds one line to each of these lists: message and name to the report
// and mail lists, name and code letter to the code list.
vxStringList virusReportLines(0);
vxStringList virusCodeLines(0);
vxStringList mailReportLines(0);

// The next number to try. It goes on from call to call, so a new search does not begin with the
// names just used.
uint32_t tempNameCounter = 0;

namespace {

const int kVirusNameAttribute = 12;
const int kTextAttribute = 3;
// Room for a report line: a message and a virus name.
const size_t kReportLineSize = 1024;

// Null for a handle that is not an open in-memory file; the callers then treat the handle as a
// disk descriptor.
MemoryFile* openMemoryFile(int32_t handle) { return findOpenMemoryFile(static_cast<uint32_t>(handle)); }

// The test for -1 is needed because regionHandle is -1 while there is no window file, and a failed
// open's handle would match it.
bool isWindowFile(int32_t handle) { return regionLength != 0 && handle != -1 && handle == regionHandle; }

// Relies on regionPosition never passing regionLength, or the unsigned difference would wrap to a
// huge length. Seeks clamp their target and transfers are cut to this value to keep it so.
uint32_t windowLeft() { return regionLength - regionPosition; }

// Puts the window file at the window position `target` (within the window).
int seekWindow(int32_t handle, uint32_t target) {
  // Widened to off_t before the addition, so a window far into a large file does not wrap at 32
  // bits. On failure regionPosition keeps its old value.
  if (lseek(handle, off_t(regionOffset) + target, SEEK_SET) < 0) return -1;
  regionPosition = target;
  return static_cast<int>(target);
}

// A disk file opened while a window is set and no window file exists yet
// becomes the window file, positioned at the window's first byte.
int adoptWindowFile(int fd) {
  if (fd == -1 || regionLength == 0 || regionHandle != -1) return fd;
  if (lseek(fd, off_t(regionOffset), SEEK_SET) < 0) {
    // Closed through closeFile so that the unit of the descriptor budget is given back.
    closeFile(fd);
    return -1;
  }
  regionHandle = fd;
  regionPosition = 0;
  return fd;
}

// Cutting the window file at an offset counted from the window's start:
// only a window that reaches the end of the file may be cut, or the data
// behind the window would be lost, and never beyond the window.
int truncateWindowFile(int32_t handle, uint32_t size) {
  struct stat st;
  if (size > regionLength || fstat(handle, &st) != 0) return -1;
  // With a window of 50 bytes at offset 100, a file of 150 bytes may be cut to size 20, which
  // leaves 120 bytes. A file of 200 bytes is refused, as bytes 150 to 199 lie behind the window.
  if (off_t(regionOffset) + regionLength < st.st_size) return -1;
  return ftruncate(handle, off_t(regionOffset) + size) == 0 ? 0 : -1;
}

const HostVirusKind virusKinds[] = {
    {virusKindKnown, kMsgInfectedWith, 'K'},
    {virusKindModification, kMsgInfectedWithModification, 'M'},
    {virusKindSuspicious, kMsgProbablyInfectedWith, 'S'},
};

}  // namespace

const HostVirusKind* findHostVirusKind(uint32_t kind) {
  for (const HostVirusKind& v : virusKinds) {
    if (v.kind == kind) return &v;
  }
  return nullptr;
}

void printVirusFinding(const char* message, const char* name) {
  // The colour attributes go out as single raw bytes after the escape character: one before the
  // name, and the other after it to set the text that follows.
  printMessage(" %s %c%c%s%c%c", message, kColourEscape, kVirusNameAttribute, name, kColourEscape, kTextAttribute);
}

int hostNop(uint32_t context) { return 0; }

int hostAlloc(uint32_t context, uint32_t size) {
  void* block = allocZeroed(size);
  // The address travels as a 32-bit word in an int, so a high address looks negative; failure is
  // exactly -1, not 0 and not any negative value.
  return block != nullptr ? static_cast<int>(engineWord(block)) : -1;
}

int hostFree(uint32_t context, void* block) {
  freeBlock(block);
  return 0;
}

int hostCreateFile(uint32_t context, const char* name) {
  if (name == nullptr) return -1;
  dropCachedFile(name);
  if (memoryFileExists(name)) return -1;
  int noRecord = 0;
  MemoryFile* file = createEmptyMemoryFile(name, &noRecord);
  if (file != nullptr) return static_cast<int>(file->handle);
  // The disk is used just when createEmptyMemoryFile reports through noRecord that it had no
  // record to give; its other failures end the call with -1.
  return noRecord ? createDiskFile(name) : -1;
}

int hostOpenFile(uint32_t context, const char* name, uint32_t mode) {
  if (name == nullptr) return -1;
  // A hit returns the handle that is already open and touches neither the descriptor count nor the
  // window.
  if (currentFileCache != nullptr && currentFileCache->matches(name, mode)) return currentFileCache->handle;
  int handle;
  if (MemoryFile* file = findMemoryFile(name)) {
    // An in-memory file is open once at a time, since its position and open flag belong to the
    // file and not to an opener.
    if (file->openFlag) return -1;
    handle = static_cast<int>(reopenMemoryFile(file, mode));
  } else {
    handle = adoptWindowFile(openDiskFile(name, mode));
  }
  if (currentFileCache != nullptr) currentFileCache->noteOpen(name, mode, handle);
  return handle;
}

int hostCloseFile(uint32_t context, int32_t handle) {
  // The handle stays open and is rewound, ready for the next open of the same name and mode.
  if (currentFileCache != nullptr && currentFileCache->rewindIfCached(handle)) return 0;
  if (MemoryFile* file = openMemoryFile(handle)) {
    // The contents stay; hostUnlinkFile is what removes the file.
    file->openFlag = 0;
    return 0;
  }
  // A handle closed before, or one of a freed in-memory file, is no open
  // descriptor: closing it must not give back a unit of the budget.
  if (fcntl(handle, F_GETFD) == -1) return -1;
  if (isWindowFile(handle)) {
    // Forgotten together with the descriptor: the system may give the same number to the next
    // file, which would then be taken for the window file.
    regionHandle = -1;
    regionPosition = 0;
  }
  return closeFile(handle) == 0 ? 0 : -1;
}

int hostReadFile(uint32_t context, int32_t handle, void* buffer, uint32_t length) {
  if (MemoryFile* file = openMemoryFile(handle)) return readMemoryFile(file, buffer, length);
  length = hostTransferLength(length);
  if (!isWindowFile(handle)) return readFile(handle, buffer, length);
  // At the end of the window the length becomes 0, so the engine sees an ordinary end of file even
  // if the disk file goes on.
  if (length > windowLeft()) length = windowLeft();
  int n = readFile(handle, buffer, length);
  // Moves by what was really transferred, which keeps it in step with the descriptor after a short
  // read or an error.
  if (n > 0) regionPosition += static_cast<uint32_t>(n);
  return n;
}

int hostWriteFile(uint32_t context, int32_t handle, const void* buffer, uint32_t length) {
  if (MemoryFile* file = openMemoryFile(handle)) return writeMemoryFile(file, buffer, length);
  length = hostTransferLength(length);
  if (!isWindowFile(handle)) return writeFile(handle, buffer, length);
  // Cuts the write at the window's end, so the window cannot grow and the bytes behind it are not
  // overwritten. The engine sees a short count.
  if (length > windowLeft()) length = windowLeft();
  int n = writeFile(handle, buffer, length);
  if (n > 0) regionPosition += static_cast<uint32_t>(n);
  return n;
}

int hostRewindFile(uint32_t context, int32_t handle) { return hostSeekSet(context, handle, 0); }

int hostSeekToEnd(uint32_t context, int32_t handle) { return hostSeekEnd(context, handle, 0); }

int hostSeekSet(uint32_t context, int32_t handle, uint32_t offset) {
  if (MemoryFile* file = openMemoryFile(handle)) return static_cast<int>(seekMemoryFile(file, offset));
  // Seeking to 700 in a window of 500 bytes stops at 500.
  if (isWindowFile(handle)) return seekWindow(handle, offset < regionLength ? offset : regionLength);
  if (handle == -1) return -1;
  // Does not use seekFile, whose signed 32-bit offset would turn 0x80000000 into a negative
  // position.
  off_t position = lseek(handle, off_t(offset), SEEK_SET);
  return position < 0 ? -1 : static_cast<int>(static_cast<uint32_t>(position));
}

int hostSeekCur(uint32_t context, int32_t handle, int32_t delta) {
  if (MemoryFile* file = openMemoryFile(handle)) return static_cast<int>(seekMemoryFileBy(file, delta));
  if (isWindowFile(handle)) {
    // Unsigned, as in memory: a target before the start ends at the end.
    uint32_t target = regionPosition + static_cast<uint32_t>(delta);
    // From position 10 a delta of -20 gives 0xFFFFFFF6, which is clamped to regionLength.
    return seekWindow(handle, target < regionLength ? target : regionLength);
  }
  return seekFile(handle, delta, SEEK_CUR);
}

int hostSeekEnd(uint32_t context, int32_t handle, uint32_t distance) {
  if (MemoryFile* file = openMemoryFile(handle)) return static_cast<int>(seekMemoryFileFromEnd(file, distance));
  // In a window of 100 bytes a distance of 30 gives position 70, and a distance of 130 gives 0.
  if (isWindowFile(handle)) return seekWindow(handle, regionLength - (distance < regionLength ? distance : regionLength));
  return seekFile(handle, static_cast<int32_t>(distance), SEEK_END);
}

int hostFileLength(uint32_t context, int32_t handle) {
  // Measured through the host's own seeks, so a window file answers with the length of the window
  // and not of the whole file.
  return hostFileLengthOver<hostSeekToEnd, hostRewindFile>(context, handle);
}

int hostRenameFile(uint32_t context, const char* oldName, const char* newName) {
  if (oldName == nullptr || newName == nullptr) return -1;
  dropCachedFile(oldName);
  if (MemoryFile* file = findMemoryFile(oldName)) {
    // Two in-memory files of one name: the second could never be found.
    MemoryFile* other = findMemoryFile(newName);
    // Renaming a file to its own name passes this test, because the file found is the same one.
    if (other != nullptr && other != file) return -1;
    return renameMemoryFile(file, newName) ? 0 : -1;
  }
  return renameDiskFileToFreeName(oldName, newName);
}

int hostTruncateFile(uint32_t context, int32_t handle, uint32_t size) {
  if (MemoryFile* file = openMemoryFile(handle)) return truncateMemoryFile(file, size);
  if (isWindowFile(handle)) return truncateWindowFile(handle, size);
  if (handle == -1) return -1;
  return ftruncate(handle, off_t(size)) == 0 ? 0 : -1;
}

int hostUnlinkFile(uint32_t context, const char* name) {
  if (name == nullptr) return -1;
  dropCachedFile(name);
  if (MemoryFile* file = findMemoryFile(name)) {
    // Refused while the file is open, as its handle would otherwise refer to a removed record.
    if (file->openFlag) return -1;
    removeMemoryFile(file);
    return 0;
  }
  return unlinkDiskFile(name);
}

int hostGetFileTime(uint32_t context, int32_t handle, uint16_t* date, uint16_t* time) {
  if (MemoryFile* file = openMemoryFile(handle)) {
    if (date != nullptr) *date = static_cast<uint16_t>(file->date);
    if (time != nullptr) *time = static_cast<uint16_t>(file->time);
  }
  return 0;
}

int hostSetFileTime(uint32_t context, int32_t handle, uint32_t date, uint32_t time) {
  if (MemoryFile* file = openMemoryFile(handle)) {
    // Cut to 16 bits, the width in which hostGetFileTime hands date and time out.
    file->date = date & 0xFFFF;
    file->time = time & 0xFFFF;
  }
  return 0;
}

int hostGetFileAttributes(uint32_t context, const char* name) {
  if (name == nullptr) return -1;
  if (MemoryFile* file = findMemoryFile(name)) return static_cast<int>(file->attributes);
  return getFileMode(name);
}

int hostSetFileAttributes(uint32_t context, const char* name, uint32_t attributes) {
  if (MemoryFile* file = findMemoryFile(name)) file->attributes = attributes;
  return 0;
}

int hostMakeTempFile(uint32_t context, char* buffer) {
  if (!useDiskForSwap || buffer == nullptr) return -1;
  char directory[kPathSize];
  if (resolvePath(tempPath, directory, 1) == nullptr) return -1;
  for (uint32_t tries = 0; tries < kTempNameLast; ++tries) {
    uint32_t number = tempNameCounter;
    tempNameCounter = number >= kTempNameLast ? 0 : number + 1;
    // The number is padded to five digits: 7 gives vxr00007.tmp.
    int length = snprintf(buffer, hostTempPathSize, "%s/vxr%05u.tmp", directory, static_cast<unsigned>(number));
    // Another number would not make the path shorter, so there is no point in trying on.
    if (length < 0 || static_cast<uint32_t>(length) >= hostTempPathSize) break;
    collapseDoubled(buffer, '/');
    // Lookups search memory first, so a disk file of this name would be hidden behind the
    // in-memory one.
    if (memoryFileExists(buffer)) continue;
    // Created exclusively: a name planted meanwhile, a symbolic link
    // included, is a clash and the next name is tried.
    errno = 0;
    int fd = openFile(buffer, O_CREAT | O_EXCL | O_NOFOLLOW, O_RDWR);
    if (fd != -1) return fd;
    // Just a name clash is worth another try. With the descriptor budget used up, openFile fails
    // without a system call, and errno was cleared so that an old EEXIST cannot keep the loop
    // going.
    if (errno != EEXIST) break;
  }
  // The buffer may hold the last name tried, which was not created for this caller.
  buffer[0] = '\0';
  return -1;
}

int hostQueryCheckPacked(uint32_t context) {
  HostTaskContext* task = hostTask(context);
  if (task == nullptr) return 0;
  // The query has a side effect: the task's unpack depth rises whatever the answer is.
  task->addUnpackDepth();
  return static_cast<int>(task->checkPackedFiles());
}

int hostReportVirus(uint32_t context, const char* name, uint32_t kind) {
  const HostVirusKind* found = findHostVirusKind(kind);
  // An unknown kind leaves no trace, neither in the output nor in the lists.
  if (found == nullptr) return 0;
  if (name == nullptr) name = "";
  HostTaskContext* task = hostTask(context);
  const char* message = coreMessage(found->message);
  if (task != nullptr && logInfected) {
    task->printCurrentObject();
    printVirusFinding(message, name);
    endMessage(0);
  } else if (task != nullptr) {
    beginMessage(0);
  }
  char line[kReportLineSize];
  // Longer text is cut at 1023 characters. The lists are filled even without a task, when nothing
  // is printed.
  snprintf(line, sizeof line, "%s %s", message, name);
  virusReportLines.addString(line);
  mailReportLines.addString(line);
  // A known virus X becomes "X,K".
  snprintf(line, sizeof line, "%s,%c", name, found->code);
  virusCodeLines.addString(line);
  return 0;
}

int hostQueryEvent(uint32_t context, uint32_t kind) {
  switch (kind) {
    case 0: {
      HostTaskContext* task = hostTask(context);
      // Kind 0 is the one query that needs a task as well as a hook.
      return task != nullptr && hostQueryHooks.approveAction != nullptr ? hostQueryHooks.approveAction(task, 1) : 0;
    }
    case 2:
      return hostQueryHooks.answerQueryKind2 != nullptr ? hostQueryHooks.answerQueryKind2() : 0;
    case 3:
      return hostQueryHooks.answerQueryKind3 != nullptr ? hostQueryHooks.answerQueryKind3() : 0;
    default:
      return 0;
  }
}

int hostSaveCursor(uint32_t context) { return -1; }

int hostRestoreCursor(uint32_t context) { return -1; }

int hostAllocBlock(uint32_t context, uint32_t size) { return hostAlloc(context, size); }

int hostFreeBlock(uint32_t context, void* block) { return hostFree(context, block); }

namespace {

int openHeaderFile(const char* name) {
  if (memoryFileExists(name)) return hostOpenFile(0, name, hostOpenRead);
  // Opened past the cache and the window, so looking at a header neither replaces the cached file
  // nor becomes the window file. O_NONBLOCK keeps the open from hanging on a pipe that has no
  // writer.
  return name != nullptr ? openFile(name, O_NONBLOCK | O_NOCTTY, O_RDONLY) : -1;
}

int readHeaderFile(int handle, void* buffer, uint32_t length) { return hostReadFile(0, handle, buffer, length); }

int closeHeaderFile(int handle) { return hostCloseFile(0, handle); }

}  // namespace

// Installed by startSlotLocked after a successful start, so that content tests can read in-memory
// files too.
const HeaderFileServices hostHeaderFileServices = {openHeaderFile, readHeaderFile, closeHeaderFile};
