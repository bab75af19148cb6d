/*
 * Splits the text of a trace field into six clause strings and a date, and builds the text again
 * from them. Parse works on an unfolded copy, notes where each clause begins and ends while it
 * walks the words, and cuts the strings out afterwards. The setters change just the members and
 * mark the node, so string_ keeps its old text until Compose runs. Compose folds a separate text
 * and replaces string_ only when every step has worked.
 */
#include "stamp.h"

#include "folding.h"
#include "keyword_tables.h"
#include "text_builder.h"

namespace {

const char kClassName[] = "DwStamp";
// The keywords of the clauses, in their order.
const char* const kKeywords[] = {"from", "by", "via", "with", "id", "for"};
// "Received: " stands before the first line.
const int kFoldColumn = 10;

bool isStampSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The end of the word that starts at `start` (not white space), within `end`:
// a "(" runs to the next ")" inclusive, else up to the next white space.
size_t wordEnd(const char* p, size_t start, size_t end) {
  if (p[start] == '(') {
    for (size_t i = start + 1; i < end; ++i)
      if (p[i] == ')') return i + 1;
  }
  // Also reached by a "(" with no ")" before the end, which then counts as an ordinary word: "(a
  // b" gives "(a" and later "b".
  size_t i = start;
  while (i < end && !isStampSpace(p[i])) ++i;
  return i;
}

// The clause that the word starts, or -1 for any other word.
int keywordClause(const DwString& word) {
  // The result indexes both kKeywords and clauses_, so the table must keep the order of the Clause
  // enum.
  for (int i = 0; i < static_cast<int>(sizeof kKeywords / sizeof kKeywords[0]); ++i)
    if (equalsKeywordNoCase(word, kKeywords[i])) return i;
  return -1;
}

}  // namespace

DwCreationHook<DwStamp> DwStamp::creationHook = nullptr;

DwStamp* DwStamp::NewStamp(const DwString& text, DwMessageComponent* parent) {
  return newComponent<DwStamp>(creationHook, text, parent);
}

DwStamp::DwStamp() : date_(1) {
  classId_ = kCidStamp;
  className_ = kClassName;
}

DwStamp::DwStamp(const DwStamp& other) : DwFieldBody(other), date_(other.date_) {
  classId_ = kCidStamp;
  className_ = kClassName;
  for (int i = 0; i < kClauseCount; ++i) clauses_[i] = other.clauses_[i];
}

DwStamp::DwStamp(const DwString& text, DwMessageComponent* parent)
    : DwFieldBody(text, parent), date_(1) {
  classId_ = kCidStamp;
  className_ = kClassName;
}

DwStamp::~DwStamp() {}

DwStamp& DwStamp::operator=(const DwStamp& other) {
  if (this == &other) return *this;
  DwFieldBody::operator=(other);
  for (int i = 0; i < kClauseCount; ++i) clauses_[i] = other.clauses_[i];
  date_ = other.date_;
  return *this;
}

void DwStamp::Parse() {
  // Emptied before unfolding, so that a failure there leaves no values from an earlier parse.
  for (int i = 0; i < kClauseCount; ++i) clauses_[i].Resize(0);
  date_.SetString(DwString());
  date_.SetFromSeconds(0, 0);
  DwString text = string_;
  if (unfoldText(text) != 0) return;
  const char* p = text.Data();
  size_t n = text.Length();
  size_t semicolon = text.RFind(';');
  size_t end = semicolon != DwString::npos ? semicolon : n;
  // Each clause's span in the text: from its first word to its last.
  size_t first[kClauseCount], last[kClauseCount];
  bool found[kClauseCount] = {};
  int current = -1;
  for (size_t i = 0; i < end;) {
    if (isStampSpace(p[i])) {
      ++i;
      continue;
    }
    size_t start = i;
    i = wordEnd(p, start, end);
    int keyword = keywordClause(text.SubStr(start, i - start));
    // An ordinary word is -1 and never passes this test; a keyword that repeats or comes too late
    // in the text fails it and stays clause text. "from a by b from c" gives From "a" and By "b
    // from c".
    if (keyword > current) {
      current = keyword;
      continue;
    }
    if (current < 0) continue;
    // Only the first word sets the start, so the cut keeps the spacing between words.
    if (!found[current]) first[current] = start;
    found[current] = true;
    last[current] = i;
  }
  for (int i = 0; i < kClauseCount; ++i)
    if (found[i]) clauses_[i] = text.SubStr(first[i], last[i] - first[i]);
  if (semicolon == DwString::npos) return;
  size_t date = semicolon + 1;
  while (date < n && isStampSpace(p[date])) ++date;
  date_.SetString(text.SubStr(date));
  date_.Parse();
}

void DwStamp::Compose() {
  if (!isModified_) return;
  date_.Compose();
  // A date still marked has not been composed; the stamp then keeps its text and its own mark.
  if (date_.IsModified()) return;
  DwTextBuilder text;
  for (int i = 0; i < kClauseCount; ++i) {
    if (clauses_[i].IsEmpty()) continue;
    if (!text.Text().IsEmpty()) text.Append(" ", 1);
    text.Append(kKeywords[i]);
    text.Append(" ", 1);
    text.Append(clauses_[i]);
  }
  text.Append("; ", 2);
  text.Append(date_.GetString());
  if (text.Failed()) return;
  DwString folded = text.Text();
  if (foldText(folded, kFoldColumn) != 0) return;
  string_ = folded;
  isModified_ = 0;
}

DwMessageComponent* DwStamp::Clone() const { return new DwStamp(*this); }

void DwStamp::SetClause(int clause, const DwString& text) {
  clauses_[clause] = text;
  MarkModified();
}

void DwStamp::SetDate(const DwDateTime& date) {
  date_ = date;
  MarkModified();
}
