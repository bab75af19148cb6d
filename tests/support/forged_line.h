// The check that a client's text holding a line break cannot forge a line:
// the text sent behind the break ("forged") is named in the reply's lines
// and in the daemon's log, and it starts no line in either, every reply
// line ending in its one line break.
#ifndef VEXOR_TESTS_FORGED_LINE_H
#define VEXOR_TESTS_FORGED_LINE_H

#include <string>
#include <vector>

#include "daemon_runner.h"

// Test failures when the forged text starts a line or is named nowhere;
// waits (bounded) for the log line of the request's child.
void expectNoForgedLine(const DaemonRunner& daemon, const std::vector<std::string>& lines, const std::string& forged);

#endif  // VEXOR_TESTS_FORGED_LINE_H
