/*
 * Runs the daemon binary as a child process with a generated INI and watches it through its log,
 * its sockets and its exit status. start joins the steps: write the INI, fork, wait for the socket
 * list in the log, then ask for the version; a lost port repeats them with another. The INI comes
 * before spawn because it also sets config_, from which the child takes its limits, umask and
 * signal mask. status_ stays -1 until waitExit has reaped the child and then keeps the result for
 * later calls.
 */
#include "daemon_runner.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>

#include <gtest/gtest.h>

#include "monotonic_clock.h"
#include "process_info.h"

namespace {

const int kRetryPauseMs = 20;
const int kPortAttempts = 3;
const int kExitNoSockets = 64;
// The line the daemon logs once its sockets are open, the sockets behind it.
const char kListingText[] = "Daemon is installed, active interfaces:";

// The environment's value, else the build tree's.
std::string configuredPath(const char* name, const char* built) {
  // A variable that is set but empty counts as not set.
  const char* value = getenv(name);
  return value != nullptr && *value != '\0' ? value : built;
}

// Follows the shell's convention, so a process ended by SIGKILL (9) gives 137 and cannot be taken
// for a small exit code.
int statusOf(int raw) {
  if (WIFEXITED(raw)) return WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
  return -1;
}

// The sanitizers' options with the report files below the directory.
std::string withLogPath(const char* name, const std::string& prefix) {
  const char* current = getenv(name);
  std::string value = current != nullptr ? current : "";
  // Sanitizer options are separated by colons, so those already in the environment are kept: "a=1"
  // becomes "a=1:log_path=<prefix>".
  if (!value.empty()) value += ':';
  return value + "log_path=" + prefix;
}

bool holdsReport(const std::string& text) {
  static const char* const markers[] = {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:",
                                        "SUMMARY: AddressSanitizer", "SUMMARY: UndefinedBehaviorSanitizer"};
  for (const char* m : markers)
    if (text.find(m) != std::string::npos) return true;
  return false;
}

}  // namespace

DaemonRunner::DaemonRunner() = default;

DaemonRunner::~DaemonRunner() {
  if (pid_ > 0) {
    // The session is the daemon's own process group: this reaches its
    // children and nothing of the test runner.
    kill(-pid_, SIGKILL);
    // The child may not have reached setsid yet. Then no group has its number, and only this call
    // hits it.
    kill(pid_, SIGKILL);
    if (status_ < 0) waitExit(10000);
  }
}

std::string DaemonRunner::binaryPath() { return configuredPath("VEXORD_BINARY", vexordBuildBinary); }

std::string DaemonRunner::moduleDir() { return configuredPath("VEXOR_ENGINE_MODULE_DIR", engineModuleBuildDir); }

uint16_t DaemonRunner::freePort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return 0;
  sockaddr_in in;
  memset(&in, 0, sizeof in);
  in.sin_family = AF_INET;
  in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof in;
  uint16_t port = 0;
  // The zeroed sin_port lets the kernel choose a port, and getsockname tells which. Closing the
  // socket gives it up again, so another process can take it before the daemon binds; 0 means that
  // none was found.
  if (bind(fd, reinterpret_cast<sockaddr*>(&in), sizeof in) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&in), &length) == 0)
    port = ntohs(in.sin_port);
  close(fd);
  return port;
}

std::string DaemonRunner::iniText(const DaemonConfig& config) {
  config_ = config;
  // A port fixed in the configuration wins. Otherwise the one from an earlier call is used again,
  // so a rewritten INI keeps its port, and a new one is picked only when there is none.
  if (config.port != 0) port_ = config.port;
  if (config.tcp && port_ == 0) port_ = freePort();
  const std::string modules = moduleDir();
  std::string text = "[Daemon]\n";
  text += "EnginePath=" + modules + "/" + config.engineFile + "\n";
  text += "VirusBase=" + (config.virusBase.empty() ? modules + "/*.vdb" : config.virusBase) + "\n";
  text += "LogFileName=" + logPath() + "\n";
  text += "PidFile=" + pidPath() + "\n";
  text += std::string("RunForeground=") + (config.foreground ? "Yes" : "No") + "\n";
  text += "TempPath=" + dir_.root() + "\n";
  if (config.tcp) {
    text += "Socket=" + std::to_string(port_);
    for (const std::string& a : config.tcpAddresses) text += " " + a;
    text += "\n";
  }
  if (config.unixSocket) text += "Socket=" + unixPath() + " " + config.unixMode + "\n";
  text += config.extraLines;
  if (!text.empty() && text.back() != '\n') text += '\n';
  return text;
}

std::string DaemonRunner::writeIni(const DaemonConfig& config) {
  config_ = config;
  return dir_.writeFile("vexord.ini", iniText(config));
}

