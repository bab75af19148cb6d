/*
 * Checks the tables that map MIME keywords to numeric codes and back, for transfer encodings,
 * media types and subtypes. Each set of rows goes through expectBothWays, which reads a keyword in
 * several spellings and then writes its code. Separate lists cover codes without a keyword and
 * texts that match none. The three families differ at the edges: empty text and unknown codes are
 * not treated alike.
 */
#include "keyword_tables.h"

#include <gtest/gtest.h>

#include <string>

#include "codec_test_util.h"

namespace {

// The spelling read and the spelling written are kept apart because they can differ, as "html" is
// written "HTML" and "uuencode" is written "x-uue".
struct Row {
  int code;
  const char* read;
  const char* written;
};

// Changes only ASCII a to z and does not depend on the locale; digits and hyphens stay.
std::string upper(const std::string& s) {
  std::string out = s;
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// Reading each keyword in three cases, and writing and reading back its code.
void expectBothWays(const Row* rows, size_t count, int (*fromText)(const DwString&),
                    void (*toText)(int, DwString&)) {
  for (size_t i = 0; i < count; ++i) {
    const Row& r = rows[i];
    EXPECT_EQ(fromText(DwString(r.read)), r.code) << r.read;
    EXPECT_EQ(fromText(dw(upper(r.read))), r.code) << r.read;
    EXPECT_EQ(fromText(DwString(r.written)), r.code) << r.written;
    // Old content in the destination shows that the writer replaces the text and neither appends
    // to it nor leaves it.
    DwString text("stale");
    toText(r.code, text);
    EXPECT_EQ(str(text), r.written) << r.code;
  }
}

// Two keywords share the uuencode code. Both are read, but only "x-uue" is written, so "uuencode"
// does not survive a round trip as text.
TEST(KeywordTables, TransferEncodingsBothWays) {
  const Row rows[] = {
      {kCte7bit, "7bit", "7bit"},
      {kCte8bit, "8bit", "8bit"},
      {kCteBinary, "binary", "binary"},
      {kCteQuotedPrintable, "quoted-printable", "quoted-printable"},
      {kCteBase64, "base64", "base64"},
      {kCteUuencode, "uuencode", "x-uue"},
      {kCteUuencode, "x-uue", "x-uue"},
  };
  expectBothWays(rows, sizeof rows / sizeof rows[0], transferEncodingFromText,
                 transferEncodingToText);
  // The numbers are pinned beside the names because the mechanism tests write these codes as plain
  // numbers.
  EXPECT_EQ(kCteQuotedPrintable, 5);
  EXPECT_EQ(kCteBase64, 6);
  EXPECT_EQ(kCteUuencode, 7);
  // Codes without a text leave the destination alone.
  for (int code : {int(kCteNull), int(kCteUnknown), 8, -1}) {
    DwString text("kept");
    transferEncodingToText(code, text);
    EXPECT_EQ(str(text), "kept") << code;
  }
}

// Reading ignores case, while writing gives a capitalised form.
TEST(KeywordTables, MediaTypesBothWays) {
  const Row rows[] = {
      {kTypeText, "text", "Text"},          {kTypeMultipart, "multipart", "Multipart"},
      {kTypeMessage, "message", "Message"}, {kTypeApplication, "application", "Application"},
      {kTypeImage, "image", "Image"},       {kTypeAudio, "audio", "Audio"},
      {kTypeVideo, "video", "Video"},       {kTypeModel, "model", "Model"},
  };
  expectBothWays(rows, sizeof rows / sizeof rows[0], mediaTypeFromText, mediaTypeToText);
  EXPECT_EQ(kTypeText, 2);
  EXPECT_EQ(kTypeMultipart, 3);
  EXPECT_EQ(kTypeMessage, 4);
  // Unlike the transfer encoding writer, this one always replaces the destination: the null code
  // empties it, and codes outside the table, such as 10 or -5, give "Unknown".
  const struct {
    int code;
    const char* text;
  } written[] = {{kTypeNull, ""}, {kTypeUnknown, "Unknown"}, {10, "Unknown"}, {-5, "Unknown"}};
  for (const auto& w : written) {
    DwString text("stale");
    mediaTypeToText(w.code, text);
    EXPECT_EQ(str(text), w.text) << w.code;
  }
}

// The written spelling varies from row to row, "Plain" but "related", so it has to come from the
// table and cannot be derived from the keyword.
TEST(KeywordTables, MediaSubtypesBothWays) {
  const Row rows[] = {
      {kSubtypePlain, "plain", "Plain"},
      {kSubtypeRichtext, "richtext", "Richtext"},
      {kSubtypeEnriched, "enriched", "Enriched"},
      {kSubtypeHtml, "html", "HTML"},
      {kSubtypeRfc822Headers, "rfc822-headers", "rfc822-headers"},
      {kSubtypeMixed, "mixed", "Mixed"},
      {kSubtypeAlternative, "alternative", "Alternative"},
      {kSubtypeDigest, "digest", "Digest"},
      {kSubtypeParallel, "parallel", "Parallel"},
      {kSubtypeRelated, "related", "related"},
      {kSubtypeSigned, "signed", "signed"},
      {kSubtypeEncrypted, "encrypted", "encrypted"},
      {kSubtypeReport, "report", "report"},
      {kSubtypeAppleDouble, "appledouble", "appledouble"},
      {kSubtypeRfc822, "rfc822", "Rfc822"},
      {kSubtypePartial, "partial", "Partial"},
      {kSubtypeExternalBody, "external-body", "External-body"},
      {kSubtypeDeliveryStatus, "delivery-status", "delivery-status"},
      {kSubtypePostscript, "postscript", "Postscript"},
      {kSubtypeOctetStream, "octet-stream", "Octet-stream"},
      {kSubtypeAppleFile, "applefile", "applefile"},
      {kSubtypeJpeg, "jpeg", "jpeg"},
      {kSubtypeGif, "gif", "gif"},
      {kSubtypeBasic, "basic", "basic"},
      {kSubtypeMpeg, "mpeg", "mpeg"},
  };
  expectBothWays(rows, sizeof rows / sizeof rows[0], mediaSubtypeFromText, mediaSubtypeToText);
  EXPECT_EQ(kSubtypeHtml, 13);
  EXPECT_EQ(kSubtypePartial, 41);
  // Codes may have gaps: 29 and 2 belong to no keyword and are written like the unknown code.
  const struct {
    int code;
    const char* text;
  } written[] = {{kSubtypeNull, ""}, {kSubtypeUnknown, "Unknown"}, {29, "Unknown"}, {2, "Unknown"}};
  for (const auto& w : written) {
    DwString text("stale");
    mediaSubtypeToText(w.code, text);
    EXPECT_EQ(str(text), w.text) << w.code;
  }
}

// Texts that are no keyword: near misses, prefixes and extensions, the
// empty text, and first bytes of the upper half (which must not reach the
// C library's case functions as negative values).
TEST(KeywordTables, TextsThatAreNoKeyword) {
  // The empty text is unknown as a transfer encoding but null as a type or subtype. The literal 1
  // is the unknown code in all three families. "text" followed by a NUL is no match, because the
  // length of the string decides and not the first NUL.
  const struct {
    std::string text;
    int transfer, type, subtype;
  } cases[] = {
      {"", kCteUnknown, kTypeNull, kSubtypeNull},
      {"base-64", 1, 1, 1},
      {"bas", 1, 1, 1},
      {"base64x", 1, 1, 1},
      {"multi", 1, 1, 1},
      {"x-world", 1, 1, 1},
      {"tiff", 1, 1, 1},
      {"rfc822-header", 1, 1, 1},
      {"\xe2"
       "ase64",
       1, 1, 1},
      {"\xc1", 1, 1, 1},
      {std::string("text\0", 5), 1, 1, 1},
      {" text", 1, 1, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(transferEncodingFromText(dw(c.text)), c.transfer) << c.text;
    EXPECT_EQ(mediaTypeFromText(dw(c.text)), c.type) << c.text;
    EXPECT_EQ(mediaSubtypeFromText(dw(c.text)), c.subtype) << c.text;
  }
  // Successful lookups after the failures, again with the case changed.
  EXPECT_EQ(mediaTypeFromText(DwString("MULTIPART")), kTypeMultipart);
  EXPECT_EQ(mediaSubtypeFromText(DwString("Html")), kSubtypeHtml);
  EXPECT_EQ(transferEncodingFromText(DwString("BASE64")), kCteBase64);
}

}  // namespace
