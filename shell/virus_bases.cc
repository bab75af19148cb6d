/*
 * Finds virus base files through the configured masks and loads them into the engine of a slot.
 * Files with a valid header go into a list sorted by descending key, which sets the order in which
 * the engine receives them; a final commit call completes the load. Loading and unloading hold the
 * engine slot lock, which also covers the changes made here to loadedBases. The list stays
 * attached to the slot until dropSlotBases frees it.
 */
#include "virus_bases.h"

#include <string.h>

#include "config_keys.h"
#include "dir_search.h"
#include "engine_slots.h"
#include "file_io.h"
#include "host_services.h"
#include "log.h"
#include "memory.h"
#include "message_output.h"
#include "message_table.h"
#include "text_utils.h"
#include "text_video.h"
#include "version.h"

vxList loadedBases(0);

namespace {

// The internal-failure report names this source and these lines.
const char kCrashSource[] = "shell/virbase";
const char kInternalError[] = "Internal error";
const char kAllocationError[] = "Memory allocation error";
enum : uint32_t {
  kLineSlotNotStarted = 138,
  kLinePathBuffer = 148,
  kLineHeaderBuffer = 158,
  kLineBaseList = 170,
};

const int kErrorAttribute = 12;
const int kTextAttribute = 3;

// The header: "IVXR" at a multiple of 4, "qolm" 44 bytes on, the value at
// 68 and the key at 70, 74 bytes in all.
const char kHeaderMark[] = "IVXR";
const char kHeaderSecondMark[] = "qolm";
const uint32_t kMarkLength = 4;
const uint32_t kSecondMarkOffset = 44;
const uint32_t kValueOffset = 68;
const uint32_t kKeyOffset = 70;
const uint32_t kHeaderLength = 74;
// The last offset at which a whole mark still fits in the bytes read.
const uint32_t kLastMarkOffset = kBaseHeaderReadSize - kMarkLength;
const uint32_t kOrderKeyMask = 0x7FFF;

// Starts from the highest byte: 0x34 0x12 gives 0x12 and then 0x1234.
uint32_t littleEndian(const uint8_t* bytes, uint32_t count) {
  uint32_t value = 0;
  for (uint32_t i = count; i-- > 0;) value = (value << 8) | bytes[i];
  return value;
}

// Returns 0 so that loadLocked can report a failure and give its own failure value in one
// statement.
uint32_t reportFailure(const char* error, uint32_t line) {
  printCrashReport(error, kCrashSource, vexorBuildDate, line);
  return 0;
}

// Every file that the mask names and that has a header, into the list. A
// mask naming a directory stands for every file in it. path is the working
// buffer (kPathSize bytes), header the header buffer.
void findBases(const char* mask, char* path, uint8_t* header, BaseFileList* list) {
  if (resolveBasePath(mask, path) == nullptr) return;
  size_t length = strlen(path);
  if (isDirectoryMode(getFileMode(path))) {
    const char* pattern = length > 0 && path[length - 1] == '/' ? "*" : "/*";
    if (length + strlen(pattern) >= kPathSize) return;
    strcpy(path + length, pattern);
  }
  const char* slash = strrchr(path, '/');
  if (slash == nullptr) return;
  // Everything before this index is the directory part, which stays in the buffer while entry
  // names are written after it.
  size_t nameAt = static_cast<size_t>(slash - path) + 1;
  DirSearch* search = nullptr;
  intptr_t handle = findFirstFile(path, &search);
  if (handle == kNoSearch) return;
  // The search keeps its own copy of the pattern, so the buffer takes each
  // entry's path in its place.
  do {
    if (isDirectoryMode(foundEntryMode(search))) continue;
    const char* name = foundEntryName(search);
    size_t nameLength = strlen(name);
    // A name that would leave no room for the ending NUL is passed over, and the search goes on.
    if (nameAt + nameLength >= kPathSize) continue;
    memcpy(path + nameAt, name, nameLength + 1);
    uint32_t value = 0, key = 0;
    // Files without a valid header are left out silently. The list copies the path, so the buffer
    // can be reused for the next entry.
    if (readVirusBaseHeader(path, header, &value, &key)) insertBaseFileSorted(list, value, key, path);
  } while (findNextFile(handle, search) == 0);
}

// Loads the list's bases in order, printing a line for each; the records
// of those the engine took.
uint32_t loadBaseFiles(EngineSlot* slot, const BaseFileList* list) {
  uint32_t total = 0;
  for (const BaseFileEntry* entry = list->first; entry != nullptr; entry = entry->next) {
    printMessage("%s %s", coreMessage(kMsgLoading), entry->path);
    int records = slot->entry(0, engineLoadBase, engineWord(entry->path));
    // A negative count means the engine did not take this base; the remaining ones are still
    // tried, and this one enters neither the total nor loadedBases.
    if (records < 0) {
      printMessage(" - %c%c%s%c%c", kColourEscape, kErrorAttribute, coreMessage(kMsgError), kColourEscape,
                   kTextAttribute);
      endMessage(0);
      continue;
    }
    total += static_cast<uint32_t>(records);
    printMessage(" - %s: %u", coreMessage(kMsgVirusRecords), static_cast<unsigned>(records));
    endMessage(0);
    LoadedBase loaded;
    memset(&loaded, 0, sizeof loaded);
    loaded.recordCount = static_cast<uint32_t>(records);
    // The record was zeroed and the last byte is left out of the copy, so a path that is cut still
    // ends in a NUL.
    strncpy(loaded.path, entry->path, sizeof loaded.path - 1);
    loadedBases.add(&loaded, sizeof loaded);
  }
  return total;
}

// The load with engineSlotLock held.
uint32_t loadLocked(EngineSlot* slot, uint32_t* commitWord) {
  if (!isEngineSlotStarted(slot)) return reportFailure(kInternalError, kLineSlotNotStarted);
  char* path = static_cast<char*>(allocZeroed(kPathSize));
  if (path == nullptr) return reportFailure(kAllocationError, kLinePathBuffer);
  uint8_t* header = static_cast<uint8_t*>(allocZeroed(kBaseHeaderBufferSize));
  if (header == nullptr) {
    freeBlock(path);
    return reportFailure(kAllocationError, kLineHeaderBuffer);
  }
  // Bases of an earlier load that was not unloaded go first.
  dropSlotBases(slot);
  slot->bases = static_cast<BaseFileList*>(allocZeroed(sizeof(BaseFileList)));
  if (slot->bases == nullptr) {
    freeBlock(header);
    freeBlock(path);
    return reportFailure(kAllocationError, kLineBaseList);
  }
  initBaseFileList(slot->bases);
  // Without masks the list stays empty, but the commit below is still made.
  if (virusBaseMasks != nullptr && virusBaseMasks->core != nullptr) {
    ListCore* masks = virusBaseMasks->core;
    for (void* mask = masks->first(); mask != nullptr; mask = masks->next()) {
      findBases(static_cast<const char*>(mask), path, header, slot->bases);
    }
  }
  // Both buffers can go before the engine loads anything, because the list entries own their
  // paths.
  freeBlock(header);
  freeBlock(path);

  uint32_t total = loadBaseFiles(slot, slot->bases);
  int commit = slot->entry(0, engineCommitBases);
  // A failed commit gives 0 even if bases were loaded, and leaves the caller's commitWord
  // untouched.
  if (commit == -1) return 0;
  printMessage("%s %u", coreMessage(kMsgTotalVirusRecords), static_cast<unsigned>(total));
  endMessage(0);
  if (commitWord != nullptr) *commitWord = static_cast<uint32_t>(commit);
  return total;
}

}  // namespace

