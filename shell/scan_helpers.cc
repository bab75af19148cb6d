/*
 * Decides from a path alone whether an object goes on to the engine, and turns names into text fit
 * for an output line. The check goes from the in-memory lookup to lstat, then to the type and size
 * tests, and the first one that settles the matter returns. Recoded names live in a buffer on the
 * caller's stack, so nothing is kept between calls.
 */
#include "scan_helpers.h"

#include <ctype.h>
#include <errno.h>
#include <string.h>
#include <sys/stat.h>

#include "config_keys.h"
#include "file_io.h"
#include "memory_files.h"
#include "message_output.h"
#include "message_table.h"
#include "scan_task.h"

namespace {

// The message and the flag of each file type that is not scanned.
struct TypeRefusal {
  int message;
  uint32_t flag;
};

TypeRefusal refusalFor(mode_t mode) {
  // With followLinks on, a link gets here only when stat on its target failed, as for a dangling
  // link; it then counts as not regular.
  if (S_ISLNK(mode)) return {followLinks ? kMsgNotRegularFile : kMsgIsLink, followLinks ? kSkipNotRegular : kSkipLink};
  if (S_ISDIR(mode)) return {kMsgIsDirectory, kSkipNotRegular};
  if (S_ISSOCK(mode)) return {kMsgIsSocket, kSkipNotRegular};
  if (S_ISFIFO(mode)) return {kMsgIsFifo, kSkipNotRegular};
  if (S_ISCHR(mode) || S_ISBLK(mode)) return {kMsgIsDevice, kSkipNotRegular};
  return {kMsgNotRegularFile, kSkipNotRegular};
}

}  // namespace

// Returns either name itself or recoded, so both must outlive the use of the result; recoded stays
// unwritten when nothing has to change.
const char* printableName(const char* name, char* recoded) {
  bool clean = true;
  for (const char* c = name; *c != '\0' && clean; ++c) clean = isprint(static_cast<unsigned char>(*c)) != 0;
  if (!recodeNonprintable || clean) return name;
  uint32_t length = 0;
  // Each step needs room for the three bytes of an escape plus the closing NUL, so an escape is
  // never cut in half.
  for (const char* c = name; *c != '\0' && length + 4 <= kMessageFormatSize; ++c) {
    unsigned char byte = static_cast<unsigned char>(*c);
    if (isprint(byte)) {
      recoded[length++] = static_cast<char>(byte);
    } else if (recodeMode == kRecodeQuotedPrintable) {
      static const char digits[] = "0123456789ABCDEF";
      recoded[length++] = '=';
      // High half first: a newline, 0x0A, becomes =0A.
      recoded[length++] = digits[byte >> 4];
      recoded[length++] = digits[byte & 15];
    } else {
      recoded[length++] = recodeChar;
    }
  }
  recoded[length] = '\0';
  return recoded;
}

int checkPathBeforeScan(const char* path, uint32_t* size, int quiet, uint32_t* flags) {
  if (flags != nullptr) *flags = 0;
  if (memoryFileExists(path)) return 0;
  struct stat info;
  if (path == nullptr || lstat(path, &info) != 0) {
    if (!quiet) {
      const char* error = strerror(errno);
      char recoded[kMessageFormatSize];
      printMessage(coreMessage(kMsgNoFileAttributes), path != nullptr ? printableName(path, recoded) : "", error);
      endMessage(0);
    }
    if (flags != nullptr) *flags = kSkipUnreadable;
    return 1;
  }
  // A link the settings follow is judged by what it points to.
  if (S_ISLNK(info.st_mode) && followLinks) {
    struct stat target;
    if (stat(path, &target) == 0) info = target;
  }
  // A nonzero size from the caller is kept.
  if (size != nullptr && *size == 0) *size = static_cast<uint32_t>(info.st_size);
  if (!S_ISREG(info.st_mode)) {
    TypeRefusal refusal = refusalFor(info.st_mode);
    if (!quiet) {
      printMessage("%s", coreMessage(refusal.message));
      endMessage(0);
    }
    if (flags != nullptr) *flags = refusal.flag;
    return 1;
  }
  // An empty file is skipped with *flags still 0, so a quiet caller learns of it from the return
  // value alone.
  if (info.st_size == 0) {
    if (!quiet) {
      printMessage("%s", coreMessage(kMsgEmptyFile));
      endMessage(0);
    }
    return 1;
  }
  return 0;
}

void printObjectName(const char* name) {
  if (name == nullptr) return;
  char recoded[kMessageFormatSize];
  printVerbose("%s", printableName(name, recoded));
}

int checkInstallPaths() { return 0; }

void initPlatform() {}
void donePlatform() {}
void playResultSound(uint32_t) {}
void debugTraceScan(const char*) {}
void onEngineOutputStart() {}
