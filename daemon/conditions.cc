#include "conditions.h"

#include <regex.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include "config_keys.h"
#include "cyrillic_recode.h"
#include "daemon_hooks.h"
#include "daemon_state.h"
#include "entity.h"
#include "keyword_tables.h"
#include "list.h"
#include "mail_parts.h"
#include "mail_scan.h"
#include "memory.h"
#include "message_output.h"
#include "message_table.h"
#include "nesting.h"
#include "scan_task.h"

// A compiled expression: as written, and with the koi8-r small letters in
// it made capitals for the upper-cased text (the same object when that
// changes nothing).
struct RegexEntry {
  char* text;
  regex_t* raw;
  regex_t* folded;
};

namespace {

// One row per token kind: its text and the kinds that may stand right
// before it. Any text that is no row's is a string.
struct ConditionTokenKind {
  uint32_t token;
  const char* text;
  uint32_t mayFollow;
};

const uint32_t kAfterOperator = kTokenClose | kTokenString;
const uint32_t kAfterJoin = kTokenOpen | kTokenOr | kTokenAnd;

const ConditionTokenKind conditionTokenTable[] = {
    {kTokenString, "?", kAfterJoin | kTokenNo | kTokenEqual | kTokenNotEqual},
    {kTokenOpen, "(", kAfterJoin},
    {kTokenClose, ")", kAfterOperator},
    {kTokenAnd, "AND", kAfterOperator},
    {kTokenOr, "OR", kAfterOperator},
    {kTokenNo, "NO", kAfterJoin},
    {kTokenEqual, "=", kTokenString},
    {kTokenNotEqual, "!=", kTokenString},
    {0, "", 0},
};

// Messages of the rejection lines.
enum { kMsgRejectedMissing = 130, kMsgRejectedByCondition = 143 };

struct FilterCondition {
  uint32_t reject;
  char* text;  // as written after the key word, trailing blanks cut
  ConditionToken program[kConditionSlots];
};

struct FilterConditionList {
  vxPointerList* conditions;  // FilterCondition*, in file order
  char* lastReason;           // the text of the reject condition that decided last
};

FilterConditionList* messageConditions = nullptr;
FilterConditionList* partConditions = nullptr;

// The headers the predicates read while one condition is evaluated.
DwHeaders* currentFilterHeaders = nullptr;

using HeaderPredicate = int (*)(const char* header, const RegexEntry* expression);
using MissingPredicate = int (*)(const char* header);

char* copyText(const char* text, size_t length) {
  char* copy = static_cast<char*>(allocZeroed(length + 1));
  if (copy != nullptr) memcpy(copy, text, length);
  return copy;
}

// Every expression compiled so far, kept until exit.
class RegexCache {
 public:
  RegexCache() : list_(1) {}
  ~RegexCache() {
    if (list_.core == nullptr) return;
    for (void* item = list_.core->first(); item != nullptr; item = list_.core->next())
      release(static_cast<RegexEntry*>(item));
  }
  RegexCache(const RegexCache&) = delete;
  RegexCache& operator=(const RegexCache&) = delete;

  const RegexEntry* find(const char* text) const {
    if (list_.core == nullptr) return nullptr;
    for (void* item = list_.core->first(); item != nullptr; item = list_.core->next()) {
      const RegexEntry* entry = static_cast<const RegexEntry*>(item);
      if (strcmp(entry->text, text) == 0) return entry;
    }
    return nullptr;
  }

  // The stored entry (it stays where it is until exit), or null.
  const RegexEntry* add(const char* text) {
    RegexEntry entry = {copyText(text, strlen(text)), compile(text, false), nullptr};
    entry.folded = entry.raw;
    if (entry.text != nullptr && entry.raw != nullptr && hasKoi8SmallLetter(text)) entry.folded = compile(text, true);
    if (entry.text == nullptr || entry.raw == nullptr || entry.folded == nullptr ||
        list_.add(&entry, sizeof entry) == 0) {
      release(&entry);
      return nullptr;
    }
    return static_cast<const RegexEntry*>(list_.last());
  }

 private:
  static bool hasKoi8SmallLetter(const char* text) {
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p) {
      if (*p >= 0x80 && memchr(koi8LetterTable, *p, kKoi8LetterCount) != nullptr) return true;
    }
    return false;
  }

