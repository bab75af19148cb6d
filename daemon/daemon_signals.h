// Installing, ignoring and blocking the daemon's signals, and the wake pipe
// that lets a handler end the run loop's poll at once.
//
// Every handler is installed with SA_RESTART and with daemonSignalSet
// (SIGUSR1, SIGHUP, SIGALRM, SIGCHLD) blocked while it runs, so the reaping,
// the watchdog, the reload and the child stop request never interrupt one
// another. Handlers only set flag words and call wakeRunLoop; the loops act
// on the flags. Each routine returns 1, or 0 after printing its error line
// (tagged with forkPid and ending in the system's error text).
//
// The wake pipe belongs to the process that opened it: a handler writes one
// byte (non-blocking, errno kept), the loop polls the read end and drains
// it. A forked child closes its inherited copy (closeWakePipe), so its
// signals never wake its parent.
#ifndef VEXOR_DAEMON_DAEMON_SIGNALS_H
#define VEXOR_DAEMON_DAEMON_SIGNALS_H

#include <signal.h>

typedef void (*SignalHandler)(int);

// A null handler installs nothing and returns 0.
int installSignalHandler(int signal, SignalHandler handler);
int ignoreSignal(int signal);
int blockDaemonSignals();
int unblockDaemonSignals();
// The blocked set becomes daemonSignalSet alone, whatever the process was
// started with.
int blockOnlyDaemonSignals();
int blockSignal(int signal);
int unblockSignal(int signal);

// Opens the wake pipe (both ends non-blocking, close-on-exec): 1, or 0.
int openWakePipe();
void closeWakePipe();
// The read end to poll, or -1 without a pipe.
int wakePipeFd();
// Async-signal-safe: one byte into the pipe; nothing without one.
void wakeRunLoop();
// Reads whatever the pipe holds.
void drainWakePipe();

#endif
