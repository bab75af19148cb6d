// The console scanner's host service table: the core's layout and common
// rows with file services of its own, which work on disk files only (the
// scanner makes no in-memory files and sets no file window), and its own
// packed-file, virus-report and cursor rows; questions go through the
// core's row to the program's hostQueryHooks.
//
// The file being scanned still stays open through the core's current-file
// cache. The context word is always one of the scanner's scan tasks (or 0:
// then nothing is printed and questions are answered 0). Services report
// failure by -1 and print nothing but the packed-file and virus lines.
// Single-threaded.
#ifndef VEXOR_SCANNER_SCANNER_HOST_SERVICES_H
#define VEXOR_SCANNER_SCANNER_HOST_SERVICES_H

#include <stdint.h>

#include "host_services.h"

namespace scanner {

// Drops the cached file of that name, then creates it read-write.
int hostCreateFile(uint32_t context, const char* name);
// The cached current file when name and mode match; else the disk file
// (openDiskFile: mode 0 read, 1 write, other read-write; the object being
// scanned only through its place). A terminal is closed again: -1.
int hostOpenFile(uint32_t context, const char* name, uint32_t mode);
// The cached current file is rewound (0); else the descriptor is closed.
int hostCloseFile(uint32_t context, int32_t handle);
int hostReadFile(uint32_t context, int32_t handle, void* buffer, uint32_t length);
int hostWriteFile(uint32_t context, int32_t handle, const void* buffer, uint32_t length);
int hostRewindFile(uint32_t context, int32_t handle);
int hostSeekToEnd(uint32_t context, int32_t handle);
// Never past the end of the file behind the handle: such a seek leaves the
// file at its end and returns -1.
int hostSeekSet(uint32_t context, int32_t handle, uint32_t offset);
int hostSeekCur(uint32_t context, int32_t handle, int32_t delta);
int hostSeekEnd(uint32_t context, int32_t handle, uint32_t distance);
int hostFileLength(uint32_t context, int32_t handle);
// A free form of the new name, never replacing a file; the object being
// scanned only within its directory, through its place. 0 or -1.
int hostRenameFile(uint32_t context, const char* oldName, const char* newName);
int hostTruncateFile(uint32_t context, int32_t handle, uint32_t size);
// unlink(2); the object being scanned through its place. 0 or -1.
int hostUnlinkFile(uint32_t context, const char* name);
// Disk files carry no DOS date: both words 0.
int hostGetFileTime(uint32_t context, int32_t handle, uint16_t* date, uint16_t* time);
int hostSetFileTime(uint32_t context, int32_t handle, uint32_t date, uint32_t time);
int hostGetFileAttributes(uint32_t context, const char* name);
int hostSetFileAttributes(uint32_t context, const char* name, uint32_t attributes);
// With the task's checkPackedFiles word and LogPacked on: one more unpack
// level and a "packed by" (kind not 0) or "immunized by" (kind 0) line, the
// object's line begun again. The checkPackedFiles word in any case.
int hostQueryCheckPacked(uint32_t context, const char* packer, uint32_t kind);
// The task's object line with the finding of kind 1, 2 or 4. 0.
int hostReportVirus(uint32_t context, const char* name, uint32_t kind);
// The text screen's cursor, remembered and put back; the task's progress
// window is closed first. 0.
int hostSaveCursor(uint32_t context);
int hostRestoreCursor(uint32_t context);

}  // namespace scanner

inline constexpr HostServiceRow scannerServiceRows[] = {
    {hostServiceCreateFile, hostServiceEntry<scanner::hostCreateFile>},
    {hostServiceOpenFile, hostServiceEntry<scanner::hostOpenFile>},
    {hostServiceCloseFile, hostServiceEntry<scanner::hostCloseFile>},
    {hostServiceReadFile, hostServiceEntry<scanner::hostReadFile>},
    {hostServiceWriteFile, hostServiceEntry<scanner::hostWriteFile>},
    {hostServiceRewindFile, hostServiceEntry<scanner::hostRewindFile>},
    {hostServiceSeekToEnd, hostServiceEntry<scanner::hostSeekToEnd>},
    {hostServiceSeekSet, hostServiceEntry<scanner::hostSeekSet>},
    {hostServiceSeekCur, hostServiceEntry<scanner::hostSeekCur>},
    {hostServiceSeekEnd, hostServiceEntry<scanner::hostSeekEnd>},
    {hostServiceFileLength, hostServiceEntry<scanner::hostFileLength>},
    {hostServiceRenameFile, hostServiceEntry<scanner::hostRenameFile>},
    {hostServiceTruncateFile, hostServiceEntry<scanner::hostTruncateFile>},
    {hostServiceUnlinkFile, hostServiceEntry<scanner::hostUnlinkFile>},
    {hostServiceGetFileTime, hostServiceEntry<scanner::hostGetFileTime>},
    {hostServiceSetFileTime, hostServiceEntry<scanner::hostSetFileTime>},
    {hostServiceGetFileAttributes, hostServiceEntry<scanner::hostGetFileAttributes>},
    {hostServiceSetFileAttributes, hostServiceEntry<scanner::hostSetFileAttributes>},
    {hostServiceQueryCheckPacked, hostServiceEntry<scanner::hostQueryCheckPacked>},
    {hostServiceReportVirus, hostServiceEntry<scanner::hostReportVirus>},
    {hostServiceSaveCursor, hostServiceEntry<scanner::hostSaveCursor>},
    {hostServiceRestoreCursor, hostServiceEntry<scanner::hostRestoreCursor>},
};

// The scanner's table: the layout, the common rows, its replacements.
extern const HostServiceTable scannerHostServiceTable;

// Puts the scanner's table in for the engine slots.
void useScannerHostServices();

#endif
