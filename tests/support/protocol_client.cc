#include "protocol_client.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

namespace {

int64_t nowMs() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

void pauseMs(int ms) {
  struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};
  while (nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
}

int connectTo(int family, const sockaddr* address, socklen_t length) {
  int fd = socket(family, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  int r;
  do r = connect(fd, address, length);
  while (r != 0 && errno == EINTR);
  if (r != 0) {
    int saved = errno;
    close(fd);
    errno = saved;
    return -1;
  }
  return fd;
}

}  // namespace

namespace wire {

std::string word(uint32_t value) {
  const char bytes[4] = {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
  return std::string(bytes, 4);
}

std::string clientString(const std::string& text) { return word(uint32_t(text.size())) + text; }

}  // namespace wire

int connectTcp(uint16_t port, const char* address) {
  sockaddr_in in;
  memset(&in, 0, sizeof in);
  in.sin_family = AF_INET;
  in.sin_port = htons(port);
  if (inet_pton(AF_INET, address, &in.sin_addr) != 1) return -1;
  return connectTo(AF_INET, reinterpret_cast<sockaddr*>(&in), sizeof in);
}

int connectUnix(const std::string& path) {
  sockaddr_un un;
  memset(&un, 0, sizeof un);
  un.sun_family = AF_UNIX;
  if (path.size() >= sizeof un.sun_path) return -1;
  memcpy(un.sun_path, path.data(), path.size());
  return connectTo(AF_UNIX, reinterpret_cast<sockaddr*>(&un), sizeof un);
}

bool sendBytes(int fd, const std::string& bytes, const SendPacing& pacing) {
  size_t done = 0;
  while (done < bytes.size()) {
    size_t piece = bytes.size() - done;
    if (pacing.pieceSize != 0 && piece > pacing.pieceSize) piece = pacing.pieceSize;
    ssize_t n = send(fd, bytes.data() + done, piece, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += size_t(n);
    if (pacing.pauseMs > 0 && done < bytes.size()) pauseMs(pacing.pauseMs);
  }
  return true;
}

ReadOutcome readUntilEof(int fd, int timeoutMs) {
  ReadOutcome out;
  const int64_t start = nowMs();
  const int64_t deadline = start + timeoutMs;
  char buffer[16384];
  for (;;) {
    int64_t left = deadline - nowMs();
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
    if (r == 0) continue;
    ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == ECONNRESET) {
      out.eof = true;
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
  out.elapsedMs = int(nowMs() - start);
  return out;
}

Exchange exchange(const Endpoint& endpoint, const std::string& request, int timeoutMs,
                  const SendPacing& pacing) {
  Exchange result;
  int fd = endpoint.port != 0 ? connectTcp(endpoint.port, endpoint.address.c_str()) : connectUnix(endpoint.unixPath);
  if (fd < 0) return result;
  result.connected = true;
  result.sent = sendBytes(fd, request, pacing);
  result.reply = readUntilEof(fd, timeoutMs);
  close(fd);
  return result;
}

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
  if (length == 0 || left() < length || bytes_[position_ + length - 1] != '\0') {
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

std::string hexBytes(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i != 0) out += ' ';
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}
