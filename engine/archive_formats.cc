#include "archive_formats.h"

#include "base_format.h"
#include "byte_order.h"
#include "host_services.h"
#include "inflate_stream.h"

namespace {

const uint32_t zipEndRecordSize = 22;
const uint32_t zipMaxCommentLength = 0xFFFF;
const uint32_t zipTailSize = zipEndRecordSize + zipMaxCommentLength;
const uint32_t zip64LocatorSize = 20;
const uint32_t zip64EndRecordSize = 56;
const uint32_t zipCentralHeaderSize = 46;
const uint32_t zipLocalHeaderSize = 30;
const uint32_t zipMethodStored = 0;
const uint32_t zipMethodDeflate = 8;
const uint32_t zipFlagEncrypted = 1;
const uint32_t zip64ExtraId = 1;
const uint32_t zipNoValue32 = 0xFFFFFFFFu;
const uint32_t tarBlock = 512;

// Reads go to the host in pieces of at most this size.
const uint32_t readPieceSize = 64u << 10;

bool readExactly(ByteSource* source, uint32_t offset, void* buffer, uint32_t length) {
  uint8_t* to = static_cast<uint8_t*>(buffer);
  for (uint32_t done = 0; done < length;) {
    uint32_t piece = length - done < readPieceSize ? length - done : readPieceSize;
    if (readSource(source, offset + done, to + done, piece) != static_cast<int32_t>(piece)) return false;
    done += piece;
  }
  return true;
}

bool hasSignature(ByteSource* source, uint32_t offset, const char* signature) {
  uint8_t bytes[4];
  return readExactly(source, offset, bytes, 4) && sameBytes(bytes, signature, 4);
}

// The entry's name: `length` bytes at `offset` (cut to the field's size).
bool readEntryName(ByteSource* source, uint32_t offset, uint32_t length, ContainerEntry* entry) {
  uint32_t take = length < sizeof entry->name - 1 ? length : sizeof entry->name - 1;
  if (!readExactly(source, offset, entry->name, take)) return false;
  entry->name[take] = '\0';
  return true;
}

// The bits for an extraction that ended: CRC and size against the stated
// ones, unless a header sink stopped it early. More bytes than stated are
// a size error too; the sink kept only the stated ones.
ScanResult checkExtraction(ScanResult bits, const InflateOutcome& outcome, const ExtractSink* sink,
                           uint32_t crc, uint32_t size) {
  if (sink->overrun) return bits | scanCrcError;
  if (bits != 0 || sink->stopped) return bits;
  if (!outcome.complete) return scanDecompressionError;
  return outcome.crc == crc && outcome.written == size ? 0 : scanCrcError;
}

// The ZIP64 extra field gives the values whose 32-bit fields are full, in
// the order size, packed size, local header offset.
void readZip64Extra(ByteSource* source, uint32_t at, uint32_t length, uint64_t* size, uint64_t* packed,
                    uint64_t* local) {
  uint64_t* wanted[3] = {size, packed, local};
  while (length >= 4) {
    uint8_t field[4 + 24];
    if (!readExactly(source, at, field, 4)) return;
    uint32_t id = readLe16(field);
    uint32_t fieldLength = readLe16(field + 2);
    if (fieldLength > length - 4) return;
    if (id == zip64ExtraId) {
      uint32_t take = fieldLength < 24 ? fieldLength : 24;
      if (!readExactly(source, at + 4, field + 4, take)) return;
      uint32_t used = 0;
      for (uint64_t* value : wanted) {
        if (*value != zipNoValue32) continue;
        if (used + 8 > take) return;
        *value = readLe64(field + 4 + used);
        used += 8;
      }
      return;
    }
    at += 4 + fieldLength;
    length -= 4 + fieldLength;
  }
}

// Where a ZIP's central directory lies, found from the end of the file as
// unzip finds it: the end record (ZIP64 end record and locator when there
// are any), then the directory just before them. Bytes in front of the
// archive (a self-extractor's stub, "zip -A") shift every stated offset.
struct ZipLayout {
  uint32_t directory;
  uint32_t directoryEnd;
  uint32_t shift;            // added to every stated offset
  uint32_t stubLength;       // bytes before the first entry's local header
  bool hasEntries;
};

// 0, or the archive's ScanResult bits. `head` holds the first `headLength`
// bytes of the source, or is null.
ScanResult locateZipDirectory(ByteSource* source, const uint8_t* head, uint32_t headLength, ZipLayout* layout) {
  uint32_t size = source->length;
  if (size < zipEndRecordSize) return scanDecompressionError;
  uint32_t tailLength = size < zipTailSize ? size : zipTailSize;
  // The tail is searched where it lies when its bytes are at hand already:
  // in a memory source, or in a head that holds the whole object.
  const uint8_t* tail = nullptr;
  uint8_t* copy = nullptr;
  if (source->data != nullptr) {
    tail = source->data + (size - tailLength);
  } else if (head != nullptr && size <= headLength) {
    tail = head + (size - tailLength);
  } else {
    copy = static_cast<uint8_t*>(engineAlloc(tailLength));
    if (copy == nullptr) return scanNoMemoryToExtract;
    if (readExactly(source, size - tailLength, copy, tailLength)) tail = copy;
  }
  uint8_t end[zipEndRecordSize];
  uint32_t endOffset = 0;
  bool found = false;
  for (uint32_t at = tailLength - zipEndRecordSize + 1; tail != nullptr && at-- > 0 && !found;) {
    if (!sameBytes(tail + at, "PK\5\6", 4)) continue;
    if (at + zipEndRecordSize + readLe16(tail + at + 20) > tailLength) continue;
    copyBytes(end, tail + at, sizeof end);
    endOffset = size - tailLength + at;
    found = true;
  }
  engineFree(copy);
  if (!found) return scanDecompressionError;
  uint64_t disk = readLe16(end + 4);
  uint64_t directoryDisk = readLe16(end + 6);
  uint64_t directorySize = readLe32(end + 12);
  uint64_t directoryOffset = readLe32(end + 16);
  uint32_t recordStart = endOffset;
  uint8_t locator[zip64LocatorSize];
  if (endOffset >= zip64LocatorSize && readExactly(source, endOffset - zip64LocatorSize, locator, sizeof locator) &&
      sameBytes(locator, "PK\6\7", 4)) {
    // The ZIP64 end record: where the locator says, or (behind a stub)
    // right before the locator.
    uint64_t stated = readLe64(locator + 8);
    uint32_t before = endOffset - zip64LocatorSize;
    uint8_t record[zip64EndRecordSize];
    bool have = false;
    if (stated < before && before - stated >= zip64EndRecordSize &&
        readExactly(source, static_cast<uint32_t>(stated), record, sizeof record) && sameBytes(record, "PK\6\6", 4)) {
      recordStart = static_cast<uint32_t>(stated);
      have = true;
    } else if (before >= zip64EndRecordSize &&
               readExactly(source, before - zip64EndRecordSize, record, sizeof record) &&
               sameBytes(record, "PK\6\6", 4)) {
      recordStart = before - zip64EndRecordSize;
      have = true;
    }
    if (!have) return scanDecompressionError;
    disk = readLe32(record + 16);
    directoryDisk = readLe32(record + 20);
    directorySize = readLe64(record + 40);
    directoryOffset = readLe64(record + 48);
  }
  if (disk != 0 || directoryDisk != 0) return scanSplitFile;
  if (directorySize > recordStart) return scanDecompressionError;
  uint32_t actual = recordStart - static_cast<uint32_t>(directorySize);
  // The entry count may have wrapped where a writer made no ZIP64 record:
  // the directory's size decides.
  layout->hasEntries = directorySize != 0;
  layout->directoryEnd = recordStart;
  layout->stubLength = 0;
  if (!layout->hasEntries) {
    layout->directory = actual;
    layout->shift = 0;
    return 0;
  }
  if (directoryOffset + directorySize <= recordStart &&
      hasSignature(source, static_cast<uint32_t>(directoryOffset), "PK\1\2")) {
    layout->directory = static_cast<uint32_t>(directoryOffset);
    layout->directoryEnd = static_cast<uint32_t>(directoryOffset + directorySize);
    layout->shift = 0;
  } else if (directoryOffset <= actual && hasSignature(source, actual, "PK\1\2")) {
    layout->directory = actual;
    layout->shift = actual - static_cast<uint32_t>(directoryOffset);
  } else {
    return scanDecompressionError;
  }
  // A stub "zip -A" adjusted shows only in the first entry's offset.
  uint8_t h[zipCentralHeaderSize];
  if (readExactly(source, layout->directory, h, sizeof h)) {
    uint64_t entrySize = readLe32(h + 24);
    uint64_t packed = readLe32(h + 20);
    uint64_t local = readLe32(h + 42);
    readZip64Extra(source, layout->directory + sizeof h + readLe16(h + 28), readLe16(h + 30), &entrySize, &packed,
                   &local);
    local += layout->shift;
    layout->stubLength = local < layout->directory ? static_cast<uint32_t>(local) : layout->directory;
  }
  return 0;
}

class ZipFormat : public ContainerFormat {
 public:
  uint32_t typeCode() const override { return containerTypeZip; }
  const char* kindName() const override { return "ZIP"; }

