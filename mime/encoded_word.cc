/*
 * Decodes one encoded word into charset, letter, encoded text and decoded text, and builds the
 * word again from charset, letter and decoded text. Parse first stores the plain-text result and
 * overwrites it only after the frame proved complete and the decoding succeeded, so an early
 * return leaves a plain word. The setters convert nothing; that waits for Compose, which makes the
 * encoded text afresh.
 */
#include "encoded_word.h"

#include "base64.h"
#include "q_encoding.h"
#include "text_builder.h"

namespace {

const char kClassName[] = "DwEncodedWord";

bool isQ(char letter) { return letter == 'Q' || letter == 'q'; }
bool isB(char letter) { return letter == 'B' || letter == 'b'; }

}  // namespace

DwCreationHook<DwEncodedWord> DwEncodedWord::creationHook = nullptr;

DwEncodedWord* DwEncodedWord::NewEncodedWord(const DwString& text, DwMessageComponent* parent) {
  return newComponent<DwEncodedWord>(creationHook, text, parent);
}

DwEncodedWord::DwEncodedWord() : encoding_(0) {
  classId_ = kCidEncodedWord;
  className_ = kClassName;
}

DwEncodedWord::DwEncodedWord(const DwEncodedWord& other)
    : DwMessageComponent(other),
      charset_(other.charset_),
      encoding_(other.encoding_),
      encodedText_(other.encodedText_),
      decodedText_(other.decodedText_) {
  classId_ = kCidEncodedWord;
  className_ = kClassName;
}

DwEncodedWord::DwEncodedWord(const DwString& text, DwMessageComponent* parent)
    : DwMessageComponent(text, parent), encoding_(0) {
  classId_ = kCidEncodedWord;
  className_ = kClassName;
}

DwEncodedWord::~DwEncodedWord() {}

DwEncodedWord& DwEncodedWord::operator=(const DwEncodedWord& other) {
  if (this == &other) return *this;
  DwMessageComponent::operator=(other);
  charset_ = other.charset_;
  encoding_ = other.encoding_;
  encodedText_ = other.encodedText_;
  decodedText_ = other.decodedText_;
  return *this;
}

void DwEncodedWord::MakePlain() {
  // Emptied first, so that a failed assignment leaves no stale charset.
  charset_.Resize(0);
  charset_ = "US-ASCII";
  encoding_ = 0;
  encodedText_.Resize(0);
  decodedText_ = string_;
}

void DwEncodedWord::ParseAsPlain() {
  isModified_ = 0;
  MakePlain();
}

void DwEncodedWord::Parse() {
  ParseAsPlain();
  const char* p = string_.Data();
  size_t n = string_.Length();
  if (n < 2 || p[0] != '=' || p[1] != '?') return;
  // In "=?utf-8?Q?Hi?=" the charset ends at 7, the letter is at 8, the text runs from 10 up to 12,
  // and the final "=" is at 13.
  size_t charsetEnd = string_.Find('?', 2);
  if (charsetEnd == DwString::npos) return;
  size_t letter = charsetEnd + 1;
  size_t textStart = letter + 2;
  // Since textStart is letter + 2, the length test ensures that letter and letter + 1 lie inside
  // the text before either is read.
  if (textStart > n || p[letter + 1] != '?') return;
  size_t textEnd = string_.Find('?', textStart);
  // The first "?" after the start must close the word: "=?utf-8?Q?a?b?=" has "b" behind it and
  // stays plain.
  if (textEnd == DwString::npos || textEnd + 1 >= n || p[textEnd + 1] != '=') return;

  char encoding = p[letter];
  DwString encoded = string_.SubStr(textStart, textEnd - textStart);
  DwString decoded;
  // Starts as a failure so that a letter other than Q or B, as in "=?utf-8?X?Hi?=", leaves the
  // word plain.
  int result = -1;
  if (isQ(encoding))
    result = decodeQ(encoded, decoded);
  else if (isB(encoding))
    result = decodeBase64(encoded, decoded, 0);
  // A flawed or undecodable word, and one that memory did not suffice to
  // decode, stay plain text.
  if (result != 0) return;
  // The charset is taken as written; a language suffix as in "utf-8*en" stays part of it.
  charset_ = string_.SubStr(2, charsetEnd - 2);
  encoding_ = encoding;
  encodedText_ = encoded;
  decodedText_ = decoded;
}

void DwEncodedWord::Compose() {
  if (!isModified_) return;
  if (!isQ(encoding_) && !isB(encoding_)) {
    string_ = decodedText_;
    isModified_ = 0;
    return;
  }
  DwString encoded;
  int result = isQ(encoding_) ? encodeQ(decodedText_, encoded) : encodeB(decodedText_, encoded);
  if (result != 0) return;
  DwTextBuilder text;
  text.Append("=?");
  text.Append(charset_);
  text.Append("?");
  // The letter goes out in the case it was stored in, so "q" stays "q".
  text.Append(&encoding_, 1);
  text.Append("?");
  text.Append(encoded);
  text.Append("?=");
  // Nothing has been stored yet, so a failure leaves both the encoded text and the image as they
  // were.
  if (text.Failed()) return;
  encodedText_ = encoded;
  string_ = text.Text();
  isModified_ = 0;
}

DwMessageComponent* DwEncodedWord::Clone() const { return new DwEncodedWord(*this); }

void DwEncodedWord::SetCharset(const DwString& charset) {
  MarkModified();
  charset_ = charset;
}

void DwEncodedWord::SetEncodingType(int letter) {
  MarkModified();
  encoding_ = static_cast<char>(letter);
}

// For a Q or B word the next successful Compose replaces this value with one made from the decoded
// text.
void DwEncodedWord::SetEncodedText(const DwString& text) {
  MarkModified();
  encodedText_ = text;
}

void DwEncodedWord::SetDecodedText(const DwString& text) {
  MarkModified();
  decodedText_ = text;
}
