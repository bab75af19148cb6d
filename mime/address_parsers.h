// The list parsers of the address headers: they cut the text of an address
// list or a mailbox list into the pieces between top-level commas, so that
// the list can parse each piece as a mailbox or a group.
//
// A comma splits only outside angle brackets and, for address lists,
// outside a group ("name: ... ;"); commas inside quoted strings, comments
// and domain literals never split. A piece's text starts at its first token
// (no leading white space) and is a view of the list text. The parsers
// never fail and never read beyond the text: an unterminated quoted string,
// comment or domain literal ends the piece at the end of the text.
#ifndef VEXOR_MIME_ADDRESS_PARSERS_H
#define VEXOR_MIME_ADDRESS_PARSERS_H

#include "dw_string.h"
#include "tokenizer.h"

enum class AddressPieceType {
  Group = 1,
  Mailbox = 2,
  Null = 3,  // an empty piece, as between two commas
  End = 4,
};

class DwAddressListParser {
 public:
  // Finds the first piece at once.
  explicit DwAddressListParser(const DwString& text);
  virtual ~DwAddressListParser();
  DwAddressListParser(const DwAddressListParser&) = delete;
  DwAddressListParser& operator=(const DwAddressListParser&) = delete;

  AddressPieceType Type() const { return type_; }
  int IsGroup() const { return type_ == AddressPieceType::Group; }
  int IsMailbox() const { return type_ == AddressPieceType::Mailbox; }
  int IsNull() const { return type_ == AddressPieceType::Null; }
  int IsEnd() const { return type_ == AddressPieceType::End; }
  const DwString& AddressText() const { return piece_.Text(); }

  // The piece after the current one; at the end it stays End.
  AddressPieceType Next();
  // Back to the first piece.
  AddressPieceType Restart();

 private:
  DwRfc822Tokenizer tokenizer_;
  DwTokenString piece_;
  AddressPieceType type_;
};

// As the address-list parser, but a ":" opens no group: mailbox lists hold
// none, so Group is never reported.
class DwMailboxListParser {
 public:
  explicit DwMailboxListParser(const DwString& text);
  virtual ~DwMailboxListParser();
  DwMailboxListParser(const DwMailboxListParser&) = delete;
  DwMailboxListParser& operator=(const DwMailboxListParser&) = delete;

  AddressPieceType Type() const { return type_; }
  int IsNull() const { return type_ == AddressPieceType::Null; }
  int IsEnd() const { return type_ == AddressPieceType::End; }
  const DwString& MailboxText() const { return piece_.Text(); }

  AddressPieceType Next();
  AddressPieceType Restart();

 private:
  DwRfc822Tokenizer tokenizer_;
  DwTokenString piece_;
  AddressPieceType type_;
};

#endif
