// The containers that the host is walking: a stack of frames, one per
// nesting level, behind the entry operations 11 to 15.
//
// A scan that recognises a container pushes a pending frame and answers
// scanContainer; the host then asks its type, opens it, walks its entries
// and closes it, which pops the frame. An entry that is a container pushes a
// frame above the open one in the same way. Each frame owns its format
// object and its source (the extracted entry, or the object file that it
// opens itself). A container opened without extraction shows no entries.
// ScanFile, UnloadBases and Shutdown drop every frame.
//
// The stack grows as deep as memory allows up to engineMaxNesting levels; a
// container beyond is matched as bytes and answers scanNestingLimit. The
// entries walked for one top-level object, all levels together, are held to
// engineMaxObjects: the entry that passes the bound answers scanTooLarge and
// every open container then shows no more entries, as it does once the
// object's unpacked bytes reached their bound (byte_source.h). A container
// that is recognised but cannot be opened has its bytes matched: the open
// answers its error bits with what the match found.
#ifndef VEXOR_ENGINE_CONTAINERS_H
#define VEXOR_ENGINE_CONTAINERS_H

#include <stdint.h>

#include "byte_source.h"
#include "container_format.h"
#include "engine_interface.h"

// Container levels the engine opens, and entries it walks per top-level
// object.
extern uint32_t engineMaxNesting;
extern uint32_t engineMaxObjects;

// Whether one more frame may be pushed.
bool canPushContainer();
// The format of a recognised container, null when none matches; `source`
// is the object whose first bytes `head` holds.
ContainerFormat* recogniseContainer(ByteSource* source, const uint8_t* head, uint32_t length,
                                    bool* noMemory);
// Pushes a pending frame with the format; takes the source over, or (with a
// path) releases it and reopens the path when the host opens the container.
// The heuristic word is the scan's, for a match of the container's bytes.
// False when memory runs out; the format is then released and the source
// stays the caller's.
bool pushContainer(ContainerFormat* format, ByteSource* source, const char* path, uint32_t heuristic);
// Drops every frame and starts the work count of a new top-level object.
void releaseContainers();

int32_t containerTypeOp(char* kindName);
int32_t openContainerOp(uint32_t extract);
int32_t nextEntryOp(ContainerEntry* entry, uint32_t headerWanted);
int32_t scanEntryOp(ContainerEntry* entry, uint32_t heuristic);
void closeContainerOp();

#endif
