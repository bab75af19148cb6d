// The start-up's own pieces: the engine's version text in its module
// file and the socket entry of the legacy keys.
#include "config_keys.h"
#include "config_reader.h"
#include "config_state.h"
#include "daemon_config.h"
#include "daemon_startup.h"
#include "frame_fixture.h"

namespace {

// Checks two start-up steps against files written to a temporary directory: cutting a version word
// out of a module file, and turning the legacy socket keys into a socket entry. A version case
// builds a module, reads it into a fixed buffer and compares the text. A socket case writes an ini
// section, runs program start, ini read and legacy step in that order, then inspects the global
// TCP and Unix entry lists. Because those lists belong to the process, the configuration state is
// restored after each socket test.
class FrameEngineVersion : public FrameTest {
 protected:
  // A module file whose bytes from offset 720 on are text.
  // The scan stops at the first NUL: text behind padding is not seen.
  std::string module(const std::string& text) {
    return dir.writeFile("module.dll", std::string(720, 'M') + text + std::string(64, '\0'));
  }
};

TEST_F(FrameEngineVersion, TheWordAfterVersionUpToACommaOrBlank) {
  const struct {
    // A std::string, because the last case begins with a NUL: its length 22 counts that byte and
    // the 21 characters after it.
    std::string text;
    // The third case shows the cut to the buffer: of nine digits the first eight come back.
    const char* version;
  } cases[] = {
      {"engine version 4.32, stand-in", "4.32"},
      {"version 4.32.2 stand-in engine", "4.32.2"},
      {"version 123456789 long words", "12345678"},
      {"versions 4.32 and more text", ""},
      {"version 4.32", ""},  // not longer than 12 bytes
      {"version4.32 with no blank", ""},
      {std::string("\0version 4.32 stand-in", 22), ""},
  };
  for (const auto& c : cases) {
    char text[kEngineVersionTextSize];
    readEngineVersionText(module(c.text).c_str(), text);
    EXPECT_STREQ(text, c.version) << c.text;
  }
  char text[kEngineVersionTextSize];
  // The buffer is not initialised here, so a file that cannot be opened must still leave a
  // terminated empty string in it.
  readEngineVersionText(dir.path("missing.dll").c_str(), text);
  EXPECT_STREQ(text, "");
}

class FrameLegacySocket : public FrameTest, public ConfigState {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    setConfigProgram(&daemonConfigProgram);
  }
  void TearDown() override {
    restoreConfigState();
    FrameTest::TearDown();
  }
  // The legacy step comes last because it depends on what the ini read found, including whether a
  // Socket line was there.
  void read(const std::string& section) {
    const std::string ini = dir.writeFile("d.ini", "[Daemon]\n" + section);
    startProgram("/usr/local/bin/vexord", {"-ini=" + ini});
    readIniFile(nullptr);
    addLegacySocketEntry();
  }
  static std::vector<std::string> addresses(const TcpSocketEntry* e) {
    std::vector<std::string> out;
    for (const char* t = e->addresses; *t != '\0'; t += strlen(t) + 1) out.push_back(t);
    return out;
  }
};

TEST_F(FrameLegacySocket, TcpModeWithoutInterfacesListensOnLoopback) {
  read("SocketMode=TCP\nDaemonPort=3001\n");
  // An assertion, not an expectation: the first entry is dereferenced below, so an empty list has
  // to end the test here.
  ASSERT_EQ(tcpSocketEntries->count(), 1u);
  EXPECT_EQ(unixSocketEntries->count(), 0u);
  auto* e = static_cast<TcpSocketEntry*>(tcpSocketEntries->first());
  EXPECT_EQ(e->port, 3001u);
  EXPECT_EQ(addresses(e), std::vector<std::string>{"127.0.0.1"});
  EXPECT_EQ(e->blockSize, 16u);
}

TEST_F(FrameLegacySocket, TcpModeTakesEveryInterface) {
  read("SocketMode=TCP\nDaemonPort=3002\nInterfaces=127.0.0.1,127.0.0.2\n");
  ASSERT_EQ(tcpSocketEntries->count(), 1u);
  auto* e = static_cast<TcpSocketEntry*>(tcpSocketEntries->first());
  EXPECT_EQ(e->port, 3002u);
  EXPECT_EQ(addresses(e), (std::vector<std::string>{"127.0.0.1", "127.0.0.2"}));
}

TEST_F(FrameLegacySocket, UnixModeUsesSocketFileAndAccess) {
  read("SocketMode=UNIX\nSocketFile=/tmp/legacy.sock\nSocketAccess=0640\n");
  ASSERT_EQ(unixSocketEntries->count(), 1u);
  EXPECT_EQ(tcpSocketEntries->count(), 0u);
  auto* e = static_cast<UnixSocketEntry*>(unixSocketEntries->first());
  EXPECT_STREQ(e->path, "/tmp/legacy.sock");
  // The key is read as octal: 0640 is 416 in decimal, not 640.
  EXPECT_EQ(e->mode, 0640u);
}

TEST_F(FrameLegacySocket, ASocketLineLeavesTheLegacyKeysUnused) {
  read("SocketMode=TCP\nDaemonPort=3001\nSocket=/tmp/new.sock\n");
  EXPECT_EQ(tcpSocketEntries->count(), 0u);
  ASSERT_EQ(unixSocketEntries->count(), 1u);
  EXPECT_STREQ(static_cast<UnixSocketEntry*>(unixSocketEntries->first())->path, "/tmp/new.sock");
}

}  // namespace
