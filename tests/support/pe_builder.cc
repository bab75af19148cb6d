/*
 * Turns the lists a test fills in into one PE32 image held in a string. build() works on a copy of
 * the sections, adds the export and relocation sections at the next free pages, writes the headers
 * and then appends the raw data. It records where each section landed, and fileOffsetOf answers
 * from that record, so it finds nothing before the first build. The little-endian writers grow the
 * string as needed, which lets the section makers append through them.
 */
#include "pe_builder.h"

#include <map>

namespace {

const uint32_t kPage = 0x1000;

// Rounds up to a multiple of unit: 0x201 with unit 0x200 gives 0x400. A unit of 0 leaves the value
// alone, so a test may set fileAlignment to 0 without a division by zero.
uint32_t alignUp(uint32_t value, uint32_t unit) {
  return unit == 0 ? value : (value + unit - 1) / unit * unit;
}

}  // namespace

void putU16(std::string& file, uint32_t offset, uint16_t value) {
  if (file.size() < offset + 2) file.resize(offset + 2);
  file[offset] = static_cast<char>(value & 0xFF);
  file[offset + 1] = static_cast<char>(value >> 8);
}

void putU32(std::string& file, uint32_t offset, uint32_t value) {
  putU16(file, offset, static_cast<uint16_t>(value & 0xFFFF));
  putU16(file, offset + 2, static_cast<uint16_t>(value >> 16));
}

// Goes from the highest byte down, so 78 56 34 12 reads as 0x12345678. Bytes past the end of the
// file count as 0.
uint32_t getU32(const std::string& file, uint32_t offset) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) {
    value = value << 8 | static_cast<unsigned char>(offset + i < file.size() ? file[offset + i] : 0);
  }
  return value;
}

// The page behind the highest section end, whatever the order of the list; gaps between sections
// are not filled. It starts at one page because the headers lie below that. A section at 0x1000 of
// size 0x1001 ends at 0x2001, so the next address is 0x3000.
uint32_t PeBuilder::nextAddress(const std::vector<Section>& list) const {
  uint32_t next = kPage;
  for (const Section& section : list) {
    // An empty section still takes a page, or the next one would get the same address.
    uint32_t size = section.virtualSize != 0 ? section.virtualSize : 1;
    uint32_t end = alignUp(section.virtualAddress + size, kPage);
    if (end > next) next = end;
  }
  return next;
}

uint32_t PeBuilder::addSection(const std::string& name, const std::string& data, uint32_t characteristics,
                               uint32_t virtualSize, uint32_t virtualAddress) {
  if (virtualAddress == 0) virtualAddress = nextAddress(sections);
  sections.push_back({name, virtualAddress, virtualSize != 0 ? virtualSize : static_cast<uint32_t>(data.size()),
                      data, characteristics});
  return virtualAddress;
}

// Directory, function table, name table, ordinal table, then the names.
std::string PeBuilder::exportSection(uint32_t rva) const {
  uint32_t count = static_cast<uint32_t>(exports.size());
  uint32_t functions = 40;
  uint32_t names = functions + 4 * count;
  uint32_t ordinals = names + 4 * count;
  // With two exports the tables start at 40, 48 and 56 and the strings at 60.
  uint32_t strings = ordinals + 2 * count;
  std::string data(strings, '\0');
  putU32(data, 12, rva + strings);  // the module's own name
  data += std::string("test.dll") + '\0';
  // The ordinal base. The ordinal table holds indexes without it, so the first export has index 0
  // and ordinal 1.
  putU32(data, 16, 1);
  putU32(data, kExportFunctionCount, count);
  putU32(data, kExportNameCount, count);
  putU32(data, kExportFunctions, rva + functions);
  putU32(data, kExportNames, rva + names);
  putU32(data, kExportOrdinals, rva + ordinals);
  for (uint32_t i = 0; i < count; ++i) {
    putU32(data, functions + 4 * i, exports[i].rva);
    // Must come before the name is appended: the current end of data is where the name will start.
    putU32(data, names + 4 * i, rva + static_cast<uint32_t>(data.size()));
    putU16(data, ordinals + 2 * i, static_cast<uint16_t>(i));
    data += exports[i].name + '\0';
  }
  return data;
}

// One block per page, in page order, padded to a word with a type-0 entry.
std::string PeBuilder::relocationSection() const {
  std::map<uint32_t, std::vector<uint16_t>> pages;
  for (const Relocation& relocation : relocations) {
    // The type goes in the top four bits and the offset within the page in the low twelve: type 3
    // at 0x2004 becomes entry 0x3004 of page 0x2000.
    pages[relocation.rva & ~(kPage - 1)].push_back(
        static_cast<uint16_t>(relocation.type << 12 | (relocation.rva & (kPage - 1))));
  }
  std::string data;
  for (auto& page : pages) {
    // Done before the size is written, which counts the padding: three entries become four, and
    // the block is 16 bytes.
    if (page.second.size() % 2 != 0) page.second.push_back(0);
    uint32_t at = static_cast<uint32_t>(data.size());
    putU32(data, at, page.first);
    putU32(data, at + 4, 8 + 2 * static_cast<uint32_t>(page.second.size()));
    for (uint16_t entry : page.second) putU16(data, static_cast<uint32_t>(data.size()), entry);
  }
  return data;
}

