// What the freestanding module needs from a C and C++ runtime: the byte
// functions that the compiler and zlib call, zlib's default allocator routed
// to the host, the pure-virtual trap and the DLL entry point. Built only
// into the module, so that its import table stays empty.
#include <stddef.h>
#include <stdint.h>

#include "host_services.h"

extern "C" {

void* memcpy(void* to, const void* from, size_t count) {
  uint8_t* d = static_cast<uint8_t*>(to);
  const uint8_t* s = static_cast<const uint8_t*>(from);
  for (size_t i = 0; i < count; ++i) d[i] = s[i];
  return to;
}

void* memmove(void* to, const void* from, size_t count) {
  uint8_t* d = static_cast<uint8_t*>(to);
  const uint8_t* s = static_cast<const uint8_t*>(from);
  if (d < s) {
    for (size_t i = 0; i < count; ++i) d[i] = s[i];
  } else {
    for (size_t i = count; i-- > 0;) d[i] = s[i];
  }
  return to;
}

void* memset(void* to, int value, size_t count) {
  uint8_t* d = static_cast<uint8_t*>(to);
  for (size_t i = 0; i < count; ++i) d[i] = static_cast<uint8_t>(value);
  return to;
}

int memcmp(const void* a, const void* b, size_t count) {
  const uint8_t* x = static_cast<const uint8_t*>(a);
  const uint8_t* y = static_cast<const uint8_t*>(b);
  for (size_t i = 0; i < count; ++i) {
    if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
  }
  return 0;
}

size_t strlen(const char* text) {
  size_t n = 0;
  while (text[n] != '\0') ++n;
  return n;
}

// zlib's own allocator, used only when a stream has none set.
void* malloc(size_t size) { return engineAlloc(static_cast<uint32_t>(size)); }
void* calloc(size_t count, size_t size) {
  return engineAllocArray(static_cast<uint32_t>(count), static_cast<uint32_t>(size));
}
void free(void* block) { engineFree(block); }

// A pure virtual call cannot happen with complete format objects; should it,
// the host gets an answer rather than a jump to nowhere.
void __cxa_pure_virtual() {}

int __stdcall DllMainCRTStartup(void*, uint32_t, void*) { return 1; }

}
