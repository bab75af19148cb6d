/*
 * Checks the text screen from three sides: what vxCursesVideo prints on standard output, what the
 * base class vxTextVideo hands to its virtual device hooks, and how createVideo, closeVideo,
 * waitEvent and waitKey behave. RecordingVideo turns the hook calls into strings, so their order
 * can be compared, while CaptureStdout collects the printed text. ScriptedEvent does the same for
 * input by answering polls from a list. The tests share the globals outputMode, useTextVideo and
 * textVideo, which the fixture resets after each test.
 */
#include "text_video.h"

#include <string.h>
#include <sys/stat.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "capture_stdout.h"

namespace {

// Every test leaves the process's screen globals as a fresh process has them.
class TextVideoTest : public ::testing::Test {
 protected:
  void SetUp() override { outputMode = kOutputTerminal; }
  // A screen made by createVideo is deleted here, so a test must not leave textVideo pointing at a
  // screen on its own stack.
  void TearDown() override {
    delete textVideo;
    textVideo = nullptr;
    outputMode = kOutputTerminal;
    useTextVideo = 1;
  }
};

// A base-class screen of 80 x 25 that records the device hooks and the
// pieces handed to putString instead of printing them.
class RecordingVideo : public vxTextVideo {
 public:
  RecordingVideo() {
    width_ = 80;
    height_ = 25;
  }
  void setCursor(int x, int y) override { note("setCursor(" + pair(x, y) + ")"); }
  void restoreState(int saved) override { note("restoreState(" + std::to_string(saved) + ")"); }
  void flush() override { note("flush"); }
  void hold() override { note("hold"); }
  // The column does not advance here, so the list shows how a line was cut but not where the
  // pieces landed.
  void putString(const char* s, int attr) override { pieces.emplace_back(s, attr); }
  void clearRect(int x, int y, int w, int h, int attr) override {
    note("clearRect(" + pair(x, y) + "," + pair(w, h) + "," + std::to_string(attr) + ")");
  }
  void releaseDevice() override { note("releaseDevice"); }
  void beginLine(int attr) override { note("beginLine(" + std::to_string(attr) + ")"); }
  // A cell is a character byte followed by an attribute byte, hence 2 * w bytes. The position is
  // read at the time of the call, which shows writeRect moving down between rows.
  void writeRow(const unsigned char* cells, int w) override {
    note("row(" + pair(x(), y()) + "," + std::string(reinterpret_cast<const char*>(cells), 2 * w) + ")");
  }

  std::vector<std::string> calls;
  std::vector<std::pair<std::string, int>> pieces;

