/*
 * Turns signals into work for the master: handlers set flag words and write to the wake pipe, and
 * handleMasterEvents later does the printing, reaping and watchdog checks outside signal context.
 * installMasterSignals must run before the loops can rely on being woken. forkPid 0 marks a child,
 * where SIGHUP and SIGCHLD do nothing and SIGALRM means a scan time-out.
 */
#include "daemon_events.h"

#include <errno.h>
#include <poll.h>
#include <unistd.h>

#include "child_processes.h"
#include "config_keys.h"
#include "daemon_signals.h"
#include "daemon_state.h"
#include "log.h"
#include "message_output.h"
#include "message_table.h"
#include "scan_task.h"

namespace {

enum { kMsgShuttingDown = 99 };

// The largest whole second whose milliseconds fit an int: 2147483 * 1000 = 2147483000.
const uint32_t kMaxWatchPeriodSeconds = 0x7FFFFFFF / 1000;

// Message 99 has been printed for terminateSignal.
int terminateAnnounced = 0;

}  // namespace

volatile sig_atomic_t terminateSignal = 0;
volatile sig_atomic_t childEndedFlag = 0;
volatile sig_atomic_t alarmFlag = 0;

void onUnusedSignal(int) {}

void onTerminateSignal(int signal) {
  if (forkPid != 0 && terminateSignal == 0) terminateSignal = signal;
  processStopFlag = 1;
  wakeRunLoop();
}

void onHangupSignal(int) {
  if (forkPid == 0) return;
  processStopFlag = 1;
  reloadFlag = 1;
  wakeRunLoop();
}

void onAlarmSignal(int) {
  if (forkPid != 0) {
    alarmFlag = 1;
    wakeRunLoop();
  } else {
    scanTimedOutFlag = 1;
  }
}

void onChildSignal(int) {
  if (forkPid == 0) return;
  childEndedFlag = 1;
  wakeRunLoop();
}

int installMasterSignals() {
  // The pipe comes first so that a handler can write to it at once; &= lets the remaining installs
  // run after a failure.
  int ok = openWakePipe();
  // SIGUSR1 means nothing to the master, but a handler (not the ignore
  // disposition) keeps one sent to a new pre-forked child pending until the
  // child has its own.
  ok &= installSignalHandler(SIGUSR1, onUnusedSignal);
  ok &= ignoreSignal(SIGPIPE);
  ok &= installSignalHandler(SIGALRM, onAlarmSignal);
  ok &= installSignalHandler(SIGTERM, onTerminateSignal);
  ok &= installSignalHandler(SIGABRT, onTerminateSignal);
  ok &= installSignalHandler(SIGINT, onTerminateSignal);
  ok &= installSignalHandler(SIGHUP, onHangupSignal);
  ok &= installSignalHandler(SIGCHLD, onChildSignal);
  return ok;
}

uint32_t watchPeriodSeconds() {
  // Added in 64 bits, so two large time-outs cannot wrap round to a short period.
  const uint64_t seconds = uint64_t(socketTimeout) + fileTimeout;
  if (seconds < 1) return 1;
  return seconds > kMaxWatchPeriodSeconds ? kMaxWatchPeriodSeconds : uint32_t(seconds);
}

int watchPeriodMs() { return int(watchPeriodSeconds() * 1000); }

void armWatchdog() { alarm(watchPeriodSeconds()); }

void handleMasterEvents() {
  if (forkPid == 0) return;
  // Drained before the flags are tested: a signal that arrives later writes a new byte, so the
  // next poll returns at once.
  drainWakePipe();
  if (terminateSignal != 0 && !terminateAnnounced) {
    terminateAnnounced = 1;
    printMessage(coreMessage(kMsgShuttingDown), int(terminateSignal));
    endMessage(0);
    flushLogBuffer();
    // Requests still in progress end quickly.
    socketTimeout = 1;
    fileTimeout = 1;
  }
  if (childEndedFlag) {
    // Cleared before reaping, so a child that ends meanwhile sets it again for the next round.
    childEndedFlag = 0;
    reapChildren();
  }
  if (alarmFlag) {
    alarmFlag = 0;
    checkHungChildren();
  }
}

void waitForMasterEvent(int milliseconds) {
  pollfd entry = {wakePipeFd(), POLLIN, 0};
  if (entry.fd >= 0) {
    poll(&entry, 1, milliseconds);
  } else {
    poll(nullptr, 0, milliseconds);
  }
  handleMasterEvents();
}
