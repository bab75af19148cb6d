// The master's life after the start-up: open the listening sockets, detach
// (or stay in the foreground), write the pid file, install the signal
// handlers and serve, one child per connection or through the pre-forked
// pool, until a signal: SIGHUP reloads (once the children have ended) and
// serving goes on in the mode the new configuration names; SIGTERM, SIGINT
// or SIGABRT, or a failed reload, end it: the children are waited for (in
// pre-fork mode told to end after their request), the pid file is removed
// and everything is torn down.
//
// Pid file: the master's id ("%u\n"), then one line per listening socket in
// list order (its address text). Exit statuses: 0 after a normal shutdown
// (also for the parent that detached and for every per-connection child),
// 64 when no listening socket could be opened or the pool could not be made.
#ifndef VEXOR_DAEMON_RUN_LOOP_H
#define VEXOR_DAEMON_RUN_LOOP_H

#include <sys/types.h>

enum { kExitNoSockets = 64 };

int runDaemon();
// The child's id in the parent of a detaching daemon; 0 in the process that
// goes on serving.
pid_t daemonize();
// 0, or -1 after the fatal line of message 138.
int writePidFile(const char* path, pid_t pid);
// SIGTERM, up to 30 seconds for the process to go, then SIGKILL.
void stopProcess(pid_t pid);
// The pid file this process wrote, if any.
void removePidFile();

#endif
