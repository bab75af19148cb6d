#include "message_table.h"

#include <string.h>

#include "buffered_file.h"
#include "memory.h"
#include "splay_decoder.h"
#include "text_utils.h"
#include "version.h"

enum {
  kLanguageHeaderSize = 68,
  kVersionOffset = 32,
  kNameOffset = 36,
  kLanguageLineSize = kLanguageLineMax + 1,
  kSectionMarkerByte = 0x7F,
  kHeaderLines = 5
};

static const char kLanguageSignature[] = "Vexor 32 bit Language File";

// PC scan codes 1-53; keys without a character are blanks.
static const char kDefaultKeyboardLayout[2][kKeyboardLayoutLength + 1] = {
    " 1234567890-=  qwertyuiop[]  asdfghjkl;'` \\zxcvbnm,./",
    " !@#$%^&*()_+  QWERTYUIOP{}  ASDFGHJKL:\"~ |ZXCVBNM<>?",
};
static const char* const kDefaultHelpFileNames[2] = {"vexor.hlp", "vexorcmd.hlp"};

const MessageCatalog* messageCatalog;
uint32_t messageCount;
const char* languageSectionMarker;
char** messageTable;
const int languageFileCompressed = 1;
char languageName[kLanguageNameSize];
char keyboardLayout[2][kKeyboardLayoutLength + 1];
char helpFileNames[2][kLanguageLineMax + 1];

static BufferedFile* languageFile;

static size_t tableBlockSize(uint32_t count) {
  return static_cast<size_t>(count) * (sizeof(char*) + kMessageBufferSize);
}

// Copies at most size - 1 bytes of the text and a NUL.
static void copyText(char* destination, const char* text, size_t size) {
  size_t length = strnlen(text, size - 1);
  memcpy(destination, text, length);
  destination[length] = '\0';
}

void setMessageCatalog(const MessageCatalog* catalog) {
  messageCatalog = catalog;
  messageCount = catalog != nullptr ? catalog->count : 0;
  languageSectionMarker = catalog != nullptr ? catalog->sectionMarker : nullptr;
}

int initMessageTable() {
  if (messageCatalog == nullptr || messageCount == 0) return 0;
  if (messageCount > SIZE_MAX / (sizeof(char*) + kMessageBufferSize)) return 0;
  messageTable = static_cast<char**>(allocZeroed(tableBlockSize(messageCount)));
  if (messageTable == nullptr) return 0;
  char* buffers = reinterpret_cast<char*>(messageTable + messageCount);
  for (uint32_t n = 0; n < messageCount; ++n) {
    messageTable[n] = buffers + static_cast<size_t>(n) * kMessageBufferSize;
    MessageEntry& entry = messageCatalog->entries[n];
    if (entry.maximumLength > kMessageBufferSize - 1) entry.maximumLength = kMessageBufferSize - 1;
  }
  resetMessageTable();
  return 1;
}

void resetMessageTable() {
  for (int i = 0; i < 2; ++i) {
    copyText(keyboardLayout[i], kDefaultKeyboardLayout[i], sizeof keyboardLayout[i]);
    copyText(helpFileNames[i], kDefaultHelpFileNames[i], sizeof helpFileNames[i]);
  }
  if (messageTable == nullptr) return;
  for (uint32_t n = 0; n < messageCount; ++n) {
    copyText(messageTable[n], messageCatalog->entries[n].text, kMessageBufferSize);
  }
}

void freeMessageTable() {
  if (messageTable == nullptr) return;
  memset(messageTable, 0, tableBlockSize(messageCount));
  freeBlock(messageTable);
  messageTable = nullptr;
}

// The clean-up of a language-file line, in place: leading blanks and one
// quote go, then trailing bytes up to 0x20 as signed bytes (so also
// 0x80-0xFF) and one quote, then the escapes \" \n \t (and \\ with
// collapseBackslashes); any other backslash stays. Returns the length.
static size_t cleanLanguageText(char* text, int collapseBackslashes) {
  const char* start = text;
  while (*start == ' ') ++start;
  if (*start == '"') ++start;
  size_t end = strlen(start);
  while (end > 0 && static_cast<signed char>(start[end - 1]) <= 0x20) --end;
  if (end > 0 && start[end - 1] == '"') --end;
  size_t length = 0;
  for (size_t i = 0; i < end; ++i) {
    char c = start[i];
    if (c == '\\' && i + 1 < end) {
      char next = start[i + 1];
      if (next == '"' || (next == '\\' && collapseBackslashes)) {
        c = next;
        ++i;
      } else if (next == 'n' || next == 't') {
        c = next == 'n' ? '\n' : '\t';
        ++i;
      }
    }
    text[length++] = c;  // never ahead of the reading position
  }
  text[length] = '\0';
  return length;
}

// The next printf conversion at or after p (flags, width,
// precision, length and the conversion byte; "%%" is text), or null; its
// length goes to *length.
static const char* nextConversion(const char* p, size_t* length) {
  p = strchr(p, '%');
  while (p != nullptr && p[1] == '%') p = strchr(p + 2, '%');
  if (p == nullptr) return nullptr;
  const char* q = p + 1;
  q += strspn(q, "-+ #0'");
  q += strspn(q, "0123456789*$");
  if (*q == '.') q += 1 + strspn(q + 1, "0123456789*$");
  q += strspn(q, "hlLqjzt");
  if (*q != '\0') ++q;
  *length = static_cast<size_t>(q - p);
  return p;
}

