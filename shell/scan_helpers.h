// The Unix side of the scan task: the file-type check of an object before it
// goes to the engine, the printing of object names with non-printable
// characters recoded, and the platform hooks that have nothing to do here.
//
// Nothing here keeps memory. checkPathBeforeScan reports through the
// object's line (unless quiet) and its answer; printObjectName cannot fail.
#ifndef VEXOR_SHELL_SCAN_HELPERS_H
#define VEXOR_SHELL_SCAN_HELPERS_H

#include <stdint.h>

// 1 when the object is to be skipped, 0 when it is to be scanned. In-memory
// files always pass. A disk object is looked at with lstat: a failure, a
// symbolic link (while FollowLinks is off), anything but a regular file and
// an empty file are skipped with their message appended to the object's
// line (unless quiet); *flags (when given) receives 0x1 when the path
// cannot be looked up, 0x400 for a link, 0x800 for anything not regular. *size, when it is 0, takes the file's size.
int checkPathBeforeScan(const char* path, uint32_t* size, int quiet, uint32_t* flags);

// The name as object lines show it: itself, or, with RecodeNonprintable on
// and a character in it that is not printable, its copy recoded as
// printObjectName says into recoded (kMessageFormatSize bytes: one
// formatting call's worth; a longer name is cut, as the line would be).
const char* printableName(const char* name, char* recoded);

// Starts the current output line with the name; with RecodeNonprintable on,
// every character that is not printable in the start-up locale is replaced
// by RecodeChar, or written as '=' and two hex digits with RecodeMode
// QuotedPrintable.
void printObjectName(const char* name);

// 0: every install path is accepted (the path test has nothing to refuse).
int checkInstallPaths();

// Hooks the platform does not need.
void initPlatform();
void donePlatform();
void playResultSound(uint32_t result);
void debugTraceScan(const char* path);
void onEngineOutputStart();

#endif
