#include "archive_formats.h"

#include "base_format.h"
#include "byte_order.h"
#include "host_services.h"
#include "inflate_stream.h"

namespace {

const uint32_t zipEndRecordSize = 22;
const uint32_t zipMaxCommentLength = 0xFFFF;
const uint32_t zipCentralHeaderSize = 46;
const uint32_t zipLocalHeaderSize = 30;
const uint32_t zipMethodStored = 0;
const uint32_t zipMethodDeflate = 8;
const uint32_t zipFlagEncrypted = 1;
const uint32_t tarBlock = 512;

bool readExactly(ByteSource* source, uint32_t offset, void* buffer, uint32_t length) {
  return readSource(source, offset, buffer, length) == static_cast<int32_t>(length);
}

// The entry's name: `length` bytes at `offset` (cut to the field's size).
bool readEntryName(ByteSource* source, uint32_t offset, uint32_t length, ContainerEntry* entry) {
  uint32_t take = length < sizeof entry->name - 1 ? length : sizeof entry->name - 1;
  if (!readExactly(source, offset, entry->name, take)) return false;
  entry->name[take] = '\0';
  return true;
}

// The bits for an extraction that ended: CRC and size against the stated
// ones, unless a header sink stopped it early.
ScanResult checkExtraction(ScanResult bits, const InflateOutcome& outcome, const ExtractSink* sink,
                           uint32_t crc, uint32_t size) {
  if (bits != 0 || sink->stopped) return bits;
  if (!outcome.complete) return scanDecompressionError;
  return outcome.crc == crc && outcome.written == size ? 0 : scanCrcError;
}

class ZipFormat : public ContainerFormat {
 public:
  uint32_t typeCode() const override { return containerTypeZip; }
  const char* kindName() const override { return "ZIP"; }

  ScanResult open(ByteSource* source) override {
    uint32_t size = source->length;
    if (size < zipEndRecordSize) return scanDecompressionError;
    uint32_t tailLength = size < zipEndRecordSize + zipMaxCommentLength
                              ? size : zipEndRecordSize + zipMaxCommentLength;
    uint8_t* tail = static_cast<uint8_t*>(engineAlloc(tailLength));
    if (tail == nullptr) return scanNoMemoryToExtract;
    ScanResult result = scanDecompressionError;
    if (readExactly(source, size - tailLength, tail, tailLength)) {
      for (uint32_t at = tailLength - zipEndRecordSize + 1; at-- > 0;) {
        const uint8_t* end = tail + at;
        if (!sameBytes(end, "PK\5\6", 4)) continue;
        if (at + zipEndRecordSize + readLe16(end + 20) > tailLength) continue;
        result = readEndRecord(end, size - tailLength + at);
        break;
      }
    }
    engineFree(tail);
    return result;
  }

  int32_t next(ByteSource* source, ContainerEntry* entry) override {
    for (;;) {
      if (index_ == entries_) return nextEntryNoMore;
      uint8_t h[zipCentralHeaderSize];
      if (cursor_ > directoryEnd_ || directoryEnd_ - cursor_ < sizeof h ||
          !readExactly(source, cursor_, h, sizeof h) || !sameBytes(h, "PK\1\2", 4)) {
        return static_cast<int32_t>(scanDecompressionError);
      }
      uint32_t nameLength = readLe16(h + 28);
      if (!readEntryName(source, cursor_ + sizeof h, nameLength, entry)) {
        return static_cast<int32_t>(scanDecompressionError);
      }
      cursor_ += sizeof h + nameLength + readLe16(h + 30) + readLe16(h + 32);
      ++index_;
      flags_ = readLe16(h + 8);
      method_ = readLe16(h + 10);
      crc_ = readLe32(h + 16);
      packedSize_ = readLe32(h + 20);
      size_ = readLe32(h + 24);
      uint32_t shown = textLength(entry->name);
      if (shown != 0 && entry->name[shown - 1] == '/' && size_ == 0) continue;  // a directory
      entry->unpackedSize = size_;
      entry->packedSize = packedSize_;
      if ((flags_ & zipFlagEncrypted) != 0) return static_cast<int32_t>(scanPasswordProtected);
      return checkLocalHeader(source, readLe32(h + 42), nameLength);
    }
  }

  ScanResult extract(ByteSource* source, ExtractSink* sink) override {
    InflateOutcome outcome;
    ScanResult bits;
    if (method_ == zipMethodStored) {
      if (packedSize_ != size_) return scanDecompressionError;
      bits = copyStoredToSink(source, dataOffset_, packedSize_, sink, &outcome);
    } else if (method_ == zipMethodDeflate) {
      bits = inflateToSink(source, dataOffset_, packedSize_, sink, &outcome);
    } else {
      return scanDecompressionError;  // a method the engine does not unpack
    }
    return checkExtraction(bits, outcome, sink, crc_, size_);
  }

