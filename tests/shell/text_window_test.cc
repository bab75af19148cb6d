/*
 * Runs the text-mode windows and dialogs against a scripted user and a recording screen.
 * ScriptedEvents feeds key presses and clicks to runAskDialog or promptWindow::run, and the tests
 * compare the answer with the number of steps used. RecordingVideo stands behind the global
 * textVideo and logs saved blocks, rows and strings with their positions, from which layout,
 * drawing and restoring are checked. The fixture must install the screen and the message table
 * before a dialog runs, and it undoes both afterwards.
 */
#include "text_window.h"

#include <stddef.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "capture_stdout.h"
#include "daemon_messages.h"
#include "message_table.h"
#include "scanner_messages.h"
#include "text_video.h"

namespace {

// One scripted event; a mouse event without buttons given presses button 1.
struct Step {
  int type;
  int key;
  int x;
  int y;
  int buttons;
};

Step key(int code) { return {kEventKey, code, 0, 0, 0}; }
Step click(int x, int y, int buttons = 1) { return {kEventMouse, 0, x, y, buttons}; }

// Hands out its steps one per poll; a step may be computed only when it is
// polled (a window places its buttons when it is shown). A dialog that asks
// for more than the script holds fails the test and gets Esc.
class ScriptedEvents : public vxEvent {
 public:
  using Source = std::function<Step()>;

  // The lambda captures a copy of the step, so the vector passed in may go away.
  explicit ScriptedEvents(std::vector<Step> steps) {
    for (const Step& step : steps) sources_.push_back([step] { return step; });
  }
  explicit ScriptedEvents(std::vector<Source> sources) : sources_(std::move(sources)) {}

  int pollKey() override { return take(kEventKey); }
  int pollMouse() override { return take(kEventMouse); }

  size_t used() const { return next_; }

 private:
  // A step is handed out only to the poll of its own kind; a click waits at the front while the
  // key poll returns 0. When the script is used up, the mouse poll stays silent and the key poll
  // supplies the Esc, so that a dialog loop can end instead of hanging the test.
  int take(int wanted) {
    if (next_ >= sources_.size()) {
      if (wanted != kEventKey) return 0;
      ADD_FAILURE() << "the dialog asked for more events than scripted";
      type = kEventKey;
      key = kKeyEscape;
      return 1;
    }
    // The source is called on every poll that looks at the step, so a click is computed once for
    // the key poll and again for the mouse poll. Sources must therefore have no side effects.
    Step step = sources_[next_]();
    if (step.type != wanted) return 0;
    ++next_;
    type = step.type;
    key = step.key;
    x = step.x;
    y = step.y;
    buttons = step.buttons;
    return 1;
  }

  std::vector<Source> sources_;
  size_t next_ = 0;
};

struct Rect {
  int x, y, w, h;
  const unsigned char* cells;
  // The cell pointers are compared and not the cells, so equality also means that the very same
  // buffer was used.
  bool operator==(const Rect& o) const { return x == o.x && y == o.y && w == o.w && h == o.h && cells == o.cells; }
};

struct Row {
  int x, y;
  std::string text;
  std::string attrs;
};

struct Text {
  int x, y;
  std::string text;
  int attr;
};

// The line-printer screen, recording what a window hands to it.
class RecordingVideo : public vxCursesVideo {
 public:
  // Logs the size as requested, before the allocation adds its margin. The pointer is kept for
  // comparing and must not be read after the window is hidden.
  unsigned char* allocSaveBuffer(int w, int h) override {
    unsigned char* buffer = vxCursesVideo::allocSaveBuffer(w, h);
    saves.push_back({0, 0, w, h, buffer});
    return buffer;
  }
  void readRect(int x, int y, int w, int h, unsigned char* cells) override {
    reads.push_back({x, y, w, h, cells});
    vxCursesVideo::readRect(x, y, w, h, cells);
  }
  void writeRect(int x, int y, int w, int h, const unsigned char* cells) override {
    writes.push_back({x, y, w, h, cells});
    vxCursesVideo::writeRect(x, y, w, h, cells);
  }
  void writeRow(const unsigned char* cells, int w) override {
    // Splits the interleaved cells into characters and attributes. The base class is not called,
    // so a row leaves nothing in the captured output.
    Row row{x(), y(), "", ""};
    for (int i = 0; i < w; ++i) {
      row.text += static_cast<char>(cells[2 * i]);
      row.attrs += static_cast<char>(cells[2 * i + 1]);
    }
    rows.push_back(row);
  }
  void putString(const char* s, int attr) override {
    // The position must be taken before the base class call, which advances the column.
    texts.push_back({x(), y(), s, attr});
    vxCursesVideo::putString(s, attr);
  }

