// DwStamp, the typed body of a Received field: the trace clauses "from",
// "by", "via", "with", "id" and "for" in that order, and the date after the
// last ";".
//
// The date is a member held by value, not a child node: it has no parent,
// and changing it through Date does not mark the stamp. Parse never fails:
// missing clauses stay empty and a missing date is 1970-01-01 00:00:00
// UTC. Compose writes the clauses that are set and the date, folded; when
// memory runs out it keeps the old text and the node modified. The stamp
// owns nothing but its strings and its date; nothing throws.
#ifndef VEXOR_MIME_STAMP_H
#define VEXOR_MIME_STAMP_H

#include "date_time.h"
#include "field_body.h"

class DwStamp : public DwFieldBody {
 public:
  static DwCreationHook<DwStamp> creationHook;
  // A new unparsed stamp made from the text, or the hook's node.
  static DwStamp* NewStamp(const DwString& text, DwMessageComponent* parent);

  // Empty clauses; the date is the current time in the local zone, marked
  // modified.
  DwStamp();
  DwStamp(const DwStamp& other);
  DwStamp(const DwString& text, DwMessageComponent* parent);

  ~DwStamp() override;
  // Reads the unfolded text: the words before the last ";" (a word is a run
  // without white space, or a parenthesised comment without nesting) fall
  // into the clause whose keyword last started, where a keyword starts a
  // clause only when it comes later in the fixed order than the current
  // one; words before the first keyword are dropped. Leaves the stamp's own
  // flag alone.
  void Parse() override;
  // Keyword " " clause for every clause set, joined by spaces, then "; "
  // and the date, folded for a field name of 10 characters.
  void Compose() override;
  DwMessageComponent* Clone() const override;

  // The field-body base, the clauses and the date.
  DwStamp& operator=(const DwStamp& other);

  const DwString& From() const { return clauses_[kFrom]; }
  const DwString& By() const { return clauses_[kBy]; }
  const DwString& Via() const { return clauses_[kVia]; }
  const DwString& With() const { return clauses_[kWith]; }
  const DwString& Id() const { return clauses_[kId]; }
  const DwString& For() const { return clauses_[kFor]; }
  // Each stores the text as it stands and marks the node.
  void SetFrom(const DwString& text) { SetClause(kFrom, text); }
  void SetBy(const DwString& text) { SetClause(kBy, text); }
  void SetVia(const DwString& text) { SetClause(kVia, text); }
  void SetWith(const DwString& text) { SetClause(kWith, text); }
  void SetId(const DwString& text) { SetClause(kId, text); }
  void SetFor(const DwString& text) { SetClause(kFor, text); }

  DwDateTime& Date() { return date_; }
  // Assigns the date and marks the node.
  void SetDate(const DwDateTime& date);

 private:
  // The clauses in their fixed order.
  enum Clause { kFrom, kBy, kVia, kWith, kId, kFor, kClauseCount };

  void SetClause(int clause, const DwString& text);

  DwString clauses_[kClauseCount];
  DwDateTime date_;
};

#endif
