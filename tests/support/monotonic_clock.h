// The monotonic clock and a pause for the tests, benchmarks and the
// command-line client: every bounded wait in tests/support measures its
// deadline here. Nothing here uses GoogleTest, so the client links it alone.
#ifndef VEXOR_TESTS_MONOTONIC_CLOCK_H
#define VEXOR_TESTS_MONOTONIC_CLOCK_H

#include <stdint.h>

// Milliseconds and seconds on the monotonic clock.
int64_t monotonicMs();
double monotonicSeconds();

// Sleeps ms milliseconds, going on after a signal.
void pauseMs(int ms);

#endif  // VEXOR_TESTS_MONOTONIC_CLOCK_H
