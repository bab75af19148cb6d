// The character-cell screen of both programs and its input record.
//
// vxTextVideo is the screen interface: a cursor, a current colour attribute
// (foreground in bits 0-3, background in bits 4-7) and rectangular cell
// operations, with base behaviour that a device class overrides in part.
// vxCursesVideo, the only device, is an 80 x 25 screen that prints plain text
// on standard output (through stdio, flushed at every line end), without
// cursor addressing and without colours. A cell is 2 bytes: the character,
// then its attribute.
//
// textVideo is the process's screen; the program that calls createVideo owns
// it, deletes it itself and then sets outputMode to kOutputQuiet. Buffers from
// allocSaveBuffer belong to the caller (freeBlock or delete[]). No output call
// reports failure; when the screen cannot be allocated textVideo stays null
// and every user skips the screen. Single-threaded; nothing is locked.
#ifndef VEXOR_SHELL_TEXT_VIDEO_H
#define VEXOR_SHELL_TEXT_VIDEO_H

// Values of outputMode. Nothing sets kOutputImmediate; the message output
// tests for it.
enum OutputMode {
  kOutputImmediate = 0,
  kOutputTerminal = 1,  // the initial value
  kOutputQuiet = 2,     // nothing reaches the screen
};

// Inside a line, this byte and the attribute byte after it select the colour
// of the text that follows; neither is printed.
enum { kColourEscape = 0x01 };

class vxTextVideo;

extern vxTextVideo* textVideo;  // the process's screen, or null
extern int outputMode;          // an OutputMode value
extern int useTextVideo;        // 1: output goes through textVideo, not the console hooks

// In the operations below, "quiet" means outputMode is kOutputQuiet, and
// "through the cursor" means that setCursor(x, y) follows, but only outside
// an update (beginUpdate ... endUpdate). The virtual operations are declared
// in their fixed slot order; the destructor is virtual so that a program's own
// screen class can add to it.
class vxTextVideo {
 public:
  vxTextVideo() = default;

  // Device hooks; the base does nothing.
  virtual void setCursor(int x, int y);
  virtual void restoreState(int savedState);
  virtual void flush();
  virtual void hold();

  virtual ~vxTextVideo();

  // A zero-filled block of (w + 2) x (h + 2) cells; null on failure or for a
  // negative size.
  virtual unsigned char* allocSaveBuffer(int w, int h);

  virtual int x();
  virtual int y();
  virtual int height();
  virtual int width();
  virtual int attribute();
  virtual void setAttribute(int attr);
  virtual void setForeground(int foreground);  // keeps the background
  virtual void setBackground(int background);  // keeps the foreground
  // Store the position, then through the cursor.
  virtual void setX(int value);
  virtual void setY(int value);
  virtual void gotoXY(int x, int y);

  virtual void putChar(char c, int attr);
  virtual void putCharAt(char c, int x, int y, int attr);
  // The base only advances x by count.
  virtual void putChars(char c, int count, int attr);
  virtual void putCharsAt(char c, int x, int y, int count, int attr);
  // The base puts each byte through putChars unless quiet.
  virtual void putString(const char* s, int attr);
  virtual void putStringAt(const char* s, int x, int y, int attr);

  // The cell at (x, y) as character | attribute << 8; 0 when quiet or when
  // the cell cannot be read.
  virtual unsigned short charAt(int x, int y);
  // Copies the w x h rectangle at (x, y) into cells (w x h cells, row by
  // row). The base gives zero cells unless quiet.
  virtual void readRect(int x, int y, int w, int h, unsigned char* cells);
  // Unless quiet, goes to (x, y) and hands the cells to writeBlock.
  virtual void writeRect(int x, int y, int w, int h, const unsigned char* cells);

  // Updates nest; hold is called when the outermost one begins, flush when
  // it ends (and by every endUpdate outside an update).
  virtual void endUpdate();
  virtual void beginUpdate();

  virtual void clearRect(int x, int y, int w, int h, int attr);  // base: nothing
  virtual void releaseDevice();                                   // base: nothing

