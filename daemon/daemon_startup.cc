/*
 * Brings the daemon up and takes it down again. The steps of initDaemon build on one another
 * through global state: message table, settings, log, child tables, user, engine slot, virus
 * bases. startedSlot links the two directions, since doneDaemon unloads the bases of the slot that
 * initDaemon started. doneDaemon leaves the listening sockets open, so that a reload can keep
 * them; cleanupDaemon closes them as well.
 */
#include "daemon_startup.h"

#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "child_processes.h"
#include "command_options.h"
#include "config_keys.h"
#include "config_reader.h"
#include "daemon_config.h"
#include "daemon_hooks.h"
#include "daemon_messages.h"
#include "engine_slots.h"
#include "file_io.h"
#include "listening_sockets.h"
#include "log.h"
#include "memory.h"
#include "message_output.h"
#include "message_table.h"
#include "pe_loader.h"
#include "text_video.h"
#include "version_macros.h"
#include "virus_bases.h"

namespace {

enum {
  kMsgBanner = 0,
  kMsgBannerSecond = 1,
  kMsgShortBanner = 6,
  kMsgUsageFirst = 74,
  kMsgNoBases = 85,
  kMsgIniError = 98,
  kMsgGroupId = 136,
  kMsgUserId = 137,
  kMsgEngineVersion = 139,
  kBannerLast = 5,
  kVersionWordLength = 8,
  kVersionTextMinimum = 12,
};

const char kLegacyTcpAddress[] = "127.0.0.1";
// Room for the default address of 9 characters and its NUL, with zero bytes behind to end the
// list.
const uint32_t kLegacyDefaultBlockSize = 16;

// The slot the start-up started; its bases are the ones listed.
int startedSlot = -1;

// Unless the log is the system log, the log file goes to the new owner;
// a failure leaves it as it is.
void giveLogFile(uid_t user, gid_t group) {
  if (!syslogMode && logFileName[0] != '\0' && chown(logFileName, user, group) != 0) {
  }
}

int switchToNamedUser() {
  struct passwd* user = getpwnam(userName);
  if (user == nullptr) {
    printMessage("Can not get information about user '%s'!", userName);
    endMessage(0);
    return 0;
  }
  // Done while the process still has its starting rights, since changing a file's owner usually
  // needs root.
  giveLogFile(user->pw_uid, user->pw_gid);
  // The group goes before the user: once setuid has given up root, setgid and initgroups would be
  // refused.
  if (setgid(user->pw_gid) != 0) {
    printFatal("setgid(): %s (%s)!", coreMessage(kMsgGroupId), strerror(errno));
    return 0;
  }
  // The groups of whoever started the daemon (root's above all) must not
  // survive the switch: without the user's own list the start-up stops.
  if (geteuid() == 0 && initgroups(user->pw_name, user->pw_gid) != 0) {
    printFatal("initgroups(): %s (%s)!", coreMessage(kMsgGroupId), strerror(errno));
    return 0;
  }
  if (setuid(user->pw_uid) != 0) {
    printFatal("setuid(): %s (%s)!", coreMessage(kMsgUserId), strerror(errno));
    return 0;
  }
  return 1;
}

int switchToIds() {
  // An id that is not configured keeps its current value; it still serves as owner for the log
  // file and, for the group, as the supplementary list.
  const uid_t user = userId != kUnsetId ? uid_t(userId) : getuid();
  const gid_t group = groupId != kUnsetId ? gid_t(groupId) : getgid();
  giveLogFile(user, group);
  if (groupId != kUnsetId && setgid(group) != 0) {
    printFatal("%s (%s)!", coreMessage(kMsgGroupId), strerror(errno));
    return 0;
  }
  // Numeric ids name no user whose groups could be looked up: the group
  // alone is the supplementary list.
  if (geteuid() == 0 && setgroups(1, &group) != 0) {
    printFatal("setgroups(): %s (%s)!", coreMessage(kMsgGroupId), strerror(errno));
    return 0;
  }
  if (userId != kUnsetId && setuid(user) != 0) {
    printFatal("%s (%s)!", coreMessage(kMsgUserId), strerror(errno));
    return 0;
  }
  return 1;
}

void printBanner() {
  for (int n = kMsgBanner; n <= kBannerLast; ++n) {
    printMessage("%s", coreMessage(n));
    endMessage(0);
  }
}

}  // namespace

int savedArgc = 0;
char** savedArgv = nullptr;
int firstStart = 1;
char engineVersionText[kEngineVersionTextSize];

void expandBanner() {
  const int numbers[] = {kMsgBanner, kMsgBannerSecond, kMsgShortBanner};
  for (int n : numbers) {
    // Expansion is in place, the slot being source and target; numbers beyond the table are
    // skipped.
    if (messageTable != nullptr && uint32_t(n) < messageCount)
      expandVersionMacros(messageTable[n], kMessageBufferSize, messageTable[n], nullptr);
  }
}

int showUsage() {
  syslogMode = 0;
  logFileName[0] = '\0';
  useTextVideo = 1;
  outputMode = kOutputTerminal;
  createVideo();
  for (uint32_t n = kMsgUsageFirst; n < messageCount && strcmp(coreMessage(int(n)), "<empty>") != 0; ++n) {
    // At most six texts are printed, 74 to 79, even without an "<empty>" among them.
    if (n > kMsgUsageFirst + 5) break;
    printMessage("%s", coreMessage(int(n)));
    endMessage(0);
  }
  releaseVideo();
  return -1;
}

int switchUser() {
  // A user name wins over numeric ids, which are then not looked at.
  if (userName[0] != '\0') return switchToNamedUser();
  if (userId != kUnsetId || groupId != kUnsetId) return switchToIds();
  return 1;
}