  // Only the bytes above 0x7F are folded: the ASCII letters are left to
  // REG_ICASE, and "\w" must not become "\W".
  static regex_t* compile(const char* text, bool fold) {
    char* pattern = copyText(text, strlen(text));
    regex_t* regex = new regex_t;
    if (pattern == nullptr || regex == nullptr) {
      freeBlock(pattern);
      delete regex;
      return nullptr;
    }
    if (fold) {
      for (char* p = pattern; *p != '\0'; ++p) {
        if (static_cast<unsigned char>(*p) < 0x80) continue;
        char letter[2] = {*p, '\0'};
        *p = upperCaseKoi8(letter)[0];
      }
    }
    int failed = regcomp(regex, pattern, REG_EXTENDED | REG_ICASE | REG_NOSUB);
    freeBlock(pattern);
    if (failed != 0) {
      delete regex;
      return nullptr;
    }
    return regex;
  }

  static void release(RegexEntry* entry) {
    if (entry->folded != nullptr && entry->folded != entry->raw) {
      regfree(entry->folded);
      delete entry->folded;
    }
    if (entry->raw != nullptr) {
      regfree(entry->raw);
      delete entry->raw;
    }
    freeBlock(entry->text);
  }

  vxList list_;
};

RegexCache regexCache;

// The cache's entry for the expression, compiled on its first use; null
// when it does not compile.
const RegexEntry* compileRegex(const char* text) {
  const RegexEntry* entry = regexCache.find(text);
  return entry != nullptr ? entry : regexCache.add(text);
}

void setError(char* error, uint32_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
void setError(char* error, uint32_t size, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  vsnprintf(error, size, format, arguments);
  va_end(arguments);
}

// A DebugConditions line, after one blank per token before the position.
void trace(int indent, const char* format, ...) __attribute__((format(printf, 2, 3)));
void trace(int indent, const char* format, ...) {
  if (!debugConditions) return;
  char line[kConditionErrorSize * 4];
  va_list arguments;
  va_start(arguments, format);
  vsnprintf(line, sizeof line, format, arguments);
  va_end(arguments);
  printMessage("%*s%s", indent, "", line);
  endMessage(0);
}

const ConditionTokenKind& findConditionToken(const char* text) {
  for (const ConditionTokenKind* kind = conditionTokenTable; kind->token != 0; ++kind) {
    if (strcasecmp(kind->text, text) == 0) return *kind;
  }
  return conditionTokenTable[0];
}

// The kind that parseCondition gave slot i; 0 past the program.
uint32_t tokenAt(const ConditionToken* program, int count, int i) {
  if (i >= count || program[i].text == nullptr) return 0;
  return program[i].token;
}

bool isEndOfWord(unsigned char c) {
  return c <= 0x20;
}

// The length of the keyword at p, 0 when none starts there.
size_t keywordLength(const unsigned char* p) {
  if (p[0] == '!' && p[1] == '=') return 2;
  if (p[0] == '(' || p[0] == ')' || p[0] == '=') return 1;
  const char* text = reinterpret_cast<const char*>(p);
  if (strncasecmp(text, "AND", 3) == 0 && isEndOfWord(p[3])) return 3;
  if ((strncasecmp(text, "OR", 2) == 0 || strncasecmp(text, "NO", 2) == 0) && isEndOfWord(p[2])) return 2;
  return 0;
}

bool isBlankToEnd(const char* text) {
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p) {
    if (*p > 0x20) return false;
  }
  return true;
}

int evaluateCondition(int start, int* result, ConditionToken* program, int count, char* error, uint32_t errorSize,
                      HeaderPredicate matches, MissingPredicate missing);

// header "=" or "!=" expression, at i: the index after it, or 0. The dry
// run of parseCondition compiles the expression into its slot; every later
// run finds it there.
int evaluateHeaderOperand(int i, int* value, ConditionToken* program, int count, char* error, uint32_t errorSize,
                          HeaderPredicate matches) {
  uint32_t operation = tokenAt(program, count, i + 1);
  if ((operation != kTokenEqual && operation != kTokenNotEqual) || tokenAt(program, count, i + 2) != kTokenString) {
    setError(error, errorSize, "no '=', '!=' or rule after header");
    return 0;
  }
  const char* header = program[i].text;
  ConditionToken& rule = program[i + 2];
  if (rule.regex == nullptr) rule.regex = compileRegex(rule.text);
  if (rule.regex == nullptr) {
    setError(error, errorSize, "Regexp compilation error: %s", rule.text);
    return 0;
  }
  if (operation == kTokenEqual) {
    *value = matches != nullptr ? matches(header, rule.regex) : 1;
  } else {
    *value = matches != nullptr ? !matches(header, rule.regex) : 0;
  }
  trace(i, "'%s' %s '%s' : [%d]", header, program[i + 1].text, rule.text, *value);
  return i + 3;
}

