#include "settings.h"

#include <string.h>

#include "settings_globals.h"

// The order is part of the defaults: iterations give the patterns in it.
const char* const builtInExtensions[kBuiltInExtensionCount] = {
    "EXE", "COM", "DLL", "SYS", "VXD", "OV?", "BAT", "BIN", "DRV", "PRG", "BOO", "SCR",
    "CMD", "386", "FON", "DO?", "XL?", "WIZ", "RTF", "CL*", "HT*", "VB*", "JS*", "INF",
    "PP?", "OBJ", "LIB", "PIF", "HLP", "MD?", "INI", "MBR", "IMG", "CSC", "CPL", "MBP",
    "SH",  "SHB", "SHS", "SHT*", "CHM", "REG", "XML", "PRC", "ASP", "LSP", "MSO", "OBD",
    "THE*", "NWS", "SWF", "MPP", "OCX", "VS*", "DVB", "CPY", "BMP", "AR?", "ZIP", "R??",
    "GZ",  "Z",   "TGZ", "TAR", "TAZ", "CAB", "LHA", "LZH", "BZ2", "MSG", "EML", "TBB",
};

VexorMainSettings* mainSettings = nullptr;

namespace {

// The words whose defaults differ between the two programs.
#ifdef VEXOR_SCANNER_BUILD
constexpr uint32_t kDefaultSwitch5 = 1;
constexpr uint32_t kDefaultFileSelection = FileSelection::ByFormat;
constexpr uint32_t kDefaultAction = 1;  // the scanner's code for "report only"
constexpr uint32_t kDefaultPrompt = 1;
#else
constexpr uint32_t kDefaultSwitch5 = 0;
constexpr uint32_t kDefaultFileSelection = FileSelection::All;
constexpr uint32_t kDefaultAction = 0;  // no action bit: report only
constexpr uint32_t kDefaultPrompt = 0;
#endif
constexpr uint32_t kDefaultPriority = 50;

// The lists' locked operations take their busy word.
constexpr uint32_t kGuarded = 1;

// "*.", the longest built-in pattern and the NUL.
enum { kMaskSize = 8 };

// A captured global always fits its field with a NUL; the field of a full
// pattern is read back as three characters.
static_assert(int{kSnapshotPathSize} > int{kPathSize}, "a captured path keeps its NUL");
static_assert(int{kRenamePatternSize} == int{kSnapshotPatternSize} + 1,
              "the pattern field and its global");

void createLists(VexorMainSettings* settings) {
  settings->extensions = new vxWildStringList(kGuarded);
  settings->excludePaths = new vxStringList(kGuarded);
  settings->spareList = new vxStringList(kGuarded);
  settings->masks = new vxWildStringList(kGuarded);
}

// One step of a guarded iteration: the end of the list gives the lock back.
const char* iterationStep(vxStringList* list, void* item) {
  if (item == nullptr) list->unlock();
  return static_cast<const char*>(item);
}

const char* iterateFirst(vxStringList* list) {
  if (list == nullptr) return nullptr;
  list->lock();
  return iterationStep(list, list->first());
}

const char* iterateNext(vxStringList* list) {
  if (list == nullptr) return nullptr;
  return iterationStep(list, list->next());
}

int matchesAny(vxStringList* list, const char* key) {
  return list != nullptr && key != nullptr && list->find(key) != nullptr ? 1 : 0;
}

// The destination list becomes a copy of the source list; a missing source
// list counts as an empty one. 0 when not every item could be stored.
int copyList(vxStringList* source, vxStringList* destination) {
  if (destination == nullptr) return source == nullptr || source->isEmpty() ? 1 : 0;
  if (source == nullptr) {
    destination->clear();
    return 1;
  }
  return destination->copyFrom(source);
}

// Copies at most maxChars bytes of the text (fewer when its NUL comes first)
// and zero-fills the rest of the field, so a text shorter than the field is
// always terminated. REQUIRES: maxChars <= size, and the text has maxChars
// readable bytes or a NUL before them.
void copyField(char* field, size_t size, const char* text, size_t maxChars) {
  size_t length = strnlen(text, maxChars);
  memcpy(field, text, length);
  memset(field + length, 0, size - length);
}

// A text into a buffer of size bytes: cut to size - 1 bytes, always with its
// NUL.
void copyText(char* buffer, size_t size, const char* text) {
  copyField(buffer, size, text, size - 1);
}

// Every word to its default; the lists are left alone.
void resetWords(VexorMainSettings* settings) {
  settings->reserved1 = 0;
  settings->reserved2 = 0;
  settings->heuristicAnalysis = 1;
  settings->scanSubDirectories = 1;
  settings->switch5 = kDefaultSwitch5;
  settings->checkArchives = 1;
  settings->checkPackedFiles = 1;
  settings->checkMailFiles = 1;
#ifndef VEXOR_SCANNER_BUILD
  settings->useFilters = 1;
#endif
  settings->fileSelection = kDefaultFileSelection;
  settings->archiveAction = kDefaultAction;
  settings->mailAction = kDefaultAction;
  settings->containerAction = kDefaultAction;
  settings->incurableAction = kDefaultAction;
  settings->infectedAction = kDefaultAction;
  settings->suspiciousAction = kDefaultAction;
  settings->promptOnAction = kDefaultPrompt;
  settings->promptOnInfected = kDefaultPrompt;
  settings->promptOnSuspicious = kDefaultPrompt;
  settings->promptOnIncurable = kDefaultPrompt;
  settings->promptOnArchive = kDefaultPrompt;
  settings->promptOnMail = kDefaultPrompt;
  settings->promptOnContainer = kDefaultPrompt;
  memset(settings->spareWords, 0, sizeof settings->spareWords);
  settings->priority = kDefaultPriority;
}

}  // namespace

