/*
 * Builds small 32-bit PE images, writes them to a private directory, loads them and compares the
 * addresses and bytes in host memory with what went into the image. A test fills a PeBuilder,
 * calls build() for the file's bytes, may patch those bytes, and then loads the file directly as a
 * PE_File or by handle through a PE_Lib. The loader reports through the global peLoaderError,
 * which the fixture clears before each test. The fixture also compares the count of open files
 * before and after, so each test checks that the module file was closed again, on failed loads
 * too.
 */
#include "pe_loader.h"

#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "file_io.h"
#include "pe_builder.h"
#include "temp_dir.h"

namespace {

// The image base that the test words are written against. It has to agree with the base PeBuilder
// uses by default, because most tests store kBase + RVA without setting imageBase.
const uint32_t kBase = 0x10000000;

class PeLoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedOpenFiles_ = openFileCount;
    peLoaderError = 0;
  }
  void TearDown() override { EXPECT_EQ(openFileCount, savedOpenFiles_) << "the module file was left open"; }

  // Calls that leave the name out share one path, so a test that loads several images in turn
  // writes them all to the same file.
  std::string write(const std::string& image, const std::string& name = "module.dll") {
    return dir_.writeFile(name, image);
  }

  TempDir dir_;
  int savedOpenFiles_ = 0;
};

// The loader hands out host addresses as 32-bit numbers; the step through uintptr_t gives the
// number the width of a pointer before it becomes one.
const uint8_t* hostBytes(uint32_t address) {
  return reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(address));
}

uint32_t hostU32(uint32_t address) {
  uint32_t value;
  // Copied bytewise, since a relocated word may lie at any address, such as the operand at RVA
  // 0x1011 in the test that runs code.
  memcpy(&value, hostBytes(address), sizeof value);
  return value;
}

uint16_t hostU16(uint32_t address) {
  uint16_t value;
  memcpy(&value, hostBytes(address), sizeof value);
  return value;
}

// A page of code at 0x1000 whose first word points at 0x2010 in .data,
// exports "Other" and "Init" (in that order) and the relocation of that word.
PeBuilder baseline() {
  PeBuilder builder;
  // A full page without padding: the last bytes of the section are 'A' as well, which the cases
  // about its end (a name without a NUL, a word across the end) depend on.
  std::string text(0x1000, 'A');
  putU32(text, 0, kBase + 0x2010);
  builder.addSection(".text", text, PeBuilder::kCode);
  builder.addSection(".data", std::string(0x40, 'd'));
  // "Other" comes first so that "Init" is the second entry of each export table. The malformed
  // cases reach it at byte offset 2 in the ordinals and 4 in the functions.
  builder.addExport("Other", 0x1010);
  builder.addExport("Init", 0x1020);
  builder.addRelocation(0x1000, 3);
  return builder;
}

TEST_F(PeLoaderTest, LoadsSectionsWithoutRelocating) {
  struct Case {
    const char* what;
    // Goes down to one and not to zero: the export directory is entry 0 and is still needed to
    // find "Init".
    uint32_t directories;
    bool relocations;
  };
  // With five directories or fewer the relocation directory is not there,
  // so even an entry of a type that would fail the load is never seen.
  const Case cases[] = {
      {"no relocation directory", 16, false},
      {"five directories", 5, true},
      {"one directory", 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PeBuilder builder;
    std::string text(0x20, 'T');
    putU32(text, 0, kBase + 0x2010);
    builder.addSection(".text", text, PeBuilder::kCode);
    // The virtual size 0x2800 rounds up to three pages, 0x3000, so .bss follows at 0x2000 + 0x3000
    // = 0x5000. Only 0x300 bytes come from the file.
    builder.addSection(".data", std::string(0x300, 'd'), PeBuilder::kData, 0x2800);  // 0x2000
    builder.addSection(".bss", "", PeBuilder::kUninitialised, 0x100);                // 0x5000
    builder.addExport("Init", 0x1004);
    builder.numberOfRvaAndSizes = c.directories;
    if (c.relocations) builder.addRelocation(0x1000, 2);
    std::string image = builder.build();
    // Uninitialised data is never read: a bogus raw pointer does not matter.
    putU32(image, PeBuilder::sectionHeaderOffset(2) + PeBuilder::kSectionRawPointer, 0x7FFFFFF0);
    // A raw size other than zero makes .bss look as if it had file data, so the loader has to go
    // by the section's kind and not by an empty size.
    putU32(image, PeBuilder::sectionHeaderOffset(2) + PeBuilder::kSectionRawSize, 0x100);

    PE_File module(write(image).c_str(), "Init");
    ASSERT_TRUE(module.isLoaded());
    EXPECT_EQ(peLoaderError, 0u);
    // The word still holds the address it had in the file: nothing has translated it to the host
    // address of .data.
    EXPECT_EQ(hostU32(module.translateRva(0x1000)), kBase + 0x2010);
    EXPECT_EQ(module.translateRva(0x1004), module.findCachedExport("Init"));

    const PeSectionRecord& data = module.image->sections[1];
    EXPECT_EQ(data.mappedSize, 0x3000u);
    EXPECT_EQ(data.header.hostAddress % 4096, 0u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(hostBytes(data.header.hostAddress)), 0x300),
              std::string(0x300, 'd'));
    // The file gave 0x300 bytes; the other 0x2D00 of the 0x3000 mapped must read as zero.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(hostBytes(data.header.hostAddress + 0x300)), 0x2D00),
              std::string(0x2D00, '\0'));
    uint32_t bss = module.translateRva(0x5000);
    ASSERT_NE(bss, 0u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(hostBytes(bss)), 0x1000), std::string(0x1000, '\0'));
  }
}

