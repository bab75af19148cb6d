// The signal handlers of the master and of a per-connection child, and the
// work they leave for the master's loops.
//
// A handler only records what happened (flag words, the signal number) and
// wakes the loop (daemon_signals.h); handleMasterEvents then does the work
// in one fixed order: the shutdown announcement (message 99, once, and the
// short time-outs), the reaping of ended children, the watchdog. SIGHUP
// sets the stop and reload flags of the master, which the run loop turns
// into a reload. In a per-connection child SIGTERM, SIGINT and SIGABRT set
// the stop flag, SIGALRM the scan time-out.
#ifndef VEXOR_DAEMON_DAEMON_EVENTS_H
#define VEXOR_DAEMON_DAEMON_EVENTS_H

#include <signal.h>
#include <stdint.h>

// The first stop signal the master got; 0: none. Set once.
extern volatile sig_atomic_t terminateSignal;
// A child ended (SIGCHLD) / the watchdog's alarm rang, not yet handled.
extern volatile sig_atomic_t childEndedFlag;
extern volatile sig_atomic_t alarmFlag;

// Does nothing: the master's SIGUSR1.
void onUnusedSignal(int signal);
void onTerminateSignal(int signal);
void onHangupSignal(int signal);
void onAlarmSignal(int signal);
void onChildSignal(int signal);

// Installs the master's handlers (SIGPIPE ignored, SIGUSR1 without effect)
// and opens
// the wake pipe: 1, or 0 when any of it failed.
int installMasterSignals();
// The period of the watchdog and of the loops' waits: SocketTimeout +
// FileTimeout seconds, but at least 1 (0 would turn every wait into a busy
// loop and the alarm off) and at most what a poll's milliseconds hold.
uint32_t watchPeriodSeconds();
int watchPeriodMs();
// The watchdog's alarm, one period from now.
void armWatchdog();
// The recorded events' work, in the master; nothing in a child.
void handleMasterEvents();
// Waits up to milliseconds for a signal (or for the wake pipe), then
// handleMasterEvents.
void waitForMasterEvent(int milliseconds);

#endif