  ScanResult open(ByteSource* source) override {
    if (located_) return 0;
    ZipLayout layout;
    ScanResult result = locateZipDirectory(source, nullptr, 0, &layout);
    if (result == 0) useLayout(layout);
    return result;
  }

  // Starts the walk at a directory found already; open then reads nothing.
  void useLayout(const ZipLayout& layout) {
    located_ = true;
    cursor_ = layout.directory;
    directoryEnd_ = layout.directoryEnd;
    shift_ = layout.shift;
    stubLength_ = layout.stubLength;
    stubPending_ = stubLength_ != 0;
  }

  // The entries of the central directory in turn; a damaged entry is
  // answered for and the walk goes on with the next, until the directory
  // itself is damaged.
  int32_t next(ByteSource* source, ContainerEntry* entry) override {
    stub_ = stubPending_;
    if (stub_) {
      // The bytes in front of the archive (a self-extractor's code) are an
      // entry of their own, so that nothing of the file goes unmatched.
      stubPending_ = false;
      copyText(entry->name, sizeof entry->name, "[stub]", 6);
      entry->unpackedSize = stubLength_;
      entry->packedSize = stubLength_;
      return 0;
    }
    for (;;) {
      if (cursor_ >= directoryEnd_) return nextEntryNoMore;
      uint8_t h[zipCentralHeaderSize];
      if (directoryEnd_ - cursor_ < sizeof h || !readExactly(source, cursor_, h, sizeof h) ||
          !sameBytes(h, "PK\1\2", 4)) {
        cursor_ = directoryEnd_;
        return static_cast<int32_t>(scanDecompressionError);
      }
      uint32_t nameLength = readLe16(h + 28);
      uint32_t extraLength = readLe16(h + 30);
      uint32_t recordLength = sizeof h + nameLength + extraLength + readLe16(h + 32);
      if (recordLength > directoryEnd_ - cursor_ || !readEntryName(source, cursor_ + sizeof h, nameLength, entry)) {
        cursor_ = directoryEnd_;
        return static_cast<int32_t>(scanDecompressionError);
      }
      uint32_t extra = cursor_ + sizeof h + nameLength;
      cursor_ += recordLength;
      flags_ = readLe16(h + 8);
      method_ = readLe16(h + 10);
      crc_ = readLe32(h + 16);
      uint64_t packed = readLe32(h + 20);
      uint64_t size = readLe32(h + 24);
      uint64_t local = readLe32(h + 42);
      readZip64Extra(source, extra, extraLength, &size, &packed, &local);
      uint32_t shown = textLength(entry->name);
      if (shown != 0 && entry->name[shown - 1] == '/' && size == 0) continue;  // a directory
      if (size >= zipNoValue32 || packed >= zipNoValue32 || local + shift_ >= zipNoValue32) {
        entry->unpackedSize = zipNoValue32;
        entry->packedSize = zipNoValue32;
        return static_cast<int32_t>(scanTooLarge);
      }
      size_ = static_cast<uint32_t>(size);
      packedSize_ = static_cast<uint32_t>(packed);
      entry->unpackedSize = size_;
      entry->packedSize = packedSize_;
      if ((flags_ & zipFlagEncrypted) != 0) return static_cast<int32_t>(scanPasswordProtected);
      return checkLocalHeader(source, static_cast<uint32_t>(local) + shift_, nameLength);
    }
  }

