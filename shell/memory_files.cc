/*
 * Keeps files in memory for the engine and routes disk-file calls either to the placed object or
 * to plain path calls. newRecord builds a record, a caller with data fills it, and registerRecord
 * hands it to the shared list, which owns it from then on. Records made from given data are closed
 * once registered, while createEmptyMemoryFile returns its record still open. The read, write,
 * seek and truncate functions work on a record directly and rely on position <= size <= capacity,
 * so each must leave that order intact.
 */
#include "memory_files.h"

#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "current_file_cache.h"
#include "file_io.h"
#include "host_services.h"
#include "memory.h"
#include "object_place.h"
#include "text_utils.h"

uint32_t memoryFileHandleCounter = kMemoryFileFirstHandle;

uint32_t regionOffset = 0;
uint32_t regionLength = 0;
uint32_t regionPosition = 0;
int32_t regionHandle = -1;

namespace {

VxFileList processMemoryFiles;

const uint32_t kLargestPosition = 0xFFFFFFFFu;
// The handle that the engine would take for a failed open.
const uint32_t kFailedHandle = 0xFFFFFFFFu;
// "DATA[4294967295]" and its NUL.
const size_t kNamelessNameSize = 20;

// The list core hands out pointers to slots that hold record pointers, hence the extra
// dereference; firstPtr and nextPtr give the record itself.
MemoryFile* recordAt(void* item) {
  return item != nullptr ? *static_cast<MemoryFile**>(item) : nullptr;
}

void freeRecord(MemoryFile* file) {
  // newRecord also passes half-built records, so data or name can be null here.
  freeBlock(file->data);
  freeBlock(file->name);
  freeBlock(file);
}

char* copyName(const char* name) {
  size_t length = strlen(name);
  char* copy = static_cast<char*>(allocZeroed(length + 1));
  if (copy != nullptr) memcpy(copy, name, length);
  return copy;
}

// The counter steps before it is used, so the first handle is 0x10001. After 0xFFFFFFFE the step
// reaches kFailedHandle, and the counter restarts and yields 0x10000 itself.
uint32_t drawHandle() {
  ++memoryFileHandleCounter;
  if (memoryFileHandleCounter == 0 || memoryFileHandleCounter == kFailedHandle) {
    memoryFileHandleCounter = kMemoryFileFirstHandle;
  }
  return memoryFileHandleCounter;
}

// Lets createEmptyMemoryFile tell a missing record from a missing name or buffer; a failed
// registration counts as neither.
enum NewFileFailure { kNoFailure, kNoRecord, kNoBuffer };

// A new open record, not registered: its name (nameless: "DATA[n]" from the
// counter before the handle is drawn), a zero-filled buffer of capacity
// bytes, then its handle. Null when anything could not be had.
MemoryFile* newRecord(const char* name, uint32_t capacity, uint32_t mode, NewFileFailure* failure) {
  MemoryFile* file = static_cast<MemoryFile*>(allocZeroed(sizeof(MemoryFile)));
  if (file == nullptr) {
    *failure = kNoRecord;
    return nullptr;
  }
  char nameless[kNamelessNameSize];
  if (name == nullptr) {
    // With a fresh counter the name is "DATA[65536]" and the handle 65537, because drawHandle runs
    // last. An allocation that fails in this function therefore uses up no number.
    snprintf(nameless, sizeof nameless, "DATA[%u]", static_cast<unsigned>(memoryFileHandleCounter));
    name = nameless;
  }
  file->name = copyName(name);
  // A zero-byte file still gets a buffer, so that data is never null.
  file->data = static_cast<uint8_t*>(allocZeroed(capacity != 0 ? capacity : 1));
  if (file->name == nullptr || file->data == nullptr) {
    freeRecord(file);
    *failure = kNoBuffer;
    return nullptr;
  }
  file->capacity = capacity;
  file->openMode = mode;
  file->openFlag = 1;
  file->handle = drawHandle();
  *failure = kNoFailure;
  return file;
}

// Takes over the record either way: on 0 it is already freed and the caller must not touch it.
int registerRecord(MemoryFile* file) {
  if (memoryFiles == nullptr || memoryFiles->addPtr(file) == 0) {
    freeRecord(file);
    return 0;
  }
  return 1;
}

// Registers a filled record and closes it, so that the engine opens it by
// name; its name.
const char* publishRecord(MemoryFile* file) {
  if (!registerRecord(file)) return nullptr;
  // The close goes by handle, and findOpenMemoryFile sees only listed records, so registering
  // comes first.
  hostCloseFile(0, static_cast<int32_t>(file->handle));
  return file->name;
}

}  // namespace

VxFileList* memoryFiles = &processMemoryFiles;

VxFileList::VxFileList() : vxPointerList(0) {}

VxFileList::~VxFileList() { freeRecords(); }

