#include "fake_host.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "base_format.h"
#include "engine_module.h"

namespace {

FakeHost* host;

uint32_t word(va_list* args) { return va_arg(*args, uint32_t); }

int hostNop(uint32_t context, ...) { return 0; }

int hostAlloc(uint32_t context, ...) {
  va_list args;
  va_start(args, context);
  uint32_t size = word(&args);
  va_end(args);
  if (host->allocationsLeft == 0) return -1;
  if (host->allocationsLeft > 0) --host->allocationsLeft;
  void* block = calloc(1, size);
  if (block == nullptr) return -1;
  ++host->liveBlocks;
  return static_cast<int>(engineWord(block));
}

int hostFree(uint32_t context, ...) {
  va_list args;
  va_start(args, context);
  void* block = enginePointer<void>(word(&args));
  va_end(args);
  if (block != nullptr) --host->liveBlocks;
  free(block);
  return 0;
}

int hostOpen(uint32_t context, ...) {
  va_list args;
  va_start(args, context);
  const char* name = enginePointer<const char>(word(&args));
  uint32_t mode = word(&args);
  va_end(args);
  int flags = mode == 0 ? O_RDONLY : mode == 1 ? O_WRONLY : O_RDWR;
  int fd = open(name, flags);
  if (fd != -1) ++host->openFiles;
  return fd;
}

int hostClose(uint32_t context, ...) {
  va_list args;
  va_start(args, context);
  int fd = static_cast<int>(word(&args));
  va_end(args);
  if (close(fd) != 0) return -1;
  --host->openFiles;
  return 0;
}

int hostRead(uint32_t context, ...) {
  va_list args;
  va_start(args, context);
  int fd = static_cast<int>(word(&args));
  void* buffer = enginePointer<void>(word(&args));
  uint32_t length = word(&args);
  va_end(args);
  if (length > host->largestRead) host->largestRead = length;
  if (host->readBytesLeft >= 0) {
    if (host->readBytesLeft == 0) return -1;
    if (length > host->readBytesLeft) length = static_cast<uint32_t>(host->readBytesLeft);
  }
  ssize_t n = read(fd, buffer, length);
  if (n > 0 && host->readBytesLeft >= 0) host->readBytesLeft -= n;
  return static_cast<int>(n);
}

int hostWrite(uint32_t context, ...) {
  va_list args;
  va_start(args, context);
  int fd = static_cast<int>(word(&args));
  const void* buffer = enginePointer<const void>(word(&args));
  uint32_t length = word(&args);
  va_end(args);
  if (host->failWrites) return -1;
  return static_cast<int>(write(fd, buffer, length));
}

int hostSeekSet(uint32_t context, ...) {
  va_list args;
  va_start(args, context);
  int fd = static_cast<int>(word(&args));
  uint32_t offset = word(&args);
  va_end(args);
  return static_cast<int>(lseek(fd, offset, SEEK_SET));
}

int hostLength(uint32_t context, ...) {
  va_list args;
  va_start(args, context);
  int fd = static_cast<int>(word(&args));
  va_end(args);
  off_t end = lseek(fd, 0, SEEK_END);
  lseek(fd, 0, SEEK_SET);
  return static_cast<int>(end);
}

int hostTruncate(uint32_t context, ...) {
  va_list args;
  va_start(args, context);
  int fd = static_cast<int>(word(&args));
  uint32_t size = word(&args);
  va_end(args);
  if (host->failTruncate) return -1;
  return ftruncate(fd, size);
}

int hostUnlink(uint32_t context, ...) {
  va_list args;
  va_start(args, context);
  const char* name = enginePointer<const char>(word(&args));
  va_end(args);
  return unlink(name);
}

int hostMakeTemp(uint32_t context, ...) {
  va_list args;
  va_start(args, context);
  char* buffer = enginePointer<char>(word(&args));
  va_end(args);
  if (!host->allowTemp) return -1;
  std::string path = host->dir().path("vxrXXXXXX");
  if (path.size() >= hostTempPathSize) return -1;
  strcpy(buffer, path.c_str());
  int fd = mkstemp(buffer);
  if (fd != -1) {
    ++host->openFiles;
    ++host->tempFiles;
  }
  return fd;
}

int hostCheckPacked(uint32_t context, ...) {
  ++host->packedQuestions;
  return static_cast<int>(host->checkPacked);
}

int hostReport(uint32_t context, ...) {
  va_list args;
  va_start(args, context);
  const char* name = enginePointer<const char>(word(&args));
  uint32_t kind = word(&args);
  va_end(args);
  EXPECT_EQ(context, host->context);
  host->reports.emplace_back(name, kind);
  return 0;
}

int hostQuery(uint32_t context, ...) {
  va_list args;
  va_start(args, context);
  uint32_t kind = word(&args);
  va_end(args);
  if (kind != 0) return 0;
  ++host->cureQuestions;
  return host->allowCure ? 1 : 0;
}

struct Row {
  uint32_t index;
  HostServiceFunction function;
  uint32_t words;
};

const Row rows[] = {
    {hostServiceAlloc, hostAlloc, 1},       {hostServiceFree, hostFree, 1},
    {hostServiceOpenFile, hostOpen, 2},     {hostServiceCloseFile, hostClose, 1},
    {hostServiceReadFile, hostRead, 3},     {hostServiceWriteFile, hostWrite, 3},
    {hostServiceSeekSet, hostSeekSet, 2},   {hostServiceFileLength, hostLength, 1},
    {hostServiceTruncateFile, hostTruncate, 2}, {hostServiceUnlinkFile, hostUnlink, 1},
    {hostServiceMakeTempFile, hostMakeTemp, 1}, {hostServiceQueryCheckPacked, hostCheckPacked, 3},
    {hostServiceReportVirus, hostReport, 2}, {hostServiceQueryEvent, hostQuery, 1},
    {hostServiceAllocBlock, hostAlloc, 1},  {hostServiceFreeBlock, hostFree, 1},
};

}  // namespace