  ScanResult extract(ByteSource* source, ExtractSink* sink) override {
    InflateOutcome outcome;
    ScanResult bits;
    if (stub_) {
      bits = copyStoredToSink(source, 0, stubLength_, sink, &outcome);
      return bits != 0 || sink->stopped || outcome.complete ? bits : scanDecompressionError;
    }
    if (method_ != zipMethodStored && method_ != zipMethodDeflate) {
      return scanDecompressionError;  // a method the engine does not unpack
    }
    // The stated size is what the host's limits were held to; nothing is
    // read beyond the packed data. Stored data of another size than stated
    // comes out as far as both allow, and is a CRC error.
    limitSink(sink, size_);
    if (method_ == zipMethodStored) {
      bits = copyStoredToSink(source, dataOffset_, packedSize_, sink, &outcome);
    } else {
      bits = inflateToSink(source, dataOffset_, packedSize_, sink, &outcome);
    }
    return checkExtraction(bits, outcome, sink, crc_, size_);
  }

  void close() override {}

 private:
  // The local header must agree with the central one, else the entry's
  // header is damaged.
  int32_t checkLocalHeader(ByteSource* source, uint32_t offset, uint32_t nameLength) {
    uint8_t h[zipLocalHeaderSize];
    if (!readExactly(source, offset, h, sizeof h) || !sameBytes(h, "PK\3\4", 4) ||
        readLe16(h + 8) != method_ || readLe16(h + 26) != nameLength) {
      return nextEntryHeaderCrcError;
    }
    uint32_t data = offset + sizeof h + nameLength + readLe16(h + 28);
    if (data < offset) return nextEntryHeaderCrcError;
    dataOffset_ = data;
    return 0;
  }

