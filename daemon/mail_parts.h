// What the mail walk does to one MIME entity: name it for the log, decode
// its body, scan the bytes through the engine as an in-memory file of their
// own, and change the entity afterwards as the scan says (a deleted part
// becomes the notice, a cured part gets the cured bytes in base64). Also the
// scan of bytes that the MIME library cannot read the way a mail reader
// would (an unknown transfer encoding, a multipart whose boundary it missed,
// text outside every part): those go to the engine as a mail object of
// their own, with its mail and archive handling on, so that nothing escapes
// the scan.
//
// The entities belong to the caller's tree. A scanned part's in-memory file
// lives until the caller frees the in-memory files; the cured bytes must be
// taken (takeCuredData) before that. Failures of memory while a part is
// changed are reported, so that the caller never writes a half-changed
// message as if it were whole.
#ifndef VEXOR_DAEMON_MAIL_PARTS_H
#define VEXOR_DAEMON_MAIL_PARTS_H

#include <stddef.h>
#include <stdint.h>

#include "engine_interface.h"
#include "entity.h"

class ScanTask;

enum : uint32_t {
  // An object name: 511 characters and the NUL.
  kPartNameSize = 512,
  // The answer of a part that is not scanned (a partial message); the
  // other answers are the engine's ScanResult bits.
  kPartSkipped = 0x1000,
};

// Bits of the walk's "changed" word.
enum : int {
  kMessageChanged = 1,
  // A change could not be made for want of memory: the message must not be
  // written or returned.
  kMessageChangeFailed = 2,
};

// How bytes that the library could not read are shown to the engine: as a
// text body (uuencoded blocks in it are found), as an encapsulated message,
// or as a multipart body whose boundary is read from its first delimiter.
enum OpaqueShape { kOpaqueText, kOpaqueMessage, kOpaqueMultipart };

// The entity's MediaTypeCode and MediaSubtypeCode; text/plain without a
// Content-Type field or with an empty or unknown type.
void entityMediaType(DwEntity& entity, int* type, int* subtype);
void headersMediaType(DwHeaders& headers, int* type, int* subtype);

// How appendCleanText treats an LF byte.
enum LineFeedRule { kLineFeedDropped, kLineFeedReplaced };

// Appends n bytes of text behind the *length characters that the buffer of
// size bytes holds, each control byte (CR and DEL included) as '_', an LF
// as the rule says; cut at size - 1 characters, NUL-terminated. A name made
// of it shows nothing raw in the log. REQUIRES: size > 0.
void appendCleanText(char* buffer, size_t size, size_t* length, const char* text, size_t n, LineFeedRule rule);

// The part's file name, read without changing the headers: the
// disposition's file name, else the media type's file name or name, each
// also in the extended form of a name that is not plain ASCII (its pieces
// joined, its escapes undone, recoded into koi8-r); empty when it has none.
DwString partFileName(DwHeaders& headers);

// The object name of a part: messageName, "/" and the part's file name, its
// type in brackets or "[message body]". LF bytes are dropped and other
// control bytes replaced, so that nothing raw reaches the log; cut to
// kPartNameSize - 1 characters.
void formatPartName(DwHeaders& headers, const char* messageName, char* buffer);
// The same for a piece that is not a part: messageName "/[" label "]".
void formatPieceName(const char* messageName, const char* label, char* buffer);

// By TransferEncodingCode: base64, quoted-printable and uuencode decoded
// (with the drop flag), any other code copied. The decoder's result.
int decodePartBody(int code, const DwString& encoded, DwString& decoded, int dropCrAfterCr);

// The entity's TransferEncodingCode (kCteNull without the field).
int partTransferEncoding(DwHeaders& headers);

// The body decoded by the entity's transfer encoding as a leaf is scanned:
// the body as it stands when that gives nothing.
DwString decodedBody(DwHeaders& headers, const DwString& body);

// Whether a line of the text begins with "begin " (any case), as the block
// of a uuencoded file that a mail reader shows as an attachment does.
bool holdsUuencodeBegin(const DwString& text);

// Scans a leaf: the body decoded by its transfer encoding (an HTML part
// whole). The in-memory file's name, or "" when nothing was scanned (empty
// body; a partial message, which is skipped and counted; no memory for the
// in-memory file, counted as an out-of-memory event and as an object that
// may be infected); *partResult receives the scan result and is left alone
// when nothing was scanned, apart from 0x1000 for a skipped partial
// message.
const char* scanBodyPart(DwHeaders& headers, const DwString& decoded, const char* messageName, ScanTask* task,
                         uint32_t* partResult);

// Adds the tag and a name the client chose to the current line, the name's
// control bytes recoded as in every object line.
void printTaggedName(const char* tag, const char* name);

// The header put in front of bytes that the library could not read, which
// makes them a mail object of that shape for the engine.
DwString opaqueWrapper(OpaqueShape shape, const DwString& raw);

// The header under which a mail reader that takes the last of repeated
// Content-Type and Content-Transfer-Encoding fields reads the entity, where
// that last field says something else than the first one, which the
// library reads: "MIME-Version: 1.0", the last field of each kind as it
// stands, and the empty line. Empty when the entity has no such field or
// memory ran out.
DwString otherReadingHeader(DwHeaders& headers);

// Scans header and raw behind it as a mail object, with the task's mail and
// archive handling on for it. As scanBodyPart; *wrapperLength receives the
// bytes put in front of raw (takeCuredData skips them).
const char* scanWrappedBytes(const DwString& header, const DwString& raw, const char* objectName, ScanTask* task,
                             uint32_t* partResult, size_t* wrapperLength);

// The cured bytes of the scanned in-memory file from offset skip on: 0, or
// -1 when the file is gone or memory ran out.
int takeCuredData(const char* fileName, size_t skip, DwString& cured);

// After a part's scan: a deleted part is replaced (replaceInfectedPart), a
// cured one gets curedData in base64 lines as its body, loses "Lines" and
// "Content-Length" and gets "Content-Transfer-Encoding: base64" last;
// *changed gains kMessageChanged, or kMessageChangeFailed when that could
// not be done. mailReportLines is emptied. Returns partResult.
uint32_t applyPartResult(uint32_t partResult, int* changed, DwEntity* entity, DwString* curedData);
// The same for bytes scanned with scanWrappedBytes as the body of entity: a
// cured body takes the cured bytes as they are (they are still in the
// entity's own transfer encoding).
uint32_t applyOpaqueResult(uint32_t partResult, int* changed, DwEntity* entity, DwString* curedData);

// The same for the preamble (epilogue 0) or the epilogue of a multipart
// body: a deleted one becomes the notice, a cured one the cured bytes.
uint32_t applyPieceResult(uint32_t partResult, int* changed, DwBody& body, int epilogue, DwString* curedData);

// Removes "Content-Disposition", "Lines" and "Content-Length", sets
// "Content-Transfer-Encoding: 8bit" and "Content-Type: text/plain;
// charset=us-ascii" (last, in this order), makes the notice the body and
// composes the entity. 0, or -1 when memory ran out.
int replaceInfectedPart(DwEntity* entity);

// The notice that replaces a deleted part, with the current mailReportLines.
// 0, or -1 (notice empty) when memory ran out.
int buildNoticeText(DwString& notice);

// Removes every field of that name, case ignored.
void removeFields(DwHeaders& headers, const char* name);
// removeFields, then a new field "name: value" appended; 0, or -1 when it
// could not be made.
int setField(DwHeaders& headers, const char* name, const char* value);

#endif
