// The message table: every user-visible text of the running program, by
// number (messageTable[n]), and the language file that may replace them.
//
// The program supplies its catalog (built-in English texts, their count, its
// language-file section marker and the map from the core's message numbers
// to its own) through setMessageCatalog before initMessageTable. The table is
// one block owned here, built by initMessageTable and released by
// freeMessageTable; the texts it hands out stay valid until then, and a
// forked child has its own copy. A language file replaces all texts or none:
// whatever goes wrong, the built-in texts stay. Failures are 0 returns;
// nothing is printed.
#ifndef VEXOR_SHELL_MESSAGE_TABLE_H
#define VEXOR_SHELL_MESSAGE_TABLE_H

#include <stdint.h>

class BufferedFile;

// The core prints by the daemon's message numbers; coreMessage turns them
// into the running program's texts.
enum CoreMessage {
  kMsgYes = 7,
  kMsgNo = 8,
  kMsgCancel = 9,
  kMsgOk = 10,
  kMsgYesToAll = 11,
  kMsgNoToAll = 12,
  kMsgLoading = 23,
  kMsgVirusRecords = 24,
  kMsgError = 25,
  kMsgPackedBy = 26,
  kMsgImmunizedBy = 27,
  kMsgInfectedWith = 28,
  kMsgProbablyInfectedWith = 29,
  kMsgInfectedWithModification = 30,
  kMsgArchive = 31,
  kMsgCured = 32,
  kMsgMoved = 33,
  kMsgDeleted = 34,
  kMsgRenamed = 35,
  kMsgReadError = 36,
  kMsgWriteError = 37,
  kMsgPasswordProtected = 38,
  kMsgSplitFile = 39,
  kMsgFileTooLarge = 40,
  kMsgDecompressionError = 41,
  kMsgNoMemoryToExtract = 42,
  kMsgCrcError = 43,
  kMsgHeaderCrcError = 44,
  kMsgInvalidOption = 45,
  kMsgInvalidIniLine = 46,
  kMsgPressAnyKey = 47,
  kMsgStatScanned = 48,
  kMsgStatInfected = 49,
  kMsgStatModifications = 50,
  kMsgStatSuspicious = 51,
  kMsgStatCured = 52,
  kMsgStatMoved = 53,
  kMsgStatDeleted = 54,
  kMsgStatRenamed = 55,
  kMsgStatScanTime = 56,
  kMsgStatScanSpeed = 57,
  kMsgReportDated = 58,
  kMsgCommandLine = 59,
  kMsgEngineReadError = 81,
  kMsgNotAnEngine = 82,
  kMsgEngineLoadError = 83,
  kMsgEngineNoMemory = 84,
  kMsgNoBasesLoaded = 85,
  kMsgRatioTooHigh = 97,
  kMsgFileReadError = 98,
  kMsgIsLink = 118,
  kMsgNotRegularFile = 119,
  kMsgIsDirectory = 120,
  kMsgIsSocket = 121,
  kMsgIsFifo = 122,
  kMsgIsDevice = 123,
  kMsgUnknownFileType = 124,
  kMsgTimeout = 127,
  kMsgNestingLimit = 135,
  kMsgObsoleteKey = 140,
  kMsgTotalVirusRecords = 142,
  kMsgNoFileAttributes = 174,
  kMsgEmptyFile = 175,
  // Numbers 0 to kCoreMessageCount - 1 (the daemon's table).
  kCoreMessageCount = 184
};

enum {
  kMessageTextMax = 80,       // characters of a text from a language file
  kMessageBufferSize = 128,   // one table buffer, NUL included
  kLanguageLineMax = 1024,    // characters of one language-file body line
  kLanguageNameSize = 32,
  kKeyboardLayoutLength = 53  // PC scan codes 1-53
};

// One built-in text; maximumLength is 80 in every entry.
struct MessageEntry {
  const char* text;
  uint32_t maximumLength;
  uint32_t reserved;
};

// What a program supplies. Reserved numbers have an entry with an empty
// text. coreNumbers has kCoreMessageCount entries, the program's number for
// each core number or -1 where it has no counterpart; null means the core's
// numbers are the program's own.
struct MessageCatalog {
  MessageEntry* entries;
  uint32_t count;
  const char* sectionMarker;
  const int16_t* coreNumbers;
};

extern const MessageCatalog* messageCatalog;
extern uint32_t messageCount;
// The marker of the program's section of a language file (0x7F, a name, 0x7F).
extern const char* languageSectionMarker;
// messageCount text pointers, then messageCount buffers of kMessageBufferSize
// bytes, pointer n at buffer n. Null until initMessageTable.
extern char** messageTable;
// Always 1: the body of a language file is read only through the splay decoder.
extern const int languageFileCompressed;
extern char languageName[kLanguageNameSize];
// Kept from the language file or the built-in defaults; nothing reads them.
extern char keyboardLayout[2][kKeyboardLayoutLength + 1];
extern char helpFileNames[2][kLanguageLineMax + 1];

// Makes the catalog the source of the built-in texts, messageCount and the
// section marker.
// REQUIRES: no table is built (messageTable is null).
void setMessageCatalog(const MessageCatalog* catalog);
// Allocates the table, clamps the catalog's maximum lengths to 127 and fills
// in the built-in texts. 1, or 0 without a catalog or without memory.
int initMessageTable();
// Every built-in text, keyboard layout and help-file name back in place.
void resetMessageTable();
// Zeroes and frees the table; messageTable becomes null.
void freeMessageTable();

// Replaces the texts by those of the language file (resolved against the
// program's directory). 1 when it supplied all messageCount texts; else 0,
// with the built-in texts in place (a file that is refused at its header
// leaves the table as it was).
int loadLanguageFile(const char* name);
// Reads the 68-byte header; 1 when signature and version are right, and
// then the language name is copied to nameBuffer; else 0.
// REQUIRES: nameBuffer holds kLanguageNameSize bytes.
int checkLanguageFileHeader(BufferedFile* file, char* nameBuffer);
// Reads the next body line into line and returns its raw length (0 at the
// end). With a destination, cleans the line up and copies it there when
// expectedLength is 0 or the cleaned length.
// REQUIRES: line holds kLanguageLineMax + 1 bytes, destination as many (or
// expectedLength + 1 when that is not 0).
int readLanguageLine(char* destination, char* line, uint32_t expectedLength);
// Cleans a message line up in place, cuts it to maximum characters and
// stores it as the text of that number, unless its printf conversions differ
// from the built-in text's (or it has a %n): then the built-in text stays.
// Numbers outside the table are ignored.
void storeMessage(uint32_t number, char* line, uint32_t maximum);
// The next byte of the language file being read, or -1 at its end.
int readLanguageByte();

// The running program's text of its own message number; an empty text for
// a number outside the table or when no table is built.
const char* programMessage(int number);
// The running program's number for a core message number, or -1.
int coreMessageNumber(int coreNumber);
// The running program's text for a core message number; an empty text when
// it has no counterpart or no table is built.
const char* coreMessage(int coreNumber);

#endif