  std::vector<Rect> saves, reads, writes;
  std::vector<Row> rows;
  std::vector<Text> texts;
};

// A plain window of a given size.
class SizedWindow : public textWindow {
 public:
  SizedWindow(int width, int height, const char* title) : textWindow(0x1E, title, 0x1F), w_(width), h_(height) {}
  // Sets the given size unchanged, which bypasses the size rules of the library's own layout and
  // allows sizes such as 300 columns.
  void layout() override {
    width_ = w_;
    height_ = h_;
  }

 private:
  int w_, h_;
};

std::string blanks(int n) { return std::string(static_cast<size_t>(n), ' '); }

// Every test starts with a recording screen, Terminal mode and the daemon's
// message table, and leaves the globals as it found them. What the screen
// prints is captured; a test's own capture nests inside.
class TextWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedVideo_ = textVideo;
    savedMode_ = outputMode;
    outputMode = kOutputTerminal;
    video_ = new RecordingVideo;
    ASSERT_NE(video_, nullptr);
    // From here on textVideo owns the screen and TearDown deletes it through that pointer. video_
    // is a second view of it and dangles once a test has deleted textVideo.
    textVideo = video_;
    useCatalog(daemonMessageCatalog);
  }
  void TearDown() override {
    delete textVideo;
    textVideo = savedVideo_;
    outputMode = savedMode_;
    useTextVideo = 1;
    freeMessageTable();
    setMessageCatalog(nullptr);
  }

  // Frees the table before switching the catalog it is built from. A failed ASSERT leaves just
  // this helper: in SetUp that still keeps the test body from running, but a test that calls it
  // directly goes on.
  static void useCatalog(const MessageCatalog& catalog) {
    freeMessageTable();
    setMessageCatalog(&catalog);
    ASSERT_EQ(initMessageTable(), 1);
  }

  RecordingVideo* video_ = nullptr;

 private:
  // As a member it lives from before SetUp until after TearDown, so captures local to a test end
  // first.
  CaptureStdout screen_;  // keeps the windows out of the test log
  vxTextVideo* savedVideo_ = nullptr;
  int savedMode_ = kOutputTerminal;
};

const char* const kDeleteLines[] = {"Delete?", nullptr};

TEST_F(TextWindowTest, AskDialogTurnsEachButtonIntoItsFlag) {
  const int kAll = kAskYes | kAskOk | kAskCancel | kAskNo | kAskYesToAll | kAskNoToAll;
  struct Case {
    int flags;
    std::vector<Step> steps;
    int answer;
  };
  // Yes and Ok share one result, as do Cancel and No, and the answer is then picked from the flags
  // offered: Ok goes before Yes and Cancel before No. With all six buttons, Enter on the focused
  // Yes thus answers kAskOk, and three Tabs to No answer kAskCancel. Going back from the first
  // button wraps to No to all.
  const std::vector<Case> cases = {
      {kAskYes | kAskNo, {key(kKeyEnter)}, kAskYes},
      {kAskYes | kAskNo, {key(kKeyTab), key(kKeyEnter)}, kAskNo},
      {kAskOk | kAskCancel, {key(kKeySpace)}, kAskOk},
      {kAskOk | kAskCancel, {key(kKeyTab), key(kKeySpace)}, kAskCancel},
      // All six, in the order Yes, Ok, Cancel, No, Yes to all, No to all.
      {kAll, {key(kKeyEnter)}, kAskOk},
      {kAll, {key(kKeyTab), key(kKeyEnter)}, kAskOk},
      {kAll, {key(kKeyTab), key(kKeyTab), key(kKeyEnter)}, kAskCancel},
      {kAll, {key(kKeyTab), key(kKeyTab), key(kKeyTab), key(kKeyEnter)}, kAskCancel},
      {kAll, {key(kKeyPreviousExtended1), key(kKeyPreviousExtended1), key(kKeyEnter)}, kAskYesToAll},
      {kAll, {key(kKeyPreviousExtended1), key(kKeyEnter)}, kAskNoToAll},
      {kAskYes | kAskCancel, {key(kKeyTab), key(kKeyEnter)}, kAskCancel},
      {kAskYesToAll | kAskNoToAll, {key(kKeyEnter)}, kAskYesToAll},
      {kAskYesToAll | kAskNoToAll, {key(kKeyTab), key(kKeyEnter)}, kAskNoToAll},
      // Nothing offered: Enter presses nothing.
      {0, {key(kKeyEnter), key(kKeyEscape)}, 0},
  };
  for (const Case& c : cases) {
    ScriptedEvents events(c.steps);
    EXPECT_EQ(runAskDialog(c.flags, "Question", kDeleteLines, events), c.answer) << "flags " << c.flags;
    // Equal counts mean that the dialog ended exactly on the last step and ignored none of them by
    // stopping early.
    EXPECT_EQ(events.used(), c.steps.size()) << "flags " << c.flags;
  }
}