// Each section has a host buffer of its own, so no single difference between old and new base fits
// all words. A word is turned into an RVA, the section holding that RVA is found, and the word
// becomes that section's host address plus the offset: 0x10002010 is RVA 0x2010, which is .data +
// 0x10.
TEST_F(PeLoaderTest, RelocationsAreTranslatedThroughTheSectionMap) {
  PeBuilder builder;
  std::string text(0x40, 'T');
  putU32(text, 0x00, kBase + 0x2010);   // into .data
  putU32(text, 0x04, kBase + 0x10020);  // into .far
  // Only the upper 16 bits are stored: (0x10000000 + 0x10000) >> 16 = 0x1001. A type 1 entry takes
  // them as 0x10010000, which is RVA 0x10000.
  putU16(text, 0x08, static_cast<uint16_t>((kBase + 0x10000) >> 16));
  builder.addSection(".text", text, PeBuilder::kCode);  // 0x1000
  builder.addSection(".data", std::string(0x40, 'd'));  // 0x2000
  // Placed at 0x10000 explicitly, because a high half can only name addresses whose low 16 bits
  // are zero.
  builder.addSection(".far", std::string(0x40, 'f'), PeBuilder::kData, 0, 0x10000);
  builder.addExport("Init", 0x1000);
  builder.addRelocation(0x1000, 3);
  builder.addRelocation(0x1004, 3);
  builder.addRelocation(0x1008, 1);

  PE_File module(write(builder.build()).c_str(), "Init");
  ASSERT_TRUE(module.isLoaded());
  const PeSectionRecord* sections = module.image->sections;
  uint32_t data = hostU32(module.translateRva(0x1000));
  EXPECT_EQ(data, sections[1].header.hostAddress + 0x10);
  EXPECT_EQ(*hostBytes(data), 'd');
  uint32_t far = hostU32(module.translateRva(0x1004));
  EXPECT_EQ(far, sections[2].header.hostAddress + 0x20);
  EXPECT_EQ(*hostBytes(far), 'f');
  EXPECT_EQ(hostU16(module.translateRva(0x1008)), sections[2].header.hostAddress >> 16);
  // Bytes that no entry names stay as they were.
  EXPECT_EQ(*hostBytes(module.translateRva(0x100A)), 'T');
}

