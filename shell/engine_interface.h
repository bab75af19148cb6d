// The boundary between the host and the engine module "vexor32.dll".
//
// This one header is compiled by both sides: the 32-bit host (g++ -m32) and
// the engine module (a freestanding i686 Windows build), so it uses nothing
// but the compiler's own freestanding headers. Only 32-bit words cross the
// boundary: pointers, sizes and offsets are passed as uint32_t, nothing is
// returned by value larger than a word, and no 64-bit value is passed.
//
// Calling conventions: the initialiser and the entry function are cdecl; so
// are the host services, which take the context word first and then as many
// 32-bit words as their table row says. Code built for Windows keeps the
// stack only 4-byte aligned, so every host service is entered with
// __attribute__((force_align_arg_pointer)) (or the host is built with
// -mstackrealign); the engine itself needs nothing more than 4 bytes.
//
// Blocks handed across belong to the side that allocated them: the engine
// allocates only through the host's memory services and frees what it got.
#ifndef VEXOR_SHELL_ENGINE_INTERFACE_H
#define VEXOR_SHELL_ENGINE_INTERFACE_H

#include <stddef.h>
#include <stdint.h>

static_assert(sizeof(void*) == 4, "the engine boundary is 32-bit code");

#include "version.h"

// The version both sides must agree on.
const uint32_t engineInterfaceVersion = vexorInterfaceVersion;

// Entry function operations.
enum EngineOp : uint32_t {
  engineLoadBase = 0,        // path of one base -> records, -1 failure
  engineCommitBases = 1,     // -> -1 failure, else the base-commit word
  engineUnloadBases = 2,     // -> -1 failure
  engineShutdown = 3,
  engineScanFile = 4,        // cure flag, heuristic word, path, size -> ScanResult
  engineGetVersion = 8,      // -> engineInterfaceVersion
  engineSetPriority = 9,     // priority value
  engineContainerType = 11,  // 60-byte kind-name buffer -> type code
  engineOpenContainer = 12,  // extract flag -> 0 opened, else ScanResult
  engineNextEntry = 13,      // ContainerEntry, header bytes wanted -> see below
  engineScanEntry = 14,      // ContainerEntry, heuristic word -> ScanResult
  engineCloseContainer = 15  // ContainerEntry
};

// Answers of NextEntry besides 0 (entry ready) and ScanResult bits.
const int32_t nextEntryNoMore = 32768;
const int32_t nextEntryHeaderCrcError = -1;

// ScanResult: the bit set that the engine answers for an object. The host's
// own actions add scanReadError, scanWriteError, scanDeleted, scanMoved and
// scanRenamed.
typedef uint32_t ScanResult;
const ScanResult scanInfected = 0x1;
const ScanResult scanModification = 0x2;
const ScanResult scanSuspicious = 0x4;
const ScanResult scanCured = 0x8;
const ScanResult scanIncurable = 0x10;
const ScanResult scanReadError = 0x20;
const ScanResult scanWriteError = 0x40;
const ScanResult scanDecompressionError = 0x80;
const ScanResult scanPasswordProtected = 0x100;
const ScanResult scanDeleted = 0x200;
const ScanResult scanMoved = 0x400;
const ScanResult scanRenamed = 0x800;
const ScanResult scanContainer = 0x1000;
const ScanResult scanCrcError = 0x2000;
const ScanResult scanHeaderCrcError = 0x4000;
const ScanResult scanNoMemoryToExtract = 0x10000;
const ScanResult scanSplitFile = 0x20000;
// The engine's own bounds: a container nested deeper than it opens, and an
// object (or entry) larger than it unpacks or than its 32-bit interface can
// address. Each still has its bytes matched where it can; the host prints
// the nesting-limit or too-large text for it and counts it.
const ScanResult scanNestingLimit = 0x40000;
const ScanResult scanTooLarge = 0x80000;

// Kinds of a found virus, as passed to the virus report service; each equals
// the ScanResult bit of the same meaning.
const uint32_t virusKindKnown = 1;
const uint32_t virusKindModification = 2;
const uint32_t virusKindSuspicious = 4;

// One entry of a container, zeroed by the host before each NextEntry.
struct ContainerEntry {
  uint32_t unpackedSize;
  uint32_t packedSize;
  char name[512];             // NUL-terminated
  uint8_t header[512];        // first bytes of the entry, when asked for
};
static_assert(offsetof(ContainerEntry, unpackedSize) == 0, "ContainerEntry layout");
static_assert(offsetof(ContainerEntry, packedSize) == 4, "ContainerEntry layout");
static_assert(offsetof(ContainerEntry, name) == 8, "ContainerEntry layout");
static_assert(offsetof(ContainerEntry, header) == 520, "ContainerEntry layout");
static_assert(sizeof(ContainerEntry) == 1032, "ContainerEntry layout");

const uint32_t containerEntryHeaderWanted = 512;
const uint32_t containerKindNameSize = 60;

// The host-information record handed to the initialiser.
struct EngineHostInfo {
  uint32_t recordSize;        // sizeof(EngineHostInfo), 8
  uint32_t hostVersion;       // engineInterfaceVersion
};
static_assert(sizeof(EngineHostInfo) == 8, "EngineHostInfo layout");

// Container type codes. The host tells these classes apart; the codes that
// the stand-in engine answers for its own formats are named.
const uint32_t containerTypeZip = 1;
const uint32_t containerTypeGzip = 2;
const uint32_t containerTypeTar = 3;
const uint32_t containerTypeMail = 8;

