// Little-endian words in byte buffers, unaligned; used by the engine's file
// formats, the base tool and the version stamp tool.
#ifndef VEXOR_ENGINE_BYTE_ORDER_H
#define VEXOR_ENGINE_BYTE_ORDER_H

#include <stdint.h>

inline uint16_t readLe16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

inline uint32_t readLe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

inline uint64_t readLe64(const uint8_t* p) {
  return readLe32(p) | (static_cast<uint64_t>(readLe32(p + 4)) << 32);
}

inline void writeLe16(uint8_t* p, uint32_t value) {
  p[0] = static_cast<uint8_t>(value);
  p[1] = static_cast<uint8_t>(value >> 8);
}

inline void writeLe32(uint8_t* p, uint32_t value) {
  writeLe16(p, value);
  writeLe16(p + 2, value >> 16);
}

#endif
