// Runs a check in a forked child whose address space may grow only by a
// given number of bytes, so that tests can reach the paths where an
// allocation fails. Needs /proc/self/statm to learn the current size.
#ifndef VEXOR_TESTS_MEMORY_LIMIT_H
#define VEXOR_TESTS_MEMORY_LIMIT_H

#include <stddef.h>

#include <functional>

// True when the current address space can be measured here.
bool canMeasureAddressSpace();

// True when the check held in a child limited to `headroom` more bytes.
bool holdsWithHeadroom(size_t headroom, const std::function<bool()>& check);

#endif
