// One round of the accept loop: poll every listening socket (and the wake
// pipe; in a pre-forked child also its pipe from the master, which tells it
// that the master is gone) for up to the watch period (daemon_events.h),
// and hand each accepted connection to the serving code of the mode: a new
// child in fork mode (the master accepts only while a slot is free), the
// pre-forked child itself in pre-fork mode.
//
// The connection object lives for the round: the serving code closes or
// keeps its descriptor, and whatever is still open afterwards is closed
// with shutdown (never unlinked). The master handles the signal events
// that woke it before it accepts.
#ifndef VEXOR_DAEMON_ACCEPT_LOOP_H
#define VEXOR_DAEMON_ACCEPT_LOOP_H

// 1 in a child that has served its connection, 0 in the master.
int acceptConnections();

#endif
