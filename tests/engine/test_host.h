// A host service table for tests of the engine, the same whether the engine
// is linked natively or is the built module run through the PE loader: real
// files below the test's temporary directory, memory from allocZeroed, and
// knobs that fail allocations, reads, writes, the temporary file or the cure
// question on purpose.
//
// Every service is entered the way Windows-built code calls it: cdecl, only
// 32-bit words, the stack possibly just 4-byte aligned, so each realigns it;
// the host can enter the engine on such a stack too (stackSkew) and counts
// every service frame that was left misaligned.
// A service finds its host through the context word, which is the host's own
// address; any number of hosts may be live at once, each with its own engine.
// The destructor shuts a started engine down and checks that it left no
// block, file or stray service call behind. REQUIRES: the engine's code
// outlives the host, or shutdown() is called before it goes.
#ifndef VEXOR_TESTS_ENGINE_TEST_HOST_H
#define VEXOR_TESTS_ENGINE_TEST_HOST_H

#include <stdint.h>

#include <string>
#include <utility>
#include <vector>

#include "engine_interface.h"
#include "temp_dir.h"

// Calls the cdecl function with `count` words as its arguments and the stack
// `skew` bytes below a 16-byte boundary at the call, as code built for
// Windows may leave it; the function's answer.
extern "C" int callWithStackSkew(const void* function, uint32_t skew, const uint32_t* words,
                                 uint32_t count);
// 1 when the frame of whoever calls it is 16-byte aligned, as the host's
// compiler assumes, else 0.
int stackFrameAligned();

struct FoundEntry {
  std::string path;           // container names joined by '/'
  uint32_t result;            // NextEntry's answer when not 0, else ScanEntry's
  std::vector<std::string> viruses;
};

// "path=result[:virus...];" for each entry, the result in hex.
std::string describeEntries(const std::vector<FoundEntry>& entries);

// The table as the engine receives it: the rows, then their count.
struct TestServiceTable {
  HostServiceEntry rows[hostServiceCount];
  uint32_t count;
};

class TestHost {
 public:
  TestHost();
  virtual ~TestHost();
  TestHost(const TestHost&) = delete;
  TestHost& operator=(const TestHost&) = delete;

  // Hands the table, `count` and `info` to the initialiser; its answer, and
  // the engine is started when that is not -1.
  uint32_t start(EngineInitFunction init, uint32_t count = hostServiceCount,
                 EngineHostInfo info = {sizeof(EngineHostInfo), engineInterfaceVersion});
  bool started() const { return entry_ != nullptr; }
  // Shuts a started engine down and checks what it left behind.
  void shutdown();

  // Knobs.
  int allocationsLeft = -1;      // -1: no limit; 0: every allocation fails
  int64_t readBytesLeft = -1;    // -1: no limit; reads fail once used up
  bool failWrites = false;
  bool failTruncate = false;
  bool allowCure = true;         // service 32's answer to kind 0
  uint32_t checkPacked = 1;      // service 30's answer
  bool allowTemp = true;
  uint32_t stackSkew = 0;        // bytes below a 16-byte boundary when entering the engine

  // What the engine did.
  std::vector<std::pair<std::string, uint32_t>> reports;  // service 31: name, kind
  uint32_t packedQuestions = 0;
  uint32_t cureQuestions = 0;
  uint32_t tempFiles = 0;
  uint32_t largestRead = 0;
  int liveBlocks = 0;
  int openFiles = 0;
  uint32_t unservedCalls = 0;     // rows the engine has no business calling
  uint32_t misalignedEntries = 0; // services whose frame was left misaligned

  const uint32_t context;
  const TestServiceTable& table() const { return table_; }
  const TempDir& dir() const { return dir_; }
  std::string write(const std::string& name, const std::string& content) const {
    return dir_.writeFile(name, content);
  }

  // An entry function call with the context and these words.
  int call(uint32_t op) { return callEntry({context, op}); }
  int call(uint32_t op, uint32_t a) { return callEntry({context, op, a}); }
  int call(uint32_t op, uint32_t a, uint32_t b) { return callEntry({context, op, a, b}); }
  int call(uint32_t op, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    return callEntry({context, op, a, b, c, d});
  }

  int loadBase(const std::string& path) { return call(engineLoadBase, engineWord(path.c_str())); }
  // Loads the bases and commits them; the commit's answer.
  int loadBases(const std::vector<std::string>& paths);
  uint32_t scanFile(const std::string& path, uint32_t cure = 0, uint32_t heuristic = 1);
  // Reports made while scanning one file, by name.
  std::vector<std::string> reportedNames() const;
  // Temporary files made for the engine still in dir(); -1 when it cannot
  // be read.
  int tempFilesLeft() const;

  // Scans a file and walks every container in it as the host does, entries
  // with 512 header bytes; each entry's answer and reports are collected,
  // and a container whose open answered bits is an entry of its own path
  // and a '/' (an empty path at the top).
  uint32_t walk(const std::string& path, std::vector<FoundEntry>* entries, uint32_t extract = 1);

 private:
  int callEntry(const std::vector<uint32_t>& words);
  void walkContainer(const std::string& prefix, std::vector<FoundEntry>* entries, uint32_t extract,
                     int depth);

  TempDir dir_;
  TestServiceTable table_;
  const void* entry_ = nullptr;
};

#endif
