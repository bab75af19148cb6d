// The fixture of the MIME tests that run out of memory for real: a text far
// larger than the headroom its checks get (memory_limit.h), and the test
// skipped where the address space cannot be measured.
#ifndef VEXOR_TESTS_MIME_LARGE_TEXT_FIXTURE_H
#define VEXOR_TESTS_MIME_LARGE_TEXT_FIXTURE_H

#include <stddef.h>

#include <gtest/gtest.h>

#include "dw_string.h"
#include "memory_limit.h"

const size_t kMegabyte = 1 << 20;
const size_t kLargeSize = 8 * kMegabyte;
// Too little for a copy of the large text.
const size_t kTightHeadroom = 4 * kMegabyte;

class LargeTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!canMeasureAddressSpace()) GTEST_SKIP() << "no /proc/self/statm";
    large_ = DwString(kLargeSize, 'x');
    ASSERT_EQ(large_.Length(), kLargeSize);
  }

  DwString large_;  // kLargeSize bytes of "x"
};

#endif
