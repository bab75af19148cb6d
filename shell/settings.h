// The per-scan settings and the snapshot of the process-wide log and action
// settings.
//
// VexorMainSettings holds the words that decide what a scan looks into, how
// it selects files and what it does with a finding, and four guarded string
// lists that it creates and owns (extension patterns, excluded paths, a spare
// list, name masks). One object, mainSettings, is filled by the
// configuration reader; scan tasks take private copies of it. A list that
// could not be allocated stays null, and every operation then treats it as
// an empty list. Nothing is printed; a copy says through its result whether
// it is complete.
//
// The two programs lay the class out differently: the daemon's build has the
// word useFilters behind checkMailFiles, the scanner's build (compiled with
// VEXOR_SCANNER_BUILD) has not, and has other defaults. Every unit that
// includes this header must be compiled the same way as this unit.
//
// VexorApplicationSettings bundles a VexorMainSettings with copies of the
// globals of shell/settings_globals.h, so that they can be put back later.
// After fork() every object is the child's own copy.
#ifndef VEXOR_SHELL_SETTINGS_H
#define VEXOR_SHELL_SETTINGS_H

#include <stdint.h>

#include "list.h"

enum { kBuiltInExtensionCount = 72 };

// The default extension patterns ('*' and '?' wildcards, compared without
// CP866 case), in their fixed order; with "*." in front, the default masks.
extern const char* const builtInExtensions[kBuiltInExtensionCount];

class VexorMainSettings {
 public:
  // Creates the four lists, then resetDefaults.
  VexorMainSettings();
  // Creates the four lists, then copyMainSettings (source, this).
  VexorMainSettings(VexorMainSettings& source);
  VexorMainSettings& operator=(const VexorMainSettings&) = delete;
  // Deletes the four lists.
  virtual ~VexorMainSettings();

  // Iterate the extension patterns: firstExtension locks the list and gives
  // its first pattern; whichever call gives null (the end) unlocks it again.
  // Null at once when there is no list or it is empty.
  // REQUIRES: the caller iterates to the end and calls nothing else that
  // locks the list (matchExtension, resetDefaults, a copy) before it.
  virtual const char* firstExtension();
  virtual const char* nextExtension();
  // The same over the name masks.
  virtual const char* firstMask();
  virtual const char* nextMask();
  // 1 when one of the masks matches the whole name, else 0 (also without a
  // list or for a null name).
  virtual int matchMask(const char* name);
  // 1 when one of the extension patterns matches the whole extension, else
  // 0 (also without a list or for a null extension).
  virtual int matchExtension(const char* extension);
  // copyMainSettings (source, this) and copyMainSettings (this, destination).
  virtual int copyFrom(VexorMainSettings* source);
  virtual int copyTo(VexorMainSettings* destination);
  // Empties each of the four lists that exists.
  virtual void clearLists();
  // Every word to its default and the lists to their defaults: the built-in
  // extension patterns and their masks, each stored once.
  virtual void resetDefaults();

  uint32_t reserved1;           // always 0, never copied
  uint32_t reserved2;           // always 0, never copied
  uint32_t heuristicAnalysis;   // handed to the engine with every file
  uint32_t scanSubDirectories;
  uint32_t switch5;             // the scanner's option "TB"; read by nothing
  uint32_t checkArchives;
  uint32_t checkPackedFiles;
  uint32_t checkMailFiles;
#ifndef VEXOR_SCANNER_BUILD
  uint32_t useFilters;          // mail conditions allowed; never copied
#endif
  uint32_t fileSelection;       // FileSelection::All to ByMasks
  // Action words: the daemon's hold ActionBits, the scanner's its own codes.
  uint32_t archiveAction;
  uint32_t mailAction;
  uint32_t containerAction;
  uint32_t incurableAction;
  uint32_t infectedAction;
  uint32_t suspiciousAction;
  // Read only by the scanner's prompt logic.
  uint32_t promptOnAction;
  uint32_t promptOnInfected;
  uint32_t promptOnSuspicious;
  uint32_t promptOnIncurable;
  uint32_t promptOnArchive;
  uint32_t promptOnMail;
  uint32_t promptOnContainer;
  uint32_t spareWords[6];       // copied, read by nothing
  uint32_t priority;            // the engine gets priority * 400

  vxWildStringList* extensions;  // key FilesTypes
  vxStringList* excludePaths;    // key ExcludePaths
  vxStringList* spareList;       // copied, read by nothing
  vxWildStringList* masks;       // key UserMasks
};

// Values of fileSelection (key ScanFiles): every file, by extension
// pattern, by the file-type test, by name mask.
namespace FileSelection {
enum : uint32_t { All = 0, ByType = 1, ByFormat = 2, ByMasks = 3 };
}

// When both objects exist and differ: the destination's words are reset to
// their defaults, each of its lists takes a copy of the source's list (an
// empty one where the source has none; the result is that of resetDefaults
// and then the copy), and every word but reserved1, reserved2 and useFilters
// is copied; those keep their defaults. 1 when the destination is a full
// copy (a copy onto itself changes nothing and is one), 0 when an object is
// missing or memory ran out while copying a list (the list then holds what
// was copied before).
int copyMainSettings(VexorMainSettings* source, VexorMainSettings* destination);

// The settings of the process, from the settings start-up to its tear-down;
// null outside that time.
extern VexorMainSettings* mainSettings;

enum { kSnapshotPathSize = 1026, kSnapshotPatternSize = 3 };

class VexorApplicationSettings {
 public:
  // The embedded settings, then captureGlobals.
  VexorApplicationSettings();
  // The embedded settings, then copyApplicationSettings (source, this).
  VexorApplicationSettings(VexorApplicationSettings& source);
  // captureGlobals, then copyMainSettings (settings, embedded).
  explicit VexorApplicationSettings(VexorMainSettings* settings);
  VexorApplicationSettings& operator=(const VexorApplicationSettings&) = delete;
  virtual ~VexorApplicationSettings();

  // copyApplicationSettings (source, this) and (this, destination).
  virtual int copyFrom(VexorApplicationSettings* source);
  virtual int copyTo(VexorApplicationSettings* destination);
  // resetDefaults of the embedded settings, then copies of the globals.
  virtual void captureGlobals();

  VexorMainSettings settings;
  uint32_t switchA;
  uint32_t switchB;
  char logFilePath[kSnapshotPathSize];     // always NUL-terminated
  char moveDirectory[kSnapshotPathSize];   // always NUL-terminated
  // Up to three characters, zero-padded: a full pattern has no NUL.
  char renamePattern[kSnapshotPatternSize];
  uint32_t logScanned;
  uint32_t logPacked;
  uint32_t logArchived;
  uint32_t logToFile;
  uint32_t overwriteLog;
  uint32_t maxLogSize;
  uint32_t limitLog;
  uint32_t spareWord;
};

// When both exist: copyMainSettings of the embedded settings and a copy of
// every other field. The result of copyMainSettings (0 for a missing object).
int copyApplicationSettings(VexorApplicationSettings* source,
                            VexorApplicationSettings* destination);
// copyFrom of the target with the snapshot's embedded settings, then the
// snapshot's paths (cut to what the globals hold), pattern, switches and
// words back into the globals. The result of the settings copy; 0, with
// nothing changed, for a null snapshot.
int applyApplicationSettings(VexorApplicationSettings* snapshot, VexorMainSettings* target);
// captureGlobals of the snapshot, then a copy of currentSettings into its
// embedded settings (none without currentSettings). The copy's result.
int captureCurrentSettings(VexorApplicationSettings* snapshot);

#endif