// The header name after NO, at i: the index after it, or 0.
int evaluateMissingOperand(int i, int* value, const ConditionToken* program, int count, char* error,
                           uint32_t errorSize, MissingPredicate missing) {
  if (tokenAt(program, count, i) != kTokenString) {
    setError(error, errorSize, "no header after 'No'");
    return 0;
  }
  *value = missing != nullptr ? missing(program[i].text) : 1;
  trace(i, "No '%s' : [%d]", program[i].text, *value);
  return i + 1;
}

// The grammar: a call runs from start to the end or to the ')' that closes
// it, AND and OR take everything to their right.
int evaluateCondition(int start, int* result, ConditionToken* program, int count, char* error, uint32_t errorSize,
                      HeaderPredicate matches, MissingPredicate missing) {
  if (start >= count) {
    setError(error, errorSize, "unexpected end of expression");
    return 0;
  }
  int value = 0;
  int i = start;
  for (;;) {
    uint32_t kind = tokenAt(program, count, i);
    if (kind == 0) {
      *result = value;
      return count;
    }
    bool closed = false;
    int next = 0;
    int right = 0;
    switch (kind) {
      case kTokenOpen:
        trace(start, "(");
        next = evaluateCondition(i + 1, &value, program, count, error, errorSize, matches, missing);
        break;
      case kTokenClose:
        trace(start, ")");
        closed = true;
        next = i + 1;
        break;
      case kTokenOr:
      case kTokenAnd:
        next = evaluateCondition(i + 1, &right, program, count, error, errorSize, matches, missing);
        if (next == 0) break;
        {
          int combined = kind == kTokenOr ? (value || right) : (value && right);
          trace(start, kind == kTokenOr ? "%d OR %d: [%d]" : "%d AND %d: [%d]", value, right, combined);
          value = combined;
        }
        break;
      case kTokenNo:
        next = evaluateMissingOperand(i + 1, &value, program, count, error, errorSize, missing);
        break;
      case kTokenString:
        next = evaluateHeaderOperand(i, &value, program, count, error, errorSize, matches);
        break;
      default:
        setError(error, errorSize, "invalid token '%s'\n", program[i].text);
        return 0;
    }
    if (next == 0) return 0;
    if (closed || next >= count) {
      *result = value;
      return next;
    }
    i = next;
  }
}

bool isFieldNamed(const DwField& field, const char* name) { return compareIgnoreCase(field.FieldNameText(), name) == 0; }

// The forms of one text that expressions are matched against, each made on
// its first use (null until then): the text as it stands, and its decoded,
// recoded and upper-cased copy. A NUL byte in the text is matched as a
// blank, so that it cannot hide what follows it.
struct MatchTexts {
  char* raw;
  char* folded;
};

void releaseMatchTexts(MatchTexts* texts) {
  freeBlock(texts->raw);
  freeBlock(texts->folded);
  texts->raw = texts->folded = nullptr;
}

char* copyForMatching(const DwString& text) {
  char* copy = copyText(text.Data(), text.Length());
  if (copy == nullptr) return nullptr;
  for (size_t i = 0; i < text.Length(); ++i) {
    if (copy[i] == '\0') copy[i] = ' ';
  }
  return copy;
}

// The MatchTexts of the fields of one header block (and of its file name,
// in the last slot), so that a field read by many conditions is decoded
// once. They stay while that block is checked and go with the next block or
// at the end of the check: a block is never changed during a check, and the
// next check may bring other headers at the same address.
class MatchTextCache {
 public:
  MatchTextCache() = default;
  ~MatchTextCache() { clear(); }
  MatchTextCache(const MatchTextCache&) = delete;
  MatchTextCache& operator=(const MatchTextCache&) = delete;

  // The slot of field index of the headers (NumFields for the file name);
  // null when there is no memory for the slots.
  MatchTexts* slot(DwHeaders& headers, int index) {
    if (&headers != headers_) {
      clear();
      size_t count = static_cast<size_t>(headers.NumFields()) + 1;
      if (count > SIZE_MAX / sizeof *slots_) return nullptr;
      slots_ = static_cast<MatchTexts*>(allocZeroed(count * sizeof *slots_));
      if (slots_ == nullptr) return nullptr;
      headers_ = &headers;
      count_ = count;
    }
    return static_cast<size_t>(index) < count_ ? &slots_[index] : nullptr;
  }

