/*
 * Wraps the host's service table in typed functions for memory, files and reports. Each call looks
 * its service up by index and passes the current context first, with pointers turned into 32-bit
 * words. The table and context are shared state: setHostServices must succeed before the wrappers
 * can reach the host, and setHostContext applies to the calls that follow it.
 */
#include "host_services.h"

namespace {

// Kept by pointer, not copied, so the host's table must stay in place while the engine is used.
const HostServiceEntry* serviceTable;
uint32_t serviceCount;
uint32_t hostContext;

HostServiceFunction service(uint32_t index) {
  if (serviceTable == nullptr || index >= serviceCount) return nullptr;
  return serviceTable[index].function;
}

// A missing service answers -1, which callers handle like a failed call.
int32_t call1(uint32_t index, uint32_t a) {
  HostServiceFunction f = service(index);
  return f == nullptr ? -1 : f(hostContext, a);
}

int32_t call2(uint32_t index, uint32_t a, uint32_t b) {
  HostServiceFunction f = service(index);
  return f == nullptr ? -1 : f(hostContext, a, b);
}

}  // namespace

bool setHostServices(const HostServiceEntry* table, uint32_t count) {
  // A shorter table is refused and the former one stays; a longer one is accepted.
  if (table == nullptr || count < hostServiceCount) return false;
  serviceTable = table;
  serviceCount = count;
  return true;
}

void setHostContext(uint32_t context) { hostContext = context; }

void* engineAlloc(uint32_t size) {
  // Zero bytes become one, so that an empty request still gets a block of its own.
  int32_t block = call1(hostServiceAlloc, size == 0 ? 1 : size);
  // Compared with exact values, not with "less than zero": a block at 0x80001000 is negative as a
  // signed word and yet valid.
  if (block == -1 || block == 0) return nullptr;
  return enginePointer<void>(static_cast<uint32_t>(block));
}

void* engineAllocArray(uint32_t count, uint32_t size) {
  // Refuses a product that would wrap. For 16-byte items the largest count is 268435455; one more
  // would multiply to 0 and yield a tiny block.
  if (size != 0 && count > 0xFFFFFFFFu / size) return nullptr;
  return engineAlloc(count * size);
}

void engineFree(void* block) {
  if (block != nullptr) call1(hostServiceFree, engineWord(block));
}

int32_t hostOpen(const char* name, uint32_t mode) {
  return call2(hostServiceOpenFile, engineWord(name), mode);
}

int32_t hostClose(int32_t handle) {
  return call1(hostServiceCloseFile, static_cast<uint32_t>(handle));
}

int32_t hostRead(int32_t handle, void* buffer, uint32_t length) {
  HostServiceFunction f = service(hostServiceReadFile);
  // Zero reads as the end of the file, so readSource returns what it has so far and does not mark
  // a failure.
  if (f == nullptr) return 0;
  return f(hostContext, static_cast<uint32_t>(handle), engineWord(buffer), length);
}

int32_t hostWrite(int32_t handle, const void* buffer, uint32_t length) {
  HostServiceFunction f = service(hostServiceWriteFile);
  // Zero differs from any non-empty length, so a caller that compares the two sees a failed write.
  if (f == nullptr) return 0;
  return f(hostContext, static_cast<uint32_t>(handle), engineWord(buffer), length);
}

int32_t hostSeek(int32_t handle, uint32_t offset) {
  return call2(hostServiceSeekSet, static_cast<uint32_t>(handle), offset);
}

int32_t hostLength(int32_t handle) {
  return call1(hostServiceFileLength, static_cast<uint32_t>(handle));
}

int32_t hostTruncate(int32_t handle, uint32_t size) {
  return call2(hostServiceTruncateFile, static_cast<uint32_t>(handle), size);
}

int32_t hostUnlink(const char* name) {
  return call1(hostServiceUnlinkFile, engineWord(name));
}

int32_t hostMakeTemp(char* path) {
  return call1(hostServiceMakeTempFile, engineWord(path));
}

bool hostCheckPacked(const char* name) {
  // The host counts the question as one unpack level; the words after the
  // context are not read by it.
  HostServiceFunction f = service(hostServiceQueryCheckPacked);
  return f != nullptr && f(hostContext, engineWord(name), 0u, 0u) != 0;
}

void hostReportVirus(const char* name, uint32_t kind) {
  call2(hostServiceReportVirus, engineWord(name), kind);
}

bool hostMayCure() {
  int32_t answer = call1(hostServiceQueryEvent, 0);
  // Needs a definite yes: -1, also the answer for a missing service, means no.
  return answer != 0 && answer != -1;
}

// Cuts the text to fit and ends it: with size 8 and length 10, seven characters and the terminator
// are written. `from` needs no terminator of its own, as length bounds the copy.
void copyText(char* to, uint32_t size, const char* from, uint32_t length) {
  // With no room even for the terminator nothing is written; size - 1 would wrap below.
  if (size == 0) return;
  if (length > size - 1) length = size - 1;
  copyBytes(to, from, length);
  to[length] = '\0';
}
