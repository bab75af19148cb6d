/*
 * Turns a MIME entity into objects for the scan engine and carries the engine's answer back into
 * the entity. On the way in, a log name is built from the headers, the body is decoded and the
 * bytes become an in-memory file that the ScanTask scans; bytes that need another reading get a
 * small mail header in front. On the way back, takeCuredData reads the cured bytes out of that
 * file and an apply function puts them, or the notice, in place. mailReportLines is shared state:
 * the notice reads it, and the apply functions empty it afterwards so that the next part starts
 * without old lines.
 */
#include "mail_parts.h"

#include <stdio.h>
#include <string.h>
#include <strings.h>

#include "base64.h"
#include "cyrillic_recode.h"
#include "daemon_hooks.h"
#include "escape.h"
#include "host_services.h"
#include "keyword_tables.h"
#include "memory_files.h"
#include "message_output.h"
#include "message_table.h"
#include "quoted_printable.h"
#include "scan_helpers.h"
#include "scan_task.h"
#include "uuencode.h"

namespace {

const char kNoticeDashes[] = "-------------------------------------------------------";  // 55
const char kProductSite[] = "http://www.vexor.example";

// Part names leave out LF bytes.
void appendNameText(char* buffer, size_t* length, const DwString& text) {
  appendCleanText(buffer, kPartNameSize, length, text.Data(), text.Length(), kLineFeedDropped);
}

void appendNameText(char* buffer, size_t* length, const char* text) {
  appendCleanText(buffer, kPartNameSize, length, text, strlen(text), kLineFeedDropped);
}

// The part's own name: its file name, its type in brackets, or
// "[message body]".
void appendPartLabel(DwHeaders& headers, char* buffer, size_t* length) {
  // The label is the first of these that exists: file name, bracketed type, "[message body]". A
  // part of type text/html without a name gives "[text:html]". A Content-Type field whose type
  // text is empty adds nothing, so the object name then ends in "/".
  DwString file = partFileName(headers);
  if (!file.IsEmpty()) {
    appendNameText(buffer, length, file);
    return;
  }
  if (!headers.HasContentType()) {
    appendNameText(buffer, length, "[message body]");
    return;
  }
  DwMediaType& type = headers.ContentType();
  if (!type.TypeText().IsEmpty()) {
    appendNameText(buffer, length, "[");
    appendNameText(buffer, length, type.TypeText());
    if (!type.SubtypeText().IsEmpty()) {
      appendNameText(buffer, length, ":");
      appendNameText(buffer, length, type.SubtypeText());
    }
    appendNameText(buffer, length, "]");
  }
}

// A part that could not be scanned for want of memory is not known to be
// clean: it counts as an out-of-memory event and as an object that may
// still be infected.
const char* notScanned(ScanTask* task) {
  task->countNoMemory();
  ++task->currentStat.infectedLeft;
  return "";
}

// Registers the bytes (wrapper first) as an in-memory file and has the task
// scan it; the file's name or "".
const char* scanBytes(const DwString& wrapper, const DwString& bytes, const char* objectName, ScanTask* task,
                      uint32_t* partResult) {
  // The copy is needed just for a wrapper; without one the caller's bytes are registered directly.
  // Append reports no failure itself, so a length that is not the sum of both parts is taken as
  // memory running out, and a cut object is not scanned as if it were whole.
  DwString whole(wrapper);
  if (!wrapper.IsEmpty()) {
    whole.Append(bytes);
    if (whole.Length() != wrapper.Length() + bytes.Length()) return notScanned(task);
  }
  const DwString& object = wrapper.IsEmpty() ? bytes : whole;
  const char* fileName = nullptr;
  if (createMemoryFileList() != 0) {
    fileName = createMemoryFileFromBuffer(object.Data(), static_cast<uint32_t>(object.Length()), objectName);
  }
  // Both a missing list and a file that could not be made end here, with *partResult untouched.
  // The empty name tells the caller that there is no file to take cured bytes from.
  if (fileName == nullptr) return notScanned(task);
  *partResult = task->scanNamedObject(fileName, static_cast<uint32_t>(object.Length()));
  beginMessage(0);
  return fileName;
}

// The boundary of a multipart body read from its first line that starts
// with "--", as a mail reader that does not know the header's form would;
// empty when there is none or it cannot stand in a quoted parameter.
DwString boundaryFromBody(const DwString& body) {
  size_t at = 0;
  while (at < body.Length()) {
    size_t end = body.Find('\n', at);
    if (end == DwString::npos) end = body.Length();
    // More than two characters are required, so a bare "--" line is passed over and the search
    // goes on.
    if (end - at > 2 && body[at] == '-' && body[at + 1] == '-') {
      size_t stop = end;
      while (stop > at + 2 && (body[stop - 1] == '\r' || body[stop - 1] == ' ' || body[stop - 1] == '\t')) --stop;
      DwString boundary = body.SubStr(at + 2, stop - at - 2);
      // The first such line may be the closing delimiter. From "--abc--" the text after the
      // leading dashes is "abc--", and dropping its last two characters leaves the boundary "abc".
      if (boundary.Length() > 2 && boundary.Find("--", boundary.Length() - 2) != DwString::npos) {
        boundary.Resize(boundary.Length() - 2);
      }
      // opaqueWrapper puts the boundary between quotes on a header line, where a quote, a
      // backslash or a CR would change how the line is read. MIME also limits a boundary to 70
      // characters. An unusable candidate ends the search; later lines are not tried.
      if (boundary.Length() > 70 || boundary.FindFirstOf("\"\\\r") != DwString::npos) return DwString();
      return boundary;
    }
    at = end + 1;
  }
  return DwString();
}

// Appends and tells whether the text grew by what was appended.
bool appendChecked(DwString& text, const char* bytes, size_t n) {
  size_t before = text.Length();
  text.Append(bytes, n);
  return text.Length() == before + n;
}

bool appendChecked(DwString& text, const char* bytes) { return appendChecked(text, bytes, strlen(bytes)); }

// Pieces of one extended parameter read at most.
const int kMaxParameterPieces = 100;

// Whether the attribute is the extended parameter's piece (-1: the form
// "name*" without pieces, else "name*<piece>" or "name*<piece>*"); *encoded
// tells whether the piece's value is percent-encoded.
bool isParameterPiece(const DwString& attribute, const char* name, int piece, bool* encoded) {
  char expected[64];
  int n = piece < 0 ? snprintf(expected, sizeof expected, "%s*", name)
                    : snprintf(expected, sizeof expected, "%s*%d", name, piece);
  // A name too long for the buffer would be compared in cut form, so it counts as no match.
  if (n < 0 || n >= static_cast<int>(sizeof expected)) return false;
  size_t length = static_cast<size_t>(n);
  // A matching prefix is not enough: "filename*10" begins with "filename*1" too. It is refused for
  // piece 1 because the length differs and the extra character is not '*', while "filename*1*" is
  // accepted as the encoded form of that piece.
  if (attribute.Length() < length || strncasecmp(attribute.Data(), expected, length) != 0) return false;
  if (attribute.Length() == length) {
    *encoded = piece < 0;
    return true;
  }
  *encoded = true;
  return piece >= 0 && attribute.Length() == length + 1 && attribute[length] == '*';
}

// Appends the value with its "%XX" escapes undone (a NUL as a blank, so
// that it cannot cut the name); false when memory ran out.
bool appendUnescaped(DwString& text, const DwString& value, size_t from) {
  for (size_t i = from; i < value.Length(); ++i) {
    unsigned char c = static_cast<unsigned char>(value[i]);
    // Both digits must lie inside the value. "%41" becomes "A", while a '%' followed by something
    // else, or standing too near the end, is kept as an ordinary character.
    int high = c == '%' && i + 2 < value.Length() ? hexDigitValue(static_cast<unsigned char>(value[i + 1]), true) : -1;
    int low = high >= 0 ? hexDigitValue(static_cast<unsigned char>(value[i + 2]), true) : -1;
    if (low >= 0) {
      c = static_cast<unsigned char>(high << 4 | low);
      i += 2;
    }
    char byte = c == 0 ? ' ' : static_cast<char>(c);
    if (!appendChecked(text, &byte, 1)) return false;
  }
  return true;
}

// The value of a parameter in the extended form that mail programs write
// for a name that is not plain ASCII ("name*=charset'language'%XX..." or
// in pieces "name*0*", "name*1", ...): the pieces joined, the escapes
// undone and the text recoded from its charset into koi8-r, as the
// conditions match an encoded word's text; empty when there is none.
template <class FieldBody>
DwString extendedParameter(FieldBody& body, const char* name) {
  DwString text;
  DwString charset;
  // Piece -1 stands for the unnumbered "name*", which wins when present; after it come pieces 0 to
  // 99 in numeric order, wherever they stand in the field.
  for (int piece = -1; piece < kMaxParameterPieces; ++piece) {
    const DwParameter* found = nullptr;
    bool encoded = false;
    // The loop stops at the first match, which also protects encoded: isParameterPiece can write
    // the flag even for an attribute it refuses, so looking further could spoil the value that
    // belongs to found.
    for (int i = 0; i < body.NumParameters() && found == nullptr; ++i) {
      const DwParameter* parameter = body.ParameterAt(i);
      if (parameter != nullptr && isParameterPiece(parameter->Attribute(), name, piece, &encoded)) found = parameter;
    }
    if (found == nullptr) {
      // A missing "name*" leads on to the numbered pieces, but a gap among those ends the name:
      // with pieces 0, 1 and 3, the text of 0 and 1 is used.
      if (piece < 0) continue;
      break;
    }
    const DwString& value = found->Value();
    size_t from = 0;
    // The first encoded piece begins with the charset and the language.
    if (encoded && piece <= 0) {
      // In "koi8-r'ru'%C1" the quotes are at 6 and 9, so the charset is "koi8-r" and the text
      // starts at 10. Without two quotes the whole value is taken as text and no charset is set,
      // which leaves the result unrecoded.
      size_t quote = value.Find('\'');
      size_t second = quote != DwString::npos ? value.Find('\'', quote + 1) : DwString::npos;
      if (second != DwString::npos) {
        charset = value.SubStr(0, quote);
        from = second + 1;
      }
    }
    bool ok = encoded ? appendUnescaped(text, value, from) : appendChecked(text, value.Data(), value.Length());
    // A name with a piece lost is not returned; the caller goes on to the next place a name can
    // stand.
    if (!ok) return DwString();
    if (piece < 0) break;
  }
  // Recoded as the conditions match an encoded word's text; a text with a
  // NUL of its own (from a piece that was not escaped) stays as it is.
  if (text.IsEmpty() || charset.IsEmpty() || memchr(text.Data(), 0, text.Length()) != nullptr) return text;
  char* bytes = new char[text.Length() + 1];
  if (bytes == nullptr) return text;
  memcpy(bytes, text.Data(), text.Length());
  bytes[text.Length()] = '\0';
  recodeString(bytes, bytes, charset.CStr(), "koi8-r");
  DwString recoded(bytes, strlen(bytes));
  delete[] bytes;
  // If recoding leaves nothing, the name as it was sent is better than none: an empty result would
  // read as a part without a file name.
  return recoded.Length() > 0 ? recoded : text;
}

}  // namespace

