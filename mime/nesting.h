// The bound on how deep entities nest in one tree. Parse, Compose, Clone and
// delete walk a tree by recursion, one round per entity level, so a hostile
// message must not be able to nest without end: a body whose entity is at
// the deepest level stays an unparsed leaf, and the body operations that
// hang a subtree in refuse one that would reach past the bound.
#ifndef VEXOR_MIME_NESTING_H
#define VEXOR_MIME_NESTING_H

#include "message_component.h"

class DwEntity;

// Entity levels a tree may have: the top message is level 1.
const int kMaxNestingDepth = 64;

// The number of entities on the way from the node up to the root, the node
// itself included when it is one.
int nestingDepth(const DwMessageComponent* node);

// The number of entity levels in the subtree of the entity (1 for a leaf).
int nestingHeight(const DwEntity& entity);

// True when a subtree of that height may hang below the node.
bool fitsBelow(const DwMessageComponent* node, int height);

#endif
