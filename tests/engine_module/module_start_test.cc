// Loading the built module and its start-up variants through the PE loader,
// starting engines on the test host, and two engines from one file.
#include <gtest/gtest.h>

#include <memory>

#include "archive_builder.h"
#include "module_host.h"

namespace {

TEST(ModuleStart, LoadsStartsAndFrees) {
  PE_Lib loader(0);
  uint32_t handle = loader.loadLibrary(modulePath("vexor32.dll").c_str(), moduleInitName);
  ASSERT_NE(handle, 0u) << peLoaderError;
  EngineInitFunction init = moduleInit(&loader, handle);
  ASSERT_NE(init, nullptr);
  {
    // The host lives in an inner block so that its destructor shuts the engine down before
    // freeLibrary takes the engine's code away.
    TestHost host;
    // A host that does not fit is refused, and the engine can still start.
    struct Refusal {
      const char* what;
      uint32_t count;
      EngineHostInfo info;
    };
    // Each row spoils one value of a start that would fit: the number of services, the host's
    // version (431 for 432) or the size of the info record (4 for 8).
    const Refusal refusals[] = {
        {"table too short", hostServiceCount - 1, {8, 432}},
        {"older host", hostServiceCount, {8, 431}},
        {"record too small", hostServiceCount, {4, 432}},
    };
    for (const Refusal& r : refusals) EXPECT_EQ(host.start(init, r.count, r.info), 0xFFFFFFFFu) << r.what;
    ASSERT_FALSE(host.started());
    ASSERT_NE(host.start(init), 0xFFFFFFFFu);
    EXPECT_EQ(host.call(engineGetVersion), 432);
    EXPECT_EQ(host.call(engineSetPriority, 20000), 0);
    for (uint32_t op : {5u, 6u, 7u, 10u, 16u}) EXPECT_EQ(host.call(op), -1) << op;
    // The first refusal was handed a count one lower, so the successful start must have put the
    // full count back into the table.
    EXPECT_EQ(host.table().count, hostServiceCount);
  }
  EXPECT_EQ(loader.freeLibrary(handle), 1u);
  // A handle is good for one free; afterwards both freeing it and looking up a name in it answer
  // 0.
  EXPECT_EQ(loader.freeLibrary(handle), 0u);
  EXPECT_EQ(loader.getProcAddress(handle, moduleInitName), 0u);
}

TEST(ModuleStart, StartUpVariants) {
  struct Variant {
    const char* file;
    bool hasInit;        // the initialiser is found under its plain name
    bool starts;
    int version;
  };
  // A missing initialiser already fails the load, because loadLibrary is given its name. A failing
  // one loads normally and is refused only at the start. The module of version 431 starts on this
  // host all the same, so its version shows only when asked for.
  const Variant variants[] = {
      {"vexor32-noexport.dll", false, false, 0},
      {"vexor32-underscore.dll", true, true, 432},
      {"vexor32-initfail.dll", true, false, 0},
      {"vexor32-v431.dll", true, true, 431},
  };
  for (const Variant& v : variants) {
    SCOPED_TRACE(v.file);
    PE_Lib loader(0);
    // The loader's error is a global that outlives each loader, so it is cleared to make the code
    // checked below come from this load.
    peLoaderError = 0;
    uint32_t handle = loader.loadLibrary(modulePath(v.file).c_str(), moduleInitName);
    if (!v.hasInit) {
      EXPECT_EQ(handle, 0u);
      EXPECT_EQ(peLoaderError, kPeErrorBadFormat);
      EXPECT_EQ(loader.getProcAddress(handle, moduleInitName), 0u);
      continue;
    }
    ASSERT_NE(handle, 0u) << peLoaderError;
    EngineInitFunction init = moduleInit(&loader, handle);
    ASSERT_NE(init, nullptr);
    {
      TestHost host;
      EXPECT_EQ(host.start(init) != 0xFFFFFFFFu, v.starts);
      if (host.started()) {
        EXPECT_EQ(host.call(engineGetVersion), v.version);
      }
    }
    EXPECT_EQ(loader.freeLibrary(handle), 1u);
  }
}

TEST(ModuleStart, OneFileLoadedTwiceRunsTwoEngines) {
  PE_Lib loader(0);
  // Held by pointer so that it can be destroyed in the middle of the test while the second host
  // lives on; both are declared after the loader and so go before it.
  auto first = std::make_unique<ModuleHost>(&loader);
  ModuleHost second(&loader);
  ASSERT_TRUE(first->loaded());
  ASSERT_TRUE(second.loaded());
  EXPECT_NE(first->handle, second.handle);
  // Different addresses for the same function show that each load has an image of its own, and
  // with it its own copy of the engine's variables.
  EXPECT_NE(moduleInit(&loader, first->handle), moduleInit(&loader, second.handle));

  // Each engine keeps its own bases.
  const std::string other = "a pattern only the second engine knows";
  ASSERT_EQ(first->loadBases({modulePath("vexor.vdb")}), 1);
  ASSERT_EQ(second.loadBases({compileBase(second, "other.vdb",
                                          "Other.Test known incurable * " + hexOf(other) + "\n")}),
            1);
  std::string testFile = first->write("eicar.com", standardTestFile());
  std::string otherFile = second.write("other.txt", "... " + other + " ...");
  EXPECT_EQ(first->scanFile(testFile), scanInfected);
  EXPECT_EQ(first->reportedNames(), std::vector<std::string>{"EICAR-Test-File"});
  EXPECT_EQ(first->scanFile(otherFile), 0u);
  EXPECT_EQ(second.scanFile(testFile), 0u);
  EXPECT_EQ(second.scanFile(otherFile), scanInfected);
  EXPECT_EQ(second.reportedNames(), std::vector<std::string>{"Other.Test"});

  // Freeing one leaves the other running.
  first.reset();
  // The reset shut the first engine down and freed its module; had the two loads shared an image,
  // this scan would run in freed code.
  EXPECT_EQ(second.scanFile(otherFile), scanInfected);
}

TEST(ModuleBoundary, TheProbeSeesAMisalignedFrame) {
  const uint32_t words[] = {1, 2, 3};
  for (uint32_t skew : {0u, 4u, 8u, 12u}) {
    // The probe takes no arguments, but under cdecl the caller removes them, so three extra words
    // do no harm. Seeing 0 for 4, 8 and 12 shows that the probe can notice a misaligned frame at
    // all.
    EXPECT_EQ(callWithStackSkew(reinterpret_cast<const void*>(stackFrameAligned), skew, words, 3),
              skew == 0 ? 1 : 0)
        << skew;
  }
}

// Code built for Windows keeps the stack only 4-byte aligned; the engine
// entered so must still work, and so must every service it calls.
TEST(ModuleBoundary, AStackLeftAtFourBytesWorksBothWays) {
  for (uint32_t skew : {4u, 8u, 12u}) {
    SCOPED_TRACE(skew);
    PE_Lib loader(0);
    ModuleHost host(&loader);
    ASSERT_TRUE(host.loaded());
    // Set after the constructor has started the engine, so the start itself ran on an aligned
    // stack and the calls from here on do not.
    host.stackSkew = skew;
    ASSERT_EQ(host.loadBases({modulePath("vexor.vdb")}), 1);
    std::string path = host.write("eicar.com", standardTestFile());
    EXPECT_EQ(host.scanFile(path), scanInfected);
    // The curing scan comes second because it changes the file; the plain scan before it needs the
    // test file intact.
    EXPECT_EQ(host.scanFile(path, 1), scanInfected | scanCured);
    std::vector<FoundEntry> entries;
    EXPECT_EQ(host.walk(host.write("a.zip", zipArchive({{"in.com", standardTestFile(), true}})), &entries),
              scanContainer);
    EXPECT_EQ(describeEntries(entries), "in.com=1:EICAR-Test-File;");
    // The counter covers the services called during all the steps above, so loading, scanning,
    // curing and walking are checked together.
    EXPECT_EQ(host.misalignedEntries, 0u);
  }
}

}  // namespace
