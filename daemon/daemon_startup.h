// vexord's start-up and tear-down: from nothing to settings read, user
// switched, engine started and bases loaded (initDaemon), and back
// (doneDaemon; cleanupDaemon also closes the listening sockets). The same
// start-up runs again with the saved command line on every reload. Also
// here: the banner's version macros, the help text, the switch to the
// configured user and group, the socket entry made from the legacy keys and
// the engine's version text read from its module file.
//
// initDaemon stops at the first failure with -1, after its message; what it
// built so far is left for doneDaemon, which copes with any half-built state.
#ifndef VEXOR_DAEMON_DAEMON_STARTUP_H
#define VEXOR_DAEMON_DAEMON_STARTUP_H

#include <stddef.h>

enum {
  kEngineVersionTextSize = 16,
  kEngineVersionOffset = 720,
  kEngineVersionReadSize = 1023,
};

extern int savedArgc;
extern char** savedArgv;
// 1 until the first successful start-up: the user switch runs only then.
extern int firstStart;
// The engine's version word from its module file; empty when unknown.
extern char engineVersionText[kEngineVersionTextSize];

int initDaemon(int argc, char** argv);
void doneDaemon();
void cleanupDaemon();

// Messages 0, 1 and 6, expanded in their slots.
void expandBanner();
// Messages 74 onwards up to the first "<empty>" on the terminal, then -1.
int showUsage();
// 1 on success (also when nothing is configured), 0 after its fatal line.
int switchUser();
// The entry the legacy keys describe, when no Socket line made one.
void addLegacySocketEntry();
// The version word in a module file's text behind offset 720 into text
// (kEngineVersionTextSize bytes); empty when there is none.
void readEngineVersionText(const char* modulePath, char* text);

#endif
