// The host service table: everything the engine can ask of the host.
//
// The engine reaches the host only through the table handed to its
// initialiser (engine_slots.h): memory, files, temporary files, the report
// of a found virus and a few questions. The file services serve three kinds
// of file behind one handle space: in-memory files (memory_files.h), the
// window file, and descriptors; the file being scanned stays open across the
// engine's opens and closes through the current-file cache
// (current_file_cache.h).
//
// The engine's context word comes back as the first argument of every
// service: it is the scan task's HostTaskContext, or 0 for no task (then
// nothing is printed and questions are answered 0). Each service here is a
// plain C++ function taking that word and typed arguments; the table holds
// its entry, hostServiceEntry<service>, which is what the engine calls: cdecl,
// 32-bit words in and out, the stack realigned on entry, since the engine is
// Windows-built code that keeps it only 4-byte aligned.
//
// The table is built from data: the layout (every row's argument words,
// shared by both programs), the rows common to both programs and the
// daemon's file services. A program with other file services builds its own
// table from the common rows and its replacements.
//
// Services report failure by -1 (0 from a read or write that moved nothing)
// and print nothing, except the virus report. Blocks from hostAlloc belong
// to the engine until it frees them. Single-threaded; a forked child has its
// own copy of every file, list and counter.
#ifndef VEXOR_SHELL_HOST_SERVICES_H
#define VEXOR_SHELL_HOST_SERVICES_H

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

#include <type_traits>
#include <utility>

#include "engine_interface.h"
#include "list.h"

// What the host services need of the scan task that the engine works for.
class HostTaskContext {
 public:
  // Starts a new output line with the task's current object.
  virtual void printCurrentObject() = 0;
  // One more level of unpacking for the object being scanned.
  virtual void addUnpackDepth() = 0;
  // The task's checkPackedFiles word: whether packed files are looked into.
  virtual uint32_t checkPackedFiles() = 0;

 protected:
  ~HostTaskContext() = default;
};

// The scan task behind a context word; null for 0.
inline HostTaskContext* hostTask(uint32_t context) { return enginePointer<HostTaskContext>(context); }

// The program's answers to the engine's questions. A null hook answers 0:
// no action is taken.
struct HostQueryHooks {
  // May the action be taken on the task's object (flags 1: a cure)? 1 or 0.
  int (*approveAction)(HostTaskContext* task, uint32_t flags);
  int (*answerQueryKind2)();
  int (*answerQueryKind3)();
};
extern HostQueryHooks hostQueryHooks;

// The report lines of the current object: "<message> <name>" in
// virusReportLines and mailReportLines, "<name>,K" (known), ",M"
// (modification) or ",S" (suspicious) in virusCodeLines. The scan task
// empties them before each object.
extern vxStringList virusReportLines;
extern vxStringList virusCodeLines;
extern vxStringList mailReportLines;

// The number in the next temporary file name, 0 to kTempNameLast.
extern uint32_t tempNameCounter;
enum : uint32_t { kTempNameLast = 99999 };