TEST_F(TextWindowTest, EscapeAndCloseBoxGiveTheCancelAnswer) {
  // With "Delete?" and two buttons the window is 34 x 8 at (23, 8): the
  // close box covers columns 25 to 27 of row 8, the buttons sit on row 12
  // at columns 26 and 43, 10 wide.
  struct Case {
    int flags;
    std::vector<Step> steps;
    int answer;
  };
  // The positions follow from the layout: (80 - 34) / 2 = 23 and (25 - 8) / 2 = 8 for the corner,
  // and one button every 34 / 2 = 17 columns from 23 + 17 / 4 - 1 = 26. The buttons therefore
  // cover columns 26 to 35 and 43 to 52, which makes 36 and 42 misses.
  const std::vector<Case> cases = {
      {kAskYes | kAskNo, {key(kKeyEscape)}, kAskNo},
      {kAskOk | kAskCancel, {key(kKeyEscape)}, kAskCancel},
      {kAskYes | kAskNo, {click(25, 8)}, kAskNo},
      {kAskOk | kAskCancel, {click(27, 8)}, kAskCancel},
      {kAskYes | kAskCancel | kAskNo, {key(kKeyEscape)}, kAskCancel},
      // No cancelling button offered: the answer is no flag at all.
      {kAskYes, {key(kKeyEscape)}, 0},
      {kAskYes | kAskOk, {click(26, 8)}, 0},
      // Clicks beside the box, or with another mouse button, do nothing.
      {kAskYes | kAskNo, {click(24, 8), click(28, 8), click(25, 9), click(25, 8, 2), key(kKeyEnter)}, kAskYes},
      // The mouse on the buttons, from their first to their last column.
      {kAskYes | kAskNo, {click(43, 12)}, kAskNo},
      {kAskYes | kAskNo, {click(35, 12)}, kAskYes},
      {kAskYes | kAskNo, {click(36, 12), click(42, 12), click(26, 11), key(kKeyEnter)}, kAskYes},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    ScriptedEvents events(cases[i].steps);
    EXPECT_EQ(runAskDialog(cases[i].flags, "Question", kDeleteLines, events), cases[i].answer) << "case " << i;
    EXPECT_EQ(events.used(), cases[i].steps.size()) << "case " << i;
  }
}

TEST_F(TextWindowTest, DialogRunsWithoutAScreen) {
  delete textVideo;
  // The null pointer also keeps TearDown from deleting the screen twice. The null line list covers
  // a dialog without text.
  textVideo = nullptr;
  ScriptedEvents events({key(kKeyTab), key(kKeyEnter)});
  EXPECT_EQ(runAskDialog(kAskYes | kAskNo, "Question", nullptr, events), kAskNo);
}

// The callback is a plain function and cannot capture, so it reports through this global, which
// each case resets.
textButton* lastCalledBack = nullptr;
void noteCallback(textButton* button) { lastCalledBack = button; }