  void close() override {}

 private:
  ScanResult readEndRecord(const uint8_t* end, uint32_t endOffset) {
    if (readLe16(end + 4) != 0 || readLe16(end + 6) != 0) return scanSplitFile;
    uint32_t directorySize = readLe32(end + 12);
    uint32_t directory = readLe32(end + 16);
    if (directory > endOffset || directorySize > endOffset - directory) {
      return scanDecompressionError;
    }
    entries_ = readLe16(end + 10);
    cursor_ = directory;
    directoryEnd_ = directory + directorySize;
    return 0;
  }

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

  uint32_t entries_;
  uint32_t index_;
  uint32_t cursor_;
  uint32_t directoryEnd_;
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

class GzipFormat : public ContainerFormat {
 public:
  uint32_t typeCode() const override { return containerTypeGzip; }
  const char* kindName() const override { return "GZIP"; }

  ScanResult open(ByteSource* source) override {
    uint32_t length = source->length < gzipHeaderLimit ? source->length : gzipHeaderLimit;
    uint8_t* h = static_cast<uint8_t*>(engineAlloc(length));
    if (h == nullptr) return scanNoMemoryToExtract;
    ScanResult result = readExactly(source, 0, h, length) ? parseHeader(h, length) : scanReadError;
    engineFree(h);
    if (result == 0 && source->length - dataOffset_ >= 8) {
      uint8_t trailer[4];
      if (!readExactly(source, source->length - 4, trailer, 4)) return scanReadError;
      size_ = readLe32(trailer);
    }
    return result;
  }

  int32_t next(ByteSource* source, ContainerEntry* entry) override {
    if (done_) return nextEntryNoMore;
    done_ = true;
    copyText(entry->name, sizeof entry->name, name_, textLength(name_));
    entry->unpackedSize = size_;
    entry->packedSize = source->length - dataOffset_;
    return headerDamaged_ ? nextEntryHeaderCrcError : 0;
  }

  ScanResult extract(ByteSource* source, ExtractSink* sink) override {
    InflateOutcome outcome;
    ScanResult bits = inflateToSink(source, dataOffset_, source->length - dataOffset_, sink, &outcome);
    if (bits != 0 || sink->stopped) return bits;
    uint8_t trailer[8];
    if (!outcome.complete || !readExactly(source, dataOffset_ + outcome.consumed, trailer, 8)) {
      return scanDecompressionError;
    }
    return checkExtraction(0, outcome, sink, readLe32(trailer), readLe32(trailer + 4));
  }

  void close() override {}

 private:
  ScanResult parseHeader(const uint8_t* h, uint32_t length) {
    if (length < 10) return scanDecompressionError;
    uint32_t flags = h[3];
    uint32_t at = 10;
    if ((flags & gzipFlagExtra) != 0) {
      if (length - at < 2 || length - at - 2 < readLe16(h + at)) return scanDecompressionError;
      at += 2 + readLe16(h + at);
    }
    copyText(name_, sizeof name_, "data", 4);
    for (uint32_t field = gzipFlagName; field <= gzipFlagComment; field <<= 1) {
      if ((flags & field) == 0) continue;
      uint32_t start = at;
      while (at < length && h[at] != 0) ++at;
      if (at == length) return scanDecompressionError;
      if (field == gzipFlagName && at > start) {
        // The stored name without any directory part.
        uint32_t base = at;
        while (base > start && h[base - 1] != '/') --base;
        if (base < at) copyText(name_, sizeof name_, reinterpret_cast<const char*>(h + base), at - base);
      }
      ++at;
    }
    if ((flags & gzipFlagHeaderCrc) != 0) {
      if (length - at < 2) return scanDecompressionError;
      headerDamaged_ = (crc32Bytes(h, at) & 0xFFFF) != readLe16(h + at);
      at += 2;
    }
    headerDamaged_ = headerDamaged_ || (flags & gzipFlagsReserved) != 0;
    dataOffset_ = at;
    return 0;
  }

