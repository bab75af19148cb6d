/*
 * Loads an engine module through the PE loader, starts it on a test host, and compiles signature
 * lists by running the base tool. Failures are recorded as test expectations without stopping the
 * caller, which must therefore check loaded() or an empty path before going on.
 */
#include "module_host.h"

#include <stdlib.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include "archive_builder.h"

EngineInitFunction moduleInit(PE_Lib* loader, uint32_t handle) {
  return reinterpret_cast<EngineInitFunction>(
      static_cast<uintptr_t>(loader->getProcAddress(handle, moduleInitName)));
}

ModuleHost::ModuleHost(PE_Lib* moduleLoader, const std::string& file) : loader(moduleLoader) {
  handle = loader->loadLibrary(modulePath(file).c_str(), moduleInitName);
  EXPECT_NE(handle, 0u) << file << ": loader error " << peLoaderError;
  EngineInitFunction init = handle != 0 ? moduleInit(loader, handle) : nullptr;
  if (init != nullptr) {
    EXPECT_NE(start(init), 0xFFFFFFFFu) << file;
  }
}

ModuleHost::~ModuleHost() {
  // The base class's destructor also shuts down, but it runs after this body, when the module's
  // code would already be freed; the engine has to stop here, before freeLibrary.
  shutdown();
  if (handle != 0) {
    EXPECT_EQ(loader->freeLibrary(handle), 1u);
  }
}

std::string compileBase(const TestHost& host, const std::string& name, const std::string& list) {
  std::string base = host.dir().path(name);
  std::string command = std::string(VEXOR_VXBASE_PATH) + " compile " + host.write(name + ".txt", list) +
                        " " + base + " >" + host.dir().path("vxbase.log") + " 2>&1";
  int status = system(command.c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << readWholeFile(host.dir().path("vxbase.log"));
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? base : "";
}