// Shows that a code section's buffer can be executed and that a relocated operand leads to the
// buffer of another section. The instruction bytes are 32-bit x86 code.
TEST_F(PeLoaderTest, CodeInALoadedSectionRuns) {
  PeBuilder builder;
  std::string text;
  text += std::string("\xB8\x2A\x00\x00\x00\xC3", 6);  // mov eax, 42; ret
  text.resize(0x10, '\xCC');
  text += '\xA1';  // mov eax, [.data]; ret
  // The operand starts right behind the opcode at 0x10, hence at 0x11, and putU32 lengthens the
  // string by these four bytes. The relocation below names the same place as RVA 0x1011, which is
  // not aligned.
  putU32(text, 0x11, kBase + 0x2000);
  text += '\xC3';
  builder.addSection(".text", text, PeBuilder::kCode);
  std::string data;
  putU32(data, 0, 1234);
  builder.addSection(".data", data);
  builder.addExport("Answer", 0x1000);
  builder.addExport("Load", 0x1010);
  builder.addRelocation(0x1011, 3);

  PE_File module(write(builder.build()).c_str(), "Answer");
  ASSERT_TRUE(module.isLoaded());
  typedef int (*Function)();
  Function answer = reinterpret_cast<Function>(static_cast<uintptr_t>(module.findCachedExport("Answer")));
  EXPECT_EQ(answer(), 42);
  // "Load" was not asked for in the constructor, so it is looked up now through the module's own
  // getProcAddress. The function of that name in PE_Lib does not do this, as the library test
  // below shows.
  Function load = reinterpret_cast<Function>(static_cast<uintptr_t>(module.getProcAddress("Load")));
  ASSERT_NE(load, nullptr);
  EXPECT_EQ(load(), 1234);
}

TEST_F(PeLoaderTest, ExportsAreFoundWithUnderscoresAndCachedUnderThePlainName) {
  struct Case {
    std::vector<std::string> exports;
    int expected;  // index of the export that answers "Init"; -1 none
  };
  // The exact name wins, then the name with an underscore behind it, then the one with an
  // underscore in front, whatever the order in the file: of "_Init" and "Init_" the second
  // answers. Case differences, underscores on both sides and two underscores do not match.
  const Case cases[] = {
      {{"Init"}, 0},
      {{"Init_"}, 0},
      {{"_Init"}, 0},
      {{"_Init", "Init_", "Init"}, 2},
      {{"_Init", "Init_"}, 1},
      {{"init", "INIT", "_Init_", "Ini", "Init__"}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.exports[0]);
    PeBuilder builder;
    std::string text;
    for (size_t i = 0; i < c.exports.size(); ++i) {
      text += std::string(0x10, static_cast<char>('a' + i));
      // Each export has its own 16 bytes, so the address tells which one was chosen: index 2 lies
      // at 0x1020.
      builder.addExport(c.exports[i], 0x1000 + 0x10 * static_cast<uint32_t>(i));
    }
    builder.addSection(".text", text, PeBuilder::kCode);

    PE_File module(write(builder.build()).c_str(), "Init");
    if (c.expected < 0) {
      EXPECT_FALSE(module.isLoaded());
      // A required export that is missing fails the whole load: the module keeps no image, and the
      // error is the one for a bad format.
      EXPECT_EQ(module.image, nullptr);
      EXPECT_EQ(peLoaderError, static_cast<uint32_t>(kPeErrorBadFormat));
      continue;
    }
    ASSERT_TRUE(module.isLoaded());
    uint32_t address = module.findCachedExport("Init");
    EXPECT_EQ(address, module.translateRva(0x1000 + 0x10 * c.expected));
    // One name was asked for and one record is kept, under the plain name even when the file
    // spells it with an underscore.
    EXPECT_EQ(module.exports.count(), 1u);
    PeExportRecord* record = static_cast<PeExportRecord*>(module.exports.first());
    EXPECT_STREQ(record->name, "Init");
  }
}

TEST_F(PeLoaderTest, LibraryFindsOnlyTheExportsAskedForAtLoadTime) {
  PeBuilder builder;
  builder.addSection(".text", std::string(0x10, 'i') + std::string(0x10, 'o'), PeBuilder::kCode);
  builder.addExport("Init_", 0x1000);
  builder.addExport("Other", 0x1010);
  PE_Lib lib(1);
  uint32_t handle = lib.loadLibrary(write(builder.build()).c_str(), "Init");
  ASSERT_NE(handle, 0u);
  EXPECT_EQ(handle, peHandleCounter);
  uint32_t init = lib.getProcAddress(handle, "Init");
  ASSERT_NE(init, 0u);
  EXPECT_EQ(*hostBytes(init), 'i');
  // The file does export "Other", but the library answers from the names cached at load time, and
  // "Other" was not among them. The file's own spelling "Init_" fails for the same reason.
  EXPECT_EQ(lib.getProcAddress(handle, "Other"), 0u);
  EXPECT_EQ(lib.getProcAddress(handle, "Init_"), 0u);
  EXPECT_EQ(lib.getProcAddress(handle, "init"), 0u);
  EXPECT_EQ(lib.getProcAddress(handle + 1, "Init"), 0u);
  EXPECT_EQ(lib.getProcAddress(0, "Init"), 0u);
}

