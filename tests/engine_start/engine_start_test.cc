// Starting the built engine module through the slots and the real host
// service table, the failed starts of its variants with their messages, the
// tear-down, and services entered on a stack left at four bytes.
#include <string.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine_fixture.h"
#include "test_host.h"

namespace {

// Starts engine modules in the slots, checks what a start leaves behind when it works and when it
// fails, and takes them down again. A normal start goes from setEnginePath through
// locateEngineModule, which fills resolvedEnginePath, to startEngine, which returns the slot's
// index or -1. Bases are loaded into a started slot and unloaded before it is stopped. The slots,
// their two locks and the loader's module count are shared state, so the tests check that these
// return to rest. The last test calls entry points directly, at chosen stack offsets.
class EngineStartTest : public EngineTest {};

// Compares raw bytes, padding included, which is why the reference is cleared with memset. A slot
// passes only if its whole structure is zero, not just its pointers.
bool slotIsEmpty(const EngineSlot& slot) {
  EngineSlot empty;
  memset(&empty, 0, sizeof empty);
  return memcmp(&slot, &empty, sizeof empty) == 0;
}

TEST_F(EngineStartTest, TheModuleStartsInSlotZeroAndTheNextInSlotOne) {
  // EnginePath naming the module's directory finds the module in it.
  setEnginePath(VEXOR_ENGINE_MODULE_DIR);
  ASSERT_EQ(locateEngineModule(), 0);
  EXPECT_EQ(std::string(resolvedEnginePath), modulePath("vexor32.dll"));
  ASSERT_EQ(startEngine(), 0);
  EngineSlot& first = engineSlots[0];
  ASSERT_TRUE(isEngineSlotStarted(&first));
  EXPECT_EQ(first.busy, 0u);
  EXPECT_EQ(first.bases, nullptr);
  // The slot keeps a copy of the first code bytes found at the engine's entry point.
  EXPECT_EQ(memcmp(first.reserved, reinterpret_cast<const void*>(first.entry), sizeof first.reserved), 0);
  EXPECT_EQ(first.entry(0, engineGetVersion), 432);
  EXPECT_EQ(takeLines(), std::vector<std::string>());

  // Slot zero is in use, so the same module is loaded a second time into slot one, with its own
  // handle and entry address.
  ASSERT_EQ(startEngine(), 1);
  EXPECT_NE(engineSlots[1].moduleHandle, first.moduleHandle);
  EXPECT_NE(engineSlots[1].entry, first.entry) << "a load of its own";
  EXPECT_EQ(peLoader->count(), 2u);
  EXPECT_EQ(takeEngineSlot(), &first);
  EXPECT_EQ(takeEngineSlot(), &engineSlots[1]);
  // Taking a slot marks it busy, which is why the second call above got slot one. The marks are
  // cleared by hand here.
  first.busy = engineSlots[1].busy = 0;

  EXPECT_EQ(stopEngineSlot(&engineSlots[1]), 1);
  EXPECT_TRUE(slotIsEmpty(engineSlots[1]));
  // Stopping slot one frees its own load only; slot zero's module stays.
  EXPECT_EQ(peLoader->count(), 1u);
  EXPECT_EQ(engineSlotLock, 0);
  EXPECT_EQ(engineSlotSearchLock, 0u);
}

// A copy of the module whose first section asks for more memory than
// there is.
std::string moduleWithoutMemory(const TempDir& dir) {
  std::ifstream in(modulePath("vexor32.dll"), std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  std::string image = bytes.str();
  uint32_t peOffset = 0;
  // The four bytes at 0x3C of a PE file hold the offset of its PE header, from which the section
  // table is reached.
  memcpy(&peOffset, image.data() + 0x3C, 4);
  // This is 3.75 GiB, nearly the whole address space of a 32-bit process, so the allocation for
  // the section cannot succeed.
  uint32_t hugeSize = 0xF0000000u;
  // The section table follows the 24-byte file header and the 224-byte
  // optional header; VirtualSize is 8 bytes into a section's header.
  memcpy(&image[peOffset + 248 + 8], &hugeSize, 4);
  return dir.writeFile("vexor32-huge.dll", image);
}

TEST_F(EngineStartTest, EveryFailedStartPrintsItsMessageNamingEnginePath) {
  struct Variant {
    const char* what;
    std::string path;
    int startCode;
    const char* message;  // with %s for the configured path
  };
  // Three of the causes need start codes to be told apart from their neighbours in the output: a
  // failed initialiser and a wrong version print the same text.
  const Variant variants[] = {
      {"missing", dir_.path("absent.dll"), kEngineCannotOpen, "error reading %s!"},
      {"without the export", modulePath("vexor32-noexport.dll"), kEngineBadFormat, "file %s is not Vexor engine!"},
      {"the initialiser fails", modulePath("vexor32-initfail.dll"), kEngineInitFailed, "error loading %s!"},
      {"interface version 431", modulePath("vexor32-v431.dll"), kEngineWrongVersion, "error loading %s!"},
      {"not enough memory", moduleWithoutMemory(dir_), kEngineNoMemory, "not enough memory to load %s!"},
  };
  for (const Variant& v : variants) {
    setEnginePath(v.path);
    // Set directly, without locateEngineModule, so that even the absent file gets as far as
    // startEngine.
    strcpy(resolvedEnginePath, v.path.c_str());
    // The caller sees -1 whatever the cause; only the printed message differs.
    EXPECT_EQ(startEngine(), -1) << v.what;
    char expected[2048];
    snprintf(expected, sizeof expected, v.message, v.path.c_str());
    EXPECT_EQ(takeLines(), std::vector<std::string>{std::string("Vexor/FreeBSD: ") + expected}) << v.what;
    // A failed start must leave the slot zeroed, and the direct start below uses the same slot
    // again.
    EXPECT_TRUE(slotIsEmpty(engineSlots[0])) << v.what;
    EXPECT_EQ(peLoader->count(), 0u) << v.what << ": the module is freed";
    EXPECT_EQ(engineSlotLock, 0) << v.what;
    EXPECT_EQ(engineSlotSearchLock, 0u) << v.what;

    // startEngineSlot tells the causes apart.
    EXPECT_EQ(startEngineSlot(&engineSlots[0], 0), v.startCode) << v.what;
    EXPECT_EQ(peLoader->count(), 0u) << v.what;
  }
  // A null slot has a code of its own and is turned down without a crash.
  EXPECT_EQ(startEngineSlot(nullptr, 0), kEngineLoaderError);
  EXPECT_EQ(openFileCount, files_.savedCount());
}

TEST_F(EngineStartTest, TheExportIsAlsoFoundUnderItsUnderscoredName) {
  // This variant offers the entry point under the underscored name, and the start is expected to
  // succeed without printing a message.
  setEnginePath(modulePath("vexor32-underscore.dll"));
  ASSERT_EQ(locateEngineModule(), 0);
  ASSERT_EQ(startEngine(), 0);
  EXPECT_EQ(engineSlots[0].entry(0, engineGetVersion), 432);
  EXPECT_EQ(takeLines(), std::vector<std::string>());
}

TEST_F(EngineStartTest, TheTearDownUnloadsTheBasesAndStopsTheSlot) {
  EngineSlot* slot = startSlotZero();
  ASSERT_NE(slot, nullptr);
  setMasks({modulePath("vexor.vdb")});
  ASSERT_EQ(loadVirusBases(slot, &hostArgument), 1u);
  EXPECT_EQ(hostArgument, 1u) << "the commit's answer";
  ASSERT_NE(slot->bases, nullptr);
  EXPECT_EQ(slot->bases->count, 1u);

  std::string path = dir_.writeFile("eicar.com", standardTestFile());
  TestTask task;
  EXPECT_EQ(scanObject(slot, &task, path.c_str(), 0), scanInfected);

  // The unload also writes to hostArgument, replacing the 1 left by the load with 0, and sets the
  // slot's list to null.
  EXPECT_EQ(unloadVirusBases(slot, &hostArgument), 1);
  EXPECT_EQ(hostArgument, 0u);
  EXPECT_EQ(slot->bases, nullptr);
  // The engine is still running here and reads the same infected file, but with no records it
  // answers 0, not an error.
  EXPECT_EQ(scanObject(slot, &task, path.c_str(), 0), 0u) << "no bases, no find";
  EXPECT_EQ(stopEngineSlot(slot), 1);
  EXPECT_TRUE(slotIsEmpty(*slot));
  EXPECT_EQ(peLoader->count(), 0u);
  // On a stopped slot the unload returns 0, where a real unload returned 1.
  EXPECT_EQ(unloadVirusBases(slot, &hostArgument), 0) << "not started";
  EXPECT_EQ(openFileCount, files_.savedCount());
}

// Reports the alignment of its own frame, so the value returned through the entry shows what host
// code would get.
int alignedService(uint32_t context) { return stackFrameAligned(); }

// The engine enters the services on a stack that Windows-built code keeps
// only 4-byte aligned; every entry realigns it for the host's code.
TEST_F(EngineStartTest, ServicesRealignTheStackTheyAreEnteredOn) {
  HostServiceFunction entry = hostServiceEntry<alignedService>;
  const uint32_t context[] = {0};
  // These are the four positions that a 4-byte aligned stack can have within 16 bytes.
  for (uint32_t skew : {0u, 4u, 8u, 12u}) {
    EXPECT_EQ(callWithStackSkew(reinterpret_cast<const void*>(entry), skew, context, 1), 1) << skew;
  }

  EngineSlot* slot = startSlotZero();
  ASSERT_NE(slot, nullptr);
  setMasks({modulePath("vexor.vdb")});
  ASSERT_EQ(loadVirusBases(slot, &hostArgument), 1u);
  const char* name = createMemoryFileFromBuffer(standardTestFile().data(), 68, "skewed");
  ASSERT_NE(name, nullptr);
  TestTask task;
  for (uint32_t skew : {4u, 8u, 12u}) {
    // The engine is called directly here, not through scanObject, so the test itself must put the
    // object into the current-file cache first.
    currentFileCache->open(name);
    // In order: the task's context, the command, its two number arguments, the name as a 32-bit
    // word, and the object's length.
    const uint32_t words[] = {task.context(), engineScanFile, 0, 1, engineWord(name), 68};
    EXPECT_EQ(callWithStackSkew(reinterpret_cast<const void*>(slot->entry), skew, words, 6),
              static_cast<int>(scanInfected))
        << skew;
    // The in-memory file opens only once, so it has to be let go before the next offset opens it
    // again.
    currentFileCache->release();
  }
}

}  // namespace
