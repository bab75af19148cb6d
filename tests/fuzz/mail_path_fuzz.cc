// Fuzz target of the daemon's mail path without the engine: the input's
// first byte chooses what happens to the leaves, the rest is a message. It
// is parsed, its header checked, the accept and reject conditions evaluated
// on it and its parts, every leaf named and decoded as for a scan, leaves
// replaced by the notice or given cured bytes in base64 as the choice says,
// the text outside parts replaced, and the message composed in both
// line-end forms. It stops (abort) when a part name holds a line break or
// fills its buffer, when a changed message does not compose or lacks the
// notice, or when a tree the walk left unmarked composes to a text other
// than the input. Crashes, sanitizer reports, time-outs and memory blow-ups are
// libFuzzer's to catch.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "conditions.h"
#include "config_keys.h"
#include "daemon_messages.h"
#include "daemon_state.h"
#include "dw_string_text.h"
#include "entity.h"
#include "host_services.h"
#include "keyword_tables.h"
#include "line_ends.h"
#include "log.h"
#include "mail_output.h"
#include "mail_parts.h"
#include "mail_scan.h"
#include "message_table.h"
#include "nesting.h"

namespace {

struct Walk {
  uint8_t choice;
  unsigned leaf;
  int changed;
  unsigned deleted;
};

// What the mail walk does to a leaf, with the result the choice gives in
// place of the engine's; bounded by the tree's nesting bound.
void walk(DwEntity& entity, Walk& state, int depth) {
  DwBody& body = entity.Body();
  if (body.Message() != nullptr) {
    walk(*body.Message(), state, depth + 1);
    return;
  }
  if (body.NumBodyParts() > 0) {
    if (state.choice & 0x80) {
      applyPieceResult(scanInfected | scanDeleted, &state.changed, body, 0, nullptr);
      ++state.deleted;
    }
    for (int i = 0; i < body.NumBodyParts(); ++i) walk(body.BodyPartAt(i), state, depth + 1);
    return;
  }
  char name[kPartNameSize];
  formatPartName(entity.Headers(), "fuzz.eml", name);
  if (strlen(name) >= kPartNameSize || strpbrk(name, "\r\n") != nullptr) abort();
  int code = entity.Headers().HasField("content-transfer-encoding")
                 ? entity.Headers().ContentTransferEncoding().Encoding()
                 : 0;
  DwString decoded;
  decodePartBody(code, body.GetString(), decoded, 0);
  unsigned bits = (state.choice >> ((state.leaf++ % 3) * 2)) & 3;
  if (bits == 1) {
    applyPartResult(scanInfected | scanDeleted, &state.changed, &entity, nullptr);
    ++state.deleted;
  } else if (bits == 2) {
    applyPartResult(scanInfected | scanCured, &state.changed, &entity, &decoded);
  }
}

bool initialised = false;

void initialise() {
  setMessageCatalog(&daemonMessageCatalog);
  initMessageTable();
  logToFile = 0;
  conditionsEnabled = 1;
  filterParts = 1;
  addMessageCondition("\"Subject\" = \"^(buy|win).*now$\" OR (NO \"From\")", 1);
  addMessageCondition("\"From\" != \"@\" AND \"To\" = \"x\"", 1);
  addPartCondition("\"FileName\" = \"\\\\.(exe|com|pif)$\"", 1);
  addPartCondition("\"Content-Type\" = \"application/x-msdownload\"", 1);
  initialised = true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!initialised) initialise();
  if (size < 1) return 0;
  const std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
  DwMessage* message = DwMessage::NewMessage(dw(input), nullptr);
  if (message == nullptr) return 0;
  message->Parse();
  validateHeaders(message, "fuzz.eml");
  checkConditions(0, message, "fuzz.eml");
  delete[] rejectReason;
  rejectReason = nullptr;

  const DwString source(message->GetString());
  Walk state = {data[0], 0, 0, 0};
  walk(*message, state, nestingDepth(message));
  DwString text;
  if (state.changed & kMessageChanged) {
    if (composeRebuiltMessage(message, source, kLineEndsCrLf, text) != 0) abort();
    std::string rebuilt = str(text);
    // With no line end in the input but CR LF, keeping its pieces is the
    // library's Compose in CR LF.
    DwString whole;
    if (toCrLf(source, whole) == 0 && str(whole) == input && toCrLf(message->GetString(), whole) == 0 &&
        str(whole) != rebuilt) {
      abort();
    }
    if (state.deleted != 0 && rebuilt.find("has been infected and was deleted!") == std::string::npos) abort();
    // Only a CR of the input may stand in the LF form.
    if (composeRebuiltMessage(message, source, kLineEndsLf, text) != 0 ||
        (input.find('\r') == std::string::npos && str(text).find('\r') != std::string::npos)) {
      abort();
    }
  } else if (!message->IsModified()) {
    // Nothing of the walk may mark a tree that it did not change.
    message->Compose();
    if (str(message->GetString()) != input) abort();
  }
  mailReportLines.clear();
  delete message;
  return 0;
}
