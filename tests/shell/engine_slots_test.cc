// Engine slots without the engine module: locating the module file, and
// the slot searches, bounds and stops over slots made to look started. The
// starts of the built module and its variants are tested with it
// (tests/engine_start).
#include "engine_slots.h"

#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host_fixture.h"
#include "memory.h"
#include "virus_bases.h"

namespace {

// Function-local list that fakeEntry appends to. A slot's entry is a plain function pointer and
// can carry no state of its own. The list outlives each test, so SetUp has to clear it.
std::vector<uint32_t>& fakeOps() {
  static std::vector<uint32_t> ops;
  return ops;
}

int fakeEntry(uint32_t context, uint32_t op, ...) {
  fakeOps().push_back(op);
  return 0;
}

class EngineSlotsTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    // The saves come before the assertion below. googletest runs TearDown even after a fatal
    // failure in SetUp, and it would otherwise restore uninitialized values.
    memcpy(savedEnginePath_, enginePath, sizeof savedEnginePath_);
    savedMaxChildren_ = maxChildren;
    ASSERT_EQ(initEngineSlots(), 1);
    fakeOps().clear();
  }
  void TearDown() override {
    freeEngineSlots();
    EXPECT_EQ(engineSlots, nullptr);
    memcpy(enginePath, savedEnginePath_, sizeof savedEnginePath_);
    maxChildren = savedMaxChildren_;
    HostTest::TearDown();
  }

  // Fills the two fields that isEngineSlotStarted looks at, so the searches accept the slot
  // although no module was loaded.
  static void fakeStart(EngineSlot* slot) {
    slot->moduleHandle = 99;
    slot->entry = fakeEntry;
  }
  // The strict comparison leaves at least one byte of the zero fill behind the path, which
  // terminates it.
  static void setEnginePath(const std::string& path) {
    ASSERT_LT(path.size(), sizeof enginePath);
    memset(enginePath, 0, sizeof enginePath);
    memcpy(enginePath, path.data(), path.size());
  }

 private:
  char savedEnginePath_[kPathSize];
  uint32_t savedMaxChildren_;
};

TEST_F(EngineSlotsTest, TheModuleIsFoundAsGivenOrInTheDirectoryGiven) {
  dir_.makeDir("lib");
  std::string module = dir_.writeFile("lib/vexor32.dll", "MZ");
  dir_.makeDir("empty");
  // The path has 1 + 1014 = 1015 characters. Appending "/vexor32.dll" would make it 1027, so the
  // name cannot be added and the result stays the configured path.
  std::string deep = "/" + std::string(1014, 'd');
  struct Case {
    const char* what;
    std::string configured;
    int result;
    std::string resolved;
  };
  const Case cases[] = {
      {"the file itself", module, 0, module},
      {"its directory", dir_.path("lib"), 0, module},
      {"its directory with a '/'", dir_.path("lib") + "/", 0, module},
      {"a directory without it", dir_.path("empty"), 1, dir_.path("empty/vexor32.dll")},
      {"nothing there", dir_.path("missing.dll"), 1, dir_.path("missing.dll/vexor32.dll")},
      {"no room for the name", deep, 1, deep},
  };
  for (const Case& c : cases) {
    setEnginePath(c.configured);
    EXPECT_EQ(locateEngineModule(), c.result) << c.what;
    EXPECT_EQ(std::string(resolvedEnginePath), c.resolved) << c.what;
    EXPECT_EQ(std::string(enginePath), c.configured) << c.what << ": the setting stays as written";
  }
  EXPECT_EQ(openFileCount, files_.savedCount());
}

