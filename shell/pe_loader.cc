/*
 * Loads an i386 PE module from a file into a 32-bit process and finds its exports by name.
 * Constructing a PE_File does the whole load: headers first, then a separate executable block for
 * each section that has a size, then relocations, then the lookup of one required export. Because
 * the sections do not lie together as the image describes, RVAs become host addresses through
 * translate, which searches the section records. PE_Lib owns the loaded modules and gives them
 * numeric handles. Its lookup by handle reads only a module's export cache, which
 * PE_File::getProcAddress fills. A failed load leaves its reason in peLoaderError.
 */
#include "pe_loader.h"

#include <errno.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>

#include "buffered_file.h"
#include "memory.h"

// Host addresses are stored in the 32-bit words of the PE records.
static_assert(sizeof(void*) == 4, "the loader runs i386 modules in a 32-bit process");
// The NT headers are read straight into the struct, so its layout must match the file byte for
// byte: 4 bytes of signature, 20 of file header and 224 of optional header make 248.
static_assert(sizeof(PeNtHeaders) == 248, "NT headers as in the file");
static_assert(sizeof(PeSectionHeader) == 40, "section header as in the file");
// The 40 bytes of the file's section header, followed by the loader's own mappedSize.
static_assert(sizeof(PeSectionRecord) == 44, "section record");
static_assert(sizeof(PeImage) == 256, "image record");
static_assert(sizeof(PeExportRecord) == 1032, "export record");

// Reason of the last failed load. readImage clears it; a lookup that finds nothing leaves it
// unchanged.
uint32_t peLoaderError = 0;
// The last handle given out. It is shared by the whole process, so two PE_Lib objects draw from
// the same sequence.
uint32_t peHandleCounter = 0;
PE_Lib* peLoader = nullptr;

enum : uint32_t {
  kDosHeaderSize = 64,
  kLfanewOffset = 60,
  kPeSignature = 0x00004550,  // "PE\0\0"
  kMachineI386 = 0x14C,
  kOptionalHeaderSize = 224,
  // The Windows loader refuses more; the headers of a real module never
  // come close.
  kMaxSections = 96,
  kPageSize = 4096,
  kUninitialisedData = 0x80,
  kExportDirectorySize = 40,
  kRelocationBlockHeader = 8,
  kPathLimit = 1024,
};

// Relocation types that applyRelocations accepts; an entry of another type fails the load.
enum {
  kRelocationSkip = 0,
  kRelocationHigh = 1,
  kRelocationFull = 3,
};

// Fields in the image may lie at odd addresses, so the value is copied instead of being read
// through a cast pointer.
static uint32_t loadU32(const uint8_t* at) {
  uint32_t value;
  memcpy(&value, at, sizeof value);
  return value;
}

static uint16_t loadU16(const uint8_t* at) {
  uint16_t value;
  memcpy(&value, at, sizeof value);
  return value;
}

// Records the reason and returns -1, so that a caller can fail with a single return statement.
static int fail(uint32_t error) {
  peLoaderError = error;
  return -1;
}

// value rounded up to a multiple of unit; 0 when that does not fit 32 bits.
// REQUIRES: unit > 0.
static int roundUp(uint32_t value, uint32_t unit, uint32_t* result) {
  // For value 5000 and unit 4096 the rest is 904, so 3192 is added and the result is 8192.
  uint32_t rest = value % unit;
  if (rest == 0) {
    *result = value;
    return 1;
  }
  // Compares with the room left below the maximum before adding, because the sum itself could wrap
  // to a small size.
  if (value > UINT32_MAX - (unit - rest)) return 0;
  *result = value + (unit - rest);
  return 1;
}

static int readExactly(BufferedFile* file, void* buffer, int size) {
  return file->read(buffer, size) == size;
}

// Positions the stream at a file offset taken from the image.
static int seekTo(BufferedFile* file, uint32_t offset) {
  // An offset above INT32_MAX would turn negative in the cast, so it is refused before the seek.
  return offset <= INT32_MAX && file->seek(static_cast<int32_t>(offset)) == static_cast<int32_t>(offset);
}

