// The test host started on the engine linked natively into the test binary,
// base files written with the engine's own base format code, and a guard
// for the engine's bounds, which are globals a test may lower. One FakeHost
// is one started engine; its destructor shuts it down.
#ifndef VEXOR_TESTS_ENGINE_FAKE_HOST_H
#define VEXOR_TESTS_ENGINE_FAKE_HOST_H

#include <stdint.h>

#include <string>
#include <vector>

#include "test_host.h"

class FakeHost : public TestHost {
 public:
  FakeHost();
};

// The engine's bounds as they are when it is made, put back when it goes.
struct EngineBounds {
  EngineBounds();
  ~EngineBounds();
  EngineBounds(const EngineBounds&) = delete;
  EngineBounds& operator=(const EngineBounds&) = delete;

  const uint32_t nesting;
  const uint32_t objects;
  const uint64_t unpacked;
  const uint32_t tempSpace;
  const uint32_t memoryLimit;
  const uint32_t extractLimit;
};

// A base file from (name, kind, cure, fill, offset or -1, pattern) rows.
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
