// The corpus messages parsed by the MIME library, and the text of a node,
// for the mail path's unit tests. Header only.
#ifndef VEXOR_TESTS_DAEMON_MAIL_TREES_H
#define VEXOR_TESTS_DAEMON_MAIL_TREES_H

#include <memory>
#include <string>

#include "dw_string_text.h"
#include "entity.h"
#include "mail_corpus.h"

inline std::unique_ptr<DwMessage> parseMessage(const std::string& text) {
  std::unique_ptr<DwMessage> message(DwMessage::NewMessage(dw(text), nullptr));
  if (message) message->Parse();
  return message;
}

inline std::string textOf(const DwMessageComponent& node) { return str(node.GetString()); }

inline std::string textOf(const DwString& s) { return str(s); }

#endif
