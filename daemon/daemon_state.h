// The daemon's process-wide state that more than one of its units reads:
// the flags its signal handlers set and its loops test, the identity of the
// process that serves a request, and the per-request values that the
// request handler sets and the mail path reads.
//
// The stop flag is the core's processStopFlag and the scan time-out the
// core's scanTimedOutFlag (scan_task.h); forkPid (log.h) tells master from
// child. Every value is plain memory: a forked child has its own copy.
#ifndef VEXOR_DAEMON_DAEMON_STATE_H
#define VEXOR_DAEMON_DAEMON_STATE_H

#include <signal.h>
#include <stdint.h>

#include "list.h"

enum { kClientAddressSize = 256 };

// Set with the stop flag by SIGHUP: the master reloads instead of ending.
extern volatile sig_atomic_t reloadFlag;
// A pre-forked child ends its loop after the current request.
extern volatile sig_atomic_t childStopFlag;
// 1 while a child serves a request (and while the master reloads).
extern volatile sig_atomic_t requestInProgress;

// The id of the process serving the current connection.
extern int processId;
// The dotted-quad address of the current TCP client; empty for a client on
// a UNIX-domain socket.
extern char clientAddressText[kClientAddressSize];

// The current scan request: its option word, whether it asked for the
// accept and reject conditions, and its envelope (sender or null, and the
// recipients as NUL-terminated texts).
extern uint32_t requestOptions;
extern uint32_t conditionsEnabled;
extern char* envelopeFrom;
extern vxStringList envelopeRecipients;

// The text of the condition that rejected the current message (heap, or
// null); sent for the reject-reason reply piece.
extern char* rejectReason;

#endif
