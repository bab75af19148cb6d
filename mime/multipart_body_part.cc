/*
 * Describes a message part by strings alone: codes are looked up from the text on each read and
 * stored as keywords, so there is no separate code that could disagree with the text.
 */
#include "multipart_body_part.h"

#include "keyword_tables.h"

MultipartBodyPart::MultipartBodyPart() : type_("Text"), subtype_("Plain"), encoding_("7bit") {}

MultipartBodyPart::~MultipartBodyPart() {}

int MultipartBodyPart::Type() const { return mediaTypeFromText(type_); }

void MultipartBodyPart::SetType(int code) { mediaTypeToText(code, type_); }

int MultipartBodyPart::Subtype() const { return mediaSubtypeFromText(subtype_); }

void MultipartBodyPart::SetSubtype(int code) { mediaSubtypeToText(code, subtype_); }

int MultipartBodyPart::ContentTransferEncoding() const {
  return transferEncodingFromText(encoding_);
}

void MultipartBodyPart::SetContentTransferEncoding(int code) {
  transferEncodingToText(code, encoding_);
}

void MultipartBodyPart::SetCharset(const DwString& charset) {
  charset_ = charset;
  // A charset given as "UTF-8" is read back as "utf-8".
  charset_.ConvertToLowerCase();
}
