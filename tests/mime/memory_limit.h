// Running a check in a child process whose address space may grow only a
// little, so that allocations fail for real; shared by the MIME tests of
// exhausted memory.
#ifndef VEXOR_TESTS_MIME_MEMORY_LIMIT_H
#define VEXOR_TESTS_MIME_MEMORY_LIMIT_H

#include <stddef.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

inline bool canMeasureAddressSpace() { return access("/proc/self/statm", R_OK) == 0; }

// Runs the check in a child whose address space may grow by `headroom`
// bytes; true when the check held there.
inline bool holdsWithHeadroom(size_t headroom, const std::function<bool()>& check) {
  fflush(nullptr);
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    unsigned long pages = 0;
    FILE* statm = fopen("/proc/self/statm", "r");
    if (statm == nullptr || fscanf(statm, "%lu", &pages) != 1) _exit(2);
    fclose(statm);
    rlimit limit;
    limit.rlim_cur = limit.rlim_max =
        static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + headroom;
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(3);
    _exit(check() ? 0 : 1);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

#endif
