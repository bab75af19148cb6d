#include "object_place.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "memory.h"

ObjectPlace* activePlace = nullptr;

namespace {

enum {
  kWorkSize = 4096,
  // Links followed while one directory is looked up, as the system's own
  // lookups allow.
  kLinkHops = 40,
};

// Directories are only looked through, never read: a descriptor for
// lookups needs search permission alone, as a path does, so a directory
// that may be searched but not listed is still on the way.
#if defined(O_PATH)
const int kDirectoryFlags = O_PATH | O_DIRECTORY;
#elif defined(O_SEARCH)
const int kDirectoryFlags = O_SEARCH | O_DIRECTORY;
#else
const int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_NONBLOCK;
#endif

// A link that no other user can have made or changed: owned by the
// superuser or by this process's user, and with no second name.
bool isTrustedLink(const struct stat& info) {
  return (info.st_uid == 0 || info.st_uid == geteuid()) && info.st_nlink == 1;
}

// Moves fd on to the directory named by one component; links only as
// isTrustedLink allows, their targets put in front of what is left in rest
// (a buffer of kWorkSize bytes). The new descriptor, or -1.
int stepInto(int fd, const char* component, char* rest, int* hops) {
  int next = openat(fd, component, kDirectoryFlags | O_NOFOLLOW);
  if (next != -1) return next;
  struct stat info;
  if (fstatat(fd, component, &info, AT_SYMLINK_NOFOLLOW) != 0) return -1;
  if (!S_ISLNK(info.st_mode)) {
    errno = ENOTDIR;
    return -1;
  }
  if (!isTrustedLink(info) || ++*hops > kLinkHops) {
    errno = ELOOP;
    return -1;
  }
  char target[kWorkSize];
  ssize_t length = readlinkat(fd, component, target, sizeof target - 1);
  if (length <= 0) return -1;
  target[length] = '\0';
  size_t restLength = strlen(rest);
  if (static_cast<size_t>(length) + 1 + restLength >= kWorkSize) {
    errno = ENAMETOOLONG;
    return -1;
  }
  memmove(rest + length + 1, rest, restLength + 1);
  memcpy(rest, target, static_cast<size_t>(length));
  rest[length] = '/';
  // An absolute target starts again at the root.
  return target[0] == '/' ? open("/", kDirectoryFlags) : dup(fd);
}

// Opens the directory one component at a time from the root (or the
// working directory), never through a link another user could have put on
// the way. The descriptor, or -1.
int openDirectoryStrictly(const char* directory) {
  char* rest = static_cast<char*>(allocZeroed(kWorkSize));
  if (rest == nullptr) {
    errno = ENOMEM;
    return -1;
  }
  snprintf(rest, kWorkSize, "%s", directory);
  int fd = open(rest[0] == '/' ? "/" : ".", kDirectoryFlags);
  int hops = 0;
  while (fd != -1 && rest[0] != '\0') {
    char component[kWorkSize];
    size_t length = strcspn(rest, "/");
    memcpy(component, rest, length);
    component[length] = '\0';
    memmove(rest, rest + length + (rest[length] == '/' ? 1 : 0), strlen(rest + length) + 1);
    if (length == 0 || strcmp(component, ".") == 0) continue;
    int next = stepInto(fd, component, rest, &hops);
    int reason = errno;
    close(fd);
    errno = reason;
    fd = next;
  }
  freeBlock(rest);
  return fd;
}

// The directory part of the path ("." without one, "/" for a name in the
// root) and the name behind it; 0 when the path has no name.
bool splitPath(const char* path, char* directory, char* name) {
  const char* slash = strrchr(path, '/');
  const char* base = slash != nullptr ? slash + 1 : path;
  if (*base == '\0' || strcmp(base, ".") == 0 || strcmp(base, "..") == 0) return false;
  if (slash == nullptr) {
    strcpy(directory, ".");
  } else {
    size_t length = slash == path ? 1 : static_cast<size_t>(slash - path);
    memcpy(directory, path, length);
    directory[length] = '\0';
  }
  strcpy(name, base);
  return true;
}

// The object as the directory holds it now: its status (a followed link's
// target's). 0, or -1 when it is gone or no longer what was placed.
int statPlaced(const ObjectPlace* place, struct stat* info) {
  if (place == nullptr || place->directory == -1) {
    errno = EBADF;
    return -1;
  }
  if (fstatat(place->directory, place->name, info, place->followed ? 0 : AT_SYMLINK_NOFOLLOW) != 0) return -1;
  if (!S_ISREG(info->st_mode) || !isSameFile(identityOf(*info), place->identity)) {
    errno = ESTALE;
    return -1;
  }
  return 0;
}

}  // namespace

