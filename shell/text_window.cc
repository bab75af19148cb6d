/*
 * Draws framed windows as rows of character and attribute cells on textVideo and runs question
 * dialogs built from them. A caller adds lines and buttons; run then calls show, which sizes and
 * centres the window, saves the screen beneath it and draws the frame, the buttons and the lines
 * in that order. A loop on waitEvent moves the focus or presses buttons until a result other than
 * 0 appears, and hide puts the saved screen back. Frame rows and text lines share one static row
 * buffer, so a row must be written out before the next is built.
 */
#include "text_window.h"

#include <stdint.h>
#include <string.h>

#include "memory.h"
#include "message_table.h"
#include "text_video.h"

namespace {

// Top row, middle rows, bottom row: first, middle and last character each.
const char kFrame[] = "+-+| |+-+";
// These point into one string, so a row has no end mark of its own; drawRow reads three characters
// from the pointer it is given.
const char* const kFrameTop = kFrame;
const char* const kFrameMiddle = kFrame + 3;
const char* const kFrameBottom = kFrame + 6;

const char kCloseBoxMark = 25;
const int kCloseBoxColumn = 2;  // from the left edge, three cells wide
const int kCloseBoxForeground = 10;
const int kShadowForeground = 8;
const int kFocusedForeground = 15;
const int kMouseButton1 = 1;

// An attribute holds the foreground in its low four bits and the background in the high four: 79
// is 0x4F, background 4 with foreground 15.
const int kAskWindowColour = 48;
const int kAskTitleColour = 15;
const int kAskButtonColour = 112;
const int kMessageWindowColour = 79;

// Every row of a window is built here before it goes to writeRow; a row
// longer than the buffer is cut.
enum { kRowBufferBytes = 256, kRowCells = kRowBufferBytes / 2 };
unsigned char rowBuffer[kRowBufferBytes];

bool quiet() {
  return outputMode == kOutputQuiet;
}

int minInt(int a, int b) {
  return a < b ? a : b;
}

// The length of s, but at most limit; 0 for null or a limit below 1.
int boundedLength(const char* s, int limit) {
  if (s == nullptr || limit <= 0) return 0;
  return static_cast<int>(strnlen(s, static_cast<size_t>(limit)));
}

// A cell is two bytes, character then attribute. The index is not checked here: callers keep it
// below kRowCells, whose last cell, 127, fills bytes 254 and 255.
void setCell(int index, char c, int attr) {
  rowBuffer[2 * index] = static_cast<unsigned char>(c);
  rowBuffer[2 * index + 1] = static_cast<unsigned char>(attr);
}

// Writes the first count cells of the row buffer at (column, row).
void writeRowBuffer(int column, int row, int count) {
  vxTextVideo* video = textVideo;
  if (video == nullptr || quiet() || count <= 0) return;
  video->gotoXY(column, row);
  video->writeRow(rowBuffer, count);
}

}  // namespace

// ---- textButton

textButton::textButton(const char* caption, int colour, int resultCode, textButtonCallback callback)
    : colour_(colour), resultCode_(resultCode), callback_(callback) {
  if (caption == nullptr) return;
  size_t size = strlen(caption) + 1;
  caption_ = static_cast<char*>(allocZeroed(size));
  if (caption_ != nullptr) memcpy(caption_, caption, size);
}

textButton::~textButton() {
  freeBlock(caption_);
}

void textButton::draw(int state, int windowColour) {
  vxTextVideo* video = textVideo;
  if (video == nullptr) return;
  const char* text = caption_ != nullptr ? caption_ : "";
  // width_ is 0 until promptWindow::layout sets it, so a button drawn earlier shows nothing. With
  // width 10, a caption of 2 characters starts at offset 4.
  int length = boundedLength(text, width_);
  int offset = length < width_ ? (width_ - length) / 2 : 0;
  if (state == kButtonPressed) {
    // Keeps the window's background and replaces its foreground: window colour 48 (0x30) gives
    // 0x38.
    int shadow = (windowColour & 0xF0) | kShadowForeground;
    video->putCharsAt(' ', x_ + 1, y_ + 1, width_, shadow);
    video->putStringAt(text, x_ + 1 + offset, y_ + 1, colour_);
    return;
  }
  // Focus changes the foreground bits alone: colour 112 (0x70) becomes 0x7F.
  int attr = state == kButtonFocused ? (colour_ & 0xF0) | kFocusedForeground : colour_;
  video->putCharsAt(' ', x_, y_, width_, attr);
  video->putStringAt(text, x_ + offset, y_, attr);
}

