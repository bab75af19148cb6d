/*
 * Times an exchange run from several threads that draw on one shared counter, and runs a listener
 * whose own thread closes what it accepts.
 */
#include "load_runner.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

#include "monotonic_clock.h"
#include "protocol_client.h"

LoadMeasure runConcurrently(int concurrency, uint64_t total, const std::function<bool()>& once) {
  std::atomic<uint64_t> next(0);
  std::atomic<uint64_t> done(0);
  std::atomic<bool> failed(false);
  std::vector<std::thread> threads;
  const double start = monotonicSeconds();
  for (int i = 0; i < concurrency; ++i) {
    threads.emplace_back([&] {
      // Each thread claims a turn before it runs one, so no more than total are run; after a
      // failure, turns already claimed still finish.
      while (!failed && next++ < total) {
        if (!once()) failed = true;
        ++done;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  LoadMeasure m;
  m.seconds = monotonicSeconds() - start;
  m.done = done;
  m.failed = failed;
  return m;
}

BareListener::BareListener() {
  fd_ = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in in;
  memset(&in, 0, sizeof in);
  in.sin_family = AF_INET;
  in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof in;
  // Port 0 lets the system pick; getsockname then reads the choice back.
  if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&in), sizeof in) != 0 || listen(fd_, 1024) != 0 ||
      getsockname(fd_, reinterpret_cast<sockaddr*>(&in), &length) != 0) {
    return;
  }
  port_ = ntohs(in.sin_port);
  thread_ = std::thread([this] {
    while (!stop_) {
      int client = accept(fd_, nullptr, nullptr);
      if (client >= 0) close(client);
    }
  });
}

BareListener::~BareListener() {
  // Set before the waking connection: otherwise the thread could see false, block in accept again
  // and never be joined.
  stop_ = true;
  if (thread_.joinable()) {
    // One last connection wakes the accept.
    int fd = connectTcp(port_);
    if (fd >= 0) close(fd);
    thread_.join();
  }
  if (fd_ >= 0) close(fd_);
}
