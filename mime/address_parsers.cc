#include "address_parsers.h"

namespace {

enum Nesting { kOutside, kInGroup, kInAngle };

// Spans the piece that starts at the current token and leaves the tokenizer
// on the token after the comma that ended it (or at the end); the piece's
// type. Only specials count, by their first character.
AddressPieceType findPiece(DwRfc822Tokenizer& tokenizer, DwTokenString& piece, bool groups) {
  piece.StartAt(tokenizer);
  if (tokenizer.TokenType() == kTokenNull) return AddressPieceType::End;
  AddressPieceType type = AddressPieceType::Mailbox;
  int nesting = kOutside;
  for (;; tokenizer.Advance()) {
    int token = tokenizer.TokenType();
    if (token == kTokenNull) {
      piece.ExtendUpTo(tokenizer);  // the end: trailing white space included
      break;
    }
    if (token != kTokenSpecial) continue;
    char c = tokenizer.TokenText()[0];
    if (nesting == kOutside && c == ',') {
      piece.ExtendUpTo(tokenizer);
      tokenizer.Advance();
      break;
    }
    if (nesting == kOutside && c == ':' && groups) {
      type = AddressPieceType::Group;
      nesting = kInGroup;
    } else if (nesting == kOutside && c == '<') {
      nesting = kInAngle;
    } else if ((nesting == kInGroup && c == ';') || (nesting == kInAngle && c == '>')) {
      nesting = kOutside;
    }
  }
  return piece.Text().IsEmpty() ? AddressPieceType::Null : type;
}

}  // namespace

DwAddressListParser::DwAddressListParser(const DwString& text)
    : tokenizer_(text), piece_(text), type_(AddressPieceType::End) {
  type_ = findPiece(tokenizer_, piece_, true);
}

DwAddressListParser::~DwAddressListParser() {}

AddressPieceType DwAddressListParser::Next() {
  type_ = findPiece(tokenizer_, piece_, true);
  return type_;
}

AddressPieceType DwAddressListParser::Restart() {
  tokenizer_.Rewind();
  return Next();
}

DwMailboxListParser::DwMailboxListParser(const DwString& text)
    : tokenizer_(text), piece_(text), type_(AddressPieceType::End) {
  type_ = findPiece(tokenizer_, piece_, false);
}

DwMailboxListParser::~DwMailboxListParser() {}

AddressPieceType DwMailboxListParser::Next() {
  type_ = findPiece(tokenizer_, piece_, false);
  return type_;
}

AddressPieceType DwMailboxListParser::Restart() {
  tokenizer_.Rewind();
  return Next();
}
