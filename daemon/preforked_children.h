// The pre-forked pool: MaxChildren children made up front, each accepting
// and serving connections itself and telling the master over a pipe when a
// request starts and ends; the master watches the pipes, notes which child
// is busy since when, and kills and replaces a child that stops answering,
// sends an unexpected code or has gone.
//
// Each slot of the child table (child_processes.h) holds the master's ends
// of its child's two pipes; the child keeps the other two in childToMaster
// and childFromMaster. The codes are 4-byte words in the writer's byte order.
// The master writes nothing into its pipes and stops its children with
// SIGUSR1, which a child takes as "end after the current request"; SIGTERM,
// SIGINT, SIGABRT, SIGHUP and SIGCHLD are ignored in a pre-forked child.
// Replacing is on only while the master serves in pre-fork mode.
#ifndef VEXOR_DAEMON_PREFORKED_CHILDREN_H
#define VEXOR_DAEMON_PREFORKED_CHILDREN_H

#include <stdint.h>

struct ChildSlot;
class SocketBase;

enum ChildPipeCode : uint32_t {
  kRequestStarted = 1,
  kRequestFinished = 2,
};

// The child's ends of its pipes; -1 in the master.
extern int childToMaster;
extern int childFromMaster;
// 1 in a pre-forked child.
extern int preforkedChild;
// The master replaces children that end (pre-fork mode only).
extern int replacingChildren;

int createChildPipes(ChildSlot* slot);
// 0 in the master, 1 in the child, -1 on failure (nothing forked).
int forkChild(ChildSlot* slot);
// forkChild and, in the child, its accept loop until it is told to stop;
// the child never returns. 0 in the master, -1 on failure.
int runPreforkedChild(ChildSlot* slot);
// A child for every slot: 0, or -1 at the first failure.
int forkAllChildren();
// In a pre-forked child: one request on the connection between its two
// pipe codes; the connection is closed before the second. A failed pipe
// sets the child's stop flag.
void serveInPrefork(SocketBase* connection);
// One round of the master's watch, up to the watch period
// (daemon_events.h): the children's codes read, dead, stuck or failing
// children replaced.
void watchChildren();
// Kills the slot's child (if any) and, while replacing, forks a new one
// once the slot is free (a killed child not yet collected keeps it).
void replaceChild(uint32_t index);
// The pre-forked child's SIGUSR1 handler.
void onChildStopSignal(int signal);
// In a pre-forked child whose end of the master-to-child pipe reports an
// event: the master never writes, so its end has closed and the master is
// gone. The child ends after the current round, with its line, instead of
// holding the listening sockets for ever.
void leaveForGoneMaster();

#endif