int placeObject(ObjectPlace* place, const char* path, const FileIdentity& expectedDirectory) {
  releasePlace(place);
  char directory[kPathSize];
  if (path == nullptr || strlen(path) >= kPathSize || !splitPath(path, directory, place->name)) {
    errno = path != nullptr && strlen(path) >= kPathSize ? ENAMETOOLONG : EINVAL;
    return -1;
  }
  if (openFileCount >= openFileLimit) {
    errno = EMFILE;
    return -1;
  }
  uint32_t readOnly = 0;
  int fd;
  if (expectedDirectory.known) {
    fd = open(directory, kDirectoryFlags);
  } else {
    fd = openDirectoryStrictly(directory);
    if (fd == -1 && errno == ELOOP) {
      // Scanned where the name leads, but nothing done there.
      fd = open(directory, kDirectoryFlags);
      readOnly = 1;
    }
  }
  if (fd == -1) return -1;
  struct stat info;
  bool ok = fstat(fd, &info) == 0;
  if (ok && expectedDirectory.known && !isSameFile(identityOf(info), expectedDirectory)) {
    errno = ESTALE;
    ok = false;
  }
  if (ok) ok = fstatat(fd, place->name, &info, AT_SYMLINK_NOFOLLOW) == 0;
  uint32_t followed = 0;
  if (ok && S_ISLNK(info.st_mode) && followLinks) {
    followed = 1;
    ok = fstatat(fd, place->name, &info, 0) == 0;
  }
  if (!ok) {
    int reason = errno;
    close(fd);
    errno = reason;
    place->name[0] = '\0';
    return -1;
  }
  ++openFileCount;
  place->directory = fd;
  strcpy(place->path, path);
  place->identity = identityOf(info);
  place->size = static_cast<uint64_t>(info.st_size);
  place->followed = followed;
  place->readOnly = readOnly | followed;
  return 0;
}

int lookUpDirectory(const char* path, FileIdentity* identity) {
  *identity = FileIdentity();
  if (path == nullptr || strlen(path) >= kPathSize) {
    errno = path == nullptr ? EINVAL : ENAMETOOLONG;
    return -1;
  }
  int fd = openDirectoryStrictly(path);
  if (fd == -1) return -1;
  struct stat info;
  int result = fstat(fd, &info) == 0 ? 0 : -1;
  int reason = errno;
  close(fd);
  errno = reason;
  if (result == 0) *identity = identityOf(info);
  return result;
}

int climbDirectories(const char* path, int (*isWanted)(const FileIdentity& identity, void* data), void* data) {
  if (path == nullptr) return 0;
  int fd = open(path, kDirectoryFlags);
  struct stat info;
  bool known = fd != -1 && fstat(fd, &info) == 0;
  int found = 0;
  while (known) {
    found = isWanted(identityOf(info), data);
    if (found) break;
    int parentFd = openat(fd, "..", kDirectoryFlags);
    close(fd);
    fd = parentFd;
    struct stat parent;
    // The root is its own parent.
    known = fd != -1 && fstat(fd, &parent) == 0 && !isSameFile(identityOf(parent), identityOf(info));
    if (known) info = parent;
  }
  if (fd != -1) close(fd);
  return found;
}