TEST_F(PeLoaderTest, AnEmptySectionHasNoBuffer) {
  PeBuilder builder;
  builder.addSection(".text", std::string(0x10, 't'), PeBuilder::kCode);  // 0x1000
  builder.addSection(".empty", "");                                        // 0x2000
  builder.addSection(".data", std::string(0x10, 'd'));                     // 0x3000
  builder.addExport("Init", 0x1000);
  PE_File module(write(builder.build()).c_str(), "Init");
  ASSERT_TRUE(module.isLoaded());
  // The empty section keeps its record and its page of addresses, so .data still lies at 0x3000.
  // Without a buffer its host address is 0, and translateRva gives 0 from the first to the last
  // byte of that page.
  EXPECT_EQ(module.image->sections[1].header.hostAddress, 0u);
  EXPECT_EQ(module.image->sections[1].mappedSize, 0u);
  EXPECT_EQ(module.image->blocks[1], nullptr);
  EXPECT_EQ(module.translateRva(0x2000), 0u);
  EXPECT_EQ(module.translateRva(0x2FFF), 0u);
  EXPECT_EQ(*hostBytes(module.translateRva(0x3000)), 'd');
}

TEST_F(PeLoaderTest, TheSectionCountIsBounded) {
  // The largest count accepted and the first one refused. For 96 the loop below stops at 94
  // sections, and .edata and .reloc make up the rest.
  for (int count : {96, 97}) {
    SCOPED_TRACE(count);
    PeBuilder builder = baseline();
    // The export and relocation sections come on top.
    while (builder.sections.size() < static_cast<size_t>(count - 2)) builder.addSection(".more", "m");
    PE_File module(write(builder.build()).c_str(), "Init");
    EXPECT_EQ(module.isLoaded(), count == 96);
    EXPECT_EQ(peLoaderError, count == 96 ? 0u : static_cast<uint32_t>(kPeErrorBadFormat));
  }
}

TEST_F(PeLoaderTest, AFileThatIsNotThereCannotBeOpened) {
  PE_Lib lib(1);
  EXPECT_EQ(lib.loadLibrary(dir_.path("missing.dll").c_str(), "Init"), 0u);
  EXPECT_EQ(peLoaderError, static_cast<uint32_t>(kPeErrorCannotOpen));
  EXPECT_EQ(lib.count(), 0u);
}

TEST_F(PeLoaderTest, ASectionWithoutMemoryFailsTheLoad) {
  PeBuilder builder = baseline();
  // Large but well formed: 0x2000 + 0xF0000000 = 0xF0002000 still fits in 32 bits. The load must
  // therefore fail when it asks for the memory, with an error of its own and not the one for a bad
  // format.
  builder.sections[1].virtualSize = 0xF0000000;
  PE_Lib lib(1);
  EXPECT_EQ(lib.loadLibrary(write(builder.build()).c_str(), "Init"), 0u);
  EXPECT_EQ(peLoaderError, static_cast<uint32_t>(kPeErrorNoMemory));
  EXPECT_EQ(lib.count(), 0u);
}

// Where a field of the baseline file sits.
uint32_t sectionField(size_t index, uint32_t field) { return PeBuilder::sectionHeaderOffset(index) + field; }

uint32_t exportField(const PeBuilder& builder, uint32_t field) {
  return static_cast<uint32_t>(builder.fileOffsetOf(builder.exportDirectoryRva())) + field;
}

// Gives the file offset of an entry in one of the export tables. The table's RVA is read from the
// image itself; the offset counts bytes, not entries: 4 for each name or function, 2 for each
// ordinal.
uint32_t exportEntry(const std::string& image, const PeBuilder& builder, uint32_t table, uint32_t offset) {
  return static_cast<uint32_t>(builder.fileOffsetOf(getU32(image, exportField(builder, table)) + offset));
}