  bool located_;
  uint32_t cursor_;
  uint32_t directoryEnd_;
  uint32_t shift_;
  uint32_t stubLength_;
  bool stubPending_;
  bool stub_;
  uint32_t flags_;
  uint32_t method_;
  uint32_t crc_;
  uint32_t packedSize_;
  uint32_t size_;
  uint32_t dataOffset_;
};

const uint32_t gzipFlagHeaderCrc = 2;
const uint32_t gzipFlagExtra = 4;
const uint32_t gzipFlagName = 8;
const uint32_t gzipFlagComment = 16;
const uint32_t gzipFlagsReserved = 0xE0;
const uint32_t gzipHeaderLimit = 4096;
const uint32_t gzipTrailerSize = 8;

bool isGzipMagic(const uint8_t* h, uint32_t length) {
  return length >= 10 && h[0] == 0x1F && h[1] == 0x8B && h[2] == 8;
}

// One member's header at `offset`: where its data starts, whether the
// header is damaged, and (when `name` is given) the stored name without any
// directory part. 0, or ScanResult bits.
ScanResult readGzipHeader(ByteSource* source, uint32_t offset, uint32_t* data, bool* damaged, char* name,
                          uint32_t nameSize) {
  uint32_t left = source->length - offset;
  uint32_t length = left < gzipHeaderLimit ? left : gzipHeaderLimit;
  uint8_t* h = static_cast<uint8_t*>(engineAlloc(length));
  if (h == nullptr) return scanNoMemoryToExtract;
  ScanResult result = 0;
  uint32_t at = 10;
  uint32_t flags = 0;
  if (!readExactly(source, offset, h, length)) {
    result = scanReadError;
  } else if (!isGzipMagic(h, length)) {
    result = scanDecompressionError;
  } else {
    flags = h[3];
  }
  if (result == 0 && (flags & gzipFlagExtra) != 0) {
    if (length - at < 2 || length - at - 2 < readLe16(h + at)) {
      result = scanDecompressionError;
    } else {
      at += 2 + readLe16(h + at);
    }
  }
  for (uint32_t field = gzipFlagName; result == 0 && field <= gzipFlagComment; field <<= 1) {
    if ((flags & field) == 0) continue;
    uint32_t start = at;
    while (at < length && h[at] != 0) ++at;
    if (at == length) {
      result = scanDecompressionError;
      break;
    }
    if (field == gzipFlagName && name != nullptr && at > start) {
      uint32_t base = at;
      while (base > start && h[base - 1] != '/') --base;
      if (base < at) copyText(name, nameSize, reinterpret_cast<const char*>(h + base), at - base);
    }
    ++at;
  }
  *damaged = (flags & gzipFlagsReserved) != 0;
  if (result == 0 && (flags & gzipFlagHeaderCrc) != 0) {
    if (length - at < 2) {
      result = scanDecompressionError;
    } else {
      *damaged = *damaged || (crc32Bytes(h, at) & 0xFFFF) != readLe16(h + at);
      at += 2;
    }
  }
  engineFree(h);
  *data = offset + at;
  return result;
}

// A GZIP file is one entry: every member's data one after another, as
// gunzip writes it; bytes after the last member that begin no member are
// left as gunzip leaves them.
class GzipFormat : public ContainerFormat {
 public:
  uint32_t typeCode() const override { return containerTypeGzip; }
  const char* kindName() const override { return "GZIP"; }

