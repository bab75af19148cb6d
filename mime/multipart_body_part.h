// MultipartBodyPart, a plain descriptor of one part of a multipart message
// as MultipartMessage reads and writes it: type and subtype, file names,
// transfer encoding, description, disposition, body text and charset, all
// as strings (type, subtype and encoding also as keyword codes).
//
// The descriptor owns its strings only and is tied to no message; nothing
// here fails but the string copies, which keep their old value then.
#ifndef VEXOR_MIME_MULTIPART_BODY_PART_H
#define VEXOR_MIME_MULTIPART_BODY_PART_H

#include "dw_string.h"

class MultipartBodyPart {
 public:
  // Text/Plain in 7bit, everything else empty.
  MultipartBodyPart();
  virtual ~MultipartBodyPart();

  const DwString& TypeStr() const { return type_; }
  void SetTypeStr(const DwString& text) { type_ = text; }
  // MediaTypeCode of the type text; setting a code writes its keyword.
  int Type() const;
  void SetType(int code);
  const DwString& SubtypeStr() const { return subtype_; }
  void SetSubtypeStr(const DwString& text) { subtype_ = text; }
  int Subtype() const;
  void SetSubtype(int code);

  const DwString& Filename() const { return filename_; }
  void SetFilename(const DwString& name) { filename_ = name; }
  // The file name of an X-Content-File header.
  const DwString& ContentFilename() const { return contentFilename_; }
  void SetContentFilename(const DwString& name) { contentFilename_ = name; }

  // The transfer encoding as text and as TransferEncodingCode; the Cte
  // forms are the same operations. A code outside 2 to 7 leaves the text.
  const DwString& ContentTransferEncodingStr() const { return encoding_; }
  void SetContentTransferEncodingStr(const DwString& text) { encoding_ = text; }
  int ContentTransferEncoding() const;
  void SetContentTransferEncoding(int code);
  const DwString& CteStr() const { return ContentTransferEncodingStr(); }
  void SetCteStr(const DwString& text) { SetContentTransferEncodingStr(text); }
  int Cte() const { return ContentTransferEncoding(); }
  void SetCte(int code) { SetContentTransferEncoding(code); }

  const DwString& ContentDescription() const { return description_; }
  void SetContentDescription(const DwString& text) { description_ = text; }
  const DwString& ContentDisposition() const { return disposition_; }
  void SetContentDisposition(const DwString& text) { disposition_ = text; }
  const DwString& Body() const { return body_; }
  void SetBody(const DwString& text) { body_ = text; }

  const DwString& Charset() const { return charset_; }
  // Stored lower-cased.
  void SetCharset(const DwString& charset);

 private:
  DwString type_;
  DwString subtype_;
  DwString filename_;
  DwString contentFilename_;
  DwString encoding_;
  DwString description_;
  DwString disposition_;
  DwString body_;
  DwString charset_;
};

#endif
