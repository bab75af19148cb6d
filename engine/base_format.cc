/*
 * Checks, decodes and encodes virus-base images in caller-owned memory. Untrusted bytes go through
 * checkBaseImage first, because readBaseRecord then steps from record to record without any bounds
 * checks. When building an image, records are written before writeBaseHeader, which computes the
 * checksum over them. Both directions share one record layout, so decodeRecord, baseRecordSize and
 * writeBaseRecord must change together.
 */
#include "base_format.h"

#include "byte_order.h"
#include "engine_interface.h"

namespace {

bool sameText(const uint8_t* at, const char* text, uint32_t length) {
  for (uint32_t i = 0; i < length; ++i) {
    if (at[i] != static_cast<uint8_t>(text[i])) return false;
  }
  return true;
}

// Reads just the 12 fixed bytes and computes the name and pattern pointers without following them,
// so it may run before the record's full length has been checked.
void decodeRecord(const uint8_t* at, BaseRecord* record) {
  record->kind = at[0];
  record->cure = at[1];
  record->fillByte = at[2];
  record->flags = at[3];
  record->offset = readLe32(at + 4);
  record->nameLength = readLe16(at + 8);
  record->patternLength = readLe16(at + 10);
  record->name = reinterpret_cast<const char*>(at + baseRecordHeaderSize);
  record->pattern = at + baseRecordHeaderSize + record->nameLength;
}

}  // namespace

uint32_t crc32Bytes(const uint8_t* data, uint32_t length) {
  uint32_t crc = 0xFFFFFFFFu;
  for (uint32_t i = 0; i < length; ++i) {
    crc ^= data[i];
    // The subtraction turns the low bit into a mask of all ones or all zeros, applying the
    // reflected polynomial without a branch. Empty input yields 0.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

bool isValidBaseRecord(const BaseRecord& record) {
  if (record.kind != virusKindKnown && record.kind != virusKindModification &&
      record.kind != virusKindSuspicious) {
    return false;
  }
  if (record.cure > baseCureTruncate || record.fillByte > 0xFF) return false;
  if ((record.flags & ~baseFlagFixedOffset) != 0) return false;
  if ((record.flags & baseFlagFixedOffset) == 0 && record.offset != 0) return false;
  if (record.nameLength == 0 || record.nameLength > baseMaxNameLength) return false;
  for (uint32_t i = 0; i < record.nameLength; ++i) {
    uint8_t c = static_cast<uint8_t>(record.name[i]);
    if (c <= 0x20 || c >= 0x7F) return false;
  }
  if (record.patternLength == 0 || record.patternLength > baseMaxPatternLength) return false;
  // With fill byte 0x90, the pattern 90 90 is rejected, while 90 00 passes at its second byte.
  if (record.cure == baseCureFill) {
    for (uint32_t i = 0; i < record.patternLength; ++i) {
      if (record.pattern[i] != record.fillByte) return true;
    }
    return false;
  }
  return true;
}

int32_t checkBaseImage(const uint8_t* image, uint32_t size) {
  if (image == nullptr || size < baseHeaderSize) return -1;
  if (!sameText(image, "IVXR", 4) || !sameText(image + 44, "qolm", 4)) return -1;
  if (readLe16(image + 68) != baseFormatVersion) return -1;
  uint32_t count = readLe32(image + 4);
  uint32_t areaLength = readLe32(image + 8);
  // The subtraction cannot wrap, as size was checked above. The count limit keeps the result
  // within int32_t, where -1 means failure.
  if (areaLength != size - baseHeaderSize || count > 0x7FFFFFFFu) return -1;
  if (crc32Bytes(image + baseHeaderSize, areaLength) != readLe32(image + 12)) return -1;
  uint32_t offset = baseHeaderSize;
  for (uint32_t n = 0; n < count; ++n) {
    if (size - offset < baseRecordHeaderSize) return -1;
    BaseRecord record;
    decodeRecord(image + offset, &record);
    uint32_t length = baseRecordHeaderSize + record.nameLength + record.patternLength;
    // The length test must come first, since isValidBaseRecord reads the name and pattern bytes.
    // Two 16-bit lengths plus 12 cannot overflow, and offset never passes size, so the
    // subtractions stay valid.
    if (size - offset < length || !isValidBaseRecord(record)) return -1;
    offset += length;
  }
  // Bytes left over after the last counted record also make the image corrupt.
  return offset == size ? static_cast<int32_t>(count) : -1;
}

void readBaseRecord(const uint8_t* image, uint32_t* offset, BaseRecord* record) {
  decodeRecord(image + *offset, record);
  *offset += baseRecordSize(*record);
}

uint32_t baseRecordSize(const BaseRecord& record) {
  return baseRecordHeaderSize + record.nameLength + record.patternLength;
}

// Fields are narrowed without checks, so the record should satisfy isValidBaseRecord; out needs
// baseRecordSize bytes, for example 12 + 5 + 16 = 33.
void writeBaseRecord(const BaseRecord& record, uint8_t* out) {
  out[0] = static_cast<uint8_t>(record.kind);
  out[1] = static_cast<uint8_t>(record.cure);
  out[2] = static_cast<uint8_t>(record.fillByte);
  out[3] = static_cast<uint8_t>(record.flags);
  writeLe32(out + 4, record.offset);
  writeLe16(out + 8, record.nameLength);
  writeLe16(out + 10, record.patternLength);
  uint8_t* at = out + baseRecordHeaderSize;
  for (uint32_t i = 0; i < record.nameLength; ++i) *at++ = static_cast<uint8_t>(record.name[i]);
  for (uint32_t i = 0; i < record.patternLength; ++i) *at++ = record.pattern[i];
}

void writeBaseHeader(uint8_t* image, uint32_t recordCount, uint32_t areaLength,
                     uint32_t orderKey) {
  // Clears the header alone, leaving the record area intact for the checksum below.
  for (uint32_t i = 0; i < baseHeaderSize; ++i) image[i] = 0;
  const char* magic = "IVXR";
  const char* second = "qolm";
  for (uint32_t i = 0; i < 4; ++i) {
    image[i] = static_cast<uint8_t>(magic[i]);
    image[44 + i] = static_cast<uint8_t>(second[i]);
  }
  writeLe32(image + 4, recordCount);
  writeLe32(image + 8, areaLength);
  writeLe32(image + 12, crc32Bytes(image + baseHeaderSize, areaLength));
  writeLe16(image + 68, baseFormatVersion);
  writeLe32(image + 70, orderKey);
}