VexorMainSettings::VexorMainSettings() {
  createLists(this);
  resetDefaults();
}

VexorMainSettings::VexorMainSettings(VexorMainSettings& source) {
  createLists(this);
  copyMainSettings(&source, this);
}

VexorMainSettings::~VexorMainSettings() {
  delete extensions;
  delete excludePaths;
  delete spareList;
  delete masks;
}

const char* VexorMainSettings::firstExtension() { return iterateFirst(extensions); }

const char* VexorMainSettings::nextExtension() { return iterateNext(extensions); }

const char* VexorMainSettings::firstMask() { return iterateFirst(masks); }

const char* VexorMainSettings::nextMask() { return iterateNext(masks); }

int VexorMainSettings::matchMask(const char* name) { return matchesAny(masks, name); }

int VexorMainSettings::matchExtension(const char* extension) {
  return matchesAny(extensions, extension);
}

int VexorMainSettings::copyFrom(VexorMainSettings* source) { return copyMainSettings(source, this); }

int VexorMainSettings::copyTo(VexorMainSettings* destination) {
  return copyMainSettings(this, destination);
}

void VexorMainSettings::clearLists() {
  if (extensions != nullptr) extensions->clear();
  if (excludePaths != nullptr) excludePaths->clear();
  if (spareList != nullptr) spareList->clear();
  if (masks != nullptr) masks->clear();
}

void VexorMainSettings::resetDefaults() {
  clearLists();
  resetWords(this);
  // The lists were just emptied and no built-in pattern covers one before it
  // (the tests hold the table to that), so addUnique would store every one:
  // storing them without its search keeps the reset linear.
  for (const char* pattern : builtInExtensions) {
    if (extensions != nullptr) extensions->addString(pattern);
    if (masks != nullptr) {
      // "*." and the pattern, cut to the buffer as a formatted copy would be.
      char mask[kMaskSize] = "*.";
      const size_t length = strnlen(pattern, sizeof mask - 3);
      memcpy(mask + 2, pattern, length);
      mask[2 + length] = '\0';
      masks->addString(mask);
    }
  }
}

int copyMainSettings(VexorMainSettings* source, VexorMainSettings* destination) {
  if (source == nullptr || destination == nullptr) return 0;
  // The reset of the destination would throw away what is to be copied.
  if (source == destination) return 1;
  // What a reset of the destination would do: its lists are all replaced
  // below, so only its words are reset.
  resetWords(destination);

  vxStringList* sourceLists[] = {source->extensions, source->excludePaths, source->spareList,
                                 source->masks};
  vxStringList* destinationLists[] = {destination->extensions, destination->excludePaths,
                                      destination->spareList, destination->masks};
  int complete = 1;
  for (size_t i = 0; i < sizeof sourceLists / sizeof sourceLists[0]; ++i) {
    if (copyList(sourceLists[i], destinationLists[i]) == 0) complete = 0;
  }

  // reserved1, reserved2 and useFilters keep the values of the reset.
  destination->priority = source->priority;
  destination->heuristicAnalysis = source->heuristicAnalysis;
  destination->scanSubDirectories = source->scanSubDirectories;
  destination->switch5 = source->switch5;
  destination->checkArchives = source->checkArchives;
  destination->checkPackedFiles = source->checkPackedFiles;
  destination->checkMailFiles = source->checkMailFiles;
  destination->fileSelection = source->fileSelection;
  destination->archiveAction = source->archiveAction;
  destination->mailAction = source->mailAction;
  destination->containerAction = source->containerAction;
  destination->incurableAction = source->incurableAction;
  destination->infectedAction = source->infectedAction;
  destination->suspiciousAction = source->suspiciousAction;
  destination->promptOnAction = source->promptOnAction;
  destination->promptOnInfected = source->promptOnInfected;
  destination->promptOnSuspicious = source->promptOnSuspicious;
  destination->promptOnIncurable = source->promptOnIncurable;
  destination->promptOnArchive = source->promptOnArchive;
  destination->promptOnMail = source->promptOnMail;
  destination->promptOnContainer = source->promptOnContainer;
  memcpy(destination->spareWords, source->spareWords, sizeof destination->spareWords);
  return complete;
}