void VxFileList::freeRecords() {
  for (MemoryFile* file = static_cast<MemoryFile*>(firstPtr()); file != nullptr;
       file = static_cast<MemoryFile*>(nextPtr())) {
    // Records carry no links of their own, so freeing one does not disturb the walk. The list's
    // entries dangle until clear().
    freeRecord(file);
  }
  clear();
}

const char* receiveMemoryFile(uint32_t size, const char* name, int descriptor, int32_t* budget,
                              MemoryFileReader reader) {
  NewFileFailure failure;
  MemoryFile* file = newRecord(name, size, hostOpenRead, &failure);
  if (file == nullptr) return nullptr;
  // The record is not listed yet, so after a failed or partial read it can simply be freed and no
  // lookup ever meets it.
  if (reader == nullptr || reader(descriptor, size, file->data, budget) != 0) {
    freeRecord(file);
    return nullptr;
  }
  file->size = size;
  return publishRecord(file);
}

const char* createMemoryFileFromBuffer(const void* data, uint32_t size, const char* name) {
  NewFileFailure failure;
  MemoryFile* file = newRecord(name, size, hostOpenRead, &failure);
  if (file == nullptr) return nullptr;
  // An empty file may come with null data, which memcpy must not be given.
  if (size != 0) memcpy(file->data, data, size);
  file->size = size;
  return publishRecord(file);
}

MemoryFile* createEmptyMemoryFile(const char* name, int* noRecord) {
  NewFileFailure failure;
  MemoryFile* file = newRecord(name, kEmptyMemoryFileCapacity, hostOpenWrite, &failure);
  *noRecord = failure == kNoRecord;
  if (file == nullptr || !registerRecord(file)) return nullptr;
  return file;
}

MemoryFile* findMemoryFile(const char* name) {
  if (name == nullptr || memoryFiles == nullptr || memoryFiles->core == nullptr) return nullptr;
  ListCore* core = memoryFiles->core;
  for (void* item = core->first(); item != nullptr; item = core->next()) {
    MemoryFile* file = recordAt(item);
    // Creating a file does not check for a name already in use: the first match in list order wins
    // and hides later ones until it is renamed or removed.
    if (file->name != nullptr && strcmp(file->name, name) == 0) return file;
  }
  return nullptr;
}

int memoryFileExists(const char* name) { return findMemoryFile(name) != nullptr; }

MemoryFile* findOpenMemoryFile(uint32_t handle) {
  if (memoryFiles == nullptr || memoryFiles->core == nullptr) return nullptr;
  ListCore* core = memoryFiles->core;
  for (void* item = core->first(); item != nullptr; item = core->next()) {
    MemoryFile* file = recordAt(item);
    // The flag is tested as well, so that a handle value left in a closed record does not match.
    if (file->openFlag && file->handle == handle) return file;
  }
  return nullptr;
}

uint8_t* getMemoryFileData(uint32_t* size, const char* name) {
  MemoryFile* file = findMemoryFile(name);
  if (file == nullptr) return nullptr;
  *size = file->size;
  return file->data;
}

uint8_t* getFirstMemoryFileData(uint32_t* size) {
  if (memoryFiles == nullptr || memoryFiles->core == nullptr) return nullptr;
  MemoryFile* file = recordAt(memoryFiles->core->first());
  if (file == nullptr) return nullptr;
  *size = file->size;
  return file->data;
}

uint32_t reopenMemoryFile(MemoryFile* file, uint32_t mode) {
  // A fresh handle keeps one from an earlier opening from reaching this file. Data and size stay,
  // even when the mode is write.
  file->handle = drawHandle();
  file->position = 0;
  file->openMode = mode;
  file->openFlag = 1;
  return file->handle;
}

int renameMemoryFile(MemoryFile* file, const char* name) {
  char* copy = copyName(name);
  if (copy == nullptr) return 0;
  // Freed only after the copy exists, so a failure keeps the old name and the new one may even be
  // file->name itself. Name pointers handed out earlier are dead from here on.
  freeBlock(file->name);
  file->name = copy;
  return 1;
}

void removeMemoryFile(MemoryFile* file) {
  if (memoryFiles != nullptr) memoryFiles->removePtr(file);
  freeRecord(file);
}

int readMemoryFile(MemoryFile* file, void* buffer, uint32_t length) {
  uint32_t left = file->size - file->position;
  // With size 100 and position 90, a request for 50 becomes 10. At the end it becomes 0, so even a
  // null buffer then gives 0 and not -1.
  if (length > left) length = left;
  if (buffer == nullptr && length != 0) return -1;
  length = hostTransferLength(length);
  if (length != 0) memcpy(buffer, file->data + file->position, length);
  file->position += length;
  return static_cast<int>(length);
}

