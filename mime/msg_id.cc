/*
 * Reads a message id into its local part and domain, writes it back from them, and generates new
 * ids. NewMessageId works the other way round from the setters: it builds the finished text first
 * and lets Parse fill both parts from it, whereas a setter changes a part and leaves the text to
 * Compose.
 */
#include "msg_id.h"

#include <stdint.h>
#include <string.h>
#include <time.h>

#include "calendar.h"
#include "id_sources.h"
#include "text_builder.h"
#include "tokenizer.h"

namespace {

const char kClassName[] = "DwMsgId";
const char kHexDigits[] = "0123456789ABCDEF";
// The longest id needs 1 + 8 + 1 + 6 + 1 + 5 + 1 + 55 + 1 = 79 bytes, so raising kHostNameLimit or
// a digit count means enlarging this buffer.
const size_t kIdBufferSize = 80;
const size_t kHostNameBufferSize = 80;
const size_t kHostNameLimit = 55;

// The low `digits` hexadecimal digits of value, most significant first.
char* putHex(char* p, uint32_t value, int digits) {
  // With 6 digits, 0x1234ABCD gives "34ABCD": higher digits are dropped without notice. No null is
  // written; the caller goes on at the returned position.
  for (int i = digits - 1; i >= 0; --i) *p++ = kHexDigits[(value >> (4 * i)) & 0xF];
  return p;
}

}  // namespace

DwCreationHook<DwMsgId> DwMsgId::creationHook = nullptr;

DwMsgId* DwMsgId::NewMsgId(const DwString& text, DwMessageComponent* parent) {
  return newComponent<DwMsgId>(creationHook, text, parent);
}

DwMsgId::DwMsgId() {
  classId_ = kCidMsgId;
  className_ = kClassName;
}

DwMsgId::DwMsgId(const DwMsgId& other)
    : DwFieldBody(other), localPart_(other.localPart_), domain_(other.domain_) {
  classId_ = kCidMsgId;
  className_ = kClassName;
}

DwMsgId::DwMsgId(const DwString& text, DwMessageComponent* parent) : DwFieldBody(text, parent) {
  classId_ = kCidMsgId;
  className_ = kClassName;
}

DwMsgId::~DwMsgId() {}

DwMsgId& DwMsgId::operator=(const DwMsgId& other) {
  if (this == &other) return *this;
  DwFieldBody::operator=(other);
  localPart_ = other.localPart_;
  domain_ = other.domain_;
  return *this;
}

void DwMsgId::Parse() {
  isModified_ = 0;
  localPart_.Resize(0);
  domain_.Resize(0);
  DwRfc822Tokenizer tokenizer(string_);
  int type = tokenizer.TokenType();
  while (type != kTokenNull && specialOf(tokenizer) != '<') type = tokenizer.Advance();
  if (type == kTokenNull) return;
  // The parts are collected aside and stored together at the end, so a failed append leaves both
  // empty and never one without the other.
  DwTextBuilder localPart, domain;
  // Only "@" ends this loop early. "<abc>" therefore runs to the end of the text and gives the
  // local part "abc" with an empty domain.
  for (type = tokenizer.Advance(); type != kTokenNull; type = tokenizer.Advance()) {
    char special = specialOf(tokenizer);
    if (special == '@') break;
    if (type == kTokenAtom || type == kTokenQuotedString || special == '.')
      localPart.Append(tokenizer.TokenText());
  }
  if (type != kTokenNull) {
    for (type = tokenizer.Advance(); type != kTokenNull; type = tokenizer.Advance()) {
      char special = specialOf(tokenizer);
      if (special == '>') break;
      if (type == kTokenAtom || type == kTokenDomainLiteral || special == '.')
        domain.Append(tokenizer.TokenText());
    }
  }
  // An id that could not be read whole is not read at all.
  if (localPart.Failed() || domain.Failed()) return;
  localPart_ = localPart.Text();
  domain_ = domain.Text();
}

void DwMsgId::Compose() {
  if (!isModified_) return;
  DwTextBuilder text;
  text.Append("<", 1);
  text.Append(localPart_);
  text.Append("@", 1);
  text.Append(domain_);
  text.Append(">", 1);
  if (text.Failed()) return;
  string_ = text.Text();
  isModified_ = 0;
}

DwMessageComponent* DwMsgId::Clone() const { return new DwMsgId(*this); }

int DwMsgId::NewMessageId() {
  char id[kIdBufferSize];
  char* p = id;
  *p++ = '<';
  p = putHex(p, libraryTimeFromUnix(time(nullptr)), 8);
  *p++ = '.';
  p = putHex(p, nextUniqueId(), 6);
  *p++ = '.';
  uint32_t process = static_cast<uint32_t>(processId()) % 100000;
  // Starting at the ten-thousands keeps leading zeros, so process 1234 is written as "01234".
  for (uint32_t scale = 10000; scale > 0; scale /= 10)
    *p++ = static_cast<char>('0' + process / scale % 10);
  *p++ = '@';
  char host[kHostNameBufferSize];
  // Gives an empty host name if the call below writes nothing.
  host[0] = '\0';
  hostName(host, sizeof host);
  // The bound keeps the copy within the id buffer, and the scan needs no null within these bytes.
  size_t hostLength = strnlen(host, kHostNameLimit);
  memcpy(p, host, hostLength);
  p += hostLength;
  *p++ = '>';
  size_t length = static_cast<size_t>(p - id);
  DwString text(id, length);
  // Checked before any member changes, so a failure keeps the old id.
  if (text.Length() != length) return -1;
  string_ = text;
  isModified_ = 0;
  Parse();
  return 0;
}

void DwMsgId::SetLocalPart(const DwString& localPart) {
  localPart_ = localPart;
  MarkModified();
}

void DwMsgId::SetDomain(const DwString& domain) {
  domain_ = domain;
  MarkModified();
}
