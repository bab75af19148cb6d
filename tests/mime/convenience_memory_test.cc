// The message wrappers never take exhausted memory for success: a setter or
// a part that could not be made reports -1 and leaves the message as it
// was. Memory is exhausted for real, in a child process whose address space
// may grow only a little and is then used up.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <vector>

#include "codec_test_util.h"
#include "keyword_tables.h"
#include "memory_limit.h"
#include "multipart_message.h"

namespace {

const size_t kHeadroom = 4 << 20;

// Takes every block the allocator still hands out, big ones first.
std::vector<void*> hogMemory() {
  std::vector<void*> blocks;
  blocks.reserve(1 << 16);
  for (size_t size = 1 << 16; size >= 8; size /= 4) {
    while (blocks.size() < blocks.capacity()) {
      void* block = malloc(size);
      if (block == nullptr) break;
      blocks.push_back(block);
    }
  }
  return blocks;
}

TEST(ConvenienceMemory, SettersAndPartsReportWhatTheyCouldNotMake) {
  if (!canMeasureAddressSpace()) GTEST_SKIP() << "no /proc/self/statm";
  EXPECT_TRUE(holdsWithHeadroom(kHeadroom, [] {
    MultipartMessage m;
    MultipartBodyPart part;
    part.SetBody(DwString("text"));
    std::vector<void*> blocks = hogMemory();
    bool held = m.SetSubject(DwString("s")) == -1 && m.SetTo(DwString("a@b")) == -1 &&
                m.SetDate(0) == -1 && m.SetType(kTypeText) == -1 &&
                m.SetCte(kCteBase64) == -1 && m.SetAutomaticFields() == -1 &&
                m.AddBodyPart(part) == -1 && m.SetBodyPart(2, part) == -1;
    held = held && m.NumberOfParts() == 0;
    for (void* block : blocks) free(block);
    // Nothing was half written: the message still composes to nothing.
    return held && m.AsString().IsEmpty();
  }));
}

}  // namespace
