// Token searches shared by the MIME field-body parsers (media type,
// disposition, parameters), on top of DwRfc1521Tokenizer.
//
// A ";" separates the parameters of a body, so no search passes one unless
// it looks for it: a value missing after "=" is missing, not taken from the
// next parameter. Each search starts at the current token and stops on the
// token it reports; the end of the text and an unterminated quoted string
// or comment (an error token) end every search.
#ifndef VEXOR_MIME_MIME_TOKENS_H
#define VEXOR_MIME_MIME_TOKENS_H

#include "tokenizer.h"

// True when the current token is the tspecial c.
bool isTSpecialToken(const DwTokenizer& tokenizer, char c);

// Passes over tokens up to the next plain token (with quotedToo, also a
// quoted string); false when a ";" or the end comes first.
bool seekMimeWord(DwRfc1521Tokenizer& tokenizer, bool quotedToo);

// Passes over tokens up to the tspecial c; false when a ";" (unless c is
// ";") or the end comes first.
bool seekTSpecial(DwRfc1521Tokenizer& tokenizer, char c);

#endif
