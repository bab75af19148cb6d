// Word and string I/O of a connection over a socket pair: network order,
// pieces, the shared time budget, closed and silent peers, the quiet flag,
// the stop flag, and the drain after an early reply.
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "host_fixture.h"
#include "monotonic_clock.h"
#include "protocol_client.h"
#include "scan_task.h"
#include "socket_io.h"

namespace {

// Everything the peer can read until the writer closes (bounded).
std::string readAll(int fd) { return readUntilEof(fd, 10000).bytes; }

// Gives each test a connected pair, with the functions under test on one end and a plain client on
// the other. The log and the stop flag start clean, so tests can compare complete lists of lines.
class SocketIoTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    // Tests that close the client and then write would otherwise be killed by SIGPIPE before the
    // error could be seen.
    savedPipe_ = signal(SIGPIPE, SIG_IGN);
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds_), 0);
    // The daemon's side is non-blocking, as the accept loop makes it.
    ASSERT_EQ(fcntl(daemonFd(), F_SETFL, fcntl(daemonFd(), F_GETFL) | O_NONBLOCK), 0);
    processStopFlag = 0;
    takeLines();
  }
  void TearDown() override {
    closeDaemon();
    closeClient();
    processStopFlag = 0;
    signal(SIGPIPE, savedPipe_);
    HostTest::TearDown();
  }
  int daemonFd() const { return fds_[0]; }
  int clientFd() const { return fds_[1]; }
  // The -1 marks the end as closed, so TearDown can call this again without closing a number that
  // may since belong to another descriptor.
  void closeDaemon() {
    if (fds_[0] != -1) close(fds_[0]);
    fds_[0] = -1;
  }
  void closeClient() {
    if (fds_[1] != -1) close(fds_[1]);
    fds_[1] = -1;
  }
  // Fills the client's receive buffer so that the daemon cannot write more.
  void fillDaemonSide() {
    // The loop ends only because the daemon's side is non-blocking; on a blocking socket the last
    // write would hang, as nobody reads.
    std::string block(65536, 'x');
    while (write(daemonFd(), block.data(), block.size()) > 0) {
    }
    ASSERT_TRUE(errno == EAGAIN || errno == EWOULDBLOCK);
  }

 private:
  int fds_[2] = {-1, -1};
  void (*savedPipe_)(int) = SIG_DFL;
};

TEST_F(SocketIoTest, WordsTravelInNetworkOrderAndReadsGatherPieces) {
  std::thread client([this] {
    SendPacing pacing;
    // One byte at a time makes a single readWord collect four separate arrivals.
    pacing.pieceSize = 1;
    pacing.pauseMs = 5;
    sendBytes(clientFd(), wire::word(0x01020304), pacing);
    pacing.pieceSize = 7000;
    sendBytes(clientFd(), wire::word(0xFFFFFFFE) + std::string(40000, 'a') + "end", pacing);
  });
  int32_t budget = 10;
  uint32_t word = 0;
  // Success is reported by the return value and the word comes back through the pointer, so
  // 0xFFFFFFFE below can be received as ordinary data.
  EXPECT_EQ(readWord(daemonFd(), &budget, &word), 0);
  EXPECT_EQ(word, 0x01020304u);
  // No value stands for a failure.
  EXPECT_EQ(readWord(daemonFd(), &budget, &word), 0);
  EXPECT_EQ(word, 0xFFFFFFFEu);
  std::string data(40003, '\0');
  EXPECT_EQ(readFully(daemonFd(), 40003, &data[0], &budget), 0);
  client.join();
  EXPECT_EQ(data, std::string(40000, 'a') + "end");
  EXPECT_GE(budget, 9);
  // A zero-length read succeeds without touching the buffer, which may then be null.
  EXPECT_EQ(readFully(daemonFd(), 0, nullptr, &budget), 0);
  EXPECT_TRUE(takeLines().empty());

  // writeWord sends the word as it is given and leaves conversion to the caller: htonl(432)
  // arrives as 00 00 01 B0, while the plain 7 after it arrives in host order.
  EXPECT_EQ(writeWord(htonl(432), daemonFd(), &budget, 0), kWriteDone);
  EXPECT_EQ(writeWord(7, daemonFd(), &budget, 0), kWriteDone);
  closeDaemon();
  std::string expected = std::string("\x00\x00\x01\xB0", 4);
  uint32_t hostOrder = 7;
  expected.append(reinterpret_cast<const char*>(&hostOrder), 4);
  EXPECT_EQ(readAll(clientFd()), expected);
}

