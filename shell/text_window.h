// Framed text windows with push buttons, drawn on the process's screen
// (textVideo), and the modal question dialog built from them.
//
// A window draws only while it is shown: show saves the screen under it and
// a margin, hide puts that back and frees the copy (the destructor hides
// too). Every drawing call goes through textVideo and is skipped when there
// is none; with vxCursesVideo, whose rows print nothing, only the title, the
// close box and the buttons reach standard output. A window does not own its
// title or its buttons; it owns copies of its lines. A dialog ends only
// through events (waitEvent), which this system's plain vxEvent never
// delivers, so the dialogs also take the event record to poll. Failures are return
// values: null or 0 when memory runs out. Single-threaded.
#ifndef VEXOR_SHELL_TEXT_WINDOW_H
#define VEXOR_SHELL_TEXT_WINDOW_H

#include <stdint.h>

#include "list.h"

class vxEvent;

// Flag bits of runAskDialog: the buttons offered and the answer given.
enum AskFlag {
  kAskCancel = 1,
  kAskNo = 2,
  kAskYes = 4,
  kAskOk = 8,
  kAskYesToAll = 16,
  kAskNoToAll = 32,
};

// The key codes a dialog reacts to; others are ignored.
enum DialogKey {
  kKeyTab = 9,
  kKeyEnter = 13,
  kKeyEscape = 27,
  kKeySpace = 32,
  kKeyNextExtended1 = 1101,  // extended codes that move the focus on, like Tab
  kKeyNextExtended2 = 1122,
  kKeyPreviousExtended1 = 1039,  // extended codes that move it back
  kKeyPreviousExtended2 = 1099,
};

// Result codes of a button and of promptWindow::run: a button's code ends
// the run unless it is 0; kResultCancel ends it as 0.
enum DialogResult {
  kResultNone = 0,
  kResultYesToAll = 1,
  kResultNoToAll = 2,
  kResultAccept = 13,
  kResultCancel = 27,
};

enum ButtonState { kButtonFocused = 0, kButtonNormal = 1, kButtonPressed = 2 };

class textButton;
typedef void (*textButtonCallback)(textButton* button);

// A push button. Its place and width are set by the window that shows it.
class textButton {
 public:
  // Keeps a copy of the caption (a null caption, or one that could not be
  // copied, draws as no text) and calls the callback, when not null, on
  // every press.
  textButton(const char* caption, int colour, int resultCode, textButtonCallback callback);
  virtual ~textButton();
  textButton(const textButton&) = delete;
  textButton& operator=(const textButton&) = delete;

  // Focused and normal: the button's width of blanks with the caption
  // centred on them, in the button colour (focused: white foreground).
  // Pressed: the caption one column right and one row down, over blanks in
  // the shadow colour of the window.
  virtual void draw(int state, int windowColour);

  int x() const { return x_; }
  int y() const { return y_; }
  int colour() const { return colour_; }
  int resultCode() const { return resultCode_; }
  int width() const { return width_; }
  const char* caption() const { return caption_; }
  textButtonCallback callback() const { return callback_; }

 private:
  friend class promptWindow;

  int x_ = 0;
  int y_ = 0;
  int colour_;
  int resultCode_;
  int width_ = 0;
  char* caption_ = nullptr;  // owned
  textButtonCallback callback_;
};

// A frame with a title. The base sizes itself only by making its width
// even; subclasses set width and height in layout.
class textWindow {
 public:
  // A title colour of 0 means the window colour. The title is not copied:
  // it must outlive the window (or be null).
  textWindow(int colour, const char* title, int titleColour);
  textWindow(const textWindow&) = delete;
  textWindow& operator=(const textWindow&) = delete;

  // Places the window in the middle of the screen; without a screen the
  // position stays.
  virtual void centre();
  // The shadow along the bottom edge: nothing is drawn.
  virtual void drawShadow(int x, int y, int length);
  // One frame row at screen row `row` from three frame characters, in the
  // window colour. A row is cut at the shared row buffer's 128 cells.
  virtual void drawRow(int row, const char* frameChars);
  // Every frame row, then the title centred on the top row between two
  // blanks in the title colour; a title longer than width - 8 shows as ".."
  // and its last width - 10 characters.
  virtual void drawFrame();
  // The text centred on screen row `row`, cut to the inside of the frame
  // (width - 4 characters).
  virtual void printCentred(int row, const char* text, int attr);
  // Makes the width even: (width + 2) with the lowest bit cleared.
  virtual void layout();
  // Hides the window.
  virtual ~textWindow();
  // layout, centre, save the screen under the window and a margin of two
  // cells right and below, drawFrame, and with useTextVideo the close box at
  // column x + 2 of the top row. Showing a shown window hides it first.
  // Without memory for the saved screen the window is still drawn, and hide
  // has nothing to put back.
  virtual void show();
  // Writes the saved screen back and frees it; nothing when not shown.
  virtual void hide();

