// One container format as the engine walks it.
//
// A format object is made for one container when its bytes are recognised
// and lives until the host closes the container; it reads the container
// through the ByteSource it is handed (which the caller owns) and keeps only
// its own position and the current entry. Answers are those of the engine
// interface: 0, nextEntryNoMore, nextEntryHeaderCrcError or ScanResult bits.
#ifndef VEXOR_ENGINE_CONTAINER_FORMAT_H
#define VEXOR_ENGINE_CONTAINER_FORMAT_H

#include <new>
#include <stdint.h>

#include "byte_source.h"
#include "engine_interface.h"
#include "host_services.h"

class ContainerFormat {
 public:
  // The type code and the kind name the host is told.
  virtual uint32_t typeCode() const = 0;
  virtual const char* kindName() const = 0;
  // Reads what the walk needs: 0, or the container's ScanResult bits.
  virtual ScanResult open(ByteSource* source) = 0;
  // Moves to the next entry and fills its sizes and name (also when it
  // answers ScanResult bits for it).
  virtual int32_t next(ByteSource* source, ContainerEntry* entry) = 0;
  // Writes the current entry's data from its start into the sink; 0 or
  // ScanResult bits. Stops early, answering 0, when the sink is full.
  virtual ScanResult extract(ByteSource* source, ExtractSink* sink) = 0;
  // The answer that replaces the scan of the current entry, 0 for none.
  virtual ScanResult entryAnswer() const { return 0; }
  // True for a walk that only the host's stop may end (the endless test
  // trigger): the bound on the entries of one object does not apply.
  virtual bool endless() const { return false; }
  // Frees what open and next took.
  virtual void close() = 0;
};

// Every format supplies a recogniser, given the first bytes of an object,
// and a factory, given the same bytes; a factory allocates through the host
// and answers null when memory runs out.

// Places a format object in a zero-filled block from the host; the formats
// hold only plain members, so engineFree after close releases one.
template <typename Format>
ContainerFormat* makeContainerFormat() {
  void* block = engineAlloc(sizeof(Format));
  return block == nullptr ? nullptr : new (block) Format();
}

#endif
