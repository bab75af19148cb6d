// The process-wide action and log-line settings that a
// VexorApplicationSettings snapshot captures and puts back, with their
// initial values (the daemon's defaults); the log's own switches and its path
// are the log's (log.h). The configuration keys own their meaning; this unit
// only holds the storage. Paths and the pattern are always NUL-terminated
// within their buffers. Plain words: single-threaded, and a forked child
// has its own copy.
#ifndef VEXOR_SHELL_SETTINGS_GLOBALS_H
#define VEXOR_SHELL_SETTINGS_GLOBALS_H

#include <stdint.h>

#include "log.h"
#include "text_utils.h"

class VexorMainSettings;

// Up to three pattern characters and their NUL.
enum { kRenamePatternSize = 4 };

extern uint32_t applicationSwitchA;     // initially 1; read by nothing
extern uint32_t applicationSwitchB;     // the scanner's option "PF"; read by nothing
extern char moveFilesTo[kPathSize];     // key MoveFilesTo
extern char renameFilesTo[kRenamePatternSize];  // key RenameFilesTo
extern uint32_t logScanned;
extern uint32_t logPacked;
extern uint32_t logArchived;
extern uint32_t applicationSpareWord;   // set to 0 by the defaults; read by nothing

// The settings that per-scan configuration keys write to, set by the INI
// reader at the start of every file; null until it first runs.
extern VexorMainSettings* currentSettings;

#endif
