// The two base classes of every scan task, and the file selection they make.
//
// ScanThreadBase holds the task's private copy of the scan settings and
// decides which files are scanned at all: every file, by extension pattern,
// by content (isScannableType) or by name mask. ScanThread adds the run and
// stop flags and the list of directories a path walk has been through. The
// scan tasks derive from ScanThread, and the console scanner's revision
// derives once more to add its run and path-walk operations, so every
// operation here is virtual and every field reachable from a derived class.
//
// An object owns its settings copy and its directory list; both go with it.
// Allocation failures are not reported: a settings copy that ran out of
// memory holds what was copied, a directory list that could not be had is
// null. Selection answers are 1 (scan) or 0 (skip); when it cannot tell
// (unreadable file), the answer is to scan. Single-threaded; after fork()
// the child has its own copies and its own sequence counter.
#ifndef VEXOR_SHELL_SCAN_THREAD_H
#define VEXOR_SHELL_SCAN_THREAD_H

#include <stdint.h>

#include "list.h"
#include "settings.h"

enum {
  kNameMaskSize = 1028,
  // The bytes of a file that the content test looks at.
  kScanHeaderLength = 512,
  // Above this size only the strong signs of the content test count.
  kSmallFileLimit = 65535,
};

// The last sequence number given to a scan thread; the next object takes
// this value plus 1, so the first one gets 1.
extern uint64_t scanThreadSequence;

// The file services that isScannableType reads a file's first bytes
// through when it is given none: open a name for reading (a handle, or -1),
// read (bytes read, or -1), close. They start as plain disk reads through the
// descriptor budget that never wait on a FIFO or a terminal; a program whose
// engine sees files of its own (in-memory files, the current-file cache)
// puts its host file services in at start-up.
struct HeaderFileServices {
  int (*open)(const char* name);
  int (*read)(int handle, void* buffer, uint32_t length);
  int (*close)(int handle);
};
extern HeaderFileServices headerFileServices;

class ScanThreadBase {
 public:
  // Takes the next sequence number and copies the settings given, or the
  // process's main settings when null (the defaults when there are none).
  explicit ScanThreadBase(VexorMainSettings* settings);
  ScanThreadBase(const ScanThreadBase&) = delete;
  ScanThreadBase& operator=(const ScanThreadBase&) = delete;

  // 1 when the task is to stop.
  virtual int shouldStop() = 0;
  virtual ~ScanThreadBase();
  // The address of this object's sequence number.
  virtual uint64_t* sequenceId();
  // Called first by isFileToScan; the base does nothing.
  virtual void prepareSelection();
  // 1 when the file is to be scanned under the settings' fileSelection
  // word, else 0. header holds the file's first headerLength bytes, or is
  // null, and then the content test reads them itself.
  // REQUIRES: a non-null header has headerLength readable bytes.
  virtual int isFileToScan(const char* path, uint32_t size, const uint8_t* header,
                           uint32_t headerLength);
  // Scans one object; ScanResult bits. A size of 0 is measured.
  virtual uint32_t scanFile(const char* path, uint32_t size) = 0;
  // scanFile, for the walks that hand objects on.
  virtual uint32_t scan(const char* path, uint32_t size);
  // 1 when the name matches. Mode 3: the name behind its last '\' (or else
  // its last '/') against the settings' masks. Other modes take the
  // extension behind the last '.' of the last '/'-component (no extension:
  // 0); mode 0 matches it against the settings' extension patterns, any
  // other mode against the built-in ones.
  virtual int matchName(const char* name, uint32_t mode);

  // One wildcard pattern for the file names of a walk, used with
  // ByMasks while maskMode is set (the scanner's walk sets both).
  char nameMask[kNameMaskSize];
  uint32_t maskMode;
  uint64_t sequence;
  uint32_t reserved;
  VexorMainSettings settings;
};

class ScanThread : public ScanThreadBase {
 public:
  // Run flag 1, stop flag 0, an empty directory list.
  explicit ScanThread(VexorMainSettings* settings);
  ~ScanThread() override;

  // A plain thread never stops by itself: 0.
  int shouldStop() override;
  // Sets the stop flag.
  virtual void requestStop();
  virtual uint32_t runFlag();

  uint32_t running;
  uint32_t stopped;
  // The directories a path walk has entered; null when none could be had.
  vxStringList* walkedDirectories;
  uint32_t reserved2;
};

// The content test: 1 when the file looks like something the engine can
// infect or unpack (by extension, by its first bytes, or as a small file
// that starts like code), else 0. Without a header the first
// kScanHeaderLength bytes are read through headerFileServices; a file that
// cannot be opened or read is scanned.
// REQUIRES: a non-null header has headerLength readable bytes.
int isScannableType(const char* path, uint32_t size, const uint8_t* header,
                    uint32_t headerLength);

#endif
