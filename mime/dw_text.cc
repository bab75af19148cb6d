/*
 * Splits unstructured header text into a list of words and joins the list back into folded text.
 * Parse scans the text once and gathers plain words in a pending run; an encoded word first sends
 * that run to the list and then follows it, so the list keeps the order of the text. Compose goes
 * the other way: each word composes itself, and the text is replaced only after the joining and
 * folding succeeded.
 */
#include "dw_text.h"

#include "char_class.h"
#include "folding.h"
#include "text_builder.h"

namespace {

const char kClassName[] = "DwText";
const int kFirstSlots = 10;
// The field name and ": " stand before the first line.
const int kFoldColumn = 15;

bool isWhiteSpace(char c) { return hasCharClass(static_cast<unsigned char>(c), kCharWhiteSpace); }

bool looksEncoded(const char* word, size_t n) {
  return n > 7 && word[0] == '=' && word[1] == '?' && word[n - 2] == '?' && word[n - 1] == '=';
}

}  // namespace

DwCreationHook<DwText> DwText::creationHook = nullptr;

DwText* DwText::NewText(const DwString& text, DwMessageComponent* parent) {
  return newComponent<DwText>(creationHook, text, parent);
}

DwText::DwText() : words_(kFirstSlots) {
  classId_ = kCidText;
  className_ = kClassName;
}

DwText::DwText(const DwText& other) : DwFieldBody(other), words_(kFirstSlots) {
  classId_ = kCidText;
  className_ = kClassName;
  words_.AppendClonesOf(other.words_, this);
}

DwText::DwText(const DwString& text, DwMessageComponent* parent)
    : DwFieldBody(text, parent), words_(kFirstSlots) {
  classId_ = kCidText;
  className_ = kClassName;
}

DwText::~DwText() {}

DwText& DwText::operator=(const DwText& other) {
  if (this == &other) return *this;
  words_.DeleteAll();
  DwFieldBody::operator=(other);
  words_.AppendClonesOf(other.words_, this);
  if (parent_ != nullptr) parent_->MarkModified();
  return *this;
}

bool DwText::AddParsedWord(const DwString& text, bool encoded) {
  DwEncodedWord* word = DwEncodedWord::NewEncodedWord(text, nullptr);
  if (word == nullptr) return false;
  if (words_.Insert(NumEncodedWords(), word, this) != 0) {
    // The list did not take the word, so it still belongs to this method.
    delete word;
    return false;
  }
  if (encoded)
    word->Parse();
  else
    word->ParseAsPlain();
  return true;
}

void DwText::Parse() {
  isModified_ = 0;
  words_.DeleteAll();
  const char* p = string_.Data();
  size_t n = string_.Length();
  DwString pending;  // the plain words since the last encoded word
  for (size_t i = 0; i < n;) {
    if (isWhiteSpace(p[i])) {
      ++i;
      continue;
    }
    size_t start = i;
    while (i < n && !isWhiteSpace(p[i])) ++i;
    DwString word = string_.SubStr(start, i - start);
    // The text "Re: big =?utf-8?Q?Hi?= now" gives three words: "Re: big", the encoded word, and
    // "now".
    if (looksEncoded(p + start, i - start)) {
      if (!pending.IsEmpty() && !AddParsedWord(pending, false)) return;
      if (!AddParsedWord(word, true)) return;
      pending.Resize(0);
    } else if (pending.IsEmpty()) {
      pending = word;
    } else {
      // The expected length reveals an append that failed: "Hello" and "big" must give 5 + 1 + 3 =
      // 9 bytes. Otherwise the run is dropped rather than added cut short, and the words already
      // in the list stay.
      size_t joined = pending.Length() + 1 + word.Length();
      pending.Append(" ", 1);
      pending.Append(word);
      if (pending.Length() != joined) return;
    }
  }
  // Plain words after the last encoded word, or the whole text when it has none, are still pending
  // here.
  if (!pending.IsEmpty()) AddParsedWord(pending, false);
}

void DwText::Compose() {
  if (!isModified_) return;
  DwTextBuilder text;
  for (int i = 0; i < NumEncodedWords(); ++i) {
    DwEncodedWord* word = words_.At(i);
    word->Compose();
    // A word still marked modified could not be composed, and its old text must not enter the new
    // line.
    if (word->IsModified()) return;
    if (i > 0) text.Append(" ");
    text.Append(word->GetString());
  }
  if (text.Failed()) return;
  // Folding works on a copy, so a failure there leaves the current text whole.
  DwString folded = text.Text();
  if (foldText(folded, kFoldColumn) != 0) return;
  string_ = folded;
  isModified_ = 0;
}

DwMessageComponent* DwText::Clone() const { return cloneWithChildren(*this, &DwText::NumEncodedWords); }

DwEncodedWord* DwText::EncodedWordAt(int index) const { return &words_.Checked(index); }

int DwText::AddEncodedWord(DwEncodedWord* word) {
  return words_.InsertMarked(NumEncodedWords(), word, this);
}

int DwText::InsertEncodedWordAt(int index, DwEncodedWord* word) {
  return words_.InsertMarked(index, word, this);
}

DwEncodedWord* DwText::RemoveEncodedWordAt(int index) { return words_.RemoveMarked(index, this); }

void DwText::DeleteAllEncodedWords() { words_.DeleteAllMarked(this); }
