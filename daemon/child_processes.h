// The master's table of child processes and the fork-per-connection mode:
// one child per accepted connection, the reaping of ended children, the
// watchdog that kills children busy too long, and the busy files that mark
// a child at work.
//
// The table (MaxChildren slots, made by the start-up, freed by the
// tear-down) belongs to the master; a child's copy means nothing. Nothing
// here runs in a signal handler: the handlers only note that a child ended
// or the alarm rang (daemon_events.h), and the loops call reapChildren and
// checkHungChildren. A killed child is waited for up to a second; one that
// cannot be collected by then keeps its slot (idle, without pipes) until the
// reaper collects it, so a slot is only free when its process is gone and
// childCount always counts the children not yet collected. The master
// removes the busy file of every child it reaps, so a child that crashed or
// was killed leaves none behind.
#ifndef VEXOR_DAEMON_CHILD_PROCESSES_H
#define VEXOR_DAEMON_CHILD_PROCESSES_H

#include <poll.h>
#include <stdint.h>
#include <sys/types.h>

class SocketBase;

struct ChildSlot {
  int pid;             // 0 (or less): free
  uint32_t busySince;  // seconds since the epoch; 0: idle
  int fdFromChild;     // pre-fork pipes; -1: none
  int fdToChild;
};

extern ChildSlot* childrenTable;
extern uint32_t childTableSize;
extern int childCount;
// One poll entry per slot and one more, for the pre-forked children's pipes
// and the wake pipe.
extern pollfd* childPollArray;

// Both tables for MaxChildren slots, every slot cleared: 0, or -1 after
// the failure's line (also when MaxChildren is 0).
int allocateChildTables();
void freeChildTables();
void clearChildSlot(ChildSlot* slot);
void closeChildPipes(ChildSlot* slot);

// Fork mode, in the master: forks and enters the child (nothing is forked,
// and the connection is closed, while stopping or without a free slot). 1
// in the child after it served the connection, 0 in the master.
int serveInFork(SocketBase* connection);
// The client address of the process tag (clientAddressText): the peer of
// a TCP connection as accept gave it, empty for a UNIX-domain one.
void noteClientAddress(SocketBase* connection);
// Collects every ended child without waiting.
void reapChildren();
// Kills (with its line) every child busy longer than 2 x (SocketTimeout +
// FileTimeout) and arms the alarm again.
void checkHungChildren();
// SIGKILL to the slot's child (never to a pid of 0 or less) and its pipes
// closed; once the child is collected (within a second) the slot is
// cleared and counted free, otherwise it keeps the pid for reapChildren.
void killChild(uint32_t index);
// The signal to every child in the table; idle ones are marked busy now, so
// the watchdog kills those that do not end within its limit.
void signalChildren(int signal);

// BusyFile made absolute, once per start-up (the master's, before any
// fork, so that every child and the reaper share the one name).
void resolveBusyFile();
// The busy file of a process: BusyFile as resolveBusyFile left it, '.', the
// pid; false when BusyFile is not set or the name does not fit.
bool busyFileName(pid_t pid, char* buffer, size_t size);
// Created with O_EXCL and O_NOFOLLOW, mode 0600: 1 when this call made it.
int createBusyFile();
void removeBusyFile(pid_t pid);
// The busy file this process made, if it made one.
void removeOwnBusyFile();

#endif
