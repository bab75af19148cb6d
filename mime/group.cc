/*
 * Reads and writes a named list of mailboxes. Parse walks the tokens of string_ once: words before
 * the colon form groupName_, and the text behind it goes to a new mailbox list that parses it.
 * Compose has that list compose first, then puts the name and separators around its text. A
 * constructor cannot report that its list was not made, so NewGroup and Clone look for a null list
 * afterwards and discard the group.
 */
#include "group.h"

#include <stdlib.h>

#include "text_builder.h"
#include "tokenizer.h"

namespace {

const char kClassName[] = "DwGroup";

DwMailboxList* cloneOf(const DwMailboxList* list) {
  return list != nullptr ? static_cast<DwMailboxList*>(list->Clone()) : nullptr;
}

}  // namespace

DwCreationHook<DwGroup> DwGroup::creationHook = nullptr;

DwGroup* DwGroup::NewGroup(const DwString& text, DwMessageComponent* parent) {
  DwGroup* group = newComponent<DwGroup>(creationHook, text, parent);
  if (group != nullptr && group->mailboxList_ == nullptr) {
    delete group;
    return nullptr;
  }
  return group;
}

DwGroup::DwGroup() : mailboxList_(DwMailboxList::NewMailboxList(DwString(), this)) {
  classId_ = kCidGroup;
  className_ = kClassName;
}

DwGroup::DwGroup(const DwGroup& other)
    : DwAddress(other), mailboxList_(cloneOf(other.mailboxList_)), groupName_(other.groupName_) {
  classId_ = kCidGroup;
  className_ = kClassName;
  if (mailboxList_ != nullptr) mailboxList_->SetParent(this);
}

DwGroup::DwGroup(const DwString& text, DwMessageComponent* parent)
    : DwAddress(text, parent), mailboxList_(DwMailboxList::NewMailboxList(DwString(), this)) {
  classId_ = kCidGroup;
  className_ = kClassName;
}

DwGroup::~DwGroup() { delete mailboxList_; }

DwGroup& DwGroup::operator=(const DwGroup& other) {
  if (this == &other) return *this;
  DwAddress::operator=(other);
  groupName_ = other.groupName_;
  // The clone is made before the old list is deleted, so a failure leaves a list in place. The
  // name is already the other's by then and no longer matches that list, hence the cleared valid
  // flag.
  DwMailboxList* list = cloneOf(other.mailboxList_);
  if (list == nullptr) {
    isValid_ = 0;
    return *this;
  }
  delete mailboxList_;
  mailboxList_ = list;
  mailboxList_->SetParent(this);
  return *this;
}

void DwGroup::Parse() {
  isModified_ = 0;
  groupName_.Resize(0);
  isValid_ = 0;
  DwRfc822Tokenizer tokenizer(string_);
  DwTextBuilder name;
  for (int type = tokenizer.TokenType(); type != kTokenNull; type = tokenizer.Advance()) {
    if (type == kTokenAtom || type == kTokenQuotedString) {
      // The space goes in front of every word but the first. Tokens that are neither words nor the
      // colon are dropped, so "A . B:" gives the name "A B".
      if (!name.Text().IsEmpty()) name.Append(" ", 1);
      name.Append(tokenizer.TokenText());
    } else if (specialOf(tokenizer) == ':') {
      // Steps past the colon so that the members begin at the token behind it.
      tokenizer.Advance();
      break;
    }
  }
  DwTokenString members(string_);
  members.StartAt(tokenizer);
  while (tokenizer.TokenType() != kTokenNull && specialOf(tokenizer) != ';') tokenizer.Advance();
  if (specialOf(tokenizer) == ';') members.ExtendUpTo(tokenizer);
  DwMailboxList* list = DwMailboxList::NewMailboxList(members.Text(), this);
  // The name and the valid flag were cleared at the top, so this exit leaves an unnamed, invalid
  // group that still holds its previous list.
  if (list == nullptr) return;
  delete mailboxList_;
  mailboxList_ = list;
  mailboxList_->Parse();
  groupName_ = name.Text();
  isValid_ = !name.Failed() && !groupName_.IsEmpty();
}

void DwGroup::Compose() {
  if (!isModified_) return;
  if (groupName_.IsEmpty()) {
    isValid_ = 0;
    string_.Resize(0);
    return;
  }
  isValid_ = 1;
  if (mailboxList_ == nullptr) return;
  mailboxList_->Compose();
  // A list that is still modified did not finish composing, so its text cannot be used. Leaving
  // now keeps this group modified too, and a later Compose can try again.
  if (mailboxList_->IsModified()) return;
  DwTextBuilder text;
  appendPhrase(text, groupName_);
  text.Append(":", 1);
  text.Append(mailboxList_->GetString());
  text.Append(";", 1);
  if (text.Failed()) return;
  string_ = text.Text();
  isModified_ = 0;
}

DwMessageComponent* DwGroup::Clone() const {
  DwGroup* copy = new DwGroup(*this);
  if (copy != nullptr && copy->mailboxList_ == nullptr) {
    delete copy;
    return nullptr;
  }
  return copy;
}

DwMailboxList& DwGroup::MailboxList() const {
  if (mailboxList_ == nullptr) abort();
  return *mailboxList_;
}
