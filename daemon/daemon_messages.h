// The daemon's message catalog: its 184 built-in English texts, numbered as
// the core prints them, and the marker of its section in a language file.
// The start-up hands it to setMessageCatalog before initMessageTable.
#ifndef VEXOR_DAEMON_DAEMON_MESSAGES_H
#define VEXOR_DAEMON_DAEMON_MESSAGES_H

#include "message_table.h"

enum { kDaemonMessageCount = 184 };

extern const MessageCatalog daemonMessageCatalog;

#endif
