#include "nesting.h"

#include "entity.h"

int nestingDepth(const DwMessageComponent* node) {
  int depth = 0;
  for (; node != nullptr; node = node->Parent()) {
    if (dynamic_cast<const DwEntity*>(node) != nullptr) ++depth;
  }
  return depth;
}

// Every tree keeps to the bound, so this recursion is at most
// kMaxNestingDepth rounds deep.
int nestingHeight(const DwEntity& entity) {
  const DwBody& body = entity.Body();
  int below = 0;
  if (body.Message() != nullptr) below = nestingHeight(*body.Message());
  for (int i = 0; i < body.NumBodyParts(); ++i) {
    int height = nestingHeight(body.BodyPartAt(i));
    if (height > below) below = height;
  }
  return below + 1;
}

bool fitsBelow(const DwMessageComponent* node, int height) {
  return nestingDepth(node) + height <= kMaxNestingDepth;
}
