// The master's life after the start-up: open the listening sockets, detach
// (or stay in the foreground), write the pid file, install the signal
// handlers and serve until a stop signal; then wait for the children,
// remove the pid file and tear everything down.
//
// Pid file: the master's id ("%u\n"), then one line per listening socket in
// list order (its address text). Exit statuses: 0 after a normal shutdown
// (also for the parent that detached and for every per-connection child),
// 64 when no listening socket could be opened.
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

#endif
