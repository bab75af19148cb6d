// Containers built in memory for the engine's tests, with the knobs needed
// to damage them on purpose.
#ifndef VEXOR_TESTS_ENGINE_ARCHIVE_BUILDER_H
#define VEXOR_TESTS_ENGINE_ARCHIVE_BUILDER_H

#include <stdint.h>

#include <string>
#include <vector>

struct ZipItem {
  std::string name;
  std::string data;
  bool deflate = false;
  uint16_t flags = 0;
};
std::string zipArchive(const std::vector<ZipItem>& items);
// Offsets of each item's local header in zipArchive's output.
std::vector<size_t> zipLocalOffsets(const std::vector<ZipItem>& items);

std::string rawDeflate(const std::string& data);
uint32_t crc32Of(const std::string& data);

// A gzip member; with headerCrc the FHCRC field (right or, with badCrc,
// wrong).
std::string gzipData(const std::string& data, const std::string& name, bool headerCrc = false,
                     bool badCrc = false);

struct TarItem {
  std::string name;
  std::string data;
  char type = '0';
};
std::string tarArchive(const std::vector<TarItem>& items);

struct TestEntry {
  uint32_t nextAnswer;
  uint32_t scanAnswer;
  uint32_t unpackedSize;
  uint32_t packedSize;
  std::string name;
  std::string data;
};
std::string testContainer(uint32_t type, uint32_t openAnswer, const std::string& kind,
                          const std::vector<TestEntry>& entries);
std::string testPacked(const std::string& data);

std::string le32(uint32_t value);
// Random bytes from a fixed seed.
std::string randomBytes(size_t length, uint32_t seed);

#endif
