// A host service table for the engine's tests: real files below the test's
// temporary directory, and knobs that fail allocations, reads, writes, the
// temporary file or the cure question on purpose. One FakeHost is current at
// a time; its constructor starts the engine, its destructor shuts it down.
#ifndef VEXOR_TESTS_ENGINE_FAKE_HOST_H
#define VEXOR_TESTS_ENGINE_FAKE_HOST_H

#include <stdint.h>

#include <string>
#include <utility>
#include <vector>

#include "engine_interface.h"
#include "temp_dir.h"

struct FoundEntry {
  std::string path;           // container names joined by '/'
  uint32_t result;            // NextEntry's answer when not 0, else ScanEntry's
  std::vector<std::string> viruses;
};

// "path=result[:virus...];" for each entry, the result in hex.
std::string describeEntries(const std::vector<FoundEntry>& entries);

class FakeHost {
 public:
  FakeHost();
  ~FakeHost();
  FakeHost(const FakeHost&) = delete;
  FakeHost& operator=(const FakeHost&) = delete;

  // Knobs.
  int allocationsLeft = -1;      // -1: no limit; 0: every allocation fails
  int64_t readBytesLeft = -1;    // -1: no limit; reads fail once used up
  bool failWrites = false;
  bool failTruncate = false;
  bool allowCure = true;
  uint32_t checkPacked = 1;
  bool allowTemp = true;

  // What the engine did.
  std::vector<std::pair<std::string, uint32_t>> reports;
  uint32_t packedQuestions = 0;
  uint32_t cureQuestions = 0;
  uint32_t tempFiles = 0;
  uint32_t largestRead = 0;
  int liveBlocks = 0;
  int openFiles = 0;

  const TempDir& dir() const { return dir_; }
  std::string write(const std::string& name, const std::string& content) const {
    return dir_.writeFile(name, content);
  }

  int call(uint32_t op) { return entry_(context, op); }
  int call(uint32_t op, uint32_t a) { return entry_(context, op, a); }
  int call(uint32_t op, uint32_t a, uint32_t b) { return entry_(context, op, a, b); }
  int call(uint32_t op, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    return entry_(context, op, a, b, c, d);
  }

  int loadBase(const std::string& path) { return call(engineLoadBase, engineWord(path.c_str())); }
  // Loads the bases and commits them; the commit's answer.
  int loadBases(const std::vector<std::string>& paths);
  uint32_t scanFile(const std::string& path, uint32_t cure = 0, uint32_t heuristic = 1);
  // Reports made while scanning one file, by name.
  std::vector<std::string> reportedNames() const;

  // Scans a file and walks every container in it as the host does, entries
  // with 512 header bytes; each entry's answer and reports are collected.
  uint32_t walk(const std::string& path, std::vector<FoundEntry>* entries, uint32_t extract = 1);

  uint32_t context = 0x1234;

 private:
  void walkContainer(const std::string& prefix, std::vector<FoundEntry>* entries, uint32_t extract,
                     int depth);

  TempDir dir_;
  EngineEntryFunction entry_ = nullptr;
  std::vector<HostServiceEntry> table_;
};

// A base file from (name, kind, cure, fill, offset or -1, pattern) rows,
// written with the engine's base format code.
struct TestRecord {
  std::string name;
  uint32_t kind;
  uint32_t cure;
  uint8_t fill;
  int64_t offset;
  std::string pattern;
};
std::string makeBase(const std::vector<TestRecord>& records, uint32_t orderKey = 1);

#endif