bool DaemonRunner::spawn(const std::vector<std::string>& args) {
  const std::string binary = binaryPath();
  if (binary.empty()) return false;
  const std::string outputFile = dir_.path("output.txt");
  const std::string asan = withLogPath("ASAN_OPTIONS", dir_.path("sanitizer"));
  const std::string ubsan = withLogPath("UBSAN_OPTIONS", dir_.path("sanitizer"));
  // The entries point into binary and args, so both must stay unchanged until execv.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(binary.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // Forgets the previous run; otherwise waitExit would return the old status at once.
  status_ = -1;
  pid_ = fork();
  if (pid_ < 0) {
    ADD_FAILURE() << "fork failed: " << strerror(errno);
    return false;
  }
  if (pid_ == 0) {
    // Makes the child leader of a new group whose number is its pid, which is what the kills of
    // -pid_ rely on.
    setsid();
    int out = open(outputFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    int in = open("/dev/null", O_RDONLY);
    // _exit leaves out the exit handlers and stdio buffers copied from the test runner, which
    // would otherwise run or be written twice.
    if (out < 0 || in < 0) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(out, 2);
    // If open returned one of the numbers 0 to 2, closing it would take away a standard stream
    // just set up.
    if (in > 2) close(in);
    if (out > 2) close(out);
    setenv("ASAN_OPTIONS", asan.c_str(), 1);
    setenv("UBSAN_OPTIONS", ubsan.c_str(), 1);
    setenv("LC_ALL", "C", 1);
    if (config_.descriptorLimit > 0) {
      struct rlimit limit = {rlim_t(config_.descriptorLimit), rlim_t(config_.descriptorLimit)};
      setrlimit(RLIMIT_NOFILE, &limit);
    }
    // 0 is a valid umask, so only a negative value means inherited.
    if (config_.umaskValue >= 0) umask(mode_t(config_.umaskValue));
    if (!config_.blockedSignals.empty()) {
      sigset_t blocked;
      sigemptyset(&blocked);
      for (int s : config_.blockedSignals) sigaddset(&blocked, s);
      // The signal mask survives execv, so the daemon starts with these signals blocked.
      sigprocmask(SIG_BLOCK, &blocked, nullptr);
    }
    execv(binary.c_str(), argv.data());
    // Reached only when execv failed.
    _exit(127);
  }
  return true;
}

Endpoint DaemonRunner::tcpEndpoint() const {
  Endpoint e;
  e.port = port_;
  if (!config_.tcpAddresses.empty()) e.address = config_.tcpAddresses[0];
  return e;
}

Endpoint DaemonRunner::unixEndpoint() const {
  Endpoint e;
  e.unixPath = unixPath();
  return e;
}

Endpoint DaemonRunner::endpoint() const { return config_.tcp ? tcpEndpoint() : unixEndpoint(); }

bool DaemonRunner::answersVersion(int timeoutMs) const {
  Exchange e = exchange(endpoint(), wire::word(2), timeoutMs > 0 ? timeoutMs : 1);
  // The reply must be exactly this word, followed by the end of the connection. Extra bytes or a
  // connection kept open count as no answer.
  return e.connected && e.reply.eof && e.reply.bytes == wire::word(432);
}

bool DaemonRunner::waitUntilAnswering(int timeoutMs) {
  const int64_t deadline = monotonicMs() + timeoutMs;
  while (monotonicMs() < deadline) {
    // Polls without waiting, so a daemon that has ended stops the loop long before the deadline.
    if (waitExit(0) >= 0) return false;
    if (answersVersion(int(deadline - monotonicMs()))) return true;
    pauseMs(kRetryPauseMs);
  }
  return false;
}

int DaemonRunner::waitExit(int timeoutMs) {
  // A process can be reaped only once, so later calls must be served from the stored status.
  if (status_ >= 0) return status_;
  if (pid_ <= 0) return -1;
  const int64_t deadline = monotonicMs() + timeoutMs;
  for (;;) {
    int raw = 0;
    // WNOHANG keeps the deadline in force. The check comes before the time is compared, so a
    // timeout of 0 still polls once.
    pid_t r = waitpid(pid_, &raw, WNOHANG);
    if (r == pid_) {
      status_ = statusOf(raw);
      return status_;
    }
    if (r < 0 && errno != EINTR) return -1;
    if (monotonicMs() >= deadline) return -1;
    pauseMs(kRetryPauseMs);
  }
}

DaemonRunner::Listing DaemonRunner::waitForListing(int timeoutMs) {
  const int64_t deadline = monotonicMs() + timeoutMs;
  for (;;) {
    const std::string text = log();
    const size_t at = text.find(kListingText);
    // Without its newline the line may be only half written, so the list is not judged until the
    // line is complete.
    const size_t end = at == std::string::npos ? at : text.find('\n', at);
    if (end != std::string::npos) {
      if (!config_.tcp) return Listing::Own;
      const Endpoint tcp = tcpEndpoint();
      // sizeof counts the terminating zero, hence the 1 taken off. The rest of the line is split
      // at blanks and compared as whole words, so port 405 does not match an entry ending in 4050.
      std::istringstream sockets(text.substr(at + sizeof kListingText - 1, end - at - (sizeof kListingText - 1)));
      for (std::string socket; sockets >> socket;)
        if (socket == tcp.address + ":" + std::to_string(tcp.port)) return Listing::Own;
      return Listing::PortTaken;
    }
    if (waitExit(0) >= 0 || monotonicMs() >= deadline) return Listing::None;
    pauseMs(kRetryPauseMs);
  }
}

bool DaemonRunner::waitUntilListening(int timeoutMs) { return waitForListing(timeoutMs) == Listing::Own; }

bool DaemonRunner::start(const DaemonConfig& config, const std::vector<std::string>& args, int timeoutMs) {
  for (int attempt = 0; attempt < kPortAttempts; ++attempt) {
    // Makes iniText pick a new port in each attempt unless the configuration fixes one.
    port_ = 0;
    writeIni(config);
    std::vector<std::string> all = {"-ini=" + iniPath()};
    all.insert(all.end(), args.begin(), args.end());
    if (!spawn(all)) return false;
    // Only once its own sockets are open may an answer be the daemon's:
    // before, another process on the port could give it.
    const int64_t deadline = monotonicMs() + timeoutMs;
    const Listing listing = waitForListing(timeoutMs);
    // The answer gets only what the listing left of the time, but at least 1 ms.
    if (listing == Listing::Own && waitUntilAnswering(int(std::max<int64_t>(deadline - monotonicMs(), 1))))
      return true;
    // A TCP port someone took between freePort and the bind: without it
    // the daemon ends (no socket at all) or serves on the rest. Try another.
    const bool taken = listing == Listing::PortTaken || waitExit(0) == kExitNoSockets;
    // Another attempt helps only if the port was picked here. The last attempt also leaves here,
    // before discardAttempt, so its output and log are still there for the failure message.
    if (!taken || !config.tcp || config.port != 0 || attempt + 1 == kPortAttempts) break;
    discardAttempt();
  }
  ADD_FAILURE() << "vexord did not answer (status " << waitExit(0) << ")\noutput:\n"
                << output() << "\nlog:\n" << log();
  return false;
}

void DaemonRunner::discardAttempt() {
  kill(-pid_, SIGKILL);
  kill(pid_, SIGKILL);
  // Reaps the process before its files are removed, so it can no longer write to them.
  waitExit(10000);
  // The next attempt's log and output start empty; its daemon replaces
  // the pid file and the stale UNIX socket itself.
  unlink(logPath().c_str());
  unlink(dir_.path("output.txt").c_str());
}

int DaemonRunner::stop(int signal, int timeoutMs) {
  if (pid_ <= 0) return -1;
  // Once the process is reaped its number may belong to another one, so no signal is sent then.
  if (status_ < 0) kill(pid_, signal);
  return waitExit(timeoutMs);
}

int DaemonRunner::run(const std::vector<std::string>& args, int timeoutMs) {
  if (!spawn(args)) return -1;
  return waitExit(timeoutMs);
}

std::string DaemonRunner::output() const { return readWholeFile(dir_.path("output.txt")); }

std::string DaemonRunner::log() const { return readWholeFile(logPath()); }

bool DaemonRunner::sessionGone() const {
  // Signal 0 sends nothing and only asks whether the group exists; ESRCH means that no member is
  // left. Any other error counts as still there, and a runner that never started a process counts
  // as gone.
  return pid_ <= 0 || waitFor([&] { return kill(-pid_, 0) != 0 && errno == ESRCH; }, 5000, kRetryPauseMs);
}

std::string DaemonRunner::sanitizerReports() const {
  std::string reports;
  const std::string out = output();
  // One marker is enough to include the whole output, which keeps the lines around the report.
  if (holdsReport(out)) reports += out;
  DIR* d = opendir(dir_.root().c_str());
  if (d == nullptr) return reports;
  while (dirent* e = readdir(d)) {
    // The sanitizers append the process id to the log_path prefix, so each process has a file of
    // its own, such as "sanitizer.1234". 9 is the length of that prefix.
    if (strncmp(e->d_name, "sanitizer", 9) == 0) reports += readWholeFile(dir_.path(e->d_name));
  }
  closedir(d);
  return reports;
}

void DaemonRunner::expectNoSanitizerReport() const {
  const std::string reports = sanitizerReports();
  if (!reports.empty()) ADD_FAILURE() << "sanitizer report of vexord:\n" << reports;
}
