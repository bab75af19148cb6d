// The accept and reject conditions of the mail path: boolean expressions
// over header fields, compiled from the configuration's condition lines and
// evaluated on a message's top header or on its parts, and the
// MissingHeader rule.
#ifndef VEXOR_DAEMON_CONDITIONS_H
#define VEXOR_DAEMON_CONDITIONS_H

class DwEntity;

// The configuration reader's hooks (reject 0 accept, 1 reject): 1 when the
// text compiled and was appended, 0 otherwise.
int addMessageCondition(const char* text, int reject);
int addPartCondition(const char* text, int reject);
// Frees both condition lists; the next read of the file compiles afresh.
void freeConditions();

// 0 when the entity passes, non-zero (0x20000) when a condition or a
// missing header rejects it; the reason is left in rejectReason.
int checkConditions(int isPart, DwEntity* entity, const char* name);

#endif
