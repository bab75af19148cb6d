// What the black-box tests of the daemon look at from outside: a process's
// children, state, CPU time, open descriptors and status fields, read from
// /proc (Linux), and a bounded wait for a condition to come true.
#ifndef VEXOR_TESTS_PROCESS_INFO_H
#define VEXOR_TESTS_PROCESS_INFO_H

#include <stdint.h>
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

// Processes whose parent is pid.
std::vector<pid_t> childrenOf(pid_t pid);
// The state letter of /proc/<pid>/stat ('Z' for a zombie), 0 when gone.
char processState(pid_t pid);
// Children of master that are not zombies, in ascending order.
std::vector<pid_t> liveChildren(pid_t master);
// No child of master is a zombie.
bool noZombies(pid_t master);
// User plus system time in clock ticks; -1 when gone.
int64_t cpuTicks(pid_t pid);
// Entries of /proc/<pid>/fd; -1 when unreadable.
int openDescriptorCount(pid_t pid);
// The value of a "Name:\tvalue" line of /proc/<pid>/status, tabs and all.
std::string statusField(pid_t pid, const std::string& name);
// The process exists (a zombie counts).
bool processExists(pid_t pid);
// Polls every pollMs until the condition holds or timeoutMs passes.
bool waitFor(const std::function<bool()>& condition, int timeoutMs, int pollMs = 20);

#endif
