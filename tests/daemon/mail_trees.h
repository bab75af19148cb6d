// The corpus messages parsed by the MIME library, and the text of a node,
// for the mail path's unit tests. Header only.
#ifndef VEXOR_TESTS_DAEMON_MAIL_TREES_H
#define VEXOR_TESTS_DAEMON_MAIL_TREES_H

#include <memory>
#include <string>

#include "entity.h"
#include "mail_corpus.h"

inline std::unique_ptr<DwMessage> parseMessage(const std::string& text) {
  std::unique_ptr<DwMessage> message(DwMessage::NewMessage(DwString(text.data(), text.size()), nullptr));
  if (message) message->Parse();
  return message;
}

inline std::string textOf(const DwMessageComponent& node) {
  const DwString& s = node.GetString();
  return std::string(s.Data(), s.Length());
}

inline std::string textOf(const DwString& s) { return std::string(s.Data(), s.Length()); }

#endif
