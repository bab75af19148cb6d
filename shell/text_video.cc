/*
 * Keeps a cursor, an attribute and an update depth for a cell screen, while the one device here
 * turns output into plain text on standard output. Coloured text runs from print through
 * writeColoured, putPiece and putString to the device; cell blocks run from writeRect through
 * writeBlock to writeRow. Most output paths consult the global outputMode when called, so a change
 * takes effect at once, even on an existing screen. createVideo installs the screen, and
 * closeVideo resets it without deleting it. The wait functions poll an event record and are
 * independent of the screen.
 */
#include "text_video.h"

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "file_io.h"
#include "memory.h"

vxTextVideo* textVideo = nullptr;
int outputMode = kOutputTerminal;
int useTextVideo = 1;

namespace {

const unsigned char kBlank = 32;
const unsigned char kNormalAttribute = 7;
const int kCreatedAttribute = 3;
const uint32_t kPollPauseMs = 100;

bool quiet() {
  return outputMode == kOutputQuiet;
}

// The bytes of w x h cells, or false when the size is negative or the
// block could not be addressed.
bool cellBytes(int64_t w, int64_t h, size_t* bytes) {
  if (w < 0 || h < 0) return false;
  // The product cannot wrap: the largest sides passed in are INT_MAX + 2, and their product
  // doubled is just above 2^63. The check below therefore matters only where size_t is narrower
  // than 64 bits.
  uint64_t total = static_cast<uint64_t>(w) * static_cast<uint64_t>(h) * 2;
  if (total > SIZE_MAX) return false;
  *bytes = static_cast<size_t>(total);
  return true;
}

// putString takes NUL-terminated text, so a piece of a coloured line goes
// out through a bounded copy: a long piece in several parts of the same
// attribute, an empty one as one empty string.
void putPiece(vxTextVideo* video, const char* text, size_t length, int attr) {
  char piece[256];
  do {
    // One byte is kept for the NUL, so 600 bytes go out as 255, 255 and 90.
    size_t n = length < sizeof piece - 1 ? length : sizeof piece - 1;
    memcpy(piece, text, n);
    piece[n] = 0;
    video->putString(piece, attr);
    text += n;
    length -= n;
  } while (length > 0);
}

}  // namespace

// ---- vxTextVideo

void vxTextVideo::setCursor(int x, int y) {}
void vxTextVideo::restoreState(int savedState) {}
void vxTextVideo::flush() {}
void vxTextVideo::hold() {}

vxTextVideo::~vxTextVideo() {}

unsigned char* vxTextVideo::allocSaveBuffer(int w, int h) {
  size_t bytes = 0;
  // The sign is tested before the border is added, because a width of -1 would become 1 and pass
  // cellBytes. Widening first keeps INT_MAX + 2 from overflowing. An 80 x 25 request takes 82 * 27
  // * 2 = 4428 bytes.
  if (w < 0 || h < 0 || !cellBytes(int64_t{w} + 2, int64_t{h} + 2, &bytes)) return nullptr;
  return static_cast<unsigned char*>(allocZeroed(bytes));
}

int vxTextVideo::x() { return x_; }
int vxTextVideo::y() { return y_; }
int vxTextVideo::height() { return height_; }
int vxTextVideo::width() { return width_; }
int vxTextVideo::attribute() { return attribute_; }

void vxTextVideo::setAttribute(int attr) {
  attribute_ = attr;
}

void vxTextVideo::setForeground(int foreground) {
  // The value is not masked, so it must lie in 0 to 15 or it spills into the background bits. With
  // attribute 0x17, foreground 4 gives 0x14.
  attribute_ = (attribute_ & 0xF0) | foreground;
}

void vxTextVideo::setBackground(int background) {
  attribute_ = static_cast<int>(static_cast<unsigned>(background) << 4) | (attribute_ & 0x0F);
}

void vxTextVideo::setX(int value) {
  x_ = value;
  toCursor();
}

void vxTextVideo::setY(int value) {
  y_ = value;
  toCursor();
}

void vxTextVideo::gotoXY(int x, int y) {
  x_ = x;
  y_ = y;
  toCursor();
}

void vxTextVideo::putChar(char c, int attr) {
  putChars(c, 1, attr);
}

void vxTextVideo::putCharAt(char c, int x, int y, int attr) {
  gotoXY(x, y);
  putChars(c, 1, attr);
}

void vxTextVideo::putChars(char c, int count, int attr) {
  advanceX(count);
}

void vxTextVideo::putCharsAt(char c, int x, int y, int count, int attr) {
  gotoXY(x, y);
  putChars(c, count, attr);
}

void vxTextVideo::putString(const char* s, int attr) {
  if (quiet() || s == nullptr) return;
  for (; *s != 0; ++s) putChars(*s, 1, attr);
}

void vxTextVideo::putStringAt(const char* s, int x, int y, int attr) {
  gotoXY(x, y);
  putString(s, attr);
}

