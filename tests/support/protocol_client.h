// A client of the daemon's wire protocol for tests, benchmarks and scripts:
// connects over TCP (loopback) or a UNIX-domain socket, sends any bytes
// (well-formed requests or not, at once or paced a piece at a time) and
// reads the reply until the daemon closes the connection.
//
// Requests are built from words (32 bits, network order) and client strings
// (a length word and the bytes, no NUL); replies are taken apart with
// ReplyReader, which knows the daemon's strings (length word counting a
// NUL, the text and its NUL) and lists (count word and strings). Nothing
// here throws, aborts or uses GoogleTest: failures are return values, so the
// command-line front end links this unit alone. Every wait is bounded by the
// caller's timeout.
#ifndef VEXOR_TESTS_PROTOCOL_CLIENT_H
#define VEXOR_TESTS_PROTOCOL_CLIENT_H

#include <stdint.h>

#include <atomic>
#include <string>
#include <vector>

namespace wire {

// The four bytes of the word in network order.
std::string word(uint32_t value);
// A string as a client sends it: length word, then the bytes.
std::string clientString(const std::string& text);
// A scan request (command 1): the option word, the name, the data's size
// and the data; without data the name is a file on the server.
std::string scanRequest(uint32_t options, const std::string& name, const std::string& data);

}  // namespace wire

// A connected descriptor (closed with the object), or -1 on failure.
int connectTcp(uint16_t port, const char* address = "127.0.0.1");
int connectUnix(const std::string& path);

struct SendPacing {
  size_t pieceSize = 0;  // 0: everything in one write
  int pauseMs = 0;       // between pieces
};

// Writes all bytes (in pieces with pauses when asked): true when every byte
// went out.
bool sendBytes(int fd, const std::string& bytes, const SendPacing& pacing = SendPacing());

struct ReadOutcome {
  std::string bytes;
  bool eof = false;       // the peer closed its end
  bool reset = false;     // ... with a reset, which counts as EOF
  bool timedOut = false;  // the timeout passed first
  bool error = false;     // a read failed
  int elapsedMs = 0;
};

// Reads until the peer closes, a read fails or timeoutMs passes.
ReadOutcome readUntilEof(int fd, int timeoutMs);

// One whole exchange: connect, send, read until EOF, close.
struct Endpoint {
  uint16_t port = 0;       // TCP on address when not 0
  std::string address = "127.0.0.1";
  std::string unixPath;    // else this UNIX-domain path
};
struct Exchange {
  bool connected = false;
  bool sent = false;
  ReadOutcome reply;
};
Exchange exchange(const Endpoint& endpoint, const std::string& request, int timeoutMs,
                  const SendPacing& pacing = SendPacing());

// Many exchanges at once, in one thread: every connection is opened
// without waiting (a UNIX-domain connect that finds the backlog full is
// tried again), every request sent and every reply read until EOF, all
// within timeoutMs. The results are in the order of the requests; a
// failed connect (also one refused after it was started) leaves connected
// false, and a send cut by a reset makes the reply's EOF a reset. When
// finished is given, it counts the exchanges that have ended, as they end,
// for a thread that waits for the load to be under way.
struct LoadRequest {
  Endpoint endpoint;
  std::string request;
};
std::vector<Exchange> exchangeAll(const std::vector<LoadRequest>& requests, int timeoutMs,
                                  std::atomic<size_t>* finished = nullptr);

// Takes a daemon reply apart, front to back. Every call returns false (and
// consumes nothing) when the bytes that are left do not hold what it reads.
class ReplyReader {
 public:
  explicit ReplyReader(const std::string& bytes) : bytes_(bytes) {}

  bool readWord(uint32_t* value);
  // A daemon string: the text without its NUL; false also when the length
  // word is 0 or the last byte is not a NUL.
  bool readString(std::string* text);
  bool readList(std::vector<std::string>* texts);
  size_t left() const { return bytes_.size() - position_; }

 private:
  std::string bytes_;
  size_t position_ = 0;
};

#endif