void addLegacySocketEntry() {
  if (unixSocketEntries == nullptr || tcpSocketEntries == nullptr) return;
  if (unixSocketEntries->count() != 0 || tcpSocketEntries->count() != 0) return;
  if (socketMode != kSocketModeTcp) {
    UnixSocketEntry entry = {};
    copyPath(entry.path, socketFile);
    entry.mode = socketAccess;
    unixSocketEntries->add(&entry, sizeof entry);
    return;
  }
  // The block holds NUL-terminated texts and a final empty one: lengths 3 and 5 need 1 + 4 + 6 =
  // 11 bytes.
  uint32_t size = 1;
  if (interfaceList != nullptr && interfaceList->count() == 0) {
    interfaceList->addString(kLegacyTcpAddress);
    size = kLegacyDefaultBlockSize;
  } else if (interfaceList != nullptr) {
    for (auto* t = static_cast<const char*>(interfaceList->first()); t != nullptr;
         t = static_cast<const char*>(interfaceList->next()))
      size += uint32_t(strlen(t)) + 1;
  }
  TcpSocketEntry entry = {daemonPort & 0xFFFF, static_cast<char*>(allocZeroed(size)), size};
  if (entry.addresses == nullptr) return;
  char* p = entry.addresses;
  if (interfaceList != nullptr) {
    for (auto* t = static_cast<const char*>(interfaceList->first()); t != nullptr;
         t = static_cast<const char*>(interfaceList->next())) {
      const size_t n = strlen(t);
      // Stops before the last byte, which must stay zero as the end mark.
      if (size_t(p - entry.addresses) + n + 1 >= size) break;
      memcpy(p, t, n);
      p += n + 1;
    }
  }
  // Once added, the block belongs to the entry; when add fails, nothing else would free it.
  if (tcpSocketEntries->add(&entry, sizeof entry) == 0) freeBlock(entry.addresses);
}

void readEngineVersionText(const char* modulePath, char* text) {
  text[0] = '\0';
  if (modulePath == nullptr) return;
  int fd = openFile(modulePath, O_RDONLY, 0);
  if (fd < 0) return;
  char buffer[kEngineVersionReadSize + 1];
  memset(buffer, 0, sizeof buffer);
  // One byte less than the buffer, which was zeroed, so the text is terminated even after a full
  // read.
  ssize_t n = pread(fd, buffer, kEngineVersionReadSize, kEngineVersionOffset);
  closeFile(fd);
  if (n <= 0) return;
  // The search ends at the first NUL, so just the text that starts at the offset counts.
  for (const char* p = buffer; *p != '\0'; ++p) {
    // More than 12 characters must remain, that is at least 5 behind "version ".
    if (strncmp(p, "version ", kVersionWordLength) != 0 || strlen(p) <= kVersionTextMinimum) continue;
    char word[kVersionWordLength + 1];
    if (sscanf(p + kVersionWordLength, "%8s", word) != 1) continue;
    // "version 7.1.2, x" yields "7.1.2," and then "7.1.2"; a word is cut at 8 characters.
    word[strcspn(word, ", ")] = '\0';
    snprintf(text, kEngineVersionTextSize, "%s", word);
    return;
  }
}

int initDaemon(int argc, char** argv) {
  setMessageCatalog(&daemonMessageCatalog);
  if (initMessageTable() != 1) return -1;
  if (!initEngineSlots()) return -1;
  setConfigProgram(&daemonConfigProgram);
  initSettings(argc, argv);
  // Kept until the log and the video are ready, so that the error can be reported there.
  const int iniResult = readIniFile(nullptr);
  addLegacySocketEntry();
  parseCommandLine();
  if (lngFileName[0] != '\0') loadLanguageFile(lngFileName);
  // After the language file, whose texts may replace the built-in ones.
  expandBanner();
  locateEngineModule();
  resetLogBuffer();
  resetOutputBuffer();
  if (overwriteLog && logToFile) removeLogFile();
  if (helpRequest) return showUsage();
  restartLog();
  createVideo();
  printBanner();
  if (iniResult == -1) {
    printMessage(coreMessage(kMsgIniError), iniPath);
    endMessage(0);
    flushLogBuffer();
    return -1;
  }
  if (allocateChildTables() != 0) return -1;
  resolveBusyFile();
  // A reload already runs as the configured user and may lack the rights to switch again.
  if (firstStart && !switchUser()) return -1;
  startedSlot = startEngine();
  if (startedSlot < 0) return -1;
  readEngineVersionText(resolvedEnginePath, engineVersionText);
  if (engineVersionText[0] != '\0') {
    printMessage("%s: %s", coreMessage(kMsgEngineVersion), engineVersionText);
    endMessage(0);
  }
  if (loadVirusBases(&engineSlots[startedSlot], &hostArgument) == 0) {
    printFatal("%s", coreMessage(kMsgNoBases));
    return -1;
  }
  // A non-zero result fails a reload, though engine and bases are loaded by now.
  return reportSettingsErrors();
}

void doneDaemon() {
  freeSettings();
  flushLogBuffer();
  resetLogBuffer();
  resetOutputBuffer();
  // Before freeEngineSlots, because the bases are unloaded through the slot.
  if (engineSlots != nullptr && startedSlot >= 0) unloadVirusBases(&engineSlots[startedSlot], &hostArgument);
  startedSlot = -1;
  // Stops every started slot, waiting while one is locked, and frees them.
  freeEngineSlots();
  releaseVideo();
  freeMessageTable();
  delete peLoader;
  peLoader = nullptr;
  loadedBases.clear();
  freeChildTables();
}

void cleanupDaemon() {
  doneDaemon();
  closeListeningSockets(1, 1);
}
