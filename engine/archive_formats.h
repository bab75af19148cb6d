// The archive formats of the engine: ZIP (stored and deflate entries, with
// their CRCs; an encrypted entry is password protected, a local header that
// disagrees with the central directory a header CRC error), GZIP (with its
// optional header CRC) and TAR (ustar, GNU long names). Recognisers and
// factories as container_format.h describes them.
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

#endif
