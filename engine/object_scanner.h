// Scanning one object: its bytes through the matcher, a packed file through
// the host's question, a container into a frame for the host's walk, and the
// cure of the object in place.
#ifndef VEXOR_ENGINE_OBJECT_SCANNER_H
#define VEXOR_ENGINE_OBJECT_SCANNER_H

#include <stdint.h>

#include "byte_source.h"
#include "engine_interface.h"
#include "signatures.h"

// Packed layers the engine opens within one object.
const uint32_t engineMaxPackedLayers = 8;

// Scans the object in `source`, which it takes over. A recognised container
// becomes the pending frame of the host's walk (see containers.h), and the
// answer is scanContainer; `path` names a disk or host file that the frame
// reopens, null for extracted data that the frame keeps. Without
// `containers`, or beyond the nesting bound (then with scanNestingLimit),
// a container's bytes are matched as they are.
ScanResult scanObject(ByteSource* source, const char* path, uint32_t heuristic,
                      ObjectFindings* findings, uint32_t layer, bool containers = true);

// The bytes of the source through the matcher; 0 or scanReadError, the
// finds in `findings`.
ScanResult matchObjectBytes(ByteSource* source, uint32_t heuristic, ObjectFindings* findings,
                            uint32_t layer);

// ScanFile: scans the file of that name and, with the cure flag, cures it
// when every find can be cured and the host agrees.
ScanResult scanFileObject(uint32_t cure, uint32_t heuristic, const char* path);

#endif
