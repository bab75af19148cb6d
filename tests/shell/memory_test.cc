#include "memory.h"

#include <string.h>

#include <new>

#include <gtest/gtest.h>

namespace {

bool allZero(const unsigned char* p, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (p[i] != 0) return false;
  return true;
}

// Reused memory must come back zeroed from every entry point: dirty a block,
// free it, and allocate the same size again many times over.
TEST(Memory, EveryBlockIsZeroFilledAlsoWhenReused) {
  const size_t sizes[] = {1, 7, 16, 100, 4096, 70000};
  for (size_t size : sizes) {
    for (int round = 0; round < 8; ++round) {
      unsigned char* a = new unsigned char[size];
      ASSERT_NE(a, nullptr);
      EXPECT_TRUE(allZero(a, size)) << "new[] of " << size;
      memset(a, 0xA5, size);
      delete[] a;

      unsigned char* b = static_cast<unsigned char*>(allocZeroed(size));
      ASSERT_NE(b, nullptr);
      EXPECT_TRUE(allZero(b, size)) << "allocZeroed of " << size;
      memset(b, 0x5A, size);
      freeBlock(b);
    }
  }
  struct Record { int a; char text[40]; void* p; };
  Record* r = new Record;
  ASSERT_NE(r, nullptr);
  EXPECT_TRUE(allZero(reinterpret_cast<unsigned char*>(r), sizeof *r));
  delete r;
}

// A delete-expression of a null pointer need not reach the operator at all,
// so the operators are called directly.
TEST(Memory, ReleasingNullIsNoError) {
  ::operator delete(nullptr);
  ::operator delete[](nullptr);
  ::operator delete(nullptr, sizeof(int));
  ::operator delete[](nullptr, sizeof(int));
  ::operator delete(nullptr, std::nothrow);
  ::operator delete[](nullptr, std::nothrow);
  freeBlock(nullptr);
  char* later = static_cast<char*>(allocZeroed(8));
  EXPECT_NE(later, nullptr);
  freeBlock(later);
}

// The replaced operators report exhausted memory as null instead of throwing.
TEST(Memory, FailedAllocationGivesNull) {
  volatile size_t huge = static_cast<size_t>(-1) - 4096;
  EXPECT_EQ(allocZeroed(huge), nullptr);
  EXPECT_EQ(operator new(huge), nullptr);
  EXPECT_EQ(operator new[](huge), nullptr);
  char* later = new char[32];
  EXPECT_NE(later, nullptr);
  delete[] later;
}

}  // namespace
