// vxscan: scan requests to vexord from the command line.
//
//   vxscan show (-t PORT | -u PATH) FILE...
//       Sends each file as data (named by its base name) and by its
//       absolute name, and prints each reply: result word, virus lines,
//       statistics pairs.
//   vxscan bench VEXOR VEXOR_INI
//       Starts vexord in the foreground (fork mode, on a UNIX socket and
//       127.0.0.1) and prints a table: data-scan throughput at concurrency
//       1, 8 and 32 with 1 MB and 64 KB requests against VEXOR scanning the
//       same bytes from files; version requests (command 2) per second
//       against a bare connect/accept/close loop on loopback, measured by
//       the same client code.
//
// Exit status 0, 1 on a failed request or measurement, 2 for a usage error.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "daemon_runner.h"
#include "hex_text.h"
#include "load_runner.h"
#include "monotonic_clock.h"
#include "protocol_client.h"
#include "scan_request.h"
#include "temp_dir.h"

namespace {

using wire::scanRequest;
using wire::word;

const uint32_t kCommandVersion = 2;

int usage() {
  fprintf(stderr, "usage: vxscan show (-t PORT | -u PATH) FILE...\n       vxscan bench VEXOR VEXOR_INI\n");
  return 2;
}

bool readFileBytes(const std::string& path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// "0x00000020, infected with X; pairs 0x20=1" from a reply to a request
// with virus lines and statistics; false when it is no such reply.
bool describeReply(const std::string& bytes, std::string* text) {
  ReplyReader reader(bytes);
  uint32_t result, count;
  std::vector<std::string> lines;
  if (!reader.readWord(&result) || !reader.readList(&lines) || !reader.readWord(&count)) return false;
  char buffer[64];
  snprintf(buffer, sizeof buffer, "0x%08x", result);
  *text = buffer;
  for (const std::string& line : lines) *text += ", " + line;
  *text += "; statistics";
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t bit, counter;
    if (!reader.readWord(&bit) || !reader.readWord(&counter)) return false;
    snprintf(buffer, sizeof buffer, " 0x%x=%u", bit, counter);
    *text += buffer;
  }
  return reader.left() == 0;
}

int show(const Endpoint& endpoint, const std::vector<std::string>& files) {
  int status = 0;
  for (const std::string& file : files) {
    std::string data;
    char absolute[4096];
    if (!readFileBytes(file, &data) || realpath(file.c_str(), absolute) == nullptr) {
      fprintf(stderr, "vxscan: cannot read %s\n", file.c_str());
      status = 1;
      continue;
    }
    const size_t slash = file.rfind('/');
    const std::string base = slash == std::string::npos ? file : file.substr(slash + 1);
    const std::string requests[2] = {
        scanRequest(ScanOption::ReturnVirusLines | ScanOption::ReturnStatistics, base, data),
        scanRequest(ScanOption::ReturnVirusLines | ScanOption::ReturnStatistics, absolute, "")};
    const char* kinds[2] = {"as data", "by name"};
    for (int i = 0; i < 2; ++i) {
      Exchange result = exchange(endpoint, requests[i], 30000);
      std::string text;
      if (!result.connected || !result.reply.eof || !describeReply(result.reply.bytes, &text)) {
        printf("%s %s: no reply (%s)\n", file.c_str(), kinds[i], hexBytes(result.reply.bytes).c_str());
        status = 1;
        continue;
      }
      printf("%s %s: %s\n", file.c_str(), kinds[i], text.c_str());
    }
  }
  return status;
}

// Pseudo-random bytes: clean data the engine reads in full.
std::string payload(size_t size) {
  std::string bytes(size, '\0');
  uint32_t state = 0x12345678;
  for (char& c : bytes) {
    state = state * 1103515245u + 12345u;
    c = static_cast<char>(state >> 24);
  }
  return bytes;
}

// One connection: connect, send, read until the peer closes, close.
bool roundTrip(const Endpoint& endpoint, const std::string& request, const std::string& expected) {
  Exchange result = exchange(endpoint, request, 60000);
  return result.connected && result.reply.eof && result.reply.bytes == expected;
}

// Seconds vexor takes over the directory (self-scan off, every file, no
// report), or a negative value when it failed.
double timeVexor(const std::string& vexor, const std::string& ini, const std::string& directory) {
  const double start = monotonicSeconds();
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
      dup2(null, 1);
      dup2(null, 2);
    }
    execl(vexor.c_str(), vexor.c_str(), ("-ini=" + ini).c_str(), ("-path=" + directory).c_str(), "-al", "-ch",
          "-nr", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return monotonicSeconds() - start;
}

int bench(const std::string& vexor, const std::string& ini) {
  DaemonRunner daemon;
  DaemonConfig config;
  config.extraLines = "MaxChildren=64\nSocketTimeout=60\nFileTimeout=60\nScanFiles=All\nLogStatistics=No\n";
  if (!daemon.start(config)) {
    fprintf(stderr, "vxscan: vexord did not start:\n%s\n", daemon.output().c_str());
    return 1;
  }
  const Endpoint endpoint = daemon.unixEndpoint();
  TempDir work;
  int status = 0;

  printf("%-28s %12s %12s %8s\n", "data scans (UNIX socket)", "vexord MB/s", "vexor MB/s", "ratio");
  struct Size {
    const char* label;
    size_t bytes;
    uint64_t requests;
  } sizes[] = {{"1 MB", 1 << 20, 256}, {"64 KB", 64 << 10, 2048}};
  for (const Size& size : sizes) {
    const std::string data = payload(size.bytes);
    // vexor over the same bytes: the requests' total in files, less its
    // start-up (a run over an empty directory).
    const std::string treeName = "tree-" + std::to_string(size.bytes);
    const std::string tree = work.makeDir(treeName);
    const std::string empty = work.makeDir("empty-" + std::to_string(size.bytes));
    const uint64_t fileCount = size.requests / 4;
    for (uint64_t i = 0; i < fileCount; ++i) work.writeFile(treeName + "/" + std::to_string(i), data);
    // The best of three runs of each, against the noise of a shared machine.
    double startup = -1, whole = -1;
    for (int run = 0; run < 3; ++run) {
      double s = timeVexor(vexor, ini, empty), w = timeVexor(vexor, ini, tree);
      if (s >= 0 && (startup < 0 || s < startup)) startup = s;
      if (w >= 0 && (whole < 0 || w < whole)) whole = w;
    }
    const double vexorRate = whole > startup && startup >= 0 ? fileCount * size.bytes / (whole - startup) / 1e6 : 0;
    if (vexorRate == 0) status = 1;
    const std::string request = scanRequest(0, "", data);
    const std::string clean = word(ScanResultCode::NothingLeft);
    for (int concurrency : {1, 8, 32}) {
      LoadMeasure m = runConcurrently(concurrency, size.requests, [&] { return roundTrip(endpoint, request, clean); });
      if (m.failed) status = 1;
      const double rate = m.done * size.bytes / m.seconds / 1e6;
      char label[64];
      snprintf(label, sizeof label, "%s, concurrency %d", size.label, concurrency);
      printf("%-28s %12.1f %12.1f %7.2fx%s\n", label, rate, vexorRate, vexorRate > 0 ? rate / vexorRate : 0.0,
             m.failed ? "  (a reply was wrong)" : "");
    }
  }

  printf("\n%-28s %12s %12s %8s\n", "small requests (TCP)", "vexord req/s", "bare req/s", "ratio");
  BareListener bare;
  Endpoint bareEndpoint;
  bareEndpoint.port = bare.port();
  Endpoint tcp = daemon.tcpEndpoint();
  for (int concurrency : {1, 8}) {
    const uint64_t count = 2000;
    LoadMeasure d =
        runConcurrently(concurrency, count, [&] { return roundTrip(tcp, word(kCommandVersion), word(432)); });
    LoadMeasure b = runConcurrently(concurrency, count, [&] { return roundTrip(bareEndpoint, "", ""); });
    if (d.failed || b.failed || bare.port() == 0) status = 1;
    const double dRate = d.done / d.seconds, bRate = b.done / b.seconds;
    char label[64];
    snprintf(label, sizeof label, "command 2, concurrency %d", concurrency);
    printf("%-28s %12.0f %12.0f %7.2fx%s\n", label, dRate, bRate, dRate / bRate,
           d.failed || b.failed ? "  (a reply was wrong)" : "");
  }
  if (daemon.stop() != 0) status = 1;
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string mode = argv[1];
  if (mode == "bench") {
    if (argc != 4) return usage();
    return bench(argv[2], argv[3]);
  }
  if (mode != "show" || argc < 5) return usage();
  Endpoint endpoint;
  if (strcmp(argv[2], "-t") == 0) {
    endpoint.port = uint16_t(atoi(argv[3]));
  } else if (strcmp(argv[2], "-u") == 0) {
    endpoint.unixPath = argv[3];
  } else {
    return usage();
  }
  return show(endpoint, std::vector<std::string>(argv + 4, argv + argc));
}
