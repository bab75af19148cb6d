// The signal helpers and the wake pipe.
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include "daemon_signals.h"
#include "frame_fixture.h"

namespace {

// Raises signals in the test process and compares the shared count with the handler runs expected
// so far. The fixture saves the SIGUSR2 action and zeroes the count before a test; afterwards it
// restores the action, unblocks the daemon's signals and closes the wake pipe, so that one test's
// state does not reach the next. The wake pipe is checked by polling its read end instead.
volatile sig_atomic_t handled = 0;
void countSignal(int) { handled = handled + 1; }

class FrameSignals : public FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    sigaction(SIGUSR2, nullptr, &saved_);
    handled = 0;
  }
  void TearDown() override {
    sigaction(SIGUSR2, &saved_, nullptr);
    // Needed when an assertion ends a test between blocking and unblocking.
    unblockDaemonSignals();
    closeWakePipe();
    FrameTest::TearDown();
  }
  struct sigaction saved_;
};

TEST_F(FrameSignals, ANullHandlerInstallsNothing) {
  ASSERT_EQ(installSignalHandler(SIGUSR2, countSignal), 1);
  EXPECT_EQ(installSignalHandler(SIGUSR2, nullptr), 0);
  raise(SIGUSR2);
  EXPECT_EQ(handled, 1) << "the earlier handler stays";
}

TEST_F(FrameSignals, HandlersRestartAndBlockTheDaemonSet) {
  ASSERT_EQ(installSignalHandler(SIGUSR2, countSignal), 1);
  struct sigaction now;
  sigaction(SIGUSR2, nullptr, &now);
  EXPECT_TRUE(now.sa_flags & SA_RESTART);
  for (int s : {SIGUSR1, SIGHUP, SIGALRM, SIGCHLD}) EXPECT_EQ(sigismember(&now.sa_mask, s), 1) << s;
  EXPECT_EQ(sigismember(&now.sa_mask, SIGTERM), 0);
}

TEST_F(FrameSignals, ABlockedSignalRunsItsHandlerWhenUnblocked) {
  struct sigaction savedAlarm;
  sigaction(SIGALRM, nullptr, &savedAlarm);
  ASSERT_EQ(installSignalHandler(SIGALRM, countSignal), 1);
  ASSERT_EQ(blockDaemonSignals(), 1);
  raise(SIGALRM);
  EXPECT_EQ(handled, 0);
  // The signal raised above is pending; POSIX delivers it before the unblocking call returns, so
  // the count can be checked at once.
  ASSERT_EQ(unblockDaemonSignals(), 1);
  EXPECT_EQ(handled, 1);
  ASSERT_EQ(blockSignal(SIGALRM), 1);
  raise(SIGALRM);
  EXPECT_EQ(handled, 1);
  ASSERT_EQ(unblockSignal(SIGALRM), 1);
  EXPECT_EQ(handled, 2);
  sigaction(SIGALRM, &savedAlarm, nullptr);
}

TEST_F(FrameSignals, TheWakePipeWakesAPollAndDrains) {
  wakeRunLoop();  // without a pipe: nothing
  ASSERT_EQ(openWakePipe(), 1);
  pollfd entry = {wakePipeFd(), POLLIN, 0};
  EXPECT_EQ(poll(&entry, 1, 0), 0);
  // Even at one byte a wake, 100000 wakes overrun the 65536 bytes a Linux pipe holds by default.
  for (int i = 0; i < 100000; ++i) wakeRunLoop();  // a full pipe does not block
  EXPECT_EQ(poll(&entry, 1, 0), 1);
  drainWakePipe();
  EXPECT_EQ(poll(&entry, 1, 0), 0);
  closeWakePipe();
  EXPECT_EQ(wakePipeFd(), -1);
}

}  // namespace