// Gives just the header, ending in the empty line, so that raw put behind it is read as the body.
// A multipart shape whose boundary cannot be found or used falls back to text/plain.
DwString opaqueWrapper(OpaqueShape shape, const DwString& raw) {
  DwString wrapper("MIME-Version: 1.0\r\n");
  DwString boundary;
  if (shape == kOpaqueMultipart) boundary = boundaryFromBody(raw);
  if (shape == kOpaqueMessage) {
    wrapper.Append("Content-Type: message/rfc822\r\n\r\n");
  } else if (!boundary.IsEmpty()) {
    wrapper.Append("Content-Type: multipart/mixed; boundary=\"");
    wrapper.Append(boundary);
    wrapper.Append("\"\r\n\r\n");
  } else {
    wrapper.Append("Content-Type: text/plain\r\n\r\n");
  }
  return wrapper;
}

// *length must be at most size - 1 on entry, since the NUL is written at that index even when
// nothing is appended. Calls can be chained on one buffer, and once it is full, later ones add
// nothing. Bytes from 0x80 up pass unchanged; the unsigned type keeps them from comparing as below
// 0x20.
void appendCleanText(char* buffer, size_t size, size_t* length, const char* text, size_t n, LineFeedRule rule) {
  for (size_t i = 0; i < n && *length < size - 1; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\n' && rule == kLineFeedDropped) continue;
    buffer[(*length)++] = c < 0x20 || c == 0x7F ? '_' : static_cast<char>(c);
  }
  buffer[*length] = '\0';
}

