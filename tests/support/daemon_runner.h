// The real vexord for black-box tests: writes an INI of its own into a
// private temporary directory (engine module and base from the build tree,
// log, pid file and UNIX socket in that directory, TCP on a free 127.0.0.1
// port), starts the binary in the foreground under a session of its own
// (setsid, so its signals never reach the test runner), waits until it
// answers the version command, and stops it by its pid.
//
// The binary and the module directory are those of the build tree, which
// the test build links into every black-box test binary; the environment
// variables VEXORD_BINARY and VEXOR_ENGINE_MODULE_DIR override them. The daemon's standard output and error go to a file in the
// directory, and the sanitizers are told to write their reports to files
// there as well (children and a detached daemon included);
// expectNoSanitizerReport fails the test when any of them holds one. Every
// wait is bounded. The destructor kills whatever is left of the daemon's
// session (its process group) with SIGKILL and reaps the process it started.
#ifndef VEXOR_TESTS_DAEMON_RUNNER_H
#define VEXOR_TESTS_DAEMON_RUNNER_H

#include <signal.h>
#include <stdint.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "protocol_client.h"
#include "temp_dir.h"

// Defined by the test build for each black-box test binary.
extern const char* const vexordBuildBinary;
extern const char* const engineModuleBuildDir;

struct DaemonConfig {
  bool tcp = true;          // "Socket=<port> <tcpAddresses>"
  uint16_t port = 0;        // 0: the port picked before, or a free one
  std::vector<std::string> tcpAddresses = {"127.0.0.1"};
  bool unixSocket = true;   // "Socket=<unixSocketPath> <unixMode>"
  std::string unixSocketPath;  // empty: <dir>/vexord.sock
  std::string unixMode = "0600";
  std::string pidFile;      // "PidFile=<it>"; empty: <dir>/vexord.pid
  bool foreground = true;   // RunForeground
  std::string engineFile = "vexor32.dll";  // in the module directory
  std::string virusBase;    // the VirusBase mask; empty: the module directory's bases
  std::string extraLines;   // more lines of the [Daemon] section
  int descriptorLimit = 0;  // RLIMIT_NOFILE of the daemon; 0: inherited
  std::vector<int> blockedSignals;  // blocked in the mask the daemon starts with
  int umaskValue = -1;      // the umask the daemon starts with; -1: inherited
};

class DaemonRunner {
 public:
  DaemonRunner();
  ~DaemonRunner();
  DaemonRunner(const DaemonRunner&) = delete;
  DaemonRunner& operator=(const DaemonRunner&) = delete;

  static std::string binaryPath();
  static std::string moduleDir();
  // A TCP port on 127.0.0.1 that was free a moment ago.
  static uint16_t freePort();

  const TempDir& dir() const { return dir_; }
  std::string iniPath() const { return dir_.path("vexord.ini"); }
  std::string logPath() const { return dir_.path("vexord.log"); }
  std::string pidPath() const { return config_.pidFile.empty() ? dir_.path("vexord.pid") : config_.pidFile; }
  std::string unixPath() const {
    return config_.unixSocketPath.empty() ? dir_.path("vexord.sock") : config_.unixSocketPath;
  }
  uint16_t port() const { return port_; }
  pid_t pid() const { return pid_; }

  // The INI text for the configuration (the TCP port picked now when it
  // has none yet).
  std::string iniText(const DaemonConfig& config);
  // Writes iniText to iniPath; returns the path.
  std::string writeIni(const DaemonConfig& config);

  // Writes the INI, starts vexord -ini=<it> plus the arguments and waits up
  // to timeoutMs until it has logged its sockets and answers; false (with
  // the output in the failure message) when it ended or did not answer. A
  // picked port taken by someone else meanwhile (the daemon ends, or logs
  // its sockets without it) is retried with another one, a few times.
  bool start(const DaemonConfig& config = DaemonConfig(), const std::vector<std::string>& args = {},
             int timeoutMs = 60000);
  // Starts the binary with exactly these arguments, without waiting.
  bool spawn(const std::vector<std::string>& args);
  // Until the log lists the daemon's sockets (the TCP endpoint among them,
  // when configured); false at once when the started process has ended.
  bool waitUntilListening(int timeoutMs);
  // Until the version command is answered on the first configured socket;
  // false at once when the started process has ended.
  bool waitUntilAnswering(int timeoutMs);
  // One version request on that socket is answered within timeoutMs (for a
  // daemon that detached from the started process).
  bool answersVersion(int timeoutMs) const;
  // The exit status of the started process (128 + n for a signal), or -1
  // when it has not ended within timeoutMs.
  int waitExit(int timeoutMs);
  // Sends the signal to the started process and waits for its status.
  int stop(int signal = SIGTERM, int timeoutMs = 60000);
  // spawn, then waitExit: for runs that are meant to end by themselves.
  int run(const std::vector<std::string>& args, int timeoutMs = 60000);

  Endpoint tcpEndpoint() const;
  Endpoint unixEndpoint() const;
  // The socket start and waitUntilAnswering use: TCP (its first address)
  // when configured.
  Endpoint endpoint() const;

  // The daemon's standard output and error, its log file.
  std::string output() const;
  std::string log() const;
  // Every process of the daemon's session (the master's group) has ended,
  // or ends within 5 seconds (processes that were already exiting, a
  // sanitizer's helper among them, are given that long).
  bool sessionGone() const;
  // Sanitizer reports in the output or the report files; empty when none.
  std::string sanitizerReports() const;
  // ADD_FAILURE with the reports when there are any.
  void expectNoSanitizerReport() const;

 private:
  // What the daemon's log says of its sockets: the TCP endpoint is among
  // them (or none is configured), they are listed without it, or no list
  // came (the process ended or the time ran out).
  enum class Listing { Own, PortTaken, None };
  Listing waitForListing(int timeoutMs);
  // Kills the started daemon's session and clears its log and output.
  void discardAttempt();

  TempDir dir_;
  uint16_t port_ = 0;
  pid_t pid_ = -1;
  int status_ = -1;  // once reaped
  DaemonConfig config_;
};

#endif