  ScanResult open(ByteSource* source) override {
    copyText(name_, sizeof name_, "data", 4);
    return readGzipHeader(source, 0, &dataOffset_, &headerDamaged_, name_, sizeof name_);
  }

  int32_t next(ByteSource* source, ContainerEntry* entry) override {
    if (done_) return nextEntryNoMore;
    done_ = true;
    copyText(entry->name, sizeof entry->name, name_, textLength(name_));
    // The trailers state each member's size only modulo 4 GiB, and the
    // last one only its own: the size the host judges is counted.
    ExtractSink counter;
    initCountSink(&counter);
    extract(source, &counter);
    entry->unpackedSize = counter.length;
    entry->packedSize = source->length - dataOffset_;
    return 0;
  }

  // A damaged header is answered with the data it carries.
  ScanResult extract(ByteSource* source, ExtractSink* sink) override {
    ScanResult damage = headerDamaged_ ? scanHeaderCrcError : 0;
    uint32_t offset = dataOffset_;
    for (;;) {
      InflateOutcome outcome;
      ScanResult bits = inflateToSink(source, offset, source->length - offset, sink, &outcome);
      if (bits != 0 || sink->stopped) return bits | damage;
      uint8_t trailer[gzipTrailerSize];
      if (!outcome.complete || !readExactly(source, offset + outcome.consumed, trailer, sizeof trailer)) {
        return damage | scanDecompressionError;
      }
      damage |= checkExtraction(0, outcome, sink, readLe32(trailer), readLe32(trailer + 4));
      offset += outcome.consumed + gzipTrailerSize;
      uint8_t magic[10];
      if (!readExactly(source, offset, magic, sizeof magic) || !isGzipMagic(magic, sizeof magic)) return damage;
      bool damaged = false;
      ScanResult header = readGzipHeader(source, offset, &offset, &damaged, nullptr, 0);
      if (header != 0) return damage | header;
      if (damaged) damage |= scanHeaderCrcError;
    }
  }

  void close() override {}