TEST_F(TextWindowTest, FocusMovesBothWaysAndWraps) {
  struct Case {
    std::vector<Step> steps;
    int result;
  };
  const std::vector<Case> cases = {
      {{key(kKeyEnter)}, 101},
      {{key(kKeyTab), key(kKeyEnter)}, 102},
      {{key(kKeyNextExtended1), key(kKeyEnter)}, 102},
      {{key(kKeyNextExtended2), key(kKeySpace)}, 102},
      {{key(kKeyTab), key(kKeyTab), key(kKeyEnter)}, 103},
      {{key(kKeyTab), key(kKeyTab), key(kKeyTab), key(kKeyEnter)}, 101},
      {{key(kKeyPreviousExtended1), key(kKeyEnter)}, 103},
      {{key(kKeyPreviousExtended2), key(kKeyPreviousExtended2), key(kKeyEnter)}, 102},
      {{key(kKeyTab), key(kKeyPreviousExtended1), key(kKeyEnter)}, 101},
      {{key('a'), key(1000), key(kKeyEnter)}, 101},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    // The window does not own its buttons. They are declared before it so that they outlive it.
    textButton one("One", 0x70, 101, nullptr);
    textButton two("Two", 0x70, 102, noteCallback);
    textButton three("Three", 0x70, 103, nullptr);
    promptWindow window(0x30, "Pick", 15);
    window.addButton(&one);
    window.addButton(&two);
    window.addButton(&three);
    lastCalledBack = nullptr;
    ScriptedEvents events(cases[i].steps);
    EXPECT_EQ(window.run(events), cases[i].result) << "case " << i;
    EXPECT_EQ(events.used(), cases[i].steps.size()) << "case " << i;
    EXPECT_EQ(lastCalledBack, cases[i].result == 102 ? &two : nullptr) << "case " << i;
  }
}

TEST_F(TextWindowTest, PressCodesAndTheMouseMoveTheFocus) {
  // A code of 0 does not end the run, a code of 27 ends it as 0.
  textButton stay("Stay", 0x70, 0, nullptr);
  textButton leave("Leave", 0x70, 5, nullptr);
  textButton cancel("Cancel", 0x70, kResultCancel, nullptr);
  promptWindow window(0x30, nullptr, 0);
  window.addButton(&stay);
  window.addButton(&leave);
  window.addButton(&cancel);
  // 0 means that nothing was added, here for a button already in the window and for a null
  // pointer.
  EXPECT_EQ(window.addButton(&stay), 0u);
  EXPECT_EQ(window.addButton(nullptr), 0u);
  ASSERT_EQ(window.buttonCount(), 3u);

  ScriptedEvents pressZero({key(kKeyEnter), key(kKeyTab), key(kKeyEnter)});
  EXPECT_EQ(window.run(pressZero), 5);
  // Each run starts with the focus on the first button again: one step back wraps from Stay to
  // Cancel. Had the focus stayed on Leave, this Enter would press Stay and the run would go on.
  ScriptedEvents pressCancel({key(kKeyPreviousExtended1), key(kKeyEnter)});
  EXPECT_EQ(window.run(pressCancel), 0);

  // A click presses the button (code 0 here) and moves the focus to it, so
  // Tab goes on from there.
  auto onButton = [&window](uint32_t index, int dx) {
    return [&window, index, dx] {
      textButton* button = window.buttonAt(index);
      return click(button->x() + dx, button->y());
    };
  };
  // Tab moves to Leave, the click brings the focus back to Stay without ending the run, and the
  // second Tab reaches Leave again, whose code is 5. Without the move on the click, that Tab would
  // land on Cancel and give 0.
  ScriptedEvents clicks(std::vector<ScriptedEvents::Source>{
      [] { return key(kKeyTab); }, onButton(0, 0), [] { return key(kKeyTab); }, [] { return key(kKeyEnter); }});
  EXPECT_EQ(window.run(clicks), 5);
  EXPECT_EQ(clicks.used(), 4u);

  // The last column of a button is on it, the one behind it is not.
  ScriptedEvents edges(std::vector<ScriptedEvents::Source>{onButton(1, leave.width()), [] { return key(kKeyTab); },
                                                           onButton(1, leave.width() - 1)});
  EXPECT_EQ(window.run(edges), 5);
  EXPECT_EQ(edges.used(), 3u);
}

