// vexord's entry: the start-up, then the run loop, whose status is the
// process's exit status (255 when the start-up fails).
#include <locale.h>
#include <stdio.h>

#include "daemon_hooks.h"
#include "daemon_startup.h"
#include "file_io.h"
#include "run_loop.h"

int main(int argc, char** argv) {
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
