/*
 * Decides which files a scan task takes and holds the base state such a task starts with.
 * isFileToScan picks a test by the fileSelection word and passes the name to matchName, to a
 * single wildcard, or to isScannableType. The content test goes from cheap to costly: the
 * extension first, then header bytes from the caller, and a read through headerFileServices only
 * when no header was given. Scanning itself belongs to derived classes, which scan reaches through
 * the virtual scanFile.
 */
#include "scan_thread.h"

#include <fcntl.h>
#include <string.h>

#include "file_io.h"
#include "text_utils.h"

uint64_t scanThreadSequence = 0;

namespace {

// O_NONBLOCK: a FIFO without a writer or a terminal answers at once.
int openDiskHeader(const char* name) { return openFile(name, O_RDONLY | O_NONBLOCK, 0); }

// Byte strings at a fixed offset, compared exactly.
struct Signature {
  uint32_t offset;
  uint32_t length;
  const char* bytes;
};

// Lengths are written out because some rows contain zero bytes, where strlen would stop early. The
// row reaching furthest ends at 257 + 5 = 262, well inside the kScanHeaderLength bytes read.
const Signature kSignatures[] = {
    {0, 4, "\x50\x4B\x03\x04"},
    {0, 4, "PK00"},
    {0, 2, "\x60\xEA"},
    {0, 7, "\x52\x61\x72\x21\x1A\x07\x00"},
    {0, 4, "RE~^"},
    {0, 8, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"},
    {0, 19, "\x00\x01\x00\x00" "Standard Jet DB"},
    {0, 19, "\x00\x01\x00\x00" "Jet System DB  "},
    {0, 4, "\x3F\x5F\x03\x00"},
    {0, 4, "\x7F\x45\x4C\x46"},
    {0, 2, "\x1F\x1E"},
    {0, 2, "\x1F\x8B"},
    {0, 2, "\x1F\x9E"},
    {0, 2, "\x1F\x9D"},
    {0, 2, "\x1F\xA0"},
    {257, 5, "ustar"},
    {0, 4, "MSCF"},
    {2, 3, "-lh"},
    {2, 3, "-lz"},
    {0, 4, "\x23\x40\x7E\x5E"},
    {0, 2, "\xFF\xFE"},
    {0, 2, "\xFE\xFF"},
    {0, 3, "\xEF\xBB\xBF"},
    {0, 2, "BM"},
    {0, 2, "BA"},
    {0, 2, "CI"},
    {0, 2, "CP"},
    {0, 2, "IC"},
    {0, 2, "PT"},
    {0, 4, "\x20\x06\x79\x19"},
    {0, 5, "\xCF\xAD\x12\xFE\xC5"},
};
static_assert(sizeof kSignatures / sizeof kSignatures[0] == 31, "the signature rows");

// Texts at offset 0, compared without CP866 case.
const char* const kTextStarts[] = {
    "From",        "Return-Path:", "Received:", "Date:",  "For:",      "MIME-Version:",
    "Message-ID:", "Content-",     "{\\rtf",    "<html>", "ActiveMime",
};
static_assert(sizeof kTextStarts / sizeof kTextStarts[0] == 11, "the text rows");

// The header span [offset, offset + length) lies inside the bytes given.
bool spanFits(uint32_t headerLength, uint32_t offset, uint32_t length) {
  // The offset is tested first so that the subtraction cannot wrap. With 260 header bytes and
  // offset 257, 3 bytes remain and a length of 5 is refused; with 100 bytes the first test already
  // fails.
  return offset <= headerLength && length <= headerLength - offset;
}

bool matchesSignature(const uint8_t* header, uint32_t headerLength, const Signature& row) {
  return spanFits(headerLength, row.offset, row.length) &&
         memcmp(header + row.offset, row.bytes, row.length) == 0;
}

bool startsWithText(const uint8_t* header, uint32_t headerLength, const char* text) {
  uint32_t length = static_cast<uint32_t>(strlen(text));
  if (length > headerLength) return false;
  for (uint32_t i = 0; i < length; ++i) {
    // The text's char is made unsigned so that both sides reach upcaseChar in the same 0 to 255
    // range.
    if (upcaseChar(header[i]) != upcaseChar(static_cast<unsigned char>(text[i]))) return false;
  }
  return true;
}

bool matchesBuiltInExtension(const char* extension) {
  for (const char* pattern : builtInExtensions) {
    if (wildMatch(extension, pattern)) return true;
  }
  return false;
}

// The last component of a path: the text behind its last '/'.
const char* lastComponent(const char* path) {
  const char* slash = strrchr(path, '/');
  return slash != nullptr ? slash + 1 : path;
}

// The text behind the last '.' of the path's last component, or null.
const char* extensionOf(const char* path) {
  // Searching only the last component keeps a dot in a directory name from counting: "/a.d/file"
  // has no extension. A name ending in a dot gives an empty string, not null.
  const char* dot = strrchr(lastComponent(path), '.');
  return dot != nullptr ? dot + 1 : nullptr;
}

// The text behind the last of any of the separators.
const char* behindLastOf(const char* path, const char* separators) {
  const char* name = path;
  for (const char* p = path; *p != 0; ++p) {
    if (strchr(separators, *p) != nullptr) name = p + 1;
  }
  return name;
}

// The strong signs: an executable's mark or one of the table rows.
bool hasKnownStart(const uint8_t* header, uint32_t length) {
  if (length >= 2) {
    if ((header[0] == 'M' && header[1] == 'Z') || (header[0] == 'Z' && header[1] == 'M')) {
      return true;
    }
    // "MZ" in Base64: its bytes 4D 5A encode to T, V and a third character holding 1010 plus two
    // bits of the next byte, so values 40 to 43, the letters o to r.
    if (length >= 3 && header[0] == 'T' && header[1] == 'V' && header[2] >= 'o' &&
        header[2] <= 'r') {
      return true;
    }
  }
  for (const Signature& row : kSignatures) {
    if (matchesSignature(header, length, row)) return true;
  }
  for (const char* text : kTextStarts) {
    if (startsWithText(header, length, text)) return true;
  }
  return false;
}

// A small file that starts like code: a jump, call, NOP or PUSHF, a MOV of
// a register (B0-BF) or one of the F0-FF prefixes and groups.
bool startsLikeCode(const uint8_t* header, uint32_t length) {
  if (length == 0) return false;
  uint8_t first = header[0];
  if (first == 0xE8 || first == 0xE9 || first == 0xEB || first == 0x90 || first == 0x9C) return true;
  uint8_t high = first >> 4;
  return high == 0xB || high == 0xF;
}

// The order matters: strong signs count at any size, the weaker ones only up to kSmallFileLimit. A
// file starting with E9 gives 1 at 65535 bytes and 0 at 65536, unless a strong sign matched.
int classifyHeader(uint32_t size, const uint8_t* header, uint32_t length) {
  if (hasKnownStart(header, length)) return 1;
  if (size > kSmallFileLimit) return 0;
  // Must come before startsLikeCode, which would accept the leading FF by its high half-byte.
  if (length >= 2 && header[0] == 0xFF && header[1] == 0xD8) return 0;  // JPEG
  if (length >= 4 && header[0] == 0xFF && header[1] == 0xFF && header[2] == 0xFF &&
      header[3] == 0xFF) {
    return 1;
  }
  return startsLikeCode(header, length) ? 1 : 0;
}

}  // namespace

HeaderFileServices headerFileServices = {openDiskHeader, readFile, closeFile};

int isScannableType(const char* path, uint32_t size, const uint8_t* header,
                    uint32_t headerLength) {
  const char* extension = extensionOf(path);
  // A matching extension settles the answer even when a header was passed, so no file is opened
  // for it.
  if (extension != nullptr && *extension != 0 && matchesBuiltInExtension(extension)) return 1;
  if (header != nullptr) return classifyHeader(size, header, headerLength);

  const HeaderFileServices& files = headerFileServices;
  if (files.open == nullptr || files.read == nullptr || files.close == nullptr) return 1;
  int handle = files.open(path);
  if (handle == -1) return 1;
  // The extra byte takes the terminating zero after a full read of 512 bytes; the zero is not
  // counted in the length passed on.
  uint8_t buffer[kScanHeaderLength + 1];
  int got = files.read(handle, buffer, kScanHeaderLength);
  files.close(handle);
  // Checked after the close, so a failed read leaves no handle open, and before got is used as an
  // index. An empty file passes with got 0, matches nothing and yields 0.
  if (got < 0 || got > kScanHeaderLength) return 1;
  buffer[got] = 0;
  return classifyHeader(size, buffer, static_cast<uint32_t>(got));
}

ScanThreadBase::ScanThreadBase(VexorMainSettings* source)
    : nameMask(), maskMode(0), sequence(++scanThreadSequence), reserved(0), settings() {
  copyMainSettings(source != nullptr ? source : mainSettings, &settings);
}

ScanThreadBase::~ScanThreadBase() {}

uint64_t* ScanThreadBase::sequenceId() { return &sequence; }

void ScanThreadBase::prepareSelection() {}

int ScanThreadBase::isFileToScan(const char* path, uint32_t size, const uint8_t* header,
                                 uint32_t headerLength) {
  // Runs before fileSelection is read, so an override can still change the settings used for this
  // file.
  prepareSelection();
  switch (settings.fileSelection) {
    case FileSelection::All:
      return 1;
    case FileSelection::ByType:
      return matchName(path, 0);
    case FileSelection::ByFormat:
      return isScannableType(path, size, header, headerLength);
    case FileSelection::ByMasks:
      // This also cuts at a colon, unlike matchName: "C:x.txt" is compared as "x.txt" here but as
      // the whole name in mode 3.
      if (maskMode) return wildMatch(behindLastOf(path, ":\\/"), nameMask);
      return matchName(path, 3);
    default:
      // A word the configuration cannot give: better scanned than missed.
      return 1;
  }
}

uint32_t ScanThreadBase::scan(const char* path, uint32_t size) { return scanFile(path, size); }

int ScanThreadBase::matchName(const char* name, uint32_t mode) {
  if (name == nullptr) return 0;
  if (mode == 3) {
    const char* backslash = strrchr(name, '\\');
    return settings.matchMask(backslash != nullptr ? backslash + 1 : lastComponent(name));
  }
  const char* extension = extensionOf(name);
  if (extension == nullptr) return 0;
  if (mode == 0) return settings.matchExtension(extension);
  return matchesBuiltInExtension(extension) ? 1 : 0;
}

ScanThread::ScanThread(VexorMainSettings* settings)
    : ScanThreadBase(settings),
      running(1),
      stopped(0),
      walkedDirectories(new vxStringList(0)),
      reserved2(0) {}

ScanThread::~ScanThread() { delete walkedDirectories; }

int ScanThread::shouldStop() { return 0; }

// Only records the request; running stays 1 and nothing is interrupted, so loops have to poll for
// it.
void ScanThread::requestStop() { stopped = 1; }

uint32_t ScanThread::runFlag() { return running; }
