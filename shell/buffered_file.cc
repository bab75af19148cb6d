/*
 * Moves bytes between callers and a descriptor or a lent block through one buffer, in one
 * direction per stream. Reading goes through getChar, which refills the buffer when it runs dry;
 * the line and block readers draw on it, so the end mark and position_ are kept in one place.
 * Writing fills the same buffer, and flushBuffer empties it when it is full and at close. A stream
 * begins with open and ends with close, after which the pointer must not be used.
 */
#include "buffered_file.h"

#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include "file_io.h"
#include "line_reader.h"

BufferedFile* BufferedFile::open(const char* path, int writeMode, void* memoryBlock, int bufferSize) {
  if (bufferSize < 0 || (bufferSize > 0 && memoryBlock == nullptr)) return nullptr;
  // A lent block alone makes a memory stream; with writeMode set it is only the collecting buffer,
  // and the path is still opened.
  int opensFile = writeMode || bufferSize == 0;
  if (opensFile && path == nullptr) return nullptr;
  BufferedFile* file = new BufferedFile;
  if (file == nullptr) return nullptr;
  if (bufferSize == 0) {
    file->buffer_ = new unsigned char[kDefaultBufferSize];
    if (file->buffer_ == nullptr) {
      delete file;
      return nullptr;
    }
    file->bufferSize_ = kDefaultBufferSize;
  } else {
    file->buffer_ = static_cast<unsigned char*>(memoryBlock);
    file->bufferSize_ = bufferSize;
    file->callerBuffer_ = 1;
  }
  file->writeMode_ = writeMode != 0;
  if (writeMode) {
    file->fd_ = openFile(path, O_CREAT | O_TRUNC, O_RDWR);
    file->bufferFill_ = -1;
  } else if (!opensFile) {
    file->fd_ = kMemoryStream;
    file->bufferFill_ = bufferSize;
  } else {
    file->fd_ = openFile(path, 0, O_RDONLY);
  }
  if (file->fd_ == -1) {
    if (!file->callerBuffer_) delete[] file->buffer_;
    delete file;
    return nullptr;
  }
  return file;
}

int BufferedFile::getChar() {
  if (writeMode_) return -1;
  if (bufferPos_ >= bufferFill_) {
    if (atEnd_ || fd_ == kMemoryStream) {
      atEnd_ = 1;
      return -1;
    }
    int got = readFile(fd_, buffer_, static_cast<uint32_t>(bufferSize_));
    if (got <= 0) {
      atEnd_ = 1;
      return -1;
    }
    bufferFill_ = got;
    bufferPos_ = 0;
  }
  ++position_;
  return buffer_[bufferPos_++];
}

static int nextStreamByte(void* stream) {
  return static_cast<BufferedFile*>(stream)->getChar();
}

int BufferedFile::readLine(char* buffer, int maximum) {
  return readTextLine(buffer, maximum, nextStreamByte, this);
}

int BufferedFile::readLineKeepEnd(char* buffer, int maximum) {
  int count = 0;
  while (count < maximum) {
    int c = getChar();
    if (c < 0) break;
    buffer[count++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  buffer[count] = '\0';
  return count;
}

int BufferedFile::read(void* buffer, int n) {
  unsigned char* out = static_cast<unsigned char*>(buffer);
  int count = 0;
  while (count < n) {
    int c = getChar();
    if (c < 0) break;
    out[count++] = static_cast<unsigned char>(c);
  }
  return count;
}

// Writes the buffered bytes out, going on after a short write; a failure
// drops them and marks the stream failed.
int BufferedFile::flushBuffer() {
  int done = 0;
  while (done < bufferPos_) {
    int wrote = writeFile(fd_, buffer_ + done, static_cast<uint32_t>(bufferPos_ - done));
    if (wrote <= 0) {
      writeFailed_ = 1;
      bufferPos_ = 0;
      return -1;
    }
    done += wrote;
  }
  bufferPos_ = 0;
  return 0;
}

int BufferedFile::write(const void* buffer, int n) {
  if (!writeMode_ || writeFailed_ || n < 0) return -1;
  const unsigned char* in = static_cast<const unsigned char*>(buffer);
  int left = n;
  while (left > 0) {
    // With 16380 of 16384 bytes used, a write of 10 copies 4, flushes, then copies the other 6.
    // Flushing as soon as the buffer is full leaves room at the next entry, so piece is never 0
    // and the loop advances.
    int piece = bufferSize_ - bufferPos_;
    if (piece > left) piece = left;
    memcpy(buffer_ + bufferPos_, in, static_cast<size_t>(piece));
    bufferPos_ += piece;
    position_ += piece;
    in += piece;
    left -= piece;
    if (bufferPos_ == bufferSize_ && flushBuffer() != 0) return -1;
  }
  return n;
}

int32_t BufferedFile::seek(int32_t offset) {
  if (writeMode_ || offset < 0) return -1;
  if (fd_ == kMemoryStream) {
    // An offset equal to the block's length is accepted; the next getChar then reports the end.
    if (offset > bufferFill_) return -1;
    bufferPos_ = offset;
  } else {
    if (seekFile(fd_, offset, SEEK_SET) != offset) return -1;
    // The buffered bytes belong to the old offset, so they are dropped and the next getChar reads
    // from the new one.
    bufferPos_ = 0;
    bufferFill_ = 0;
  }
  atEnd_ = 0;
  position_ = offset;
  return offset;
}

int32_t BufferedFile::size() {
  if (fd_ == kMemoryStream) return -1;
  // The descriptor stands after the last refill, ahead of position_ while buffered bytes remain.
  // Restoring this offset, not position_, keeps the next refill in sequence.
  int32_t here = seekFile(fd_, 0, SEEK_CUR);
  if (here == -1) return -1;
  int32_t end = seekFile(fd_, 0, SEEK_END);
  if (seekFile(fd_, here, SEEK_SET) != here) return -1;
  return end;
}

int BufferedFile::close() {
  int result = 0;
  if (writeMode_ && (writeFailed_ || flushBuffer() != 0)) result = -1;
  if (fd_ != kMemoryStream && closeFile(fd_) != 0) result = -1;
  if (!callerBuffer_) delete[] buffer_;
  delete this;
  return result;
}
