// The fixture of the tests that run the built engine module through the
// core's own start-up: a loader of their own, the slot array, EnginePath at
// the build's module, MaxChildren 16 and a VirusBase list of their own;
// everything put back afterwards, every started slot stopped. Helpers
// compile bases with the base tool and scan an object the way the scan task
// will: the current-file cache opens it, the engine scans it, the cache is
// released.
#ifndef VEXOR_TESTS_ENGINE_START_ENGINE_FIXTURE_H
#define VEXOR_TESTS_ENGINE_START_ENGINE_FIXTURE_H

#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine_slots.h"
#include "host_fixture.h"
#include "hex_text.h"
#include "module_path.h"
#include "pe_loader.h"
#include "standard_test_file.h"
#include "virus_bases.h"

class EngineTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    memcpy(savedEnginePath_, enginePath, sizeof savedEnginePath_);
    savedMaxChildren_ = maxChildren;
    savedMasks_ = virusBaseMasks;
    savedLoader_ = peLoader;
    savedHostArgument_ = hostArgument;
    virusBaseMasks = new vxStringList(0);
    peLoader = new PE_Lib(0);
    ASSERT_NE(peLoader, nullptr);
    ASSERT_EQ(initEngineSlots(), 1);
    maxChildren = 16;
    hostArgument = 0;
    setEnginePath(modulePath("vexor32.dll"));
    dir_.makeDir("src");
  }

  void TearDown() override {
    resetHostState();
    freeEngineSlots();
    EXPECT_EQ(peLoader->count(), 0u) << "every module freed";
    delete peLoader;
    delete virusBaseMasks;
    loadedBases.clear();
    peLoader = savedLoader_;
    virusBaseMasks = savedMasks_;
    hostArgument = savedHostArgument_;
    maxChildren = savedMaxChildren_;
    memcpy(enginePath, savedEnginePath_, sizeof savedEnginePath_);
    HostTest::TearDown();
  }

  static void setEnginePath(const std::string& path) {
    ASSERT_LT(path.size(), sizeof enginePath);
    memset(enginePath, 0, sizeof enginePath);
    memcpy(enginePath, path.data(), path.size());
  }

  // Slot 0 started from the build's module, or a failure.
  EngineSlot* startSlotZero() {
    EXPECT_EQ(locateEngineModule(), 0);
    EXPECT_EQ(startEngine(), 0);
    return isEngineSlotStarted(&engineSlots[0]) ? &engineSlots[0] : nullptr;
  }

  void setMasks(const std::vector<std::string>& masks) {
    virusBaseMasks->clear();
    for (const std::string& mask : masks) virusBaseMasks->addString(mask.c_str());
  }

  // Compiles the list with the base tool into `path` below the test's
  // directory with the order key; the base's full path, or "".
  std::string compileBase(const std::string& path, const std::string& list, uint32_t key = 1) {
    std::string source = dir_.writeFile("src/" + std::to_string(sources_++) + ".txt", list);
    std::string base = dir_.path(path);
    std::string log = dir_.path("src/vxbase.log");
    std::string command = std::string(VEXOR_VXBASE_PATH) + " compile " + source + " " + base + " " +
                          std::to_string(key) + " >" + log + " 2>&1";
    int status = system(command.c_str());
    bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    EXPECT_TRUE(ok) << readWholeFile(log);
    return ok ? base : "";
  }

  // One signature found anywhere in an object.
  static std::string signature(const std::string& name, const std::string& pattern,
                               const std::string& cure = "fill=2e", const std::string& kind = "known") {
    return name + " " + kind + " " + cure + " * " + hexOf(pattern) + "\n";
  }

  // The scan task's pass over one object: the cache holds the object open
  // while the engine scans it. The engine's answer; *held (when given)
  // receives the handle the cache held right after the scan.
  static uint32_t scanObject(EngineSlot* slot, TestTask* task, const char* path, uint32_t cure,
                             int32_t* held = nullptr) {
    int32_t handle = currentFileCache->open(path);
    uint32_t size = handle != -1 ? static_cast<uint32_t>(hostFileLength(0, handle)) : 0;
    uint32_t result = static_cast<uint32_t>(
        slot->entry(task->context(), engineScanFile, cure, 1u, engineWord(path), size));
    if (held != nullptr) *held = currentFileCache->handle;
    currentFileCache->release();
    return result;
  }

 private:
  char savedEnginePath_[kPathSize];
  uint32_t savedMaxChildren_;
  vxStringList* savedMasks_;
  PE_Lib* savedLoader_;
  uint32_t savedHostArgument_;
  int sources_ = 0;
};

#endif