// File offset of the first relocation block, whose header holds the page's RVA and, 4 bytes on,
// the block's size.
uint32_t relocationBlock(const PeBuilder& builder) {
  return static_cast<uint32_t>(builder.fileOffsetOf(builder.relocationDirectoryRva()));
}

// Relocations where the sections end: .text is one full page, and the
// word at its last bytes points to 0x2010 when the image base is 0.
void relocateAtTheEnd(PeBuilder& builder, unsigned type) {
  // With a base of 0 a stored word is itself an RVA. The word at the start of .text has to be
  // rewritten to match, since the baseline's own relocation still applies to it.
  builder.imageBase = 0;
  std::string& text = builder.sections[0].data;
  putU32(text, 0, 0x2010);
  if (type == 3) {
    // The entry at 0x1FFE covers 0x1FFE to 0x2001, two bytes more than .text has. If the loader
    // read on into zeros it would get 0x00002010, a valid RVA, so only a check of the section's
    // end can fail this load.
    text[0xFFE] = 0x10;
    text[0xFFF] = 0x20;
    builder.addRelocation(0x1FFE, 3);
  } else {
    // The high half 0x0001 names 0x10000, where .far starts.
    text[0xFFF] = 0x01;
    builder.addRelocation(0x1FFF, 1);
    builder.addSection(".far", "far", PeBuilder::kData, 0, 0x10000);
  }
}