int writeMemoryFile(MemoryFile* file, const void* data, uint32_t length) {
  if (file->openMode == hostOpenRead || (data == nullptr && length != 0)) return -1;
  length = hostTransferLength(length);
  uint64_t end = uint64_t(file->position) + length;
  if (end > kLargestPosition) return -1;
  if (end > file->capacity) {
    // Room for half as much again, so that a file written piece by piece
    // is copied only a few times.
    uint64_t grown = uint64_t(file->capacity) + length;
    // With capacity 16384, position 16000 and 1000 bytes to write, end is 17000 and grown is 17384
    // + 8692 = 26076. As position never exceeds capacity, grown covers end, also after the cap
    // below.
    grown += grown / 2;
    if (grown > kLargestPosition) grown = kLargestPosition;
    uint8_t* buffer = static_cast<uint8_t*>(allocZeroed(static_cast<size_t>(grown)));
    if (buffer == nullptr) return -1;
    memcpy(buffer, file->data, file->size);
    // Data pointers that getMemoryFileData returned before this growth are dead afterwards.
    freeBlock(file->data);
    file->data = buffer;
    file->capacity = static_cast<uint32_t>(grown);
  }
  if (length != 0) memcpy(file->data + file->position, data, length);
  file->position = static_cast<uint32_t>(end);
  if (file->position > file->size) file->size = file->position;
  return static_cast<int>(length);
}

uint32_t seekMemoryFile(MemoryFile* file, uint32_t offset) {
  file->position = offset < file->size ? offset : file->size;
  return file->position;
}

uint32_t seekMemoryFileBy(MemoryFile* file, int32_t delta) {
  // Unsigned on purpose: a target before the start wraps beyond the size.
  uint32_t target = file->position + static_cast<uint32_t>(delta);
  // With size 100 and position 10, a delta of -20 wraps to 4294967286 and so ends at 100, not at
  // 0.
  file->position = target > file->size ? file->size : target;
  return file->position;
}

uint32_t seekMemoryFileFromEnd(MemoryFile* file, uint32_t distance) {
  // Without this cap, a distance of 150 in a file of 100 bytes would wrap the subtraction below.
  if (distance > file->size) distance = file->size;
  file->position = file->size - distance;
  return file->position;
}

int truncateMemoryFile(MemoryFile* file, uint32_t size) {
  // Unlike a write, this never enlarges the buffer: a file with capacity 10 cannot be extended to
  // 11 here.
  if (file->openMode == hostOpenRead || size > file->capacity || size > kLargestHostTransfer) return -1;
  // Bytes behind the data may hold what an earlier cut left there.
  if (size > file->size) memset(file->data + file->size, 0, size - file->size);
  file->size = size;
  // A position left behind the new end would make the subtraction in readMemoryFile wrap.
  if (file->position > size) file->position = size;
  return static_cast<int>(size);
}

int createMemoryFileList() {
  if (memoryFiles == nullptr) memoryFiles = new VxFileList();
  return memoryFiles != nullptr;
}

void freeMemoryFiles() {
  if (memoryFiles != nullptr) memoryFiles->freeRecords();
}

void resetMemoryFiles() {
  // The files go first: a restarted counter could otherwise draw a handle that an open file still
  // holds.
  freeMemoryFiles();
  memoryFileHandleCounter = kMemoryFileFirstHandle;
}

int openDiskFile(const char* path, uint32_t mode) {
  int access = mode == hostOpenRead ? O_RDONLY : mode == hostOpenWrite ? O_WRONLY : O_RDWR;
  // The place is asked before the path is used, so the placed object is not looked up by name
  // again.
  if (isPlacedName(activePlace, path)) return openPlacedObject(activePlace, access);
  return openFile(path, 0, access);
}

int unlinkDiskFile(const char* path) {
  if (isPlacedName(activePlace, path)) return unlinkPlacedObject(activePlace) == 0 ? 0 : -1;
  return unlink(path) == 0 ? 0 : -1;
}

int renameDiskFile(const char* from, const char* to) {
  if (isPlacedName(activePlace, from)) return renamePlacedObject(activePlace, to) == 0 ? 0 : -1;
  return renameWithoutReplacing(from, to);
}

int renameDiskFileToFreeName(const char* from, const char* to) {
  char target[kPathSize];
  // A name of exactly kPathSize characters is refused too, since its NUL would not fit.
  if (to == nullptr || strlen(to) >= sizeof target) return -1;
  strcpy(target, to);
  if (makeUniqueName(target, sizeof target) == nullptr) return -1;
  // The free form is only a guess (a name still there when every form was
  // taken, a dangling link, another process): the rename itself refuses to
  // replace anything, and the object being scanned stays in its directory.
  return renameDiskFile(from, target);
}

int createDiskFile(const char* path) {
  dropCachedFile(path);
  if (!isPlacedName(activePlace, path)) return openFile(path, O_CREAT | O_TRUNC, O_RDWR);
  // The object is emptied where it was placed, never created anew by name.
  int fd = openPlacedObject(activePlace, O_RDWR);
  // If emptying fails, the descriptor is closed here, so the caller gets -1 and never a file with
  // its old content.
  if (fd != -1 && ftruncate(fd, 0) != 0) {
    closeFile(fd);
    fd = -1;
  }
  return fd;
}
