// The place of a disk object that a scan task reads and acts on: the
// directory that holds it, held open, the object's name in that directory
// and its identity (device and inode).
//
// A name is looked up once, when the object is placed; every later read,
// cure, permission change, rename and removal goes through the directory
// descriptor and checks the identity on what it opened, so a directory of
// the path or the object itself swapped for a link (or for another file)
// afterwards leads nowhere else. A place may be told which directory the
// object must be in (the directory a walk found it in); without that, the
// directories of the path are opened one by one, and a link on the way is
// followed only when it is owned by the superuser or by this process's user
// (and has no second name), so that no other user can point the path
// elsewhere; a path that needs another user's link is placed for reading
// only. A symbolic link as the object itself is followed only while
// followLinks is on, and then also only for reading.
//
// The place owns its directory descriptor (one unit of the descriptor
// budget) until releasePlace. Failures are -1 with errno set; nothing is
// printed. Single-threaded; activePlace names the object being scanned so
// that the host file services can serve the engine's opens of it.
#ifndef VEXOR_SHELL_OBJECT_PLACE_H
#define VEXOR_SHELL_OBJECT_PLACE_H

#include <stdint.h>

#include "file_io.h"
#include "text_utils.h"

struct ObjectPlace {
  int directory = -1;     // -1: not placed
  char path[kPathSize] = "";  // the name the object was placed by
  char name[kPathSize] = "";  // its last component
  FileIdentity identity;
  uint64_t size = 0;      // its size when placed
  uint32_t followed = 0;  // the object is a link, followed
  uint32_t readOnly = 0;  // followed, or reached through another user's link
};

// The object the process is scanning now, or null; set by the scan task
// around the engine's scan, read by the host file services.
extern ObjectPlace* activePlace;

// Looks the path up and holds its directory. With a known expected
// identity, the directory opened must be that one. 0, or -1 (the place is
// then empty): the directory or the object cannot be had, or is not the one
// expected (errno ESTALE).
int placeObject(ObjectPlace* place, const char* path, const FileIdentity& expectedDirectory);
// The directory the path names, looked up as placeObject does without an
// expected directory: 0 and its identity, or -1 with errno (ELOOP when only
// another user's link leads there).
int lookUpDirectory(const char* path, FileIdentity* identity);
// The directory the path leads to (links followed), then each directory
// above it as the file system links them (".." of the real directory,
// whatever names led there), up to the root: 1 as soon as isWanted accepts
// one's identity; 0 when none does or a directory cannot be looked at. One
// step is one openat of ".." from the directory before, so a deep path is
// never looked up again from its start; the descriptors live only for the
// call.
int climbDirectories(const char* path, int (*isWanted)(const FileIdentity& identity, void* data), void* data);
// Closes the directory; the place is empty again.
void releasePlace(ObjectPlace* place);
// 1 when the place holds an object placed by exactly this name.
int isPlacedName(const ObjectPlace* place, const char* path);
// 1 when the name in the directory is still the object, a regular file (or,
// followed, a link to it).
int isStillPlaced(const ObjectPlace* place);

// Opens the object through its directory (access O_RDONLY, O_WRONLY or
// O_RDWR; a read-only place only for reading), never through a link but a
// followed object, and only when what was opened is the placed regular
// file. The descriptor counts against the budget (closeFile gives it back);
// -1 otherwise.
int openPlacedObject(const ObjectPlace* place, int access);
// The actions below refuse a read-only place (EPERM).
// Removes the object's name from its directory when it is still the object.
// 0 or -1.
int unlinkPlacedObject(const ObjectPlace* place);
// Gives the object a new name in its directory, never replacing an entry,
// and only when it is still the object; the place then holds the new name
// (newPath: the whole new path, its last component the new name, the rest
// as in the placed path; another directory is EXDEV). 0 or -1.
int renamePlacedObject(ObjectPlace* place, const char* newPath);
// fchmod of the object through a checked descriptor. 0 or -1.
int chmodPlacedObject(const ObjectPlace* place, uint32_t mode);
// The mode of the object in its directory (a followed link's target's), or
// -1 when the name is no longer the object.
int placedObjectMode(const ObjectPlace* place);
// access(2) for reading, on the object in its directory. 0 or -1.
int canReadPlacedObject(const ObjectPlace* place);

#endif