std::string PeBuilder::build() {
  std::vector<Section> all = sections;
  // Cleared so that a directory left out of this build does not report the address of an earlier
  // one.
  exportRva_ = relocationRva_ = 0;
  uint32_t exportSize = 0, relocationSize = 0;
  if (!exports.empty()) {
    exportRva_ = nextAddress(all);
    std::string data = exportSection(exportRva_);
    exportSize = static_cast<uint32_t>(data.size());
    all.push_back({".edata", exportRva_, exportSize, data, 0x40000040});
  }
  if (!relocations.empty()) {
    relocationRva_ = nextAddress(all);
    std::string data = relocationSection();
    relocationSize = static_cast<uint32_t>(data.size());
    all.push_back({".reloc", relocationRva_, relocationSize, data, 0x42000040});
  }

  // The header offset one past the last section is the end of the table: for two sections 376 + 80
  // = 456, which rounds up to 512.
  uint32_t headersSize = alignUp(sectionHeaderOffset(all.size()), fileAlignment);
  std::string file(headersSize, '\0');
  file[0] = 'M';
  file[1] = 'Z';
  putU32(file, 60, kNtOffset);
  file.replace(kNtOffset, 4, std::string("PE\0\0", 4));
  putU16(file, kNtOffset + 4, 0x14C);
  putU16(file, kNumberOfSectionsOffset, static_cast<uint16_t>(all.size()));
  // Room for 16 directories, which places the section table at kNtOffset + 248. It stays the same
  // when a test changes numberOfRvaAndSizes.
  putU16(file, kSizeOfOptionalHeaderOffset, 224);
  putU16(file, kNtOffset + 22, 0x2102);  // executable, 32-bit, DLL
  putU16(file, kOptionalOffset, 0x10B);
  putU32(file, kImageBaseOffset, imageBase);
  putU32(file, kSectionAlignmentOffset, sectionAlignment);
  putU32(file, kOptionalOffset + 36, fileAlignment);
  putU16(file, kOptionalOffset + 48, 4);
  putU32(file, kOptionalOffset + 56, nextAddress(all));
  putU32(file, kOptionalOffset + 60, headersSize);
  putU16(file, kOptionalOffset + 68, 2);
  putU32(file, kNumberOfRvaAndSizesOffset, numberOfRvaAndSizes);
  putU32(file, kDataDirectoryOffset, exportRva_);
  putU32(file, kDataDirectoryOffset + 4, exportSize);
  putU32(file, kDataDirectoryOffset + 40, relocationRva_);
  putU32(file, kDataDirectoryOffset + 44, relocationSize);

  placed_.clear();
  for (size_t i = 0; i < all.size(); ++i) {
    const Section& section = all[i];
    uint32_t header = sectionHeaderOffset(i);
    // The name field has eight bytes. A longer name is cut and a shorter one keeps the zeros
    // behind it; replacing equal lengths keeps later headers in place.
    file.replace(header, section.name.size() < 8 ? section.name.size() : 8, section.name.substr(0, 8));
    uint32_t rawSize = alignUp(static_cast<uint32_t>(section.data.size()), fileAlignment);
    // Taken before the data is appended. It stays a multiple of fileAlignment because the headers
    // and each earlier section are padded to one.
    uint32_t rawPointer = rawSize != 0 ? static_cast<uint32_t>(file.size()) : 0;
    putU32(file, header + kSectionVirtualSize, section.virtualSize);
    putU32(file, header + kSectionVirtualAddress, section.virtualAddress);
    putU32(file, header + kSectionRawSize, rawSize);
    putU32(file, header + kSectionRawPointer, rawPointer);
    putU32(file, header + kSectionCharacteristics, section.characteristics);
    if (rawSize != 0) {
      file += section.data;
      file.resize(rawPointer + rawSize, '\0');
    }
    placed_.push_back({section.virtualAddress, rawPointer, rawSize});
  }
  return file;
}

long PeBuilder::fileOffsetOf(uint32_t rva) const {
  for (const Placed& section : placed_) {
    // The first comparison keeps the subtraction from wrapping. The size is the padded raw size,
    // so padding has an offset too, while a section without raw data never matches. For a section
    // at 0x1000 stored at 0x200, address 0x1010 gives 0x210.
    if (rva >= section.virtualAddress && rva - section.virtualAddress < section.size) {
      return static_cast<long>(section.fileOffset + (rva - section.virtualAddress));
    }
  }
  return -1;
}
