/*
 * Loads an engine module into a slot of a fixed array, starts it, and hands started slots out for
 * use. initEngineSlots has to come first, then locateEngineModule, which leaves in
 * resolvedEnginePath the path that startSlotLocked loads. The two flags nest in one order:
 * startEngine and freeEngineSlots hold the search flag while startEngineSlot and stopEngineSlot
 * take the slot lock inside it. A failed start and a plain stop both end in releaseSlot, so either
 * way the slot is zeroed and can be started again.
 */
#include "engine_slots.h"

#include <string.h>
#include <sys/stat.h>

#include "config_keys.h"
#include "file_io.h"
#include "host_services.h"
#include "log.h"
#include "memory.h"
#include "message_table.h"
#include "pe_loader.h"
#include "scan_thread.h"
#include "text_utils.h"
#include "virus_bases.h"

EngineSlot* engineSlots = nullptr;
uint8_t engineSlotLock = 0;
uint32_t engineSlotSearchLock = 0;
char* resolvedEnginePath = nullptr;
uint32_t hostArgument = 0;

namespace {

const char kEngineInitName[] = "VEXOR_InitDll";
const char kEngineModuleName[] = "/vexor32.dll";
const uint32_t kNoEntryWord = 0xFFFFFFFFu;

// Handed to every initialiser; the engine only reads it.
const EngineHostInfo kHostInfo = {sizeof(EngineHostInfo), engineInterfaceVersion};

// The initialiser's 32-bit answer is widened with zeros when it is stored in the slot, so
// narrowing the pointer gives back the same word for the comparison with kNoEntryWord.
uint32_t entryWord(EngineEntryFunction entry) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(entry));
}

// Not recursive: a second call before releaseSearchLock polls for ever, so code running under the
// flag must not call startEngine, takeEngineSlot or freeEngineSlots.
void takeSearchLock() {
  while (engineSlotSearchLock) sleepMs(kEngineLockPollMs);
  engineSlotSearchLock = 1;
}

void releaseSearchLock() { engineSlotSearchLock = 0; }

int loaderErrorCode(uint32_t error) {
  switch (error) {
    case kPeErrorBadFormat:
      return kEngineBadFormat;
    case kPeErrorCannotOpen:
      return kEngineCannotOpen;
    case kPeErrorNoMemory:
      return kEngineNoMemory;
    default:
      return kEngineLoaderError;
  }
}

// A missing export, a failed initialiser and a wrong version share the general load message; the
// return code of startEngineSlot is what tells them apart.
int startMessage(int code) {
  switch (code) {
    case kEngineNoMemory:
      return kMsgEngineNoMemory;
    case kEngineCannotOpen:
      return kMsgEngineReadError;
    case kEngineBadFormat:
      return kMsgNotAnEngine;
    default:
      return kMsgEngineLoadError;
  }
}

// Empties the slot with engineSlotLock held: a started engine is shut down
// once no scan holds it, and the module and the bases are freed whether or
// not it had started. Whether it was started.
int releaseSlot(EngineSlot* slot) {
  while (isEngineSlotStarted(slot) && slot->busy) sleepMs(kEngineLockPollMs);
  // Read before the slot is wiped, because it is also the return value.
  int started = isEngineSlotStarted(slot);
  if (started) {
    // Marked busy so that takeEngineSlot passes over the slot while the shutdown call runs.
    slot->busy = 1;
    slot->entry(0, engineShutdown);
  }
  // Unloading has to follow the shutdown call, since the entry function lies in the module. The
  // handle is tested by itself because a start can fail after the module was loaded but before
  // there is an entry.
  if (slot->moduleHandle != 0) unloadEngineModule(slot);
  dropSlotBases(slot);
  memset(slot, 0, sizeof *slot);
  return started;
}

// The start of startEngineSlot, with engineSlotLock held.
int startSlotLocked(EngineSlot* slot, uint32_t commitWord) {
  if (resolvedEnginePath == nullptr) return kEngineLoaderError;
  slot->moduleHandle = loadEngineModule(resolvedEnginePath);
  if (slot->moduleHandle == 0) return loaderErrorCode(peLoaderError);
  EngineInitFunction init =
      reinterpret_cast<EngineInitFunction>(static_cast<uintptr_t>(getEngineExport(slot, kEngineInitName)));
  if (init == nullptr) return kEngineExportMissing;
  // The answer is the address of the entry function, not a status: 0 and 0xFFFFFFFF both end as
  // kEngineInitFailed.
  uint32_t entry =
      init(engineWord(activeHostServiceTable), activeHostServiceTable->count, engineWord(&kHostInfo), commitWord);
  slot->entry = reinterpret_cast<EngineEntryFunction>(static_cast<uintptr_t>(entry));
  if (!isEngineSlotStarted(slot)) return kEngineInitFailed;
  // The first call through the new entry. On a mismatch the slot already counts as started, so the
  // releaseSlot in startEngineSlot also sends this engine its shutdown.
  if (slot->entry(0, engineGetVersion) != static_cast<int>(engineInterfaceVersion)) return kEngineWrongVersion;
  // From now on the content test sees files as the engine does.
  headerFileServices = hostHeaderFileServices;
  return kEngineStarted;
}

// Whether the path opens for reading as something other than a directory.
int opensAsFile(const char* path) {
  int handle = hostOpenFile(0, path, hostOpenRead);
  if (handle == -1) return 0;
  struct stat st;
  // A directory can be opened for reading, so the open alone proves nothing. If fstat fails, the
  // path is still accepted as a file.
  int directory = fstat(handle, &st) == 0 && S_ISDIR(st.st_mode);
  hostCloseFile(0, handle);
  return !directory;
}

}  // namespace