// A length word counts the terminating NUL, so "" travels as length 1 and one zero byte, and "ab"
// as length 3. A list is its count followed by its strings; an empty list is a single zero word.
TEST_F(SocketIoTest, StringsAndListsCarryTheirNul) {
  int32_t budget = 10;
  EXPECT_EQ(sendString("", daemonFd(), &budget, 0), 0);
  EXPECT_EQ(sendString("ab", daemonFd(), &budget, 0), 0);
  vxStringList texts(1);
  texts.addString("one");
  texts.addString("");
  EXPECT_EQ(sendStringList(&texts, daemonFd(), &budget, 0), 0);
  vxStringList none(1);
  EXPECT_EQ(sendStringList(&none, daemonFd(), &budget, 0), 0);
  closeDaemon();
  std::string expected = wire::word(1) + std::string(1, '\0') + wire::word(3) + std::string("ab\0", 3) +
                         wire::word(2) + wire::word(4) + std::string("one\0", 4) + wire::word(1) +
                         std::string(1, '\0') + wire::word(0);
  EXPECT_EQ(readAll(clientFd()), expected);
}

TEST_F(SocketIoTest, PeerClosingInsideAWordIsAReset) {
  ASSERT_TRUE(sendBytes(clientFd(), std::string("\x00\x01", 2)));
  closeClient();
  int32_t budget = 10;
  uint32_t word = 7;
  EXPECT_EQ(readWord(daemonFd(), &budget, &word), -1);
  // Two of the four bytes did arrive, yet the caller's variable is untouched: it is written only
  // when the word is complete.
  EXPECT_EQ(word, 7u);
  EXPECT_EQ(takeLines(), std::vector<std::string>{"Error reading from socket (Connection reset by peer)!"});
  EXPECT_EQ(processStopFlag, 0) << "a failed read never stops the process";
}

TEST_F(SocketIoTest, SilentPeerRunsTheBudgetOut) {
  int32_t budget = 1;
  int64_t start = monotonicMs();
  char byte;
  EXPECT_EQ(readFully(daemonFd(), 1, &byte, &budget), -1);
  int64_t elapsed = monotonicMs() - start;
  // The budget is passed by pointer and used up by the wait, so calls that share it also share one
  // limit.
  EXPECT_EQ(budget, 0);
  EXPECT_GE(elapsed, 900);
  EXPECT_LT(elapsed, 3000);
  EXPECT_EQ(takeLines(), std::vector<std::string>{"Error reading from socket (timeout)!"});
  // A spent budget fails at once.
  start = monotonicMs();
  uint32_t word;
  EXPECT_EQ(readWord(daemonFd(), &budget, &word), -1);
  EXPECT_LT(monotonicMs() - start, 500);
}

TEST_F(SocketIoTest, BlockingDescriptorKeepsTheBudget) {
  // Without O_NONBLOCK a bare read would wait for ever on a silent peer, so the time limit must
  // not depend on the descriptor's mode.
  ASSERT_EQ(fcntl(daemonFd(), F_SETFL, fcntl(daemonFd(), F_GETFL) & ~O_NONBLOCK), 0);
  int32_t budget = 1;
  int64_t start = monotonicMs();
  uint32_t word;
  EXPECT_EQ(readWord(daemonFd(), &budget, &word), -1);
  EXPECT_LT(monotonicMs() - start, 3000);
  EXPECT_EQ(takeLines(), std::vector<std::string>{"Error reading from socket (timeout)!"});
}

// The budget is charged by whole seconds: a word that comes 300 ms into a
// 1 s budget, just after a second boundary, is still taken.
TEST_F(SocketIoTest, BytesThatCameWithinTheBudgetAreTakenAcrossASecondBoundary) {
  while (monotonicMs() % 1000 < 850) pauseMs(10);
  // The loop above stops at 850 ms or later within a second, so the word, sent 300 ms after that,
  // falls into the next one. By whole seconds the budget of 1 looks spent, although less than a
  // third of it has passed.
  std::thread client([this] {
    pauseMs(300);
    const uint32_t word = htonl(9);
    ASSERT_EQ(write(clientFd(), &word, sizeof word), ssize_t(sizeof word));
  });
  int32_t budget = 1;
  uint32_t word = 0;
  EXPECT_EQ(readWord(daemonFd(), &budget, &word), 0);
  client.join();
  EXPECT_EQ(word, 9u);
  EXPECT_EQ(takeLines(), std::vector<std::string>{});
}

// A setting past the budget's range keeps the longest budget instead of
// wrapping into a spent or negative one.
TEST(BudgetSecondsTest, ClampsToTheBudgetsRange) {
  // The seconds are 64 bits wide because the last row does not fit in 32: cut down, 0x100000000
  // would become 0. Likewise 0x80000000 would turn negative as an int32_t.
  const struct {
    uint64_t seconds;
    int32_t budget;
  } cases[] = {{0, 0}, {10, 10}, {0x7FFFFFFF, INT32_MAX}, {0x80000000u, INT32_MAX},
               {0xFFFFFFFFu, INT32_MAX}, {0x100000000ull, INT32_MAX}};
  for (const auto& c : cases) EXPECT_EQ(budgetSeconds(c.seconds), c.budget) << c.seconds;
}

