// Fuzz target of the MIME parser: parses the input as a message, walks the
// tree, reads every typed field body (the mailboxes and groups of address
// lists, dates, message ids, trace stamps), decodes every leaf by its
// transfer code, composes, changes one leaf and composes again. It stops (abort) when a leaf's header or body bytes
// did not survive the Compose of the unchanged tree, or when the changed
// tree lost the other leaves or the new text. Crashes, sanitizer reports,
// time-outs and memory blow-ups are libFuzzer's to catch.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "address_list.h"
#include "base64.h"
#include "dw_string_text.h"
#include "entity.h"
#include "group.h"
#include "keyword_tables.h"
#include "quoted_printable.h"
#include "uuencode.h"

namespace {

struct Leaf {
  DwEntity* entity;
  std::string headers;
  std::string body;
};

// The recursion is bounded by the tree's nesting bound.
void collectLeaves(DwEntity& entity, std::vector<Leaf>& leaves) {
  DwBody& body = entity.Body();
  if (body.Message() != nullptr) {
    collectLeaves(*body.Message(), leaves);
    return;
  }
  for (int i = 0; i < body.NumBodyParts(); ++i) collectLeaves(body.BodyPartAt(i), leaves);
  if (body.NumBodyParts() == 0)
    leaves.push_back({&entity, str(entity.Headers().GetString()), str(body.GetString())});
}

// Every byte read lands here, so that no read can be optimised away.
volatile unsigned sink;

void consume(const DwString& text) {
  unsigned sum = 0;
  for (size_t i = 0; i < text.Length(); ++i) sum += static_cast<unsigned char>(text.Data()[i]);
  sink = sink + sum;
}

void readMailbox(const DwMailbox& mailbox) {
  consume(mailbox.FullName());
  consume(mailbox.Route());
  consume(mailbox.LocalPart());
  consume(mailbox.Domain());
  DwString name, charset;
  mailbox.GetDecodedFullName(name, charset);
  consume(name);
  consume(charset);
  sink = sink + mailbox.IsValid();
}

void readMailboxes(const DwMailboxList& list) {
  for (int i = 0; i < list.NumMailboxes(); ++i) readMailbox(*list.MailboxAt(i));
}

void readDate(const DwDateTime& date) {
  sink = sink + date.Year() + date.Month() + date.Day() + date.Hour() + date.Minute() +
         date.Second() + date.Zone() + date.Weekday() + date.ToSeconds();
  consume(date.ZoneName());
}

// Reads the typed body in the terms of its class; reading changes nothing.
void readBody(DwFieldBody& body) {
  consume(body.GetString());
  if (DwAddressList* list = dynamic_cast<DwAddressList*>(&body)) {
    for (int i = 0; i < list->NumAddresses(); ++i) {
      DwAddress* address = list->AddressAt(i);
      if (address->IsGroup()) {
        DwGroup* group = static_cast<DwGroup*>(address);
        consume(group->GroupName());
        readMailboxes(group->MailboxList());
      } else {
        readMailbox(*static_cast<DwMailbox*>(address));
      }
    }
  } else if (DwMailboxList* mailboxes = dynamic_cast<DwMailboxList*>(&body)) {
    readMailboxes(*mailboxes);
  } else if (DwMailbox* mailbox = dynamic_cast<DwMailbox*>(&body)) {
    readMailbox(*mailbox);
  } else if (DwDateTime* date = dynamic_cast<DwDateTime*>(&body)) {
    readDate(*date);
  } else if (DwMsgId* id = dynamic_cast<DwMsgId*>(&body)) {
    consume(id->LocalPart());
    consume(id->Domain());
  } else if (DwStamp* stamp = dynamic_cast<DwStamp*>(&body)) {
    consume(stamp->From());
    consume(stamp->By());
    consume(stamp->Via());
    consume(stamp->With());
    consume(stamp->Id());
    consume(stamp->For());
    readDate(stamp->Date());
  }
}

void touchFields(DwHeaders& headers) {
  for (int i = 0; i < headers.NumFields(); ++i) {
    DwField& field = headers.FieldAt(i);
    if (field.FieldBody() != nullptr) readBody(*field.FieldBody());
  }
}

void decode(Leaf& leaf) {
  DwHeaders& headers = leaf.entity->Headers();
  touchFields(headers);
  if (!headers.HasContentTransferEncoding()) return;
  const DwString& text = leaf.entity->Body().GetString();
  DwString out;
  switch (headers.ContentTransferEncoding().Encoding()) {
    case kCteBase64:
      decodeBase64(text, out, 1);
      break;
    case kCteQuotedPrintable:
      decodeQuotedPrintable(text, out, 1);
      break;
    case kCteUuencode:
      decodeUu(text, out, 1);
      break;
    default:
      break;
  }
}

// The pieces appear in the text one after the other, in this order.
bool inOrder(const DwString& text, const std::vector<std::string>& pieces) {
  const char* at = text.Data();
  const char* end = text.Data() + text.Length();
  for (const std::string& piece : pieces) {
    if (piece.empty()) continue;
    const void* found = memmem(at, end - at, piece.data(), piece.size());
    if (found == nullptr) return false;
    at = static_cast<const char*>(found) + piece.size();
  }
  return true;
}

void check(bool holds) {
  if (!holds) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  DwMessage* message =
      DwMessage::NewMessage(DwString(reinterpret_cast<const char*>(data), size), nullptr);
  if (message == nullptr) return 0;
  message->Parse();
  touchFields(message->Headers());
  std::vector<Leaf> leaves;
  collectLeaves(*message, leaves);
  for (Leaf& leaf : leaves) decode(leaf);

  message->Compose();
  std::vector<std::string> kept;
  for (const Leaf& leaf : leaves) {
    check(str(leaf.entity->Headers().GetString()) == leaf.headers);
    check(str(leaf.entity->Body().GetString()) == leaf.body);
    kept.push_back(leaf.headers + "\r\n" + leaf.body);
  }
  check(inOrder(message->GetString(), kept));

  DwMessage* copy = static_cast<DwMessage*>(message->Clone());
  if (copy != nullptr) {
    copy->Compose();
    check(copy->GetString() == message->GetString());
    delete copy;
  }

  size_t changed = size % leaves.size();
  Leaf& leaf = leaves[changed];
  leaf.entity->Headers().ContentType().SetTypeText(DwString("text"));
  leaf.entity->Headers().ContentType().SetSubtypeText(DwString("plain"));
  leaf.entity->Body().SetString(DwString("The part was removed.\r\n"));
  message->Compose();
  kept[changed] = "The part was removed.\r\n";
  check(inOrder(message->GetString(), kept));
  delete message;
  return 0;
}