VexorApplicationSettings::VexorApplicationSettings() { captureGlobals(); }

VexorApplicationSettings::VexorApplicationSettings(VexorApplicationSettings& source) {
  copyApplicationSettings(&source, this);
}

VexorApplicationSettings::VexorApplicationSettings(VexorMainSettings* given) {
  captureGlobals();
  copyMainSettings(given, &settings);
}

VexorApplicationSettings::~VexorApplicationSettings() {}

int VexorApplicationSettings::copyFrom(VexorApplicationSettings* source) {
  return copyApplicationSettings(source, this);
}

int VexorApplicationSettings::copyTo(VexorApplicationSettings* destination) {
  return copyApplicationSettings(this, destination);
}

void VexorApplicationSettings::captureGlobals() {
  settings.resetDefaults();
  switchA = applicationSwitchA;
  switchB = applicationSwitchB;
  copyText(logFilePath, sizeof logFilePath, logFileName);
  copyText(moveDirectory, sizeof moveDirectory, moveFilesTo);
  copyField(renamePattern, sizeof renamePattern, renameFilesTo, sizeof renamePattern);
  logScanned = ::logScanned;
  logPacked = ::logPacked;
  logArchived = ::logArchived;
  logToFile = ::logToFile;
  overwriteLog = ::overwriteLog;
  maxLogSize = ::maxLogSize;
  limitLog = ::limitLog;
  spareWord = applicationSpareWord;
}

int copyApplicationSettings(VexorApplicationSettings* source,
                            VexorApplicationSettings* destination) {
  if (source == nullptr || destination == nullptr) return 0;
  if (source == destination) return 1;
  int complete = copyMainSettings(&source->settings, &destination->settings);
  copyText(destination->logFilePath, sizeof destination->logFilePath, source->logFilePath);
  copyText(destination->moveDirectory, sizeof destination->moveDirectory, source->moveDirectory);
  memcpy(destination->renamePattern, source->renamePattern, sizeof destination->renamePattern);
  destination->switchA = source->switchA;
  destination->switchB = source->switchB;
  destination->logScanned = source->logScanned;
  destination->logPacked = source->logPacked;
  destination->logArchived = source->logArchived;
  destination->logToFile = source->logToFile;
  destination->overwriteLog = source->overwriteLog;
  destination->maxLogSize = source->maxLogSize;
  destination->limitLog = source->limitLog;
  destination->spareWord = source->spareWord;
  return complete;
}

int applyApplicationSettings(VexorApplicationSettings* snapshot, VexorMainSettings* target) {
  if (snapshot == nullptr) return 0;
  int complete = target != nullptr ? target->copyFrom(&snapshot->settings) : 0;
  copyText(logFileName, sizeof logFileName, snapshot->logFilePath);
  copyText(moveFilesTo, sizeof moveFilesTo, snapshot->moveDirectory);
  // The pattern field may be full and then has no NUL: at most its three
  // bytes are read.
  copyText(renameFilesTo, sizeof renameFilesTo, snapshot->renamePattern);
  applicationSwitchA = snapshot->switchA;
  applicationSwitchB = snapshot->switchB;
  ::logScanned = snapshot->logScanned;
  ::logPacked = snapshot->logPacked;
  ::logArchived = snapshot->logArchived;
  ::logToFile = snapshot->logToFile;
  ::overwriteLog = snapshot->overwriteLog;
  ::maxLogSize = snapshot->maxLogSize;
  ::limitLog = snapshot->limitLog;
  applicationSpareWord = snapshot->spareWord;
  return complete;
}

int captureCurrentSettings(VexorApplicationSettings* snapshot) {
  if (snapshot == nullptr) return 0;
  snapshot->captureGlobals();
  return copyMainSettings(currentSettings, &snapshot->settings);
}
