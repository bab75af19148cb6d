/*
 * Plays the program around the engine: it hands the engine a table of services that work on real
 * files and memory, and drives the engine through its single entry function. Each engine call goes
 * through callWithStackSkew, and each service that needs the host finds it again by the context
 * word. Public fields act as switches that make services fail, or as counters of what the engine
 * asked for. A successful start must come before other engine calls; shutdown then checks that
 * blocks, files and stack alignment came out even.
 */
#include "test_host.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "memory.h"
#include "service_word.h"

namespace {

// The names of the temporary files the host makes for the engine.
const char kTempPrefix[] = "vxr";

}  // namespace

// The frame is built by hand: below the saved registers the stack is
// aligned down to 16 bytes, room for the words is made in whole 16-byte
// units, then lowered by the skew, and the words are copied there.
asm(R"(
    .text
    .globl callWithStackSkew
    .type callWithStackSkew, @function
callWithStackSkew:
    pushl %ebp
    movl %esp, %ebp
    pushl %esi
    pushl %edi
    movl 20(%ebp), %ecx
    leal 15(,%ecx,4), %eax
    andl $-16, %eax
    andl $-16, %esp
    subl %eax, %esp
    subl 12(%ebp), %esp
    movl 16(%ebp), %esi
    movl %esp, %edi
    cld
    rep movsl
    call *8(%ebp)
    leal -8(%ebp), %esp
    popl %edi
    popl %esi
    popl %ebp
    ret
    .size callWithStackSkew, .-callWithStackSkew
)");

// The probe lies where the compiler put it for an aligned stack; the asm
// keeps the compiler from taking its alignment for granted, and without the
// address sanitizer the frame is not realigned for its red zones.
__attribute__((noinline, no_sanitize_address)) int stackFrameAligned() {
  alignas(16) unsigned char probe[16];
  uintptr_t at = reinterpret_cast<uintptr_t>(probe);
  asm volatile("" : "+r"(at));
  return at % 16 == 0;
}

