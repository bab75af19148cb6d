// The console scanner's configuration as data for the core's reader: its key
// table of the "[Scanner]" section (the shared rows and its own sixteen), its
// option table and their handlers, its defaults, the action names, and the
// values only the scanner has.
//
// The program hands scannerConfigProgram to setConfigProgram before
// initSettings; everything else (the lists, the error lists, the tear-down)
// is the core's (config_reader.h). Option handlers write the per-scan words
// of mainSettings, so the command line wins over the INI file whatever
// readIniFile did; they return 0 for an accepted argument and -1 for an
// invalid one. Key handlers return 0 for a bad line and then leave their
// target unchanged. Paths that do not fit their buffer make their option
// invalid rather than name another file. Start-up only, single-threaded.
#ifndef VEXOR_SCANNER_SCANNER_CONFIG_H
#define VEXOR_SCANNER_SCANNER_CONFIG_H

#include <stdint.h>

#include "config_reader.h"
#include "list.h"
#include "text_utils.h"

// The scanner's action codes: the values of its settings' action words.
enum ScannerAction : uint32_t {
  kActionReport = 1,
  kActionCure = 2,
  kActionDelete = 4,
  kActionRename = 8,
  kActionMove = 16,
};

// "Report" is the longest name of formatAction, "Rename" as long.
enum { kActionNameSize = 7 };

extern const IniKey scannerKeyTable[];
extern const CommandOption scannerOptionTable[];
extern const ConfigProgram scannerConfigProgram;

// Scanner-only values, their keys or options in brackets.
extern uint32_t playSounds;       // [PlaySounds] 0; gates only a sound hook that does nothing
extern uint32_t waitAfterScan;    // [WaitAfterScan] "-wa" 0: a key after a statistics block with a finding
extern uint32_t nonStop;          // "-ns" 0: a break stops neither the list scan nor the walk
extern uint32_t selfScanEnabled;  // "-ch" clears it; 1 at program start
// The paths of the "-path=" options in command-line order. The program
// makes and deletes it (guarded); while it is missing, "-path=" is invalid.
extern vxStringList* scanPaths;
// "-@" and "--": empty (no list), "-" (standard input) or a file name,
// optionally behind a '+' that keeps the file. Always NUL-terminated.
extern char listFileName[kPathSize];

// The core's defaults (setDefaultSettings) with the scanner's differences:
// the report file rather than the system log, the user facility, and its
// own switches off. The per-scan words have the scanner's defaults by the
// settings class's own build.
void setScannerDefaults();

// The action name of tokens[1] ("Move", "Rename", "Cure" where allowCure is
// set, "Delete", "Report" or "ReportOnly", ignoring case) as its code into
// target: 1, or 0 (a bad line, target unchanged) for any other value.
int parseAction(char** tokens, int count, int allowCure, uint32_t* target);
// The name of the code; every code but Cure, Delete, Rename and Move is
// "Report". REQUIRES: buffer holds kActionNameSize bytes.
void formatAction(char* buffer, uint32_t code);

#endif