// ---- textWindow

textWindow::textWindow(int colour, const char* title, int titleColour)
    : title_(title), colour_(colour), titleColour_(titleColour != 0 ? titleColour : colour) {}

void textWindow::centre() {
  vxTextVideo* video = textVideo;
  if (video == nullptr) return;
  x_ = (video->width() - width_) / 2;
  y_ = (video->height() - height_) / 2;
}

void textWindow::drawShadow(int x, int y, int length) {}

void textWindow::drawRow(int row, const char* frameChars) {
  int count = minInt(width_, kRowCells);
  for (int i = 0; i < count; ++i) {
    // The right edge is tested against the full width, so a row cut at kRowCells ends in a middle
    // character instead of a corner.
    char c = i == 0 ? frameChars[0] : i == width_ - 1 ? frameChars[2] : frameChars[1];
    setCell(i, c, colour_);
  }
  writeRowBuffer(x_, row, count);
}

void textWindow::drawFrame() {
  if (width_ <= 0 || height_ <= 0) return;
  drawRow(y_, kFrameTop);
  for (int row = 1; row < height_ - 1; ++row) drawRow(y_ + row, kFrameMiddle);
  // A window one row high consists of its top row; without this test the bottom row would
  // overwrite it.
  if (height_ > 1) drawRow(y_ + height_ - 1, kFrameBottom);
  drawShadow(x_ + 2, y_ + height_, width_ - 1);

  vxTextVideo* video = textVideo;
  if (title_ == nullptr || video == nullptr) return;
  // The title goes out in pieces straight from its own bytes, so no length
  // of title or window needs a buffer.
  size_t length = strlen(title_);
  // Compared as signed 64-bit values because width_ - 8 is negative for a narrow window, which as
  // a size_t would be a huge limit. At width 20 a title of 12 characters fits and one of 13 is
  // shortened.
  bool shortened = static_cast<int64_t>(length) > int64_t{width_} - 8;
  const char* shown = title_;
  int shownLength = static_cast<int>(length);
  if (shortened) {
    // At width 20 the tail is 10 characters and shownLength 12. At width 10 or less the tail is
    // empty and just the two points appear. A shortened title is longer than width_ - 8, so the
    // start of the tail stays inside it.
    int tail = width_ > 10 ? width_ - 10 : 0;
    shown = title_ + length - tail;
    shownLength = 2 + tail;
  }
  // The 2 counts the blanks on both sides: width 20 with 12 shown characters starts at x_ + 3.
  int column = x_ + (width_ - (shownLength + 2)) / 2;
  video->putStringAt(" ", column, y_, titleColour_);
  if (shortened) video->putString("..", titleColour_);
  video->putString(shown, titleColour_);
  video->putString(" ", titleColour_);
}

void textWindow::printCentred(int row, const char* text, int attr) {
  // A width of 4 or less gives length 0, and writeRowBuffer then writes nothing. At width 30 a
  // text of 7 characters starts at x_ + 11.
  int length = boundedLength(text, minInt(width_ - 4, kRowCells));
  for (int i = 0; i < length; ++i) setCell(i, text[i], attr);
  writeRowBuffer(x_ + (width_ - length) / 2, row, length);
}

void textWindow::layout() {
  // An even width grows as well: 20 and 21 both become 22. promptWindow::layout computes width_
  // afresh before calling this, so showing a dialog again does not widen it further.
  width_ = (width_ + 2) & ~1;
}

textWindow::~textWindow() {
  // Within this destructor the call reaches textWindow::hide, not an override in a subclass, whose
  // part of the object is already gone.
  hide();
}