  void clear() {
    for (size_t i = 0; i < count_; ++i) releaseMatchTexts(&slots_[i]);
    freeBlock(slots_);
    slots_ = nullptr;
    headers_ = nullptr;
    count_ = 0;
  }

 private:
  const DwHeaders* headers_ = nullptr;
  MatchTexts* slots_ = nullptr;
  size_t count_ = 0;
};

MatchTextCache matchTextCache;

// The raw form (with ScanEncodedHeaders), then the folded one. No memory
// for a form: no match.
int matchForms(const RegexEntry* entry, const DwString& text, MatchTexts* texts) {
  if (scanEncodedHeaders) {
    if (texts->raw == nullptr) texts->raw = copyForMatching(text);
    if (texts->raw == nullptr) return 0;
    if (regexec(entry->raw, texts->raw, 0, nullptr, 0) == 0) return 1;
  }
  if (texts->folded == nullptr) {
    texts->folded = copyForMatching(text);
    if (texts->folded == nullptr) return 0;
    decodeEncodedWords(texts->folded, "koi8-r");
    upperCaseKoi8(texts->folded);
  }
  return regexec(entry->folded, texts->folded, 0, nullptr, 0) == 0;
}

// The text of field index of the headers (NumFields: their file name),
// its forms kept in the cache, or made for this match alone when the cache
// has no room.
int matchText(const RegexEntry* entry, const DwString& text, DwHeaders& headers, int index) {
  MatchTexts* texts = matchTextCache.slot(headers, index);
  MatchTexts alone = {nullptr, nullptr};
  int matched = matchForms(entry, text, texts != nullptr ? texts : &alone);
  releaseMatchTexts(&alone);
  return matched;
}

int matchHeaderCondition(const char* header, const RegexEntry* entry) {
  DwHeaders& headers = *currentFilterHeaders;
  const char* expression = entry->text;
  if (strcasecmp(header, "FileName") == 0) {
    DwString name = partFileName(headers);
    if (!name.IsEmpty()) return matchText(entry, name, headers, headers.NumFields());
  }
  if (strcasecmp(expression, "8bit") == 0) {
    for (int i = 0; i < headers.NumFields(); ++i) {
      const DwField& field = headers.FieldAt(i);
      if (!isFieldNamed(field, header)) continue;
      const DwString& body = field.FieldBodyText();
      for (size_t k = 0; k < body.Length(); ++k) {
        if (static_cast<unsigned char>(body[k]) >= 0x80) return 1;
      }
    }
  }
  if (!headers.HasField(header)) return 0;
  for (int i = 0; i < headers.NumFields(); ++i) {
    const DwField& field = headers.FieldAt(i);
    if (isFieldNamed(field, header) && matchText(entry, field.FieldBodyText(), headers, i)) return 1;
  }
  return 0;
}

int isHeaderMissing(const char* header) {
  return !currentFilterHeaders->HasField(header);
}

// -1 when the condition is false (or fails), else 1 to reject, 0 to accept.
int evaluateFilterCondition(FilterCondition* condition, DwHeaders& headers) {
  currentFilterHeaders = &headers;
  char error[kConditionErrorSize] = "";
  int value = 0;
  int end = evaluateCondition(0, &value, condition->program, kConditionSlots, error, sizeof error,
                              matchHeaderCondition, isHeaderMissing);
  currentFilterHeaders = nullptr;
  if (end == 0 || !value) return -1;
  return condition->reject ? 1 : 0;
}

// -1 when no condition is true, 0 accepted, 1 rejected (lastReason set).
int evaluateConditionList(FilterConditionList* list, DwHeaders& headers) {
  if (list->conditions->core == nullptr) return -1;
  for (void* item = list->conditions->core->first(); item != nullptr; item = list->conditions->core->next()) {
    FilterCondition* condition = *static_cast<FilterCondition**>(item);
    int verdict = evaluateFilterCondition(condition, headers);
    if (verdict < 0) continue;
    if (verdict == 1) {
      char* reason = copyText(condition->text, strlen(condition->text));
      freeBlock(list->lastReason);
      list->lastReason = reason;
    }
    return verdict;
  }
  return -1;
}

void freeCondition(FilterCondition* condition) {
  freeConditionProgram(condition->program, kConditionSlots);
  freeBlock(condition->text);
  delete condition;
}