PE_ExportList::PE_ExportList() : vxList(0) {}

// The name stands at the start of a record, so a record can be compared directly with a plain name
// as the key.
int PE_ExportList::equal(const void* item, const void* key) {
  return strncmp(static_cast<const char*>(item), static_cast<const char*>(key), kPeExportNameSize) == 0;
}

// A constructor returns no result, so failure shows as a null image, which isLoaded reports. A
// null requiredExport also fails the load, since its lookup gives 0.
PE_File::PE_File(const char* modulePath, const char* requiredExport) : handle(0), image(nullptr), exports() {
  memset(path, 0, sizeof path);
  if (modulePath != nullptr) strncpy(path, modulePath, kPathLimit);
  image = new PeImage();
  if (image == nullptr) {
    peLoaderError = kPeErrorNoMemory;
    return;
  }
  BufferedFile* file = modulePath != nullptr ? BufferedFile::open(modulePath, 0, nullptr, 0) : nullptr;
  if (file == nullptr) {
    peLoaderError = kPeErrorCannotOpen;
    unload();
    return;
  }
  // The file is closed before the result is looked at, so both outcomes release it.
  int result = readImage(file);
  file->close();
  if (result != 0) {
    unload();
    return;
  }
  // This lookup also puts the first entry into the export cache, without which isLoaded stays 0.
  if (getProcAddress(requiredExport) == 0) {
    peLoaderError = kPeErrorBadFormat;
    unload();
  } else if (!isLoaded()) {
    // Found, but the cache could not take it.
    peLoaderError = kPeErrorNoMemory;
    unload();
  }
}

// Also cleans up after a load that stopped halfway. The section count may be used here because
// blocks is allocated only after readHeaders has checked it. Addresses handed out earlier point
// into the freed blocks and must no longer be used.
void PE_File::unload() {
  if (image != nullptr) {
    uint32_t count = image->headers.fileHeader.numberOfSections;
    if (image->blocks != nullptr) {
      for (uint32_t i = 0; i < count; ++i) freeBlock(image->blocks[i]);
    }
    freeBlock(image->blocks);
    freeBlock(image->sections);
    delete image;
    image = nullptr;
  }
  handle = 0;
  memset(path, 0, sizeof path);
}

// Returns 0 when the name is null, does not fit with its terminator, or cannot be added to the
// list.
uint32_t PE_File::cacheExport(const char* name, uint32_t address) {
  if (name == nullptr || strnlen(name, kPeExportNameSize) >= kPeExportNameSize) return 0;
  PeExportRecord record;
  memset(&record, 0, sizeof record);
  strcpy(record.name, name);
  record.address = address;
  return exports.addUnique(&record, sizeof record);
}

PE_File::~PE_File() { unload(); }

// Looks only at names already resolved by getProcAddress; the module's export directory is not
// searched.
uint32_t PE_File::findCachedExport(const char* name) {
  if (name == nullptr) return 0;
  const uint8_t* record = static_cast<const uint8_t*>(exports.find(name));
  return record != nullptr ? loadU32(record + offsetof(PeExportRecord, address)) : 0;
}

int PE_File::isLoaded() { return image != nullptr && exports.count() > 0; }

// Tries the name as given, then with an underscore behind it, then with one in front: "Scan",
// "Scan_", "_Scan". The address is cached under the name asked for, not the spelling that matched,
// so findCachedExport later finds it by the same name.
uint32_t PE_File::getProcAddress(const char* name) {
  if (name == nullptr) return 0;
  // Only a name that the cache can hold is looked up.
  size_t length = strnlen(name, kPeExportNameSize);
  if (length >= kPeExportNameSize) return 0;
  uint32_t address = findExport(name);
  // The longest accepted name has kPeExportNameSize - 1 characters; the underscore and the
  // terminator need two bytes more.
  char variant[kPeExportNameSize + 1];
  if (address == 0) {
    memcpy(variant, name, length);
    strcpy(variant + length, "_");
    address = findExport(variant);
  }
  if (address == 0) {
    variant[0] = '_';
    memcpy(variant + 1, name, length);
    variant[length + 1] = '\0';
    address = findExport(variant);
  }
  // The address is returned even if caching fails; the constructor notices that case through
  // isLoaded.
  if (address != 0) cacheExport(name, address);
  return address;
}

