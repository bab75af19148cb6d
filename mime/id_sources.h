// The sources of the MIME library's generated identifiers (message ids and
// multipart boundaries): a process-wide counter of unique ids, the
// Park-Miller pseudo-random step, the process id and the host name.
//
// The counter is a plain integer without a lock (one thread at a time); a
// forked child goes on from its parent's count.
#ifndef VEXOR_MIME_ID_SOURCES_H
#define VEXOR_MIME_ID_SOURCES_H

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

// The last unique id handed out; 0 at start.
extern uint32_t uniqueIdCounter;

// Counts up and returns the new value: the first call in a process gives 1.
uint32_t nextUniqueId();

// One step of the minimal standard generator: seed = 16807 * seed mod
// (2^31 - 1), stored back and returned. Exact for seeds 1 to 2^31 - 2; any
// other seed gives some value without overflow.
uint32_t parkMillerNext(uint32_t* seed);

pid_t processId();

// The host name, NUL-terminated (cut to fit); gethostname's result, or -1
// for a null or empty buffer.
int hostName(char* buffer, size_t size);

#endif
