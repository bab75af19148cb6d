// The engine's side of the host service table.
//
// The engine reaches the host only through the table handed to its
// initialiser; these wrappers pass each service exactly its argument words,
// with the context word of the operation being served first. A service that
// the table lacks answers -1 (0 for reads and writes, which report the count
// moved). Blocks from engineAlloc are zero-filled and belong to the caller,
// who returns them with engineFree; a failed allocation is a null pointer.
#ifndef VEXOR_ENGINE_HOST_SERVICES_H
#define VEXOR_ENGINE_HOST_SERVICES_H

#include <stdint.h>

#include "engine_interface.h"

// Installs the table (count rows); false when it is missing or too short.
bool setHostServices(const HostServiceEntry* table, uint32_t count);
// The context word handed back to the host: the scan task, or 0.
void setHostContext(uint32_t context);

void* engineAlloc(uint32_t size);
// Allocation of count * size bytes; null also when the product overflows.
void* engineAllocArray(uint32_t count, uint32_t size);
void engineFree(void* block);

int32_t hostOpen(const char* name, uint32_t mode);
int32_t hostClose(int32_t handle);
// Bytes moved; 0 or -1 when nothing moved.
int32_t hostRead(int32_t handle, void* buffer, uint32_t length);
int32_t hostWrite(int32_t handle, const void* buffer, uint32_t length);
int32_t hostSeek(int32_t handle, uint32_t offset);
int32_t hostLength(int32_t handle);
int32_t hostTruncate(int32_t handle, uint32_t size);
int32_t hostUnlink(const char* name);
// A new temporary disk file: its descriptor and its path in `path`
// (hostTempPathSize bytes), or -1 when the host refuses.
int32_t hostMakeTemp(char* path);
// Whether the host wants packed files looked into.
bool hostCheckPacked(const char* name);
void hostReportVirus(const char* name, uint32_t kind);
// Whether the host allows the engine to cure the current object.
bool hostMayCure();

// Byte helpers; the compiler's built-ins, supplied by the module itself in
// the freestanding build.
inline void copyBytes(void* to, const void* from, uint32_t count) {
  if (count != 0) __builtin_memcpy(to, from, count);
}
inline void fillBytes(void* to, uint8_t value, uint32_t count) {
  if (count != 0) __builtin_memset(to, value, count);
}
inline bool sameBytes(const void* a, const void* b, uint32_t count) {
  return count == 0 || __builtin_memcmp(a, b, count) == 0;
}
inline uint32_t textLength(const char* text) {
  return static_cast<uint32_t>(__builtin_strlen(text));
}
// Copies at most size - 1 bytes of text and a terminating NUL.
void copyText(char* to, uint32_t size, const char* from, uint32_t length);

#endif
