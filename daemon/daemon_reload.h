// The reload on SIGHUP, in the master once its children have ended: the
// whole tear-down and start-up again with the saved command line, then the
// listening sockets reconciled with the new entries (unchanged sockets stay
// open, so nothing in their backlogs is lost; changed ones are closed and
// opened anew) and the pid file rewritten.
//
// Runs with the daemon's signal set blocked; the caller unblocks it. A
// failure leaves the daemon to shut down: it has printed its message, sent
// SIGTERM to the process (so the stop flag is set) and returns -1.
#ifndef VEXOR_DAEMON_DAEMON_RELOAD_H
#define VEXOR_DAEMON_DAEMON_RELOAD_H

// 0 after a reload, -1 when the daemon is to stop.
int reloadDaemon();
// Keeps what the entries still name (marking TCP address texts with '*'
// and taking kept UNIX entries off their list) and closes the rest. 1 when
// entries are left to open.
int reconcileListeningSockets();

#endif