TEST_F(EngineSlotsTest, ScansTakeStartedSlotsThatAreNotBusy) {
  maxChildren = 3;
  // With maxChildren at 3 only the indexes 0 to 2 are in use. Slot 3 is started all the same, to
  // show that the bound stops the scan and not the slot's state.
  for (uint32_t i : {0u, 2u, 3u}) fakeStart(&engineSlots[i]);
  EXPECT_EQ(takeEngineSlot(), &engineSlots[0]);
  EXPECT_EQ(takeEngineSlot(), &engineSlots[2]);
  EXPECT_EQ(takeEngineSlot(), nullptr) << "slot 1 is not started, slot 3 is not in use";
  // Clearing busy is all it takes to give a slot back. The next scan finds slot 0 again.
  engineSlots[0].busy = 0;
  EXPECT_EQ(takeEngineSlot(), &engineSlots[0]);
  EXPECT_EQ(engineSlotSearchLock, 0u);
  // The scans give their slots back, so that the tear-down need not wait.
  engineSlots[0].busy = engineSlots[2].busy = 0;

  struct Started {
    uint32_t handle;
    EngineEntryFunction entry;
    int started;
  };
  // A started slot needs a nonzero handle and an entry that is neither null nor the 32-bit -1.
  // Each later row breaks one of these conditions.
  const Started states[] = {
      {99, fakeEntry, 1},
      {0, fakeEntry, 0},
      {99, nullptr, 0},
      {99, reinterpret_cast<EngineEntryFunction>(static_cast<uintptr_t>(0xFFFFFFFFu)), 0},
  };
  for (const Started& s : states) {
    EngineSlot slot{};
    slot.moduleHandle = s.handle;
    slot.entry = s.entry;
    EXPECT_EQ(isEngineSlotStarted(&slot), s.started) << s.handle;
  }
  EXPECT_EQ(isEngineSlotStarted(nullptr), 0);
}

TEST_F(EngineSlotsTest, SearchesStayWithinTheSlotsInUse) {
  maxChildren = 0;
  EXPECT_EQ(startEngine(), -1);
  EXPECT_EQ(takeEngineSlot(), nullptr);
  // MaxChildren above the array: every slot of it is started, and nothing
  // beyond it is looked at.
  maxChildren = 100;
  for (uint32_t i = 0; i < kEngineSlotCount; ++i) fakeStart(&engineSlots[i]);
  // Every slot already looks started, so startEngine finds none to fill and answers -1 without
  // going past the array.
  EXPECT_EQ(startEngine(), -1);
  for (uint32_t i = 0; i < kEngineSlotCount; ++i) ASSERT_EQ(takeEngineSlot(), &engineSlots[i]);
  EXPECT_EQ(takeEngineSlot(), nullptr);
  EXPECT_EQ(takeLines(), std::vector<std::string>()) << "no message for a missing slot";
  EXPECT_EQ(engineSlotSearchLock, 0u);
  for (uint32_t i = 0; i < kEngineSlotCount; ++i) engineSlots[i].busy = 0;
}

TEST_F(EngineSlotsTest, StoppingShutsTheEngineDownAndEmptiesTheSlot) {
  EngineSlot* slot = &engineSlots[0];
  fakeStart(slot);
  // The base list with one entry gives the stop something to clear: the bytewise comparison below
  // fails if the pointer stays in the slot.
  slot->bases = static_cast<BaseFileList*>(allocZeroed(sizeof(BaseFileList)));
  ASSERT_NE(slot->bases, nullptr);
  ASSERT_EQ(insertBaseFileSorted(slot->bases, 1, 1, "/bases/a.vdb"), 1);
  EXPECT_EQ(stopEngineSlot(slot), 1);
  EXPECT_EQ(fakeOps(), std::vector<uint32_t>{engineShutdown});
  EngineSlot empty{};
  EXPECT_EQ(memcmp(slot, &empty, sizeof empty), 0);
  // The emptied slot no longer counts as started, so a second stop answers 0 and does not call the
  // entry again.
  EXPECT_EQ(stopEngineSlot(slot), 0);
  EXPECT_EQ(fakeOps().size(), 1u);
  EXPECT_EQ(engineSlotLock, 0);
  EXPECT_EQ(stopEngineSlot(nullptr), 0);
}

}  // namespace