 private:
  bool done_;
  bool headerDamaged_;
  uint32_t dataOffset_;
  char name_[256];
};

// Octal number fields of a TAR header; a first byte with the top bit set
// holds a big-endian binary number.
bool tarNumber(const uint8_t* field, uint32_t length, uint64_t* value) {
  *value = 0;
  if ((field[0] & 0x80) != 0) {
    if (field[0] != 0x80) return false;
    for (uint32_t i = 1; i < length; ++i) {
      if (*value > 0xFFFFFFFFFFFFFFull) return false;
      *value = (*value << 8) | field[i];
    }
    return true;
  }
  uint32_t i = 0;
  while (i < length && field[i] == ' ') ++i;
  for (; i < length && field[i] >= '0' && field[i] <= '7'; ++i) {
    if (*value > 0x1FFFFFFFFFFFFFFull) return false;
    *value = *value * 8 + (field[i] - '0');
  }
  return i == length || field[i] == 0 || field[i] == ' ';
}

bool tarChecksumMatches(const uint8_t* h) {
  uint64_t stored = 0;
  if (!tarNumber(h + 148, 8, &stored)) return false;
  uint32_t sum = 0;
  for (uint32_t i = 0; i < tarBlock; ++i) sum += (i >= 148 && i < 156) ? ' ' : h[i];
  return sum == stored;
}

bool isZeroBlock(const uint8_t* h) {
  for (uint32_t i = 0; i < tarBlock; ++i) {
    if (h[i] != 0) return false;
  }
  return true;
}

// Size of the data blocks of `size` bytes; false past 32 bits.
bool tarPadded(uint64_t size, uint32_t* padded) {
  uint64_t blocks = (size + tarBlock - 1) / tarBlock * tarBlock;
  if (blocks >= 0xFFFFFFFFu) return false;
  *padded = static_cast<uint32_t>(blocks);
  return true;
}

// GNU sparse headers: four map slots in the header, 21 in each extension
// block, each slot an offset and a byte count of 12 bytes.
const uint32_t tarSparseSlots = 4;
const uint32_t tarSparseHeaderMap = 386;
const uint32_t tarSparseHeaderExtended = 482;
const uint32_t tarSparseRealSize = 483;
const uint32_t tarSparseBlockSlots = 21;
const uint32_t tarSparseBlockExtended = 504;

const uint8_t zeroPiece[4096] = {};

ScanResult writeZeros(ExtractSink* sink, uint64_t count) {
  while (count != 0 && !sink->stopped) {
    uint32_t piece = count < sizeof zeroPiece ? static_cast<uint32_t>(count) : sizeof zeroPiece;
    ScanResult bits = sinkWrite(sink, zeroPiece, piece);
    if (bits != 0) return bits;
    count -= piece;
  }
  return 0;
}

const uint32_t tarPaxLimit = 64u << 10;

class TarFormat : public ContainerFormat {
 public:
  uint32_t typeCode() const override { return containerTypeTar; }
  const char* kindName() const override { return "TAR"; }

  ScanResult open(ByteSource*) override { return 0; }

  // Header after header; a damaged one is answered once and the walk goes
  // on at the next block that is a sound header.
  int32_t next(ByteSource* source, ContainerEntry* entry) override {
    bool named = false;
    bool sized = false;
    uint64_t paxSize = 0;
    paxSparse_ = false;
    for (;;) {
      if (ended_) return nextEntryNoMore;
      uint8_t h[tarBlock];
      int32_t n = readSource(source, offset_, h, tarBlock);
      if (n == 0) return nextEntryNoMore;
      if (n != static_cast<int32_t>(tarBlock)) {
        ended_ = true;
        return static_cast<int32_t>(n < 0 ? scanReadError : scanDecompressionError);
      }
      if (isZeroBlock(h)) {
        if (!resyncing_) return nextEntryNoMore;
        offset_ += tarBlock;  // padding within damaged data
        continue;
      }
      uint64_t size = 0;
      if (!tarChecksumMatches(h) || !tarNumber(h + 124, 12, &size)) {
        if (offset_ > 0xFFFFFFFFu - 2 * tarBlock) return nextEntryNoMore;
        offset_ += tarBlock;
        if (resyncing_) continue;
        resyncing_ = true;
        if (!named) takeName(h, entry);
        return nextEntryHeaderCrcError;
      }
      resyncing_ = false;
      if (!named) takeName(h, entry);
      uint8_t type = h[156];
      if (sized) size = paxSize;
      uint32_t padded = 0;
      headerOffset_ = offset_;
      dataOffset_ = offset_ + tarBlock;
      sparse_ = false;
      if (type == 'S' && !skipSparseBlocks(source, h)) {
        ended_ = true;
        return static_cast<int32_t>(scanDecompressionError);
      }
      if (!tarPadded(size, &padded) || dataOffset_ > 0xFFFFFFFFu - 1 - padded) {
        ended_ = true;
        entry->unpackedSize = zipNoValue32;
        entry->packedSize = zipNoValue32;
        return static_cast<int32_t>(scanTooLarge);
      }
      offset_ = dataOffset_ + padded;
      size_ = static_cast<uint32_t>(size);
      if (type == 'L' || type == 'x') {
        // The next entry's name (and, from a pax header, its size).
        if (type == 'L') {
          uint32_t take = size_ < sizeof entry->name - 1 ? size_ : sizeof entry->name - 1;
          if (!readExactly(source, dataOffset_, entry->name, take)) {
            ended_ = true;
            return static_cast<int32_t>(scanDecompressionError);
          }
          entry->name[take] = '\0';
          named = true;
        } else {
          readPaxRecords(source, entry, &named, &sized, &paxSize);
        }
        continue;
      }
      named = false;
      sized = false;
      // Links, directories, devices, FIFOs, volume labels, long link names
      // and global headers hold no file data; any other type is a regular
      // file, as GNU tar takes it.
      if ((type >= '1' && type <= '6') || type == 'K' || type == 'g' || type == 'V') {
        paxSparse_ = false;
        continue;
      }
      entry->packedSize = size_;
      entry->unpackedSize = size_;
      if (type == 'S') {
        uint64_t real = 0;
        if (!tarNumber(h + tarSparseRealSize, 12, &real) || real >= zipNoValue32) {
          entry->unpackedSize = zipNoValue32;
          return static_cast<int32_t>(scanTooLarge);
        }
        sparse_ = true;
        realSize_ = static_cast<uint32_t>(real);
        entry->unpackedSize = realSize_;
      }
      return 0;
    }
  }

