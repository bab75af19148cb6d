#include "mail_output.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "config_keys.h"
#include "daemon_messages.h"
#include "file_io.h"
#include "keyword_tables.h"
#include "line_ends.h"
#include "mail_parts.h"
#include "message_output.h"
#include "message_table.h"
#include "text_utils.h"

int debugDumpCounter = 0;

namespace {

// Names tried beside one final name before giving up.
const unsigned kBesideAttempts = 100;
// A dump label: type, subtype and description, cut.
const size_t kLabelSize = 512;

// A new file beside finalPath ("<finalPath>.<pid>.<n>"), created
// exclusively with mode 0600, no link followed; its descriptor, its path in
// tempPath (kPathSize bytes). -1 when no name fits or is free.
int createFileBeside(const char* finalPath, char* tempPath) {
  static unsigned serial = 0;
  for (unsigned i = 0; i < kBesideAttempts; ++i) {
    int n = snprintf(tempPath, kPathSize, "%s.%ld.%u", finalPath, static_cast<long>(getpid()), serial++);
    if (n < 0 || n >= static_cast<int>(kPathSize)) break;
    errno = 0;
    int fd = openFile(tempPath, O_CREAT | O_EXCL | O_NOFOLLOW, O_WRONLY);
    if (fd != -1) return fd;
    if (errno != EEXIST) break;
  }
  tempPath[0] = '\0';
  return -1;
}

// Syncs and closes the file and renames it over finalPath; on any failure
// the file beside is removed. 1 or 0.
int putFileInPlace(int fd, const char* tempPath, const char* finalPath, int written) {
  int ok = written && fsync(fd) == 0;
  ok = closeFile(fd) == 0 && ok;
  ok = ok && rename(tempPath, finalPath) == 0;
  if (!ok) unlink(tempPath);
  return ok;
}

int writeText(int fd, const DwString& text) {
  return text.IsEmpty() || writeWholeFile(fd, text.Data(), static_cast<uint32_t>(text.Length()));
}

// The directory part of path ("." when it has none), for its sync.
void syncDirectoryOf(const char* path) {
  char directory[kPathSize];
  const char* slash = strrchr(path, '/');
  if (slash == nullptr) {
    strcpy(directory, ".");
  } else {
    size_t n = slash == path ? 1 : static_cast<size_t>(slash - path);
    if (n >= sizeof directory) return;
    memcpy(directory, path, n);
    directory[n] = '\0';
  }
  int fd = openFile(directory, 0, O_RDONLY);
  if (fd == -1) return;
  fsync(fd);
  closeFile(fd);
}

// A dump label keeps the place of every byte: an LF shows as '_' too.
void appendLabel(char* label, size_t* length, const DwString& text) {
  appendCleanText(label, kLabelSize, length, text.Data(), text.Length(), kLineFeedReplaced);
}

void appendLabel(char* label, size_t* length, const char* text) {
  appendCleanText(label, kLabelSize, length, text, strlen(text), kLineFeedReplaced);
}

// The entity's type as written, or "text:plain (implicit)".
void entityLabel(DwEntity* entity, char* label) {
  size_t length = 0;
  label[0] = '\0';
  DwHeaders& headers = entity->Headers();
  if (headers.HasContentType()) {
    DwMediaType& type = headers.ContentType();
    if (type.Type() != kTypeNull && type.Type() != kTypeUnknown) {
      appendLabel(label, &length, type.TypeText());
      appendLabel(label, &length, ":");
      appendLabel(label, &length, type.SubtypeText());
      return;
    }
  }
  appendLabel(label, &length, "text:plain (implicit)");
}

// The next DebugMail file, replacing an earlier regular file of ours of
// that name but never a link or someone else's file. The descriptor or -1.
int createDumpFile(char* path, size_t size) {
  snprintf(path, size, "/tmp/vexord.out.%d", ++debugDumpCounter);
  struct stat info;
  if (lstat(path, &info) == 0) {
    if (!S_ISREG(info.st_mode) || info.st_uid != geteuid() || unlink(path) != 0) return -1;
  }
  return openFile(path, O_CREAT | O_EXCL | O_NOFOLLOW, O_WRONLY);
}

void printDumpLines(int depth, const char* label, const char* tail) {
  printMessage(" ");
  for (int i = 1; i < depth; ++i) printMessage("| ");
  endMessage(0);
  printMessage(" ");
  for (int i = 2; i < depth; ++i) printMessage("| ");
  if (depth >= 2) printMessage("+-");
  printMessage("%s%s", label, tail);
  endMessage(0);
}

}  // namespace