void textWindow::show() {
  // The old copy must go back before a new one is read; otherwise the new copy would contain this
  // window's own picture and the old block would be lost. layout comes before centre because
  // centring needs the final size.
  hide();
  layout();
  centre();
  vxTextVideo* video = textVideo;
  if (video == nullptr) return;
  // The screen under the window with a margin: (width + 4) x (height + 4)
  // cells, which is what allocSaveBuffer gives for two cells less a side.
  saved_ = video->allocSaveBuffer(width_ + 2, height_ + 2);
  if (saved_ != nullptr) {
    savedX_ = x_;
    savedY_ = y_;
    savedWidth_ = width_ + 4;
    savedHeight_ = height_ + 4;
    video->readRect(savedX_, savedY_, savedWidth_, savedHeight_, saved_);
  }
  drawFrame();
  // Drawn after the frame because it covers cells of the top row. The three cells, x_ + 2 to x_ +
  // 4, are the ones run tests for a click.
  if (useTextVideo) {
    video->putCharAt('[', x_ + kCloseBoxColumn, y_, colour_);
    video->putChar(kCloseBoxMark, (colour_ & 0xF0) | kCloseBoxForeground);
    video->putChar(']', colour_);
  }
}

void textWindow::hide() {
  if (saved_ == nullptr) return;
  vxTextVideo* video = textVideo;
  if (video != nullptr) video->writeRect(savedX_, savedY_, savedWidth_, savedHeight_, saved_);
  freeBlock(saved_);
  // A null saved_ marks the window as having nothing to restore, which makes a second hide, such
  // as the destructor's after run, do nothing.
  saved_ = nullptr;
}

// ---- promptWindow

promptWindow::promptWindow(int colour, const char* title, int titleColour)
    : textWindow(colour, title, titleColour), buttons_(0), lines_(0) {}

promptWindow::~promptWindow() {}

void promptWindow::layout() {
  int longest = 0;
  for (uint32_t i = 0; i < lineCount(); ++i) {
    int length = boundedLength(static_cast<const char*>(lines_.at(i)), kMaxWidth);
    if (length > longest) longest = length;
  }
  int caption = kMinCaption;
  uint32_t buttons = buttonCount();
  for (uint32_t i = 0; i < buttons; ++i) {
    int length = boundedLength(buttonAt(i)->caption_, kMaxWidth);
    if (length > caption) caption = length;
  }
  // All buttons get the width of the longest caption plus a blank on both sides. draw and
  // buttonAtCell depend on this value, so layout must run before either.
  for (uint32_t i = 0; i < buttons; ++i) buttonAt(i)->width_ = caption + 2;

  int64_t width = longest + 4;
  // The product is formed in 64 bits so that many buttons cannot overflow it before the cut to
  // kMaxWidth. Two buttons with captions of up to 8 characters need 14 * 2 + 4 = 32 cells; a
  // longest line of 30 needs 34 and wins, and the base then makes it 36. A width cut to 76 ends as
  // 78.
  int64_t forButtons = int64_t{caption + 6} * buttons + 4;
  if (forButtons > width) width = forButtons;
  width_ = static_cast<int>(width < int64_t{kMaxWidth} ? width : int64_t{kMaxWidth});
  // Two lines give height 9: text on rows 2 and 3, buttons on row 5, the bottom frame on row 8.
  height_ = static_cast<int>(lineCount()) + 7;
  textWindow::layout();
}

void promptWindow::show() {
  // The base's show calls the virtual layout, so the window geometry and button widths are ready
  // when the buttons are placed below.
  textWindow::show();
  uint32_t buttons = buttonCount();
  int row = y_ + height_ - 4;
  if (buttons == 1) {
    textButton* button = buttonAt(0);
    button->x_ = x_ + (width_ - button->width_) / 2;
    button->y_ = row;
  } else if (buttons > 1) {
    // Every button gets an equal share of the width. At width 36, two buttons have a step of 18
    // and start at x_ + 3 and x_ + 21.
    int step = width_ / static_cast<int>(buttons);
    for (uint32_t i = 0; i < buttons; ++i) {
      textButton* button = buttonAt(i);
      button->x_ = x_ + step / 4 - 1 + static_cast<int>(i) * step;
      button->y_ = row;
    }
  }
  for (uint32_t i = 0; i < buttons; ++i) buttonAt(i)->draw(i == 0 ? kButtonFocused : kButtonNormal, colour_);
  for (uint32_t i = 0; i < lineCount(); ++i) {
    printCentred(y_ + 2 + static_cast<int>(i), static_cast<const char*>(lines_.at(i)), colour_);
  }
}

