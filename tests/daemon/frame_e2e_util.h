// What the frame's black-box tests build and look at: test containers
// (with the engine's trigger words), the standard test virus, the busy
// files in the runner's directory, and counts and paths in what the daemon
// leaves.
#ifndef VEXOR_TESTS_DAEMON_FRAME_E2E_UTIL_H
#define VEXOR_TESTS_DAEMON_FRAME_E2E_UTIL_H

#include <dirent.h>
#include <stdint.h>
#include <string.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "archive_builder.h"
#include "daemon_runner.h"
#include "protocol_client.h"
#include "standard_test_file.h"

namespace frame {

// The engine's trigger words (engine/test_formats.h).
const uint32_t kTriggerEndless = 0x7E570001;
const uint32_t kTriggerSpin = 0x7E570002;
const uint32_t kTriggerCrash = 0x7E570003;

// A test container of type 1 and kind "test": the open answer (or trigger
// word) and its entries (name, data), each stored whole and answering 0.
inline std::string testContainer(uint32_t openAnswer, const std::vector<std::pair<std::string, std::string>>& entries) {
  std::vector<TestEntry> items;
  for (const auto& e : entries) {
    const uint32_t size = static_cast<uint32_t>(e.second.size());
    items.push_back({0, 0, size, size, e.first, e.second});
  }
  return ::testContainer(1, openAnswer, "test", items);
}

inline std::string triggerContainer(uint32_t word) { return testContainer(word, {{"a", "abc"}, {"b", "def"}}); }

// How often `what` stands in `text` (overlapping ones counted).
inline size_t occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Something (a dangling link too) is at the path.
inline bool pathExists(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

// The names of busy files ("busy.<pid>") in the runner's directory.
inline std::vector<std::string> busyFiles(const DaemonRunner& daemon) {
  std::vector<std::string> found;
  DIR* d = opendir(daemon.dir().root().c_str());
  if (d == nullptr) return found;
  while (dirent* e = readdir(d)) {
    if (strncmp(e->d_name, "busy.", 5) == 0) found.push_back(e->d_name);
  }
  closedir(d);
  return found;
}

}  // namespace frame

#endif