  bool done_;
  bool headerDamaged_;
  uint32_t dataOffset_;
  uint32_t size_;
  char name_[256];
};

// Octal number fields of a TAR header; a first byte with the top bit set
// holds a big-endian binary number, of which only 32 bits may be used.
bool tarNumber(const uint8_t* field, uint32_t length, uint32_t* value) {
  *value = 0;
  if ((field[0] & 0x80) != 0) {
    if (field[0] != 0x80) return false;
    for (uint32_t i = 1; i < length; ++i) {
      if (i < length - 4 && field[i] != 0) return false;
      if (i >= length - 4) *value = (*value << 8) | field[i];
    }
    return true;
  }
  uint32_t i = 0;
  while (i < length && field[i] == ' ') ++i;
  for (; i < length && field[i] >= '0' && field[i] <= '7'; ++i) {
    if (*value > 0x1FFFFFFFu) return false;
    *value = *value * 8 + (field[i] - '0');
  }
  return i == length || field[i] == 0 || field[i] == ' ';
}

bool tarChecksumMatches(const uint8_t* h) {
  uint32_t stored = 0;
  if (!tarNumber(h + 148, 8, &stored)) return false;
  uint32_t sum = 0;
  for (uint32_t i = 0; i < tarBlock; ++i) sum += (i >= 148 && i < 156) ? ' ' : h[i];
  return sum == stored;
}

class TarFormat : public ContainerFormat {
 public:
  uint32_t typeCode() const override { return containerTypeTar; }
  const char* kindName() const override { return "TAR"; }

  ScanResult open(ByteSource*) override { return 0; }

  int32_t next(ByteSource* source, ContainerEntry* entry) override {
    bool longName = false;
    for (;;) {
      uint8_t h[tarBlock];
      int32_t n = readSource(source, offset_, h, tarBlock);
      if (n == 0) return nextEntryNoMore;
      if (n != static_cast<int32_t>(tarBlock)) return static_cast<int32_t>(n < 0 ? scanReadError : scanDecompressionError);
      bool empty = true;
      for (uint32_t i = 0; i < tarBlock && empty; ++i) empty = h[i] == 0;
      if (empty) return nextEntryNoMore;
      if (!longName) takeName(h, entry);
      uint32_t size = 0;
      if (!tarChecksumMatches(h) || !tarNumber(h + 124, 12, &size)) return nextEntryHeaderCrcError;
      dataOffset_ = offset_ + tarBlock;
      size_ = size;
      uint32_t padded = size + (tarBlock - size % tarBlock) % tarBlock;
      if (padded < size || dataOffset_ + padded < dataOffset_) return static_cast<int32_t>(scanDecompressionError);
      offset_ = dataOffset_ + padded;
      uint8_t type = h[156];
      if (type == '0' || type == 0 || type == '7') {
        entry->unpackedSize = size;
        entry->packedSize = size;
        return 0;
      }
      if (type == 'L') {
        // The name of the next entry, stored as this entry's data.
        uint32_t take = size < sizeof entry->name - 1 ? size : sizeof entry->name - 1;
        if (!readExactly(source, dataOffset_, entry->name, take)) {
          return static_cast<int32_t>(scanDecompressionError);
        }
        entry->name[take] = '\0';
        longName = true;
        continue;
      }
      longName = false;  // directories, links, devices and extended headers
    }
  }

  ScanResult extract(ByteSource* source, ExtractSink* sink) override {
    InflateOutcome outcome;
    ScanResult bits = copyStoredToSink(source, dataOffset_, size_, sink, &outcome);
    return bits != 0 || sink->stopped || outcome.complete ? bits : scanDecompressionError;
  }

  void close() override {}

 private:
  // prefix '/' name of a ustar header; fields need not be terminated.
  static void takeName(const uint8_t* h, ContainerEntry* entry) {
    char* out = entry->name;
    uint32_t at = 0;
    if (sameBytes(h + 257, "ustar\0", 6)) {
      for (uint32_t i = 0; i < 155 && h[345 + i] != 0; ++i) out[at++] = static_cast<char>(h[345 + i]);
      if (at != 0) out[at++] = '/';
    }
    for (uint32_t i = 0; i < 100 && h[i] != 0; ++i) out[at++] = static_cast<char>(h[i]);
    out[at] = '\0';
  }

  uint32_t offset_;
  uint32_t dataOffset_;
  uint32_t size_;
};

}  // namespace

bool looksLikeZip(const uint8_t* head, uint32_t length) {
  return length >= 4 && (sameBytes(head, "PK\3\4", 4) || sameBytes(head, "PK\5\6", 4));
}

bool looksLikeGzip(const uint8_t* head, uint32_t length) {
  return length >= 10 && head[0] == 0x1F && head[1] == 0x8B && head[2] == 8;
}

bool looksLikeTar(const uint8_t* head, uint32_t length) {
  return length >= tarBlock && sameBytes(head + 257, "ustar", 5);
}

ContainerFormat* newZipFormat(const uint8_t*, uint32_t) { return makeContainerFormat<ZipFormat>(); }
ContainerFormat* newGzipFormat(const uint8_t*, uint32_t) { return makeContainerFormat<GzipFormat>(); }
ContainerFormat* newTarFormat(const uint8_t*, uint32_t) { return makeContainerFormat<TarFormat>(); }
