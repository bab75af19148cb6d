// What the daemon's benchmarks share: one exchange run from many client
// threads at once and timed on the monotonic clock, and a bare loopback
// listener that accepts and closes at once, the floor any
// one-request-per-connection protocol is measured against. Measures only:
// no test asserts on the times.
#ifndef VEXOR_TESTS_LOAD_RUNNER_H
#define VEXOR_TESTS_LOAD_RUNNER_H

#include <stdint.h>

#include <atomic>
#include <functional>
#include <thread>

struct LoadMeasure {
  double seconds = 0;
  uint64_t done = 0;    // exchanges run, failed ones included
  bool failed = false;  // an exchange returned false; the rest were not run
};

// Runs `once` from `concurrency` threads until `total` have been run or
// one returned false (a wrong reply).
LoadMeasure runConcurrently(int concurrency, uint64_t total, const std::function<bool()>& once);

// Listens on 127.0.0.1 (a port the system picks) and closes every
// connection it accepts; port() is 0 when the socket could not be set up.
class BareListener {
 public:
  BareListener();
  ~BareListener();
  BareListener(const BareListener&) = delete;
  BareListener& operator=(const BareListener&) = delete;
  uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

#endif  // VEXOR_TESTS_LOAD_RUNNER_H
