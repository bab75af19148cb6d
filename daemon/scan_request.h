// The scan requests of the client protocol (commands 1 and 5 after their
// command and region words): reading the option word, the envelope, the name
// and the data; the request's settings; the scan of a server file, a file
// region or the received data; and the scan reply.
#ifndef VEXOR_DAEMON_SCAN_REQUEST_H
#define VEXOR_DAEMON_SCAN_REQUEST_H

#include <stdint.h>

class ScanTask;
class ScanStat;

// Serves the rest of a scan request on the connection. 0 when a task was
// run, -1 when the request ended while its header was read (no reply).
int handleScanCommand(int descriptor, int32_t* budget);

// The result word of a scan reply: fixedCode when it is not 0, else the bits
// set from the statistics.
uint32_t buildResultCode(int scanOutcome, uint32_t fixedCode, ScanTask* task, ScanStat* stat);

// The reply of a scan request: the result word from code and the task's
// statistics, then every piece the request's option word asks for, in the
// protocol's order; when tempName names a file, the rebuilt message it holds
// follows (size word and bytes) and the file is deleted. Stops at the first
// failed write.
void sendScanReply(int descriptor, int32_t* budget, ScanTask* task, uint32_t code, const char* tempName);

#endif