void freeConditionList(FilterConditionList*& list) {
  if (list == nullptr) return;
  if (list->conditions->core != nullptr) {
    for (void* item = list->conditions->core->first(); item != nullptr; item = list->conditions->core->next())
      freeCondition(*static_cast<FilterCondition**>(item));
  }
  delete list->conditions;
  freeBlock(list->lastReason);
  delete list;
  list = nullptr;
}

int compileCondition(FilterCondition* condition) {
  size_t length = strlen(condition->text);
  while (length > 0 && static_cast<unsigned char>(condition->text[length - 1]) <= 0x20) --length;
  condition->text[length] = '\0';
  char error[kConditionErrorSize];
  return parseCondition(condition->text, condition->program, kConditionSlots, error, sizeof error);
}

int appendCondition(FilterConditionList*& list, const char* text, int reject) {
  if (list == nullptr) {
    list = new FilterConditionList;
    if (list == nullptr) return 0;
    list->conditions = new vxPointerList(1);
    if (list->conditions == nullptr) {
      delete list;
      list = nullptr;
      return 0;
    }
  }
  FilterCondition* condition = new FilterCondition;
  if (condition == nullptr) return 0;
  condition->reject = reject ? 1 : 0;
  condition->text = copyText(text, strlen(text));
  if (condition->text == nullptr || !compileCondition(condition) || list->conditions->addPtr(condition) == 0) {
    freeCondition(condition);
    return 0;
  }
  return 1;
}

void setRejectReason(char* reason) {
  freeBlock(rejectReason);
  rejectReason = reason;
}

// The rejection line of a reject condition; 0x20000.
int rejectByCondition(FilterConditionList* list, const char* name) {
  char tag[kProcessTagSize] = "";
  formatProcessTag(tag);
  const char* reason = list->lastReason != nullptr ? list->lastReason : "";
  printTaggedName(tag, name);
  printMessage("%s", coreMessage(kMsgRejectedByCondition));
  printMessage(" {%s}", reason);
  endMessage(0);
  setRejectReason(copyText(reason, strlen(reason)));
  return kConditionRejected;
}

// The MissingHeader rule: the reason lists the names up to the missing one.
int checkMissingHeaders(DwHeaders& headers, const char* name) {
  if (missingHeaders == nullptr || missingHeaders->core == nullptr) return 0;
  DwString reason("MissingHeader:");
  for (void* item = missingHeaders->core->first(); item != nullptr; item = missingHeaders->core->next()) {
    const char* header = static_cast<const char*>(item);
    reason.Append(" \"").Append(header).Append("\"");
    if (headers.HasField(header)) continue;
    char tag[kProcessTagSize] = "";
    formatProcessTag(tag);
    printTaggedName(tag, name);
    printMessage(coreMessage(kMsgRejectedMissing), header);
    endMessage(0);
    setRejectReason(copyText(reason.Data(), reason.Length()));
    return kConditionRejected;
  }
  return 0;
}

int checkMessageConditions(DwHeaders& headers, const char* name) {
  if (!conditionsEnabled) return 0;
  if (messageConditions != nullptr) {
    int verdict = evaluateConditionList(messageConditions, headers);
    if (verdict == 0) return 0;
    if (verdict == 1) return rejectByCondition(messageConditions, name);
  }
  return checkMissingHeaders(headers, name);
}

int checkPartConditions(DwHeaders& headers, const char* name) {
  if (!conditionsEnabled || partConditions == nullptr) return 0;
  if (evaluateConditionList(partConditions, headers) != 1) return 0;
  return rejectByCondition(partConditions, name);
}

// depth counts the entity levels from the checked message; the tree holds
// at most kMaxNestingDepth of them, and an entity at that depth is checked
// as a leaf whatever tree it comes from.
int checkEntity(int isPart, DwEntity& entity, const char* name, int depth) {
  if (!filterParts) return checkMessageConditions(entity.Headers(), name);
  if (!isPart) {
    int result = checkMessageConditions(entity.Headers(), name);
    if (result != 0) return result;
  }
  int type = 0;
  int subtype = 0;
  entityMediaType(entity, &type, &subtype);
  if (type == kTypeMultipart && depth < kMaxNestingDepth) {
    DwBody& body = entity.Body();
    for (int i = 0; i < body.NumBodyParts(); ++i) {
      int result = checkEntity(1, body.BodyPartAt(i), name, depth + 1);
      if (result != 0) return result;
    }
    return 0;
  }
  if (type == kTypeMessage) {
    if (isPart) {
      int result = checkPartConditions(entity.Headers(), name);
      if (result != 0) return result;
    }
    if (subtype == kSubtypePartial) return 0;
    DwMessage* message = entity.Body().Message();
    return message != nullptr ? checkPartConditions(message->Headers(), name) : 0;
  }
  return checkPartConditions(entity.Headers(), name);
}

}  // namespace