LineEndForm lineEndFormOf(const DwString& text) {
  size_t lf = text.Find('\n');
  return lf != DwString::npos && (lf == 0 || text[lf - 1] != '\r') ? kLineEndsLf : kLineEndsCrLf;
}

int composeRebuiltMessage(DwMessage* message, LineEndForm form, DwString& text) {
  text.Clear();
  message->Compose();
  // A Compose that ran out keeps the old text and the message modified:
  // that text may still hold what was to be replaced.
  if (message->IsModified()) return -1;
  const DwString& composed = message->GetString();
  int converted = form == kLineEndsLf ? toLf(composed, text) : toCrLf(composed, text);
  if (converted != 0 || (text.IsEmpty() && !composed.IsEmpty())) {
    text.Clear();
    return -1;
  }
  return 0;
}

int writeRebuiltMessage(DwMessage* message, int descriptor) {
  DwString text;
  if (composeRebuiltMessage(message, kLineEndsCrLf, text) != 0) return kRebuiltFailed;
  return writeText(descriptor, text) ? kRebuiltWritten : kRebuiltFailed;
}

int rewriteMailFile(const char* path, const DwString& envelope, DwMessage* message, LineEndForm form) {
  struct stat info;
  if (lstat(path, &info) != 0 || !S_ISREG(info.st_mode)) return kRebuiltFailed;
  DwString text;
  if (composeRebuiltMessage(message, form, text) != 0) return kRebuiltFailed;
  char tempPath[kPathSize];
  int fd = createFileBeside(path, tempPath);
  if (fd == -1) return kRebuiltFailed;
  // The owner first: a change of owner may clear the set-id bits that the
  // mode then puts back.
  int kept = (info.st_uid == geteuid() && info.st_gid == getegid()) || fchown(fd, info.st_uid, info.st_gid) == 0;
  kept = kept && fchmod(fd, info.st_mode & 07777) == 0;
  int written = kept && writeText(fd, envelope) && writeText(fd, text);
  if (!putFileInPlace(fd, tempPath, path, written)) return kRebuiltFailed;
  syncDirectoryOf(path);
  return kRebuiltWritten;
}

int backupMailFile(const char* path, const DwString& received) {
  const char* slash = strrchr(path, '/');
  const char* base = slash != nullptr ? slash + 1 : path;
  char backupPath[kPathSize];
  char tempPath[kPathSize];
  int n = snprintf(backupPath, sizeof backupPath, "%s/%s.%ld", backupFilesTo, base, static_cast<long>(getpid()));
  int ok = 0;
  if (n > 0 && n < static_cast<int>(sizeof backupPath)) {
    int fd = createFileBeside(backupPath, tempPath);
    if (fd != -1) ok = putFileInPlace(fd, tempPath, backupPath, writeText(fd, received));
  }
  if (ok) {
    printMessage("%s '%s'", messageTable[144], backupPath);
  } else {
    printMessage("%s", messageTable[134]);
  }
  endMessage(0);
  return ok;
}

void dumpMimeTree(int depth, DwEntity* entity) {
  char label[kLabelSize];
  entityLabel(entity, label);
  int type = 0;
  int subtype = 0;
  entityMediaType(*entity, &type, &subtype);
  DwBody& body = entity->Body();
  if (type == kTypeMultipart) {
    char tail[32];
    snprintf(tail, sizeof tail, " (body parts: %d)", body.NumBodyParts());
    printDumpLines(depth, label, tail);
    for (int i = 0; i < body.NumBodyParts(); ++i) dumpMimeTree(depth + 1, &body.BodyPartAt(i));
    return;
  }
  if (type == kTypeMessage) {
    printDumpLines(depth, label, "");
    if (body.Message() != nullptr) dumpMimeTree(depth + 1, body.Message());
    return;
  }
  DwHeaders& headers = entity->Headers();
  size_t length = strlen(label);
  if (headers.HasContentDescription()) {
    DwField* field = headers.FindField("content-description");
    if (field != nullptr && !field->FieldBodyText().IsEmpty()) {
      appendLabel(label, &length, " (");
      appendLabel(label, &length, field->FieldBodyText());
      appendLabel(label, &length, ")");
    }
  }
  char path[64];
  int fd = createDumpFile(path, sizeof path);
  if (fd != -1) {
    writeText(fd, body.GetString());
    closeFile(fd);
  }
  char tail[sizeof path + 4];
  snprintf(tail, sizeof tail, " (%s)", path);
  printDumpLines(depth, label, tail);
}