 private:
  static std::string pair(int a, int b) { return std::to_string(a) + "," + std::to_string(b); }
  void note(const std::string& call) { calls.push_back(call); }
};

// The size of what reached descriptor 1 so far, without flushing stdio.
long long bytesOnStdout() {
  struct stat st;
  return fstat(1, &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

TEST_F(TextVideoTest, TerminalPrintsTextAndEndsLinesAtOnce) {
  CaptureStdout out;
  vxCursesVideo video;
  video.putString("scan", 5);
  video.putChar('-', 5);
  video.putChars('=', 3, 5);
  // 4 + 1 + 3 characters put the column at 8; with the line end, 9 bytes must have reached the
  // descriptor.
  EXPECT_EQ(video.x(), 8);
  video.newLine(0, 7);
  EXPECT_EQ(video.x(), 0);
  // The finished line is on the descriptor, not held back in stdio.
  EXPECT_EQ(bytesOnStdout(), 9);

  video.putStringAt("ok", 5, 2, 0);
  EXPECT_EQ(video.x(), 7);
  EXPECT_EQ(video.y(), 2);
  video.putCharsAt('.', 0, 3, 0, 0);
  video.beginLine(7);
  video.newLine(1, 7);
  EXPECT_EQ(out.take(), "scan-===\nok\n");
}

TEST_F(TextVideoTest, QuietPrintsNothingButStillAdvances) {
  CaptureStdout out;
  vxCursesVideo video;
  outputMode = kOutputQuiet;
  video.putString("hidden", 0);
  video.putChars('x', 4, 0);
  EXPECT_EQ(video.x(), 10);
  video.writeColoured("a\x01\x0C" "b", 0);
  video.newLine(0, 7);
  EXPECT_EQ(video.x(), 0);
  video.clearRect(0, 0, 80, 25, 7);
  // In Terminal mode a blank cell reads 0x0720; while quiet the answer is 0.
  EXPECT_EQ(video.charAt(0, 0), 0);
  EXPECT_EQ(out.take(), "");

  // The base class puts nothing at all while quiet.
  RecordingVideo base;
  // The qualified name bypasses the recording override and runs the base class code, which leaves
  // the column at 0 where vxCursesVideo above still counts.
  base.vxTextVideo::putString("abc", 0);
  EXPECT_EQ(base.x(), 0);
}

TEST_F(TextVideoTest, WriteColouredCutsAtEscapes) {
  using Pieces = std::vector<std::pair<std::string, int>>;
  struct Case {
    const char* name;
    std::string line;
    Pieces pieces;
  };
  // Byte 1 is the escape and the byte after it the attribute of the text that follows. Text before
  // an escape is handed over even when it is empty, but an empty rest at the end is not, so "ab"
  // with a trailing escape gives one piece. Some literals are split after a hex escape because a
  // following letter such as b would be read as one more hex digit.
  const std::vector<Case> cases = {
      {"plain", "abc", {{"abc", 5}}},
      {"escape inside", "a\x01\x0C" "b", {{"a", 5}, {"b", 0x0C}}},
      {"escape first", "\x01\x1E" "b", {{"", 5}, {"b", 0x1E}}},
      {"escape alone", "\x01\x0C", {{"", 5}}},
      {"lone escape at end", "abc\x01", {{"abc", 5}}},
      {"escape then end", "ab\x01\x0E", {{"ab", 5}}},
      {"escapes in a row", "x\x01\x0C\x01\x0E" "y", {{"x", 5}, {"", 0x0C}, {"y", 0x0E}}},
      {"high attribute", "\x01\xF0" "z", {{"", 5}, {"z", 0xF0}}},
      {"empty", "", {}},
  };
  for (const Case& c : cases) {
    RecordingVideo video;
    video.writeColoured(c.line.c_str(), 5);
    EXPECT_EQ(video.pieces, c.pieces) << c.name;
  }

  RecordingVideo video;
  video.writeColoured(nullptr, 5);
  video.print(nullptr, 5);
  EXPECT_TRUE(video.pieces.empty());
  video.print("p\x01\x0A" "q", 5);
  EXPECT_EQ(video.pieces, (Pieces{{"p", 5}, {"q", 0x0A}}));
  outputMode = kOutputQuiet;
  video.pieces.clear();
  video.writeColoured("abc", 5);
  EXPECT_TRUE(video.pieces.empty());
}

TEST_F(TextVideoTest, ColouredLineShowsOnlyItsText) {
  CaptureStdout out;
  vxCursesVideo video;
  // The piece is far wider than the 80 columns, yet the column counts straight on without a wrap:
  // 1 + 1000 + 3 = 1004.
  std::string longPiece(1000, 'k');
  std::string line = "a\x01\x0C" + longPiece + "\x01\x07" "end";
  video.print(line.c_str(), 0);
  EXPECT_EQ(video.x(), 1004);
  video.newLine(0, 0);
  EXPECT_EQ(out.take(), "a" + longPiece + "end\n");
}

TEST_F(TextVideoTest, ForegroundAndBackgroundKeepTheOtherHalf) {
  RecordingVideo video;
  // The low four bits hold the foreground and the high four the background: 0x0E with background 1
  // becomes 0x1E, and foreground 2 then makes it 0x12.
  video.setAttribute(0x0E);
  video.setBackground(1);
  EXPECT_EQ(video.attribute(), 0x1E);
  video.setForeground(2);
  EXPECT_EQ(video.attribute(), 0x12);
}

TEST_F(TextVideoTest, UpdatesHoldAndFlushOnceAndKeepTheCursor) {
  RecordingVideo video;
  // Updates nest: the outer beginUpdate holds the device and the endUpdate matching it flushes.
  // Cursor moves in between change x and y but send no setCursor.
  video.beginUpdate();
  video.beginUpdate();
  video.gotoXY(3, 4);
  video.setX(6);
  video.setY(7);
  video.endUpdate();
  EXPECT_EQ(video.calls, (std::vector<std::string>{"hold"}));
  video.endUpdate();
  EXPECT_EQ(video.calls, (std::vector<std::string>{"hold", "flush"}));
  EXPECT_EQ(video.x(), 6);
  EXPECT_EQ(video.y(), 7);

  video.calls.clear();
  video.gotoXY(1, 2);
  video.setX(9);
  video.endUpdate();  // outside an update it still flushes
  EXPECT_EQ(video.calls, (std::vector<std::string>{"setCursor(1,2)", "setCursor(9,2)", "flush"}));
}

TEST_F(TextVideoTest, NewScreenIsBlankWithAttributeSeven) {
  vxCursesVideo video;
  // 0x0720 is attribute 7 in the high byte and a space in the low one. readRect delivers the same
  // cell as two bytes, character first.
  for (int y = 0; y < 25; ++y)
    for (int x = 0; x < 80; ++x) ASSERT_EQ(video.charAt(x, y), 0x0720) << x << "," << y;

  std::vector<unsigned char> all(80 * 25 * 2, 0);
  video.readRect(0, 0, 80, 25, all.data());
  for (size_t i = 0; i < all.size(); i += 2) {
    ASSERT_EQ(all[i], ' ');
    ASSERT_EQ(all[i + 1], 7);
  }
}

// Cells of a rectangle that leaves the screen keep what the caller had there.
TEST_F(TextVideoTest, ReadRectCopiesOnlyCellsInsideTheScreen) {
  vxCursesVideo video;
  const unsigned char kUntouched = 0xAA;
  std::vector<unsigned char> cells(4 * 3 * 2, kUntouched);
  // Only columns 78 and 79 and rows 23 and 24 exist, so the upper left 2 x 2 cells are filled.
  // Clipping does not pack the buffer: rows stay 4 cells apart, so cell (1, 1) lies at byte (1 * 4
  // + 1) * 2 = 10.
  video.readRect(78, 23, 4, 3, cells.data());
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 4; ++col) {
      bool inside = row < 2 && col < 2;
      const unsigned char* cell = &cells[(row * 4 + col) * 2];
      EXPECT_EQ(cell[0], inside ? ' ' : kUntouched) << row << "," << col;
      EXPECT_EQ(cell[1], inside ? 7 : kUntouched) << row << "," << col;
    }
  }

  struct Rect { int x, y, w, h; };
  // In the last rectangle x + w does not fit in an int, so the clipping must not depend on that
  // sum.
  const Rect outside[] = {{-5, 0, 3, 1}, {80, 0, 1, 1}, {0, 25, 1, 1}, {0, -1, 1, 1},
                          {0, 0, -1, 1}, {0, 0, 1, -1}, {2147483647, 2147483647, 1, 1}};
  for (const Rect& r : outside) {
    unsigned char cell[6] = {kUntouched, kUntouched, kUntouched, kUntouched, kUntouched, kUntouched};
    video.readRect(r.x, r.y, r.w, r.h, cell);
    for (unsigned char b : cell) EXPECT_EQ(b, kUntouched) << r.x << "," << r.y << "," << r.w << "," << r.h;
    // The two rectangles of negative size start at (0, 0), which is on the screen and blank; the
    // other corners lie outside and give 0.
    EXPECT_EQ(video.charAt(r.x, r.y), r.w < 0 || r.h < 0 ? 0x0720 : 0);
  }
  video.readRect(0, 0, 1, 1, nullptr);

  // The base class has no cells: it gives zero cells.
  RecordingVideo base;
  std::vector<unsigned char> zeros(2 * 2 * 2, kUntouched);
  base.readRect(1, 1, 2, 2, zeros.data());
  EXPECT_EQ(zeros, std::vector<unsigned char>(8, 0));
  EXPECT_EQ(base.charAt(0, 0), 0);
}

TEST_F(TextVideoTest, WriteRectHandsOverOneRowAfterTheOther) {
  RecordingVideo video;
  const unsigned char cells[] = "a1b1c2d2e3f3";
  // The cursor is placed once. After that the row moves on without another setCursor, from 5 to 8
  // for three rows.
  video.writeRect(10, 5, 2, 3, cells);
  EXPECT_EQ(video.calls, (std::vector<std::string>{"setCursor(10,5)", "row(10,5,a1b1)", "row(10,6,c2d2)",
                                                   "row(10,7,e3f3)"}));
  EXPECT_EQ(video.y(), 8);

  video.calls.clear();
  video.writeRect(0, 0, -1, 2, cells);
  EXPECT_EQ(video.calls, (std::vector<std::string>{"setCursor(0,0)"}));
  outputMode = kOutputQuiet;
  video.calls.clear();
  video.writeRect(0, 0, 2, 3, cells);
  EXPECT_TRUE(video.calls.empty());
}

TEST_F(TextVideoTest, SaveBufferHasAMarginAndIsZeroFilled) {
  RecordingVideo video;
  unsigned char* buffer = video.allocSaveBuffer(3, 2);
  ASSERT_NE(buffer, nullptr);
  // Both sizes get a margin of 2: (3 + 2) * (2 + 2) cells of 2 bytes are 40 bytes. The caller owns
  // the block and frees it with delete[].
  const size_t size = 5 * 4 * 2;
  for (size_t i = 0; i < size; ++i) ASSERT_EQ(buffer[i], 0) << i;
  buffer[size - 1] = 1;  // the sanitizer catches a block that is too small
  delete[] buffer;
  // The margin would turn a width of -1 into 1, so a negative size has to be recognised before the
  // margin is added.
  EXPECT_EQ(video.allocSaveBuffer(-1, 2), nullptr);
  EXPECT_EQ(video.allocSaveBuffer(2147483647, 2147483647), nullptr);
}

TEST_F(TextVideoTest, SetHeightPullsTheCursorRowUp) {
  RecordingVideo video;
  video.gotoXY(0, 24);
  video.setHeight(25);
  EXPECT_EQ(video.y(), 24);
  video.setHeight(24);
  EXPECT_EQ(video.height(), 24);
  EXPECT_EQ(video.y(), 23);
}

TEST_F(TextVideoTest, CreateVideoForcesTerminalUnlessQuiet) {
  const std::pair<int, int> modes[] = {{kOutputImmediate, kOutputTerminal},
                                       {kOutputTerminal, kOutputTerminal},
                                       {kOutputQuiet, kOutputQuiet}};
  for (const auto& mode : modes) {
    outputMode = mode.first;
    EXPECT_EQ(createVideo(), 0);
    ASSERT_NE(textVideo, nullptr);
    EXPECT_EQ(outputMode, mode.second) << mode.first;
    EXPECT_EQ(textVideo->attribute(), 3);
    EXPECT_EQ(textVideo->width(), 80);
    EXPECT_EQ(textVideo->height(), 25);
    EXPECT_EQ(textVideo->x(), 0);
    EXPECT_EQ(textVideo->y(), 0);
    // The next round replaces this screen; the leak check sees a lost one.
  }
}

TEST_F(TextVideoTest, CloseVideoRestoresTheScreen) {
  struct Case {
    int useVideo;
    int mode;
    std::vector<std::string> calls;
    int attribute;
  };
  // clearRect still gets 80 x 25, so the size may be zeroed only after the clearing. With
  // useTextVideo 0 the device is released first, nothing is cleared and the attribute stays. Quiet
  // mode calls no hook, yet position and size end at 0.
  const Case cases[] = {
      {1, kOutputTerminal,
       {"flush", "setCursor(4,5)", "restoreState(0)", "beginLine(7)", "clearRect(0,0,80,25,7)"}, 7},
      {0, kOutputTerminal, {"releaseDevice", "flush", "restoreState(0)", "setCursor(0,0)"}, 0x1F},
      {1, kOutputQuiet, {}, 0x1F},
  };
  for (const Case& c : cases) {
    RecordingVideo video;
    video.setAttribute(0x1F);
    video.gotoXY(4, 5);
    // Drops the setCursor(4,5) logged by gotoXY; the one expected in the first case comes from
    // closeVideo itself.
    video.calls.clear();
    useTextVideo = c.useVideo;
    outputMode = c.mode;
    closeVideo(&video);
    EXPECT_EQ(video.calls, c.calls) << c.useVideo << " " << c.mode;
    EXPECT_EQ(video.attribute(), c.attribute);
    EXPECT_EQ(video.x(), 0);
    EXPECT_EQ(video.y(), 0);
    EXPECT_EQ(video.width(), 0);
    EXPECT_EQ(video.height(), 0);
  }
  closeVideo(nullptr);

  useTextVideo = 1;
  outputMode = kOutputTerminal;
  CaptureStdout out;
  ASSERT_EQ(createVideo(), 0);
  ASSERT_NE(textVideo, nullptr);
  textVideo->putString("bye", 0);
  closeVideo(textVideo);
  EXPECT_EQ(out.take(), "bye\n");
}

// An event record whose polls follow a script: one entry per poll call, in
// call order; 0 takes nothing, any other entry an event of that type.
class ScriptedEvent : public vxEvent {
 public:
  explicit ScriptedEvent(std::vector<int> script) : script_(std::move(script)) {}
  int pollKey() override { return take("key"); }
  int pollMouse() override { return take("mouse"); }
  void clear() override {
    ++clears;
    vxEvent::clear();
  }

