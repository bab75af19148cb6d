/*
 * Connects the host to the engine: the initialiser checks the host record, keeps the service table
 * and returns the entry function's address as a 32-bit word. The host then calls that function
 * with a context, an operation code and argument words, which are unpacked here and passed to the
 * base, scan or container code. Initialisation must succeed first, since memory and files come
 * from the kept table.
 */
#include "engine_module.h"

#include <stdarg.h>

#include "containers.h"
#include "engine_interface.h"
#include "host_services.h"
#include "object_scanner.h"
#include "signatures.h"

// The module's test variants are built from this file with these set.
#ifndef VEXOR_ENGINE_VERSION_ANSWER
#define VEXOR_ENGINE_VERSION_ANSWER 432
#endif
#ifndef VEXOR_ENGINE_INIT_FAILS
#define VEXOR_ENGINE_INIT_FAILS 0
#endif

namespace {

const uint32_t versionAnswer = VEXOR_ENGINE_VERSION_ANSWER;
// A build with this set refuses initialisation before it looks at the host record.
const bool initFails = VEXOR_ENGINE_INIT_FAILS != 0;

// Drops the open containers before the bases, so no frame is left when the bases go.
void shutdownEngine() {
  releaseContainers();
  unloadBases();
}

}  // namespace

extern "C" uint32_t VEXOR_InitDll(uint32_t serviceTable, uint32_t serviceCount,
                                  uint32_t hostInfo, uint32_t commitWord) {
  const EngineHostInfo* info = enginePointer<const EngineHostInfo>(hostInfo);
  // The size test comes before the version is read. A longer record is accepted, but the version
  // must match exactly. The service table is tested last, so it is kept only when the rest fits.
  if (initFails || info == nullptr || info->recordSize < sizeof(EngineHostInfo) ||
      info->hostVersion != engineInterfaceVersion ||
      !setHostServices(enginePointer<const HostServiceEntry>(serviceTable), serviceCount)) {
    return 0xFFFFFFFFu;
  }
  // A neutral context until the first operation brings its own.
  setHostContext(0);
  return engineWord(reinterpret_cast<const void*>(&engineEntry));
}

extern "C" int engineEntry(uint32_t context, uint32_t op, ...) {
  // Set before the operation runs, because the host services it calls pass this context back.
  setHostContext(context);
  va_list words;
  va_start(words, op);
  // Stays -1 for an unknown operation.
  int answer = -1;
  switch (op) {
    case engineLoadBase:
      answer = loadBaseFile(enginePointer<const char>(va_arg(words, uint32_t)));
      break;
    case engineCommitBases:
      answer = commitBases();
      break;
    case engineUnloadBases:
      shutdownEngine();
      answer = 0;
      break;
    case engineShutdown:
      shutdownEngine();
      answer = 0;
      break;
    case engineScanFile: {
      // Each word is read in its own statement: va_arg calls inside one argument list would run in
      // an unspecified order and could swap the words.
      uint32_t cure = va_arg(words, uint32_t);
      uint32_t heuristic = va_arg(words, uint32_t);
      const char* path = enginePointer<const char>(va_arg(words, uint32_t));
      answer = static_cast<int>(scanFileObject(cure, heuristic, path));
      break;
    }
    case engineGetVersion:
      answer = static_cast<int>(versionAnswer);
      break;
    case engineSetPriority:
      answer = 0;  // one scan at a time: nothing to schedule
      break;
    case engineContainerType:
      answer = containerTypeOp(enginePointer<char>(va_arg(words, uint32_t)));
      break;
    case engineOpenContainer:
      answer = openContainerOp(va_arg(words, uint32_t));
      break;
    case engineNextEntry: {
      // Read first for the same reason, as the entry comes before the header count.
      ContainerEntry* entry = enginePointer<ContainerEntry>(va_arg(words, uint32_t));
      answer = nextEntryOp(entry, va_arg(words, uint32_t));
      break;
    }
    case engineScanEntry: {
      ContainerEntry* entry = enginePointer<ContainerEntry>(va_arg(words, uint32_t));
      answer = scanEntryOp(entry, va_arg(words, uint32_t));
      break;
    }
    case engineCloseContainer:
      closeContainerOp();
      answer = 0;
      break;
    default:
      break;
  }
  va_end(words);
  return answer;
}
