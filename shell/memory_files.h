// In-memory files, the disk-file openers of the host file services and the
// file window.
//
// The daemon keeps the data a client sends, and everything the engine
// creates while scanning it, in memory: each in-memory file is a MemoryFile
// record in the process's list memoryFiles, served to the engine by name
// like a disk file (host_services.h). The list owns its records, their
// buffers and their names; pointers handed out (records, names, data) stay
// valid until the file is unlinked or the list is freed. Handles count up
// from kMemoryFileFirstHandle, so they never meet a descriptor. A file is
// open (it has a live handle) or closed (its data stays).
//
// The file window lets the engine see only a region of one disk file: the
// daemon sets regionOffset and regionLength, the first disk file the engine
// opens becomes the window file, and the host file services keep the
// engine inside the region.
//
// Failures are null or 0 returns (-1 from the disk openers) and leave the
// list as it was; nothing is printed. Plain memory: a forked child has its
// own copy of every file.
#ifndef VEXOR_SHELL_MEMORY_FILES_H
#define VEXOR_SHELL_MEMORY_FILES_H

#include <stdint.h>

#include "engine_interface.h"
#include "list.h"

enum : uint32_t {
  // The handle counter's start; the first handle is one above it.
  kMemoryFileFirstHandle = 0x10000,
  // The buffer of a file that the engine creates empty.
  kEmptyMemoryFileCapacity = 16384,
};

// One in-memory file: capacity bytes of buffer, of which size are data.
// position <= size <= capacity always holds.
struct MemoryFile {
  uint32_t openMode;    // hostOpenRead, hostOpenWrite or (any other) read-write
  uint32_t openFlag;    // 1 while open
  uint32_t attributes;
  uint32_t date;        // a 16-bit value
  uint32_t time;        // a 16-bit value
  uint32_t handle;
  uint32_t position;
  uint32_t capacity;
  uint32_t size;
  uint8_t* data;
  char* name;           // a copy of its own
};

// MemoryFile pointers in creation order; the list owns the records.
class VxFileList : public vxPointerList {
 public:
  VxFileList();
  // Frees every record.
  ~VxFileList() override;
  // Frees every record and empties the list.
  void freeRecords();
};

// The process's in-memory files; a static list made at program start.
extern VxFileList* memoryFiles;
// The last handle drawn (kMemoryFileFirstHandle before the first).
extern uint32_t memoryFileHandleCounter;

// The file window: its start in the file, its length (0: no window), the
// engine's position inside it and the descriptor of the window file (-1:
// none yet).
extern uint32_t regionOffset;
extern uint32_t regionLength;
extern uint32_t regionPosition;
extern int32_t regionHandle;

// Reads exactly length bytes from the descriptor within the time budget
// (seconds, counted down by the reader): 0, or -1 when they did not all come.
typedef int (*MemoryFileReader)(int descriptor, uint32_t length, void* buffer, int32_t* budget);

// A new file of size bytes read from the descriptor by reader, named by name
// or, for null, "DATA[n]" with n the handle counter before the handle is
// drawn. Registered and closed, so that the engine opens it by name. Its
// name, or null with nothing registered (no memory, or the read failed).
const char* receiveMemoryFile(uint32_t size, const char* name, int descriptor, int32_t* budget,
                              MemoryFileReader reader);
// The same with a copy of the data.
const char* createMemoryFileFromBuffer(const void* data, uint32_t size, const char* name);
// A new empty file for the engine, registered and open for writing with a
// zero-filled buffer of kEmptyMemoryFileCapacity. Null when it cannot be
// made; *noRecord then says whether the record itself could not be had.
MemoryFile* createEmptyMemoryFile(const char* name, int* noRecord);

// The file with exactly that name, open or not; null for none or a null name.
MemoryFile* findMemoryFile(const char* name);
int memoryFileExists(const char* name);
// The open file with that handle, or null.
MemoryFile* findOpenMemoryFile(uint32_t handle);
// The named file's buffer and size, or null (size untouched) when none.
uint8_t* getMemoryFileData(uint32_t* size, const char* name);
// The first file's buffer and size, or null.
uint8_t* getFirstMemoryFileData(uint32_t* size);

// Opens a closed file again: a new handle, position 0, the mode. Its handle.
// REQUIRES: the file is closed.
uint32_t reopenMemoryFile(MemoryFile* file, uint32_t mode);
// Takes a copy of the new name: 1, or 0 (the old name kept) without memory.
int renameMemoryFile(MemoryFile* file, const char* name);
// Frees the file and takes it off the list.
void removeMemoryFile(MemoryFile* file);

// Bytes moved; the position advances. A null buffer with bytes to move is
// -1. A write needs a mode other than read (-1), grows the buffer when it
// must (-1 when it cannot), and never lets the position pass 4 GB - 1.
int readMemoryFile(MemoryFile* file, void* buffer, uint32_t length);
int writeMemoryFile(MemoryFile* file, const void* data, uint32_t length);
// The new position: from the start (at most the size), relative (a target
// that passes the size, taken unsigned, ends at the size), or the distance
// back from the end (at most the size).
uint32_t seekMemoryFile(MemoryFile* file, uint32_t offset);
uint32_t seekMemoryFileBy(MemoryFile* file, int32_t delta);
uint32_t seekMemoryFileFromEnd(MemoryFile* file, uint32_t distance);
// The new size, or -1 for a file opened for reading or a size beyond the
// buffer. Growing fills with zeros; the position stays within the size.
int truncateMemoryFile(MemoryFile* file, uint32_t size);

// Makes memoryFiles when it is null; 0 when that fails.
int createMemoryFileList();
// Frees every file and empties the list.
void freeMemoryFiles();
// freeMemoryFiles, and the handle counter back to its start.
void resetMemoryFiles();

// A disk file through openFile: mode 0 read-only, 1 write-only, anything
// else read-write; the object being scanned (activePlace, object_place.h)
// only through its place, so that a name that now leads elsewhere is never
// read or written. The descriptor or -1.
int openDiskFile(const char* path, uint32_t mode);
// unlink(2) of a disk file; the object being scanned through its place. 0
// or -1.
int unlinkDiskFile(const char* path);
// renameWithoutReplacing (file_io.h); the object being scanned only within
// its directory, through its place. 0 or -1.
int renameDiskFile(const char* from, const char* to);
// renameDiskFile to a free form of the new name (makeUniqueName, text_utils.h,
// in a copy: the caller's text stays as it is). 0 or -1.
int renameDiskFileToFreeName(const char* from, const char* to);
// Drops the cached current file of that name, then creates (or truncates)
// the file read-write; the object being scanned is truncated through its
// place. The descriptor or -1.
int createDiskFile(const char* path);

#endif