namespace {

// Holds the hosts between their constructor and destructor without owning them. The static is made
// at the first call, so it is ready for whichever host comes first.
std::vector<TestHost*>& liveHosts() {
  static std::vector<TestHost*> hosts;
  return hosts;
}

// The host whose context the engine handed back, or null (a failure). Each
// service calls it from its own frame, so the probe sees that frame's
// alignment.
TestHost* enter(uint32_t context) {
  // The context is compared with those of live hosts and not simply turned into a pointer, so a
  // wrong word gives a test failure instead of a wild access.
  for (TestHost* host : liveHosts()) {
    if (host->context == context) {
      if (!stackFrameAligned()) ++host->misalignedEntries;
      return host;
    }
  }
  ADD_FAILURE() << "a host service got the unknown context " << context;
  return nullptr;
}

// All services share this variadic signature, so that one table row type fits them; they take
// their words after the context in order with nextWord. The attribute realigns the stack on entry,
// because the caller's stack may be skewed, and the probe in enter checks the outcome.
[[gnu::force_align_arg_pointer]] int hostNop(uint32_t context, ...) { return 0; }

// Fills the table rows that have no function of their own. The call fails and is counted, and
// shutdown expects the count to be zero.
[[gnu::force_align_arg_pointer]] int hostUnserved(uint32_t context, ...) {
  TestHost* host = enter(context);
  if (host != nullptr) ++host->unservedCalls;
  return -1;
}

[[gnu::force_align_arg_pointer]] int hostAlloc(uint32_t context, ...) {
  va_list args;
  va_start(args, context);
  uint32_t size = nextWord(&args);
  va_end(args);
  TestHost* host = enter(context);
  // allocationsLeft is a countdown to failure: negative means no limit, and 2 lets two requests
  // through and fails the third and later ones.
  if (host == nullptr || host->allocationsLeft == 0) return -1;
  if (host->allocationsLeft > 0) --host->allocationsLeft;
  void* block = allocZeroed(size);
  if (block == nullptr) return -1;
  ++host->liveBlocks;
  // The address travels as an int, so one from 0x80000000 up comes back negative. Only -1 stands
  // for failure.
  return static_cast<int>(engineWord(block));
}

[[gnu::force_align_arg_pointer]] int hostFree(uint32_t context, ...) {
  va_list args;
  va_start(args, context);
  void* block = enginePointer<void>(nextWord(&args));
  va_end(args);
  TestHost* host = enter(context);
  if (host == nullptr) return -1;
  // Null does not lower the count, since no allocation raised it; otherwise liveBlocks would not
  // return to zero at shutdown.
  if (block != nullptr) --host->liveBlocks;
  freeBlock(block);
  return 0;
}

[[gnu::force_align_arg_pointer]] int hostOpen(uint32_t context, ...) {
  va_list args;
  va_start(args, context);
  const char* name = enginePointer<const char>(nextWord(&args));
  uint32_t mode = nextWord(&args);
  va_end(args);
  TestHost* host = enter(context);
  if (host == nullptr) return -1;
  // A mode other than read or write opens for both. No flag creates a file, so a missing path
  // gives -1.
  int flags = mode == hostOpenRead ? O_RDONLY : mode == hostOpenWrite ? O_WRONLY : O_RDWR;
  int fd = open(name, flags);
  if (fd != -1) ++host->openFiles;
  return fd;
}

[[gnu::force_align_arg_pointer]] int hostClose(uint32_t context, ...) {
  va_list args;
  va_start(args, context);
  int fd = static_cast<int>(nextWord(&args));
  va_end(args);
  TestHost* host = enter(context);
  // A failed close returns before the count is lowered, so the file still shows as open at
  // shutdown.
  if (host == nullptr || close(fd) != 0) return -1;
  --host->openFiles;
  return 0;
}

[[gnu::force_align_arg_pointer]] int hostRead(uint32_t context, ...) {
  va_list args;
  va_start(args, context);
  int fd = static_cast<int>(nextWord(&args));
  void* buffer = enginePointer<void>(nextWord(&args));
  uint32_t length = nextWord(&args);
  va_end(args);
  TestHost* host = enter(context);
  if (host == nullptr) return -1;
  // Records the length the engine asked for, before the limit below can shorten it.
  if (length > host->largestRead) host->largestRead = length;
  // With 70000 bytes left, a full read of 65536 leaves 4464, the next such read is cut to 4464,
  // and the one after fails. The engine thus meets a short read before the error; a negative value
  // means no limit.
  if (host->readBytesLeft >= 0) {
    if (host->readBytesLeft == 0) return -1;
    if (length > host->readBytesLeft) length = static_cast<uint32_t>(host->readBytesLeft);
  }
  ssize_t n = read(fd, buffer, length);
  if (n > 0 && host->readBytesLeft >= 0) host->readBytesLeft -= n;
  return static_cast<int>(n);
}

[[gnu::force_align_arg_pointer]] int hostWrite(uint32_t context, ...) {
  va_list args;
  va_start(args, context);
  int fd = static_cast<int>(nextWord(&args));
  const void* buffer = enginePointer<const void>(nextWord(&args));
  uint32_t length = nextWord(&args);
  va_end(args);
  TestHost* host = enter(context);
  if (host == nullptr || host->failWrites) return -1;
  return static_cast<int>(write(fd, buffer, length));
}

[[gnu::force_align_arg_pointer]] int hostSeekSet(uint32_t context, ...) {
  va_list args;
  va_start(args, context);
  int fd = static_cast<int>(nextWord(&args));
  uint32_t offset = nextWord(&args);
  va_end(args);
  if (enter(context) == nullptr) return -1;
  return static_cast<int>(lseek(fd, offset, SEEK_SET));
}

[[gnu::force_align_arg_pointer]] int hostLength(uint32_t context, ...) {
  va_list args;
  va_start(args, context);
  int fd = static_cast<int>(nextWord(&args));
  va_end(args);
  if (enter(context) == nullptr) return -1;
  off_t end = lseek(fd, 0, SEEK_END);
  // Measuring moves the file position to the end, so it is set back to the start, not to where it
  // was before the call.
  lseek(fd, 0, SEEK_SET);
  return static_cast<int>(end);
}

[[gnu::force_align_arg_pointer]] int hostTruncate(uint32_t context, ...) {
  va_list args;
  va_start(args, context);
  int fd = static_cast<int>(nextWord(&args));
  uint32_t size = nextWord(&args);
  va_end(args);
  TestHost* host = enter(context);
  if (host == nullptr || host->failTruncate) return -1;
  return ftruncate(fd, size);
}

[[gnu::force_align_arg_pointer]] int hostUnlink(uint32_t context, ...) {
  va_list args;
  va_start(args, context);
  const char* name = enginePointer<const char>(nextWord(&args));
  va_end(args);
  if (enter(context) == nullptr) return -1;
  // tempFiles is not lowered here: it counts the temporary files made, while tempFilesLeft looks
  // at what remains in the directory.
  return unlink(name);
}

[[gnu::force_align_arg_pointer]] int hostMakeTemp(uint32_t context, ...) {
  va_list args;
  va_start(args, context);
  char* buffer = enginePointer<char>(nextWord(&args));
  va_end(args);
  TestHost* host = enter(context);
  if (host == nullptr || !host->allowTemp) return -1;
  std::string path = host->dir().path(std::string(kTempPrefix) + "XXXXXX");
  // The comparison is >= so that the ending zero fits as well; it must come before the copy into
  // the engine's buffer.
  if (path.size() >= hostTempPathSize) return -1;
  strcpy(buffer, path.c_str());
  // mkstemp replaces the six X characters in place, so the engine's buffer then holds the real
  // name of the open file.
  int fd = mkstemp(buffer);
  if (fd != -1) {
    ++host->openFiles;
    ++host->tempFiles;
  }
  return fd;
}

[[gnu::force_align_arg_pointer]] int hostCheckPacked(uint32_t context, ...) {
  TestHost* host = enter(context);
  // This is a yes-or-no question, so an unknown context is answered with 0 and not with -1.
  if (host == nullptr) return 0;
  ++host->packedQuestions;
  return static_cast<int>(host->checkPacked);
}

[[gnu::force_align_arg_pointer]] int hostReport(uint32_t context, ...) {
  va_list args;
  va_start(args, context);
  const char* name = enginePointer<const char>(nextWord(&args));
  uint32_t kind = nextWord(&args);
  va_end(args);
  TestHost* host = enter(context);
  if (host != nullptr) host->reports.emplace_back(name, kind);
  return 0;
}

[[gnu::force_align_arg_pointer]] int hostQuery(uint32_t context, ...) {
  va_list args;
  va_start(args, context);
  uint32_t kind = nextWord(&args);
  va_end(args);
  TestHost* host = enter(context);
  // Only kind 0 is the question about curing; other kinds get 0 and are not counted.
  if (host == nullptr || kind != 0) return 0;
  ++host->cureQuestions;
  return host->allowCure ? 1 : 0;
}

struct Row {
  uint32_t index;
  HostServiceFunction function;
};

// The two allocation services share one function, as do the two for freeing, so liveBlocks and
// allocationsLeft cover both pairs.
const Row servedRows[] = {
    {hostServiceNop, hostNop},
    {hostServiceAlloc, hostAlloc},
    {hostServiceFree, hostFree},
    {hostServiceOpenFile, hostOpen},
    {hostServiceCloseFile, hostClose},
    {hostServiceReadFile, hostRead},
    {hostServiceWriteFile, hostWrite},
    {hostServiceSeekSet, hostSeekSet},
    {hostServiceFileLength, hostLength},
    {hostServiceTruncateFile, hostTruncate},
    {hostServiceUnlinkFile, hostUnlink},
    {hostServiceMakeTempFile, hostMakeTemp},
    {hostServiceQueryCheckPacked, hostCheckPacked},
    {hostServiceReportVirus, hostReport},
    {hostServiceQueryEvent, hostQuery},
    {hostServiceAllocBlock, hostAlloc},
    {hostServiceFreeBlock, hostFree},
};

}  // namespace

