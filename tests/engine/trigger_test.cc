// The test triggers that the host's tests of stuck and dying scans use: an
// entry list without end, a loop nothing ends, an illegal instruction.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "archive_builder.h"
#include "byte_source.h"
#include "container_format.h"
#include "fake_host.h"
#include "host_services.h"
#include "test_formats.h"

namespace {

// The two entries have different names, so a test can tell from the name alone whether the list
// has started over.
std::string trigger(uint32_t word) {
  return testContainer(1, word, "trigger", {{0, 0, 3, 3, "a", "abc"}, {0, 0, 3, 3, "b", "def"}});
}

// The pointer is good only while s lives unchanged, so each test keeps its data in a named string
// declared before whatever reads it.
const uint8_t* bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

TEST(TestTriggers, EndlessContainerStartsOverAfterItsLastEntry) {
  FakeHost host;
  setHostContext(host.context);
  const std::string data = trigger(testTriggerEndless);
  ByteSource source;
  borrowMemorySource(&source, bytes(data), uint32_t(data.size()));
  ContainerFormat* format = newTestContainerFormat(bytes(data), uint32_t(data.size()));
  ASSERT_NE(format, nullptr);
  EXPECT_EQ(format->open(&source), 0u) << "opened like any container";
  // Seven steps over two entries give a, b, a, b, a, b, a, so the list wraps three times. The loop
  // needs its own bound because next() does not report an end here.
  for (int i = 0; i < 7; ++i) {
    ContainerEntry entry = {};
    ASSERT_EQ(format->next(&source, &entry), 0) << i;
    EXPECT_STREQ(entry.name, i % 2 == 0 ? "a" : "b") << i;
  }
  format->close();
  engineFree(format);
  releaseSource(&source);
}

TEST(TestTriggers, ACountOfNoEntriesEndsEvenWhenEndless) {
  FakeHost host;
  setHostContext(host.context);
  const std::string data = testContainer(1, testTriggerEndless, "trigger", {});
  ByteSource source;
  borrowMemorySource(&source, bytes(data), uint32_t(data.size()));
  ContainerFormat* format = newTestContainerFormat(bytes(data), uint32_t(data.size()));
  ASSERT_NE(format, nullptr);
  // With two entries the same word made open() answer 0; with none it comes back as the answer
  // itself, and next() must end at once instead of looking for an entry to repeat.
  EXPECT_EQ(format->open(&source), testTriggerEndless) << "no entries to repeat: the word is a plain answer";
  ContainerEntry entry = {};
  EXPECT_EQ(format->next(&source, &entry), nextEntryNoMore);
  format->close();
  engineFree(format);
  releaseSource(&source);
}

TEST(TestTriggers, CrashEndsTheProcessWithSigill) {
  const std::string data = trigger(testTriggerCrash);
  // The death test runs the call in a child process, so the signal leaves the test program alive.
  // Making the format is enough to set the trigger off; open() is not needed.
  EXPECT_EXIT(newTestContainerFormat(bytes(data), uint32_t(data.size())), ::testing::KilledBySignal(SIGILL), "");
}

TEST(TestTriggers, SpinNeverReturns) {
  const std::string data = trigger(testTriggerSpin);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    newTestContainerFormat(bytes(data), uint32_t(data.size()));
    // Reached only if the call returns. The child then ends without running the test program's
    // exit handlers, and waitpid below answers its pid instead of 0.
    _exit(0);
  }
  struct timespec pause = {0, 300 * 1000000L};
  nanosleep(&pause, nullptr);
  int status = 0;
  // After 300 ms, WNOHANG makes waitpid answer 0 only when the child is still running; one that
  // returned or crashed would give its pid.
  EXPECT_EQ(waitpid(child, &status, WNOHANG), 0) << "still spinning";
  kill(child, SIGKILL);
  waitpid(child, &status, 0);
}

}  // namespace