TEST_F(TextWindowTest, RunPutsTheCursorBackAndTheScreenUnderTheWindow) {
  textButton yes("Yes", 0x70, kResultAccept, nullptr);
  promptWindow window(0x30, "Title", 15);
  window.addLine("A line");
  window.addButton(&yes);
  video_->gotoXY(5, 3);
  ScriptedEvents events({key(kKeyEnter)});
  EXPECT_EQ(window.run(events), kResultAccept);
  EXPECT_EQ(video_->x(), 5);
  EXPECT_EQ(video_->y(), 3);

  // Saved at the window's corner, (width + 4) x (height + 4) cells, and the
  // same block written back.
  ASSERT_EQ(video_->saves.size(), 1u);
  // The window asks for 2 more in each direction and allocSaveBuffer adds another 2, which gives
  // the block room for the width + 4 by height + 4 cells that are read.
  EXPECT_EQ(video_->saves[0].w, window.width() + 2);
  EXPECT_EQ(video_->saves[0].h, window.height() + 2);
  Rect saved{window.x(), window.y(), window.width() + 4, window.height() + 4, video_->saves[0].cells};
  ASSERT_EQ(video_->reads.size(), 1u);
  EXPECT_EQ(video_->reads[0], saved);
  ASSERT_EQ(video_->writes.size(), 1u);
  EXPECT_EQ(video_->writes[0], saved);
}

TEST_F(TextWindowTest, HideWritesBackWhatWasSavedAfterTheWindowGrew) {
  promptWindow window(0x30, nullptr, 0);
  window.addLine("short");
  window.show();
  window.show();  // a second show puts the screen back first
  ASSERT_EQ(video_->writes.size(), 1u);
  ASSERT_EQ(video_->reads.size(), 2u);
  // Copied before the window changes. hide must use this rectangle and not the current one, or it
  // would write more cells than the buffer holds.
  Rect saved = video_->reads[1];
  window.addLine(std::string(60, 'w').c_str());
  window.layout();
  window.centre();
  // Makes sure that the window really grew: "short" gives 5 + 4 = 9, made 10, and the 60
  // characters give 64, made 66.
  ASSERT_GT(window.width() + 4, saved.w);
  window.hide();
  ASSERT_EQ(video_->writes.size(), 2u);
  EXPECT_EQ(video_->writes[1], saved);
  window.hide();
  EXPECT_EQ(video_->writes.size(), 2u);
}

TEST_F(TextWindowTest, LayoutSizesTheWindowAndItsButtons) {
  struct Case {
    std::vector<std::string> lines;
    std::vector<std::string> captions;
    int width;
    int height;
    int buttonWidth;
  };
  const std::string line40(40, 'l');
  const std::vector<std::string> allSix = {"Yes", "Ok", "Cancel", "No", "Yes to all", "No to all"};
  // The width is the larger of the longest line + 4 and the button count times (button width + 4)
  // + 4, capped at 76. Making it even goes to the next even number above, so 7 becomes 8 but 8
  // becomes 10, and the cap ends as 78. All buttons get the width of the longest caption + 2, at
  // least 10: 21 characters give 23, and "Yes" gives 10.
  const std::vector<Case> cases = {
      {{}, {}, 6, 7, 0},                                    // 4, made even
      {{"abc"}, {}, 8, 8, 0},                               // 7 -> 8
      {{"abcd"}, {}, 10, 8, 0},                             // 8 -> 10
      {{"a", "bb", "ccc"}, {}, 8, 10, 0},                   // height: lines + 7
      {{"Delete?"}, {"Yes"}, 20, 8, 10},                    // 14 + 4
      {{"Delete?"}, {"Yes", "No"}, 34, 8, 10},              // 2 x 14 + 4
      {{line40}, {"Yes", "No"}, 46, 8, 10},                 // the line wins
      {{line40 + "l"}, {"Yes", "No"}, 46, 8, 10},           // 45 -> 46
      {{"x"}, {"A rather long caption", "No"}, 60, 8, 23},  // 2 x 27 + 4
      {{line40 + line40 + line40}, {}, 78, 8, 0},           // at most 76, then made even
      {{"Delete?"}, allSix, 78, 8, 12},                     // 6 x 16 + 4 capped
      {{"x"}, {std::string(100, 'c')}, 78, 8, 78},          // a caption past 76 counts as 76
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    std::vector<textButton*> buttons;
    promptWindow window(0x30, nullptr, 0);
    for (const std::string& line : c.lines) window.addLine(line.c_str());
    for (const std::string& caption : c.captions) {
      buttons.push_back(new textButton(caption.c_str(), 0x70, 13, nullptr));
      window.addButton(buttons.back());
    }
    window.layout();
    EXPECT_EQ(window.width(), c.width) << "case " << i;
    EXPECT_EQ(window.height(), c.height) << "case " << i;
    for (textButton* button : buttons) EXPECT_EQ(button->width(), c.buttonWidth) << "case " << i;
    for (textButton* button : buttons) delete button;
  }

  SizedWindow plain(0, 0, nullptr);
  // The qualified call runs the base class layout, which the override in SizedWindow otherwise
  // hides.
  plain.textWindow::layout();
  EXPECT_EQ(plain.width(), 2);
}