// The context is this object's own address, which liveHosts keeps too, so a host must stay where
// it was constructed.
TestHost::TestHost() : context(engineWord(this)) {
  // The order of the three steps matters: every row first gets the failing service and its
  // argument count, then three rows are emptied, then the served functions are put in. The last
  // step replaces only the function, so the counts set here remain.
  for (uint32_t i = 0; i < hostServiceCount; ++i) table_.rows[i] = {hostUnserved, hostServiceArgumentWords[i]};
  for (uint32_t none : {hostServiceUnused28, hostServiceUnused29, hostServiceUnused56}) {
    table_.rows[none] = {nullptr, 0};
  }
  for (const Row& row : servedRows) table_.rows[row.index].function = row.function;
  table_.count = hostServiceCount;
  liveHosts().push_back(this);
}

TestHost::~TestHost() {
  // Shutdown comes before the host leaves the list, because the engine calls services while it
  // shuts down and enter must still find their host.
  shutdown();
  liveHosts().erase(std::find(liveHosts().begin(), liveHosts().end(), this));
}

uint32_t TestHost::start(EngineInitFunction init, uint32_t count, EngineHostInfo info) {
  // info is this call's own copy, so its address holds only until start returns; table_ lives as
  // long as the host.
  const uint32_t words[] = {engineWord(&table_), count, engineWord(&info), 0};
  uint32_t entry = static_cast<uint32_t>(
      callWithStackSkew(reinterpret_cast<const void*>(init), stackSkew, words, 4));
  // On failure entry_ is left alone, so a host that never started has nothing to shut down.
  if (entry != 0xFFFFFFFFu) entry_ = enginePointer<const void>(entry);
  return entry;
}

int TestHost::callEntry(const std::vector<uint32_t>& words) {
  // Needs a successful start before it, since entry_ is called without a check.
  return callWithStackSkew(entry_, stackSkew, words.data(), static_cast<uint32_t>(words.size()));
}

