// Built twice: into shell_tests in the daemon's settings layout and into
// shell_scanner_layout_tests with VEXOR_SCANNER_BUILD.
#include "scan_thread.h"

#include <ctype.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "file_io.h"
#include "settings.h"
#include "temp_dir.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Goes by the string's length: zero bytes inside it are kept and no closing zero is added.
Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// A task that records what it is asked to scan; its prepareSelection may
// switch the selection word, to show that it runs before the word is read.
class TestThread : public ScanThread {
 public:
  // Without settings the base class copies mainSettings, or takes the defaults when that is null
  // too.
  explicit TestThread(VexorMainSettings* settings = nullptr) : ScanThread(settings) {}

  void prepareSelection() override {
    ++prepared;
    // The sentinel kNoSwitch leaves the selection word alone, so a plain TestThread scans with the
    // settings it was given.
    if (switchTo != kNoSwitch) settings.fileSelection = switchTo;
  }
  uint32_t scanFile(const char* path, uint32_t size) override {
    scanned.push_back(path);
    sizes.push_back(size);
    return 0x1001;
  }

  static const uint32_t kNoSwitch = 99;
  uint32_t switchTo = kNoSwitch;
  int prepared = 0;
  std::vector<std::string> scanned;
  std::vector<uint32_t> sizes;
};

// Header bytes in a block of exactly their size, so that ASan sees any read
// behind them; a block, not null, also for no bytes.
class ExactHeader {
 public:
  explicit ExactHeader(const Bytes& bytes)
      : block_(static_cast<uint8_t*>(malloc(bytes.size()))), size_(bytes.size()) {
    // Without bytes there is nothing to copy, and memcpy must not be given a null pointer even for
    // a length of 0.
    if (block_ != nullptr && size_ != 0) memcpy(block_, bytes.data(), size_);
  }
  ~ExactHeader() { free(block_); }
  // A copy would hold the same block_, and both destructors would free it.
  ExactHeader(const ExactHeader&) = delete;
  ExactHeader& operator=(const ExactHeader&) = delete;

  // malloc(0) may return null. The address of kNone then keeps the pointer non-null, because null
  // has a meaning of its own for the tested functions: no header, read the file.
  const uint8_t* data() const { return block_ != nullptr ? block_ : &kNone; }
  uint32_t size() const { return static_cast<uint32_t>(size_); }

 private:
  static constexpr uint8_t kNone = 0;
  uint8_t* block_;
  size_t size_;
};

// isFileToScan with the header given exactly; no bytes: no header at all.
int select(TestThread& thread, const std::string& path, uint32_t size, const Bytes& header) {
  // Null here sends a test by content to the file itself. scannable() further down does the
  // opposite with an empty header: it passes a valid pointer and size 0.
  if (header.empty()) return thread.isFileToScan(path.c_str(), size, nullptr, 0);
  ExactHeader exact(header);
  return thread.isFileToScan(path.c_str(), size, exact.data(), exact.size());
}

// One file-selection case; an empty header means "read it from the file",
// which for these names does not exist (and then the content test says 1).
struct SelectionCase {
  const char* name;
  uint32_t mode;
  const char* nameMask;  // null: mask mode off
  std::string path;
  uint32_t size;
  Bytes header;
  int expected;
};

// Carries no sign at all, so by content it is refused at 100 as well as at 70000 bytes. Where a
// row with this header expects 1, the mode or the extension decided.
const Bytes kPlainText = bytesOf("hello, world");

