// The keyword tables of MIME header values: the texts of
// Content-Transfer-Encoding, media types and media subtypes as numeric codes
// and back. Texts are read in any case; the codes are fixed values that the
// daemon's mail code tests directly. Nothing here allocates apart from the
// destination strings, and nothing keeps state.
#ifndef VEXOR_MIME_KEYWORD_TABLES_H
#define VEXOR_MIME_KEYWORD_TABLES_H

#include "dw_string.h"

enum TransferEncodingCode {
  kCteNull = 0,     // no text
  kCteUnknown = 1,  // any other text
  kCte7bit = 2,
  kCte8bit = 3,
  kCteBinary = 4,
  kCteQuotedPrintable = 5,
  kCteBase64 = 6,
  kCteUuencode = 7,  // read from "uuencode" or "x-uue", written "x-uue"
};

enum MediaTypeCode {
  kTypeNull = 0,  // the empty text
  kTypeUnknown = 1,
  kTypeText = 2,
  kTypeMultipart = 3,
  kTypeMessage = 4,
  kTypeApplication = 5,
  kTypeImage = 6,
  kTypeAudio = 7,
  kTypeVideo = 8,
  kTypeModel = 9,
};

// The tens follow the type: 1x text, 2x multipart, 4x message, 5x
// application, 6x image, 7x audio, 8x video.
enum MediaSubtypeCode {
  kSubtypeNull = 0,  // the empty text
  kSubtypeUnknown = 1,
  kSubtypePlain = 10,
  kSubtypeRichtext = 11,
  kSubtypeEnriched = 12,
  kSubtypeHtml = 13,
  kSubtypeRfc822Headers = 14,
  kSubtypeMixed = 20,
  kSubtypeAlternative = 21,
  kSubtypeDigest = 22,
  kSubtypeParallel = 23,
  kSubtypeRelated = 24,
  kSubtypeSigned = 25,
  kSubtypeEncrypted = 26,
  kSubtypeReport = 27,
  kSubtypeAppleDouble = 28,
  kSubtypeRfc822 = 40,
  kSubtypePartial = 41,
  kSubtypeExternalBody = 42,
  kSubtypeDeliveryStatus = 43,
  kSubtypePostscript = 50,
  kSubtypeOctetStream = 51,
  kSubtypeAppleFile = 52,
  kSubtypeJpeg = 60,
  kSubtypeGif = 61,
  kSubtypeBasic = 70,
  kSubtypeMpeg = 80,
};

// The empty text and any text that is no keyword give kCteUnknown.
int transferEncodingFromText(const DwString& text);
// Writes the text of codes 2 to 7; other codes leave the destination alone.
void transferEncodingToText(int code, DwString& destination);

// The empty text gives kTypeNull, any other non-keyword kTypeUnknown.
int mediaTypeFromText(const DwString& text);
// Codes outside the table give "Unknown".
void mediaTypeToText(int code, DwString& destination);

// The empty text gives kSubtypeNull, any other non-keyword kSubtypeUnknown.
int mediaSubtypeFromText(const DwString& text);
// Codes outside the table give "Unknown".
void mediaSubtypeToText(int code, DwString& destination);

#endif