// The services, in table order. context is the engine's context word.
int hostNop(uint32_t context);
// A zero-filled block, or -1 (not 0) when there is none.
int hostAlloc(uint32_t context, uint32_t size);
int hostFree(uint32_t context, void* block);
// A new empty in-memory file: its handle; -1 when the name is in memory
// already or the file cannot be made. Only when not even its record can be
// had is a disk file created instead.
int hostCreateFile(uint32_t context, const char* name);
// Mode 0 read, 1 write, other read-write: the cached current file when it
// is held in this mode; a closed in-memory file opened again (-1 for one
// that is open); else the disk file, which becomes the window file when a
// window is set and has none yet.
int hostOpenFile(uint32_t context, const char* name, uint32_t mode);
// The cached current file is only rewound; an in-memory file keeps its
// data; a descriptor is closed. -1 for a handle that is none of these.
int hostCloseFile(uint32_t context, int32_t handle);
// Counts are returned as int: a longer transfer is done in part.
inline constexpr uint32_t kLargestHostTransfer = 0x7FFFFFFFu;
inline uint32_t hostTransferLength(uint32_t length) {
  return length > kLargestHostTransfer ? kLargestHostTransfer : length;
}
// Bytes moved. The window file moves at most what is left of the window.
int hostReadFile(uint32_t context, int32_t handle, void* buffer, uint32_t length);
int hostWriteFile(uint32_t context, int32_t handle, const void* buffer, uint32_t length);
int hostRewindFile(uint32_t context, int32_t handle);
int hostSeekToEnd(uint32_t context, int32_t handle);
// The new position, -1 on failure. In-memory files and the window stop at
// their ends; the window's positions count from its start.
int hostSeekSet(uint32_t context, int32_t handle, uint32_t offset);
int hostSeekCur(uint32_t context, int32_t handle, int32_t delta);
int hostSeekEnd(uint32_t context, int32_t handle, uint32_t distance);
// The end position; the file is left at 0.
int hostFileLength(uint32_t context, int32_t handle);
// hostFileLength over a program's own seek services.
template <int (*seekToEnd)(uint32_t, int32_t), int (*rewind)(uint32_t, int32_t)>
int hostFileLengthOver(uint32_t context, int32_t handle) {
  const int end = seekToEnd(context, handle);
  rewind(context, handle);
  return end;
}
// An in-memory file takes the new name (-1 when another in-memory file has
// it or memory runs out); a disk file is renamed to a free form of the new
// name, so that no file is overwritten (-1 when there is none). 0 or -1.
int hostRenameFile(uint32_t context, const char* oldName, const char* newName);
// An in-memory file opened for writing gets the size (at most its buffer);
// the window file is cut at the window's offset plus the size, and only when
// the window reaches the end of the file; a descriptor through ftruncate.
// The in-memory size, or 0; -1 when refused.
int hostTruncateFile(uint32_t context, int32_t handle, uint32_t size);
// A closed in-memory file is freed (-1 for an open one); else unlink().
int hostUnlinkFile(uint32_t context, const char* name);
// An open in-memory file's date and time words; others: nothing. 0.
int hostGetFileTime(uint32_t context, int32_t handle, uint16_t* date, uint16_t* time);
int hostSetFileTime(uint32_t context, int32_t handle, uint32_t date, uint32_t time);
// An in-memory file's attribute word; else the disk file's mode, -1 when
// it does not exist.
int hostGetFileAttributes(uint32_t context, const char* name);
// Stored for an in-memory file; disk files are left as they are. 0.
int hostSetFileAttributes(uint32_t context, const char* name, uint32_t attributes);
// A new temporary disk file below TempPath, created exclusively (mode 0600,
// no symbolic link followed): its descriptor, its path in the buffer of
// hostTempPathSize bytes. -1 when UseDiskForSwap is off, the path does not
// fit or no name is free.
int hostMakeTempFile(uint32_t context, char* buffer);
// One more unpack level for the task; its checkPackedFiles word.
int hostQueryCheckPacked(uint32_t context);
// A found virus of kind 1, 2 or 4: the task's object line with the finding
// (when LogInfected is on) and the three report lists. 0.
int hostReportVirus(uint32_t context, const char* name, uint32_t kind);
// The kinds of finding that both programs' reports know: the message of the
// finding and the letter of its code line.
struct HostVirusKind {
  uint32_t kind;
  int message;
  char code;
};
// Null for a kind other than 1, 2 and 4.
const HostVirusKind* findHostVirusKind(uint32_t kind);
// Prints " message name" behind the object's line, the name in the
// finding's colour.
void printVirusFinding(const char* message, const char* name);
// Kind 0: may the engine cure (approveAction with flags 1); kinds 2 and 3:
// the program's answers; other kinds 0.
int hostQueryEvent(uint32_t context, uint32_t kind);
// The daemon has no screen cursor: -1.
int hostSaveCursor(uint32_t context);
int hostRestoreCursor(uint32_t context);
int hostAllocBlock(uint32_t context, uint32_t size);
int hostFreeBlock(uint32_t context, void* block);
// Rows that no host serves: a fixed answer.
template <int answer>
int hostFixedAnswer(uint32_t context) {
  return answer;
}