// A plain file name beats the extended one in the same field, and Content-Disposition beats
// Content-Type. The casts cover a field whose parsed body is missing or of another class, which
// then counts as giving no name.
DwString partFileName(DwHeaders& headers) {
  DwField* field = headers.FindField("Content-Disposition");
  DwDispositionType* disposition = field != nullptr ? dynamic_cast<DwDispositionType*>(field->FieldBody()) : nullptr;
  if (disposition != nullptr) {
    if (!disposition->Filename().IsEmpty()) return disposition->Filename();
    DwString extended = extendedParameter(*disposition, "filename");
    if (!extended.IsEmpty()) return extended;
  }
  field = headers.FindField("Content-Type");
  DwMediaType* type = field != nullptr ? dynamic_cast<DwMediaType*>(field->FieldBody()) : nullptr;
  if (type == nullptr) return DwString();
  if (!type->Filename().IsEmpty()) return type->Filename();
  DwString extended = extendedParameter(*type, "filename");
  if (!extended.IsEmpty()) return extended;
  if (!type->Name().IsEmpty()) return type->Name();
  return extendedParameter(*type, "name");
}

void headersMediaType(DwHeaders& headers, int* type, int* subtype) {
  *type = kTypeText;
  *subtype = kSubtypePlain;
  // Each early return leaves the text/plain set above. A type that is empty or unknown also
  // discards its subtype, so the pair stays consistent.
  if (!headers.HasContentType()) return;
  DwMediaType& media = headers.ContentType();
  if (media.Type() == kTypeNull || media.Type() == kTypeUnknown) return;
  *type = media.Type();
  *subtype = media.Subtype();
}

