/*
 * Keeps one path with its open mode and handle, and answers host opens and closes by comparing
 * them with these. open() sets the path, the host's open reports back through noteOpen(), and
 * matches() and rewindIfCached() then decide whether later calls reuse the handle. An empty path
 * or a handle of -1 turns reuse off, so dropIfNamed() and release() clear state before they call
 * the host's close.
 */
#include "current_file_cache.h"

#include <string.h>

#include "host_services.h"
#include "memory.h"

namespace {

CurrentFileCache processFileCache;

}  // namespace

CurrentFileCache* currentFileCache = &processFileCache;

CurrentFileCache::CurrentFileCache()
    : path(static_cast<char*>(allocZeroed(kCachedPathSize))), mode(0), handle(-1), active(0) {}

CurrentFileCache::~CurrentFileCache() {
  freeBlock(path);
  path = nullptr;
}

bool CurrentFileCache::holds(const char* name) const {
  return active && handle != -1 && path != nullptr && path[0] != '\0' && name != nullptr &&
         strcmp(path, name) == 0;
}

void CurrentFileCache::remember(const char* name) {
  strncpy(path, name, kCachedPathMax);
  path[kCachedPathMax] = '\0';
}

int32_t CurrentFileCache::open(const char* name) {
  release();
  // A name cut to fit would never match the engine's opens, and the handle
  // would never be closed.
  if (path == nullptr || name == nullptr || strlen(name) > kCachedPathMax) return -1;
  // Both must be set before the host call, since noteOpen() ignores a handle that arrives while
  // inactive or under another name.
  active = 1;
  remember(name);
  return hostOpenFile(0, name, hostOpenRead);
}

void CurrentFileCache::noteOpen(const char* name, uint32_t openMode, int32_t openHandle) {
  if (!active || openHandle == -1 || path == nullptr || path[0] == '\0' || name == nullptr ||
      strcmp(path, name) != 0) {
    return;
  }
  mode = openMode;
  handle = openHandle;
}

int CurrentFileCache::matches(const char* name, uint32_t openMode) {
  if (!holds(name)) return 0;
  if (mode == openMode) return 1;
  dropIfNamed(name);
  remember(name);
  return 0;
}

void CurrentFileCache::dropIfNamed(const char* name) {
  if (!holds(name)) return;
  path[0] = '\0';
  hostCloseFile(0, handle);
  handle = -1;
}

int CurrentFileCache::rewindIfCached(int32_t openHandle) {
  if (!active || openHandle == -1 || openHandle != handle || path == nullptr || path[0] == '\0') return 0;
  hostRewindFile(0, openHandle);
  return 1;
}

void CurrentFileCache::release() {
  active = 0;
  if (path != nullptr) path[0] = '\0';
  if (handle != -1) {
    int32_t held = handle;
    // Cleared before the close, so that rewindIfCached() cannot take this handle for the held one.
    handle = -1;
    hostCloseFile(0, held);
  }
}

void dropCachedFile(const char* name) {
  if (currentFileCache != nullptr) currentFileCache->dropIfNamed(name);
}