// Finds the section that holds the RVA and reports how many bytes remain to its end. With a
// section at 0x1000 and mappedSize 0x2000, RVA 0x1800 is offset 0x800 and 0x1800 bytes are
// available. Callers must stay within that number, as the next section lies in another block.
uint8_t* PE_File::translate(uint32_t rva, uint32_t* available) const {
  if (image == nullptr || image->sections == nullptr) return nullptr;
  uint32_t count = image->headers.fileHeader.numberOfSections;
  for (uint32_t i = 0; i < count; ++i) {
    const PeSectionRecord& section = image->sections[i];
    // Address 0 marks a section without memory. The second test keeps the subtraction below from
    // wrapping.
    if (section.header.hostAddress == 0 || rva < section.header.virtualAddress) continue;
    uint32_t offset = rva - section.header.virtualAddress;
    if (offset < section.mappedSize) {
      if (available != nullptr) *available = section.mappedSize - offset;
      return reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(section.header.hostAddress)) + offset;
    }
  }
  return nullptr;
}

uint32_t PE_File::translateRva(uint32_t rva) const {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(translate(rva, nullptr)));
}

// The whole table must lie in one section. Dividing the available bytes avoids a product that
// could wrap: 0x40000000 entries of 4 bytes would come out as 0.
const uint8_t* PE_File::translateTable(uint32_t rva, uint32_t count, uint32_t width) const {
  uint32_t available = 0;
  const uint8_t* table = translate(rva, &available);
  if (table == nullptr || count > available / width) return nullptr;
  return table;
}

// Relocations come last because a patched word may refer to any section, and the host addresses
// are known only when all sections are loaded.
int PE_File::readImage(BufferedFile* file) {
  peLoaderError = 0;
  if (readHeaders(file) != 0) return -1;
  uint32_t count = image->headers.fileHeader.numberOfSections;
  image->blocks = static_cast<void**>(allocZeroed(count * sizeof(void*)));
  if (image->blocks == nullptr) return fail(kPeErrorNoMemory);
  int32_t fileSize = file->size();
  // loadSection compares offsets with this size as an unsigned number, where a negative one would
  // pass for a huge file.
  if (fileSize < 0) return fail(kPeErrorBadFormat);
  for (uint32_t i = 0; i < count; ++i) {
    if (loadSection(file, i, fileSize) != 0) return -1;
  }
  return applyRelocations();
}

int PE_File::readHeaders(BufferedFile* file) {
  uint8_t dosHeader[kDosHeaderSize];
  if (!readExactly(file, dosHeader, kDosHeaderSize) || dosHeader[0] != 'M' || dosHeader[1] != 'Z') {
    return fail(kPeErrorBadFormat);
  }
  uint32_t ntOffset = loadU32(dosHeader + kLfanewOffset);
  char mark[2];
  if (!seekTo(file, ntOffset) || !readExactly(file, mark, 2) || mark[0] != 'P' || mark[1] != 'E') {
    return fail(kPeErrorBadFormat);
  }
  PeNtHeaders& headers = image->headers;
  // Reading the two-byte mark moved the stream, so it goes back to read the headers from their
  // start.
  if (!seekTo(file, ntOffset) || !readExactly(file, &headers, sizeof headers)) return fail(kPeErrorBadFormat);
  // The section table is read from where the struct ends, so the optional header must have exactly
  // the size the struct has.
  if (headers.signature != kPeSignature || headers.fileHeader.machine != kMachineI386 ||
      headers.fileHeader.sizeOfOptionalHeader != kOptionalHeaderSize) {
    return fail(kPeErrorBadFormat);
  }
  uint32_t count = headers.fileHeader.numberOfSections;
  // The limit also bounds the two arrays that are allocated by this count.
  if (count == 0 || count > kMaxSections) return fail(kPeErrorBadFormat);
  image->sections = static_cast<PeSectionRecord*>(allocZeroed(count * sizeof(PeSectionRecord)));
  if (image->sections == nullptr) return fail(kPeErrorNoMemory);
  for (uint32_t i = 0; i < count; ++i) {
    if (!readExactly(file, &image->sections[i].header, sizeof(PeSectionHeader))) return fail(kPeErrorBadFormat);
  }
  return 0;
}