  // Puts s through putString piece by piece, cut at the colour escapes: the
  // text before the first escape with attr, each later piece (also an empty
  // one) with the attribute byte of its escape. Stops where an escape or its
  // attribute byte ends s. Nothing when quiet or s is empty.
  virtual void writeColoured(const char* s, int attr);
  // writeColoured unless s is null.
  virtual void print(const char* s, int attr);
  // Column 0, and unless quiet a clearRect of the whole screen (which is the
  // line end on a line printer).
  virtual void newLine(int flag, int attr);
  virtual void beginLine(int attr);  // base: nothing
  // When the cursor row is not above the new height, it moves up one row.
  virtual void setHeight(int h);
  virtual void writeRow(const unsigned char* cells, int w);  // base: nothing
  // Unless quiet, hands h rows of w cells to writeRow, each from the starting
  // column and one row lower than the one before.
  virtual void writeBlock(const unsigned char* cells, int w, int h);

 protected:
  // Moves x by count without going through the cursor.
  void advanceX(int count);

  int x_ = 0;
  int y_ = 0;
  int width_ = 0;
  int height_ = 0;
  int attribute_ = 0;
  int updateDepth_ = 0;
  int savedState_ = 0;  // handed to restoreState on close; nothing sets it
  int printState_ = 0;  // cleared by print and closeVideo, read by nothing

 private:
  friend void closeVideo(vxTextVideo* video);
  void toCursor();  // "through the cursor"
};

// The 80 x 25 line-printer screen. Its shadow buffer keeps the blank cells
// it starts with (readRect reads them); a failed allocation of it leaves
// every cell unreadable.
class vxCursesVideo : public vxTextVideo {
 public:
  enum { kColumns = 80, kRows = 25 };

  // Forces outputMode to kOutputTerminal unless it is kOutputQuiet.
  vxCursesVideo();
  ~vxCursesVideo() override;
  vxCursesVideo(const vxCursesVideo&) = delete;
  vxCursesVideo& operator=(const vxCursesVideo&) = delete;

  void setCursor(int x, int y) override;  // stores the position
  void restoreState(int savedState) override;
  void flush() override;
  void hold() override;
  // Advances x; unless quiet, prints c count times.
  void putChars(char c, int count, int attr) override;
  // Unless quiet, prints s; advances x by its length also when quiet.
  void putString(const char* s, int attr) override;
  // Copies the part of the rectangle that lies inside the screen; the cells
  // outside it are left as they are.
  void readRect(int x, int y, int w, int h, unsigned char* cells) override;
  // Column 0 and, unless quiet, a line end.
  void clearRect(int x, int y, int w, int h, int attr) override;
  void releaseDevice() override;
  void beginLine(int attr) override;
  void writeRow(const unsigned char* cells, int w) override;

 private:
  unsigned char* shadow_ = nullptr;  // kColumns x kRows cells, or null
};

enum EventType { kEventNone = 0, kEventMouse = 1, kEventKey = 2 };

// One keyboard or mouse event. The polls fill the record and return non-zero
// when they took an event; this system has no input source, so the base
// polls never do.
class vxEvent {
 public:
  virtual int pollMouse();
  virtual int pollKey();
  virtual ~vxEvent();
  // Zeroes every field.
  virtual void clear();

  int type = kEventNone;  // an EventType
  int key = 0;
  int x = 0;
  int y = 0;
  int buttons = 0;
  int spare[2] = {0, 0};
};

// Creates the process's vxCursesVideo in textVideo (replacing and deleting
// one that is already there) with attribute 3; textVideo is null when the
// allocation fails. Returns 0.
int createVideo();
// Puts the screen back into its state before use and zeroes its position and
// size; the object stays. A null video is ignored.
void closeVideo(vxTextVideo* video);
// Clears the event, then polls key and mouse until one of them takes an
// event, sleeping 100 ms after every empty pass; returns the event type.
// REQUIRES: an input source, or it waits without end.
int waitEvent(vxEvent* event);
// Waits on the event until a key arrives (100 ms after every other event) and
// returns its key code. Without an argument, on a plain vxEvent.
// REQUIRES: an input source, or it waits without end.
int waitKey(vxEvent* event);
int waitKey();

#endif
