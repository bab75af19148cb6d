#include "mail_output.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdint.h>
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
#include "scan_helpers.h"
#include "text_builder.h"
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

// The rebuilt text in one line-end form, built as the library's Compose
// builds it (a node it would rebuild from its children is rebuilt here in
// the same layout, and any other node is taken whole): what the rebuild
// wrote (the joins, new fields and bodies) takes the form, and every piece
// that still lies in the parsed text is kept byte for byte, so a bare CR or
// a CR LF inside an untouched binary part survives. Runs before the Compose.
class RebuiltText {
 public:
  RebuiltText(const DwString& source, LineEndForm form)
      : source_(source), lineEnd_(form == kLineEndsLf ? "\n" : "\r\n"), form_(form) {}

  bool failed() const { return failed_ || image_.Failed(); }
  const DwString& text() const { return image_.Text(); }

  void addEntity(DwEntity& entity) {
    if (!entity.IsModified()) {
      addPiece(entity.GetString());
      return;
    }
    DwHeaders& headers = entity.Headers();
    if (!headers.IsModified()) {
      addPiece(headers.GetString());
    } else {
      for (int i = 0; i < headers.NumFields(); ++i) {
        DwField& field = headers.FieldAt(i);
        // A Compose that ran out keeps the old text, which may be what the
        // change was to replace (the old Content-Type of a deleted part).
        if (field.IsModified()) {
          field.Compose();
          if (field.IsModified()) failed_ = true;
        }
        addPiece(field.GetString());
      }
    }
    image_.Append(lineEnd_);
    DwBody& body = entity.Body();
    int type = headers.HasContentType() ? headers.ContentType().Type() : kTypeNull;
    if (!body.IsModified()) {
      addPiece(body.GetString());
    } else if (type == kTypeMultipart) {
      addMultipart(body, headers.ContentType().Boundary());
    } else if (type == kTypeMessage && body.Message() != nullptr) {
      addEntity(*body.Message());
    } else {
      addPiece(body.GetString());
    }
  }

 private:
  void addMultipart(DwBody& body, const DwString& boundary) {
    addPiece(body.Preamble());
    for (int i = 0; i < body.NumBodyParts(); ++i) {
      addDelimiter(boundary, lineEnd_);
      addEntity(body.BodyPartAt(i));
    }
    DwString close("--");
    close.Append(lineEnd_);
    addDelimiter(boundary, close.Data());
    addPiece(body.Epilogue());
  }

  void addDelimiter(const DwString& boundary, const char* tail) {
    image_.Append(lineEnd_);
    image_.Append("--");
    image_.Append(boundary);
    image_.Append(tail);
  }

  bool isParsedText(const DwString& piece) const {
    uintptr_t start = reinterpret_cast<uintptr_t>(piece.Data());
    uintptr_t base = reinterpret_cast<uintptr_t>(source_.Data());
    return piece.Length() <= source_.Length() && start >= base && start - base <= source_.Length() - piece.Length();
  }

  // A piece of the parsed text goes in as it stands, any other in the form.
  void addPiece(const DwString& piece) {
    if (piece.IsEmpty()) return;
    if (isParsedText(piece)) {
      image_.Append(piece);
      return;
    }
    DwString converted;
    int rc = form_ == kLineEndsLf ? toLf(piece, converted) : toCrLf(piece, converted);
    if (rc != 0 || converted.IsEmpty()) {
      failed_ = true;
      return;
    }
    image_.Append(converted);
  }

  const DwString& source_;
  const char* lineEnd_;
  LineEndForm form_;
  DwTextBuilder image_;
  bool failed_ = false;
};

}  // namespace

LineEndForm lineEndFormOf(const DwString& text) {
  size_t lf = text.Find('\n');
  return lf != DwString::npos && (lf == 0 || text[lf - 1] != '\r') ? kLineEndsLf : kLineEndsCrLf;
}

int composeRebuiltMessage(DwMessage* message, const DwString& source, LineEndForm form, DwString& text) {
  text.Clear();
  bool keepPieces = lineEndFormOf(source) == form;
  RebuiltText rebuilt(source, form);
  if (keepPieces) {
    rebuilt.addEntity(*message);
    if (rebuilt.failed()) return -1;
  }
  message->Compose();
  // A Compose that ran out keeps the old text and the message modified:
  // that text may still hold what was to be replaced.
  if (message->IsModified()) return -1;
  const DwString& composed = message->GetString();
  int converted = 0;
  if (keepPieces) {
    text = rebuilt.text();
  } else {
    // The parsed text itself is in the other form: every line end changes.
    converted = form == kLineEndsLf ? toLf(composed, text) : toCrLf(composed, text);
  }
  if (converted != 0 || (text.IsEmpty() && !composed.IsEmpty())) {
    text.Clear();
    return -1;
  }
  return 0;
}

int writeRebuiltMessage(DwMessage* message, const DwString& source, int descriptor) {
  DwString text;
  if (composeRebuiltMessage(message, source, kLineEndsCrLf, text) != 0) return kRebuiltFailed;
  return writeText(descriptor, text) ? kRebuiltWritten : kRebuiltFailed;
}

int rewriteMailFile(const char* path, const DwString& envelope, DwMessage* message, const DwString& source) {
  struct stat info;
  if (lstat(path, &info) != 0 || !S_ISREG(info.st_mode)) return kRebuiltFailed;
  DwString text;
  if (composeRebuiltMessage(message, source, lineEndFormOf(source), text) != 0) return kRebuiltFailed;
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
    // The file takes its name from the client's.
    char recoded[kMessageFormatSize];
    printMessage("%s '%s'", messageTable[144], printableName(backupPath, recoded));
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
