#include "id_sources.h"

#include <unistd.h>

uint32_t uniqueIdCounter = 0;

uint32_t nextUniqueId() { return ++uniqueIdCounter; }

// Carta's form: 16807 times each 16-bit half of the seed, recombined and
// folded by 2^31 = 1 (mod 2^31 - 1), so no product exceeds 32 bits.
uint32_t parkMillerNext(uint32_t* seed) {
  uint32_t low = 16807 * (*seed & 0xFFFF);
  uint32_t high = 16807 * (*seed >> 16);
  low += (high & 0x7FFF) << 16;
  low += high >> 15;
  low = (low & 0x7FFFFFFF) + (low >> 31);
  *seed = low;
  return low;
}

pid_t processId() { return getpid(); }

int hostName(char* buffer, size_t size) {
  if (buffer == nullptr || size == 0) return -1;
  int result = gethostname(buffer, size);
  // A cut name need not carry its NUL.
  buffer[size - 1] = '\0';
  return result;
}