void TestHost::shutdown() {
  // Makes a second call harmless: a test may shut down early, and the destructor then does nothing
  // here.
  if (entry_ == nullptr) return;
  // Lifts a limit the test may have left, so that forced allocation failures do not disturb the
  // shutdown and the counts checked below.
  allocationsLeft = -1;
  call(engineShutdown);
  entry_ = nullptr;
  EXPECT_EQ(liveBlocks, 0) << "engine blocks left after shutdown";
  EXPECT_EQ(openFiles, 0) << "engine files left open";
  EXPECT_EQ(unservedCalls, 0u) << "the engine called a service it does not use";
  EXPECT_EQ(misalignedEntries, 0u) << "a service ran on a misaligned stack";
}

int TestHost::loadBases(const std::vector<std::string>& paths) {
  // A base that fails to load is noted without stopping, so the others are still loaded; the
  // single commit comes after all of them and its result is returned.
  for (const std::string& path : paths) EXPECT_GE(loadBase(path), 0) << path;
  return call(engineCommitBases);
}

uint32_t TestHost::scanFile(const std::string& path, uint32_t cure, uint32_t heuristic) {
  // Cleared first, so that afterwards reports holds only what this scan found.
  reports.clear();
  return static_cast<uint32_t>(call(engineScanFile, cure, heuristic, engineWord(path.c_str()), 0));
}

// Keeps order and repeats, so a caller can notice a name reported twice.
std::vector<std::string> TestHost::reportedNames() const {
  std::vector<std::string> names;
  for (const auto& report : reports) names.push_back(report.first);
  return names;
}

int TestHost::tempFilesLeft() const {
  DIR* dir = opendir(dir_.root().c_str());
  if (dir == nullptr) return -1;
  // sizeof kTempPrefix is 4 with the ending zero, so the first three characters of each name are
  // compared. A directory that cannot be opened gave -1 above, distinct from no files left.
  int count = 0;
  while (dirent* e = readdir(dir)) count += strncmp(e->d_name, kTempPrefix, sizeof kTempPrefix - 1) == 0;
  closedir(dir);
  return count;
}

uint32_t TestHost::walk(const std::string& path, std::vector<FoundEntry>* entries, uint32_t extract) {
  uint32_t result = scanFile(path);
  // Goes inside only when the result is exactly scanContainer; other results are just returned and
  // entries stays as it was.
  if (result == scanContainer) walkContainer("", entries, extract, 0);
  return result;
}

void TestHost::walkContainer(const std::string& prefix, std::vector<FoundEntry>* entries,
                             uint32_t extract, int depth) {
  ASSERT_LT(depth, 128);
  char kind[containerKindNameSize];
  call(engineContainerType, engineWord(kind));
  reports.clear();
  int opened = call(engineOpenContainer, extract);
  // A container that will not open is listed under its own prefix, such as "in.zip/", or the empty
  // string for the outermost one. The loop is then skipped, but the close below still runs.
  if (opened != 0) entries->push_back({prefix, static_cast<uint32_t>(opened), reportedNames()});
  ContainerEntry* entry = static_cast<ContainerEntry*>(calloc(1, sizeof(ContainerEntry)));
  ASSERT_NE(entry, nullptr);
  // The bound ends the walk even if the engine never says that no more entries come.
  for (int guard = 0; opened == 0 && guard < 300000; ++guard) {
    memset(entry, 0, sizeof *entry);
    // Cleared for each entry, so the names collected after its scan are its own.
    reports.clear();
    int next = call(engineNextEntry, engineWord(entry), containerEntryHeaderWanted);
    if (next == nextEntryNoMore) break;
    FoundEntry found{prefix + entry->name, static_cast<uint32_t>(next), {}};
    if (next == 0) {
      found.result = static_cast<uint32_t>(call(engineScanEntry, engineWord(entry), 1));
      found.viruses = reportedNames();
      if (found.result == scanContainer) {
        // Listed before going inside, so a container precedes its contents. The inner walk closes
        // its container before this loop asks for the next entry, and continue keeps the entry
        // from being listed twice.
        entries->push_back(found);
        walkContainer(found.path + "/", entries, extract, depth + 1);
        continue;
      }
    }
    // A damaged entry ends nothing: the engine says when no more come.
    entries->push_back(found);
  }
  // The close call is given the entry, so the entry is freed only afterwards.
  call(engineCloseContainer, engineWord(entry));
  free(entry);
}

// Makes one line that tests can compare: path "in/a" with result 16 and virus "V" becomes
// "in/a=10:V;", the result being hexadecimal. Eight digits and the ending zero fit easily in the
// buffer.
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
