/*
 * Builds ZIP, GZIP and tar images, two test-only formats and repeatable noise as byte strings in
 * memory. The builders join little-endian fields from le16 and le32 with checksums from crc32Of
 * and streams from rawDeflate, and keep nothing between calls. zipLocalOffsets packs the items
 * again just as zipArchive does, so its offsets hold only for an archive built from the same list.
 */
#include "archive_builder.h"

#include <stdio.h>
#include <string.h>
#include <zlib.h>

namespace {

// Low byte first, bits above 16 dropped: 0x12345 gives 45 23. le32 relies on this when it passes
// the whole value for its low half.
std::string le16(uint32_t value) {
  std::string s(2, '\0');
  s[0] = static_cast<char>(value);
  s[1] = static_cast<char>(value >> 8);
  return s;
}

// Takes 30 bytes plus the name, as the extra field is empty; tests add 30 and the name's length to
// reach the data. The CRC is that of the unpacked data.
std::string localHeader(const ZipItem& item, const std::string& packed) {
  return "PK\3\4" + le16(20) + le16(item.flags) + le16(item.deflate ? 8 : 0) + le32(0) +
         le32(crc32Of(item.data)) + le32(static_cast<uint32_t>(packed.size())) +
         le32(static_cast<uint32_t>(item.data.size())) +
         le16(static_cast<uint32_t>(item.name.size())) + le16(0) + item.name;
}

}  // namespace

std::string le32(uint32_t value) { return le16(value) + le16(value >> 16); }

uint32_t crc32Of(const std::string& data) {
  return static_cast<uint32_t>(
      crc32(0L, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

std::string rawDeflate(const std::string& data) {
  z_stream z;
  memset(&z, 0, sizeof z);
  // Negative window bits give a bare deflate stream without zlib's header and trailer, as ZIP and
  // gzip need.
  deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  // Room for the whole stream, so that a single call with Z_FINISH can end it.
  std::string out(deflateBound(&z, static_cast<uLong>(data.size())) + 16, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(&out[0]);
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

std::vector<size_t> zipLocalOffsets(const std::vector<ZipItem>& items) {
  std::vector<size_t> offsets;
  size_t at = 0;
  for (const ZipItem& item : items) {
    offsets.push_back(at);
    std::string packed = item.deflate ? rawDeflate(item.data) : item.data;
    at += localHeader(item, packed).size() + packed.size();
  }
  return offsets;
}

std::string zipArchive(const std::vector<ZipItem>& items) {
  std::string body;
  std::string directory;
  for (const ZipItem& item : items) {
    std::string packed = item.deflate ? rawDeflate(item.data) : item.data;
    // Taken before the append, so it is where this item's local header starts.
    uint32_t offset = static_cast<uint32_t>(body.size());
    body += localHeader(item, packed) + packed;
    directory += "PK\1\2" + le16(20) + le16(20) + le16(item.flags) + le16(item.deflate ? 8 : 0) +
                 le32(0) + le32(crc32Of(item.data)) + le32(static_cast<uint32_t>(packed.size())) +
                 le32(static_cast<uint32_t>(item.data.size())) +
                 le16(static_cast<uint32_t>(item.name.size())) + le16(0) + le16(0) + le16(0) +
                 le16(0) + le32(0) + le32(offset) + item.name;
  }
  std::string end = "PK\5\6" + le16(0) + le16(0) + le16(static_cast<uint32_t>(items.size())) +
                    le16(static_cast<uint32_t>(items.size())) +
                    le32(static_cast<uint32_t>(directory.size())) +
                    le32(static_cast<uint32_t>(body.size())) + le16(0);
  return body + directory + end;
}

std::string gzipData(const std::string& data, const std::string& name, bool headerCrc, bool badCrc) {
  uint8_t flags = static_cast<uint8_t>((name.empty() ? 0 : 8) | (headerCrc ? 2 : 0));
  std::string header = std::string("\x1f\x8b\x08", 3) + static_cast<char>(flags) + le32(0) +
                       std::string("\0\3", 2);
  if (!name.empty()) header += name + std::string(1, '\0');
  // Covers all header bytes so far, the name and its NUL included, so it must be added last. The
  // nonzero XOR makes the value differ from the right one.
  if (headerCrc) header += le16((crc32Of(header) & 0xFFFF) ^ (badCrc ? 0x5555 : 0));
  return header + rawDeflate(data) + le32(crc32Of(data)) + le32(static_cast<uint32_t>(data.size()));
}

std::string tarArchive(const std::vector<TarItem>& items) {
  std::string out;
  for (const TarItem& item : items) {
    std::string h(512, '\0');
    std::string name = item.name;
    if (name.size() > 100) {
      // ustar splits a long path at a '/' into prefix and name.
      size_t cut = name.rfind('/', name.size() - 1);
      // A 180-byte path with its last '/' at 90 puts 90 bytes here and leaves 89 for the name; the
      // '/' itself is not stored.
      memcpy(&h[345], name.data(), cut);
      name = name.substr(cut + 1);
    }
    memcpy(&h[0], name.data(), name.size());
    snprintf(&h[100], 8, "%07o", 0644);
    snprintf(&h[108], 8, "%07o", 0);
    snprintf(&h[116], 8, "%07o", 0);
    snprintf(&h[124], 12, "%011o", static_cast<unsigned>(item.data.size()));
    snprintf(&h[136], 12, "%011o", 0);
    h[156] = item.type;
    memcpy(&h[257], "ustar\0" "00", 8);
    // The checksum is defined with its own field read as blanks, so this comes after every other
    // field and before the sum.
    memset(&h[148], ' ', 8);
    unsigned sum = 0;
    for (unsigned char c : h) sum += c;
    snprintf(&h[148], 8, "%06o", sum);
    // Pads to a 512-byte block: 23 bytes get 489 more, while 0 or 512 get none.
    out += h + item.data + std::string((512 - item.data.size() % 512) % 512, '\0');
  }
  return out + std::string(1024, '\0');
}

std::string testContainer(uint32_t type, uint32_t openAnswer, const std::string& kind,
                          const std::vector<TestEntry>& entries) {
  std::string name = kind.substr(0, 16);
  std::string out = "VXCT" + le32(type) + le32(openAnswer) +
                    le32(static_cast<uint32_t>(entries.size())) + name +
                    std::string(16 - name.size(), '\0');
  for (const TestEntry& e : entries) {
    out += le32(e.nextAnswer) + le32(e.scanAnswer) + le32(e.unpackedSize) + le32(e.packedSize) +
           le32(static_cast<uint32_t>(e.name.size())) + e.name +
           le32(static_cast<uint32_t>(e.data.size())) + e.data;
  }
  return out;
}

std::string testPacked(const std::string& data) {
  std::string out = "VXPK" + le32(static_cast<uint32_t>(data.size()));
  for (char c : data) out += static_cast<char>(c ^ 0x5A);
  return out;
}

std::string randomBytes(size_t length, uint32_t seed) {
  std::string out(length, '\0');
  // Adding 1 gives seed 0 a nonzero start; the shifts and XORs below would never leave 0.
  uint32_t x = seed * 2654435761u + 1;
  for (char& c : out) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x >> 24);
  }
  return out;
}