  const char* title() const { return title_; }
  int x() const { return x_; }
  int y() const { return y_; }
  int width() const { return width_; }
  int height() const { return height_; }
  int colour() const { return colour_; }
  int titleColour() const { return titleColour_; }

 protected:
  const char* title_;
  unsigned char* saved_ = nullptr;  // the screen under the shown window
  int x_ = 0;
  int y_ = 0;
  int width_ = 0;
  int height_ = 0;
  int colour_;
  int titleColour_;

 private:
  // The rectangle saved_ holds, which hide writes back whatever the
  // geometry has become since.
  int savedX_ = 0;
  int savedY_ = 0;
  int savedWidth_ = 0;
  int savedHeight_ = 0;
};

// A window with lines of text and a row of buttons, run as a modal dialog.
class promptWindow : public textWindow {
 public:
  enum { kMaxWidth = 76, kMinCaption = 8 };

  promptWindow(int colour, const char* title, int titleColour);
  ~promptWindow() override;

  // Width = longest line + 4, at least (c + 6) x buttons + 4 and at most 76,
  // with c the longest caption but at least 8 (a caption longer than 76
  // counts as 76); every button c + 2 wide; height = lines + 7; then the
  // base makes the width even.
  void layout() override;
  // The base's show, then the buttons on row y + height - 4 (one centred,
  // several spread over the width, the first focused) and the lines from
  // row y + 2, each centred.
  void show() override;

  // Adds a button that is not in the window yet; the caller keeps it and
  // must keep it alive while the window is shown. The button count, or 0
  // when it was not added (null, present already, no memory).
  virtual uint32_t addButton(textButton* button);
  // Adds a copy of the line: the line count, or 0 (null, no memory).
  virtual uint32_t addLine(const char* text);
  // run on a plain event record (which never delivers anything).
  virtual int run();

  // Shows the window and handles the events of the record until one ends
  // the run: Tab and kKeyNextExtended* move the focus to the next button,
  // kKeyPreviousExtended* to the one before (both wrapping), Enter and
  // Space press the focused button, Esc cancels; mouse button 1 cancels on
  // the close box and presses a button it hits. A press draws the button
  // pressed and then focused, calls its callback and ends the run with its
  // code unless that is 0. Hides the window, puts the cursor back and
  // returns the code, 0 for kResultCancel.
  int run(vxEvent& events);

  uint32_t buttonCount() { return buttons_.count(); }
  // The button at the index, or null.
  textButton* buttonAt(uint32_t index);
  uint32_t lineCount() { return lines_.count(); }

 private:
  // Draws the press of the button at the index, which becomes focused; its
  // result code.
  int press(uint32_t index, uint32_t* focus);
  // Moves the focus by step (+1 or -1) with wrapping.
  void moveFocus(uint32_t* focus, int step);
  // The index of the button at the screen cell, or the button count.
  uint32_t buttonAtCell(int x, int y);

  vxPointerList buttons_;  // textButton pointers, not owned
  vxStringList lines_;
};

// Asks a question: a window of colour 48 (title colour 15) with the lines of
// the null-ended array and a button for each flag bit offered, in the order
// Yes, Ok, Cancel, No, Yes to all, No to all, captions from the message
// table. The answer as a flag bit: Yes or Ok gives kAskOk when offered, else
// kAskYes; Cancel, No, Esc and the close box give kAskCancel when offered,
// else kAskNo; the two "to all" buttons their own bits. 0 when the answer is
// not among the flags offered or memory ran out. Without events, waits on a
// plain record, which never ends.
int runAskDialog(int flags, const char* title, const char* const* lines, vxEvent& events);
int runAskDialog(int flags, const char* title, const char* const* lines);

// A shown window of colour 79 without title or buttons, holding the lines of
// the null-ended array; the caller owns it (closeMessageWindow). Null when
// memory ran out.
promptWindow* showMessageWindow(const char* const* lines);
// Hides and deletes the window; null is ignored.
void closeMessageWindow(promptWindow* window);

#endif
