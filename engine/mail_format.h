// Mail files as containers: an RFC 822 message or an mbox file, walked as
// its leaf parts (multipart bodies split at their boundaries, message/rfc822
// parts opened, base64, quoted-printable and uuencoded parts decoded; a
// uuencoded block inside a text part is an entry of its own). The whole file
// is held in memory while the walk runs; a file too large for that is not
// opened. Parts nested deeper than the decoded levels are scanned as they
// lie and answer scanNestingLimit.
#ifndef VEXOR_ENGINE_MAIL_FORMAT_H
#define VEXOR_ENGINE_MAIL_FORMAT_H

#include <stdint.h>

#include "container_format.h"

// An mbox "From " line, or a header of at least two fields of which one is
// a usual mail field (read further than the head when a header that begins
// with a field goes on past it).
bool looksLikeMail(ByteSource* source, const uint8_t* head, uint32_t length);
ContainerFormat* newMailFormat(const uint8_t* head, uint32_t length);

#endif