void releasePlace(ObjectPlace* place) {
  if (place == nullptr) return;
  if (place->directory != -1) closeFile(place->directory);
  place->directory = -1;
  place->path[0] = '\0';
  place->name[0] = '\0';
  place->identity = FileIdentity();
  place->size = 0;
  place->followed = 0;
  place->readOnly = 0;
}

int isPlacedName(const ObjectPlace* place, const char* path) {
  return place != nullptr && place->directory != -1 && path != nullptr && strcmp(place->path, path) == 0;
}

int isStillPlaced(const ObjectPlace* place) {
  struct stat info;
  return statPlaced(place, &info) == 0;
}

int openPlacedObject(const ObjectPlace* place, int access) {
  if (place == nullptr || place->directory == -1 || (place->readOnly && access != O_RDONLY)) {
    errno = EPERM;
    return -1;
  }
  int fd = openFileAt(place->directory, place->name, (place->followed ? 0 : O_NOFOLLOW) | O_NONBLOCK, access);
  if (fd == -1) return -1;
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || !isSameFile(identityOf(info), place->identity)) {
    closeFile(fd);
    errno = ESTALE;
    return -1;
  }
  // Reads of a regular file never wait; the engine expects plain ones.
  int flags = fcntl(fd, F_GETFL);
  if (flags == -1 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == -1) {
    closeFile(fd);
    return -1;
  }
  return fd;
}

int unlinkPlacedObject(const ObjectPlace* place) {
  struct stat info;
  if (place == nullptr || place->readOnly) {
    errno = EPERM;
    return -1;
  }
  if (statPlaced(place, &info) != 0) return -1;
  return unlinkat(place->directory, place->name, 0) == 0 ? 0 : -1;
}

int renamePlacedObject(ObjectPlace* place, const char* newPath) {
  struct stat info;
  if (place == nullptr || place->readOnly || newPath == nullptr || strlen(newPath) >= kPathSize) {
    errno = EPERM;
    return -1;
  }
  const char* slash = strrchr(newPath, '/');
  const char* newName = slash != nullptr ? slash + 1 : newPath;
  // Only within the directory held: the new path must name that directory
  // as the placed path does.
  const size_t directoryLength = static_cast<size_t>(newName - newPath);
  if (directoryLength != strlen(place->path) - strlen(place->name) ||
      strncmp(newPath, place->path, directoryLength) != 0) {
    errno = EXDEV;
    return -1;
  }
  if (*newName == '\0' || statPlaced(place, &info) != 0) return -1;
  // A second name first, so that nothing is ever replaced; it must be the
  // object (the old name could have changed since the check) before the old
  // name goes.
  if (linkat(place->directory, place->name, place->directory, newName, 0) != 0) return -1;
  struct stat linked;
  if (fstatat(place->directory, newName, &linked, AT_SYMLINK_NOFOLLOW) != 0 ||
      !isSameFile(identityOf(linked), place->identity) || unlinkat(place->directory, place->name, 0) != 0) {
    int reason = errno;
    unlinkat(place->directory, newName, 0);
    errno = reason != 0 ? reason : ESTALE;
    return -1;
  }
  strcpy(place->path, newPath);
  strcpy(place->name, newName);
  return 0;
}

int chmodPlacedObject(const ObjectPlace* place, uint32_t mode) {
  if (place == nullptr || place->readOnly) {
    errno = EPERM;
    return -1;
  }
  int fd = openPlacedObject(place, O_RDONLY);
  if (fd == -1) return -1;
  int result = fchmod(fd, static_cast<mode_t>(mode)) == 0 ? 0 : -1;
  closeFile(fd);
  return result;
}

int placedObjectMode(const ObjectPlace* place) {
  struct stat info;
  return statPlaced(place, &info) == 0 ? static_cast<int>(info.st_mode) : -1;
}

int canReadPlacedObject(const ObjectPlace* place) {
  if (place == nullptr || place->directory == -1) {
    errno = EBADF;
    return -1;
  }
  return faccessat(place->directory, place->name, R_OK, 0) == 0 ? 0 : -1;
}