// Gives one section its memory and fills it from the file. An empty section, or any section when
// the alignment is 0, succeeds without memory, and translate then passes over it.
int PE_File::loadSection(BufferedFile* file, uint32_t index, int32_t fileSize) {
  PeSectionRecord& section = image->sections[index];
  uint32_t alignment = image->headers.optionalHeader.sectionAlignment;
  uint32_t virtualSize = section.header.virtualSize;
  uint32_t rawSize = section.header.sizeOfRawData;
  // The header was read whole from the file, so this word still holds file data until it is
  // cleared.
  section.header.hostAddress = 0;
  if (alignment == 0 || (virtualSize == 0 && rawSize == 0)) return 0;

  // The virtual size decides, and the raw size stands in when it is 0. With alignment 0x1000, a
  // virtual size of 0x1234 maps 0x2000 bytes.
  uint32_t mapped = rawSize;
  if (virtualSize != 0 && !roundUp(virtualSize, alignment, &mapped)) return fail(kPeErrorBadFormat);
  // Whole pages are made executable, so the block holds the page-rounded
  // buffer behind the first page boundary in it.
  uint32_t protectedSize, bufferSize;
  // The buffer covers the larger of both sizes: mapped 0x200 and raw 0x1400 give 0x1000 protected
  // bytes in a 0x2000 buffer. The last test keeps the added page from wrapping the allocation
  // size.
  if (!roundUp(mapped, kPageSize, &protectedSize) ||
      !roundUp(mapped > rawSize ? mapped : rawSize, kPageSize, &bufferSize) || bufferSize > UINT32_MAX - kPageSize) {
    return fail(kPeErrorBadFormat);
  }
  void* block = allocZeroed(bufferSize + kPageSize);
  if (block == nullptr) return fail(kPeErrorNoMemory);
  // Stored at once, so that unload frees the block if a later step fails.
  image->blocks[index] = block;
  // Moves up to the next page boundary, as mprotect needs: a block at 0x08051010 gives 0x08052000.
  // The unaligned block pointer is the one to free.
  uintptr_t start = (reinterpret_cast<uintptr_t>(block) + (kPageSize - 1)) & ~static_cast<uintptr_t>(kPageSize - 1);
  uint8_t* buffer = reinterpret_cast<uint8_t*>(start);
  // Failure here ends the process instead of being reported through peLoaderError.
  if (mprotect(buffer, protectedSize, PROT_READ | PROT_WRITE | PROT_EXEC) != 0) {
    int error = errno;
    printf("mprotect(): %d (%s)\n", error, strerror(error));
    exit(1);
  }
  // Set before the return for uninitialised data, so that such a section can be translated too and
  // reads as zeros.
  section.header.hostAddress = static_cast<uint32_t>(start);
  section.mappedSize = mapped;

  if (section.header.characteristics & kUninitialisedData) return 0;
  // Raw data beyond the mapped size is left out, since translate would never reach it.
  uint32_t wanted = rawSize < mapped ? rawSize : mapped;
  if (wanted == 0) return 0;
  // Raw data must start inside the file; a short read at its end leaves the
  // rest of the buffer zero.
  uint32_t offset = section.header.pointerToRawData;
  if (wanted > INT32_MAX || offset > static_cast<uint32_t>(fileSize) || !seekTo(file, offset)) {
    return fail(kPeErrorBadFormat);
  }
  file->read(buffer, static_cast<int>(wanted));
  return 0;
}

