#include "dir_search.h"

#include <dirent.h>
#include <fnmatch.h>
#include <string.h>
#include <sys/stat.h>

#include "file_io.h"
#include "text_utils.h"

// Directory, '/', entry name and the NUL.
enum { kFullPathSize = 1026 };

struct DirSearch {
  struct dirent* entry;  // the current entry; its name lives in the stream
  char pattern[kPathSize];
  char directory[kPathSize];
  char fullPath[kFullPathSize];
  int isLink;
  int64_t size;   // -1 when unknown
  int ownMode;    // from lstat, -1 when unknown
  int finalMode;  // the target's for a symbolic link, else ownMode
};

static DIR* searchStream(intptr_t handle) {
  return reinterpret_cast<DIR*>(handle);
}

// Splits the search path at its last '/'; 0 when it is longer than a path.
static int splitSearchPath(DirSearch* search, const char* path) {
  size_t length = strlen(path);
  if (length >= kPathSize) return 0;
  const char* slash = strrchr(path, '/');
  if (slash == nullptr) {
    memcpy(search->directory, "./", 3);
    memcpy(search->pattern, path, length + 1);
    return 1;
  }
  size_t directoryLength = slash == path ? 1 : static_cast<size_t>(slash - path);
  memcpy(search->directory, path, directoryLength);
  search->directory[directoryLength] = '\0';
  memcpy(search->pattern, slash + 1, length - static_cast<size_t>(slash - path));
  return 1;
}

// Makes the entry the current one; 0 when its full path does not fit, since
// a cut name would describe some other file.
static int fillEntry(DirSearch* search, struct dirent* entry) {
  size_t directoryLength = strlen(search->directory);
  size_t nameLength = strlen(entry->d_name);
  size_t slash = search->directory[directoryLength - 1] == '/' ? 0 : 1;
  if (directoryLength + slash + nameLength >= kFullPathSize) return 0;
  memcpy(search->fullPath, search->directory, directoryLength);
  if (slash) search->fullPath[directoryLength] = '/';
  memcpy(search->fullPath + directoryLength + slash, entry->d_name, nameLength + 1);

  search->entry = entry;
  search->isLink = 0;
  search->size = -1;
  search->ownMode = -1;
  search->finalMode = -1;
  struct stat st;
  if (lstat(search->fullPath, &st) != 0) return 1;
  search->size = st.st_size;
  search->ownMode = static_cast<int>(st.st_mode);
  search->finalMode = search->ownMode;
  if (S_ISLNK(st.st_mode)) {
    search->isLink = 1;
    if (stat(search->fullPath, &st) == 0) {
      search->finalMode = static_cast<int>(st.st_mode);
      search->size = st.st_size;
    }
  }
  return 1;
}

// Reads on to the next entry that matches and can be named; 0 at the end
// (a read error ends the search as well).
static int readMatchingEntry(DIR* stream, DirSearch* search) {
  for (;;) {
    struct dirent* entry = readdir(stream);
    if (entry == nullptr) return 0;
    if (fnmatch(search->pattern, entry->d_name, FNM_NOESCAPE) == 0 && fillEntry(search, entry)) return 1;
  }
}

static int endSearch(DIR* stream, DirSearch* search) {
  int result = closedir(stream);
  if (openFileCount > 0) --openFileCount;
  delete search;
  return result == 0 ? 0 : -1;
}

intptr_t findFirstFile(const char* path, DirSearch** search) {
  if (search == nullptr) return kNoSearch;
  *search = nullptr;
  if (path == nullptr || openFileCount >= openFileLimit) return kNoSearch;
  DirSearch* record = new DirSearch;
  if (record == nullptr) return kNoSearch;
  if (!splitSearchPath(record, path)) {
    delete record;
    return kNoSearch;
  }
  DIR* stream = opendir(record->directory);
  if (stream == nullptr) {
    delete record;
    return kNoSearch;
  }
  ++openFileCount;
  int found = readMatchingEntry(stream, record);
  while (found && isDotEntry(record)) found = readMatchingEntry(stream, record);
  if (!found) {
    endSearch(stream, record);
    return kNoSearch;
  }
  *search = record;
  return reinterpret_cast<intptr_t>(stream);
}

int findNextFile(intptr_t handle, DirSearch* search) {
  if (handle == kNoSearch || search == nullptr) return -1;
  if (readMatchingEntry(searchStream(handle), search)) return 0;
  endSearch(searchStream(handle), search);
  return -1;
}

int findClose(intptr_t handle, DirSearch* search) {
  if (handle == kNoSearch) return 0;
  return endSearch(searchStream(handle), search);
}

const char* foundEntryName(const DirSearch* search) {
  return search == nullptr ? nullptr : search->entry->d_name;
}

int64_t foundEntrySize(const DirSearch* search) {
  return search == nullptr ? -1 : search->size;
}

int foundEntryMode(const DirSearch* search) {
  if (search == nullptr || search->ownMode == -1) return -1;
  if (!search->isLink) return search->ownMode;
  return followLinks ? search->finalMode : -1;
}

int foundEntryIsLink(const DirSearch* search) {
  return search == nullptr ? 0 : search->isLink;
}

int isDotEntry(const DirSearch* search) {
  if (!isDirectoryMode(foundEntryMode(search))) return 0;
  const char* name = search->entry->d_name;
  return strcmp(name, ".") == 0 || strcmp(name, "..") == 0;
}
