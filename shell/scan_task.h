// The scan task: one scan job over one object and everything inside it.
//
// A ScanTask takes an engine slot, has the engine scan a disk file or an
// in-memory file (scanning again after every cure), reports each result as
// an object line, applies the configured actions to what was found (cure,
// move into the quarantine directory, rename, delete), walks containers
// entry by entry under the limits of the settings, and counts everything
// into its current and total statistics and into longStat. The engine calls
// back through the host services with the task's HostTaskContext as its
// context word. The daemon makes one task per request; the console
// scanner's revision derives from this class, so every operation is
// virtual and every field reachable.
//
// Failures never stop a scan: they become ScanResult bits (read error,
// write error, no memory), their counters and their message lines. A disk
// object is placed before each pass (object_place.h): its directory is held
// open, the engine's reads and cures of it and every action go through that
// directory and check the device and inode seen then, so a directory of the
// path or the object swapped for a link never leads an action elsewhere. The
// task owns its path stack, statistics and place. Single-threaded; the
// process's stop and timed-out flags (set by signal handlers) end a scan
// between passes and between container entries.
#ifndef VEXOR_SHELL_SCAN_TASK_H
#define VEXOR_SHELL_SCAN_TASK_H

#include <signal.h>
#include <stdint.h>
#include <sys/types.h>

#include "engine_slots.h"
#include "host_services.h"
#include "list.h"
#include "object_place.h"
#include "scan_stat.h"
#include "scan_thread.h"

class promptWindow;

// The task that holds the right to act on the object being scanned; null:
// free. Taken by the program's approveAction hook, given back by the task.
extern HostTaskContext* actionOwner;
// Set by the program's signal handlers: the process is to stop, or the scan
// of the current request has run out of time.
extern volatile sig_atomic_t processStopFlag;
extern volatile sig_atomic_t scanTimedOutFlag;

// Set by the daemon while a request asks for cures or deletions of found
// objects; StopOnFirstInfected then does not end a container's walk.
extern uint32_t actionsRequested;

enum { kProcessTagSize = 257 };

// What the program adds to the task's object lines. A null hook adds
// nothing.
struct ScanTaskHooks {
  // Writes the request's tag (client address, process id) into an emptied
  // buffer of kProcessTagSize bytes.
  void (*formatProcessTag)(char* buffer);
};
extern ScanTaskHooks scanTaskHooks;

enum : uint32_t {
  kSkipUnreadable = 0x1,    // checkPathBeforeScan: its attributes could not be read
  kSkipLink = 0x400,        // checkPathBeforeScan: a symbolic link
  kSkipNotRegular = 0x800,  // not a regular file
  kStackBudget = 0x40000,
  kMoveBufferSize = 16384,
  kUnlinkAttempts = 10,
  kUnlinkRetryMs = 100,
};

// The console scanner's action code for a cure (its codes are single
// values, not bits).
enum : uint32_t { kScannerCureCode = 2 };

// Daemon action bits.
namespace ActionBits {
enum : uint32_t { Cure = 1, Delete = 2, Rename = 4, Move = 8 };
}

// A program's codes for the actions that take the object away.
struct ObjectActionCodes {
  uint32_t deleteCode;
  uint32_t renameCode;
  uint32_t moveCode;
};

// 1 when an entry of size bytes packed into packedSize is to be skipped for
// its compression ratio under MaxCompressionRatio and
// CompressionCheckThreshold; computed in 64 bits.
int isCompressionRatioExceeded(uint32_t size, uint32_t packedSize);

class ScanTask : public ScanThread, public HostTaskContext {
 public:
  // Settings null: the main settings. The second word is not used.
  ScanTask(VexorMainSettings* settings, uint32_t unused, uint32_t stackBudget);
  ~ScanTask() override;

  // The process's stop or timed-out flag turned into the task's stop flag
  // (a time-out also ends the object's line with message 127): 1, else 0.
  int shouldStop() override;
  void prepareSelection() override;
  // ScanThreadBase's test; a refused file gets its line with message 124,
  // a refused container entry named behind its containers.
  int isFileToScan(const char* path, uint32_t size, const uint8_t* header,
                   uint32_t headerLength) override;
  // All passes over the object and its entries: their ScanResult bits ORed.
  uint32_t scanFile(const char* path, uint32_t size) override;