// 1 when the text can stand in for the built-in text as a format: the same
// conversion specifications in the same order, and no %n.
static int conversionsMatch(const char* text, const char* builtIn) {
  size_t textLength = 0;
  size_t builtInLength = 0;
  const char* a = nextConversion(text, &textLength);
  const char* b = nextConversion(builtIn, &builtInLength);
  while (a != nullptr && b != nullptr) {
    if (textLength != builtInLength || memcmp(a, b, textLength) != 0) return 0;
    if (a[textLength - 1] == 'n') return 0;
    a = nextConversion(a + textLength, &textLength);
    b = nextConversion(b + builtInLength, &builtInLength);
  }
  return a == nullptr && b == nullptr;
}

void storeMessage(uint32_t number, char* line, uint32_t maximum) {
  if (messageTable == nullptr || number >= messageCount) return;
  size_t length = cleanLanguageText(line, 0);
  if (maximum > kMessageBufferSize - 1) maximum = kMessageBufferSize - 1;
  if (length > maximum) line[maximum] = '\0';
  const char* builtIn = messageCatalog->entries[number].text;
  copyText(messageTable[number], conversionsMatch(line, builtIn) ? line : builtIn, kMessageBufferSize);
}

int readLanguageByte() {
  return languageFile != nullptr ? languageFile->getChar() : -1;
}

int readLanguageLine(char* destination, char* line, uint32_t expectedLength) {
  int length = splayReadLine(line, kLanguageLineMax);
  if (destination != nullptr) {
    size_t cleaned = cleanLanguageText(line, 1);
    if (expectedLength == 0 || expectedLength == cleaned) memcpy(destination, line, cleaned + 1);
  }
  return length;
}

int checkLanguageFileHeader(BufferedFile* file, char* nameBuffer) {
  unsigned char header[kLanguageHeaderSize];
  if (file->read(header, kLanguageHeaderSize) != kLanguageHeaderSize) return 0;
  if (memcmp(header, kLanguageSignature, sizeof kLanguageSignature) != 0) return 0;
  uint32_t version = header[kVersionOffset] | header[kVersionOffset + 1] << 8 |
                     header[kVersionOffset + 2] << 16 | static_cast<uint32_t>(header[kVersionOffset + 3]) << 24;
  if ((version >> 16) + (version & 0xFFFF) * 100 != vexorInterfaceVersion) return 0;
  // The name need not end within its field.
  const char* name = reinterpret_cast<const char*>(header + kNameOffset);
  size_t length = strnlen(name, kLanguageNameSize - 1);
  memcpy(nameBuffer, name, length);
  nameBuffer[length] = '\0';
  return 1;
}

enum BodyLine { kNothing, kSectionMarker, kMessageLine };

// What the tokenizer finds in a body line: no token (blank or comment only),
// a section marker (one token beginning with 0x7F; *ours then tells whether
// it opens the program's own section) or a message line.
static BodyLine classifyBodyLine(const char* line, int* ours) {
  char copy[kLanguageLineSize];
  copyText(copy, line, sizeof copy);
  char* tokens[kMaxConfigTokens];
  int count = splitConfigLine(tokens, copy);
  if (count == 0) return kNothing;
  if (count != 1 || tokens[0][0] != kSectionMarkerByte) return kMessageLine;
  *ours = isEqualNoCase(tokens[0], languageSectionMarker);
  return kSectionMarker;
}

// The body after the header: five header lines, then message lines of the
// program's section and of the part before any marker. Returns the count of
// messages stored.
static uint32_t readLanguageBody() {
  char line[kLanguageLineSize];
  readLanguageLine(keyboardLayout[0], line, kKeyboardLayoutLength);
  readLanguageLine(keyboardLayout[1], line, kKeyboardLayoutLength);
  readLanguageLine(helpFileNames[0], line, 0);
  readLanguageLine(helpFileNames[1], line, 0);
  readLanguageLine(nullptr, line, 0);
  uint32_t count = 0;
  int taking = 1;
  while (count < messageCount && readLanguageLine(nullptr, line, 0) > 0) {
    if (classifyBodyLine(line, &taking) == kMessageLine && taking) storeMessage(count++, line, kMessageTextMax);
  }
  return count;
}

int loadLanguageFile(const char* name) {
  if (name == nullptr || name[0] == '\0' || messageTable == nullptr) return 0;
  if (splayInit(readLanguageByte) != 0) return 0;
  char path[kPathSize];
  if (resolvePath(name, path, 1) != nullptr) languageFile = BufferedFile::open(path, 0, nullptr, 0);
  if (languageFile == nullptr) {
    splayFree();
    return 0;
  }
  int accepted = checkLanguageFileHeader(languageFile, languageName);
  uint32_t count = accepted ? readLanguageBody() : 0;
  splayFree();
  languageFile->close();
  languageFile = nullptr;
  if (!accepted) return 0;
  if (count != messageCount) {
    resetMessageTable();
    return 0;
  }
  return 1;
}

int coreMessageNumber(int coreNumber) {
  if (messageCatalog == nullptr || coreNumber < 0 || coreNumber >= kCoreMessageCount) return -1;
  int number = messageCatalog->coreNumbers != nullptr ? messageCatalog->coreNumbers[coreNumber] : coreNumber;
  return number >= 0 && static_cast<uint32_t>(number) < messageCount ? number : -1;
}

const char* programMessage(int number) {
  if (messageTable == nullptr || number < 0 || static_cast<uint32_t>(number) >= messageCount) return "";
  return messageTable[number];
}

const char* coreMessage(int coreNumber) { return programMessage(coreMessageNumber(coreNumber)); }