// Archives: count towards the archive depth.
inline bool isArchiveContainerType(uint32_t type) {
  return (type >= 1 && type <= 5) || type == 12 || type == 14 || type == 16 ||
         type == 17;
}
// Containers always extracted with every entry scanned.
inline bool isPlainContainerType(uint32_t type) {
  return type == 6 || type == 7 || type == 13 || type == 18;
}
// Other containers, always extracted, file selection kept.
inline bool isOtherContainerType(uint32_t type) {
  return type >= 9 && type <= 11;
}

// Host service indices, in the order of the host service table.
enum HostServiceIndex : uint32_t {
  hostServiceNop = 0,
  hostServiceAlloc = 1,               // size -> zero-filled block, -1 none
  hostServiceFree = 2,                // block
  hostServiceCreateFile = 3,          // name -> handle, -1
  hostServiceOpenFile = 4,            // name, mode (0 read, 1 write, else both)
  hostServiceCloseFile = 5,           // handle
  hostServiceReadFile = 6,            // handle, buffer, length -> bytes read
  hostServiceWriteFile = 7,           // handle, buffer, length -> bytes written
  hostServiceRewindFile = 8,          // handle
  hostServiceSeekToEnd = 9,           // handle
  hostServiceSeekSet = 10,            // handle, offset -> position
  hostServiceSeekCur = 11,            // handle, delta -> position
  hostServiceSeekEnd = 12,            // handle, distance -> position
  hostServiceFileLength = 13,         // handle -> length, file left at 0
  hostServiceRenameFile = 14,         // old name, new name
  hostServiceTruncateFile = 15,       // handle, size
  hostServiceUnlinkFile = 16,         // name
  hostServiceGetFileTime = 17,        // handle, u16* date, u16* time
  hostServiceSetFileTime = 18,        // handle, date, time
  hostServiceGetFileAttributes = 19,  // name -> attributes, -1 missing
  hostServiceSetFileAttributes = 20,  // name, attributes
  hostServiceReserved21 = 21,
  hostServiceReserved22 = 22,
  hostServiceReserved23 = 23,
  hostServiceReserved24 = 24,
  hostServiceReserved25 = 25,
  hostServiceReserved26 = 26,
  hostServiceMakeTempFile = 27,       // path buffer -> descriptor, -1 refused
  hostServiceUnused28 = 28,           // no service
  hostServiceUnused29 = 29,           // no service
  hostServiceQueryCheckPacked = 30,   // three words -> look inside packed files
  hostServiceReportVirus = 31,        // name, kind
  hostServiceQueryEvent = 32,         // kind (0: may the engine cure?)
  hostServiceSaveCursor = 33,
  hostServiceRestoreCursor = 34,
  hostServiceReserved35 = 35,
  hostServiceReserved36 = 36,
  hostServiceReserved37 = 37,
  hostServiceReserved38 = 38,
  hostServiceReserved39 = 39,
  hostServiceReserved40 = 40,
  hostServiceReserved41 = 41,
  hostServiceReserved42 = 42,
  hostServiceReserved43 = 43,
  hostServiceReserved44 = 44,
  hostServiceReserved45 = 45,
  hostServiceReserved46 = 46,
  hostServiceReserved47 = 47,
  hostServiceReserved48 = 48,
  hostServiceReserved49 = 49,
  hostServiceReserved50 = 50,
  hostServiceAllocBlock = 51,         // as hostServiceAlloc
  hostServiceFreeBlock = 52,          // as hostServiceFree
  hostServiceReserved53 = 53,
  hostServiceReserved54 = 54,
  hostServiceReserved55 = 55,
  hostServiceUnused56 = 56,           // no service
  hostServiceCount = 57
};

// Mode words of hostServiceOpenFile.
const uint32_t hostOpenRead = 0;
const uint32_t hostOpenWrite = 1;
const uint32_t hostOpenReadWrite = 2;

// Buffer size that hostServiceMakeTempFile may fill with a path.
const uint32_t hostTempPathSize = 1026;

// A host service: the context word, then its argument words.
typedef int (*HostServiceFunction)(uint32_t context, ...);

// One row of the host service table.
struct HostServiceEntry {
  HostServiceFunction function;   // null: no service
  uint32_t argumentWords;         // words passed after the context
};

// The words the engine passes after the context, row by row: every host's
// table states them so.
inline constexpr uint8_t hostServiceArgumentWords[hostServiceCount] = {
    0, 1, 1, 1, 2, 1, 3, 3, 1, 1,  // 0-9
    2, 2, 2, 1, 2, 2, 1, 3, 3, 1,  // 10-19
    2, 5, 6, 6, 5, 0, 0, 1, 0, 0,  // 20-29
    3, 3, 2, 1, 0, 4, 0, 4, 4, 2,  // 30-39
    4, 4, 4, 4, 0, 0, 2, 1, 1, 1,  // 40-49
    2, 1, 1, 1, 0, 2, 0,           // 50-56
};

// The engine's entry function: context (0, or the scan task), operation,
// then the operation's words.
typedef int (*EngineEntryFunction)(uint32_t context, uint32_t op, ...);

// VEXOR_InitDll: service table address, its entry count, host-information
// record address, base-commit word -> entry function address, or -1.
typedef uint32_t (*EngineInitFunction)(uint32_t serviceTable, uint32_t serviceCount,
                                       uint32_t hostInfo, uint32_t commitWord);

// Widens a pointer to the word that crosses the boundary, and back.
inline uint32_t engineWord(const void* pointer) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer));
}
template <typename T>
inline T* enginePointer(uint32_t word) {
  return reinterpret_cast<T*>(static_cast<uintptr_t>(word));
}

#endif