// Adding one load offset to every address would not work, as each section has its own place. Each
// stored address is therefore turned into an RVA and translated by itself: with image base
// 0x10000000, 0x10002010 is RVA 0x2010, and a section at 0x2000 loaded at 0x08052000 makes it
// 0x08052010.
int PE_File::applyRelocations() {
  const PeOptionalHeader& optional = image->headers.optionalHeader;
  if (optional.numberOfRvaAndSizes <= kPeRelocationDirectory) return 0;
  const PeDataDirectory& directory = optional.dataDirectory[kPeRelocationDirectory];
  uint32_t available = 0;
  const uint8_t* block = translate(directory.virtualAddress, &available);
  // A module without relocation data is accepted as it is.
  if (block == nullptr || directory.size == 0) return 0;
  if (directory.size > available) return fail(kPeErrorBadFormat);

  uint32_t imageBase = optional.imageBase;
  for (uint32_t left = directory.size; left > 0;) {
    if (left < kRelocationBlockHeader) return fail(kPeErrorBadFormat);
    uint32_t pageRva = loadU32(block);
    uint32_t blockSize = loadU32(block + 4);
    // The minimum size guarantees that each round moves forward; the maximum keeps the block
    // inside the directory.
    if (blockSize < kRelocationBlockHeader || blockSize > left) return fail(kPeErrorBadFormat);
    uint32_t pageAvailable = 0;
    uint8_t* page = translate(pageRva, &pageAvailable);
    if (page == nullptr) return fail(kPeErrorBadFormat);
    // After the 8-byte header come entries of two bytes, so a block of 12 bytes has two.
    uint32_t entries = (blockSize - kRelocationBlockHeader) / 2;
    for (uint32_t i = 0; i < entries; ++i) {
      uint16_t entry = loadU16(block + kRelocationBlockHeader + 2 * i);
      // The top four bits are the type and the low twelve the offset in the page: 0x3010 is type 3
      // at offset 0x010.
      uint32_t type = entry >> 12;
      uint32_t offset = entry & 0xFFF;
      if (type == kRelocationSkip) continue;
      if (type != kRelocationHigh && type != kRelocationFull) return fail(kPeErrorBadFormat);
      uint32_t width = type == kRelocationFull ? 4 : 2;
      // The whole word must lie in the page's own section.
      if (offset > pageAvailable || width > pageAvailable - offset) return fail(kPeErrorBadFormat);
      uint8_t* target = page + offset;
      if (type == kRelocationFull) {
        uint32_t address = translateRva(loadU32(target) - imageBase);
        // An address that falls in no loaded section fails the whole load, so no word is left
        // pointing at the image's own addresses.
        if (address == 0) return fail(kPeErrorBadFormat);
        memcpy(target, &address, sizeof address);
      } else {
        uint32_t address = translateRva((static_cast<uint32_t>(loadU16(target)) << 16) - imageBase);
        if (address == 0) return fail(kPeErrorBadFormat);
        uint16_t high = static_cast<uint16_t>(address >> 16);
        memcpy(target, &high, sizeof high);
      }
    }
    block += blockSize;
    left -= blockSize;
  }
  return 0;
}