  ScanResult extract(ByteSource* source, ExtractSink* sink) override {
    if (sparse_) return extractSparse(source, sink);
    InflateOutcome outcome;
    ScanResult bits = copyStoredToSink(source, dataOffset_, size_, sink, &outcome);
    if (bits == 0 && !sink->stopped && !outcome.complete) bits = scanDecompressionError;
    // A pax sparse file is not expanded: its stored data is scanned as it
    // lies and the entry says it was not unpacked.
    return paxSparse_ ? bits | scanDecompressionError : bits;
  }

  void close() override {}

 private:
  // prefix '/' name of a ustar header; fields need not be terminated.
  static void takeName(const uint8_t* h, ContainerEntry* entry) {
    char* out = entry->name;
    uint32_t at = 0;
    if (sameBytes(h + 257, "ustar", 5)) {
      for (uint32_t i = 0; i < 155 && h[345 + i] != 0; ++i) out[at++] = static_cast<char>(h[345 + i]);
      if (at != 0) out[at++] = '/';
    }
    for (uint32_t i = 0; i < 100 && h[i] != 0; ++i) out[at++] = static_cast<char>(h[i]);
    out[at] = '\0';
  }

  // The extension blocks of a GNU sparse header come before its data.
  bool skipSparseBlocks(ByteSource* source, const uint8_t* h) {
    bool extended = h[tarSparseHeaderExtended] != 0;
    while (extended) {
      uint8_t block[tarBlock];
      if (dataOffset_ > 0xFFFFFFFFu - 2 * tarBlock || !readExactly(source, dataOffset_, block, tarBlock)) {
        return false;
      }
      dataOffset_ += tarBlock;
      extended = block[tarSparseBlockExtended] != 0;
    }
    return true;
  }

  // "length key=value\n" records: path and size are taken, GNU sparse keys
  // mark the file as one the engine does not expand.
  void readPaxRecords(ByteSource* source, ContainerEntry* entry, bool* named, bool* sized, uint64_t* size) {
    uint32_t length = size_ < tarPaxLimit ? size_ : tarPaxLimit;
    uint8_t* data = static_cast<uint8_t*>(engineAlloc(length));
    if (data == nullptr || !readExactly(source, dataOffset_, data, length)) {
      engineFree(data);
      return;
    }
    for (uint32_t at = 0; at < length;) {
      uint32_t recordLength = 0;
      uint32_t i = at;
      while (i < length && data[i] >= '0' && data[i] <= '9' && recordLength < tarPaxLimit) {
        recordLength = recordLength * 10 + (data[i++] - '0');
      }
      if (i == length || data[i] != ' ' || recordLength < i - at + 3 || recordLength > length - at) break;
      const uint8_t* key = data + i + 1;
      uint32_t rest = at + recordLength - (i + 1);  // key=value\n
      uint32_t keyLength = 0;
      while (keyLength < rest && key[keyLength] != '=') ++keyLength;
      if (keyLength < rest && key[rest - 1] == '\n') {
        const char* value = reinterpret_cast<const char*>(key + keyLength + 1);
        uint32_t valueLength = rest - keyLength - 2;
        if (keyLength == 4 && sameBytes(key, "path", 4)) {
          copyText(entry->name, sizeof entry->name, value, valueLength);
          *named = true;
        } else if (keyLength == 4 && sameBytes(key, "size", 4)) {
          uint64_t v = 0;
          uint32_t k = 0;
          for (; k < valueLength && value[k] >= '0' && value[k] <= '9' && v < 0xFFFFFFFFFFFFull; ++k) {
            v = v * 10 + static_cast<uint32_t>(value[k] - '0');
          }
          if (k == valueLength) {
            *size = v;
            *sized = true;
          }
        } else if (keyLength > 11 && sameBytes(key, "GNU.sparse.", 11)) {
          paxSparse_ = true;
          if (keyLength == 15 && sameBytes(key + 11, "name", 4)) {
            copyText(entry->name, sizeof entry->name, value, valueLength);  // the real name
            *named = true;
          }
        }
      }
      at += recordLength;
    }
    engineFree(data);
  }

