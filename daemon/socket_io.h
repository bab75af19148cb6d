// Reading and writing a client connection (or a parent-child pipe) under
// the request's time budget.
//
// Every routine takes the descriptor and a pointer to the budget: signed
// seconds that all reads and writes of one request share and count down.
// Reads and writes go in pieces of at most kSocketPieceSize bytes (client
// data, read straight into its final buffer, in larger ones); when a
// descriptor has nothing to give or take, the routine waits with poll within
// what is left of the budget. Error lines start with the process tag (built
// only for a line printed); the writers' quiet flag suppresses them. A
// failed or timed-out write sets the stop flag, which ends the serving
// process's loops.
#ifndef VEXOR_DAEMON_SOCKET_IO_H
#define VEXOR_DAEMON_SOCKET_IO_H

#include <stdint.h>

#include "list.h"

enum : uint32_t {
  kSocketPieceSize = 16384,
  // The most client data one read of readClientData asks for: what a socket
  // buffer holds comes in one call, not in pieces of kSocketPieceSize.
  kClientDataPieceSize = 1 << 20,
};

enum WriteResult {
  kWriteDone = 0,
  kWriteFailed = -1,    // write error or connection closed
  kWriteTimedOut = -2,
  kWriteStopping = -3,  // the process is stopping
};

// A budget of the given seconds, kept within the budget's range: a larger
// setting must not wrap into a spent or negative budget.
inline int32_t budgetSeconds(uint64_t seconds) {
  return seconds > uint64_t(INT32_MAX) ? INT32_MAX : int32_t(seconds);
}

// 0 when length bytes were read into buffer, -1 otherwise. Never sets the
// stop flag.
int readFully(int descriptor, uint32_t length, void* buffer, int32_t* budget);
// readFully in pieces of up to kClientDataPieceSize: the reader of client
// data into the buffer of an in-memory file.
int readClientData(int descriptor, uint32_t length, void* buffer, int32_t* budget);
// A WriteResult.
int writeFully(const void* data, uint32_t length, int descriptor, int32_t* budget, int quiet);
// The word in host order into *word: 0, or -1 (*word untouched) when it
// could not be read. Every value of the word is a value.
int readWord(int descriptor, int32_t* budget, uint32_t* word);
// Writes the four bytes of word as they stand: callers convert to network
// order first (the pipe codes travel in host order). A WriteResult.
int writeWord(uint32_t word, int descriptor, int32_t* budget, int quiet);
// The length word (length + 1, network order), the text and its NUL. 0 or -1.
int sendString(const char* text, int descriptor, int32_t* budget, int quiet);
// The count word, then every text with sendString, stopping at the first
// failed write. 0 or -1.
int sendStringList(vxStringList* texts, int descriptor, int32_t* budget, int quiet);

// After a reply that left part of the request unread: ends the daemon's
// side of the connection for writing (when it is a socket), then reads and
// drops what the client still sends until it closes, an error, the stop
// flag or the end of the budget. Closing with unread input would reset the
// connection and could destroy the reply before the client has read it.
void drainInput(int descriptor, int32_t* budget);

// A request's log line: the process tag, the text, the end of the line.
void printTaggedLine(const char* text);

#endif
