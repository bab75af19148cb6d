#include "envelope.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "buffered_file.h"
#include "dw_string.h"
#include "file_io.h"
#include "memory_files.h"
#include "scan_helpers.h"

namespace {

const char kQueueEnvelopePattern[] = "P *<*>*";
const char kExternalEnvelopePattern[] = "external*";
const char kExternalEnvelopeEnd[] = "env-end";

// A pattern character after which a '*' may jump straight to the next
// text byte equal to it.
bool isPlainPatternChar(char c) { return c != '\0' && c != '\\' && c != '?' && c != '*' && c != '['; }

bool isLineEnd(char c) { return c == '\r' || c == '\n'; }

// The first place of the needle in [from, limit) of the bytes, or npos.
size_t findBytes(const char* data, size_t from, size_t limit, const char* needle) {
  size_t n = strlen(needle);
  while (from + n <= limit) {
    const void* hit = memchr(data + from, needle[0], limit - from - n + 1);
    if (hit == nullptr) return DwString::npos;
    size_t at = static_cast<size_t>(static_cast<const char*>(hit) - data);
    if (memcmp(data + at, needle, n) == 0) return at;
    from = at + 1;
  }
  return DwString::npos;
}

// Reads logical lines: a physical line (kept with its line end) and the
// continuation lines that begin with a blank or a tab, joined by one blank.
// One physical line is read ahead; end is the stream position after the
// last physical line that the current logical line took. One object: a
// request scans one object at a time.
class LogicalLineReader {
 public:
  void start(BufferedFile* file) {
    file_ = file;
    aheadLength_ = -1;
    end = 0;
  }

  // False at the end of the stream.
  bool next() {
    if (aheadLength_ < 0) readAhead();
    if (aheadLength_ == 0) return false;
    length = 0;
    size_t n = static_cast<size_t>(aheadLength_);
    if (!isLineEnd(ahead_[0])) n = trimEnd(ahead_, n, 31);
    append(ahead_, n);
    end = aheadEnd_;
    for (;;) {
      readAhead();
      if (aheadLength_ == 0 || (ahead_[0] != ' ' && ahead_[0] != '\t')) return true;
      size_t skip = 0;
      size_t total = static_cast<size_t>(aheadLength_);
      while (skip < total && (ahead_[skip] == ' ' || ahead_[skip] == '\t')) ++skip;
      const char* rest = ahead_ + skip;
      size_t restLength = total - skip;
      if (restLength == 0 || !isLineEnd(rest[0])) restLength = trimEnd(rest, restLength, 32);
      append(" ", 1);
      append(rest, restLength);
      end = aheadEnd_;
    }
  }

  bool isBlank() const {
    for (size_t i = 0; i < length; ++i) {
      if (!isLineEnd(text[i])) return false;
    }
    return true;
  }

  char text[kEnvelopeLimit + 1];
  size_t length;
  int64_t end;

 private:
  static size_t trimEnd(const char* bytes, size_t n, unsigned char highest) {
    while (n > 0 && static_cast<unsigned char>(bytes[n - 1]) <= highest) --n;
    return n;
  }

  // A logical line longer than the buffer ends beyond kEnvelopeLimit, where
  // the caller stops anyway: the rest is dropped.
  void append(const char* bytes, size_t n) {
    size_t room = kEnvelopeLimit - length;
    if (n > room) n = room;
    memcpy(text + length, bytes, n);
    length += n;
    text[length] = '\0';
  }

  void readAhead() {
    aheadLength_ = file_->readLineKeepEnd(ahead_, kEnvelopeLineSize);
    if (aheadLength_ < 0) aheadLength_ = 0;
    aheadEnd_ = file_->position();
  }

  BufferedFile* file_;
  char ahead_[kEnvelopeLineSize + 1];
  int aheadLength_;
  int64_t aheadEnd_;
};

LogicalLineReader envelopeReader;

// The start of a disk object: only its first kEnvelopeLimit bytes can hold
// an envelope.
uint8_t diskHead[kEnvelopeLimit];

// Reads the start of the disk file into diskHead: the bytes read, or -1;
// *fileSize receives its size.
int readDiskHead(const char* name, uint64_t* fileSize) {
  int fd = openRegularFile(name, fileSize);
  if (fd == -1) return -1;
  int got = 0;
  while (got >= 0 && static_cast<size_t>(got) < sizeof diskHead) {
    ssize_t n = read(fd, diskHead + got, sizeof diskHead - static_cast<size_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) got = -1;
    if (n <= 0) break;
    got += static_cast<int>(n);
  }
  closeFile(fd);
  return got;
}

// The offset of the first byte behind a queue envelope at the start of the
// stream, or 0 when there is none that ends within kEnvelopeLimit bytes.
uint32_t findQueueEnvelopeEnd(BufferedFile* file) {
  LogicalLineReader& reader = envelopeReader;
  reader.start(file);
  if (!reader.next() || !matchWildcard(kQueueEnvelopePattern, reader.text, reader.length)) return 0;
  while (reader.end <= kEnvelopeLimit) {
    if (!reader.next() || reader.end > kEnvelopeLimit) return 0;
    if (reader.isBlank()) return static_cast<uint32_t>(reader.end);
  }
  return 0;
}

}  // namespace