TEST_F(PeLoaderTest, MalformedImagesFailWithoutTouchingMemoryOutsideThem) {
  typedef void (*Configure)(PeBuilder&);
  typedef void (*Corrupt)(std::string&, const PeBuilder&);
  struct Case {
    // configure changes the builder, so the file built from it is consistent in itself; corrupt
    // patches the finished bytes and can make fields contradict each other. Both are plain
    // function pointers, so the lambdas cannot capture anything.
    const char* what;
    Configure configure;
    Corrupt corrupt;
  };
  const Configure none = [](PeBuilder&) {};
  const Corrupt intact = [](std::string&, const PeBuilder&) {};
  // Sections of the baseline: 0 .text, 1 .data, 2 .edata, 3 .reloc.
  const Case cases[] = {
      {"no MZ", none, [](std::string& f, const PeBuilder&) { f[0] = 'X'; }},
      {"MZ without PE", none, [](std::string& f, const PeBuilder&) { f[PeBuilder::kNtOffset + 1] = 'X'; }},
      {"PE without its zero bytes", none, [](std::string& f, const PeBuilder&) { f[PeBuilder::kNtOffset + 2] = 1; }},
      {"only a DOS header", none, [](std::string& f, const PeBuilder&) { f.resize(64); }},
      {"NT headers past the end", none, [](std::string& f, const PeBuilder&) { putU32(f, 60, 0x100000); }},
      {"NT headers above 2 GB", none, [](std::string& f, const PeBuilder&) { putU32(f, 60, 0xFFFFFFF0); }},
      {"NT headers cut off", none, [](std::string& f, const PeBuilder&) { f.resize(PeBuilder::kNtOffset + 200); }},
      {"machine not i386", none, [](std::string& f, const PeBuilder&) { putU16(f, PeBuilder::kNtOffset + 4, 0x8664); }},
      {"optional header of another size", none,
       [](std::string& f, const PeBuilder&) { putU16(f, PeBuilder::kSizeOfOptionalHeaderOffset, 240); }},
      {"no sections", none, [](std::string& f, const PeBuilder&) { putU16(f, PeBuilder::kNumberOfSectionsOffset, 0); }},
      {"65535 sections", none,
       [](std::string& f, const PeBuilder&) { putU16(f, PeBuilder::kNumberOfSectionsOffset, 0xFFFF); }},
      {"section table cut off", none,
       [](std::string& f, const PeBuilder&) { f.resize(PeBuilder::sectionHeaderOffset(1) + 20); }},
      {"VirtualSize rounds past 4 GB", none,
       [](std::string& f, const PeBuilder&) { putU32(f, sectionField(0, PeBuilder::kSectionVirtualSize), 0xFFFFFFFF); }},
      {"SectionAlignment that overflows", none,
       [](std::string& f, const PeBuilder&) { putU32(f, PeBuilder::kSectionAlignmentOffset, 0xFFFFFFFF); }},
      {"SizeOfRawData in the last page", none,
       [](std::string& f, const PeBuilder&) { putU32(f, sectionField(1, PeBuilder::kSectionRawSize), 0xFFFFF001); }},
      {"SizeOfRawData with no room for the alignment page", none,
       [](std::string& f, const PeBuilder&) { putU32(f, sectionField(1, PeBuilder::kSectionRawSize), 0xFFFFE001); }},
      {"no SectionAlignment", none,
       [](std::string& f, const PeBuilder&) { putU32(f, PeBuilder::kSectionAlignmentOffset, 0); }},
      {"PointerToRawData past the end", none,
       [](std::string& f, const PeBuilder&) { putU32(f, sectionField(1, PeBuilder::kSectionRawPointer), 0x100000); }},
      {"PointerToRawData above 2 GB", none,
       [](std::string& f, const PeBuilder&) { putU32(f, sectionField(1, PeBuilder::kSectionRawPointer), 0x80000000); }},
      // Read as either a high half or a full word, the value would translate.
      {"relocation of type 2",
       [](PeBuilder& b) {
         // The stored value is 0x10001001. Taken as a full word it is RVA 0x1001 in .text; taken
         // as a high half, its low 16 bits 0x1001 mean RVA 0x10000, the start of .far. So the load
         // can fail only because of the type.
         putU32(b.sections[0].data, 4, kBase + 0x1001);
         b.addRelocation(0x1004, 2);
         b.addSection(".far", "far", PeBuilder::kData, 0, 0x10000);
       },
       intact},
      {"relocation block shorter than its header", none,
       [](std::string& f, const PeBuilder& b) { putU32(f, relocationBlock(b) + 4, 4); }},
      {"relocation block past the directory", none,
       [](std::string& f, const PeBuilder& b) { putU32(f, relocationBlock(b) + 4, getU32(f, relocationBlock(b) + 4) + 8); }},
      {"relocation directory past its section", none,
       [](std::string& f, const PeBuilder&) { putU32(f, PeBuilder::kDataDirectoryOffset + 44, 0x2000); }},
      {"relocation page that does not translate", none,
       [](std::string& f, const PeBuilder& b) { putU32(f, relocationBlock(b), 0x500000); }},
      {"full word across the section end", [](PeBuilder& b) { relocateAtTheEnd(b, 3); }, intact},
      {"high half across the section end", [](PeBuilder& b) { relocateAtTheEnd(b, 1); }, intact},
      {"relocated word that does not translate",
       [](PeBuilder& b) { putU32(b.sections[0].data, 0, kBase + 0x900000); }, intact},
      {"required export missing", [](PeBuilder& b) { b.exports[1].name = "Init2"; }, intact},
      {"export directory that does not translate", none,
       [](std::string& f, const PeBuilder&) { putU32(f, PeBuilder::kDataDirectoryOffset, 0x900000); }},
      {"export directory across its section end", none,
       [](std::string& f, const PeBuilder&) { putU32(f, PeBuilder::kDataDirectoryOffset, 0x1FF0); }},
      {"no names", none, [](std::string& f, const PeBuilder& b) { putU32(f, exportField(b, PeBuilder::kExportNameCount), 0); }},
      {"name table past its section", none,
       [](std::string& f, const PeBuilder& b) { putU32(f, exportField(b, PeBuilder::kExportNameCount), 0x10000000); }},
      {"function table past its section", none,
       [](std::string& f, const PeBuilder& b) { putU32(f, exportField(b, PeBuilder::kExportFunctionCount), 0x40000000); }},
      {"name table that does not translate", none,
       [](std::string& f, const PeBuilder& b) { putU32(f, exportField(b, PeBuilder::kExportNames), 0x900000); }},
      {"ordinal table that does not translate", none,
       [](std::string& f, const PeBuilder& b) { putU32(f, exportField(b, PeBuilder::kExportOrdinals), 0x900000); }},
      {"function table that does not translate", none,
       [](std::string& f, const PeBuilder& b) { putU32(f, exportField(b, PeBuilder::kExportFunctions), 0x900000); }},
      {"ordinal out of range", none,
       [](std::string& f, const PeBuilder& b) { putU16(f, exportEntry(f, b, PeBuilder::kExportOrdinals, 2), 0x1234); }},
      {"name that does not translate", none,
       [](std::string& f, const PeBuilder& b) { putU32(f, exportEntry(f, b, PeBuilder::kExportNames, 0), 0x900000); }},
      // The first name runs into the end of .text, which holds no NUL; the
      // required export behind it would otherwise be found.
      {"name without a NUL in its section", none,
       [](std::string& f, const PeBuilder& b) { putU32(f, exportEntry(f, b, PeBuilder::kExportNames, 0), 0x1FFC); }},
      {"function that does not translate", none,
       [](std::string& f, const PeBuilder& b) { putU32(f, exportEntry(f, b, PeBuilder::kExportFunctions, 4), 0x900000); }},
  };

  {
    // If the unpatched baseline failed too, each case below would pass without proving anything.
    PeBuilder builder = baseline();
    PE_File module(write(builder.build()).c_str(), "Init");
    ASSERT_TRUE(module.isLoaded()) << "the baseline itself must load";
  }
  PE_Lib lib(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PeBuilder builder = baseline();
    // The order matters: build() has to come after configure, and corrupt needs the finished
    // image, together with the builder that laid it out, to find the offsets it patches.
    c.configure(builder);
    std::string image = builder.build();
    c.corrupt(image, builder);
    // Cleared for each case, so that the error checked below was set by this load and not left by
    // the one before.
    peLoaderError = 0;
    EXPECT_EQ(lib.loadLibrary(write(image).c_str(), "Init"), 0u);
    EXPECT_EQ(peLoaderError, static_cast<uint32_t>(kPeErrorBadFormat));
  }
  // A failed load leaves nothing in the library's list.
  EXPECT_EQ(lib.count(), 0u);
}

