// The stand-in node that an accessor hands out when the node it should
// return cannot be allocated: accessors return references and never null.
// The spare is one detached node per class, emptied on every hand-out, so
// whatever a caller does with it reaches no tree and lasts until the next
// hand-out.
#ifndef VEXOR_MIME_SPARE_NODE_H
#define VEXOR_MIME_SPARE_NODE_H

#include "dw_string.h"

template <class Node>
Node& emptySpareNode() {
  static Node spare;
  spare.SetParent(nullptr);
  spare.SetString(DwString());
  spare.Parse();
  return spare;
}

#endif