  // The map's data pieces at their offsets, the holes between them and
  // after the last one up to the real size as zeros.
  ScanResult extractSparse(ByteSource* source, ExtractSink* sink) {
    uint8_t block[tarBlock];
    if (!readExactly(source, headerOffset_, block, tarBlock)) return scanReadError;
    uint32_t slots = tarSparseSlots;
    const uint8_t* map = block + tarSparseHeaderMap;
    bool extended = block[tarSparseHeaderExtended] != 0;
    uint32_t blockOffset = headerOffset_ + tarBlock;
    uint64_t position = 0;
    uint32_t stored = dataOffset_;
    uint32_t storedEnd = dataOffset_ + size_;
    for (;;) {
      for (uint32_t i = 0; i < slots && !sink->stopped; ++i) {
        uint64_t at = 0;
        uint64_t count = 0;
        if (map[i * 24] == 0) break;
        if (!tarNumber(map + i * 24, 12, &at) || !tarNumber(map + i * 24 + 12, 12, &count) || at < position ||
            at > realSize_ || count > storedEnd - stored || count > realSize_ - at) {
          return scanDecompressionError;
        }
        ScanResult bits = writeZeros(sink, at - position);
        InflateOutcome outcome;
        if (bits == 0) bits = copyStoredToSink(source, stored, static_cast<uint32_t>(count), sink, &outcome);
        if (bits != 0) return bits;
        stored += static_cast<uint32_t>(count);
        position = at + count;
      }
      if (!extended || sink->stopped) break;
      if (!readExactly(source, blockOffset, block, tarBlock)) return scanReadError;
      blockOffset += tarBlock;
      slots = tarSparseBlockSlots;
      map = block;
      extended = block[tarSparseBlockExtended] != 0;
    }
    return writeZeros(sink, realSize_ - position);
  }

  uint32_t offset_;
  uint32_t headerOffset_;
  uint32_t dataOffset_;
  uint32_t size_;
  uint32_t realSize_;
  bool sparse_;
  bool paxSparse_;
  bool resyncing_;
  bool ended_;
};

}  // namespace

bool looksLikeZip(const uint8_t* head, uint32_t length) {
  return length >= 4 && (sameBytes(head, "PK\3\4", 4) || sameBytes(head, "PK\5\6", 4));
}

bool looksLikeGzip(const uint8_t* head, uint32_t length) { return isGzipMagic(head, length); }

bool looksLikeTar(const uint8_t* head, uint32_t length) {
  return length >= tarBlock && sameBytes(head + 257, "ustar", 5);
}

ContainerFormat* newZipFormat(const uint8_t*, uint32_t) { return makeContainerFormat<ZipFormat>(); }
ContainerFormat* newGzipFormat(const uint8_t*, uint32_t) { return makeContainerFormat<GzipFormat>(); }
ContainerFormat* newTarFormat(const uint8_t*, uint32_t) { return makeContainerFormat<TarFormat>(); }

ContainerFormat* recogniseZipBehindStub(ByteSource* source, const uint8_t* head, uint32_t length, bool* noMemory) {
  *noMemory = false;
  ZipLayout layout;
  if (locateZipDirectory(source, head, length, &layout) != 0 || !layout.hasEntries) return nullptr;
  ZipFormat* format = static_cast<ZipFormat*>(makeContainerFormat<ZipFormat>());
  *noMemory = format == nullptr;
  if (format != nullptr) format->useLayout(layout);
  return format;
}