TEST_F(TextWindowTest, ShowCentresTheWindowAndSpreadsTheButtons) {
  textButton yes("Yes", 0x70, 13, nullptr);
  textButton no("No", 0x70, 27, nullptr);
  textButton all("Yes to all", 0x70, 1, nullptr);
  promptWindow one(0x30, nullptr, 0);
  one.addLine("Delete?");
  one.addButton(&yes);
  one.show();
  EXPECT_EQ(one.x(), 30);  // (80 - 20) / 2
  EXPECT_EQ(one.y(), 8);   // (25 - 8) / 2
  // A single button has its own rule, (20 - 10) / 2 = 5 columns from the left edge; the spacing
  // used for several buttons would put it at 34.
  EXPECT_EQ(yes.x(), 35);  // centred
  EXPECT_EQ(yes.y(), 12);  // y + height - 4
  one.hide();

  promptWindow three(0x30, nullptr, 0);
  three.addLine("Delete?");
  three.addLine("Really?");
  three.addButton(&yes);
  three.addButton(&no);
  three.addButton(&all);
  three.show();
  // 3 x 16 + 4 = 52 -> 54 wide, 9 high; steps of 18 from x + 18 / 4 - 1.
  EXPECT_EQ(three.width(), 54);
  EXPECT_EQ(three.x(), 13);
  EXPECT_EQ(three.y(), 8);
  // Integer division makes 18 / 4 equal 4, so the first button sits at 13 + 3 = 16 and the others
  // follow at 34 and 52.
  EXPECT_EQ(yes.x(), 16);
  EXPECT_EQ(no.x(), 34);
  EXPECT_EQ(all.x(), 52);
  for (textButton* button : {&yes, &no, &all}) EXPECT_EQ(button->y(), 13);

  SizedWindow odd(21, 6, nullptr);
  odd.show();
  // Odd remainders round down: 59 / 2 = 29 and 19 / 2 = 9.
  EXPECT_EQ(odd.x(), 29);
  EXPECT_EQ(odd.y(), 9);
}

