#include "daemon_hooks.h"

#include <stdio.h>
#include <string.h>

#include "config_keys.h"
#include "daemon_state.h"
#include "file_io.h"
#include "host_services.h"
#include "message_output.h"
#include "scan_task.h"
#include "text_video.h"

namespace {

const uint32_t kOwnerPollMs = 1000;

}  // namespace

int approveAction(HostTaskContext* task, uint32_t flags) {
  ScanTask* scan = static_cast<ScanTask*>(task);
  if (scan == nullptr || scan->nestingDepth != 0) return 0;
  if ((flags & ActionBits::Cure) && !(scan->settings.infectedAction & ActionBits::Cure)) return 0;
  acquireActionOwner(task);
  return 1;
}

void acquireActionOwner(HostTaskContext* task) {
  // One object at a time per process: a wait here only ends a hand-over the
  // core has not yet given back.
  while (actionOwner != nullptr && actionOwner != task) sleepMs(kOwnerPollMs);
  actionOwner = task;
}

int answerQueryKind2() { return 0; }

int answerQueryKind3() { return 0; }

void releaseVideo() {
  delete textVideo;
  textVideo = nullptr;
  outputMode = kOutputQuiet;
}

void formatProcessTag(char* buffer) {
  if (!logProcessInfo) return;
  size_t used = strlen(buffer);
  if (clientAddressText[0] != '\0') {
    int n = snprintf(buffer + used, kProcessTagSize - used, "%s ", clientAddressText);
    if (n > 0) used += size_t(n) < kProcessTagSize - used ? size_t(n) : kProcessTagSize - 1 - used;
  }
  snprintf(buffer + used, kProcessTagSize - used, "[%d] ", processId);
}

void installDaemonHooks() {
  hostQueryHooks = {approveAction, answerQueryKind2, answerQueryKind3};
  scanTaskHooks.formatProcessTag = formatProcessTag;
  // The console hooks stay null: the daemon keeps the text video on, so the
  // core never calls them.
  consoleHooks = {nullptr, nullptr, nullptr};
}