// One argument word as the service's parameter type.
template <typename T>
T hostServiceArgument(uint32_t word) {
  if constexpr (std::is_pointer_v<T>) {
    return enginePointer<std::remove_pointer_t<T>>(word);
  } else {
    return static_cast<T>(word);
  }
}

template <typename Service>
struct HostServiceAdapter;

// The entry of a service: takes its argument words (further words the
// engine passes are left unread, which cdecl allows) and calls it.
template <typename... Params>
struct HostServiceAdapter<int (*)(uint32_t, Params...)> {
  template <int (*service)(uint32_t, Params...)>
  [[gnu::force_align_arg_pointer]] static int enter(uint32_t context, ...) {
    uint32_t words[sizeof...(Params) + 1] = {};
    va_list arguments;
    va_start(arguments, context);
    for (size_t i = 0; i < sizeof...(Params); ++i) words[i] = va_arg(arguments, uint32_t);
    va_end(arguments);
    return call<service>(context, words, std::index_sequence_for<Params...>());
  }

 private:
  template <int (*service)(uint32_t, Params...), size_t... I>
  static int call(uint32_t context, const uint32_t* words, std::index_sequence<I...>) {
    return service(context, hostServiceArgument<Params>(words[I])...);
  }
};

template <auto service>
constexpr HostServiceFunction hostServiceEntry =
    &HostServiceAdapter<decltype(service)>::template enter<service>;

// The table as the engine receives it: the rows, then their count.
struct HostServiceTable {
  HostServiceEntry entries[hostServiceCount];
  uint32_t count;
};

// One row's function, for building a table.
struct HostServiceRow {
  HostServiceIndex index;
  HostServiceFunction function;
};

// The layout with no function in any row.
constexpr HostServiceTable hostServiceLayout() {
  HostServiceTable table{};
  for (uint32_t i = 0; i < hostServiceCount; ++i) table.entries[i] = {nullptr, hostServiceArgumentWords[i]};
  table.count = hostServiceCount;
  return table;
}

// The table with the rows' functions put in; later rows win.
template <size_t count>
constexpr HostServiceTable withHostServices(HostServiceTable table, const HostServiceRow (&rows)[count]) {
  for (const HostServiceRow& row : rows) table.entries[row.index].function = row.function;
  return table;
}

