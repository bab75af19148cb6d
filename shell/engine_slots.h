// Engine slots: started instances of the engine module, and the start-up
// that finds the module and starts one.
//
// A slot holds the module loaded by peLoader (pe_loader.h), the entry
// function its initialiser returned, a busy flag that gives one scan at a
// time the right to call it, and the slot's list of virus bases
// (virus_bases.h). The program's start-up makes the slot array and the
// resolved-path buffer (initEngineSlots), locates the module, starts a slot
// and loads the bases into it; scan tasks take a started slot for each
// object and clear its busy flag afterwards; the tear-down stops the slots
// and frees the array (freeEngineSlots). A slot that fails to start is left
// empty, its module freed. Failures are return codes; startEngine alone
// prints, once, the message of a failed start naming the configured
// EnginePath. Two flag words serialise the slot operations of the process
// against re-entry (there are no threads); waits on them poll every 100 ms.
// A forked child uses its own copy of the started slots.
#ifndef VEXOR_SHELL_ENGINE_SLOTS_H
#define VEXOR_SHELL_ENGINE_SLOTS_H

#include <stdint.h>

#include "engine_interface.h"

struct BaseFileList;

enum : uint32_t {
  kEngineSlotCount = 64,
  kEngineLockPollMs = 100,
  kResolvedEnginePathSize = 1025,
};

// Codes of startEngineSlot.
enum EngineStartCode : int {
  kEngineStarted = 0,
  kEngineNoMemory = 1,
  kEngineCannotOpen = 2,
  kEngineBadFormat = 3,
  kEngineLoaderError = -1,
  kEngineExportMissing = 4,
  kEngineInitFailed = 5,
  kEngineWrongVersion = 6,
};

struct EngineSlot {
  uint32_t moduleHandle;       // from peLoader, 0: none
  EngineEntryFunction entry;   // null or all ones: none
  uint32_t busy;
  uint32_t reserved[2];        // the entry's first eight code bytes; read by nothing
  BaseFileList* bases;         // null: no bases loaded
};

// kEngineSlotCount zero-filled slots, or null outside the program's run.
extern EngineSlot* engineSlots;
// Guards the start, stop and base operations of a slot.
extern uint8_t engineSlotLock;
// Guards the slot searches of startEngine and takeEngineSlot.
extern uint32_t engineSlotSearchLock;
// The resolved module path (kResolvedEnginePathSize bytes), or null.
extern char* resolvedEnginePath;
// The base-commit word handed to the initialiser: 0, or the answer of the
// last successful commit of the virus bases.
extern uint32_t hostArgument;

// Makes the slot array and the path buffer: 1, or 0 (nothing kept) without
// memory.
int initEngineSlots();
// Stops every started slot under the slot-search flag, then frees the array
// and the path buffer.
void freeEngineSlots();

// The slots every loop visits: MaxChildren, at most kEngineSlotCount.
uint32_t engineSlotsInUse();

// Waits while the lock is set, then sets it; clears it.
void lockEngineSlots();
void unlockEngineSlots();

int isEngineSlotStarted(const EngineSlot* slot);

// Resolves EnginePath (against the program's directory) into
// resolvedEnginePath and opens it for reading; when it cannot be opened as a
// file, "/vexor32.dll" is appended and the open tried once more. 0 found, 1
// not found.
int locateEngineModule();
// Starts the first slot in use that is not started: its index, or -1 (no
// free slot, or the start failed and its message was printed).
int startEngine();
// Loads resolvedEnginePath into the slot and starts the engine with the
// base-commit word: a code of EngineStartCode. On failure the slot is
// empty again.
int startEngineSlot(EngineSlot* slot, uint32_t commitWord);
// Shuts a started slot down (waiting while a scan holds it) and frees its
// module and bases; the slot is empty afterwards. 1 when it was started.
int stopEngineSlot(EngineSlot* slot);
// The first started slot that is not busy, now busy; null when none is.
EngineSlot* takeEngineSlot();

// The loader operations on the module of the engine.
uint32_t loadEngineModule(const char* path);
uint32_t getEngineExport(const EngineSlot* slot, const char* name);
uint32_t unloadEngineModule(const EngineSlot* slot);

#endif
