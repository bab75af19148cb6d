/*
 * Plays the client's side of the daemon's protocol: builds requests from big-endian words and
 * counted strings, sends them over TCP or a Unix socket and reads until the peer closes. exchange
 * does this for one request on a blocking socket, step by step. exchangeAll does it for many from
 * one thread, with non-blocking sockets and a single poll loop. Both report how the stream ended
 * apart from the bytes received. ReplyReader then takes reply bytes apart and moves on only past
 * items it could read whole.
 */
#include "protocol_client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "monotonic_clock.h"

namespace {

int connectTo(int family, const sockaddr* address, socklen_t length) {
  int fd = socket(family, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  int r;
  do r = connect(fd, address, length);
  while (r != 0 && errno == EINTR);
  if (r != 0) {
    // close may change errno, and the caller should see why the connect failed.
    int saved = errno;
    close(fd);
    errno = saved;
    return -1;
  }
  return fd;
}

}  // namespace

namespace wire {

// Highest byte first: 0x1b0 becomes 00 00 01 b0.
std::string word(uint32_t value) {
  const char bytes[4] = {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
  return std::string(bytes, 4);
}

// The length counts the text alone, so "abc" is 00 00 00 03 61 62 63. Strings in replies differ:
// their length includes a closing zero byte.
std::string clientString(const std::string& text) { return word(uint32_t(text.size())) + text; }

std::string scanRequest(uint32_t options, const std::string& name, const std::string& data) {
  return word(1) + word(options) + clientString(name) + word(uint32_t(data.size())) + data;
}

}  // namespace wire

int connectTcp(uint16_t port, const char* address) {
  sockaddr_in in;
  memset(&in, 0, sizeof in);
  in.sin_family = AF_INET;
  in.sin_port = htons(port);
  // Takes numeric IPv4 addresses only; a host name fails here because nothing looks it up.
  if (inet_pton(AF_INET, address, &in.sin_addr) != 1) return -1;
  return connectTo(AF_INET, reinterpret_cast<sockaddr*>(&in), sizeof in);
}

int connectUnix(const std::string& path) {
  sockaddr_un un;
  memset(&un, 0, sizeof un);
  un.sun_family = AF_UNIX;
  // A path as long as the field is refused too, which leaves at least one of the zeros set above
  // to end it.
  if (path.size() >= sizeof un.sun_path) return -1;
  memcpy(un.sun_path, path.data(), path.size());
  return connectTo(AF_UNIX, reinterpret_cast<sockaddr*>(&un), sizeof un);
}

bool sendBytes(int fd, const std::string& bytes, const SendPacing& pacing) {
  size_t done = 0;
  while (done < bytes.size()) {
    size_t piece = bytes.size() - done;
    // A piece size of 0 sends all that is left in one call.
    if (pacing.pieceSize != 0 && piece > pacing.pieceSize) piece = pacing.pieceSize;
    // If the peer has closed, the flag makes send fail with EPIPE instead of raising SIGPIPE,
    // which would end the test process.
    ssize_t n = send(fd, bytes.data() + done, piece, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    // send may take less than it was offered, so the next piece starts behind what was really
    // taken.
    done += size_t(n);
    if (pacing.pauseMs > 0 && done < bytes.size()) pauseMs(pacing.pauseMs);
  }
  return true;
}

ReadOutcome readUntilEof(int fd, int timeoutMs) {
  ReadOutcome out;
  const int64_t start = monotonicMs();
  const int64_t deadline = start + timeoutMs;
  char buffer[16384];
  for (;;) {
    // Worked out anew each round against one fixed deadline, so a peer that trickles bytes cannot
    // stretch the wait.
    int64_t left = deadline - monotonicMs();
    if (left <= 0) {
      out.timedOut = true;
      break;
    }
    pollfd p = {fd, POLLIN, 0};
    int r = poll(&p, 1, int(left));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      out.error = true;
      break;
    }
    // Nothing arrived in the time left; the next round finds the deadline passed and sets
    // timedOut.
    if (r == 0) continue;
    ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    // A reset also ends the stream, so both flags are set, and the bytes read before it are kept.
    if (n < 0 && errno == ECONNRESET) {
      out.eof = out.reset = true;
      break;
    }
    if (n < 0) {
      out.error = true;
      break;
    }
    if (n == 0) {
      out.eof = true;
      break;
    }
    out.bytes.append(buffer, size_t(n));
  }
  out.elapsedMs = int(monotonicMs() - start);
  return out;
}

Exchange exchange(const Endpoint& endpoint, const std::string& request, int timeoutMs,
                  const SendPacing& pacing) {
  Exchange result;
  int fd = endpoint.port != 0 ? connectTcp(endpoint.port, endpoint.address.c_str()) : connectUnix(endpoint.unixPath);
  if (fd < 0) return result;
  result.connected = true;
  // The reply is read even when sending failed, since the peer may have answered before it stopped
  // reading.
  result.sent = sendBytes(fd, request, pacing);
  result.reply = readUntilEof(fd, timeoutMs);
  close(fd);
  return result;
}

namespace {

// A connection moves through these in order, though a failed connect goes straight to Done. Only
// Sending and Reading have an open descriptor to poll.
enum class LoadState { Connecting, Sending, Reading, Done };

struct LoadConnection {
  int fd = -1;
  LoadState state = LoadState::Connecting;
  size_t sent = 0;
  bool resetWhileSending = false;
};

// Starts a non-blocking connect: true once it is under way or made.
bool startConnect(const Endpoint& e, LoadConnection* c, bool* retry) {
  *retry = false;
  const bool tcp = e.port != 0;
  c->fd = socket(tcp ? AF_INET : AF_UNIX, SOCK_STREAM, 0);
  if (c->fd < 0) return false;
  // One thread serves all the connections, so no single connect, send or recv may block it.
  fcntl(c->fd, F_SETFL, fcntl(c->fd, F_GETFL) | O_NONBLOCK);
  int r;
  if (tcp) {
    sockaddr_in in;
    memset(&in, 0, sizeof in);
    in.sin_family = AF_INET;
    in.sin_port = htons(e.port);
    inet_pton(AF_INET, e.address.c_str(), &in.sin_addr);
    r = connect(c->fd, reinterpret_cast<sockaddr*>(&in), sizeof in);
  } else {
    sockaddr_un un;
    memset(&un, 0, sizeof un);
    un.sun_family = AF_UNIX;
    strncpy(un.sun_path, e.unixPath.c_str(), sizeof un.sun_path - 1);
    r = connect(c->fd, reinterpret_cast<sockaddr*>(&un), sizeof un);
  }
  // A connect still under way counts as Sending: poll reports the socket writable once the connect
  // is settled, and the first send then shows whether it failed.
  if (r == 0 || errno == EINPROGRESS) {
    c->state = LoadState::Sending;
    return true;
  }
  *retry = errno == EAGAIN;
  // Closed only after errno has been looked at. A retry begins with a new socket.
  close(c->fd);
  c->fd = -1;
  return false;
}

}  // namespace

std::vector<Exchange> exchangeAll(const std::vector<LoadRequest>& requests, int timeoutMs,
                                  std::atomic<size_t>* finished) {
  std::vector<Exchange> results(requests.size());
  std::vector<LoadConnection> connections(requests.size());
  const int64_t start = monotonicMs();
  const int64_t deadline = start + timeoutMs;
  for (;;) {
    bool waiting = false;
    for (size_t i = 0; i < requests.size(); ++i) {
      LoadConnection& c = connections[i];
      if (c.state != LoadState::Connecting) continue;
      bool retry = false;
      if (startConnect(requests[i].endpoint, &c, &retry)) {
        results[i].connected = true;
      } else if (retry) {
        // The state stays Connecting, so the next round tries again; a Unix socket answers EAGAIN
        // while the listener's queue is full.
        waiting = true;
      } else {
        c.state = LoadState::Done;
        if (finished != nullptr) ++*finished;
      }
    }
    std::vector<pollfd> entries;
    // Maps a place in entries back to its request, since finished and unconnected requests have no
    // entry.
    std::vector<size_t> owners;
    for (size_t i = 0; i < requests.size(); ++i) {
      LoadConnection& c = connections[i];
      if (c.state == LoadState::Sending) {
        entries.push_back({c.fd, POLLOUT, 0});
      } else if (c.state == LoadState::Reading) {
        entries.push_back({c.fd, POLLIN, 0});
      } else {
        continue;
      }
      owners.push_back(i);
    }
    // Nothing is open and no connect is to be retried, so every request is done.
    if (entries.empty() && !waiting) break;
    const int64_t left = deadline - monotonicMs();
    if (left <= 0) break;
    // With connects to retry the wait is cut to 10 ms, which also paces the retries when there is
    // no entry to poll.
    int r = poll(entries.data(), entries.size(), waiting ? 10 : int(left));
    if (r < 0 && errno != EINTR) break;
    // After an interrupted or timed-out poll r is not positive, and the entries are left alone
    // until the next round.
    for (size_t k = 0; k < entries.size() && r > 0; ++k) {
      if (entries[k].revents == 0) continue;
      const size_t i = owners[k];
      LoadConnection& c = connections[i];
      if (c.state == LoadState::Sending) {
        const std::string& bytes = requests[i].request;
        // An empty request sends nothing and n is 0, so the check below moves it straight on to
        // Reading.
        ssize_t n = bytes.size() > c.sent ? send(c.fd, bytes.data() + c.sent, bytes.size() - c.sent, MSG_NOSIGNAL) : 0;
        if (n > 0) c.sent += size_t(n);
        if (n < 0 && errno == ECONNREFUSED) {
          // The connect started earlier was refused: no connection was made.
          results[i].connected = false;
          close(c.fd);
          c.fd = -1;
          c.state = LoadState::Done;
          if (finished != nullptr) ++*finished;
          continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
          // What the peer sent before its reset may still be read.
          c.resetWhileSending = errno == ECONNRESET || errno == EPIPE;
          c.state = LoadState::Reading;
        }
        // Not reached by a send that failed part way, so sent stays false for it although its
        // reply is still read.
        if (c.sent == bytes.size()) {
          results[i].sent = true;
          c.state = LoadState::Reading;
        }
        continue;
      }
      char buffer[16384];
      ssize_t n = recv(c.fd, buffer, sizeof buffer, 0);
      if (n > 0) {
        results[i].reply.bytes.append(buffer, size_t(n));
      } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        // The reset noted while sending is used here because the socket may report it only once,
        // and recv can then see a plain end of stream.
        results[i].reply.reset = c.resetWhileSending || (n < 0 && errno == ECONNRESET);
        results[i].reply.eof = n == 0 || results[i].reply.reset;
        results[i].reply.error = !results[i].reply.eof;
        // Counted from the start of the whole run, not from this request's own connect.
        results[i].reply.elapsedMs = int(monotonicMs() - start);
        close(c.fd);
        c.fd = -1;
        c.state = LoadState::Done;
        if (finished != nullptr) ++*finished;
      }
    }
  }
  for (size_t i = 0; i < requests.size(); ++i) {
    LoadConnection& c = connections[i];
    // Finished connections have set fd to -1, so one still open was cut off by the deadline or a
    // failed poll. What it had received stays in its reply.
    if (c.fd >= 0) {
      close(c.fd);
      results[i].reply.timedOut = true;
    }
  }
  return results;
}

// With fewer than four bytes left, neither the position nor the value changes.
bool ReplyReader::readWord(uint32_t* value) {
  if (left() < 4) return false;
  const unsigned char* b = reinterpret_cast<const unsigned char*>(bytes_.data() + position_);
  *value = uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
  position_ += 4;
  return true;
}

bool ReplyReader::readString(std::string* text) {
  const size_t start = position_;
  uint32_t length;
  if (!readWord(&length)) return false;
  // The length includes the closing zero byte, so 0 is malformed. The order matters: the first two
  // tests keep the index of the last byte inside the reply. 00 00 00 03 6f 6b 00 gives "ok" and
  // moves on seven bytes.
  if (length == 0 || left() < length || bytes_[position_ + length - 1] != '\0') {
    // readWord has already stepped over the length, so the position is put back for the caller to
    // try another reading.
    position_ = start;
    return false;
  }
  text->assign(bytes_, position_, length - 1);
  position_ += length;
  return true;
}

bool ReplyReader::readList(std::vector<std::string>* texts) {
  const size_t start = position_;
  uint32_t count;
  if (!readWord(&count)) return false;
  // Gathered apart, so a list that breaks off leaves the caller's texts as they were. No room is
  // reserved from count, so a huge count just fails at the first string that is not there.
  std::vector<std::string> read;
  for (uint32_t i = 0; i < count; ++i) {
    std::string text;
    if (!readString(&text)) {
      position_ = start;
      return false;
    }
    read.push_back(text);
  }
  *texts = read;
  return true;
}