uint32_t loadVirusBases(EngineSlot* slot, uint32_t* commitWord) {
  lockEngineSlots();
  loadedBases.clear();
  uint32_t total = loadLocked(slot, commitWord);
  unlockEngineSlots();
  return total;
}

int unloadVirusBases(EngineSlot* slot, uint32_t* commitWord) {
  lockEngineSlots();
  int unloaded = 0;
  if (isEngineSlotStarted(slot)) {
    dropSlotBases(slot);
    unloaded = slot->entry(0, engineUnloadBases) != -1;
    if (commitWord != nullptr) *commitWord = 0;
  }
  unlockEngineSlots();
  return unloaded;
}

// The buffer needs kBaseHeaderReadSize + 1 bytes, as a NUL is stored after the data. With the
// first mark at 8, the second must be at 52, the value is at 76 and the key at 78, and at least 82
// bytes must have been read. value and key are set on success alone.
int readVirusBaseHeader(const char* path, uint8_t* buffer, uint32_t* value, uint32_t* key) {
  int handle = hostOpenFile(0, path, hostOpenRead);
  if (handle == -1) return 0;
  uint32_t got = 0;
  while (got < kBaseHeaderReadSize) {
    int n = hostReadFile(0, handle, buffer + got, kBaseHeaderReadSize - got);
    // A read may deliver less than asked, hence the loop. On an end of file or an error, the bytes
    // got so far are still examined.
    if (n <= 0) break;
    got += static_cast<uint32_t>(n);
  }
  hostCloseFile(0, handle);
  buffer[got] = 0;
  // Only the bytes read count: the buffer may hold an earlier file's.
  for (uint32_t at = 0; at <= kLastMarkOffset && at + kMarkLength <= got; at += kMarkLength) {
    if (memcmp(buffer + at, kHeaderMark, kMarkLength) != 0) continue;
    // The first mark decides; a later one is not looked for.
    if (at + kHeaderLength > got ||
        memcmp(buffer + at + kSecondMarkOffset, kHeaderSecondMark, kMarkLength) != 0) {
      return 0;
    }
    *value = littleEndian(buffer + at + kValueOffset, 2);
    *key = littleEndian(buffer + at + kKeyOffset, 4) & kOrderKeyMask;
    return 1;
  }
  return 0;
}