TEST_F(TextWindowTest, FrameRowsAndCentredLinesStayInsideTheirBuffers) {
  SizedWindow small(10, 4, nullptr);
  small.show();
  ASSERT_EQ(video_->rows.size(), 4u);
  const char* const expected[] = {"+--------+", "|        |", "|        |", "+--------+"};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(video_->rows[i].text, expected[i]);
    EXPECT_EQ(video_->rows[i].attrs, std::string(10, '\x1E'));
    EXPECT_EQ(video_->rows[i].x, 35);
    EXPECT_EQ(video_->rows[i].y, 10 + i);
  }
  small.hide();

  // Wider than any screen: every row is cut at the 128-cell buffer.
  video_->rows.clear();
  SizedWindow wide(300, 3, nullptr);
  wide.show();
  ASSERT_EQ(video_->rows.size(), 3u);
  // The cut row loses its right corner, since it ends at the buffer and not at the window's edge.
  EXPECT_EQ(video_->rows[0].text, "+" + std::string(127, '-'));
  EXPECT_EQ(video_->rows[1].text, "|" + blanks(127));
  wide.printCentred(1, std::string(400, 'p').c_str(), 7);
  ASSERT_EQ(video_->rows.size(), 4u);
  EXPECT_EQ(video_->rows[3].text, std::string(128, 'p'));
  wide.hide();

  // Lines are centred, and a line wider than the window is cut to the
  // inside of its frame.
  video_->rows.clear();
  promptWindow window(0x4F, nullptr, 0);
  window.addLine("ab");
  window.addLine("abcdef");
  window.show();
  // 6 + 4 = 10 is made 12, so "ab" starts (12 - 2) / 2 = 5 columns in and "abcdef" 3. The lines
  // are drawn after the frame, which puts them at the end of rows.
  ASSERT_EQ(window.width(), 12);
  ASSERT_EQ(video_->rows.size(), 11u);  // 9 frame rows, 2 lines
  EXPECT_EQ(video_->rows[9].text, "ab");
  EXPECT_EQ(video_->rows[9].x, window.x() + 5);
  EXPECT_EQ(video_->rows[9].y, window.y() + 2);
  EXPECT_EQ(video_->rows[9].attrs, "\x4F\x4F");
  EXPECT_EQ(video_->rows[10].text, "abcdef");
  EXPECT_EQ(video_->rows[10].x, window.x() + 3);
  EXPECT_EQ(video_->rows[10].y, window.y() + 3);
  window.hide();

  video_->rows.clear();
  promptWindow overlong(0x4F, nullptr, 0);
  std::string path(1024, 'q');
  overlong.addLine(path.c_str());
  overlong.show();
  ASSERT_EQ(overlong.width(), 78);
  ASSERT_FALSE(video_->rows.empty());
  // 74 is the window's 78 columns less 2 on either side, so the text never overwrites the frame.
  EXPECT_EQ(video_->rows.back().text, std::string(74, 'q'));
  EXPECT_EQ(video_->rows.back().x, overlong.x() + 2);
}

TEST_F(TextWindowTest, LongTitlesAreShortenedFromTheFront) {
  const std::string alphabet = "abcdefghijklmnopqrstuvwxyz";
  struct Case {
    int width;
    std::string title;
    std::string shown;
  };
  // A title longer than width - 8 becomes ".." and its last width - 10 characters. At width 30, 22
  // letters fit, while 23 lose their first three and keep 20. At widths 9 and 4 that count is
  // negative, so nothing but the dots remains. A blank is put on both sides, even around an empty
  // title.
  const std::vector<Case> cases = {
      {30, alphabet.substr(0, 22), " " + alphabet.substr(0, 22) + " "},    // width - 8 fits
      {30, alphabet.substr(0, 23), " .." + alphabet.substr(3, 20) + " "},  // width - 7 does not
      {30, alphabet, " .." + alphabet.substr(6, 20) + " "},
      {20, std::string(5000, 'T') + "end", " .." + std::string(7, 'T') + "end "},
      {9, "abc", " .. "},
      {4, "abc", " .. "},
      {30, "", "  "},
  };
  for (const Case& c : cases) {
    CaptureStdout out;
    useTextVideo = 0;
    SizedWindow window(c.width, 3, c.title.c_str());
    video_->texts.clear();
    window.show();
    EXPECT_EQ(out.take(), c.shown) << c.width << " " << c.title.size();
    ASSERT_FALSE(video_->texts.empty());
    // Centred on the top row, in the title colour.
    EXPECT_EQ(video_->texts[0].x, window.x() + (c.width - static_cast<int>(c.shown.size())) / 2);
    EXPECT_EQ(video_->texts[0].y, window.y());
    for (const Text& text : video_->texts) EXPECT_EQ(text.attr, 0x1F);
  }
}

