// The virus-base file format, shared by the engine and the base tool.
//
// A base file starts with an 80-byte header: "IVXR" at 0, the record count
// (u32) at 4, the length of the record area (u32) at 8 and its CRC-32 (u32)
// at 12, "qolm" at 44, the format version (u16, 1) at 68 and the order key
// (u32, low 15 bits used by the host) at 70; every other header byte is 0.
// The record area follows at byte 80 and ends the file. A record is
//   u8 kind (1 known, 2 modification, 4 suspicious), u8 cure (0 incurable,
//   1 fill, 2 truncate), u8 fill byte, u8 flags (1: fixed offset),
//   u32 offset, u16 name length, u16 pattern length, name, pattern.
// Cures rewrite the object in place: "fill" overwrites the matched bytes
// with the fill byte (the pattern must hold another byte, so that the
// object becomes clean), "truncate" cuts the object off where the match
// starts. Nothing here allocates; records point into the caller's image.
#ifndef VEXOR_ENGINE_BASE_FORMAT_H
#define VEXOR_ENGINE_BASE_FORMAT_H

#include <stdint.h>

const uint32_t baseHeaderSize = 80;
const uint32_t baseFormatVersion = 1;
const uint32_t baseRecordHeaderSize = 12;
const uint32_t baseMaxNameLength = 127;
const uint32_t baseMaxPatternLength = 4096;
const uint32_t baseMaxFileSize = 64u << 20;

enum BaseCure : uint32_t { baseCureNone = 0, baseCureFill = 1, baseCureTruncate = 2 };
const uint32_t baseFlagFixedOffset = 1;

struct BaseRecord {
  uint32_t kind;              // virusKind... of the engine interface
  uint32_t cure;              // BaseCure
  uint32_t fillByte;
  uint32_t flags;
  uint32_t offset;            // where the pattern must start, with the flag
  const char* name;           // not NUL-terminated
  uint32_t nameLength;
  const uint8_t* pattern;
  uint32_t patternLength;
};

// Whether a record is one the engine accepts: a known kind and cure, a name
// of printable characters without blanks, lengths within the limits, no
// offset without the flag, a fill cure that changes the pattern.
bool isValidBaseRecord(const BaseRecord& record);

// Checks a whole base image: header, lengths, CRC and every record. Returns
// the number of records, or -1 when the image is corrupt or truncated.
int32_t checkBaseImage(const uint8_t* image, uint32_t size);

// Reads the record at *offset of a checked image and advances *offset.
void readBaseRecord(const uint8_t* image, uint32_t* offset, BaseRecord* record);

// The encoded length of a record, and its encoding into `out`.
uint32_t baseRecordSize(const BaseRecord& record);
void writeBaseRecord(const BaseRecord& record, uint8_t* out);
// The header for a record area that is already in place behind it.
void writeBaseHeader(uint8_t* image, uint32_t recordCount, uint32_t areaLength,
                     uint32_t orderKey);

uint32_t crc32Bytes(const uint8_t* data, uint32_t length);

#endif