int initEngineSlots() {
  // Testing one pointer is enough, as both buffers are made and dropped together.
  if (engineSlots != nullptr) return 1;
  engineSlots = static_cast<EngineSlot*>(allocZeroed(kEngineSlotCount * sizeof(EngineSlot)));
  resolvedEnginePath = static_cast<char*>(allocZeroed(kResolvedEnginePathSize));
  if (engineSlots != nullptr && resolvedEnginePath != nullptr) return 1;
  freeBlock(engineSlots);
  freeBlock(resolvedEnginePath);
  engineSlots = nullptr;
  resolvedEnginePath = nullptr;
  return 0;
}

void freeEngineSlots() {
  if (engineSlots != nullptr) {
    takeSearchLock();
    // Goes through the whole array, not just engineSlotsInUse, so a slot is stopped even if
    // maxChildren is lower now than when it was started. An empty slot passes through without
    // effect.
    for (uint32_t i = 0; i < kEngineSlotCount; ++i) stopEngineSlot(&engineSlots[i]);
    releaseSearchLock();
  }
  freeBlock(engineSlots);
  freeBlock(resolvedEnginePath);
  engineSlots = nullptr;
  resolvedEnginePath = nullptr;
}

// With maxChildren 10 the loops visit slots 0 to 9, with 200 all 64, and with 0 none, so
// startEngine then returns -1 without a message.
uint32_t engineSlotsInUse() { return maxChildren < kEngineSlotCount ? maxChildren : kEngineSlotCount; }

void lockEngineSlots() {
  while (engineSlotLock) sleepMs(kEngineLockPollMs);
  engineSlotLock = 1;
}

void unlockEngineSlots() { engineSlotLock = 0; }

int isEngineSlotStarted(const EngineSlot* slot) {
  return slot != nullptr && slot->moduleHandle != 0 && slot->entry != nullptr &&
         entryWord(slot->entry) != kNoEntryWord;
}

int locateEngineModule() {
  if (resolvedEnginePath == nullptr || resolvePath(enginePath, resolvedEnginePath, 1) == nullptr) return 1;
  if (opensAsFile(resolvedEnginePath)) return 0;
  size_t length = strlen(resolvedEnginePath);
  // The appended name has 12 characters, so the longest path accepted here has 1012: 1012 + 12 and
  // the terminating zero fill the 1025 bytes exactly.
  if (length + strlen(kEngineModuleName) >= kResolvedEnginePathSize) return 1;
  memcpy(resolvedEnginePath + length, kEngineModuleName, sizeof kEngineModuleName);
  // A configured directory that ends in a slash would otherwise give two slashes before the module
  // name.
  collapseDoubled(resolvedEnginePath, '/');
  return opensAsFile(resolvedEnginePath) ? 0 : 1;
}

int startEngine() {
  takeSearchLock();
  int index = -1;
  // Without a slot array the count is 0, which ends like a full array.
  for (uint32_t i = 0, count = engineSlots != nullptr ? engineSlotsInUse() : 0; i < count; ++i) {
    if (!isEngineSlotStarted(&engineSlots[i])) {
      index = static_cast<int>(i);
      break;
    }
  }
  if (index == -1) {
    releaseSearchLock();
    return -1;
  }
  EngineSlot* slot = &engineSlots[index];
  int code = startEngineSlot(slot, hostArgument);
  if (code == kEngineStarted) {
    memcpy(slot->reserved, reinterpret_cast<const void*>(slot->entry), sizeof slot->reserved);
  } else {
    printFatal(coreMessage(startMessage(code)), enginePath);
    index = -1;
  }
  releaseSearchLock();
  return index;
}

int startEngineSlot(EngineSlot* slot, uint32_t commitWord) {
  if (slot == nullptr) return kEngineLoaderError;
  // Has to come before the lock is taken, because stopEngineSlot takes it itself. Restarting a
  // running slot therefore shuts its old engine down and drops its bases.
  stopEngineSlot(slot);
  lockEngineSlots();
  int code = startSlotLocked(slot, commitWord);
  // Still under the lock: stopEngineSlot would wait for it for ever.
  if (code != kEngineStarted) releaseSlot(slot);
  unlockEngineSlots();
  return code;
}

int stopEngineSlot(EngineSlot* slot) {
  if (slot == nullptr) return 0;
  lockEngineSlots();
  // Waits with the slot lock held while the slot is busy, so the starts and stops of other slots
  // wait as well.
  int started = releaseSlot(slot);
  unlockEngineSlots();
  return started;
}

EngineSlot* takeEngineSlot() {
  takeSearchLock();
  EngineSlot* taken = nullptr;
  if (engineSlots != nullptr) {
    for (uint32_t i = 0, count = engineSlotsInUse(); i < count && taken == nullptr; ++i) {
      EngineSlot* slot = &engineSlots[i];
      if (isEngineSlotStarted(slot) && !slot->busy) taken = slot;
    }
  }
  // Set before the search flag is cleared, or a second search could choose the same slot. When
  // nothing is free the caller gets null at once; there is no waiting here.
  if (taken != nullptr) taken->busy = 1;
  releaseSearchLock();
  return taken;
}

uint32_t loadEngineModule(const char* path) {
  if (peLoader == nullptr) {
    // Cleared so that loaderErrorCode does not report the error of an earlier load.
    peLoaderError = 0;
    return 0;
  }
  return peLoader->loadLibrary(path, kEngineInitName);
}

uint32_t getEngineExport(const EngineSlot* slot, const char* name) {
  return peLoader != nullptr && slot != nullptr ? peLoader->getProcAddress(slot->moduleHandle, name) : 0;
}

uint32_t unloadEngineModule(const EngineSlot* slot) {
  return peLoader != nullptr && slot != nullptr ? peLoader->freeLibrary(slot->moduleHandle) : 0;
}
