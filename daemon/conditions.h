// The accept and reject conditions of the mail path: boolean expressions
// over header fields, compiled from the configuration's condition lines and
// evaluated on a message's top header or on its parts, and the
// MissingHeader rule.
//
// A condition is a list of tokens: header operands (header "=" or "!="
// expression, the expression a POSIX extended regular expression searched
// ignoring case), NO with a header name (true when the field is missing),
// AND, OR (no precedence: each takes everything to its right up to the ')'
// that closes the innermost group) and parentheses. Header values are
// matched after their encoded words are decoded and recoded into koi8-r and
// upper-cased (cyrillic_recode.h); with ScanEncodedHeaders on the raw text
// is tried first. Compiled expressions are cached for the life of the
// process, and each condition keeps its expressions' cache entries; the
// conditions themselves live until freeConditions. A header's copies for
// matching are made once per check and freed at its end. Failures
// are return values: a condition that cannot be evaluated (no memory for a
// header's copy) is false.
#ifndef VEXOR_DAEMON_CONDITIONS_H
#define VEXOR_DAEMON_CONDITIONS_H

#include <stdint.h>

class DwEntity;

// Token kinds, as bits: each kind lists the kinds that may stand before it.
enum : uint32_t {
  kTokenOpen = 0x01,
  kTokenClose = 0x02,
  kTokenOr = 0x04,
  kTokenAnd = 0x08,
  kTokenNo = 0x10,
  kTokenEqual = 0x20,
  kTokenNotEqual = 0x40,
  kTokenString = 0x80,
};

enum {
  kConditionSlots = 128,      // tokens of one condition
  kConditionErrorSize = 256,  // an error text of 255 characters and its NUL
  kConditionRejected = 0x20000,
};

// A compiled expression of the process's cache; cache entries stay until
// exit, so a token may keep one.
struct RegexEntry;

struct ConditionToken {
  uint32_t token;
  char* text;  // heap; null ends the program
  // The expression after "=" or "!=": its cache entry, set by the dry run
  // of parseCondition; null in every other slot.
  const RegexEntry* regex;
};

// The configuration reader's hooks (reject 0 accept, 1 reject): 1 when the
// text compiled and was appended, 0 otherwise.
int addMessageCondition(const char* text, int reject);
int addPartCondition(const char* text, int reject);
// Frees both condition lists; the next read of the file compiles afresh.
void freeConditions();

// 0 when the entity passes, non-zero (0x20000) when a condition or a
// missing header rejects it; the reason is left in rejectReason.
int checkConditions(int isPart, DwEntity* entity, const char* name);

// The next token from *position on, a heap text (the caller frees it with
// freeBlock), advancing *position; null at the end, or with "no memory" in
// the error buffer.
char* nextConditionToken(const char* text, uint32_t* position, char* error, uint32_t errorSize);
// Compiles the text into the program's slots (cleared first) and checks it
// with a dry run, which also compiles its regular expressions into their
// slots: the token count, or 0 with the reason in the error buffer and
// every slot empty.
int parseCondition(const char* text, ConditionToken* program, int slots, char* error, uint32_t errorSize);
// Frees the token texts of a program and empties its slots.
void freeConditionProgram(ConditionToken* program, int slots);

#endif
