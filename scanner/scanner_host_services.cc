/*
 * Answers the engine's requests for file access, packed-object notices, virus lines and cursor
 * handling, through a table that takes effect once it is made the active one. The file services
 * work on plain descriptors and make no use of the context word's task, while the reporting
 * services turn that word into a scan task and do nothing without one. Opening and closing share
 * the current-file cache: a matching open hands out the cached descriptor again, and closing it
 * only rewinds it. Renaming and unlinking drop the name from that cache first.
 */
#include "scanner_host_services.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "config_keys.h"
#include "current_file_cache.h"
#include "file_io.h"
#include "memory_files.h"
#include "message_output.h"
#include "message_table.h"
#include "scan_helpers.h"
#include "scan_task.h"
#include "scanner_config.h"
#include "settings_globals.h"
#include "text_video.h"

constexpr HostServiceTable scannerHostServiceTable =
    withHostServices(withHostServices(hostServiceLayout(), hostCommonServiceRows), scannerServiceRows);

// Only a pointer to a constant table of static lifetime is stored, so repeated calls are harmless
// and nothing needs freeing.
void useScannerHostServices() { activeHostServiceTable = &scannerHostServiceTable; }

namespace {

// Every context word of the scanner is one of its scan tasks.
ScanTask* scanTask(uint32_t context) { return static_cast<ScanTask*>(hostTask(context)); }

// One position, not a stack: a second save overwrites the first, and a restore without a save goes
// to 0, 0.
int savedCursorX = 0;
int savedCursorY = 0;

}  // namespace

