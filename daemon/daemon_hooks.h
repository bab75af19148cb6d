// The daemon's answers to the core's questions: whether the engine may act
// on the current object, the engine's other queries, the console hooks the
// daemon never needs, and the process tag that starts a request's log lines.
#ifndef VEXOR_DAEMON_DAEMON_HOOKS_H
#define VEXOR_DAEMON_DAEMON_HOOKS_H

#include <stdint.h>

class HostTaskContext;

// 1 when the action may be taken on the task's object (flags 1: a cure),
// the right to act then held by the task; 0 otherwise.
int approveAction(HostTaskContext* task, uint32_t flags);
// Waits until no other task holds the right to act, then takes it.
void acquireActionOwner(HostTaskContext* task);
int answerQueryKind2();
int answerQueryKind3();
// Deletes the text video, if any, and sets the output mode to Quiet.
void releaseVideo();
// Writes the process tag (client address and a blank for TCP, "[pid] ")
// into a buffer the caller has emptied (kProcessTagSize bytes); leaves it
// as it is when LogProcessInfo is off.
void formatProcessTag(char* buffer);
// Hands these hooks to the core (host queries, scan task, console).
void installDaemonHooks();

#endif
