// The archive formats of the engine: ZIP (stored and deflate entries, with
// their CRCs; an encrypted entry is password protected, a local header that
// disagrees with the central directory a header CRC error; ZIP64 records;
// an archive behind a stub, whose stub is an entry "[stub]"), GZIP (every
// member, with the optional header CRC) and TAR (ustar, GNU long names, pax
// path and size records, GNU sparse files; unknown types are regular files).
// A damaged entry is answered and the walk goes on where the format allows.
// Recognisers and factories as container_format.h describes them.
#ifndef VEXOR_ENGINE_ARCHIVE_FORMATS_H
#define VEXOR_ENGINE_ARCHIVE_FORMATS_H

#include <stdint.h>

#include "container_format.h"

bool looksLikeZip(const uint8_t* head, uint32_t length);
bool looksLikeGzip(const uint8_t* head, uint32_t length);
bool looksLikeTar(const uint8_t* head, uint32_t length);

ContainerFormat* newZipFormat(const uint8_t* head, uint32_t length);
ContainerFormat* newGzipFormat(const uint8_t* head, uint32_t length);
ContainerFormat* newTarFormat(const uint8_t* head, uint32_t length);

// A ZIP with bytes in front, recognised by a sound central directory found
// from the end of `source`, whose first bytes `head` holds: its format,
// which walks that directory without looking for it again. Null when there
// is none, and *noMemory when the format could not be made.
ContainerFormat* recogniseZipBehindStub(ByteSource* source, const uint8_t* head, uint32_t length, bool* noMemory);

#endif
