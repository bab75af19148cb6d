// vexord's entry: the start-up, then the run loop, whose status is the
// process's exit status (255 when the start-up fails).
//
// The blocked signal set a starter may have left is dropped, and the
// daemon's own set stays blocked until the run loop has its handlers: a
// SIGHUP during the start-up is a reload once serving has begun, not the
// end of the process.
#include <locale.h>
#include <stdio.h>

#include "daemon_hooks.h"
#include "daemon_signals.h"
#include "daemon_startup.h"
#include "file_io.h"
#include "run_loop.h"

int main(int argc, char** argv) {
  blockOnlyDaemonSignals();
  setlocale(LC_CTYPE, "");
  savedArgc = argc;
  savedArgv = argv;
  setvbuf(stdout, nullptr, _IONBF, 0);
  computeDescriptorBudget();
  installDaemonHooks();
  if (initDaemon(argc, argv) == -1) {
    cleanupDaemon();
    return -1;
  }
  firstStart = 0;
  return runDaemon();
}
