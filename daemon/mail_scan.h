// The mail path of a scan request: a message named as a server file, or
// received as data into an in-memory file, is parsed, checked, scanned part
// by part and rebuilt, and the request's reply is sent from here.
//
// Both entries return -1 when they decline the object (unreadable, header
// not plausible, a multipart/related message); the request handler then
// scans it as a plain file. Any other value means the request is complete
// (its reply sent or deliberately withheld).
//
// The walk runs under one alarm of FileTimeout seconds; once it has fired,
// nothing that the walk changed is kept and the reply claims no cure, no
// deletion and no clean result. A changed message is written beside its
// destination and put in place only when complete. The main settings are
// remapped for the request and put back, every word, on every path.
#ifndef VEXOR_DAEMON_MAIL_SCAN_H
#define VEXOR_DAEMON_MAIL_SCAN_H

#include <stdint.h>

#include "entity.h"

class ScanTask;

int scanMailFile(const char* name, int descriptor, int32_t* budget);
int scanMailData(int descriptor, int32_t* budget, uint32_t dataSize, uint32_t nameLength, const char* name);

// The task of the running walk; null outside it and once the alarm fired.
extern ScanTask* volatile currentMailTask;

// The parsed message: text is the message as received (envelope included),
// envelopeLength the bytes of it in front of the message. isFile 1 when the
// message is the server file of that name. -1 (declined) or the result.
int scanMailMessage(DwMessage* message, const DwString& text, size_t envelopeLength, const char* name,
                    int descriptor, int32_t* budget, int isFile);

// 1 when the message's top header is plausible, else 0 with its line.
int validateHeaders(DwMessage* message, const char* name);
// 1 when the field's text (as parsed, line end included) passes; otherwise
// 0, its reason added to the current line.
int validateHeaderField(const DwString& text);

// The settings bracket of a mail request: applyScanOptions keeps the main
// settings and EnableDeleteArchiveAction and maps the option word onto
// them (0, or -1 with nothing changed when they cannot be kept);
// restoreMainSettings puts both back.
int applyScanOptions(uint32_t options);
void restoreMainSettings();

// Walks the entity: 1 to stop the walk (time limit, or the first infected
// part under StopOnFirstInfected), 0 to go on. *changed and *result gain
// the changes and scan results of every part.
int scanMultipart(int* changed, uint32_t* result, DwEntity* entity, ScanTask* task, const char* name);

// The SIGALRM handler of the walk.
void onMailAlarm(int signal);

#endif
