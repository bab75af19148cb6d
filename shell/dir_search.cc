#include "dir_search.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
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
  char fullPath[kFullPathSize];  // empty when it does not fit
  int isLink;
  int pathTooLong;
  int64_t size;   // -1 when unknown
  int ownMode;    // from lstat, -1 when unknown
  int finalMode;  // the target's for a symbolic link, else ownMode
  FileIdentity ownIdentity;  // the entry itself (a link's own inode)
  FileIdentity directoryIdentity;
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

// Makes the entry the current one. Its status is taken relative to the open
// directory, so it is the entry of this directory whatever happens to the
// names above it, and also when its full path does not fit (a cut name
// would describe some other file: the path is then left empty).
static void fillEntry(DIR* stream, DirSearch* search, struct dirent* entry) {
  size_t directoryLength = strlen(search->directory);
  size_t nameLength = strlen(entry->d_name);
  size_t slash = search->directory[directoryLength - 1] == '/' ? 0 : 1;
  search->pathTooLong = directoryLength + slash + nameLength >= kFullPathSize;
  search->fullPath[0] = '\0';
  if (!search->pathTooLong) {
    memcpy(search->fullPath, search->directory, directoryLength);
    if (slash) search->fullPath[directoryLength] = '/';
    memcpy(search->fullPath + directoryLength + slash, entry->d_name, nameLength + 1);
  }

  search->entry = entry;
  search->isLink = 0;
  search->size = -1;
  search->ownMode = -1;
  search->finalMode = -1;
  search->ownIdentity = FileIdentity();
  struct stat st;
  if (fstatat(dirfd(stream), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return;
  search->size = st.st_size;
  search->ownMode = static_cast<int>(st.st_mode);
  search->finalMode = search->ownMode;
  search->ownIdentity = identityOf(st);
  if (S_ISLNK(st.st_mode)) {
    search->isLink = 1;
    if (fstatat(dirfd(stream), entry->d_name, &st, 0) == 0) {
      search->finalMode = static_cast<int>(st.st_mode);
      search->size = st.st_size;
    }
  }
}

// Reads on to the next entry that matches and can be named; 0 at the end
// (a read error ends the search as well).
static int readMatchingEntry(DIR* stream, DirSearch* search) {
  for (;;) {
    struct dirent* entry = readdir(stream);
    if (entry == nullptr) return 0;
    if (fnmatch(search->pattern, entry->d_name, FNM_NOESCAPE) == 0) {
      fillEntry(stream, search, entry);
      return 1;
    }
  }
}

static int endSearch(DIR* stream, DirSearch* search) {
  int result = closedir(stream);
  if (openFileCount > 0) --openFileCount;
  delete search;
  return result == 0 ? 0 : -1;
}

intptr_t findFirstFile(const char* path, DirSearch** search) {
  if (search == nullptr || path == nullptr) {
    errno = EINVAL;
    return kNoSearch;
  }
  *search = nullptr;
  if (openFileCount >= openFileLimit) {
    errno = EMFILE;
    return kNoSearch;
  }
  DirSearch* record = new DirSearch;
  if (record == nullptr) {
    errno = ENOMEM;
    return kNoSearch;
  }
  if (!splitSearchPath(record, path)) {
    delete record;
    errno = ENAMETOOLONG;
    return kNoSearch;
  }
  DIR* stream = opendir(record->directory);
  if (stream == nullptr) {
    int reason = errno;
    delete record;
    errno = reason;
    return kNoSearch;
  }
  ++openFileCount;
  struct stat st;
  record->directoryIdentity = fstat(dirfd(stream), &st) == 0 ? identityOf(st) : FileIdentity();
  int found = readMatchingEntry(stream, record);
  while (found && isDotEntry(record)) found = readMatchingEntry(stream, record);
  if (!found) {
    endSearch(stream, record);
    errno = 0;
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

int foundEntryPathTooLong(const DirSearch* search) {
  return search == nullptr ? 0 : search->pathTooLong;
}

FileIdentity foundEntryIdentity(const DirSearch* search) {
  return search == nullptr ? FileIdentity() : search->ownIdentity;
}

FileIdentity searchDirectoryIdentity(const DirSearch* search) {
  return search == nullptr ? FileIdentity() : search->directoryIdentity;
}

int foundEntryIsLink(const DirSearch* search) {
  return search == nullptr ? 0 : search->isLink;
}

int isDotEntry(const DirSearch* search) {
  if (!isDirectoryMode(foundEntryMode(search))) return 0;
  const char* name = search->entry->d_name;
  return strcmp(name, ".") == 0 || strcmp(name, "..") == 0;
}
