// The built engine module loaded through the PE loader and started on a
// test host, and what its tests need around it: paths of the built modules,
// the standard test file and bases compiled with the base tool.
#ifndef VEXOR_TESTS_ENGINE_MODULE_MODULE_HOST_H
#define VEXOR_TESTS_ENGINE_MODULE_MODULE_HOST_H

#include <stdint.h>

#include <string>

#include "hex_text.h"
#include "module_path.h"
#include "pe_loader.h"
#include "standard_test_file.h"
#include "test_host.h"

const char* const moduleInitName = "VEXOR_InitDll";

// The initialiser of a loaded module, null when it has none.
EngineInitFunction moduleInit(PE_Lib* loader, uint32_t handle);

// A test host running its own load of the module. The destructor shuts the
// engine down before the module is freed.
class ModuleHost : public TestHost {
 public:
  // Loads the module with `loader` and starts it; loaded() tells whether
  // both worked.
  explicit ModuleHost(PE_Lib* loader, const std::string& file = "vexor32.dll");
  ~ModuleHost() override;

  bool loaded() const { return handle != 0 && started(); }

  PE_Lib* const loader;
  uint32_t handle = 0;
};

// Compiles a signature list with the base tool into a base file in the
// host's directory; its path, or "" when the tool failed.
std::string compileBase(const TestHost& host, const std::string& name, const std::string& list);

#endif