FakeHost::FakeHost() : table_(hostServiceCount) {
  host = this;
  for (uint32_t i = 0; i < hostServiceCount; ++i) table_[i] = {hostNop, 0};
  table_[28] = table_[29] = table_[56] = {nullptr, 0};
  for (const Row& row : rows) table_[row.index] = {row.function, row.words};
  EngineHostInfo info = {sizeof(EngineHostInfo), engineInterfaceVersion};
  uint32_t entry = VEXOR_InitDll(engineWord(table_.data()), hostServiceCount, engineWord(&info), 0);
  EXPECT_NE(entry, 0xFFFFFFFFu);
  entry_ = reinterpret_cast<EngineEntryFunction>(static_cast<uintptr_t>(entry));
}

FakeHost::~FakeHost() {
  allocationsLeft = -1;
  call(engineShutdown);
  EXPECT_EQ(liveBlocks, 0) << "engine blocks left after shutdown";
  EXPECT_EQ(openFiles, 0) << "engine files left open";
  host = nullptr;
}

int FakeHost::loadBases(const std::vector<std::string>& paths) {
  for (const std::string& path : paths) EXPECT_GE(loadBase(path), 0) << path;
  return call(engineCommitBases);
}

uint32_t FakeHost::scanFile(const std::string& path, uint32_t cure, uint32_t heuristic) {
  reports.clear();
  return static_cast<uint32_t>(call(engineScanFile, cure, heuristic, engineWord(path.c_str()), 0));
}

std::vector<std::string> FakeHost::reportedNames() const {
  std::vector<std::string> names;
  for (const auto& report : reports) names.push_back(report.first);
  return names;
}

uint32_t FakeHost::walk(const std::string& path, std::vector<FoundEntry>* entries, uint32_t extract) {
  uint32_t result = scanFile(path);
  if (result == scanContainer) walkContainer("", entries, extract, 0);
  return result;
}

void FakeHost::walkContainer(const std::string& prefix, std::vector<FoundEntry>* entries,
                             uint32_t extract, int depth) {
  ASSERT_LT(depth, 64);
  char kind[containerKindNameSize];
  call(engineContainerType, engineWord(kind));
  int opened = call(engineOpenContainer, extract);
  ContainerEntry* entry = static_cast<ContainerEntry*>(calloc(1, sizeof(ContainerEntry)));
  ASSERT_NE(entry, nullptr);
  for (int guard = 0; opened == 0 && guard < 10000; ++guard) {
    memset(entry, 0, sizeof *entry);
    reports.clear();
    int next = call(engineNextEntry, engineWord(entry), containerEntryHeaderWanted);
    if (next == nextEntryNoMore) break;
    FoundEntry found{prefix + entry->name, static_cast<uint32_t>(next), {}};
    if (next == 0) {
      found.result = static_cast<uint32_t>(call(engineScanEntry, engineWord(entry), 1));
      found.viruses = reportedNames();
      if (found.result == scanContainer) {
        entries->push_back(found);
        walkContainer(found.path + "/", entries, extract, depth + 1);
        continue;
      }
    }
    entries->push_back(found);
    if (next == -1 || (found.result & (scanHeaderCrcError | scanDecompressionError | scanReadError)) != 0) {
      break;
    }
  }
  call(engineCloseContainer, engineWord(entry));
  free(entry);
}

std::string makeBase(const std::vector<TestRecord>& records, uint32_t orderKey) {
  std::string image(baseHeaderSize, '\0');
  for (const TestRecord& r : records) {
    BaseRecord record{r.kind, r.cure, r.fill, r.offset >= 0 ? baseFlagFixedOffset : 0u,
                      r.offset >= 0 ? static_cast<uint32_t>(r.offset) : 0u,
                      r.name.data(), static_cast<uint32_t>(r.name.size()),
                      reinterpret_cast<const uint8_t*>(r.pattern.data()),
                      static_cast<uint32_t>(r.pattern.size())};
    std::string encoded(baseRecordSize(record), '\0');
    writeBaseRecord(record, reinterpret_cast<uint8_t*>(&encoded[0]));
    image += encoded;
  }
  writeBaseHeader(reinterpret_cast<uint8_t*>(&image[0]), static_cast<uint32_t>(records.size()),
                  static_cast<uint32_t>(image.size() - baseHeaderSize), orderKey);
  return image;
}

std::string describeEntries(const std::vector<FoundEntry>& entries) {
  std::string out;
  for (const FoundEntry& e : entries) {
    char result[16];
    snprintf(result, sizeof result, "%x", e.result);
    out += e.path + "=" + result;
    for (const std::string& v : e.viruses) out += ":" + v;
    out += ";";
  }
  return out;
}