TEST(ScanThreadSelection, FourModesWithNamesAndHeaders) {
  using FileSelection::All;
  using FileSelection::ByFormat;
  using FileSelection::ByMasks;
  using FileSelection::ByType;
  // The size matters in the ByFormat rows: at 100 bytes a single code byte such as 0xE9 is enough,
  // at 70000 it would not be. The ByType and ByMasks rows leave the header empty on purpose:
  // /data/a.txt gives 0, while a look at the content of that missing file would give 1, so the
  // name alone has decided.
  const SelectionCase cases[] = {
      {"all: no extension", All, nullptr, "/data/readme", 70000, kPlainText, 1},
      {"all: text", All, nullptr, "/data/a.txt", 5, kPlainText, 1},
      {"type: built-in pattern", ByType, nullptr, "/data/a.exe", 5, {}, 1},
      {"type: other case", ByType, nullptr, "/data/A.Exe", 5, {}, 1},
      {"type: wildcard pattern R??", ByType, nullptr, "/data/archive.r01", 5, {}, 1},
      {"type: not in the list", ByType, nullptr, "/data/a.txt", 5, {}, 0},
      {"type: no extension", ByType, nullptr, "/data/readme", 5, {}, 0},
      {"type: only the last extension", ByType, nullptr, "/data/a.exe.txt", 5, {}, 0},
      {"type: a dot in a directory name", ByType, nullptr, "/data/site.html/readme", 5, {}, 0},
      {"format: extension alone", ByFormat, nullptr, "/data/archive.r01", 70000, kPlainText, 1},
      {"format: large text", ByFormat, nullptr, "/data/notes.dat", 70000, kPlainText, 0},
      {"format: small code start", ByFormat, nullptr, "/data/x.dat", 100, {0xE9, 0x00}, 1},
      {"format: bare dot tested by content", ByFormat, nullptr, "/data/x.", 100, kPlainText, 0},
      {"format: bare dot, code", ByFormat, nullptr, "/data/x.", 100, {0xEB}, 1},
      {"format: dot in directory only", ByFormat, nullptr, "/data.exe/x", 100, kPlainText, 0},
      {"format: JPEG", ByFormat, nullptr, "/data/photo.jpg", 100, {0xFF, 0xD8, 0xFF, 0xE0}, 0},
      {"format: JPEG named .exe", ByFormat, nullptr, "/data/photo.exe", 100, {0xFF, 0xD8}, 1},
      {"format: unreadable file", ByFormat, nullptr, "/nonexistent/dir/x.dat", 100, {}, 1},
      {"masks: default mask", ByMasks, nullptr, "/data/a.exe", 5, {}, 1},
      {"masks: no mask matches", ByMasks, nullptr, "/data/a.txt", 5, {}, 0},
      {"masks: name behind the backslash", ByMasks, nullptr, "/data/a.exe\\readme", 5, {}, 0},
      {"masks: backslash before the slash", ByMasks, nullptr, "C:\\data/a.exe", 5, {}, 1},
      {"name mask: match", ByMasks, "*.doc", "/data/letter.DOC", 5, {}, 1},
      {"name mask: the settings' masks do not count", ByMasks, "*.doc", "/data/a.exe", 5, {}, 0},
      {"name mask: behind a colon", ByMasks, "let*", "C:letter.doc", 5, {}, 1},
      {"name mask: behind a backslash", ByMasks, "let*", "/x/a\\letter", 5, {}, 1},
      {"name mask: whole path not matched", ByMasks, "let*", "/letters/a.doc", 5, {}, 0},
  };
  for (const SelectionCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new thread for each row starts with prepared at 0 and mask mode off, so no row depends on
    // the one before it.
    TestThread thread;
    thread.settings.fileSelection = c.mode;
    if (c.nameMask != nullptr) {
      thread.maskMode = 1;
      // strcpy checks no length, so a mask added to the table must fit into nameMask together with
      // its closing zero.
      strcpy(thread.nameMask, c.nameMask);
    }
    EXPECT_EQ(select(thread, c.path, c.size, c.header), c.expected);
    // prepareSelection runs exactly once in each mode, also in All, where neither the name nor the
    // content matters.
    EXPECT_EQ(thread.prepared, 1);
  }
}

