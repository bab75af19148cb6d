// The engine module's entry points: the exported initialiser and the entry
// function it hands out. The host calls them one operation at a time; every
// operation runs to its end before the next (the host is single-threaded).
#ifndef VEXOR_ENGINE_ENGINE_MODULE_H
#define VEXOR_ENGINE_ENGINE_MODULE_H

#include <stdint.h>

extern "C" {

// Checks the service table and the host record; the entry function's
// address, or -1 when the host does not fit.
uint32_t VEXOR_InitDll(uint32_t serviceTable, uint32_t serviceCount, uint32_t hostInfo,
                       uint32_t commitWord);

// The engine's entry function; unknown operations answer -1.
int engineEntry(uint32_t context, uint32_t op, ...);

}

#endif
