// vxpoolbench: the benchmark of vexord's two serving modes (scripts/bench).
//
//   vxpoolbench VXBASE
//
// For fork mode and pre-fork mode (MaxChildren 16) on 127.0.0.1: version
// requests per second and 1 MB data-scan MB/s at concurrency 1, 8, 32 and
// 128, against a bare loopback accept-and-close loop; the time from SIGHUP
// until the unchanged socket answers again, with the default base and with
// a base of 100,000 signatures (made with VXBASE); and the summed
// proportional set size of the pool against the resident size of one child.
// Every wait is bounded: exit status 1, with the reason on the standard
// error, when vexord does not start or a wait runs out; 2 for a usage error.
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <random>
#include <sstream>

#include "daemon_runner.h"
#include "frame_e2e_util.h"
#include "load_runner.h"
#include "monotonic_clock.h"
#include "process_info.h"

namespace {

const int kPool = 16;
// How long the benchmark waits for a log line, an answer or the pool.
const int kWaitMs = 60000;

// Seconds for `total` exchanges from `concurrency` threads; negative when
// a reply was wrong.
double timed(int concurrency, int total, const std::function<bool()>& once) {
  const LoadMeasure m = runConcurrently(concurrency, uint64_t(total), once);
  return m.failed ? -1 : m.seconds;
}

DaemonConfig poolConfig(bool prefork, const std::string& bases) {
  DaemonConfig config;
  config.unixSocket = false;
  config.virusBase = bases;
  config.extraLines = std::string("PreFork=") + (prefork ? "Yes" : "No") + "\nMaxChildren=" + std::to_string(kPool) +
                      "\nListeningQueue=1024\n";
  return config;
}

// Milliseconds from SIGHUP until the socket answers again; negative, with
// the reason on the standard error, when either step takes too long.
double reloadMs(DaemonRunner& daemon, const char* mode) {
  const double start = monotonicSeconds();
  kill(daemon.pid(), SIGHUP);
  // The reload has begun when the log says so; then the first answer.
  if (!waitFor([&] { return daemon.log().find("SIGHUP received") != std::string::npos; }, kWaitMs, 1)) {
    fprintf(stderr, "vxpoolbench: %s: no \"SIGHUP received\" in the log within %d s\n", mode, kWaitMs / 1000);
    return -1;
  }
  if (!waitFor([&] { return daemon.answersVersion(1000); }, kWaitMs, 1)) {
    fprintf(stderr, "vxpoolbench: %s: no answer within %d s of the reload\n", mode, kWaitMs / 1000);
    return -1;
  }
  return (monotonicSeconds() - start) * 1000;
}

long kilobytes(pid_t pid, const std::string& file, const std::string& key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
  std::string name;
  long value = 0;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    if (fields >> name >> value && name == key + ":") return value;
  }
  return -1;
}

std::string bigBase(const std::string& vxbase, const TempDir& dir) {
  std::mt19937 random(7);
  std::string list;
  char line[160];
  for (int i = 0; i < 100000; ++i) {
    char hex[33];
    for (int j = 0; j < 16; ++j) snprintf(hex + 2 * j, 3, "%02x", unsigned(random() & 0xFF));
    snprintf(line, sizeof line, "Bench.Signature.%06d known incurable * %s\n", i, hex);
    list += line;
  }
  const std::string listPath = dir.writeFile("big.txt", list);
  dir.makeDir("big");
  const std::string base = dir.path("big/big.vdb");
  const std::string command = vxbase + " compile " + listPath + " " + base + " >/dev/null";
  if (system(command.c_str()) != 0) return std::string();
  return dir.path("big/*.vdb");
}

// The rows of one serving mode; false (with the reason on the standard
// error) when the daemon did not start or a wait ran out.
bool benchMode(bool prefork, uint16_t barePort, const std::string& bigBases) {
  const char* mode = prefork ? "pre-fork" : "fork";
  DaemonRunner daemon;
  if (!daemon.start(poolConfig(prefork, ""))) {
    fprintf(stderr, "vxpoolbench: %s: vexord did not start\n", mode);
    return false;
  }
  const Endpoint tcp = daemon.tcpEndpoint();
  Endpoint bare;
  bare.port = barePort;
  const std::string data(1 << 20, 'd');
  const std::string scan = wire::scanRequest(0, "data.bin", data);
  const std::string clean = exchange(tcp, scan, 60000).reply.bytes;
  for (int concurrency : {1, 8, 32, 128}) {
    const int small = 2000;
    const double d = timed(concurrency, small, [&] { return exchange(tcp, wire::word(2), 30000).reply.bytes == wire::word(432); });
    const double b = timed(concurrency, small, [&] { return exchange(bare, "", 30000).reply.eof; });
    const int scans = 128;
    const double s = timed(concurrency, scans, [&] { return exchange(tcp, scan, 60000).reply.bytes == clean; });
    printf("  %-8s concurrency %3d: %8.0f requests/s (bare loop %8.0f/s, %3.0f%%), data scans %7.1f MB/s\n", mode,
           concurrency, d > 0 ? small / d : 0, b > 0 ? small / b : 0, d > 0 && b > 0 ? 100 * b / d : 0,
           s > 0 ? scans / s : 0);
  }
  const double reload = reloadMs(daemon, mode);
  if (reload < 0) return false;
  printf("  %-8s SIGHUP until the socket answers: %.0f ms (default base)\n", mode, reload);
  daemon.stop();
  if (bigBases.empty()) return true;
  DaemonRunner big;
  if (!big.start(poolConfig(prefork, bigBases))) {
    fprintf(stderr, "vxpoolbench: %s: vexord did not start with the big base\n", mode);
    return false;
  }
  const double bigReload = reloadMs(big, mode);
  if (bigReload < 0) return false;
  printf("  %-8s SIGHUP until the socket answers: %.0f ms (100,000 signatures)\n", mode, bigReload);
  if (prefork) {
    if (!waitFor([&] { return childrenOf(big.pid()).size() == size_t(kPool); }, kWaitMs)) {
      fprintf(stderr, "vxpoolbench: %s: the pool of %d children was not there within %d s\n", mode, kPool,
              kWaitMs / 1000);
      return false;
    }
    long pss = 0;
    long rss = 0;
    for (pid_t c : childrenOf(big.pid())) {
      pss += kilobytes(c, "smaps_rollup", "Pss");
      rss = kilobytes(c, "status", "VmRSS");
    }
    printf("  %-8s %d children: summed PSS %ld KB, one child's RSS %ld KB (%.2fx)\n", mode, kPool, pss, rss,
           rss > 0 ? double(pss) / rss : 0);
  }
  big.stop();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: vxpoolbench VXBASE\n");
    return 2;
  }
  TempDir dir;
  const std::string bigBases = bigBase(argv[1], dir);
  BareListener bare;
  for (bool prefork : {false, true}) {
    if (!benchMode(prefork, bare.port(), bigBases)) return 1;
  }
  return 0;
}