// The settings' own lists decide ByType and ByMasks; other modes of
// matchName use the built-in patterns.
TEST(ScanThreadSelection, SettingsListsAndMatchNameModes) {
  TestThread thread;
  // The thread has its own copy of the settings and their lists, so emptying them here does not
  // reach other tests.
  thread.settings.extensions->clear();
  thread.settings.extensions->addString("T?T");
  thread.settings.masks->clear();
  thread.settings.masks->addString("read*");

  // Mode 0 compares the extension with the settings' extensions, mode 3 the name behind the path
  // with the settings' masks. Modes 1 and 2 ignore both lists: a.exe still matches there, although
  // the extension list now holds just T?T. In mode 3 x\readme is compared as readme and matches
  // read*, while read\x is compared as x and does not.
  struct Case {
    const char* name;
    uint32_t mode;
    int expected;
  } cases[] = {
      {"/d/a.txt", 0, 1},      {"/d/a.exe", 0, 0},   {"/d/a.exe", 1, 1},   {"/d/a.exe", 2, 1},
      {"/d/a.txt", 1, 0},      {"/d/readme", 0, 0},  {"/d/readme", 1, 0},  {"/d/readme", 3, 1},
      {"/d/a.txt", 3, 0},      {"readme.txt", 3, 1}, {"x\\readme", 3, 1},  {"read\\x", 3, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(thread.matchName(c.name, c.mode), c.expected) << c.name << " mode " << c.mode;
  }

  thread.settings.fileSelection = FileSelection::ByType;
  EXPECT_EQ(thread.isFileToScan("/d/a.txt", 1, nullptr, 0), 1);
  // A test by content would find no file here and answer 1, so the 0 shows that ByType stops at
  // the extension.
  EXPECT_EQ(thread.isFileToScan("/d/a.exe", 1, nullptr, 0), 0);
  thread.settings.fileSelection = FileSelection::ByMasks;
  EXPECT_EQ(thread.isFileToScan("/d/readme.1st", 1, nullptr, 0), 1);
}

TEST(ScanThreadSelection, PrepareSelectionRunsBeforeTheWordIsRead) {
  TestThread thread;
  thread.settings.fileSelection = FileSelection::All;
  // All would accept a.txt whatever it holds. The expected 0 can come only from ByType, which
  // prepareSelection stores during the call.
  thread.switchTo = FileSelection::ByType;
  EXPECT_EQ(thread.isFileToScan("/d/a.txt", 1, nullptr, 0), 0);
  EXPECT_EQ(thread.prepared, 1);
}

// The signature rows, written out independently of the product's table.
struct SignatureRow {
  uint32_t offset;
  Bytes bytes;
};

std::vector<SignatureRow> signatureRows() {
  // Both names have 15 characters, counting the two spaces that end the second one, so with the
  // four bytes in front each row is 19 bytes long.
  auto jet = [](const std::string& name) {
    Bytes b = {0x00, 0x01, 0x00, 0x00};
    b.insert(b.end(), name.begin(), name.end());
    return b;
  };
  // A row added here must not leave another sign behind when its last byte is dropped or has bit
  // 0x40 flipped, because EachSignatureRow expects 0 for both.
  return {
      {0, {0x50, 0x4B, 0x03, 0x04}},
      {0, bytesOf("PK00")},
      {0, {0x60, 0xEA}},
      {0, {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00}},
      {0, bytesOf("RE~^")},
      {0, {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1}},
      {0, jet("Standard Jet DB")},
      {0, jet("Jet System DB  ")},
      {0, {0x3F, 0x5F, 0x03, 0x00}},
      {0, {0x7F, 0x45, 0x4C, 0x46}},
      {0, {0x1F, 0x1E}},
      {0, {0x1F, 0x8B}},
      {0, {0x1F, 0x9E}},
      {0, {0x1F, 0x9D}},
      {0, {0x1F, 0xA0}},
      {257, bytesOf("ustar")},
      {0, bytesOf("MSCF")},
      {2, bytesOf("-lh")},
      {2, bytesOf("-lz")},
      {0, {0x23, 0x40, 0x7E, 0x5E}},
      {0, {0xFF, 0xFE}},
      {0, {0xFE, 0xFF}},
      {0, {0xEF, 0xBB, 0xBF}},
      {0, bytesOf("BM")},
      {0, bytesOf("BA")},
      {0, bytesOf("CI")},
      {0, bytesOf("CP")},
      {0, bytesOf("IC")},
      {0, bytesOf("PT")},
      {0, {0x20, 0x06, 0x79, 0x19}},
      {0, {0xCF, 0xAD, 0x12, 0xFE, 0xC5}},
  };
}

// The row at its offset behind zero bytes.
Bytes headerWith(const SignatureRow& row) {
  // For ustar this gives 257 zero bytes and then 5 letters, 262 in all. The zeros are no sign
  // themselves, so the result rests on the row alone.
  Bytes header(row.offset, 0);
  header.insert(header.end(), row.bytes.begin(), row.bytes.end());
  return header;
}

// isScannableType on exactly the bytes given.
int scannable(const char* path, uint32_t size, const Bytes& header) {
  // Also for an empty vector the pointer is valid and the size 0, which means a header without
  // bytes: the answer is 0. A null header would have the missing file opened and give 1.
  ExactHeader exact(header);
  return isScannableType(path, size, exact.data(), exact.size());
}

// Any size above 65535 would do, the largest at which a lone code byte such as 0xE9 is accepted.
const uint32_t kLarge = 70000;  // only the strong signs count

// Every row is a strong sign, also in a large file; one byte short of it (a
// header that ends inside the row, or a changed last byte) it is not.
TEST(ScannableType, EachSignatureRow) {
  std::vector<SignatureRow> rows = signatureRows();
  // Adding or removing a row above must change this number too.
  ASSERT_EQ(rows.size(), 31u);
  for (const SignatureRow& row : rows) {
    Bytes full = headerWith(row);
    SCOPED_TRACE(testing::PrintToString(full));
    EXPECT_EQ(scannable("/d/x.dat", kLarge, full), 1);
    Bytes padded = full;
    // Spaces fill the header up to 512 bytes, the length that is read from a file; what follows a
    // sign must not matter.
    padded.resize(512, 0x20);
    EXPECT_EQ(scannable("/d/x.dat", kLarge, padded), 1);
    // The block ends with the last byte kept, so a comparison running past the header's size
    // touches memory outside it and does not merely give a wrong answer.
    Bytes cut(full.begin(), full.end() - 1);
    EXPECT_EQ(scannable("/d/x.dat", kLarge, cut), 0);
    Bytes changed = full;
    // Flips one bit: the M of BM, 0x4D, becomes 0x0D, and the header no longer matches.
    changed.back() ^= 0x40;
    EXPECT_EQ(scannable("/d/x.dat", kLarge, changed), 0);
  }
}

// The text rows match at the start in any case, not one character short and
// not further in.
TEST(ScannableType, EachTextRowWithoutCase) {
  const char* const texts[] = {"From",        "Return-Path:", "Received:", "Date:",
                               "For:",        "MIME-Version:", "Message-ID:", "Content-",
                               "{\\rtf",      "<html>",       "ActiveMime"};
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    std::string upper(text), lower(text);
    // toupper and tolower are defined only for unsigned char values and EOF, so a plain char,
    // which may be negative, is cast first.
    for (char& c : upper) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    for (char& c : lower) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(scannable("/d/x.dat", kLarge, bytesOf(text)), 1);
    EXPECT_EQ(scannable("/d/x.dat", kLarge, bytesOf(upper + " tail")), 1);
    EXPECT_EQ(scannable("/d/x.dat", kLarge, bytesOf(lower)), 1);
    std::string cut(text, strlen(text) - 1);
    EXPECT_EQ(scannable("/d/x.dat", kLarge, bytesOf(cut)), 0);
    // One space in front moves the text to index 1, where it no longer counts.
    EXPECT_EQ(scannable("/d/x.dat", kLarge, bytesOf(std::string(" ") + text)), 0);
  }
}