uint32_t promptWindow::addButton(textButton* button) {
  if (button == nullptr) return 0;
  return buttons_.addUniquePtr(button);
}

uint32_t promptWindow::addLine(const char* text) {
  return lines_.addString(text);
}

int promptWindow::run() {
  vxEvent events;
  return run(events);
}

int promptWindow::run(vxEvent& events) {
  events.clear();
  // Taken before show, because drawing moves the cursor.
  int cursorX = textVideo != nullptr ? textVideo->x() : 0;
  int cursorY = textVideo != nullptr ? textVideo->y() : 0;
  show();
  uint32_t focus = 0;
  int result = kResultNone;
  // 0 means the dialog goes on, so a button whose code is 0 runs its callback and leaves the
  // window open.
  while (result == kResultNone) {
    int type = waitEvent(&events);
    if (type == kEventKey) {
      switch (events.key) {
        case kKeyTab:
        case kKeyNextExtended1:
        case kKeyNextExtended2:
          moveFocus(&focus, 1);
          break;
        case kKeyPreviousExtended1:
        case kKeyPreviousExtended2:
          moveFocus(&focus, -1);
          break;
        case kKeyEnter:
        case kKeySpace:
          // press returns 0 when there is no button at the index, so Enter in a window without
          // buttons does not end the run.
          result = press(focus, &focus);
          break;
        case kKeyEscape:
          result = kResultCancel;
          break;
        default:
          break;
      }
    } else if (type == kEventMouse && (events.buttons & kMouseButton1) != 0) {
      bool onCloseBox = events.y == y_ && events.x >= x_ + kCloseBoxColumn && events.x <= x_ + kCloseBoxColumn + 2;
      // A miss comes back as the button count, which the comparison below rejects; this also
      // covers a window without buttons.
      uint32_t hit = buttonAtCell(events.x, events.y);
      if (onCloseBox) {
        result = kResultCancel;
      } else if (hit < buttonCount()) {
        result = press(hit, &focus);
      }
    }
  }
  hide();
  if (textVideo != nullptr) textVideo->gotoXY(cursorX, cursorY);
  // Inside the loop a cancel needs a value other than 0 to stop it; callers get 0 instead.
  // askAnswer relies on this and treats kResultNone as the cancel answer.
  return result == kResultCancel ? kResultNone : result;
}

textButton* promptWindow::buttonAt(uint32_t index) {
  // The list hands out the address of its stored element, and that element is itself a pointer,
  // hence the copy out of it.
  const void* item = buttons_.at(index);
  if (item == nullptr) return nullptr;
  void* pointer = nullptr;
  memcpy(&pointer, item, sizeof pointer);
  return static_cast<textButton*>(pointer);
}

int promptWindow::press(uint32_t index, uint32_t* focus) {
  textButton* button = buttonAt(index);
  if (button == nullptr) return kResultNone;
  if (index != *focus) {
    textButton* previous = buttonAt(*focus);
    if (previous != nullptr) previous->draw(kButtonNormal, colour_);
    *focus = index;
  }
  button->draw(kButtonPressed, colour_);
  button->draw(kButtonFocused, colour_);
  // Read before the callback runs, so the returned code does not depend on what the callback does
  // with the button.
  int code = button->resultCode_;
  if (button->callback_ != nullptr) button->callback_(button);
  return code;
}

void promptWindow::moveFocus(uint32_t* focus, int step) {
  uint32_t buttons = buttonCount();
  if (buttons < 2) return;
  // Adding the count before subtracting keeps the unsigned value from wrapping below 0: with three
  // buttons, back from 0 gives (0 + 3 - 1) % 3 = 2. The early return above also rules out a
  // division by 0.
  uint32_t next = step > 0 ? (*focus + 1) % buttons : (*focus + buttons - 1) % buttons;
  buttonAt(*focus)->draw(kButtonNormal, colour_);
  buttonAt(next)->draw(kButtonFocused, colour_);
  *focus = next;
}

