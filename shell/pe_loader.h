// The loader of the engine module: a 32-bit Windows PE DLL run in-process.
//
// A module is read through a buffered stream; every section gets a buffer of
// its own, page-aligned inside a heap block and made readable, writable and
// executable; base relocations are rewritten through the section map (the
// sections do not keep their image distances, so no single delta works), and
// exports are found by name in the export directory. Imports, thread-local
// storage and the module's entry point are not handled: the engine reaches
// the host only through the service table it receives from its initialiser.
//
// Every header field that is used is checked against the file and against
// the buffers it points into; anything that does not fit fails the load.
// PE_Lib owns the PE_File objects in its list and deletes them; addresses
// handed out point into a module's buffers and die with it. Failures come
// back as a null module, a 0 handle or a 0 address, with peLoaderError
// telling why; a failing mprotect ends the process. After fork() the child
// has its own copy of every loaded module.
#ifndef VEXOR_SHELL_PE_LOADER_H
#define VEXOR_SHELL_PE_LOADER_H

#include <stdint.h>

#include "list.h"

class BufferedFile;

enum PeLoaderErrorCode : uint32_t {
  kPeErrorNoMemory = 1025,
  kPeErrorBadFormat = 1026,
  kPeErrorCannotOpen = 1027,
};

// The last loader error: 0 or one of the codes above.
extern uint32_t peLoaderError;
// The last handle given out (0 before the first load).
extern uint32_t peHandleCounter;

// The on-disk headers, laid out as an i386 reads them.
struct PeFileHeader {
  uint16_t machine;
  uint16_t numberOfSections;
  uint32_t timeDateStamp;
  uint32_t pointerToSymbolTable;
  uint32_t numberOfSymbols;
  uint16_t sizeOfOptionalHeader;
  uint16_t characteristics;
};

struct PeDataDirectory {
  uint32_t virtualAddress;
  uint32_t size;
};

enum {
  kPeDirectoryCount = 16,
  kPeExportDirectory = 0,
  kPeRelocationDirectory = 5,
};

struct PeOptionalHeader {
  uint16_t magic;
  uint8_t majorLinkerVersion;
  uint8_t minorLinkerVersion;
  uint32_t sizeOfCode;
  uint32_t sizeOfInitializedData;
  uint32_t sizeOfUninitializedData;
  uint32_t addressOfEntryPoint;
  uint32_t baseOfCode;
  uint32_t baseOfData;
  uint32_t imageBase;
  uint32_t sectionAlignment;
  uint32_t fileAlignment;
  uint16_t majorOperatingSystemVersion;
  uint16_t minorOperatingSystemVersion;
  uint16_t majorImageVersion;
  uint16_t minorImageVersion;
  uint16_t majorSubsystemVersion;
  uint16_t minorSubsystemVersion;
  uint32_t win32VersionValue;
  uint32_t sizeOfImage;
  uint32_t sizeOfHeaders;
  uint32_t checkSum;
  uint16_t subsystem;
  uint16_t dllCharacteristics;
  uint32_t sizeOfStackReserve;
  uint32_t sizeOfStackCommit;
  uint32_t sizeOfHeapReserve;
  uint32_t sizeOfHeapCommit;
  uint32_t loaderFlags;
  uint32_t numberOfRvaAndSizes;
  PeDataDirectory dataDirectory[kPeDirectoryCount];
};

struct PeNtHeaders {
  uint32_t signature;  // "PE\0\0"
  PeFileHeader fileHeader;
  PeOptionalHeader optionalHeader;
};

struct PeSectionHeader {
  char name[8];
  // As read: VirtualSize. Once the section is loaded: the host address of its
  // buffer, 0 when it has none.
  union {
    uint32_t virtualSize;
    uint32_t hostAddress;
  };
  uint32_t virtualAddress;
  uint32_t sizeOfRawData;
  uint32_t pointerToRawData;
  uint32_t pointerToRelocations;
  uint32_t pointerToLinenumbers;
  uint16_t numberOfRelocations;
  uint16_t numberOfLinenumbers;
  uint32_t characteristics;
};