void entityMediaType(DwEntity& entity, int* type, int* subtype) {
  headersMediaType(entity.Headers(), type, subtype);
}

// buffer must hold kPartNameSize bytes. One length runs through all the appends, so the limit
// applies to the whole name: message "a.eml" with the file name "x.txt" gives "a.eml/x.txt", and a
// long message name can crowd out the label.
void formatPartName(DwHeaders& headers, const char* messageName, char* buffer) {
  size_t length = 0;
  buffer[0] = '\0';
  appendNameText(buffer, &length, messageName);
  appendNameText(buffer, &length, "/");
  appendPartLabel(headers, buffer, &length);
}

void formatPieceName(const char* messageName, const char* label, char* buffer) {
  size_t length = 0;
  buffer[0] = '\0';
  appendNameText(buffer, &length, messageName);
  appendNameText(buffer, &length, "/[");
  appendNameText(buffer, &length, label);
  appendNameText(buffer, &length, "]");
}

int decodePartBody(int code, const DwString& encoded, DwString& decoded, int dropCrAfterCr) {
  switch (code) {
    case kCteBase64:
      return decodeBase64(encoded, decoded, dropCrAfterCr);
    case kCteQuotedPrintable:
      return decodeQuotedPrintable(encoded, decoded, dropCrAfterCr);
    case kCteUuencode:
      return decodeUu(encoded, decoded, dropCrAfterCr);
    default:
      decoded = encoded;
      return 0;
  }
}