TEST_F(TextWindowTest, TerminalShowsTitleCloseBoxAndButtonsOnly) {
  const std::string yes = blanks(10) + "Yes";
  const std::string no = blanks(10) + "No";
  // Shown: title, close box, Yes focused, No normal; Enter: Yes pressed,
  // then focused. The line and the frame are rows, which print nothing.
  const std::string shown = " Question [\x19]" + yes + no;
  // The captions must come out the same from either message table, since runAskDialog takes no
  // caption from its caller.
  for (const MessageCatalog* catalog : {&daemonMessageCatalog, &scannerMessageCatalog}) {
    useCatalog(*catalog);
    CaptureStdout out;
    ScriptedEvents events({key(kKeyEnter)});
    EXPECT_EQ(runAskDialog(kAskYes | kAskNo, "Question", kDeleteLines, events), kAskYes);
    EXPECT_EQ(out.take(), shown + yes + yes);
  }

  CaptureStdout out;
  // Moving the focus redraws just the two buttons concerned, the old one first; Esc then prints
  // nothing more.
  ScriptedEvents moves({key(kKeyTab), key(kKeyEscape)});
  EXPECT_EQ(runAskDialog(kAskOk | kAskCancel, "Q", kDeleteLines, moves), kAskCancel);
  EXPECT_EQ(out.take(), " Q [\x19]" + blanks(10) + "Ok" + blanks(10) + "Cancel" +  // shown
                            blanks(10) + "Ok" + blanks(10) + "Cancel");            // focus moved

  // Pressed: the caption one column right and one row down over the shadow.
  textButton button("Go", 0x70, 13, nullptr);
  promptWindow window(0x30, nullptr, 0);
  window.addButton(&button);
  window.show();
  video_->texts.clear();
  // Discards what show printed, so that the next take holds the output of draw alone.
  out.take();
  button.draw(kButtonPressed, 0x30);
  EXPECT_EQ(out.take(), blanks(10) + "Go");
  // The ten blanks reach the output but not texts, so the caption is the single recorded string.
  // Centred it would start at (10 - 2) / 2 = 4, and pressed it starts at 5.
  ASSERT_EQ(video_->texts.size(), 1u);
  EXPECT_EQ(video_->texts[0].x, button.x() + 5);
  EXPECT_EQ(video_->texts[0].y, button.y() + 1);
  EXPECT_EQ(video_->texts[0].attr, 0x70);
  button.draw(kButtonFocused, 0x30);
  // Focus changes the foreground half of the attribute to 15 and keeps the background 7.
  EXPECT_EQ(video_->texts.back().attr, 0x7F);
  EXPECT_EQ(video_->texts.back().x, button.x() + 4);
}

TEST_F(TextWindowTest, QuietShowsNothing) {
  outputMode = kOutputQuiet;
  CaptureStdout out;
  ScriptedEvents events({key(kKeyTab), key(kKeyEnter)});
  // Quiet mode suppresses the drawing and not the dialog: events are still read and the focused
  // button still decides the answer.
  EXPECT_EQ(runAskDialog(kAskYes | kAskNo, "Question", kDeleteLines, events), kAskNo);
  promptWindow* window = showMessageWindow(kDeleteLines);
  ASSERT_NE(window, nullptr);
  closeMessageWindow(window);
  EXPECT_EQ(out.take(), "");
  EXPECT_TRUE(video_->rows.empty());
}

TEST_F(TextWindowTest, MessageWindowIsShownUntilClosed) {
  const char* const lines[] = {"Scanning", "please wait", nullptr};
  CaptureStdout out;
  promptWindow* window = showMessageWindow(lines);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(out.take(), "[\x19]");  // no title, no buttons
  EXPECT_EQ(window->colour(), 79);
  EXPECT_EQ(window->title(), nullptr);
  EXPECT_EQ(window->lineCount(), 2u);
  // "please wait" has 11 characters; 11 + 4 = 15 is made 16.
  EXPECT_EQ(window->width(), 16);
  EXPECT_EQ(video_->reads.size(), 1u);
  // Nothing is written back while the window is up; closing it causes the one write checked below,
  // after which the pointer is not used again.
  EXPECT_TRUE(video_->writes.empty());
  closeMessageWindow(window);
  EXPECT_EQ(video_->writes.size(), 1u);
  closeMessageWindow(nullptr);

  promptWindow* empty = showMessageWindow(nullptr);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->lineCount(), 0u);
  closeMessageWindow(empty);
}

}  // namespace