int openRegularFile(const char* name, uint64_t* size) {
  int fd = openFile(name, O_NONBLOCK | O_NOCTTY | (followLinks ? 0 : O_NOFOLLOW), O_RDONLY);
  if (fd == -1) return -1;
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0) {
    closeFile(fd);
    return -1;
  }
  *size = static_cast<uint64_t>(info.st_size);
  return fd;
}

int matchEscapedWildcard(const char* pattern, const char* text, size_t length, size_t* end) {
  const char* p = pattern;
  size_t t = 0;
  // The pattern behind the last '*' and the text position it was tried at.
  const char* starPattern = nullptr;
  size_t starText = 0;
  for (;;) {
    if (*p == '*') {
      while (*p == '*') ++p;
      starPattern = p;
      starText = t;
      if (*p == '\0') break;
    } else {
      bool matched = false;
      if (*p == '\0') {
        if (t == length) break;
      } else if (t < length) {
        if (*p == '?') {
          matched = true;
          ++p;
        } else if (*p == '\\') {
          char literal = p[1] != '\0' ? p[1] : '\\';
          matched = text[t] == literal;
          p += p[1] != '\0' ? 2 : 1;
        } else {
          matched = text[t] == *p;
          ++p;
        }
      }
      if (matched) {
        ++t;
        continue;
      }
      // Only the last '*' takes one more byte: the earlier ones can gain
      // nothing that it cannot.
      if (starPattern == nullptr || starText >= length) return 0;
      ++starText;
      p = starPattern;
    }
    if (isPlainPatternChar(*starPattern)) {
      const void* hit = memchr(text + starText, *starPattern, length - starText);
      if (hit == nullptr) return 0;
      starText = static_cast<size_t>(static_cast<const char*>(hit) - text);
    }
    t = starText;
  }
  if (end != nullptr) *end = starPattern != nullptr ? starText : length;
  return 1;
}

void skipQueueEnvelope(const char* name, uint32_t* size) {
  uint32_t checkedSize = *size;
  if (checkPathBeforeScan(name, &checkedSize, 1, nullptr)) return;
  MemoryFile* memory = findMemoryFile(name);
  uint64_t fileSize = 0;
  BufferedFile* file;
  if (memory != nullptr) {
    if (memory->size == 0) return;
    // Only the first kEnvelopeLimit bytes can hold an envelope.
    uint32_t view = memory->size < kEnvelopeLimit ? memory->size : static_cast<uint32_t>(kEnvelopeLimit);
    file = BufferedFile::open(name, 0, memory->data, static_cast<int>(view));
  } else {
    int head = readDiskHead(name, &fileSize);
    if (head <= 0) return;
    file = BufferedFile::open(name, 0, diskHead, head);
  }
  if (file == nullptr) return;
  uint32_t offset = findQueueEnvelopeEnd(file);
  file->close();
  if (offset == 0) return;
  if (memory != nullptr) {
    // The engine sees an in-memory file whole: the message moves to its start.
    if (offset >= memory->size) return;
    memmove(memory->data, memory->data + offset, memory->size - offset);
    memory->size -= offset;
    memory->position = 0;
    *size = memory->size;
    return;
  }
  const uint64_t objectSize = *size != 0 ? *size : fileSize;
  // Nothing behind the envelope, or a rest the window cannot describe:
  // the whole object is scanned.
  if (offset >= objectSize || objectSize > 0xFFFFFFFFu) return;
  regionOffset = offset;
  regionLength = static_cast<uint32_t>(objectSize - offset);
  regionPosition = 0;
  *size = regionLength;
}

int stripMailEnvelope(DwString& text) {
  const char* data = text.Data();
  const size_t length = text.Length();
  const size_t window = length < kEnvelopeLimit ? length : static_cast<size_t>(kEnvelopeLimit);
  size_t p = 0;
  while (p < window) {
    const void* hit = memchr(data + p, '\n', window - p);
    if (hit == nullptr) return 0;
    size_t nl = static_cast<size_t>(static_cast<const char*>(hit) - data);
    // An empty line ends the header: no envelope lies behind it.
    if (nl + 1 < length && isLineEnd(data[nl + 1])) return 0;
    size_t cut = DwString::npos;
    if (matchWildcard(kQueueEnvelopePattern, data + p, window - p)) {
      // The envelope's empty line is whichever comes first: a later "\n\n"
      // (a body with bare LF lines) must not take the header with it.
      size_t blank = findBytes(data, p, window, "\n\n");
      size_t crBlank = findBytes(data, p, blank != DwString::npos ? blank : window, "\n\r\n");
      if (crBlank != DwString::npos) blank = crBlank;
      if (blank == DwString::npos) return 0;
      cut = blank;
      while (cut < length && isLineEnd(data[cut])) ++cut;
    } else if (matchWildcard(kExternalEnvelopePattern, data + p, window - p)) {
      size_t marker = findBytes(data, p, window, kExternalEnvelopeEnd);
      if (marker == DwString::npos) return 0;
      cut = marker + strlen(kExternalEnvelopeEnd);
      while (cut < length && (data[cut] == '\t' || data[cut] == ' ' || isLineEnd(data[cut]))) ++cut;
    } else {
      p = nl + 1;
      continue;
    }
    if (cut >= length || cut > kEnvelopeLimit) return 0;
    text.Erase(0, cut);
    return 1;
  }
  return 0;
}
