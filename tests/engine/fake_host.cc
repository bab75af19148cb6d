/*
 * Starts the engine for a test, restores its global bounds afterwards and builds base files in
 * memory. makeBase leaves room for the header, appends the encoded records and writes the header
 * last, as it needs their count and total size. An EngineBounds must be made before a test changes
 * a bound.
 */
#include "fake_host.h"

#include <gtest/gtest.h>

#include "base_format.h"
#include "byte_source.h"
#include "containers.h"
#include "engine_module.h"

// A constructor cannot use ASSERT_NE, which returns, so a failed start is recorded and the test
// goes on.
FakeHost::FakeHost() { EXPECT_NE(start(VEXOR_InitDll), 0xFFFFFFFFu); }

EngineBounds::EngineBounds()
    : nesting(engineMaxNesting),
      objects(engineMaxObjects),
      unpacked(engineMaxUnpackedBytes),
      tempSpace(engineMaxTempSpace),
      memoryLimit(engineMemoryExtractLimit),
      extractLimit(engineMaxExtractSize) {}

EngineBounds::~EngineBounds() {
  engineMaxNesting = nesting;
  engineMaxObjects = objects;
  engineMaxUnpackedBytes = unpacked;
  engineMaxTempSpace = tempSpace;
  engineMemoryExtractLimit = memoryLimit;
  engineMaxExtractSize = extractLimit;
}

std::string makeBase(const std::vector<TestRecord>& records, uint32_t orderKey) {
  std::string image(baseHeaderSize, '\0');
  for (const TestRecord& r : records) {
    // A negative offset means no fixed place; 0 is a real one and sets the flag.
    BaseRecord record{r.kind, r.cure, r.fill, r.offset >= 0 ? baseFlagFixedOffset : 0u,
                      r.offset >= 0 ? static_cast<uint32_t>(r.offset) : 0u,
                      r.name.data(), static_cast<uint32_t>(r.name.size()),
                      reinterpret_cast<const uint8_t*>(r.pattern.data()),
                      static_cast<uint32_t>(r.pattern.size())};
    std::string encoded(baseRecordSize(record), '\0');
    writeBaseRecord(record, reinterpret_cast<uint8_t*>(&encoded[0]));
    image += encoded;
  }
  writeBaseHeader(reinterpret_cast<uint8_t*>(&image[0]), static_cast<uint32_t>(records.size()),
                  static_cast<uint32_t>(image.size() - baseHeaderSize), orderKey);
  return image;
}
