/*
 * Checks the sources that generated identifiers draw on: a global counter, a Park-Miller random
 * step, the process id and the host name. The random step is compared with plain 64-bit
 * arithmetic, and the system values with the calls of the platform. The counter is shared by the
 * whole process, so its test saves and restores it.
 */
#include "id_sources.h"

#include <string.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

TEST(IdSources, UniqueIdsCountFromOne) {
  uint32_t saved = uniqueIdCounter;
  uniqueIdCounter = 0;
  EXPECT_EQ(nextUniqueId(), 1u);
  EXPECT_EQ(nextUniqueId(), 2u);
  EXPECT_EQ(nextUniqueId(), 3u);
  EXPECT_EQ(uniqueIdCounter, 3u);
  uniqueIdCounter = saved;
}

// The product of 16807 and a 32-bit seed needs more than 32 bits, so it is formed in 64 before the
// remainder is taken.
uint32_t exactStep(uint32_t seed) {
  return static_cast<uint32_t>(uint64_t{16807} * seed % 2147483647u);
}

TEST(IdSources, ParkMillerStepIsTheExactProductModulo) {
  uint32_t seed = 1;
  EXPECT_EQ(parkMillerNext(&seed), 16807u);
  EXPECT_EQ(seed, 16807u);

  const uint32_t edges[] = {2, 0xFFFF, 0x10000, 127773, 127774, 0x7FFFFFFEu, 0x40000000u};
  for (uint32_t s : edges) {
    uint32_t state = s;
    EXPECT_EQ(parkMillerNext(&state), exactStep(s)) << s;
  }
  for (uint32_t s = 1; s < 0x7FFFFFFFu - 40009; s += 40009 * 7 + 1) {
    uint32_t state = s;
    ASSERT_EQ(parkMillerNext(&state), exactStep(s)) << s;
  }
  // The published check value: the 10000th state from seed 1.
  seed = 1;
  for (int i = 0; i < 10000; ++i) parkMillerNext(&seed);
  EXPECT_EQ(seed, 1043618065u);
  // Seeds outside the generator's range give some value, without overflow.
  for (uint32_t s : {0u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}) {
    uint32_t state = s;
    EXPECT_LE(parkMillerNext(&state), 0x80000000u);
  }
}

TEST(IdSources, ProcessIdAndHostName) {
  EXPECT_EQ(processId(), getpid());

  char want[256] = {};
  ASSERT_EQ(gethostname(want, sizeof want - 1), 0);
  char name[256];
  // Filled with nonzero bytes, so the terminator must come from hostName itself.
  memset(name, 'x', sizeof name);
  EXPECT_EQ(hostName(name, sizeof name), 0);
  EXPECT_STREQ(name, want);

  // A cut name still ends inside the buffer.
  char tiny[2];
  memset(tiny, 'x', sizeof tiny);
  hostName(tiny, sizeof tiny);
  EXPECT_EQ(tiny[1], '\0');
  EXPECT_EQ(hostName(nullptr, 10), -1);
  EXPECT_EQ(hostName(tiny, 0), -1);
}

}  // namespace