TEST(ScannableType, ExecutableMarksAndSmallFiles) {
  struct Case {
    const char* name;
    uint32_t size;
    Bytes header;
    int expected;
  };
  // Starts like a JPEG but has ustar at 257. FF D8 at the start is refused as a code start, yet it
  // does not bar the strong signs, so this header gives 1 even at the large size.
  Bytes jpegTar = headerWith({257, bytesOf("ustar")});
  jpegTar[0] = 0xFF;
  jpegTar[1] = 0xD8;
  // MZ, ZM, TVo and TVr count in large files too, and the neighbours TVn and TVs do not count.
  // Single bytes such as 0xE9 count up to a size of 65535 and not from 65536 on. FF FF FF FF
  // passes as a code start while FF D8 does not, so the first byte alone does not settle it.
  const Case cases[] = {
      {"MZ", kLarge, bytesOf("MZ"), 1},
      {"ZM", kLarge, bytesOf("ZM\x90"), 1},
      {"M alone", kLarge, bytesOf("M"), 0},
      {"TVo", kLarge, bytesOf("TVo"), 1},
      {"TVr", kLarge, bytesOf("TVr"), 1},
      {"TVn", kLarge, bytesOf("TVn"), 0},
      {"TVs", kLarge, bytesOf("TVs"), 0},
      {"TV alone", kLarge, bytesOf("TV"), 0},
      {"E9 in a large file", kLarge, {0xE9}, 0},
      {"E9 at the size limit", 65535, {0xE9}, 1},
      {"E9 above it", 65536, {0xE9}, 0},
      {"E8", 100, {0xE8}, 1},
      {"EB", 100, {0xEB}, 1},
      {"90", 100, {0x90}, 1},
      {"9C", 100, {0x9C}, 1},
      {"B0", 100, {0xB0}, 1},
      {"BF", 100, {0xBF}, 1},
      {"F0", 100, {0xF0, 0x00}, 1},
      {"FF FF FF FF", 100, {0xFF, 0xFF, 0xFF, 0xFF}, 1},
      {"FF D8 (JPEG)", 100, {0xFF, 0xD8, 0xFF, 0xE0}, 0},
      {"FF D8 with a tar header", kLarge, jpegTar, 1},
      {"A0", 100, {0xA0}, 0},
      {"C3", 100, {0xC3}, 0},
      {"text", 100, bytesOf("plain"), 0},
      {"no bytes", 100, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(scannable("/d/x.dat", c.size, c.header), c.expected);
  }
}

// Without a header the first 512 bytes of the file are read, and only those.
TEST(ScannableType, ReadsTheFileWhenNoHeaderIsGiven) {
  TempDir dir;
  // The count belongs to the whole process, so it is compared with its value at the start: equal
  // at the end means that every handle opened in between was closed.
  int openBefore = openFileCount;
  std::string tar(600, ' ');
  // The letters take the indexes 257 to 261, well within the 512 bytes that are read.
  tar.replace(257, 5, "ustar");
  std::string mail = "From someone\n" + std::string(600, 'x');
  std::string late(600, ' ');
  // The two letters take the indexes 513 and 514, behind the last byte read, 511. What is read
  // holds only spaces.
  late.replace(513, 2, "MZ");
  struct Case {
    const char* name;
    std::string content;
    uint32_t size;
    int expected;
  } cases[] = {
      {"small code", "\xE9\x10\x20", 3, 1},
      {"large text", std::string(70000, 'a'), 70000, 0},
      {"tar header", tar, 600, 1},
      {"mail text", mail, 70000, 1},
      {"nothing in the first 512 bytes", late, 600, 0},
      {"empty file", "", 0, 0},
  };
  // The size passed need not be the file's real length: the mail row says 70000 for 613 bytes, so
  // that only strong signs count, and From is one.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = dir.writeFile("sample.dat", c.content);
    EXPECT_EQ(isScannableType(path.c_str(), c.size, nullptr, 0), c.expected);
  }
  // A file that cannot be opened counts as one to scan, unlike the empty file above, which was
  // read and gave nothing.
  EXPECT_EQ(isScannableType(dir.path("missing.dat").c_str(), 10, nullptr, 0), 1);
  // A FIFO without a writer answers at once: nothing read.
  std::string fifo = dir.path("fifo.dat");
  // Opening a FIFO for reading normally blocks until a writer comes, so an open that waits would
  // hang the test here.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(isScannableType(fifo.c_str(), 0, nullptr, 0), 0);
  EXPECT_EQ(openFileCount, openBefore);
}