const char* scanBodyPart(DwHeaders& headers, const DwString& decoded, const char* messageName, ScanTask* task,
                         uint32_t* partResult) {
  // An empty body returns before any name is made or counter touched, leaving *partResult as the
  // caller set it.
  if (decoded.IsEmpty()) return "";
  char name[kPartNameSize];
  formatPartName(headers, messageName, name);
  int type = 0;
  int subtype = 0;
  headersMediaType(headers, &type, &subtype);
  // A message/partial body is one fragment of a larger message. It is logged and counted as
  // skipped instead of scanned, and kPartSkipped lets the caller tell it from an empty body, which
  // also returns "".
  if (type == kTypeMessage && subtype == kSubtypePartial) {
    char tag[kProcessTagSize] = "";
    formatProcessTag(tag);
    printTaggedName(tag, name);
    printMessage(" %s", programMessage(141));
    endMessage(0);
    *partResult = kPartSkipped;
    task->countSkipped();
    return "";
  }
  // An HTML part goes to the engine whole: what stands before its first tag
  // is shown by a mail reader as much as the rest.
  return scanBytes(DwString(), decoded, name, task, partResult);
}

void printTaggedName(const char* tag, const char* name) {
  char recoded[kMessageFormatSize];
  printMessage("%s%s", tag, printableName(name, recoded));
}

int partTransferEncoding(DwHeaders& headers) {
  if (!headers.HasField("content-transfer-encoding")) return kCteNull;
  return headers.ContentTransferEncoding().Encoding();
}

DwString decodedBody(DwHeaders& headers, const DwString& body) {
  int code = partTransferEncoding(headers);
  DwString decoded;
  decodePartBody(code, body, decoded, 0);
  // A body its encoding does not fit (uuencode without its begin line, say)
  // decodes to nothing, yet a mail reader may still show it: then the bytes
  // as they stand are scanned.
  if (decoded.IsEmpty()) decoded = body;
  return decoded;
}

bool holdsUuencodeBegin(const DwString& text) {
  for (size_t at = 0; at < text.Length();) {
    // At least one byte must follow "begin ". The loop condition keeps at below the length, so the
    // subtraction cannot wrap.
    if (text.Length() - at > 6 && strncasecmp(text.Data() + at, "begin ", 6) == 0) return true;
    at = text.Find('\n', at);
    if (at == DwString::npos) break;
    ++at;
  }
  return false;
}

// For text/plain followed by application/zip, the result carries the application/zip field. A lone
// field is both first and last and so shows no difference, but it is still collected: if the other
// kind differs, the body has to be read with both fields.
DwString otherReadingHeader(DwHeaders& headers) {
  static const char* const kinds[] = {"content-type", "content-transfer-encoding"};
  DwString header;
  bool differs = false;
  for (const char* kind : kinds) {
    const DwField* first = nullptr;
    const DwField* last = nullptr;
    for (int i = 0; i < headers.NumFields(); ++i) {
      const DwField& field = headers.FieldAt(i);
      if (compareIgnoreCase(field.FieldNameText(), kind) != 0) continue;
      if (first == nullptr) first = &field;
      last = &field;
    }
    if (last == nullptr) continue;
    differs = differs || last->FieldBodyText() != first->FieldBodyText();
    // The whole field is taken, name included. A field without a final LF gets a line end, or the
    // next field would run into its value.
    const DwString& text = last->GetString();
    if (!appendChecked(header, text.Data(), text.Length()) ||
        ((text.IsEmpty() || text[text.Length() - 1] != '\n') && !appendChecked(header, "\r\n"))) {
      return DwString();
    }
  }
  if (!differs) return DwString();
  DwString whole("MIME-Version: 1.0\r\n");
  if (!appendChecked(whole, header.Data(), header.Length()) || !appendChecked(whole, "\r\n")) return DwString();
  return whole;
}

