// Directory search by file-name pattern.
//
// findFirstFile opens the directory part of a search path and hands out two
// things that belong to the search: a handle (the open directory) and a
// DirSearch record that describes the current entry. A search ends either by
// running to its end in findNextFile, which closes the directory and frees
// the record, or early through findClose; after either the handle and the
// record must not be used again. Every open search holds one unit of the
// descriptor budget of file_io.h. Failures are -1; nothing is printed.
//
// Entries are matched with fnmatch(3) without FNM_PERIOD, so wildcards also
// match a leading '.'. Each entry is examined relative to the open
// directory, so its status is that of the entry of this directory; one whose
// directory, '/' and name do not fit the 1025-character full path is still
// found (foundEntryPathTooLong), so that the caller can say it was not used.
#ifndef VEXOR_SHELL_DIR_SEARCH_H
#define VEXOR_SHELL_DIR_SEARCH_H

#include <stdint.h>

#include "file_io.h"

struct DirSearch;

// The handle of a search that could not be started or has no entry.
enum { kNoSearch = -1 };

// Starts a search over "directory/pattern" ("./" is the directory of a path
// without '/'); the first matching entry that is not "." or ".." is the
// current one and *search points at its record. Returns the handle, or -1
// (and *search null) when search is null, the budget is used up (errno
// EMFILE), the path is longer than a path buffer (ENAMETOOLONG), the
// directory cannot be opened (errno from opendir) or nothing matches (errno
// 0).
intptr_t findFirstFile(const char* path, DirSearch** search);
// 0 with the next matching entry ("." and ".." included) in the record; -1
// at the end, when the search is over and its record freed.
// REQUIRES: the search has not ended.
int findNextFile(intptr_t handle, DirSearch* search);
// Ends a search early: closes the directory, gives its budget unit back and
// frees the record. A handle of -1 is ignored. Returns 0, or -1 when the
// directory could not be closed (it is released all the same).
// REQUIRES: the search has not ended in findNextFile.
int findClose(intptr_t handle, DirSearch* search);

// The current entry's name (null for no record).
const char* foundEntryName(const DirSearch* search);
// Its size (the target's for a symbolic link to an existing file), -1 when
// unknown or for no record.
int64_t foundEntrySize(const DirSearch* search);
// Its mode; -1 for no record or an unknown mode. A symbolic link gives the
// mode of its target while followLinks is on, else -1.
int foundEntryMode(const DirSearch* search);
// 1 when the entry's directory, '/' and name do not fit a full path of 1025
// characters; its name, size and modes are known all the same.
int foundEntryPathTooLong(const DirSearch* search);
// The entry's own device and inode (a link's, not its target's); none when
// unknown.
FileIdentity foundEntryIdentity(const DirSearch* search);
// The searched directory's device and inode, taken from the open stream.
FileIdentity searchDirectoryIdentity(const DirSearch* search);
// 1 when the current entry is a symbolic link, else 0.
int foundEntryIsLink(const DirSearch* search);
// 1 when the current entry is a directory named "." or "..", else 0.
int isDotEntry(const DirSearch* search);

#endif