uint32_t promptWindow::buttonAtCell(int x, int y) {
  uint32_t buttons = buttonCount();
  for (uint32_t i = 0; i < buttons; ++i) {
    textButton* button = buttonAt(i);
    // The right end is exclusive: a button at column 23 with width 10 covers columns 23 to 32.
    if (button->y_ == y && x >= button->x_ && int64_t{x} < int64_t{button->x_} + button->width_) return i;
  }
  return buttons;
}

// ---- dialogs

namespace {

// Ties an offered flag to its caption and to the code its button ends the run with. Yes and Ok
// share a code, as do Cancel and No, so the code alone does not tell which was pressed.
struct AskButton {
  int flag;
  int message;
  int resultCode;
};

// The order in which the buttons appear.
const AskButton kAskButtons[] = {
    {kAskYes, kMsgYes, kResultAccept},
    {kAskOk, kMsgOk, kResultAccept},
    {kAskCancel, kMsgCancel, kResultCancel},
    {kAskNo, kMsgNo, kResultCancel},
    {kAskYesToAll, kMsgYesToAll, kResultYesToAll},
    {kAskNoToAll, kMsgNoToAll, kResultNoToAll},
};
const int kAskButtonCount = sizeof kAskButtons / sizeof kAskButtons[0];

// The flag bit that a run's result stands for among the flags offered.
int askAnswer(int flags, int result) {
  switch (result) {
    case kResultAccept:
      return (flags & kAskOk) != 0 ? kAskOk : flags & kAskYes;
    case kResultNone:
      return (flags & kAskCancel) != 0 ? kAskCancel : flags & kAskNo;
    case kResultYesToAll:
      return flags & kAskYesToAll;
    case kResultNoToAll:
      return flags & kAskNoToAll;
    default:
      return 0;
  }
}

// Adds every line of the null-ended array (none for null); false when one
// could not be stored.
bool addLines(promptWindow* window, const char* const* lines) {
  for (; lines != nullptr && *lines != nullptr; ++lines) {
    if (window->addLine(*lines) == 0) return false;
  }
  return true;
}

}  // namespace

int runAskDialog(int flags, const char* title, const char* const* lines, vxEvent& events) {
  textButton* buttons[kAskButtonCount] = {};
  int made = 0;
  int answer = 0;
  {
    // The inner block destroys the window before the buttons are deleted, since the window holds
    // plain pointers to them.
    promptWindow window(kAskWindowColour, title, kAskTitleColour);
    bool ready = addLines(&window, lines);
    for (const AskButton& offer : kAskButtons) {
      if ((flags & offer.flag) == 0) continue;
      textButton* button = new textButton(coreMessage(offer.message), kAskButtonColour, offer.resultCode, nullptr);
      // Recorded before the checks, so a button that could not be added is still deleted at the
      // end. After a failure the loop goes on, but the dialog is not run and the answer stays 0.
      buttons[made++] = button;
      if (button == nullptr || button->caption() == nullptr || window.addButton(button) == 0) ready = false;
    }
    if (ready) answer = askAnswer(flags, window.run(events));
  }
  for (int i = 0; i < made; ++i) delete buttons[i];
  return answer;
}

int runAskDialog(int flags, const char* title, const char* const* lines) {
  vxEvent events;
  return runAskDialog(flags, title, lines, events);
}

promptWindow* showMessageWindow(const char* const* lines) {
  promptWindow* window = new promptWindow(kMessageWindowColour, nullptr, 0);
  if (window == nullptr) return nullptr;
  if (!addLines(window, lines)) {
    delete window;
    return nullptr;
  }
  window->show();
  return window;
}

void closeMessageWindow(promptWindow* window) {
  if (window == nullptr) return;
  // Called while the object is still complete, so an override of hide would run; the destructor's
  // own hide then finds nothing left to restore.
  window->hide();
  delete window;
}
