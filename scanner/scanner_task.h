// The console scanner's scan task: the core's task with a list of path
// arguments, each walked as a file, a directory tree or a directory with a
// name mask, skipping excluded paths and symbolic links that lead back into
// directories already walked, with a report block after each path. Its
// actions are the scanner's single codes (kActionReport to kActionMove),
// confirmed by promptAction.
//
// The task owns its copy of the path list; the walk's directory searches
// are always ended before the walk returns. Failures (no memory for a work
// buffer) end the walk of that path. Single-threaded; the break signals set
// breakFlag, which the task's stop test consumes.
#ifndef VEXOR_SCANNER_SCANNER_TASK_H
#define VEXOR_SCANNER_SCANNER_TASK_H

#include <signal.h>
#include <stdint.h>

#include "dir_search.h"
#include "list.h"
#include "scan_task.h"

// Set by the break signals (SIGINT, SIGTERM, SIGABRT, SIGHUP); consumed by the
// scanner's stop test, which clears it once it has asked. It is the core's
// process stop flag; the core itself never clears it.
inline volatile sig_atomic_t& breakFlag = processStopFlag;

enum {
  kWalkBufferSize = 4096,
  kLinkTargetSize = 1024,
  kScannerPathSize = 1026,
};

class ScannerScanTask : public ScanTask {
 public:
  // Copies the path list (null: none).
  ScannerScanTask(VexorMainSettings* settings, vxStringList* paths, uint32_t stackBudget);
  ~ScannerScanTask() override;

  virtual uint32_t beginRun();
  virtual uint32_t endRun();
  // A break consumed: requestAbort's answer (0 under nonStop); else 0.
  int shouldStop() override;
  // Under nonStop a pending break is dropped first, so it cannot end the
  // wait for a slot (and with it the task).
  EngineSlot* takeEngineSlot() override;
  // The first and next path of the list, null at its end or without one.
  virtual const char* firstPath();
  virtual const char* nextPath();
  virtual int scanPathArgument(const char* path);
  // A file, a directory tree or a directory plus name mask: 1 go on, 0 stop.
  virtual int scanPath(const char* argument);
  // No caller: scanPath behind the platform's fixed walk tests.
  virtual int walkStep(const char* path, uint32_t flag);
  // Files first, then (with scanSubDirectories) subdirectories. 1 or 0 (stop).
  // A directory reached through another user's link is walked, with all
  // below it, for reading only (no action, no cure).
  virtual int walkDirectory(const char* path, uint32_t depth);
  virtual void beginPath(const char* path);
  virtual void endPath(const char* path);
  virtual void requestStop() override;
  // Every path of the list in turn; endRun's result.
  uint32_t scanPaths();
  // True for the MoveFilesTo directory and paths matching ExcludePaths.
  virtual bool isExcludedPath(const char* path, int flag);
  // True for a file whose name matches a mask of the settings' third list.
  virtual bool matchesNameMask(const char* path);

  uint32_t applyActions(uint32_t code, uint32_t flag) override;
  uint32_t actOnInfected(uint32_t result) override;
  uint32_t actOnContainer(int32_t type) override;
  int isContainerActionAllowed(int32_t type) override;
  // With WaitAfterScan, a block with findings waits for a key when standard
  // input is a terminal; otherwise nothing could deliver one. Objects
  // skipped or not read add a line of their counts below the block.
  void printStatistics(ScanStat* stat) override;
  // The object's line with message 163 and the reason; counted as skipped
  // for a name too long (ENAMETOOLONG), else as a read error.
  void reportNotOpened(const char* path, int error);
  // 1, with the path's line and count, when the path is too long for a path
  // buffer (it is then not walked or scanned); else 0.
  int refuseLongPath(const char* path);
  // For null, the mode of the walk's current entry when there is one.
  int32_t savePermissions(const char* path) override;

  vxStringList* pathList;
  // The walk's entry being scanned; null outside a directory search.
  DirSearch* currentEntry;
  // The subdirectory about to be walked as its parent's search saw it
  // (unknown for a followed link); taken by walkDirectory.
  FileIdentity enteredDirectory;
  char startDirectory[kLinkTargetSize];
  char moveDirectory[kScannerPathSize];

 private:
  // 1 when the link's target or a directory above it is one walked, known
  // by device and inode.
  bool leadsIntoWalked(const char* target);
  // One pass over the directory: 1 on, 0 stop. The directory opened must be
  // *identity when that is known (else it is named and -1 returned); else
  // *identity becomes the one opened.
  int walkPass(char* work, const char* path, uint32_t depth, bool directories, FileIdentity* identity);
};

// readlink into a buffer of kLinkTargetSize bytes; a relative target is
// made absolute against the link's directory. The buffer, or null.
char* resolveSymlink(const char* link, char* buffer);
// 1 (the task stops), 0 for a call while another runs.
int requestAbort(ScanTask* task);
// May the action code be taken on the task's object (take-right flag: the
// task takes the right to act first)? 1 or 0.
int promptAction(ScanTask* task, uint32_t code, uint32_t takeRight);
// The engine's question hook: promptAction for a cure.
int approveScannerAction(HostTaskContext* task, uint32_t flags);

#endif
