/*
 * Answers questions about processes by reading /proc anew on each call, so a result is a snapshot
 * that may be out of date at once. The stat readers share one parser, which returns no fields for
 * a process that has gone; its callers turn that into their own answer. waitFor repeats such a
 * question until it holds or time runs out.
 */
#include "process_info.h"

#include <dirent.h>
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "monotonic_clock.h"

namespace {

// The fields of /proc/<pid>/stat after the command name, from the state on.
std::vector<std::string> statFields(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return {};
  // The command name may itself hold spaces and brackets, so only the last bracket ends it: "7 (a)
  // b) S 1" leaves "S 1".
  size_t close = line.rfind(')');
  if (close == std::string::npos) return {};
  std::istringstream rest(line.substr(close + 1));
  std::vector<std::string> fields;
  std::string f;
  while (rest >> f) fields.push_back(f);
  return fields;
}

}  // namespace

std::vector<pid_t> childrenOf(pid_t pid) {
  std::vector<pid_t> found;
  DIR* d = opendir("/proc");
  if (d == nullptr) return found;
  while (dirent* e = readdir(d)) {
    char* end = nullptr;
    long candidate = strtol(e->d_name, &end, 10);
    // Skips entries that are not process ids, such as "self", where parsing stops before the end
    // of the name.
    if (*end != '\0' || candidate <= 0) continue;
    std::vector<std::string> f = statFields(pid_t(candidate));
    // State, then the parent's id.
    if (f.size() > 1 && atol(f[1].c_str()) == pid) found.push_back(pid_t(candidate));
  }
  closedir(d);
  return found;
}

char processState(pid_t pid) {
  std::vector<std::string> f = statFields(pid);
  return f.empty() || f[0].empty() ? 0 : f[0][0];
}

std::vector<pid_t> liveChildren(pid_t master) {
  std::vector<pid_t> out;
  for (pid_t c : childrenOf(master))
    if (processState(c) != 'Z') out.push_back(c);
  std::sort(out.begin(), out.end());
  return out;
}

bool noZombies(pid_t master) {
  for (pid_t c : childrenOf(master))
    if (processState(c) == 'Z') return false;
  return true;
}

int64_t cpuTicks(pid_t pid) {
  std::vector<std::string> f = statFields(pid);
  // utime and stime are fields 14 and 15 of the whole line, 12 and 13 here.
  if (f.size() < 13) return -1;
  return atoll(f[11].c_str()) + atoll(f[12].c_str());
}

int openDescriptorCount(pid_t pid) {
  DIR* d = opendir(("/proc/" + std::to_string(pid) + "/fd").c_str());
  if (d == nullptr) return -1;
  // The names skipped are "." and "..". Asked about the calling process, the count includes the
  // descriptor of this directory stream.
  int count = 0;
  while (dirent* e = readdir(d)) count += e->d_name[0] != '.';
  closedir(d);
  return count;
}

std::string statusField(pid_t pid, const std::string& name) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    // Comparing the colon as well keeps "Sig" from matching the line "SigQ:".
    if (line.compare(0, name.size() + 1, name + ":") == 0) return line.substr(name.size() + 1);
  }
  return std::string();
}

// EPERM means the process is there but may not be signalled. Ids of 0 and below are ruled out
// first because kill takes them as groups.
bool processExists(pid_t pid) { return pid > 0 && (kill(pid, 0) == 0 || errno == EPERM); }

bool waitFor(const std::function<bool()>& condition, int timeoutMs, int pollMs) {
  const int64_t deadline = monotonicMs() + timeoutMs;
  for (;;) {
    // Tested before the deadline, so the condition is tried at least once, even with a timeout of
    // 0, and again after the last pause.
    if (condition()) return true;
    if (monotonicMs() >= deadline) return false;
    pauseMs(pollMs);
  }
}