const char* scanWrappedBytes(const DwString& wrapper, const DwString& raw, const char* objectName, ScanTask* task,
                             uint32_t* partResult, size_t* wrapperLength) {
  *wrapperLength = 0;
  if (raw.IsEmpty()) return "";
  // The settings belong to the task and outlast this object, so the old values are saved and put
  // back whether or not the scan took place. Leaving them switched on would change how later parts
  // are scanned.
  VexorMainSettings& settings = task->settings;
  uint32_t mail = settings.checkMailFiles;
  uint32_t archives = settings.checkArchives;
  settings.checkMailFiles = settings.checkArchives = 1;
  const char* fileName = scanBytes(wrapper, raw, objectName, task, partResult);
  settings.checkMailFiles = mail;
  settings.checkArchives = archives;
  // Set just when a file was made, so that it pairs with the name returned and can be passed as
  // skip to takeCuredData.
  if (fileName[0] != '\0') *wrapperLength = wrapper.Length();
  return fileName;
}

int takeCuredData(const char* fileName, size_t skip, DwString& cured) {
  uint32_t size = 0;
  const uint8_t* data = getMemoryFileData(&size, fileName);
  if (data == nullptr) return -1;
  // Curing may leave the file shorter than the wrapper. With size 10 and skip 12, skip becomes 10
  // and the result is empty with 0, where an unclamped size - skip would wrap to a huge count.
  if (skip > size) skip = size;
  cured.Assign(reinterpret_cast<const char*>(data) + skip, size - skip);
  return cured.Length() == size - skip ? 0 : -1;
}

int buildNoticeText(DwString& notice) {
  notice.Clear();
  // Every append hangs on ok, so the first failure stops the rest and the partial text is cleared
  // at the end. The report lines are read but not emptied here; the callers do that after the
  // notice is built.
  bool ok = appendChecked(notice, "This part of message has been infected and was deleted!\r\n") &&
            appendChecked(notice, "Vexor(R) Daemon report:\r\n");
  if (mailReportLines.core != nullptr) {
    for (void* line = mailReportLines.core->first(); ok && line != nullptr; line = mailReportLines.core->next()) {
      ok = appendChecked(notice, static_cast<const char*>(line)) && appendChecked(notice, "\n");
    }
  }
  ok = ok && appendChecked(notice, "\r\n") && appendChecked(notice, kNoticeDashes) &&
       appendChecked(notice, "\r\nVexor(R) Antivirus Service:      ") && appendChecked(notice, kProductSite) &&
       appendChecked(notice, "\r\n") && appendChecked(notice, kNoticeDashes) && appendChecked(notice, "\r\n");
  if (ok) return 0;
  notice.Clear();
  return -1;
}

void removeFields(DwHeaders& headers, const char* name) {
  for (int i = 0; i < headers.NumFields();) {
    if (compareIgnoreCase(headers.FieldAt(i).FieldNameText(), name) == 0) {
      // RemoveFieldAt hands the field over, so it is deleted here. The index stays put because the
      // next field moves into the freed place; advancing would miss the second of two adjacent
      // matches.
      delete headers.RemoveFieldAt(i);
    } else {
      ++i;
    }
  }
}

// The old fields are gone before the new one is made, so -1 can leave the headers without any
// field of that name. The caller must treat that entity as half changed.
int setField(DwHeaders& headers, const char* name, const char* value) {
  removeFields(headers, name);
  DwField* field = DwField::NewField(DwString(), nullptr);
  if (field == nullptr) return -1;
  DwString nameText(name);
  DwString valueText(value);
  field->SetFieldNameText(nameText);
  field->SetFieldBodyText(valueText);
  field->MarkModified();
  field->Compose();
  field->Parse();
  // Compose and Parse return nothing to test, so failure is read from the field: still marked
  // modified, or a name that did not come back equal. Until AddField succeeds the field belongs to
  // this function, hence the delete; afterwards the headers own it.
  if (field->IsModified() || field->FieldNameText() != nameText || headers.AddField(field) != 0) {
    delete field;
    return -1;
  }
  return 0;
}