TEST_F(PeLoaderTest, OneFileLoadsTwiceAsTwoModules) {
  PeBuilder builder = baseline();
  std::string path = write(builder.build());
  PE_Lib lib(1);
  // A failure before does not stick to the next load.
  EXPECT_EQ(lib.loadLibrary(dir_.path("missing.dll").c_str(), "Init"), 0u);
  uint32_t first = lib.loadLibrary(path.c_str(), "Init");
  // A load that succeeds also clears the error left by the missing file.
  EXPECT_EQ(peLoaderError, 0u);
  uint32_t second = lib.loadLibrary(path.c_str(), "Init");
  ASSERT_NE(first, 0u);
  ASSERT_NE(second, 0u);
  // Handles are given out in sequence, and the same path gets a new one each time: the library
  // does not share a module that is already loaded.
  EXPECT_EQ(second, first + 1);
  EXPECT_EQ(lib.count(), 2u);
  uint32_t firstInit = lib.getProcAddress(first, "Init");
  uint32_t secondInit = lib.getProcAddress(second, "Init");
  ASSERT_NE(firstInit, 0u);
  ASSERT_NE(secondInit, 0u);
  EXPECT_NE(firstInit, secondInit);

  EXPECT_EQ(lib.freeLibrary(first), 1u);
  EXPECT_EQ(lib.getProcAddress(first, "Init"), 0u);
  // Each module owns its buffers, so freeing the first changes neither the address nor the bytes
  // of the second.
  EXPECT_EQ(lib.getProcAddress(second, "Init"), secondInit);
  EXPECT_EQ(*hostBytes(secondInit), 'A');
  // A handle that was already freed is unknown, and freeing it again returns 0, as does the handle
  // 0, which a failed load returns.
  EXPECT_EQ(lib.freeLibrary(first), 0u);
  EXPECT_EQ(lib.freeLibrary(second), 1u);
  EXPECT_EQ(lib.count(), 0u);
  EXPECT_EQ(lib.freeLibrary(0), 0u);
}

TEST_F(PeLoaderTest, TheLibraryDeletesTheModulesItStillHolds) {
  // The leak checker reports any module that outlives its list.
  std::string path = write(baseline().build());
  PE_Lib* lib = new PE_Lib(1);
  ASSERT_NE(lib, nullptr);
  EXPECT_NE(lib->loadLibrary(path.c_str(), "Init"), 0u);
  EXPECT_NE(lib->loadLibrary(path.c_str(), "Init"), 0u);
  // Two modules are still in the list here and neither was freed by handle, so the destructor has
  // to delete both.
  delete lib;
}

}  // namespace
