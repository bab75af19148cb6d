// The mail path of a scan request: a message named as a server file, or
// received as data into an in-memory file, is parsed, checked, scanned part
// by part and rebuilt, and the request's reply is sent from here.
//
// Both entries return -1 when they decline the object (unreadable, header
// not plausible, a multipart/related or part-less multipart message); the
// request handler then scans it as a plain file. Any other value means the
// request is complete (its reply sent or deliberately withheld).
#ifndef VEXOR_DAEMON_MAIL_SCAN_H
#define VEXOR_DAEMON_MAIL_SCAN_H

#include <stdint.h>

int scanMailFile(const char* name, int descriptor, int32_t* budget);
int scanMailData(int descriptor, int32_t* budget, uint32_t dataSize, uint32_t nameLength, const char* name);

#endif
