// Folding and unfolding of header field bodies (RFC 822 long lines).
//
// Both work in place. When memory runs out they leave the body as it was
// and return -1; otherwise they return 0.
#ifndef VEXOR_MIME_FOLDING_H
#define VEXOR_MIME_FOLDING_H

#include "dw_string.h"

// Re-breaks the body at white space into lines of at most 75 characters,
// the first line `column` characters shorter (the field name stands before
// it); continuation lines begin with CR LF and one space. The old line
// breaks and the white space at either end disappear; words are joined by
// one space. A word longer than a line is never cut.
int foldText(DwString& body, int column);

// Removes every CR and LF; a TAB that followed an LF becomes a space.
int unfoldText(DwString& body);

#endif