  virtual uint32_t actOnSuspicious(uint32_t result);
  virtual uint32_t actOnInfected(uint32_t result);
  virtual uint32_t actOnIncurable(uint32_t result, uint32_t flag);
  // 0x200, or 0x40 when the object could not be removed.
  virtual uint32_t deleteObject();
  // 0x800, or 0x40: the extension overlaid by the RenameFilesTo pattern.
  virtual uint32_t renameObject();
  // Prints the result's texts, counts them, takes the actions; the result
  // with the action bits added.
  virtual uint32_t reportResult(uint32_t result);
  // The first of move, rename, delete that succeeds (a cure bit: only the
  // permissions back); 0 when none was asked for or allowed.
  virtual uint32_t applyActions(uint32_t actions, uint32_t flag);
  // The container's line and action once its walk is over.
  virtual uint32_t finishContainer(uint32_t result, int32_t type);
  virtual uint32_t actOnContainer(int32_t type);
  virtual int isContainerActionAllowed(int32_t type);
  // A started slot, now busy; null once the task or the process stops.
  virtual EngineSlot* takeEngineSlot();
  // scanFile for an object that exists only by name (an in-memory file).
  virtual uint32_t scanNamedObject(const char* name, uint32_t size);
  // Starts a new line with the tag, the '>' marks and the path stack.
  virtual void printObjectPath();
  void printCurrentObject() override;
  virtual void beginLine();
  virtual void reserved26();
  virtual void printStatistics(ScanStat* stat);
  virtual void printTotalStatistics();
  virtual void printCurrentStatistics();
  virtual void formatCurrentStatistics();
  virtual const char* objectPath();
  virtual EngineEntryFunction engineEntry();
  virtual uint32_t hasEvents();
  virtual void setHasEvents(uint32_t value);
  // 0x400, 0x40 (no target, copy failed, source not removed) or 0x20 (not
  // readable). The target never replaces an existing file.
  virtual uint32_t moveObject(const char* directory, uint32_t unlinkSource);
  virtual void stopTimer();
  virtual void startTimer();
  virtual void countObject(uint32_t size, uint32_t inArchive);
  virtual void countInfected(uint32_t inArchive);
  virtual void countSuspicious(uint32_t inArchive);
  virtual void countModification(uint32_t inArchive);
  virtual void countCured();
  virtual void countDeleted();
  virtual void countMoved();
  virtual void countRenamed();
  virtual void countTooLarge();
  virtual void countNestingLimit();
  virtual void countRatioExceeded();
  virtual void countLinkSkipped();
  virtual void countNotRegular();
  virtual void countTimeout();
  virtual void countReadError();
  virtual void countWriteError();
  virtual void countBadCall();
  virtual void countArchiveError();
  virtual void countNoMemory();
  virtual void countRequestError();
  virtual void countSkipped();
  virtual void countRejected();

  // The container's entries, scanned; ScanResult bits, (uint32_t)-1
  // without a slot. *type (when given) receives the container's type.
  virtual uint32_t scanContainer(uint32_t result, const char* path, EngineSlot* slot, int32_t* type);
  // The object's nine permission bits, saved (the placed object's when the
  // path is the one placed); 0 for an in-memory file or when they cannot be
  // read. Null: the task's object.
  virtual int32_t savePermissions(const char* path);
  // chmod back to the saved bits, on the object seen before the scan only;
  // 0, or -1 (also when nothing was saved).
  virtual int restorePermissions(const char* path);
  virtual void closeProgressWindow();
  void addUnpackDepth() override;
  uint32_t checkPackedFiles() override;

  uint32_t context() { return engineWord(static_cast<HostTaskContext*>(this)); }

  int32_t archiveDepth;
  promptWindow* progressWindow;
  uint32_t objectSize;
  uint32_t timerStart;
  int32_t savedPermissions;
  uint32_t stackBudget;
  EngineEntryFunction entry;
  uint32_t unpackDepth;
  const char* path;
  ScanStat currentStat;
  ScanStat totalStat;
  uint32_t events;
  vxStringList pathStack;
  uint32_t stopContainer;
  uint32_t skipFlags;
  uint32_t nestingDepth;
  // The disk object being scanned and acted on; empty for an in-memory one.
  ObjectPlace place;
  // Where a walk found the object: the place's directory must be this one.
  // Unknown: the path is looked up strictly (object_place.h).
  FileIdentity expectedDirectory;
  // 1 while objects are placed for reading only: a walk reached their
  // directory through another user's link.
  uint32_t placeForReading = 0;

 protected:
  // Places a disk object (an in-memory one needs none): 0, or -1 when it
  // cannot be placed and so is not scanned.
  int placeDiskObject(const char* name);
  // 1 when the host file services reach the task's object by the name: an
  // in-memory file, or the placed disk object, the services then set on its
  // place (so that the removal and rename they make go through it and never
  // to another file of that name). 0 otherwise.
  int reachObject(const char* name);
  // 1 when the name is still the object scanned and may be acted on: an
  // in-memory file, or the placed regular file of the same device and inode
  // in a place that is not only for reading.
  int isSameObject(const char* name);
  // Takes a slot and begins the object: its line, its count. Null (the
  // task stopped) without a slot.
  EngineSlot* beginObject(const char* name, uint32_t size);
  // The engine's passes until no more cure; the ORed bits, *last the last's.
  uint32_t scanPasses(const char* name, uint32_t size, int named, uint32_t* last);
  uint32_t scanObjectAsContainer(uint32_t result, const char* name, EngineSlot* slot, uint32_t countedBytes);
  void endObject(EngineSlot* slot, uint32_t result);
  // Starts an entry's line: its name behind its containers.
  void printEntryPath(const char* name);
  // The entries of an opened container, into *result.
  void walkEntries(uint32_t* result, ContainerEntry* item, EngineSlot* slot);
  // One entry the engine could give: its limits, then its scan. False when
  // a limit refused it; *seen receives what its scan found.
  bool scanEntry(uint32_t* result, ContainerEntry* item, EngineSlot* slot, uint32_t* seen);
  void releaseActionOwner();
  // The delete, rename or move (into MoveFilesTo) that the code is among
  // the program's codes; 0 for any other code.
  uint32_t takeObjectAction(uint32_t code, const ObjectActionCodes& codes);
  // 1 when the container's action word is one of the codes; a deletion by
  // the archive or mail action only while EnableDeleteArchiveAction is on.
  int allowsContainerAction(int32_t type, const ObjectActionCodes& codes);
  // The action word of the container's type class.
  uint32_t containerActionWord(int32_t type);
  void count(StatCounter counter, uint32_t inArchive);
  uint32_t copyObject(const char* target);
};

#endif
