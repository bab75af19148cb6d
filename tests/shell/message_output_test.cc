#include "message_output.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "capture_stdout.h"
#include "log.h"
#include "output_fixture.h"
#include "text_video.h"

namespace {

// A screen that records what the message output hands it.
class RecordingVideo : public vxTextVideo {
 public:
  void writeColoured(const char* s, int attr) override {
    events.push_back("write(" + std::string(s) + "," + std::to_string(attr) + ")");
  }
  void newLine(int flag, int attr) override { events.push_back("newLine"); }
  void beginLine(int attr) override { events.push_back("beginLine"); }

  std::vector<std::string> events;
};

class MessageOutput : public OutputTest {
 protected:
  RecordingVideo* recordScreen() {
    RecordingVideo* video = new RecordingVideo;
    textVideo = video;
    return video;
  }
};

using Events = std::vector<std::string>;
using Texts = std::vector<std::string>;

// One line through printMessage and endMessage: the raw log text and the
// screen calls, per output mode and log target.
TEST_F(MessageOutput, LineReachesLogAndScreenByMode) {
  struct Case {
    const char* name;
    int mode;
    uint32_t syslog;
    int detachedFlag;
    const char* text;
    Texts log;
    Events screen;
  };
  const Case cases[] = {
      {"quiet", kOutputQuiet, 0, 0, "abc", {"abc\n"}, {}},
      {"quiet, own newline", kOutputQuiet, 0, 0, "abc\n", {"abc\n"}, {}},
      {"quiet, own CR", kOutputQuiet, 0, 0, "abc\r", {"abc\r"}, {}},
      {"quiet, empty line", kOutputQuiet, 0, 0, "", {}, {}},
      {"terminal", kOutputTerminal, 0, 0, "abc", {"abc\n"}, {"write(abc,0)", "newLine"}},
      {"terminal, own newline", kOutputTerminal, 0, 0, "abc\n", {"abc\n"}, {"write(abc\n,0)"}},
      {"terminal, empty line", kOutputTerminal, 0, 0, "", {}, {}},
      {"terminal, detached", kOutputTerminal, 0, 1, "abc", {"abc\n"}, {}},
      {"quiet, system log", kOutputQuiet, 1, 0, "abc", {"abc\n"}, {"write(abc,0)", "newLine"}},
      {"quiet, system log, detached", kOutputQuiet, 1, 1, "abc", {"abc\n"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingVideo* video = recordScreen();
    captureFlushes();
    captured().clear();
    outputMode = c.mode;
    syslogMode = c.syslog;
    detached = c.detachedFlag;
    printMessage("%s", c.text);
    endMessage(0);
    EXPECT_EQ(captured(), c.log);
    EXPECT_EQ(video->events, c.screen);
    EXPECT_EQ(outputLength, 0u);
    delete video;
    textVideo = nullptr;
  }
}

TEST_F(MessageOutput, QuietLineGoesToLogFileOnly) {
  createVideo();
  ASSERT_NE(textVideo, nullptr);
  CaptureStdout out;
  printMessage("abc");
  endMessage(0);
  EXPECT_EQ(out.take(), "");
  EXPECT_EQ(logText(), "abc\n");
}

TEST_F(MessageOutput, TerminalLineGoesToScreenAndLogFile) {
  outputMode = kOutputTerminal;
  createVideo();
  ASSERT_NE(textVideo, nullptr);
  CaptureStdout out;
  printMessage("%s %u", "found", 3u);
  printMessage(" objects");
  endMessage(0);
  EXPECT_EQ(out.take(), "found 3 objects\n");
  EXPECT_EQ(logText(), "found 3 objects\n");
}

// The screen gets the escapes and selects colours with them; the log drops
// them, also one cut off at the end of the text.
TEST_F(MessageOutput, ColourEscapesReachScreenButNotLog) {
  outputMode = kOutputTerminal;
  RecordingVideo* video = recordScreen();
  printColouredMessage(12, "a\x01\x0c" "red\x01\x07" "b");
  putMessageText("c\x01", 0);
  endMessage(0);
  EXPECT_EQ(video->events, (Events{"write(a\x01\x0c" "red\x01\x07" "bc\x01,0)", "newLine"}));
  EXPECT_EQ(logText(), "aredbc\n");

  delete video;
  textVideo = nullptr;
  createVideo();
  CaptureStdout out;
  printMessage("x\x01\x0cy");
  endMessage(0);
  EXPECT_EQ(out.take(), "xy\n");
}

// 9000 bytes: the first 8191 go out as a line of their own.
TEST_F(MessageOutput, LongLineIsSplit) {
  std::string text(9000, 'a');
  printMessage("%s", text.c_str());
  endMessage(0);
  EXPECT_EQ(logText(), std::string(8191, 'a') + "\n" + std::string(809, 'a') + "\n");

  captureFlushes();
  putMessageText(std::string(8191, 'b').c_str(), 0);
  EXPECT_EQ(captured(), Texts{std::string(8191, 'b') + "\n"});
  EXPECT_EQ(outputLength, 0u);
}

// A formatted text longer than the format buffer is cut, not overflowed.
TEST_F(MessageOutput, FormattedTextIsCut) {
  captureFlushes();
  std::string text(20000, 'z');
  printMessage("%s", text.c_str());
  endMessage(0);
  size_t total = 0;
  for (const std::string& line : captured()) total += line.size() - 1;
  EXPECT_EQ(total, static_cast<size_t>(kMessageFormatSize - 1));
  EXPECT_EQ(captured().size(), 2u);
}

TEST_F(MessageOutput, BeginMessageDropsUnfinishedText) {
  printMessage("dropped");
  beginMessage(0);
  printMessage("kept");
  endMessage(0);
  EXPECT_EQ(logText(), "kept\n");
}

TEST_F(MessageOutput, NothingIsCollectedWithoutLogToFile) {
  logToFile = 0;
  outputMode = kOutputTerminal;
  RecordingVideo* video = recordScreen();
  printMessage("banner");
  endMessage(0);
  printVerbose("object");
  printFatal("fatal");
  EXPECT_TRUE(video->events.empty());
  EXPECT_EQ(outputLength, 0u);
  EXPECT_EQ(logLength, 0u);
  EXPECT_FALSE(logExists());
}

// The log gets windows-1251 letters; the screen keeps the line's own bytes.
TEST_F(MessageOutput, LogEncodingRecodesTheLogCopy) {
  logEncoding = 1;
  outputMode = kOutputTerminal;
  RecordingVideo* video = recordScreen();
  captureFlushes();
  printMessage("\xc1\xc2 ok");  // KOI8-R a, b
  endMessage(0);
  EXPECT_EQ(captured(), Texts{"\xe0\xe1 ok\n"});
  EXPECT_EQ(video->events, (Events{"write(\xc1\xc2 ok,0)", "newLine"}));
}

// A progress line starts afresh with each call and reaches the log only
// when a result follows and the line is ended.
TEST_F(MessageOutput, VerboseLineIsReplacedByTheNext) {
  captureFlushes();
  printVerbose("/tmp/%s", "one");
  printVerbose("/tmp/%s", "two");
  printMessage(" ok");
  endMessage(0);
  EXPECT_EQ(captured(), Texts{"/tmp/two ok\n"});
}

TEST_F(MessageOutput, VerboseLineWithoutTextVideo) {
  captureFlushes();
  useTextVideo = 0;
  printMessage("kept ");
  printVerbose("ignored");
  endMessage(0);
  verboseLog = 1;
  printMessage("dropped");
  printVerbose("object");
  endMessage(0);
  EXPECT_EQ(captured(), (Texts{"kept \n", "object\n"}));
}

// Output mode 0 writes every text at once and takes its line ends and starts
// from the screen (or the console hooks without the text video).
TEST_F(MessageOutput, ImmediateModeWritesAtOnce) {
  outputMode = kOutputImmediate;
  RecordingVideo* video = recordScreen();
  captureFlushes();
  beginMessage(3);
  printColouredMessage(5, "abc");
  EXPECT_EQ(video->events, (Events{"beginLine", "write(abc,5)"}));
  endMessage(0);
  EXPECT_EQ(video->events, (Events{"beginLine", "write(abc,5)", "newLine"}));
  EXPECT_EQ(captured(), Texts{"abc\n"});

  // Recoded for the screen too, but not the attribute byte of an escape.
  video->events.clear();
  logEncoding = 1;
  putMessageText("\xc1\x01\xc1\xc1", 0);
  EXPECT_EQ(video->events, Events{"write(\xe0\x01\xc1\xe0,0)"});

  static std::vector<std::string> calls;
  calls.clear();
  useTextVideo = 0;
  consoleHooks.printText = [](const char* text, int attr) { calls.push_back(text); };
  consoleHooks.beginLine = [](int attr) { calls.push_back("begin"); };
  consoleHooks.endLine = [](int attr) { calls.push_back("end"); };
  video->events.clear();
  beginMessage(0);
  putMessageText("hook", 0);
  endMessage(0);
  EXPECT_EQ(calls, (std::vector<std::string>{"begin", "hook", "end"}));
  EXPECT_TRUE(video->events.empty());
}

}  // namespace