int addMessageCondition(const char* text, int reject) {
  return appendCondition(messageConditions, text, reject);
}

int addPartCondition(const char* text, int reject) {
  return appendCondition(partConditions, text, reject);
}

void freeConditions() {
  freeConditionList(messageConditions);
  freeConditionList(partConditions);
}

int checkConditions(int isPart, DwEntity* entity, const char* name) {
  if (entity == nullptr) return 0;
  int result = checkEntity(isPart, *entity, name != nullptr ? name : "", 1);
  matchTextCache.clear();
  return result;
}

char* nextConditionToken(const char* text, uint32_t* position, char* error, uint32_t errorSize) {
  const unsigned char* begin = reinterpret_cast<const unsigned char*>(text);
  const unsigned char* p = begin + *position;
  while (*p >= 0x01 && *p <= 0x20) ++p;
  const unsigned char* start = p;
  size_t length = keywordLength(p);
  bool quoted = false;
  if (length == 0) {
    if (*p == '"') {
      quoted = true;
      start = ++p;
    }
    const unsigned char* q = start;
    for (; *q >= 0x20; ++q) {
      if (quoted) {
        if (*q == '"' && !(q > start && q[-1] == '\\')) break;
      } else if (*q == '(' || *q == ')' || *q == '=' || (*q == '!' && q[1] == '=')) {
        break;
      }
    }
    length = static_cast<size_t>(q - start);
  }
  size_t kept = length;
  const unsigned char cut = quoted ? 0x1F : 0x20;
  while (kept > 0 && start[kept - 1] <= cut) --kept;
  const unsigned char* after = start + length;
  if (quoted && *after == '"') ++after;
  *position = static_cast<uint32_t>(after - begin);
  if (kept == 0) return nullptr;
  char* token = copyText(reinterpret_cast<const char*>(start), kept);
  if (token == nullptr) setError(error, errorSize, "no memory");
  return token;
}

int parseCondition(const char* text, ConditionToken* program, int slots, char* error, uint32_t errorSize) {
  memset(program, 0, sizeof *program * static_cast<size_t>(slots));
  error[0] = '\0';
  uint32_t position = 0;
  int count = 0;
  int depth = 0;
  for (;;) {
    char* token = nextConditionToken(text, &position, error, errorSize);
    if (error[0] != '\0') break;
    if (token == nullptr) {
      // An empty quoted string would end the expression early and leave
      // the rest of the line unread.
      if (!isBlankToEnd(text + position)) setError(error, errorSize, "empty string");
      break;
    }
    if (count >= slots) {
      freeBlock(token);
      setError(error, errorSize, "expression is too long");
      break;
    }
    const ConditionTokenKind& kind = findConditionToken(token);
    program[count].token = kind.token;
    program[count].text = token;
    ++count;
    if (kind.token == kTokenOpen) {
      ++depth;
    } else if (kind.token == kTokenClose) {
      if (depth == 0) {
        setError(error, errorSize, "'(' missing");
        break;
      }
      --depth;
    }
    // The start of the expression admits what an opening parenthesis does.
    if (count == 1) {
      if ((kind.mayFollow & kTokenOpen) == 0) {
        setError(error, errorSize, "'%s' can not begin an expression", token);
        break;
      }
    } else if ((kind.mayFollow & program[count - 2].token) == 0) {
      setError(error, errorSize, "'%s' can not follow '%s'", token, program[count - 2].text);
      break;
    }
  }
  if (error[0] == '\0' && depth != 0) setError(error, errorSize, "'(' and ')' mismatch");
  if (error[0] == '\0') {
    int value = 0;
    evaluateCondition(0, &value, program, count, error, errorSize, nullptr, nullptr);
  }
  if (error[0] != '\0') {
    freeConditionProgram(program, slots);
    return 0;
  }
  return count;
}

void freeConditionProgram(ConditionToken* program, int slots) {
  for (int i = 0; i < slots; ++i) {
    freeBlock(program[i].text);
    program[i].text = nullptr;
    program[i].token = 0;
    program[i].regex = nullptr;
  }
}
