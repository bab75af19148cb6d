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
#ifndef VEXOR_ENGINE_CONTAINERS_H
#define VEXOR_ENGINE_CONTAINERS_H

#include <stdint.h>

#include "byte_source.h"
#include "container_format.h"
#include "engine_interface.h"

// Container levels the engine opens; an entry beyond is scanned as bytes.
extern uint32_t engineMaxNesting;

// Whether one more frame may be pushed.
bool canPushContainer();
// The format of a recognised container, null when none matches.
ContainerFormat* recogniseContainer(const uint8_t* head, uint32_t length, bool* noMemory);
// Pushes a pending frame with the format; takes the source over, or (with a
// path) releases it and reopens the path when the host opens the container.
// False when memory runs out; the format and source are then released.
bool pushContainer(ContainerFormat* format, ByteSource* source, const char* path);
void releaseContainers();

int32_t containerTypeOp(char* kindName);
int32_t openContainerOp(uint32_t extract);
int32_t nextEntryOp(ContainerEntry* entry, uint32_t headerWanted);
int32_t scanEntryOp(ContainerEntry* entry, uint32_t heuristic);
void closeContainerOp();

#endif
