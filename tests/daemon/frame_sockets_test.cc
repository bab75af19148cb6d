// The listening sockets outside a running daemon: the UNIX socket's mode
// and the umask around its bind, the listing line, the address texts.
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "config_keys.h"
#include "frame_fixture.h"
#include "listening_sockets.h"

namespace {

// Opens sockets directly in the test process and checks them through the global listeningSockets
// list, the file system and the captured log lines. The list outlives a single test, so teardown
// closes it even after a failed assertion; otherwise the next test would count leftover sockets.
class FrameSocketList : public FrameTest {
 protected:
  void TearDown() override {
    closeListeningSockets(1, 1);
    FrameTest::TearDown();
  }
};

TEST_F(FrameSocketList, UnixSocketModeAndTheUmaskAroundIt) {
  const mode_t before = umask(022);
  const std::string path = dir.path("s.sock");
  ASSERT_EQ(openUnixSocket(path.c_str(), 0660), 0);
  // umask can only be read by setting it, so the same value is set again and the returned previous
  // one is compared.
  EXPECT_EQ(umask(022), mode_t(022)) << "the process's umask is back";
  struct stat info;
  ASSERT_EQ(lstat(path.c_str(), &info), 0);
  EXPECT_TRUE(S_ISSOCK(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0660u);
  umask(before);
  // Closing the list unlinks the path.
  closeListeningSockets(1, 1);
  EXPECT_NE(lstat(path.c_str(), &info), 0);
}

TEST_F(FrameSocketList, ListingIsOneLineAndTcpAddressesHaveTheirPort) {
  ASSERT_EQ(openUnixSocket(dir.path("a.sock").c_str(), 0600), 0);
  // The written NUL and the literal's own put an empty string after the address, the usual end of
  // a list of strings.
  openTcpSockets(0, "127.0.0.1\0");
  ASSERT_EQ(makeSocketsNonBlocking(), 0);
  ASSERT_EQ(listeningSockets.count(), 2u);
  ASSERT_NE(listeningSockets.firstSocket(), nullptr);
  // firstSocket above begins the walk at the UNIX socket, which was opened first, so this step
  // reaches the TCP one.
  SocketBase* tcp = listeningSockets.nextSocket();
  ASSERT_NE(tcp, nullptr);
  EXPECT_EQ(tcp->kind, kSocketTcp);
  EXPECT_TRUE(tcp->nonBlocking);
  char text[kSocketAddressTextSize];
  tcp->addressText(text, sizeof text);
  EXPECT_STREQ(text, "127.0.0.1") << "port 0 is shown without a port";
  listListeningSockets();
  EXPECT_EQ(lines(), "Daemon is installed, active interfaces:  " + dir.path("a.sock") + "  127.0.0.1\n");
}

TEST_F(FrameSocketList, ResolveTakesDottedQuads) {
  uint32_t address = 0;
  ASSERT_EQ(resolveHostAddress("127.0.0.2", &address), 1);
  // The result is in host order with the first quad on top: 127 is 0x7F and the final 2 is the
  // lowest byte.
  EXPECT_EQ(address, 0x7F000002u);
}

TEST_F(FrameSocketList, ANegativeBacklogIsOne) {
  SocketBase s(kSocketTcp, 0, nullptr);
  ASSERT_EQ(s.create(), 0);
  ASSERT_EQ(s.bind(0x7F000001), 0);
  EXPECT_EQ(s.listen(-5), 0);
  // This temporary never had create called, so it has no descriptor to listen on.
  EXPECT_EQ(SocketBase(kSocketTcp, 0, nullptr).listen(1), EBADF) << "no descriptor";
}

}  // namespace