  std::vector<std::string> polls;
  int clears = 0;

 private:
  // Every poll uses up one entry, whichever source asks. next_ moves on before key is set, so an
  // event taken by the fourth poll carries key 104. Past the end the polls find nothing, so a
  // script needs an event that the waiting function accepts.
  int take(const char* source) {
    polls.push_back(source);
    int taken = next_ < script_.size() ? script_[next_] : 0;
    ++next_;
    if (taken == 0) return 0;
    type = taken;
    key = 100 + static_cast<int>(next_);
    return 1;
  }
  std::vector<int> script_;
  size_t next_ = 0;
};

long long millisecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
      .count();
}

TEST_F(TextVideoTest, WaitEventPollsKeyThenMouseAndPausesBetweenPasses) {
  ScriptedEvent keyFirst({kEventKey});
  EXPECT_EQ(waitEvent(&keyFirst), kEventKey);
  EXPECT_EQ(keyFirst.polls, (std::vector<std::string>{"key"}));

  ScriptedEvent mouseLater({0, 0, 0, kEventMouse});
  // take sets just type and key, so zeros here afterwards show that waitEvent cleared the record,
  // once for both passes.
  mouseLater.buttons = 3;
  mouseLater.spare[1] = 9;
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(waitEvent(&mouseLater), kEventMouse);
  EXPECT_GE(millisecondsSince(start), 100);
  EXPECT_EQ(mouseLater.polls, (std::vector<std::string>{"key", "mouse", "key", "mouse"}));
  EXPECT_EQ(mouseLater.clears, 1);
  EXPECT_EQ(mouseLater.buttons, 0);
  EXPECT_EQ(mouseLater.spare[1], 0);
}

TEST_F(TextVideoTest, WaitKeySkipsOtherEvents) {
  // An empty pass, then a mouse event, then the key.
  ScriptedEvent event({0, 0, kEventMouse, kEventKey});
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(waitKey(&event), 104);
  // This is twice the 100 ms asked of one empty pass above, so skipping the mouse event is
  // expected to cost a pause as well.
  EXPECT_GE(millisecondsSince(start), 200);
  EXPECT_EQ(event.polls, (std::vector<std::string>{"key", "mouse", "key", "key"}));
  EXPECT_EQ(event.clears, 2);
}

}  // namespace
