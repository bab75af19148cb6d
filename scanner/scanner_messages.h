// The console scanner's message catalog: its 166 built-in English texts, the
// marker of its section in a language file, and where each of the core's
// message numbers sits in its own list. The start-up hands it to
// setMessageCatalog before initMessageTable.
#ifndef VEXOR_SCANNER_SCANNER_MESSAGES_H
#define VEXOR_SCANNER_SCANNER_MESSAGES_H

#include "message_table.h"

enum { kScannerMessageCount = 166 };

extern const MessageCatalog scannerMessageCatalog;

#endif
