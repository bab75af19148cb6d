// A buffered stream over a file or over a block of memory.
//
// Read streams deliver bytes, lines and blocks of a file opened read-only,
// or of a memory block that the caller lends (nothing is opened then). Write
// streams collect bytes in the buffer and write it out whenever it is full
// and at close. The stream is made by open and released by close, which
// deletes it; a lent buffer stays the caller's. The descriptor counts against
// the budget of file_io.h. Failures are null or -1; nothing is printed.
//
// A read error counts as the end. Once the end is reached nothing more is
// read, also when the file grows, until a successful seek. A write error
// sticks: every later write and the close report -1.
#ifndef VEXOR_SHELL_BUFFERED_FILE_H
#define VEXOR_SHELL_BUFFERED_FILE_H

#include <stdint.h>

class BufferedFile {
 public:
  enum { kDefaultBufferSize = 16384 };

  // A new stream, or null. With bufferSize 0 the stream has a buffer of
  // kDefaultBufferSize bytes of its own; otherwise memoryBlock (bufferSize
  // bytes, still the caller's) is the buffer. writeMode creates or truncates
  // the path. A read stream with a lent block delivers that block and opens
  // nothing; without one it opens the path read-only.
  static BufferedFile* open(const char* path, int writeMode, void* memoryBlock, int bufferSize);

  // The next byte (0-255), or -1 at the end and in write mode.
  int getChar();
  // Skips CR and LF, then copies bytes up to CR, LF, the end or maximum
  // bytes; the line end that stops it is consumed but not stored. A NUL
  // follows the bytes. Returns their count, 0 at the end.
  // REQUIRES: buffer holds maximum + 1 bytes.
  int readLine(char* buffer, int maximum);
  // Copies bytes up to and including the next LF, stopping also at the end
  // or after maximum bytes; a NUL follows. Returns the count.
  // REQUIRES: buffer holds maximum + 1 bytes.
  int readLineKeepEnd(char* buffer, int maximum);
  // Up to n bytes; returns the count (0 at the end).
  int read(void* buffer, int n);
  // Appends n bytes, writing the buffer out each time it fills; n, or -1 in
  // read mode or when writing out failed or fell short.
  int write(const void* buffer, int n);
  // Moves a read stream to the offset from the start, inside the block for
  // a memory stream; the new position, or -1 (always -1 in write mode).
  int32_t seek(int32_t offset);
  // The file's size; the reading position stays. -1 for a memory stream.
  int32_t size();
  // Writes out what a write stream still holds, closes and deletes the
  // stream. 0, or -1 when a write or the close failed.
  int close();

  // Bytes delivered or accepted so far (the offset after a seek).
  int64_t position() const { return position_; }

 private:
  enum { kMemoryStream = -2 };

  BufferedFile() = default;
  ~BufferedFile() = default;
  BufferedFile(const BufferedFile&) = delete;
  BufferedFile& operator=(const BufferedFile&) = delete;

  int flushBuffer();

  int fd_ = -1;            // kMemoryStream for a lent block being read
  int bufferPos_ = 0;      // next byte to deliver; the fill in write mode
  int bufferFill_ = 0;     // valid bytes; -1 in write mode
  int64_t position_ = 0;
  int writeMode_ = 0;
  int atEnd_ = 0;
  int writeFailed_ = 0;
  unsigned char* buffer_ = nullptr;
  int bufferSize_ = 0;
  int callerBuffer_ = 0;
};

#endif
