// The test host started on the engine linked natively into the test binary,
// and base files written with the engine's own base format code. One
// FakeHost is one started engine; its destructor shuts it down.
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
