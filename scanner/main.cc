// The console scanner's entry: start-up in its fixed order, the self-scan
// of the program and engine files, the list-file and path scans, the
// tear-down and the exit status whose bits say what was found.
#include <locale.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "buffered_file.h"
#include "command_options.h"
#include "config_keys.h"
#include "config_reader.h"
#include "current_file_cache.h"
#include "engine_slots.h"
#include "file_io.h"
#include "log.h"
#include "memory.h"
#include "message_output.h"
#include "message_table.h"
#include "pe_loader.h"
#include "program_args.h"
#include "scan_helpers.h"
#include "scan_stat.h"
#include "scanner_config.h"
#include "scanner_host_services.h"
#include "scanner_messages.h"
#include "scanner_report.h"
#include "scanner_task.h"
#include "settings.h"
#include "settings_globals.h"
#include "text_utils.h"
#include "text_video.h"
#include "version.h"
#include "version_macros.h"
#include "virus_bases.h"

namespace {

enum {
  kMsgBanner = 0,
  kMsgBannerSecond = 1,
  kMsgSupport = 2,
  kMsgPurchase = 3,
  kMsgBlank = 4,
  kMsgShortBanner = 5,
  kMsgSearchingList = 74,
  kMsgUsageFirst = 75,
  kMsgUsageLast = 129,
  kMsgTestInterrupted = 61,
  kMsgNoBasesLoaded = 135,
  kReportAttribute = 10,
  kMessageSlotMax = 127,
  kListLineSize = 1024,
};

ProgramArgs* programArgs = nullptr;
const char* bannerLines[2] = {nullptr, nullptr};

void onBreakSignal(int) { breakFlag = 1; }

int answerNothing() { return 0; }

// True when the path names the same file as one the program needs.
bool isNeededFile(const char* path) {
  struct stat target;
  if (path[0] == '\0' || stat(path, &target) != 0) return false;
  const char* needed[] = {programPath, resolvedEnginePath, iniPath};
  for (const char* n : needed) {
    struct stat info;
    if (n != nullptr && n[0] != '\0' && stat(n, &info) == 0 && info.st_dev == target.st_dev &&
        info.st_ino == target.st_ino)
      return true;
  }
  return false;
}

// The report file goes at start-up unless it is a file the program needs.
void removeReportFile() {
  char resolved[kPathSize];
  if (!syslogMode && resolveFilePath(logFileName, resolved, 1) != nullptr && isNeededFile(resolved)) return;
  removeLogFile();
}

// The scanner's banner also names its build number alone.
const VersionMacro scannerMacros[] = {{'f', vexorVersionBuild}, {0, nullptr}};

void expandMessage(int number) {
  if (messageTable == nullptr || uint32_t(number) >= messageCount || messageTable[number] == nullptr) return;
  expandVersionMacros(messageTable[number], kMessageSlotMax + 1, messageTable[number], scannerMacros);
}

void expandBanner() {
  expandMessage(kMsgBanner);
  expandMessage(kMsgBannerSecond);
  expandMessage(kMsgShortBanner);
  bannerLines[0] = programMessage(kMsgBanner);
  bannerLines[1] = programMessage(kMsgBannerSecond);
}

void printBanner() {
  const char* lines[] = {bannerLines[0], bannerLines[1], programMessage(kMsgSupport), programMessage(kMsgPurchase),
                         programMessage(kMsgBlank)};
  for (const char* line : lines) {
    printMessage("%s", line != nullptr ? line : "");
    endMessage(0);
  }
}

void showBanner() {
  createVideo();
  printBanner();
}

int showUsage() {
  outputMode = kOutputTerminal;
  createVideo();
  int last = kMsgUsageFirst;
  for (; last <= kMsgUsageLast && strcmp(programMessage(last), "<empty>") != 0; ++last) expandMessage(last);
  for (int n = kMsgUsageFirst; n < last; ++n) {
    const char* text = programMessage(n);
    if (strstr(text, "-oc -") != nullptr || strstr(text, "-ss -") != nullptr) continue;
    printMessage("%s", text);
    endMessage(0);
  }
  return -1;
}

int initScanner(int argc, char** argv) {
  computeDescriptorBudget();
  initPlatform();
  setMessageCatalog(&scannerMessageCatalog);
  if (initMessageTable() != 1) return -1;
  if (!initEngineSlots()) return -1;
  programArgs = new ProgramArgs(argc, argv);
  if (programArgs == nullptr) return -1;
  setConfigProgram(&scannerConfigProgram);
  installReportHooks();
  initSettings(argc, argv);
  readIniFile(nullptr);
  parseCommandLine();
  if (lngFileName[0] != '\0') loadLanguageFile(lngFileName);
  expandBanner();
  locateEngineModule();
  if (overwriteLog == 1 && logToFile) removeReportFile();
  if (helpRequest) return showUsage();
  showBanner();
  restartLog();
  reportSettingsErrors();
  if (startEngine() == -1) return -1;
  if (loadVirusBases(&engineSlots[0], &hostArgument) == 0) {
    printFatal("%s", programMessage(kMsgNoBasesLoaded));
    return -1;
  }
  setpriority(PRIO_PROCESS, 0, scanPriority);
  return 0;
}

void doneScanner() {
  freeSettings();
  delete scanPaths;
  scanPaths = nullptr;
  if (engineSlots != nullptr) unloadVirusBases(&engineSlots[0], &hostArgument);
  delete textVideo;
  textVideo = nullptr;
  outputMode = kOutputQuiet;
  freeMessageTable();
  delete programArgs;
  programArgs = nullptr;
  // Stops every started slot, waiting while the slots are locked.
  freeEngineSlots();
  delete peLoader;
  peLoader = nullptr;
  donePlatform();
}

void exitScanner() {
  doneScanner();
  appendLogText("\r\n");
  flushReport();
}

int scanPathQuietly(const char* path, VexorMainSettings* settings) {
  char resolved[kPathSize];
  if (path == nullptr || resolvePath(path, resolved, 1) == nullptr) return 0;
  const uint32_t savedLogScanned = logScanned;
  logScanned = 0;
  ScannerScanTask* task = new ScannerScanTask(settings, nullptr, kStackBudget);
  if (task == nullptr) {
    logScanned = savedLogScanned;
    return -1;
  }
  uint32_t r = task->scan(resolved, 0);
  beginMessage(0);
  logScanned = savedLogScanned;
  delete task;
  // A finding goes to the finding hook, which lets the main scan follow.
  if (r & (scanInfected | scanModification | scanSuspicious)) return answerNothing();
  return 0;
}

int runSelfScan() {
  if (!selfScanEnabled) return 0;
  const uint32_t saved[] = {logPacked, logArchived, playSounds, limitLog, maxLogSize, overwriteLog};
  logPacked = logArchived = playSounds = limitLog = overwriteLog = 0;
  maxLogSize = uint32_t(-1);
  VexorMainSettings* fixed = new VexorMainSettings();
  int result = -1;
  if (fixed != nullptr) {
    fixed->heuristicAnalysis = fixed->scanSubDirectories = fixed->switch5 = fixed->checkMailFiles = 0;
    fixed->checkArchives = fixed->checkPackedFiles = 1;
    fixed->fileSelection = FileSelection::All;
    fixed->archiveAction = fixed->mailAction = fixed->containerAction = kActionReport;
    fixed->incurableAction = fixed->suspiciousAction = kActionReport;
    fixed->infectedAction = kActionCure;
    fixed->promptOnAction = fixed->promptOnInfected = fixed->promptOnSuspicious = fixed->promptOnIncurable = 0;
    fixed->promptOnArchive = fixed->promptOnMail = fixed->promptOnContainer = 0;
    memset(fixed->spareWords, 0, sizeof fixed->spareWords);
    result = scanPathQuietly(programPath, fixed);
    if (result == 0 && resolvedEnginePath != nullptr) result = scanPathQuietly(resolvedEnginePath, fixed);
    delete fixed;
  }
  logPacked = saved[0];
  logArchived = saved[1];
  playSounds = saved[2];
  limitLog = saved[3];
  maxLogSize = saved[4];
  overwriteLog = saved[5];
  return result;
}

// One name of a list, cut of trailing bytes 0x00 to 0x20.
void cutTrailing(char* line) {
  size_t n = strlen(line);
  while (n > 0 && static_cast<unsigned char>(line[n - 1]) <= 0x20) line[--n] = '\0';
}

// After fgets has filled the buffer: the rest of a longer line is read
// over. 1 when the line may be cut of trailing blanks (it was complete, or
// what followed was only blanks); 0 when it is longer than a name.
int readRestOfLine(const char* line, FILE* file) {
  if (strchr(line, '\n') != nullptr) return 1;
  int blanksOnly = 1;
  for (int c = getc(file); c != EOF && c != '\n'; c = getc(file)) {
    if (c > 0x20) blanksOnly = 0;
  }
  return blanksOnly;
}

void scanListFile() {
  bool keep = false;
  char name[kPathSize];
  copyPath(name, listFileName);
  if (name[0] == '+') {
    deleteFirstChar(name);
    keep = true;
  }
  const bool standardInput = strcmp(name, "-") == 0;
  if (standardInput) keep = true;
  vxStringList names(0);
  FILE* file = standardInput ? stdin : fopen(name, "r");
  if (file != nullptr) {
    // One byte more than a name may have: a longer line keeps its first
    // part whole, which the task then reports as too long instead of taking
    // the rest of the line for further names.
    char line[kListLineSize + 2];
    while (fgets(line, sizeof line, file) != nullptr) {
      if (readRestOfLine(line, file)) cutTrailing(line);
      if (line[0] != '\0') names.addString(line);
    }
    if (!standardInput) fclose(file);
  }
  if (names.first() != nullptr) {
    ScannerScanTask* task = new ScannerScanTask(mainSettings, nullptr, kStackBudget);
    if (task != nullptr) {
      printColouredMessage(kReportAttribute, "%s:\r\n", programMessage(kMsgSearchingList));
      endMessage(0);
      for (const char* n = static_cast<const char*>(names.first()); n != nullptr;
           n = static_cast<const char*>(names.next())) {
        if ((task->shouldStop() || task->stopped) && !nonStop) break;
        if (task->refuseLongPath(n)) continue;
        int mode = getFileMode(n);
        if (mode != -1 && isDirectoryMode(mode)) {
          task->walkDirectory(n, 0);
        } else {
          task->scan(n, 0);
        }
      }
      beginMessage(0);
      if (task->stopped) {
        printColouredMessage(kReportAttribute, "%s\r\n", programMessage(kMsgTestInterrupted));
        endMessage(0);
      }
      task->printTotalStatistics();
      delete task;
    }
  }
  if (!keep) unlink(name);
}

int computeExitCode() {
  const uint64_t* c = longStat.counts;
  int code = 0;
  if (c[kStatInfected]) code |= 0x01;
  if (c[kStatModifications]) code |= 0x02;
  if (c[kStatSuspicious]) code |= 0x04;
  if (c[kStatInfectedInArchives]) code |= 0x08;
  if (c[kStatModificationsInArchives]) code |= 0x10;
  if (c[kStatSuspiciousInArchives]) code |= 0x20;
  if (c[kStatCured]) code |= 0x40;
  if (c[kStatDeleted] || c[kStatMoved] || c[kStatRenamed]) code |= 0x80;
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  setlocale(LC_ALL, "");
  if (currentFileCache == nullptr || currentFileCache->path == nullptr) {
    printFatal("Internal error");
    return -1;
  }
  scanPaths = new vxStringList(1);
  setvbuf(stdout, nullptr, _IONBF, 0);
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = onBreakSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGABRT, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  // A closed terminal ends the run as a break does: the walk stops at the
  // next test and the engine's temporary files go with the containers. A
  // run started to outlive its terminal (nohup) keeps ignoring it.
  struct sigaction hangup;
  if (sigaction(SIGHUP, nullptr, &hangup) == 0 && hangup.sa_handler != SIG_IGN) sigaction(SIGHUP, &action, nullptr);
  useScannerHostServices();
  hostQueryHooks = {approveScannerAction, answerNothing, answerNothing};
  if (scanPaths == nullptr || initScanner(argc, argv) == -1) {
    exitScanner();
    return -1;
  }
  if (runSelfScan() == 0) {
    if (listFileName[0] != '\0') scanListFile();
    if (scanPaths != nullptr && scanPaths->first() != nullptr) {
      ScannerScanTask* task = new ScannerScanTask(mainSettings, scanPaths, kStackBudget);
      if (task != nullptr) {
        task->scanPaths();
        delete task;
      }
    }
  }
  exitScanner();
  if (playSounds) playResultSound(uint32_t(-1));
  return computeExitCode();
}
