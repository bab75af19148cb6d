// Builds small PE32 i386 DLL files in memory for the loader's tests: a DOS
// header, the NT headers, sections with raw data and, when asked for, an
// export directory (".edata") and a base-relocation directory (".reloc"),
// laid out as a linker would lay them out. The layout is written from the
// file format alone, independently of the loader's own structures, and the
// offsets below let a test corrupt any field of the result.
#ifndef VEXOR_TESTS_PE_BUILDER_H
#define VEXOR_TESTS_PE_BUILDER_H

#include <stdint.h>

#include <string>
#include <vector>

class PeBuilder {
 public:
  // File offsets of header fields in every built file.
  enum : uint32_t {
    kNtOffset = 0x80,
    kNumberOfSectionsOffset = kNtOffset + 6,
    kSizeOfOptionalHeaderOffset = kNtOffset + 20,
    kOptionalOffset = kNtOffset + 24,
    kImageBaseOffset = kOptionalOffset + 28,
    kSectionAlignmentOffset = kOptionalOffset + 32,
    kNumberOfRvaAndSizesOffset = kOptionalOffset + 92,
    kDataDirectoryOffset = kOptionalOffset + 96,
    kSectionTableOffset = kNtOffset + 248,
  };
  // Offsets of fields inside a section header and an export directory.
  enum : uint32_t {
    kSectionVirtualSize = 8,
    kSectionVirtualAddress = 12,
    kSectionRawSize = 16,
    kSectionRawPointer = 20,
    kSectionCharacteristics = 36,
    kExportFunctionCount = 20,
    kExportNameCount = 24,
    kExportFunctions = 28,
    kExportNames = 32,
    kExportOrdinals = 36,
  };
  enum : uint32_t {
    kCode = 0x60000020,
    kData = 0xC0000040,
    kUninitialised = 0xC0000080,
  };

  struct Section {
    std::string name;
    uint32_t virtualAddress;
    uint32_t virtualSize;
    std::string data;
    uint32_t characteristics;
  };
  struct Export {
    std::string name;
    uint32_t rva;
  };
  struct Relocation {
    uint32_t rva;
    unsigned type;
  };

  uint32_t imageBase = 0x10000000;
  uint32_t sectionAlignment = 0x1000;
  uint32_t fileAlignment = 0x200;
  uint32_t numberOfRvaAndSizes = 16;
  std::vector<Section> sections;
  std::vector<Export> exports;
  std::vector<Relocation> relocations;

  // Appends a section at virtualAddress, or (0) at the next free aligned
  // address behind the others; virtualSize 0 takes the data's size. Returns
  // the section's address.
  uint32_t addSection(const std::string& name, const std::string& data, uint32_t characteristics = kData,
                      uint32_t virtualSize = 0, uint32_t virtualAddress = 0);
  void addExport(const std::string& name, uint32_t rva) { exports.push_back({name, rva}); }
  void addRelocation(uint32_t rva, unsigned type) { relocations.push_back({rva, type}); }

  // The file. Exports and relocations become two sections behind the
  // others (in this order); the data directories point at them.
  std::string build();

  // Of the last build: where the section table entry of section `index`
  // starts, the directories' addresses (0 when absent), and the file offset
  // of an address inside a section's raw data (or -1).
  static uint32_t sectionHeaderOffset(size_t index) { return kSectionTableOffset + 40 * static_cast<uint32_t>(index); }
  uint32_t exportDirectoryRva() const { return exportRva_; }
  uint32_t relocationDirectoryRva() const { return relocationRva_; }
  long fileOffsetOf(uint32_t rva) const;

 private:
  std::string exportSection(uint32_t rva) const;
  std::string relocationSection() const;
  uint32_t nextAddress(const std::vector<Section>& list) const;

  uint32_t exportRva_ = 0;
  uint32_t relocationRva_ = 0;
  struct Placed {
    uint32_t virtualAddress;
    uint32_t fileOffset;
    uint32_t size;
  };
  std::vector<Placed> placed_;
};

// Little-endian words inside a file image; the image grows when needed.
void putU16(std::string& file, uint32_t offset, uint16_t value);
void putU32(std::string& file, uint32_t offset, uint32_t value);
uint32_t getU32(const std::string& file, uint32_t offset);

#endif