unsigned short vxTextVideo::charAt(int x, int y) {
  if (quiet()) return 0;
  // The cell starts at zero because readRect may copy nothing, for instance outside the screen. A
  // blank cell of the shadow buffer, 32 with attribute 7, reads as 0x0720.
  unsigned char cell[2] = {0, 0};
  readRect(x, y, 1, 1, cell);
  return static_cast<unsigned short>(cell[0] | cell[1] << 8);
}

void vxTextVideo::readRect(int x, int y, int w, int h, unsigned char* cells) {
  size_t bytes = 0;
  if (quiet() || cells == nullptr || !cellBytes(w, h, &bytes)) return;
  memset(cells, 0, bytes);
}

void vxTextVideo::writeRect(int x, int y, int w, int h, const unsigned char* cells) {
  if (quiet()) return;
  gotoXY(x, y);
  writeBlock(cells, w, h);
}

void vxTextVideo::endUpdate() {
  if (updateDepth_ > 0) --updateDepth_;
  if (updateDepth_ == 0) flush();
}

void vxTextVideo::beginUpdate() {
  // hold runs while the depth is still 0, before positions stop going to setCursor.
  if (updateDepth_ == 0) hold();
  ++updateDepth_;
}

void vxTextVideo::clearRect(int x, int y, int w, int h, int attr) {}
void vxTextVideo::releaseDevice() {}

void vxTextVideo::writeColoured(const char* s, int attr) {
  if (quiet() || s == nullptr || *s == 0) return;
  int pieceAttr = attr;
  for (;;) {
    // With attr 7, the bytes "ab", 0x01, 0x1E, "cd" give "ab" in 7 and "cd" in 0x1E. An attribute
    // byte equal to the escape is taken as an attribute, since both bytes are skipped together.
    const char* end = strchr(s, kColourEscape);
    if (end == nullptr) {
      putPiece(this, s, strlen(s), pieceAttr);
      return;
    }
    putPiece(this, s, static_cast<size_t>(end - s), pieceAttr);
    // An escape without its attribute byte, or one that ends the text,
    // ends the output.
    if (end[1] == 0 || end[2] == 0) return;
    // The cast keeps attributes from 0x80 up positive where char is signed: 0x9E becomes 158.
    pieceAttr = static_cast<unsigned char>(end[1]);
    s = end + 2;
  }
}

void vxTextVideo::print(const char* s, int attr) {
  printState_ = 0;
  if (s != nullptr) writeColoured(s, attr);
}

void vxTextVideo::newLine(int flag, int attr) {
  x_ = 0;
  if (outputMode < kOutputQuiet) clearRect(0, 0, width_, height_, attr);
}

void vxTextVideo::beginLine(int attr) {}

void vxTextVideo::setHeight(int h) {
  height_ = h;
  if (y_ >= h) --y_;
}

void vxTextVideo::writeRow(const unsigned char* cells, int w) {}

void vxTextVideo::writeBlock(const unsigned char* cells, int w, int h) {
  size_t rowBytes = 0;
  if (quiet() || !cellBytes(w, 1, &rowBytes)) return;
  int startX = x_;
  for (int row = 0; row < h; ++row) {
    // writeRow may move x, so each row starts again from the saved column. Afterwards y is h rows
    // lower, and setCursor has not been called for it.
    x_ = startX;
    writeRow(cells, w);
    ++y_;
    // The pointer advances only between rows and only when non-null, so a null block reaches
    // writeRow as null for every row.
    if (row + 1 < h && cells != nullptr) cells += rowBytes;
  }
}

void vxTextVideo::advanceX(int count) {
  // Wraps instead of overflowing: a long quiet run never resets x.
  x_ = static_cast<int>(static_cast<unsigned>(x_) + static_cast<unsigned>(count));
}

void vxTextVideo::toCursor() {
  if (updateDepth_ == 0) setCursor(x_, y_);
}

// ---- vxCursesVideo

vxCursesVideo::vxCursesVideo() {
  x_ = 0;
  y_ = 0;
  width_ = kColumns;
  height_ = kRows;
  if (outputMode != kOutputQuiet) outputMode = kOutputTerminal;
  shadow_ = static_cast<unsigned char*>(allocZeroed(kColumns * kRows * 2));
  // Without the shadow buffer the screen still prints; only readRect depends on it.
  if (shadow_ == nullptr) return;
  for (int i = 0; i < kColumns * kRows; ++i) {
    shadow_[2 * i] = kBlank;
    shadow_[2 * i + 1] = kNormalAttribute;
  }
}

vxCursesVideo::~vxCursesVideo() {
  freeBlock(shadow_);
#ifdef VEXOR_SCANNER_BUILD
  // The console scanner leaves the shell's prompt on a line of its own.
  fputc('\n', stdout);
#endif
  // Nothing may stay in the stdio buffer: a process forked later would
  // print it a second time.
  fflush(stdout);
}

