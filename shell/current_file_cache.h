// The current-file cache: the file being scanned stays open while the engine
// opens and closes it again and again.
//
// The scan task opens its object through the cache before it calls the
// engine and releases the cache when the engine is done. While the cache is
// active, the engine's opens of that name in the cached mode get the cached
// handle and its closes only rewind it; an open in another mode, and any
// create, rename or unlink of the name, close the cached handle first, so
// that the engine can rewrite, replace or remove the file (an in-memory file
// can be open only once). Handles go through the host file services
// (host_services.h), so they may be in-memory handles, the window file or
// descriptors. The cache owns the handle it holds and closes it for real on
// release. Without its path buffer (no memory at start) it caches nothing.
// One static object; a forked child has its own copy.
#ifndef VEXOR_SHELL_CURRENT_FILE_CACHE_H
#define VEXOR_SHELL_CURRENT_FILE_CACHE_H

#include <stdint.h>

enum {
  kCachedPathSize = 1026,
  kCachedPathMax = kCachedPathSize - 1,  // characters remembered
};

class CurrentFileCache {
 public:
  // Allocates the path buffer.
  CurrentFileCache();
  ~CurrentFileCache();
  CurrentFileCache(const CurrentFileCache&) = delete;
  CurrentFileCache& operator=(const CurrentFileCache&) = delete;

  // Becomes active for the path and opens it for reading through
  // hostOpenFile, which notes the handle here. The handle, or -1 (nothing
  // cached) when the open fails or the path is longer than the cache keeps.
  // A handle still held from an earlier object is released first.
  int32_t open(const char* path);
  // Active: when the name is the remembered path, mode and handle are
  // remembered (a failed open, -1, notes nothing).
  void noteOpen(const char* name, uint32_t mode, int32_t handle);
  // Active: 1 when the handle held is for exactly this name and mode. For
  // the same name in another mode the held handle is dropped and the path
  // remembered again, so that the open that follows is noted; 0.
  int matches(const char* name, uint32_t mode);
  // Active, holding a handle for this name: the path is forgotten first, so
  // that the close through hostCloseFile is real; the handle becomes -1.
  void dropIfNamed(const char* name);
  // Active: 1 when the handle is the one held and a path is remembered; the
  // file is rewound instead of closed. Else 0.
  int rewindIfCached(int32_t handle);
  // Inactive, path forgotten, a held handle closed for real.
  void release();

  char* path;        // kCachedPathSize bytes; empty: none remembered
  uint32_t mode;
  int32_t handle;    // -1: none held
  uint32_t active;

 private:
  bool holds(const char* name) const;
  void remember(const char* name);
};

// The process's cache.
extern CurrentFileCache* currentFileCache;

// dropIfNamed on the process's cache, when it has one: before the name is
// created, renamed or removed.
void dropCachedFile(const char* name);

#endif