// Compares the names one after the other, so their order in the module does not matter. Returns 0
// for a missing name and for a damaged directory alike.
uint32_t PE_File::findExport(const char* name) const {
  if (image == nullptr) return 0;
  const PeOptionalHeader& optional = image->headers.optionalHeader;
  if (optional.numberOfRvaAndSizes <= kPeExportDirectory) return 0;
  uint32_t available = 0;
  const uint8_t* directory = translate(optional.dataDirectory[kPeExportDirectory].virtualAddress, &available);
  if (directory == nullptr || available < kExportDirectorySize) return 0;
  uint32_t functionCount = loadU32(directory + 20);
  uint32_t nameCount = loadU32(directory + 24);
  if (nameCount == 0) return 0;
  const uint8_t* functions = translateTable(loadU32(directory + 28), functionCount, 4);
  const uint8_t* names = translateTable(loadU32(directory + 32), nameCount, 4);
  const uint8_t* ordinals = translateTable(loadU32(directory + 36), nameCount, 2);
  if (functions == nullptr || names == nullptr || ordinals == nullptr) return 0;
  for (uint32_t i = 0; i < nameCount; ++i) {
    uint32_t nameAvailable = 0;
    const char* exported = reinterpret_cast<const char*>(translate(loadU32(names + 4 * i), &nameAvailable));
    // strcmp needs a terminator inside the section; a name without one ends the search, even if a
    // later name would match.
    if (exported == nullptr || memchr(exported, '\0', nameAvailable) == nullptr) return 0;
    if (strcmp(exported, name) != 0) continue;
    // A name's position leads to its function through the ordinal table: if name 2 has ordinal 5,
    // its address is entry 5 of the function table.
    uint32_t ordinal = loadU16(ordinals + 2 * i);
    if (ordinal >= functionCount) return 0;
    return translateRva(loadU32(functions + 4 * ordinal));
  }
  return 0;
}

PE_Lib::PE_Lib(uint32_t threadSafe) : vxPointerList(threadSafe), destroying(0) {}

// The list stores only pointers, so the modules themselves must be deleted here.
PE_Lib::~PE_Lib() {
  if (core != nullptr) {
    for (void* item = core->first(); item != nullptr; item = core->next()) {
      PE_File* module = nullptr;
      memcpy(&module, item, sizeof module);
      delete module;
    }
  }
  destroying = 1;
}

int PE_Lib::equal(const void* item, const void* key) {
  return !destroying && vxPointerList::equal(item, key);
}

// Returns a handle, or 0 with the reason in peLoaderError. Once added, the module belongs to the
// list until freeLibrary or the destructor deletes it.
uint32_t PE_Lib::loadLibrary(const char* path, const char* requiredExport) {
  PE_File* module = new PE_File(path, requiredExport);
  if (module == nullptr) {
    peLoaderError = kPeErrorNoMemory;
    return 0;
  }
  if (!module->isLoaded()) {
    delete module;
    return 0;
  }
  if (addUniquePtr(module) == 0) {
    peLoaderError = kPeErrorNoMemory;
    delete module;
    return 0;
  }
  // 0 means no module, also after the counter wraps.
  if (++peHandleCounter == 0) ++peHandleCounter;
  // The list holds a pointer to the module, so a handle set after the adding is still seen by
  // findModule.
  module->handle = peHandleCounter;
  return module->handle;
}

PE_File* PE_Lib::findModule(uint32_t handle) {
  // 0 is the value of a module that has not been given a handle, so it must never match one.
  if (handle == 0 || core == nullptr) return nullptr;
  for (void* item = core->first(); item != nullptr; item = core->next()) {
    PE_File* module = nullptr;
    memcpy(&module, item, sizeof module);
    if (module->handle == handle) return module;
  }
  return nullptr;
}

// The module leaves the list before it is deleted, so the list never holds a dead pointer. Its
// code and every address obtained from it are gone afterwards.
uint32_t PE_Lib::freeLibrary(uint32_t handle) {
  PE_File* module = findModule(handle);
  if (module == nullptr) return 0;
  removePtr(module);
  delete module;
  return 1;
}

// Gives 0 for an unknown handle and for a name not yet cached, even if the module exports it.
// After loadLibrary the cache holds the required export, under the name that was passed there.
uint32_t PE_Lib::getProcAddress(uint32_t handle, const char* name) {
  PE_File* module = findModule(handle);
  return module != nullptr ? module->findCachedExport(name) : 0;
}