void vxCursesVideo::setCursor(int x, int y) {
  x_ = x;
  y_ = y;
}

void vxCursesVideo::restoreState(int savedState) {}
void vxCursesVideo::flush() {}
void vxCursesVideo::hold() {}

void vxCursesVideo::putChars(char c, int count, int attr) {
  // The column advances before the quiet test, so position tracking continues while nothing is
  // printed.
  advanceX(count);
  if (quiet()) return;
  for (int i = 0; i < count; ++i) putchar(static_cast<unsigned char>(c));
}

void vxCursesVideo::putString(const char* s, int attr) {
  if (s == nullptr) return;
  size_t length = strlen(s);
  // The whole string goes out in one write instead of byte by byte through putChars as in the
  // base.
  if (!quiet()) fwrite(s, 1, length, stdout);
  advanceX(static_cast<int>(length));
}

void vxCursesVideo::readRect(int x, int y, int w, int h, unsigned char* cells) {
  size_t bytes = 0;
  if (shadow_ == nullptr || cells == nullptr || !cellBytes(w, h, &bytes)) return;
  // Clip to the screen in 64 bits, so that no far-off rectangle overflows.
  const int64_t columns = kColumns;
  const int64_t rows = kRows;
  int64_t left = x < 0 ? 0 : x;
  int64_t right = int64_t{x} + w < columns ? int64_t{x} + w : columns;
  int64_t top = y < 0 ? 0 : y;
  int64_t bottom = int64_t{y} + h < rows ? int64_t{y} + h : rows;
  // Needed before the copy: a negative right - left would turn into a huge size_t. Rows need no
  // such test, as the loop simply does not run.
  if (left >= right) return;
  for (int64_t row = top; row < bottom; ++row) {
    // The offset uses the caller's full width, so clipped cells keep their place. For x = -2 and w
    // = 5, columns 0 to 2 are copied to cells 2 to 4 of each row.
    size_t to = static_cast<size_t>(((row - y) * w + (left - x)) * 2);
    size_t from = static_cast<size_t>((row * columns + left) * 2);
    memcpy(cells + to, shadow_ + from, static_cast<size_t>((right - left) * 2));
  }
}

void vxCursesVideo::clearRect(int x, int y, int w, int h, int attr) {
  x_ = 0;
  if (quiet()) return;
  putchar('\n');
  // Makes the line appear at once even when standard output is a pipe or file, where a newline
  // alone does not flush stdio.
  fflush(stdout);
}

void vxCursesVideo::releaseDevice() {}
void vxCursesVideo::beginLine(int attr) {}
void vxCursesVideo::writeRow(const unsigned char* cells, int w) {}

// ---- vxEvent

int vxEvent::pollMouse() { return 0; }
int vxEvent::pollKey() { return 0; }
vxEvent::~vxEvent() {}

void vxEvent::clear() {
  type = kEventNone;
  key = 0;
  x = 0;
  y = 0;
  buttons = 0;
  spare[0] = 0;
  spare[1] = 0;
}

// ---- free functions

int createVideo() {
  delete textVideo;
  textVideo = new vxCursesVideo;
  if (textVideo != nullptr) textVideo->setAttribute(kCreatedAttribute);
  return 0;
}

void closeVideo(vxTextVideo* video) {
  if (video == nullptr) return;
  if (!quiet()) {
    if (useTextVideo) {
      video->endUpdate();
      // Positions stored during an update never reached setCursor, so the current one is sent
      // again. This works only if endUpdate closed the outermost update.
      video->gotoXY(video->x_, video->y_);
      video->restoreState(video->savedState_);
      video->attribute_ = kNormalAttribute;
      video->beginLine(kNormalAttribute);
      // Must come before the size is zeroed, since newLine passes width and height to clearRect.
      // On vxCursesVideo this prints the final line end.
      video->newLine(1, kNormalAttribute);
    } else {
      video->releaseDevice();
      video->endUpdate();
      video->restoreState(video->savedState_);
      video->gotoXY(0, 0);
    }
  }
  video->x_ = 0;
  video->y_ = 0;
  video->width_ = 0;
  video->height_ = 0;
  video->printState_ = 0;
}

// Keys are polled first, and the mouse only when no key was taken. The poll that succeeds must set
// type itself, as clear left it at kEventNone.
int waitEvent(vxEvent* event) {
  event->clear();
  while (!event->pollKey() && !event->pollMouse()) sleepMs(kPollPauseMs);
  return event->type;
}

// Other events are dropped: the next waitEvent clears the record before polling again.
int waitKey(vxEvent* event) {
  while (waitEvent(event) != kEventKey) sleepMs(kPollPauseMs);
  return event->key;
}

int waitKey() {
  vxEvent event;
  return waitKey(&event);
}
