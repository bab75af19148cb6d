// Fuzz target of the engine's container readers: the engine linked natively
// against a small host service table of its own (memory from calloc, real
// files, temporary files in a private directory), one base of one pattern.
// Each input is written to a file, scanned, and every container in it is
// walked as the host walks them: type, open, every entry with its header
// bytes, nested containers, close. It stops (abort) when the engine leaves
// a block, an open file or a temporary file behind after an input, or
// calls back with a context word that is not the host's. Crashes, sanitizer
// reports, time-outs and memory blow-ups are libFuzzer's to catch.
#include <dirent.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "base_format.h"
#include "byte_source.h"
#include "containers.h"
#include "engine_interface.h"
#include "engine_module.h"
#include "service_word.h"

namespace {

const uint32_t hostContext = 0x5EED;
const char pattern[] = "FUZZ-TEST-PATTERN";

char tempDir[256];
char inputPath[300];
int liveBlocks;
int openFiles;
uint32_t tempCounter;
EngineEntryFunction engine;

void check(bool holds) {
  if (!holds) abort();
}

// Every service checks the context word first.
void enter(uint32_t context) { check(context == hostContext); }

int alloc(uint32_t context, ...) {
  enter(context);
  va_list args;
  va_start(args, context);
  uint32_t size = nextWord(&args);
  va_end(args);
  void* block = calloc(1, size);
  if (block == nullptr) return -1;
  ++liveBlocks;
  return static_cast<int>(engineWord(block));
}

int release(uint32_t context, ...) {
  enter(context);
  va_list args;
  va_start(args, context);
  void* block = enginePointer<void>(nextWord(&args));
  va_end(args);
  if (block != nullptr) --liveBlocks;
  free(block);
  return 0;
}

int openNamed(uint32_t context, ...) {
  enter(context);
  va_list args;
  va_start(args, context);
  const char* name = enginePointer<const char>(nextWord(&args));
  uint32_t mode = nextWord(&args);
  va_end(args);
  int fd = open(name, mode == hostOpenRead ? O_RDONLY : mode == hostOpenWrite ? O_WRONLY : O_RDWR);
  if (fd != -1) ++openFiles;
  return fd;
}

int closeHandle(uint32_t context, ...) {
  enter(context);
  va_list args;
  va_start(args, context);
  int fd = static_cast<int>(nextWord(&args));
  va_end(args);
  if (close(fd) != 0) return -1;
  --openFiles;
  return 0;
}

int transfer(uint32_t context, bool reading, va_list* args) {
  enter(context);
  int fd = static_cast<int>(nextWord(args));
  void* buffer = enginePointer<void>(nextWord(args));
  uint32_t length = nextWord(args);
  if (length > 0x7FFFFFFFu) length = 0x7FFFFFFFu;
  ssize_t n = reading ? read(fd, buffer, length) : write(fd, buffer, length);
  return n < 0 ? 0 : static_cast<int>(n);
}

int readHandle(uint32_t context, ...) {
  va_list args;
  va_start(args, context);
  int n = transfer(context, true, &args);
  va_end(args);
  return n;
}

int writeHandle(uint32_t context, ...) {
  va_list args;
  va_start(args, context);
  int n = transfer(context, false, &args);
  va_end(args);
  return n;
}

int seekSet(uint32_t context, ...) {
  enter(context);
  va_list args;
  va_start(args, context);
  int fd = static_cast<int>(nextWord(&args));
  uint32_t offset = nextWord(&args);
  va_end(args);
  off_t at = lseek(fd, off_t(offset), SEEK_SET);
  return at < 0 ? -1 : static_cast<int>(static_cast<uint32_t>(at));
}

int fileLength(uint32_t context, ...) {
  enter(context);
  va_list args;
  va_start(args, context);
  int fd = static_cast<int>(nextWord(&args));
  va_end(args);
  off_t end = lseek(fd, 0, SEEK_END);
  if (end < 0 || end >= off_t(0xFFFFFFFFu) || lseek(fd, 0, SEEK_SET) != 0) return -1;
  return static_cast<int>(static_cast<uint32_t>(end));
}

int unlinkNamed(uint32_t context, ...) {
  enter(context);
  va_list args;
  va_start(args, context);
  const char* name = enginePointer<const char>(nextWord(&args));
  va_end(args);
  return unlink(name) == 0 ? 0 : -1;
}

int makeTemp(uint32_t context, ...) {
  enter(context);
  va_list args;
  va_start(args, context);
  char* buffer = enginePointer<char>(nextWord(&args));
  va_end(args);
  snprintf(buffer, hostTempPathSize, "%s/vxr%05u.tmp", tempDir, tempCounter++ % 100000);
  int fd = open(buffer, O_CREAT | O_EXCL | O_RDWR | O_NOFOLLOW, 0600);
  if (fd != -1) ++openFiles;
  return fd;
}

int answerOne(uint32_t context, ...) {
  enter(context);
  return 1;
}

int answerZero(uint32_t context, ...) {
  enter(context);
  return 0;
}

HostServiceEntry table[hostServiceCount];

void fillTable() {
  // The engine reads only the functions; rows it has no business with
  // stay empty, so that it gets their -1.
  table[hostServiceAlloc].function = alloc;
  table[hostServiceFree].function = release;
  table[hostServiceOpenFile].function = openNamed;
  table[hostServiceCloseFile].function = closeHandle;
  table[hostServiceReadFile].function = readHandle;
  table[hostServiceWriteFile].function = writeHandle;
  table[hostServiceSeekSet].function = seekSet;
  table[hostServiceFileLength].function = fileLength;
  table[hostServiceUnlinkFile].function = unlinkNamed;
  table[hostServiceMakeTempFile].function = makeTemp;
  table[hostServiceQueryCheckPacked].function = answerOne;
  table[hostServiceReportVirus].function = answerZero;
  table[hostServiceQueryEvent].function = answerZero;
  table[hostServiceAllocBlock].function = alloc;
  table[hostServiceFreeBlock].function = release;
}

bool tempFileLeft() {
  DIR* dir = opendir(tempDir);
  check(dir != nullptr);
  bool left = false;
  while (dirent* e = readdir(dir)) left = left || strncmp(e->d_name, "vxr", 3) == 0;
  closedir(dir);
  return left;
}

void writeFile(const char* path, const uint8_t* data, size_t size) {
  FILE* f = fopen(path, "wb");
  check(f != nullptr);
  check(size == 0 || fwrite(data, 1, size, f) == size);
  check(fclose(f) == 0);
}

// As the host walks: every pushed frame is opened and closed, entries
// that are containers are walked in turn.
void walkContainer() {
  char kind[containerKindNameSize];
  engine(hostContext, engineContainerType, engineWord(kind));
  int opened = engine(hostContext, engineOpenContainer, 1u);
  ContainerEntry* entry = static_cast<ContainerEntry*>(calloc(1, sizeof(ContainerEntry)));
  check(entry != nullptr);
  for (uint32_t guard = 0; opened == 0 && guard < 100000; ++guard) {
    memset(entry, 0, sizeof *entry);
    int next = engine(hostContext, engineNextEntry, engineWord(entry), containerEntryHeaderWanted);
    if (next == nextEntryNoMore) break;
    if (next != 0) continue;
    check(memchr(entry->name, 0, sizeof entry->name) != nullptr);
    int result = engine(hostContext, engineScanEntry, engineWord(entry), 1u);
    if (result == static_cast<int>(scanContainer)) walkContainer();
  }
  engine(hostContext, engineCloseContainer, engineWord(entry));
  free(entry);
}

int baselineBlocks;

// The run's directory goes with the process.
void removeTempDir() {
  unlink(inputPath);
  rmdir(tempDir);
}

void start() {
  snprintf(tempDir, sizeof tempDir, "%s/vexor-fuzz-XXXXXX", getenv("TMPDIR") != nullptr ? getenv("TMPDIR") : "/tmp");
  check(mkdtemp(tempDir) != nullptr);
  snprintf(inputPath, sizeof inputPath, "%s/input", tempDir);
  atexit(removeTempDir);
  fillTable();
  EngineHostInfo info = {sizeof(EngineHostInfo), engineInterfaceVersion};
  uint32_t answer = VEXOR_InitDll(engineWord(table), hostServiceCount, engineWord(&info), 0);
  check(answer != 0xFFFFFFFFu);
  engine = enginePointer<int(uint32_t, uint32_t, ...)>(answer);
  // One record of the pattern anywhere.
  BaseRecord record{virusKindKnown, baseCureNone, 0, 0, 0, "Fuzz.Pattern", 12,
                    reinterpret_cast<const uint8_t*>(pattern), sizeof pattern - 1};
  std::string image(baseHeaderSize + baseRecordSize(record), '\0');
  uint8_t* bytes = reinterpret_cast<uint8_t*>(&image[0]);
  writeBaseRecord(record, bytes + baseHeaderSize);
  writeBaseHeader(bytes, 1, baseRecordSize(record), 1);
  char basePath[300];
  snprintf(basePath, sizeof basePath, "%s/fuzz.vdb", tempDir);
  writeFile(basePath, bytes, image.size());
  check(engine(hostContext, engineLoadBase, engineWord(basePath)) == 1);
  check(engine(hostContext, engineCommitBases) != -1);
  unlink(basePath);
  // Bounds that keep one input quick; the paths they guard stay reachable.
  engineMemoryExtractLimit = 64u << 10;
  engineMaxExtractSize = 16u << 20;
  engineMaxTempSpace = 32u << 20;
  engineMaxUnpackedBytes = 64u << 20;
  engineMaxObjects = 20000;
  baselineBlocks = liveBlocks;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (engine == nullptr) start();
  writeFile(inputPath, data, size);
  int result = engine(hostContext, engineScanFile, 0u, 1u, engineWord(inputPath), static_cast<uint32_t>(size));
  if (result == static_cast<int>(scanContainer)) walkContainer();
  check(liveBlocks == baselineBlocks);
  check(openFiles == 0);
  check(!tempFileLeft());
  return 0;
}