// Twelve bytes at 400 ms apart need over four seconds, against a budget of two. A timeout that
// restarted with each byte would never expire here.
TEST_F(SocketIoTest, TricklingPeerCannotStretchTheBudget) {
  std::thread client([this] {
    SendPacing pacing;
    pacing.pieceSize = 1;
    pacing.pauseMs = 400;
    sendBytes(clientFd(), std::string(12, 'z'), pacing);
  });
  int32_t budget = 2;
  int64_t start = monotonicMs();
  char bytes[12];
  EXPECT_EQ(readFully(daemonFd(), sizeof bytes, bytes, &budget), -1);
  EXPECT_LT(monotonicMs() - start, 3500);
  closeDaemon();
  client.join();
  EXPECT_EQ(takeLines(), std::vector<std::string>{"Error reading from socket (timeout)!"});
}

TEST_F(SocketIoTest, FailedWriteStopsTheProcessAndQuietHidesTheLine) {
  closeClient();
  int32_t budget = 10;
  // The last argument is the quiet flag: with 1 the failure is still returned and still raises the
  // stop flag, but no line is logged.
  EXPECT_EQ(writeWord(1, daemonFd(), &budget, 1), kWriteFailed);
  EXPECT_EQ(processStopFlag, 1);
  EXPECT_TRUE(takeLines().empty());
  // Has to be cleared first, or sendString would give up because of the flag and never reach the
  // broken pipe.
  processStopFlag = 0;
  EXPECT_EQ(sendString("x", daemonFd(), &budget, 0), -1);
  EXPECT_EQ(processStopFlag, 1);
  std::vector<std::string> lines = takeLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "Error writing to socket (Broken pipe)!");
}

TEST_F(SocketIoTest, StuckPeerTimesTheWriteOut) {
  fillDaemonSide();
  int32_t budget = 1;
  std::string data(100000, 'y');
  // With the buffer already full no byte can go out, so the call waits until the budget is gone. A
  // write timeout raises the stop flag, as a broken connection does.
  EXPECT_EQ(writeFully(data.data(), data.size(), daemonFd(), &budget, 0), kWriteTimedOut);
  EXPECT_EQ(processStopFlag, 1);
  EXPECT_EQ(takeLines(), std::vector<std::string>{"Error writing to socket (timeout)!"});
}

TEST_F(SocketIoTest, StopFlagEndsReadsAndWritesSilently) {
  processStopFlag = 1;
  int32_t budget = 10;
  EXPECT_EQ(writeWord(1, daemonFd(), &budget, 0), kWriteStopping);
  // The word is ready to be read, and the read still fails: the flag takes precedence over waiting
  // input.
  ASSERT_TRUE(sendBytes(clientFd(), wire::word(5)));
  uint32_t word;
  EXPECT_EQ(readWord(daemonFd(), &budget, &word), -1);
  EXPECT_TRUE(takeLines().empty());
}

TEST_F(SocketIoTest, DrainReadsUntilThePeerClosesAfterItSawTheEnd) {
  int32_t budget = 10;
  ASSERT_EQ(writeWord(htonl(4), daemonFd(), &budget, 1), kWriteDone);
  // The client goes on sending a large request body and only then reads;
  // it must see the reply and the end of the stream.
  std::string seen;
  // The client sends 1 MB before it reads anything, more than the socket is expected to buffer, so
  // it gets to the reply only if the other side keeps taking the data.
  std::thread client([this, &seen] {
    sendBytes(clientFd(), std::string(1 << 20, 'd'));
    seen = readAll(clientFd());
    closeClient();
  });
  int64_t start = monotonicMs();
  // The daemon's end stays open until TearDown, so the client can see the end of the stream in
  // time only if this call ends the sending direction itself. It then reads on until the client
  // closes.
  drainInput(daemonFd(), &budget);
  client.join();
  EXPECT_LT(monotonicMs() - start, 5000);
  EXPECT_EQ(seen, wire::word(4));
  EXPECT_TRUE(takeLines().empty());
}

TEST_F(SocketIoTest, DrainStopsWithTheBudget) {
  int32_t budget = 1;
  int64_t start = monotonicMs();
  // The client neither sends nor closes, so only the budget can end the drain, and it is left at
  // zero.
  drainInput(daemonFd(), &budget);
  EXPECT_LT(monotonicMs() - start, 3000);
  EXPECT_EQ(budget, 0);
}

}  // namespace
