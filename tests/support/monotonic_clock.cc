/*
 * Reads one clock, which setting the wall time does not move, in two units, and sleeps.
 */
#include "monotonic_clock.h"

#include <errno.h>
#include <time.h>

namespace {

struct timespec monotonicNow() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t;
}

}  // namespace

int64_t monotonicMs() {
  const struct timespec t = monotonicNow();
  return int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

double monotonicSeconds() {
  const struct timespec t = monotonicNow();
  return double(t.tv_sec) + t.tv_nsec / 1e9;
}

void pauseMs(int ms) {
  struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};
  // An interrupted nanosleep stores the time left in t, so the loop sleeps only the remainder.
  while (nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
}