// The reading goes through the services the program puts in; a failed read
// means "scan it", and the handle is closed in every case.
struct FakeFiles {
  // Static, so that the functions can be put in as services without an object. The results and
  // counters are therefore shared, and each case has to set them before its call.
  static int open(const char* name) {
    ++opens;
    lastName = name;
    return openResult;
  }
  static int read(int handle, void* buffer, uint32_t length) {
    asked = length;
    // Claims readResult bytes; fills in no more than it has and was asked for.
    size_t filled = content.size() < length ? content.size() : length;
    // Copies only what content holds, even when readResult claims 600 bytes for the 512 asked for,
    // so the fake itself never writes past the caller's buffer.
    if (readResult > 0) memcpy(buffer, content.data(), filled);
    return readResult;
  }
  static int close(int handle) {
    ++closes;
    return 0;
  }
  static int opens, closes, openResult, readResult;
  static uint32_t asked;
  static std::string lastName, content;
};
int FakeFiles::opens, FakeFiles::closes, FakeFiles::openResult, FakeFiles::readResult;
uint32_t FakeFiles::asked;
std::string FakeFiles::lastName, FakeFiles::content;

TEST(ScannableType, ReadsThroughTheProgramsFileServices) {
  // The services are global, and other tests need the real ones back. The EXPECT checks below do
  // not leave the function on failure, so the restoring line is reached; an ASSERT in between
  // would skip it.
  HeaderFileServices saved = headerFileServices;
  headerFileServices = {FakeFiles::open, FakeFiles::read, FakeFiles::close};
  struct Case {
    const char* name;
    int openResult;
    int readResult;
    int expected;
    int closes;
  } cases[] = {
      {"read", 7, 3, 1, 1},
      {"read fails", 7, -1, 1, 1},
      {"read gives more than asked", 7, 600, 1, 1},
      {"open fails", -1, 0, 1, 0},
      {"nothing read", 7, 0, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeFiles::opens = FakeFiles::closes = 0;
    FakeFiles::openResult = c.openResult;
    FakeFiles::readResult = c.readResult;
    FakeFiles::asked = 0;
    FakeFiles::content = "\xE9\x00\x00";
    // A size of 3 is small enough for the code byte 0xE9 to count. The name is no real path and
    // has to reach open unchanged.
    EXPECT_EQ(isScannableType("mem:part", 3, nullptr, 0), c.expected);
    EXPECT_EQ(FakeFiles::lastName, "mem:part");
    EXPECT_EQ(FakeFiles::closes, c.closes);
    if (c.openResult != -1) {
      // The full 512 bytes are asked for although the size passed is only 3.
      EXPECT_EQ(FakeFiles::asked, 512u);
    }
  }
  headerFileServices = saved;
}

TEST(ScanThreadObject, SequenceNumbersCountUpProcessWide) {
  uint64_t saved = scanThreadSequence;
  scanThreadSequence = 0;
  {
    // The counter is raised first and then stored in the new thread: from 0 the first gets 1 and
    // the second 2. sequenceId gives the address of that stored number, not of the shared counter.
    TestThread first, second;
    EXPECT_EQ(*first.sequenceId(), 1u);
    EXPECT_EQ(first.sequenceId(), &first.sequence);
    EXPECT_EQ(*second.sequenceId(), 2u);
  }
  // The next number must carry into the upper half; a counter of 32 bits would wrap to 0 here.
  scanThreadSequence = 0xFFFFFFFFull;
  TestThread wide;
  EXPECT_EQ(wide.sequence, 0x100000000ull);
  EXPECT_EQ(scanThreadSequence, 0x100000000ull);
  // Keeps the larger value, so that later threads get none of the numbers already given out. With
  // a small saved value the counter stays at 0x100000000.
  scanThreadSequence = saved > scanThreadSequence ? saved : scanThreadSequence;
}

TEST(ScanThreadObject, FlagsSettingsAndScan) {
  VexorMainSettings source;
  source.fileSelection = FileSelection::ByMasks;
  source.masks->clear();
  source.masks->addString("*.one");
  TestThread thread(&source);
  source.fileSelection = FileSelection::All;
  // masks is a pointer, so copying the settings member by member would share the list. The thread
  // still counts one mask after this call, which shows that the list itself was copied.
  source.masks->addString("*.two");
  // A copy of its own, taken at construction.
  EXPECT_EQ(thread.settings.fileSelection, FileSelection::ByMasks);
  EXPECT_EQ(thread.settings.masks->count(), 1u);
  EXPECT_EQ(thread.nameMask[0], 0);
  EXPECT_EQ(thread.maskMode, 0u);

  EXPECT_EQ(thread.runFlag(), 1u);
  EXPECT_EQ(thread.stopped, 0u);
  EXPECT_EQ(thread.shouldStop(), 0);
  // Raises stopped, but shouldStop answers 0 before and after, so this flag alone does not make it
  // report a stop.
  thread.requestStop();
  EXPECT_EQ(thread.stopped, 1u);
  EXPECT_EQ(thread.shouldStop(), 0);
  ASSERT_NE(thread.walkedDirectories, nullptr);
  EXPECT_EQ(thread.walkedDirectories->count(), 0u);

  // scan passes the path and the size on to scanFile and returns its result, 0x1001, unchanged.
  EXPECT_EQ(thread.scan("/d/a.one", 42), 0x1001u);
  EXPECT_EQ(thread.scanned, std::vector<std::string>{"/d/a.one"});
  EXPECT_EQ(thread.sizes, std::vector<uint32_t>{42});
}

TEST(ScanThreadObject, NullSettingsTakeTheMainSettings) {
  VexorMainSettings* saved = mainSettings;
  VexorMainSettings main;
  main.fileSelection = FileSelection::ByType;
  main.priority = 7;
  // Points at a local object, so the saved pointer must be back in place before this test returns.
  mainSettings = &main;
  {
    TestThread thread;
    EXPECT_EQ(thread.settings.fileSelection, FileSelection::ByType);
    EXPECT_EQ(thread.settings.priority, 7u);
  }
  mainSettings = nullptr;
  {
    TestThread thread;  // no main settings: the defaults
    // Compares with a newly made object instead of fixed numbers, so the test holds when the
    // defaults change.
    VexorMainSettings defaults;
    EXPECT_EQ(thread.settings.fileSelection, defaults.fileSelection);
    EXPECT_EQ(thread.settings.priority, defaults.priority);
  }
  mainSettings = saved;
}

}  // namespace
