// The virus bases of the engine and the matcher over all their patterns.
//
// Base files are read whole through the host's file services and kept until
// UnloadBases. CommitBases builds the pattern index (pattern_index.h) over
// the records of every base loaded so far; scans use the last committed
// index, so a failed commit keeps the previous one. A scan of one object
// feeds its bytes in pieces of any size to a MatchState, which keeps the
// last bytes of each piece so that matches across the pieces' borders are
// found, and collects its finds in ObjectFindings, which the caller owns and
// releases with releaseFindings. Finds come in the order their matches end,
// longer patterns first at the same byte. Each virus (records of one name)
// is reported to the host once per object, as it is first found.
#ifndef VEXOR_ENGINE_SIGNATURES_H
#define VEXOR_ENGINE_SIGNATURES_H

#include <stdint.h>

#include "base_format.h"
#include "engine_interface.h"

// Reads, checks and keeps one base file (of at most baseMaxFileSize
// bytes); its record count, or -1.
int32_t loadBaseFile(const char* path);
// Builds the index over every kept base; -1 when memory runs out, else
// the number of records committed.
int32_t commitBases();
// Drops the index and every base.
void unloadBases();

struct Finding {
  uint32_t record;
  uint32_t start;        // offset of the match in the object
  uint32_t layer;        // packed layers around the match, 0 for the object
};

struct ObjectFindings {
  Finding* items;
  uint32_t count;
  uint32_t capacity;
  bool lost;             // a find could not be kept
  ScanResult result;     // kind bits of the finds
};

// Starts a new object: finds are reported afresh.
void beginObject(ObjectFindings* findings);
void releaseFindings(ObjectFindings* findings);

struct MatchState {
  uint32_t position;     // bytes fed so far
  uint32_t layer;
  uint32_t heuristic;    // suspicious records count only when not 0
  uint32_t tailLength;
  uint8_t tail[baseMaxPatternLength];  // the last bytes fed, at most a pattern less one
};

void initMatchState(MatchState* state, uint32_t heuristic, uint32_t layer);
void matchBytes(MatchState* state, const uint8_t* data, uint32_t length,
                ObjectFindings* findings);

// The committed record of a find.
const BaseRecord* findingRecord(const Finding& finding);

#endif
