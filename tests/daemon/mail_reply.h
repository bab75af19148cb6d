// The reply of a mail-mode scan request that asked for the virus lines and
// the statistics: its pieces as the tests read them, and the rebuilt
// message when one follows. Header only: the in-process and the black-box
// mail tests share it.
#ifndef VEXOR_TESTS_DAEMON_MAIL_REPLY_H
#define VEXOR_TESTS_DAEMON_MAIL_REPLY_H

#include <stdint.h>

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "protocol_client.h"

struct MailReply {
  bool complete = false;  // the result word, the virus lines and the statistics came
  uint32_t result = 0;
  std::vector<std::string> virusLines;
  std::vector<std::pair<uint32_t, uint32_t>> statistics;
  bool hasMessage = false;
  std::string message;
};

inline MailReply parseMailReply(const std::string& bytes) {
  MailReply reply;
  ReplyReader reader(bytes);
  uint32_t count = 0;
  if (!reader.readWord(&reply.result) || !reader.readList(&reply.virusLines) || !reader.readWord(&count)) {
    return reply;
  }
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t bit = 0;
    uint32_t value = 0;
    if (!reader.readWord(&bit) || !reader.readWord(&value)) return reply;
    reply.statistics.push_back({bit, value});
  }
  reply.complete = true;
  uint32_t size = 0;
  if (reader.readWord(&size)) {
    reply.hasMessage = true;
    reply.message = bytes.substr(bytes.size() - reader.left());
    EXPECT_EQ(reply.message.size(), size);
  }
  return reply;
}

#endif
