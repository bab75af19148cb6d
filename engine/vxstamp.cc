// vxstamp: writes the engine module's version text into the padding of its
// PE headers, at the file offset where the daemon looks for it (the daemon
// scans from that offset up to the first NUL, and the linker leaves only
// zero bytes there; no section's data can begin that early).
//
//   vxstamp MODULE OFFSET TEXT
//
// TEXT and a NUL go at OFFSET. The bytes must lie past the section table,
// inside the headers' stated size and be zero still, so nothing the loader
// reads is overwritten. Exit status 0 on success, 1 on any error (told on
// stderr), 2 for a usage error.
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "byte_order.h"

namespace {

enum : uint32_t {
  kHeaderRead = 4096,        // the most of the headers looked at
  kNewHeaderField = 0x3C,    // DOS header: offset of the PE signature
  kSectionCountField = 6,    // from the signature
  kOptionalSizeField = 20,   // from the signature
  kOptionalHeader = 24,      // from the signature
  kHeadersSizeField = 60,    // from the optional header
  kSectionHeaderSize = 40,
};

int fail(const char* module, const char* what) {
  fprintf(stderr, "vxstamp: %s: %s\n", module, what);
  return 1;
}

int stamp(const char* module, uint32_t offset, const char* text) {
  const uint64_t length = uint64_t(strlen(text)) + 1;
  int fd = open(module, O_RDWR);
  if (fd < 0) return fail(module, strerror(errno));
  uint8_t header[kHeaderRead];
  memset(header, 0, sizeof header);
  const ssize_t got = pread(fd, header, sizeof header, 0);
  if (got < 0) {
    close(fd);
    return fail(module, strerror(errno));
  }
  const uint32_t size = uint32_t(got);
  const char* problem = nullptr;
  const uint32_t pe = size >= kNewHeaderField + 4 ? readLe32(header + kNewHeaderField) : 0;
  if (pe == 0 || uint64_t(pe) + kOptionalHeader + kHeadersSizeField + 4 > size || memcmp(header + pe, "PE\0\0", 4) != 0) {
    problem = "not a PE file";
  } else {
    const uint64_t tableEnd = uint64_t(pe) + kOptionalHeader + readLe16(header + pe + kOptionalSizeField) +
                              uint64_t(readLe16(header + pe + kSectionCountField)) * kSectionHeaderSize;
    const uint32_t headersSize = readLe32(header + pe + kOptionalHeader + kHeadersSizeField);
    if (tableEnd > offset) {
      problem = "the section table reaches the version offset";
    } else if (offset + length > headersSize || offset + length > size) {
      problem = "the version text does not fit into the headers' padding";
    } else {
      for (uint64_t i = offset; i < offset + length; ++i) {
        if (header[i] != 0) problem = "the headers' padding is not free";
      }
    }
  }
  if (problem == nullptr && pwrite(fd, text, size_t(length), offset) != ssize_t(length)) problem = "write failed";
  if (close(fd) != 0 && problem == nullptr) problem = strerror(errno);
  return problem == nullptr ? 0 : fail(module, problem);
}

}  // namespace

int main(int argc, char** argv) {
  char* end = nullptr;
  const unsigned long offset = argc == 4 ? strtoul(argv[2], &end, 10) : 0;
  if (argc != 4 || end == argv[2] || *end != '\0' || offset >= kHeaderRead) {
    fprintf(stderr, "usage: vxstamp MODULE OFFSET TEXT\n");
    return 2;
  }
  return stamp(argv[1], uint32_t(offset), argv[3]);
}