struct PeSectionRecord {
  PeSectionHeader header;
  uint32_t mappedSize;  // bytes of the buffer that RVAs reach; 0 without one
};

// One loaded image: the headers as read, then its section table and its
// block table (per section the heap block that holds the buffer, or null).
struct PeImage {
  PeNtHeaders headers;
  PeSectionRecord* sections;
  void** blocks;
};

enum { kPeExportNameSize = 1028 };

struct PeExportRecord {
  char name[kPeExportNameSize];
  uint32_t address;
};

// The export cache of a module: PeExportRecord items, equal when their names
// are the same bytes.
class PE_ExportList : public vxList {
 public:
  PE_ExportList();
  // Keys are records or plain names: both start with the NUL-ended name.
  int equal(const void* item, const void* key) override;
};

// One module read from a file. Addresses are i386 host addresses of the
// module's buffers (0 = none).
class PE_File {
 public:
  // Reads the module at path (at most 1024 characters of it) and looks the
  // required export up. The result is loaded or not (isLoaded), and
  // peLoaderError says why not: 1027 the file cannot be opened, 1026 the
  // image is malformed or lacks the export, 1025 memory ran out.
  PE_File(const char* path, const char* requiredExport);
  PE_File(const PE_File&) = delete;
  PE_File& operator=(const PE_File&) = delete;

  // Frees the buffers, the tables and the image record; handle 0, the path
  // cleared. Safe to call again.
  virtual void unload();
  // Stores the address under the name (names of kPeExportNameSize bytes or
  // more are not stored). The count after it; 0 when nothing was stored
  // (cached already or out of memory).
  virtual uint32_t cacheExport(const char* name, uint32_t address);
  virtual ~PE_File();
  // The cached address of the name, 0 when it was never found.
  virtual uint32_t findCachedExport(const char* name);
  // True when the image is there and at least one export is cached.
  virtual int isLoaded();

  // Searches the export directory for the name, then for name + "_", then
  // for "_" + name; a hit is cached under the name as given. 0 when none
  // matches or the export tables are malformed.
  uint32_t getProcAddress(const char* name);
  // The host address of the RVA in the first section whose buffer covers
  // it; 0 when none does.
  uint32_t translateRva(uint32_t rva) const;

  uint32_t handle;  // set by PE_Lib when the module joins its list
  PeImage* image;   // null: not loaded
  PE_ExportList exports;
  char path[1026];

 private:
  // Each of these returns 0, or -1 with peLoaderError set.
  int readImage(BufferedFile* file);
  int readHeaders(BufferedFile* file);
  int loadSection(BufferedFile* file, uint32_t index, int32_t fileSize);
  int applyRelocations();
  // The host bytes at the RVA and how many of them its section's buffer
  // still holds, or null.
  uint8_t* translate(uint32_t rva, uint32_t* available) const;
  // translate for a table of count entries of width bytes each.
  const uint8_t* translateTable(uint32_t rva, uint32_t count, uint32_t width) const;
  // The exact, case-sensitive search of the export directory.
  uint32_t findExport(const char* name) const;
};

// The loaded modules. Items are PE_File pointers, compared by identity, so
// one path can be loaded more than once, each load its own module.
class PE_Lib : public vxPointerList {
 public:
  explicit PE_Lib(uint32_t threadSafe);
  // Deletes every module.
  ~PE_Lib() override;

  // Never equal once destruction has begun: the modules are gone by then.
  int equal(const void* item, const void* key) override;

  // Loads the module and makes sure the required export exists: its new
  // handle, or 0 with peLoaderError set.
  virtual uint32_t loadLibrary(const char* path, const char* requiredExport);
  // 1 when the first module with the handle was removed and deleted, 0 when
  // there is none.
  virtual uint32_t freeLibrary(uint32_t handle);
  // The cached address of the name in that module: only names found while
  // the module was loaded are there. 0 when the handle or name is unknown.
  virtual uint32_t getProcAddress(uint32_t handle, const char* name);

 private:
  PE_File* findModule(uint32_t handle);

  uint32_t destroying;
};

// The process's loader, made by the settings start-up and deleted by the
// program's tear-down; null before and after.
extern PE_Lib* peLoader;

#endif
