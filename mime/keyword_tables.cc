#include "keyword_tables.h"

#include <stddef.h>

namespace {

struct Keyword {
  int code;
  const char* read;     // matched in any case
  const char* written;  // what the code is written as
};

// Rows with the same first letter are tried in table order; the whole text is
// compared, so a keyword that begins another ("rfc822") never shadows it.
// The first row of a code gives its written text.
const Keyword kTransferEncodings[] = {
    {kCte7bit, "7bit", "7bit"},
    {kCte8bit, "8bit", "8bit"},
    {kCteBase64, "base64", "base64"},
    {kCteBinary, "binary", "binary"},
    {kCteQuotedPrintable, "quoted-printable", "quoted-printable"},
    {kCteUuencode, "uuencode", "x-uue"},
    {kCteUuencode, "x-uue", "x-uue"},
};

const Keyword kMediaTypes[] = {
    {kTypeNull, nullptr, ""},
    {kTypeUnknown, nullptr, "Unknown"},
    {kTypeApplication, "application", "Application"},
    {kTypeAudio, "audio", "Audio"},
    {kTypeImage, "image", "Image"},
    {kTypeMessage, "message", "Message"},
    {kTypeModel, "model", "Model"},
    {kTypeMultipart, "multipart", "Multipart"},
    {kTypeText, "text", "Text"},
    {kTypeVideo, "video", "Video"},
};

const Keyword kMediaSubtypes[] = {
    {kSubtypeNull, nullptr, ""},
    {kSubtypeUnknown, nullptr, "Unknown"},
    {kSubtypeAlternative, "alternative", "Alternative"},
    {kSubtypeAppleDouble, "appledouble", "appledouble"},
    {kSubtypeAppleFile, "applefile", "applefile"},
    {kSubtypeBasic, "basic", "basic"},
    {kSubtypeDeliveryStatus, "delivery-status", "delivery-status"},
    {kSubtypeDigest, "digest", "Digest"},
    {kSubtypeEncrypted, "encrypted", "encrypted"},
    {kSubtypeEnriched, "enriched", "Enriched"},
    {kSubtypeExternalBody, "external-body", "External-body"},
    {kSubtypeGif, "gif", "gif"},
    {kSubtypeHtml, "html", "HTML"},
    {kSubtypeJpeg, "jpeg", "jpeg"},
    {kSubtypeMixed, "mixed", "Mixed"},
    {kSubtypeMpeg, "mpeg", "mpeg"},
    {kSubtypeOctetStream, "octet-stream", "Octet-stream"},
    {kSubtypePlain, "plain", "Plain"},
    {kSubtypeParallel, "parallel", "Parallel"},
    {kSubtypePartial, "partial", "Partial"},
    {kSubtypePostscript, "postscript", "Postscript"},
    {kSubtypeReport, "report", "report"},
    {kSubtypeRelated, "related", "related"},
    {kSubtypeRichtext, "richtext", "Richtext"},
    {kSubtypeRfc822, "rfc822", "Rfc822"},
    {kSubtypeRfc822Headers, "rfc822-headers", "rfc822-headers"},
    {kSubtypeSigned, "signed", "signed"},
};

template <size_t N>
constexpr size_t rowCount(const Keyword (&)[N]) {
  return N;
}

// ASCII folding by hand: the C library's tolower would need a non-negative
// int and depends on the locale.
unsigned char asciiLower(unsigned char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

bool equalsKeyword(const DwString& text, const char* keyword) {
  const unsigned char* t = reinterpret_cast<const unsigned char*>(text.Data());
  const unsigned char* k = reinterpret_cast<const unsigned char*>(keyword);
  size_t i = 0;
  for (; i < text.Length(); ++i)
    if (k[i] == '\0' || asciiLower(t[i]) != k[i]) return false;
  return k[i] == '\0';
}

// The first character picks the candidate rows, which are then compared in
// full. The empty text gives `emptyCode`.
int codeFromText(const Keyword* rows, size_t count, const DwString& text, int emptyCode) {
  if (text.IsEmpty()) return emptyCode;
  unsigned char first = asciiLower(static_cast<unsigned char>(text.Data()[0]));
  for (size_t i = 0; i < count; ++i) {
    const char* read = rows[i].read;
    if (read != nullptr && static_cast<unsigned char>(read[0]) == first &&
        equalsKeyword(text, read))
      return rows[i].code;
  }
  return 1;  // unknown in every table
}

const char* textOfCode(const Keyword* rows, size_t count, int code) {
  for (size_t i = 0; i < count; ++i)
    if (rows[i].code == code) return rows[i].written;
  return nullptr;
}

}  // namespace

int transferEncodingFromText(const DwString& text) {
  return codeFromText(kTransferEncodings, rowCount(kTransferEncodings), text, kCteUnknown);
}

void transferEncodingToText(int code, DwString& destination) {
  const char* text = textOfCode(kTransferEncodings, rowCount(kTransferEncodings), code);
  if (text != nullptr) destination = text;
}

int mediaTypeFromText(const DwString& text) {
  return codeFromText(kMediaTypes, rowCount(kMediaTypes), text, kTypeNull);
}

void mediaTypeToText(int code, DwString& destination) {
  const char* text = textOfCode(kMediaTypes, rowCount(kMediaTypes), code);
  destination = text != nullptr ? text : "Unknown";
}

int mediaSubtypeFromText(const DwString& text) {
  return codeFromText(kMediaSubtypes, rowCount(kMediaSubtypes), text, kSubtypeNull);
}

void mediaSubtypeToText(int code, DwString& destination) {
  const char* text = textOfCode(kMediaSubtypes, rowCount(kMediaSubtypes), code);
  destination = text != nullptr ? text : "Unknown";
}