int replaceInfectedPart(DwEntity* entity) {
  DwHeaders& headers = entity->Headers();
  // These fields describe the removed body: the notice must not appear under the old file name or
  // with the old line and byte counts.
  removeFields(headers, "Content-Disposition");
  removeFields(headers, "Lines");
  removeFields(headers, "Content-Length");
  DwString notice;
  if (setField(headers, "Content-Transfer-Encoding", "8bit") != 0 ||
      setField(headers, "Content-Type", "text/plain; charset=us-ascii") != 0 || buildNoticeText(notice) != 0) {
    return -1;
  }
  entity->Body().SetString(notice);
  entity->Compose();
  // An entity still marked modified after Compose was not fully composed, which counts as failure.
  return entity->IsModified() ? -1 : 0;
}

// scanDeleted is tested first and wins when both bits are set. Bits are added to *changed, so one
// failed part keeps kMessageChangeFailed set however many later parts succeed: 1 from one part and
// 2 from another give 3.
uint32_t applyPartResult(uint32_t partResult, int* changed, DwEntity* entity, DwString* curedData) {
  if (partResult & scanDeleted) {
    *changed |= replaceInfectedPart(entity) == 0 ? kMessageChanged : kMessageChangeFailed;
  } else if (partResult & scanCured) {
    DwString encoded;
    DwHeaders& headers = entity->Headers();
    // Encoding comes before any change to the entity, so a failure here leaves its body and
    // headers as they were.
    if (curedData == nullptr || encodeBase64(*curedData, encoded) != 0) {
      *changed |= kMessageChangeFailed;
    } else {
      entity->Body().SetString(encoded);
      removeFields(headers, "Lines");
      removeFields(headers, "Content-Length");
      *changed |= setField(headers, "Content-Transfer-Encoding", "base64") == 0 ? kMessageChanged
                                                                             : kMessageChangeFailed;
    }
  }
  // Emptied on every path, an unchanged part included, so that neither cured bytes nor report
  // lines reach the next part.
  if (curedData != nullptr) curedData->Clear();
  mailReportLines.clear();
  return partResult;
}

uint32_t applyOpaqueResult(uint32_t partResult, int* changed, DwEntity* entity, DwString* curedData) {
  // The engine was given the body still in its transfer encoding, so the cured bytes go back as
  // they are and the headers stay valid; base64 would encode them a second time. Other results
  // need no such care and go to applyPartResult.
  if (!(partResult & scanDeleted) && (partResult & scanCured)) {
    if (curedData == nullptr) {
      *changed |= kMessageChangeFailed;
    } else {
      entity->Body().SetString(*curedData);
      *changed |= kMessageChanged;
    }
    if (curedData != nullptr) curedData->Clear();
    mailReportLines.clear();
    return partResult;
  }
  return applyPartResult(partResult, changed, entity, curedData);
}

uint32_t applyPieceResult(uint32_t partResult, int* changed, DwBody& body, int epilogue, DwString* curedData) {
  DwString text;
  if (partResult & scanDeleted) {
    *changed |= buildNoticeText(text) == 0 ? kMessageChanged : kMessageChangeFailed;
  } else if (partResult & scanCured) {
    if (curedData == nullptr) {
      *changed |= kMessageChangeFailed;
    } else {
      text = *curedData;
      *changed |= kMessageChanged;
    }
  }
  // After a failure text is empty and still replaces the piece; kMessageChangeFailed, set above,
  // tells the caller not to write that message. With neither bit set, the piece is left alone.
  if (partResult & (scanDeleted | scanCured)) {
    if (epilogue) {
      body.SetEpilogue(text);
    } else {
      body.SetPreamble(text);
    }
  }
  if (curedData != nullptr) curedData->Clear();
  mailReportLines.clear();
  return partResult;
}