namespace scanner {

int hostCreateFile(uint32_t context, const char* name) {
  if (name == nullptr) return -1;
  return createDiskFile(name);
}

int hostOpenFile(uint32_t context, const char* name, uint32_t mode) {
  if (name == nullptr) return -1;
  if (currentFileCache != nullptr && currentFileCache->matches(name, mode)) return currentFileCache->handle;
  int fd = openDiskFile(name, mode);
  // A terminal would block the scan on its input.
  if (fd != -1 && isatty(fd)) {
    closeFile(fd);
    fd = -1;
  }
  // Failed opens and refused terminals are noted too, with fd -1.
  if (currentFileCache != nullptr) currentFileCache->noteOpen(name, mode, fd);
  return fd;
}

int hostCloseFile(uint32_t context, int32_t handle) {
  // This comes before the descriptor check because the cached handle must stay open for the next
  // matching open.
  if (currentFileCache != nullptr && currentFileCache->rewindIfCached(handle)) return 0;
  // A handle closed before is no open descriptor: closing it must not give
  // back a unit of the descriptor budget.
  if (handle < 0 || fcntl(handle, F_GETFD) == -1) return -1;
  return closeFile(handle) == 0 ? 0 : -1;
}

int hostReadFile(uint32_t context, int32_t handle, void* buffer, uint32_t length) {
  return readFile(handle, buffer, hostTransferLength(length));
}

int hostWriteFile(uint32_t context, int32_t handle, const void* buffer, uint32_t length) {
  return writeFile(handle, buffer, hostTransferLength(length));
}

int hostRewindFile(uint32_t context, int32_t handle) { return hostSeekSet(context, handle, 0); }

int hostSeekToEnd(uint32_t context, int32_t handle) { return hostSeekEnd(context, handle, 0); }

int hostSeekSet(uint32_t context, int32_t handle, uint32_t offset) {
  if (handle < 0) return -1;
  // The bound is the file's own end: an entry spilled to a temporary file
  // may well be larger than the object it came from.
  struct stat info;
  if (fstat(handle, &info) != 0) return -1;
  // An offset equal to the size is allowed: in a 100-byte file 100 succeeds, while 101 leaves the
  // position at 100 and fails.
  if (off_t(offset) > info.st_size) {
    lseek(handle, info.st_size, SEEK_SET);
    return -1;
  }
  off_t position = lseek(handle, off_t(offset), SEEK_SET);
  // Position 0x80000000 comes back as -2147483648, so a negative result other than -1 is still a
  // position.
  return position < 0 ? -1 : static_cast<int>(static_cast<uint32_t>(position));
}

int hostSeekCur(uint32_t context, int32_t handle, int32_t delta) { return seekFile(handle, delta, SEEK_CUR); }

int hostSeekEnd(uint32_t context, int32_t handle, uint32_t distance) {
  // The word is taken as signed: 0xFFFFFFF0 becomes -16, that is 16 bytes before the end.
  return seekFile(handle, static_cast<int32_t>(distance), SEEK_END);
}

int hostFileLength(uint32_t context, int32_t handle) {
  return hostFileLengthOver<hostSeekToEnd, hostRewindFile>(context, handle);
}

int hostRenameFile(uint32_t context, const char* oldName, const char* newName) {
  if (oldName == nullptr || newName == nullptr) return -1;
  // Otherwise a later open of the old name could be answered with the descriptor of the renamed
  // file.
  dropCachedFile(oldName);
  return renameDiskFileToFreeName(oldName, newName);
}

int hostTruncateFile(uint32_t context, int32_t handle, uint32_t size) {
  if (handle < 0) return -1;
  // A size beyond the end extends the file with zero bytes; the file position does not move in
  // either case.
  return ftruncate(handle, off_t(size)) == 0 ? 0 : -1;
}

int hostUnlinkFile(uint32_t context, const char* name) {
  if (name == nullptr) return -1;
  dropCachedFile(name);
  return unlinkDiskFile(name);
}

int hostGetFileTime(uint32_t context, int32_t handle, uint16_t* date, uint16_t* time) {
  if (date != nullptr) *date = 0;
  if (time != nullptr) *time = 0;
  return 0;
}

int hostSetFileTime(uint32_t context, int32_t handle, uint32_t date, uint32_t time) { return -1; }

int hostGetFileAttributes(uint32_t context, const char* name) { return name != nullptr ? getFileMode(name) : -1; }

// Reports success without changing anything, whereas hostSetFileTime reports failure.
int hostSetFileAttributes(uint32_t context, const char* name, uint32_t attributes) { return 0; }

int hostQueryCheckPacked(uint32_t context, const char* packer, uint32_t kind) {
  ScanTask* task = scanTask(context);
  if (task == nullptr) return 0;
  uint32_t check = task->checkPackedFiles();
  if (check && logPacked) {
    task->addUnpackDepth();
    printMessage(" %s %s", coreMessage(kind != 0 ? kMsgPackedBy : kMsgImmunizedBy), packer != nullptr ? packer : "");
    endMessage(0);
    task->printCurrentObject();
  }
  return static_cast<int>(check);
}

int hostReportVirus(uint32_t context, const char* name, uint32_t kind) {
  ScanTask* task = scanTask(context);
  if (task == nullptr) return 0;
  // Looked up before anything is printed, so an unknown kind leaves the output untouched.
  const HostVirusKind* found = findHostVirusKind(kind);
  if (found == nullptr) return 0;
  task->printCurrentObject();
  printVirusFinding(coreMessage(found->message), name != nullptr ? name : "");
  endMessage(0);
  if (playSounds) playResultSound(kind);
  return 0;
}

int hostSaveCursor(uint32_t context) {
  if (textVideo != nullptr) {
    savedCursorX = textVideo->x();
    savedCursorY = textVideo->y();
  }
  // The position is read before this call, so output made by it cannot alter what was saved.
  onEngineOutputStart();
  return 0;
}

int hostRestoreCursor(uint32_t context) {
  if (ScanTask* task = scanTask(context)) task->closeProgressWindow();
  if (textVideo != nullptr) textVideo->gotoXY(savedCursorX, savedCursorY);
  return 0;
}

}  // namespace scanner