// Keeps the list in descending key order, with equal keys in order of insertion: 7 put into 9, 5
// goes between them, and another 5 goes last. On failure it returns 0 and the list is unchanged.
int insertBaseFileSorted(BaseFileList* list, uint32_t value, uint32_t key, const char* path) {
  if (list == nullptr || path == nullptr) return 0;
  BaseFileEntry* entry = static_cast<BaseFileEntry*>(allocZeroed(sizeof(BaseFileEntry)));
  if (entry == nullptr) return 0;
  size_t length = strlen(path);
  entry->path = static_cast<char*>(allocZeroed(length + 1));
  if (entry->path == nullptr) {
    freeBlock(entry);
    return 0;
  }
  // The NUL is not copied; the zeroed block, one byte longer than the path, already supplies it.
  memcpy(entry->path, path, length);
  entry->headerValue = value;
  entry->orderKey = key;
  BaseFileEntry* before = list->first;
  while (before != nullptr && before->orderKey >= key) before = before->next;
  entry->next = before;
  // With no entry to go before, the new one follows the current last, which is null for an empty
  // list.
  entry->previous = before != nullptr ? before->previous : list->last;
  if (entry->previous != nullptr) {
    entry->previous->next = entry;
  } else {
    list->first = entry;
  }
  if (before != nullptr) {
    before->previous = entry;
  } else {
    list->last = entry;
  }
  ++list->count;
  return 1;
}

void initBaseFileList(BaseFileList* list) {
  list->first = nullptr;
  list->last = nullptr;
  list->count = 0;
}

// Frees the last entry with its path and returns the remaining count; an empty list is left alone.
uint32_t removeLastBaseFile(BaseFileList* list) {
  BaseFileEntry* entry = list->last;
  if (entry == nullptr) return list->count;
  list->last = entry->previous;
  if (list->last != nullptr) {
    list->last->next = nullptr;
  } else {
    list->first = nullptr;
  }
  freeBlock(entry->path);
  freeBlock(entry);
  return --list->count;
}

void freeBaseFileList(BaseFileList* list) {
  while (list->last != nullptr) removeLastBaseFile(list);
  initBaseFileList(list);
}

void dropSlotBases(EngineSlot* slot) {
  if (slot == nullptr || slot->bases == nullptr) return;
  freeBaseFileList(slot->bases);
  freeBlock(slot->bases);
  // Cleared so that a repeated call does nothing, and so that loadLocked can attach a new list.
  slot->bases = nullptr;
}

// findBases skips the mask when this returns null.
char* resolveBasePath(const char* mask, char* out) { return resolvePath(mask, out, 1); }
