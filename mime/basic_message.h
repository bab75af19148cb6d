// BasicMessage, a flat view of one message for callers that do not walk the
// tree: the common headers, the media type, the transfer encoding and the
// body read and written as strings and codes.
//
// The wrapper owns its message and deletes it with itself. A getter never
// adds a header: for a missing one it returns the empty text (or code 0,
// or -1 for the date). A setter makes the header when it is missing, gives
// its typed body the new text and parses it, so that the body's fields and
// the text agree; it returns 0, or -1 when the header or body could not be
// had for want of memory (nothing is written then). Nothing throws.
#ifndef VEXOR_MIME_BASIC_MESSAGE_H
#define VEXOR_MIME_BASIC_MESSAGE_H

#include <stdint.h>

#include "entity.h"

class BasicMessage {
 public:
  // A new empty message; without memory for it the wrapper holds none and
  // every operation reports -1 or gives empty results.
  BasicMessage();
  // Takes the message (which may be null) and reads the charset of its
  // Content-Type, lower-cased, when it has one.
  explicit BasicMessage(DwMessage* message);
  virtual ~BasicMessage();
  BasicMessage(const BasicMessage&) = delete;
  BasicMessage& operator=(const BasicMessage&) = delete;

  // MIME-Version "1.0" and a new message id: 0, or -1 when out of memory.
  virtual int SetAutomaticFields();

  // Deletes the owned message and takes this one; the charset stays.
  void TakeMessage(DwMessage* message);

  // The whole message, composed.
  const DwString& AsString();

  const DwString& DateStr() { return HeaderText(&DwHeaders::HasDate, &DwHeaders::Date); }
  int SetDateStr(const DwString& text) { return SetHeaderText(&DwHeaders::Date, text); }
  const DwString& To() { return HeaderText(&DwHeaders::HasTo, &DwHeaders::To); }
  int SetTo(const DwString& text) { return SetHeaderText(&DwHeaders::To, text); }
  const DwString& Cc() { return HeaderText(&DwHeaders::HasCc, &DwHeaders::Cc); }
  int SetCc(const DwString& text) { return SetHeaderText(&DwHeaders::Cc, text); }
  const DwString& Bcc() { return HeaderText(&DwHeaders::HasBcc, &DwHeaders::Bcc); }
  int SetBcc(const DwString& text) { return SetHeaderText(&DwHeaders::Bcc, text); }
  const DwString& From() { return HeaderText(&DwHeaders::HasFrom, &DwHeaders::From); }
  int SetFrom(const DwString& text) { return SetHeaderText(&DwHeaders::From, text); }
  const DwString& Subject() { return HeaderText(&DwHeaders::HasSubject, &DwHeaders::Subject); }
  int SetSubject(const DwString& text) { return SetHeaderText(&DwHeaders::Subject, text); }

  // Seconds since 1970 of the Date header, or -1 without one.
  int64_t Date();
  // Writes the instant in the local time zone.
  int SetDate(uint32_t seconds);

  // The Content-Type's type and subtype; empty or 0 without the header.
  const DwString& TypeStr();
  int Type();
  int SetTypeStr(const DwString& text);
  int SetType(int code);
  const DwString& SubtypeStr();
  int Subtype();
  int SetSubtypeStr(const DwString& text);
  int SetSubtype(int code);

  // The Content-Transfer-Encoding as text and as TransferEncodingCode; empty
  // or 0 without the header. The Cte forms are the same operations.
  const DwString& ContentTransferEncodingStr();
  int ContentTransferEncoding();
  int SetContentTransferEncodingStr(const DwString& text);
  int SetContentTransferEncoding(int code);
  const DwString& CteStr() { return ContentTransferEncodingStr(); }
  int Cte() { return ContentTransferEncoding(); }
  int SetCteStr(const DwString& text) { return SetContentTransferEncodingStr(text); }
  int SetCte(int code) { return SetContentTransferEncoding(code); }

  // The body's text; setting it parses the body anew (a multipart body
  // finds its parts by the current Content-Type).
  const DwString& Body();
  int SetBody(const DwString& text);

  const DwString& Charset() const { return charset_; }
  void SetCharset(const DwString& charset) { charset_ = charset; }

 protected:
  // The message's headers, or null when there is no message or the
  // headers are a stand-in outside it.
  DwHeaders* Headers() const;
  // Composes the node (it may have changed since the last Compose) and
  // returns its text.
  static const DwString& ImageOf(DwMessageComponent& node);
  // The text becomes the node's image and is parsed; -1 when the node is
  // not inside root (a stand-in handed out for want of memory).
  static int SetNodeText(DwMessageComponent& node, const DwMessageComponent& root,
                         const DwString& text);
  // Whether node hangs below root (or is root).
  static bool IsInside(const DwMessageComponent& node, const DwMessageComponent& root);

  DwMessage* message_;
  const DwString emptyText_;
  DwString charset_;

 private:
  template <class Body>
  const DwString& HeaderText(int (DwHeaders::*has)() const, Body& (DwHeaders::*get)()) {
    DwHeaders* headers = Headers();
    if (headers == nullptr || !(headers->*has)()) return emptyText_;
    return ImageOf((headers->*get)());
  }
  template <class Body>
  int SetHeaderText(Body& (DwHeaders::*get)(), const DwString& text) {
    DwHeaders* headers = Headers();
    if (headers == nullptr) return -1;
    return SetNodeText((headers->*get)(), *message_, text);
  }
  // The Content-Type, made when missing; null when out of memory.
  DwMediaType* MakeContentType();
  // A value of the Content-Type, read through get; absent when the message
  // has none.
  template <class Value, class Absent>
  Value ContentTypeValue(Value (DwMediaType::*get)() const, const Absent& absent) {
    DwHeaders* headers = Headers();
    if (headers == nullptr || !headers->HasContentType()) return absent;
    return (headers->ContentType().*get)();
  }
  // Sets a value of the Content-Type, made when missing: 0, or -1 when out
  // of memory.
  template <class Param, class Value>
  int SetContentTypeValue(void (DwMediaType::*set)(Param), const Value& value) {
    DwMediaType* type = MakeContentType();
    if (type == nullptr) return -1;
    (type->*set)(value);
    return 0;
  }
};

#endif
