// The output side of the mail path: the rebuilt message composed and
// written (to a temporary file that the reply sends back, or over the
// message file on the server), the backup copy of a message before it is
// changed, and the DebugMail dump of a message's MIME tree.
//
// Every file is written beside its final name, created exclusively without
// following a link (mode 0600), flushed and then renamed into place, so a
// failure, a signal or a kill at any moment leaves either the old file or
// the complete new one. Failures are results (and the backup's message
// lines); a composed text that lacks a piece is never written.
#ifndef VEXOR_DAEMON_MAIL_OUTPUT_H
#define VEXOR_DAEMON_MAIL_OUTPUT_H

#include <stdint.h>

#include "entity.h"

enum : int {
  kRebuiltWritten = 0,
  kRebuiltFailed = 64,
};

// How the rebuilt text ends its lines.
enum LineEndForm { kLineEndsCrLf, kLineEndsLf };

// The number of the last DebugMail file of this process (0: none yet).
extern int debugDumpCounter;

// The line-end form of a message text: LF when its first line ends in a
// bare LF, else CR LF.
LineEndForm lineEndFormOf(const DwString& text);

// Composes the message and gives its text with its line ends in the form
// asked for. source is the text the message was parsed from: when it is in
// that form, every piece of it that the rebuild left alone is kept byte for
// byte and only what the rebuild wrote takes the form; otherwise every line
// end is converted. 0, or -1 when the Compose or the conversion ran out of
// memory (the text is then empty).
int composeRebuiltMessage(DwMessage* message, const DwString& source, LineEndForm form, DwString& text);

// The rebuilt message, in CR LF, written to the file descriptor.
// kRebuiltWritten or kRebuiltFailed.
int writeRebuiltMessage(DwMessage* message, const DwString& source, int descriptor);

// Puts envelope and the rebuilt message (in the line-end form of source)
// in place of the regular file at path, keeping its owner and permission
// bits: written beside it, synced, renamed over it. A path that is not a
// regular file (a link included) is refused. kRebuiltWritten or
// kRebuiltFailed; on failure the file is as it was.
int rewriteMailFile(const char* path, const DwString& envelope, DwMessage* message, const DwString& source);

// Copies the message text as it was received into BackupFilesTo, named by
// the part of path after its last '/', "." and the process id; a copy of
// the same name is replaced only by a complete one, never through a link.
// Prints message 144 with the copy's path, or message 134. 1 or 0.
int backupMailFile(const char* path, const DwString& received);

// The DebugMail lines of the entity and its parts from that depth (1 for
// the message), and one file "/tmp/vexord.out.<n>" per leaf with its body
// text as it stands in the message.
void dumpMimeTree(int depth, DwEntity* entity);

#endif
