// Virus bases: finding the base files through the VirusBase masks, ordering
// them by the key in their headers, handing them to an engine slot and
// reporting what was loaded.
//
// The bases found for a slot form its BaseFileList, highest key first,
// which the slot owns (engine_slots.h) until they are unloaded or the slot
// is stopped. loadedBases keeps one LoadedBase record per base the engine
// accepted, in load order, for the daemon's base-list answer; every load
// empties it first. The load reports through the message output: a line per
// base and the total, or the internal-failure report when the slot is not
// started or memory runs out; a file without a header is passed over
// silently. Both operations run under engineSlotLock and always release it.
// A forked child has its own copy of the lists.
#ifndef VEXOR_SHELL_VIRUS_BASES_H
#define VEXOR_SHELL_VIRUS_BASES_H

#include <stdint.h>

#include "list.h"

struct EngineSlot;

enum : uint32_t {
  kBaseHeaderReadSize = 512,
  kBaseHeaderBufferSize = kBaseHeaderReadSize + 1,
  kLoadedBasePathSize = 1026,
};

struct BaseFileEntry {
  BaseFileEntry* previous;
  BaseFileEntry* next;
  uint32_t headerValue;  // the u16 at 68 in the header; kept, not used
  uint32_t orderKey;     // low 15 bits of the u32 at 70
  char* path;            // a copy of its own
};

struct BaseFileList {
  BaseFileEntry* first;
  BaseFileEntry* last;
  uint32_t count;
};

struct LoadedBase {
  uint32_t recordCount;
  char path[kLoadedBasePathSize];  // always NUL-terminated
};
static_assert(sizeof(LoadedBase) == 1032, "one record of the base list");

// LoadedBase records of the last load.
extern vxList loadedBases;

// Finds the bases, loads them into the slot in key order and commits them;
// the commit's answer goes to *commitWord. The total of virus records
// loaded, 0 when none (also when the commit fails).
uint32_t loadVirusBases(EngineSlot* slot, uint32_t* commitWord);
// Frees the slot's bases, has the engine unload them and clears
// *commitWord: 1 when the engine did not answer -1, 0 for a slot that is not
// started.
int unloadVirusBases(EngineSlot* slot, uint32_t* commitWord);

// Reads up to 512 bytes of the file into buffer (kBaseHeaderBufferSize
// bytes, NUL-terminated after them) and looks for the header within what
// was read: at the first multiple of 4 where "IVXR" stands, which counts
// only when the header's 74 bytes fit the 512 and "qolm" stands at +44.
// 1 with the value and the key, else 0.
int readVirusBaseHeader(const char* path, uint8_t* buffer, uint32_t* value, uint32_t* key);
// Inserts before the first entry with a smaller key, so that equal keys
// keep the order in which they came: 1, or 0 (nothing inserted) for a null
// path or without memory.
int insertBaseFileSorted(BaseFileList* list, uint32_t value, uint32_t key, const char* path);
void initBaseFileList(BaseFileList* list);
// Removes the last entry: the count after it.
uint32_t removeLastBaseFile(BaseFileList* list);
// Frees every entry and its path; the list is empty afterwards.
void freeBaseFileList(BaseFileList* list);
// Frees the slot's list, if any, and forgets it.
void dropSlotBases(EngineSlot* slot);
// The mask made absolute against the program's directory (out holds
// kPathSize bytes); null when it cannot be.
char* resolveBasePath(const char* mask, char* out);

#endif