// Memory, temporary files, reports, questions and the reserved rows: both
// programs' tables start from these. Rows 28, 29 and 56 have no service.
inline constexpr HostServiceRow hostCommonServiceRows[] = {
    {hostServiceNop, hostServiceEntry<hostNop>},
    {hostServiceAlloc, hostServiceEntry<hostAlloc>},
    {hostServiceFree, hostServiceEntry<hostFree>},
    {hostServiceReserved21, hostServiceEntry<hostFixedAnswer<0>>},
    {hostServiceReserved22, hostServiceEntry<hostFixedAnswer<0>>},
    {hostServiceReserved23, hostServiceEntry<hostFixedAnswer<0>>},
    {hostServiceReserved24, hostServiceEntry<hostFixedAnswer<0>>},
    {hostServiceReserved25, hostServiceEntry<hostFixedAnswer<0>>},
    {hostServiceReserved26, hostServiceEntry<hostFixedAnswer<0>>},
    {hostServiceMakeTempFile, hostServiceEntry<hostMakeTempFile>},
    {hostServiceQueryCheckPacked, hostServiceEntry<hostQueryCheckPacked>},
    {hostServiceReportVirus, hostServiceEntry<hostReportVirus>},
    {hostServiceQueryEvent, hostServiceEntry<hostQueryEvent>},
    {hostServiceSaveCursor, hostServiceEntry<hostSaveCursor>},
    {hostServiceRestoreCursor, hostServiceEntry<hostRestoreCursor>},
    {hostServiceReserved35, hostServiceEntry<hostFixedAnswer<0>>},
    {hostServiceReserved36, hostServiceEntry<hostFixedAnswer<0>>},
    {hostServiceReserved37, hostServiceEntry<hostFixedAnswer<-1>>},
    {hostServiceReserved38, hostServiceEntry<hostFixedAnswer<-1>>},
    {hostServiceReserved39, hostServiceEntry<hostFixedAnswer<-1>>},
    {hostServiceReserved40, hostServiceEntry<hostFixedAnswer<-1>>},
    {hostServiceReserved41, hostServiceEntry<hostFixedAnswer<-1>>},
    {hostServiceReserved42, hostServiceEntry<hostFixedAnswer<-1>>},
    {hostServiceReserved43, hostServiceEntry<hostFixedAnswer<-1>>},
    {hostServiceReserved44, hostServiceEntry<hostFixedAnswer<-1>>},
    {hostServiceReserved45, hostServiceEntry<hostFixedAnswer<-1>>},
    {hostServiceReserved46, hostServiceEntry<hostFixedAnswer<-1>>},
    {hostServiceReserved47, hostServiceEntry<hostFixedAnswer<-1>>},
    {hostServiceReserved48, hostServiceEntry<hostFixedAnswer<-1>>},
    {hostServiceReserved49, hostServiceEntry<hostFixedAnswer<-1>>},
    {hostServiceReserved50, hostServiceEntry<hostFixedAnswer<-1>>},
    {hostServiceAllocBlock, hostServiceEntry<hostAllocBlock>},
    {hostServiceFreeBlock, hostServiceEntry<hostFreeBlock>},
    {hostServiceReserved53, hostServiceEntry<hostFixedAnswer<-1>>},
    {hostServiceReserved54, hostServiceEntry<hostFixedAnswer<-1>>},
    {hostServiceReserved55, hostServiceEntry<hostFixedAnswer<-1>>},
};

// The daemon's file services over in-memory files, the window file and
// descriptors.
inline constexpr HostServiceRow hostFileServiceRows[] = {
    {hostServiceCreateFile, hostServiceEntry<hostCreateFile>},
    {hostServiceOpenFile, hostServiceEntry<hostOpenFile>},
    {hostServiceCloseFile, hostServiceEntry<hostCloseFile>},
    {hostServiceReadFile, hostServiceEntry<hostReadFile>},
    {hostServiceWriteFile, hostServiceEntry<hostWriteFile>},
    {hostServiceRewindFile, hostServiceEntry<hostRewindFile>},
    {hostServiceSeekToEnd, hostServiceEntry<hostSeekToEnd>},
    {hostServiceSeekSet, hostServiceEntry<hostSeekSet>},
    {hostServiceSeekCur, hostServiceEntry<hostSeekCur>},
    {hostServiceSeekEnd, hostServiceEntry<hostSeekEnd>},
    {hostServiceFileLength, hostServiceEntry<hostFileLength>},
    {hostServiceRenameFile, hostServiceEntry<hostRenameFile>},
    {hostServiceTruncateFile, hostServiceEntry<hostTruncateFile>},
    {hostServiceUnlinkFile, hostServiceEntry<hostUnlinkFile>},
    {hostServiceGetFileTime, hostServiceEntry<hostGetFileTime>},
    {hostServiceSetFileTime, hostServiceEntry<hostSetFileTime>},
    {hostServiceGetFileAttributes, hostServiceEntry<hostGetFileAttributes>},
    {hostServiceSetFileAttributes, hostServiceEntry<hostSetFileAttributes>},
};

// The daemon's table: the layout, the common rows, its file services.
extern const HostServiceTable hostServiceTable;
// The table the engine slots hand to the engine; the daemon's unless the
// program puts its own in before the engine starts.
extern const HostServiceTable* activeHostServiceTable;

// The file services through which the content test reads a file's first
// bytes once the engine is started: in-memory files and the cached current
// file as the engine sees them, disk files opened without waiting on a FIFO
// or a terminal.
struct HeaderFileServices;
extern const HeaderFileServices hostHeaderFileServices;

#endif
