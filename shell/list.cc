/*
 * Keeps copies of items in doubly linked nodes, guarded by a busy flag that counts only when
 * threadSafe is set. Each list passes its work to a ListCore, which holds the nodes, the current
 * position with its index, and a stack of saved positions. Methods that walk the list for their
 * own ends push the position and pop it afterwards, so a caller's walk can go on; removals and
 * replacements correct the saved entries too. Searches go through equal, which the pointer, string
 * and wildcard lists redefine. first, next, prev and last move the shared position without
 * locking.
 */
#include "list.h"

#include <string.h>

#include "memory.h"
#include "text_utils.h"

// A node block holds the header, the bytes and at least one zero byte, in
// whole 16-byte units: (size + 32) rounded down on the 32-bit target.
static const uint32_t kNodeOverhead = sizeof(ListNode) + 16;

// Null with size 0 gives an empty item. Its data pointer is still not null, which matters because
// the walks take a null data pointer as the end of the list.
static ListNode* newListNode(const void* data, uint32_t size) {
  // Keeps the sum below from wrapping round to a block that is too small.
  if (size > UINT32_MAX - kNodeOverhead) return nullptr;
  if (data == nullptr && size != 0) return nullptr;
  // On the 32-bit target size 15 gives 47, rounded down to 32: the 16-byte header, 15 bytes and
  // one zero. Size 16 gives 48, so a zero byte still follows the data.
  ListNode* node = static_cast<ListNode*>(allocZeroed((size + kNodeOverhead) & ~15u));
  if (node == nullptr) return nullptr;
  node->size = size;
  node->data = node + 1;
  if (size != 0) memcpy(node->data, data, size);
  return node;
}

static ListNode* stepForward(ListNode* node, uint32_t steps) {
  for (; steps != 0; --steps) node = node->next;
  return node;
}

static ListNode* stepBackward(ListNode* node, uint32_t steps) {
  for (; steps != 0; --steps) node = node->prev;
  return node;
}

// A position (node and index) after the node at `index` has gone: one on it
// moves to the successor, one behind it keeps its node one index lower.
static void movePosition(ListNode*& node, uint32_t& index, const ListNode* removed,
                         uint32_t removedIndex, ListNode* successor, uint32_t successorIndex) {
  if (node == nullptr) return;
  if (node == removed) {
    node = successor;
    index = successorIndex;
  } else if (index > removedIndex) {
    --index;
  }
}

void* ListCore::first() {
  current = head;
  currentIndex = 0;
  return head != nullptr ? head->data : nullptr;
}

// At the last node this returns null but does not move, so the last item is still current after a
// full walk.
void* ListCore::next() {
  if (current == nullptr || current->next == nullptr) return nullptr;
  current = current->next;
  ++currentIndex;
  return current->data;
}

void* ListCore::last() {
  current = tail;
  currentIndex = count != 0 ? count - 1 : 0;
  return tail != nullptr ? tail->data : nullptr;
}

void* ListCore::prev() {
  if (current == nullptr || current->prev == nullptr) return nullptr;
  current = current->prev;
  --currentIndex;
  return current->data;
}

// Makes the new node current and returns the new count. 0 means that no node could be made and the
// list is unchanged.
uint32_t ListCore::append(const void* data, uint32_t size) {
  ListNode* node = newListNode(data, size);
  if (node == nullptr) return 0;
  node->prev = tail;
  if (tail != nullptr) {
    tail->next = node;
  } else {
    head = node;
  }
  tail = node;
  current = node;
  currentIndex = count;
  return ++count;
}

uint32_t ListCore::removeTail() {
  return tail != nullptr ? unlinkNode(tail, count - 1) : 0;
}

// Reaches the node from the nearest of head, tail and current position and makes it current. An
// index out of range leaves the position alone.
ListNode* ListCore::seek(uint32_t index) {
  if (index >= count) return nullptr;
  // The position can be null although there are items, as after vxList::add on an empty list; the
  // steps below need a node to start from.
  if (current == nullptr) {
    current = head;
    currentIndex = 0;
  }
  ListNode* node;
  if (index == 0) {
    node = head;
  } else if (index == currentIndex) {
    node = current;
  } else if (index == count - 1) {
    node = tail;
  } else if (index == currentIndex + 1) {
    node = current->next;
  } else if (index + 1 == currentIndex) {
    node = current->prev;
  } else if (index > currentIndex) {
    // With 100 items and the position at 50, index 70 is 20 steps from there, while index 80 is
    // reached by 19 steps back from the tail.
    if (index - currentIndex < count - index) {
      node = stepForward(current, index - currentIndex);
    } else {
      node = stepBackward(tail, count - 1 - index);
    }
  } else if (index < currentIndex - index) {
    // From position 50, index 20 is nearer to the head, while index 30 takes 20 steps back from
    // the current node.
    node = stepForward(head, index);
  } else {
    node = stepBackward(current, currentIndex - index);
  }
  current = node;
  currentIndex = index;
  return node;
}

// Returns 0 when there is no stack or it is full. The caller must then leave out the matching pop,
// which would take an outer caller's entry.
int ListCore::pushPosition() {
  if (saveStack == nullptr || saveDepth >= kListSaveDepth) return 0;
  saveStack[saveDepth].index = currentIndex;
  saveStack[saveDepth].node = current;
  ++saveDepth;
  return 1;
}

int ListCore::popPosition() {
  if (saveStack == nullptr || saveDepth == 0) return 0;
  --saveDepth;
  currentIndex = saveStack[saveDepth].index;
  current = saveStack[saveDepth].node;
  return 1;
}

// Returns count, which is no valid index, for a null node or one not in the list. Only addresses
// are compared; the node itself is not read.
uint32_t ListCore::indexOfNode(const ListNode* node) {
  if (node == nullptr) return count;
  if (node == current) return currentIndex;
  if (node == tail) return count - 1;
  uint32_t index = 0;
  for (const ListNode* n = head; n != nullptr; n = n->next, ++index) {
    if (n == node) return index;
  }
  return count;
}

// Frees the node and returns the new count. index must be the node's own index, since the current
// and saved positions are renumbered by it.
uint32_t ListCore::unlinkNode(ListNode* node, uint32_t index) {
  if (count == 1) {
    freeNodes();
    return 0;
  }
  ListNode* successor = node->next != nullptr ? node->next : node->prev;
  // This is the successor's index after the removal: of five nodes, removing index 2 brings the
  // old node 3 to 2, while removing the tail at 4 falls back to node 3, still at 3.
  uint32_t successorIndex = node->next != nullptr ? index : index - 1;
  movePosition(current, currentIndex, node, index, successor, successorIndex);
  for (uint32_t i = 0; i < saveDepth; ++i) {
    movePosition(saveStack[i].node, saveStack[i].index, node, index, successor, successorIndex);
  }
  if (node->prev != nullptr) {
    node->prev->next = node->next;
  } else {
    head = node->next;
  }
  if (node->next != nullptr) {
    node->next->prev = node->prev;
  } else {
    tail = node->prev;
  }
  freeBlock(node);
  return --count;
}

// Indexes stay valid, so only the pointers to the old node change: in its neighbours, the current
// position and the saved entries. The old block is freed last.
void ListCore::replaceNode(ListNode* old, ListNode* replacement) {
  replacement->prev = old->prev;
  replacement->next = old->next;
  if (old->prev != nullptr) {
    old->prev->next = replacement;
  } else {
    head = replacement;
  }
  if (old->next != nullptr) {
    old->next->prev = replacement;
  } else {
    tail = replacement;
  }
  if (current == old) current = replacement;
  for (uint32_t i = 0; i < saveDepth; ++i) {
    if (saveStack[i].node == old) saveStack[i].node = replacement;
  }
  freeBlock(old);
}

void ListCore::freeNodes() {
  for (ListNode* node = tail; node != nullptr;) {
    ListNode* before = node->prev;
    freeBlock(node);
    node = before;
  }
  head = nullptr;
  current = nullptr;
  tail = nullptr;
  count = 0;
  currentIndex = 0;
  // The saved entries would point to freed nodes, so they are dropped and a later popPosition
  // returns 0.
  saveDepth = 0;
}

vxObject::vxObject(uint32_t safe) : threadSafe(safe), busy(0), modified(0) {}

vxObject::~vxObject() {
  waitIdle();
  threadSafe = 0;
  busy = 0;
  modified = 0;
}

void vxObject::idle() {}

uint32_t vxObject::isThreadSafe() { return threadSafe; }

uint32_t vxObject::isBusy() { return busy; }

uint32_t vxObject::isModified() { return modified; }

void vxObject::setModified(uint32_t value) {
  lock();
  modified = value;
  unlock();
}

void vxObject::waitIdle() {
  if (threadSafe == 0) return;
  while (busy != 0) idle();
}

// The lock is not counted: a holder that locks the same guarded object again waits for its own
// busy flag. Code under the lock therefore uses core directly or helpers that do not lock, such as
// findNode and removeNode.
void vxObject::lock() {
  if (threadSafe == 0) return;
  while (busy != 0) idle();
  busy = 1;
}

uint32_t vxObject::setBusy() {
  if (threadSafe != 0) busy = 1;
  return busy;
}

uint32_t vxObject::unlock() {
  if (threadSafe != 0) busy = 0;
  return busy;
}

// There is no position at this level, and 0 tells the caller that nothing was pushed. vxList has
// its own version.
int vxObject::savePosition() { return 0; }

int vxObject::restorePosition() { return 0; }

int vxObject::lockAndSave() {
  lock();
  return savePosition();
}

int vxObject::restoreAndUnlock() {
  int restored = restorePosition();
  unlock();
  return restored;
}

vxList::vxList(uint32_t safe) : vxObject(safe), core(nullptr) {
  buildCore();
}

vxList::vxList(vxList& other) : vxObject(other.isThreadSafe()), core(nullptr) {
  buildCore();
  copyFrom(&other);
}

// Zeroed memory is already a valid empty core. Without a core the list acts as empty and takes no
// items; without the save stack it still works, but positions cannot be saved.
void vxList::buildCore() {
  core = static_cast<ListCore*>(allocZeroed(sizeof(ListCore)));
  if (core == nullptr) return;
  setBusy();
  core->saveStack = static_cast<SavedPosition*>(allocZeroed(kListSaveDepth * sizeof(SavedPosition)));
  unlock();
}

vxList::~vxList() {
  if (core == nullptr) return;
  lock();
  core->freeNodes();
  freeBlock(core->saveStack);
  freeBlock(core);
  core = nullptr;
  // The base destructor waits for busy to drop, so it has to be cleared here.
  unlock();
}

// saved is the answer of the matching lockAndSave; when the push failed, only the lock is
// released.
void vxList::endSaved(int saved) {
  if (saved) {
    restoreAndUnlock();
  } else {
    unlock();
  }
}

int vxList::savePosition() { return core != nullptr ? core->pushPosition() : 0; }

int vxList::restorePosition() { return core != nullptr ? core->popPosition() : 0; }

// Compares addresses, so a key matches only the stored data itself, as returned by first or at,
// and not an equal copy.
int vxList::equal(const void* item, const void* key) { return item == key; }

// Takes no lock, so methods that already hold it can call this.
ListNode* vxList::findNode(const void* key) {
  if (core == nullptr || key == nullptr) return nullptr;
  int saved = savePosition();
  ListNode* found = nullptr;
  for (void* data = core->first(); data != nullptr; data = core->next()) {
    if (equal(data, key)) {
      // The walk keeps current on the item being tested, which leads from the data back to its
      // node; it must be read before the position is restored.
      found = core->current;
      break;
    }
  }
  if (saved) restorePosition();
  return found;
}

uint32_t vxList::removeNode(ListNode* node) {
  if (core == nullptr) return 0;
  // A null node, such as an unset current position, gets count here and is turned away by the next
  // test.
  uint32_t index = core->indexOfNode(node);
  if (index >= core->count) return core->count;
  // Written directly because the callers hold the lock, for which setModified would wait.
  modified = 1;
  return core->unlinkNode(node, index);
}

// Returns 1 for a full copy. The first failed append ends it with 0, and the items copied so far
// stay.
int vxList::copyFrom(vxList* other) {
  if (other == nullptr) return 0;
  // Clearing first would throw away the very items to be copied.
  if (other == this) return 1;
  // clear takes and releases the lock itself, so it has to come before lock.
  clear();
  lock();
  int saved = other->lockAndSave();
  int complete = 1;
  if (other->core != nullptr) {
    for (void* data = other->core->first(); data != nullptr; data = other->core->next()) {
      if (core == nullptr || core->append(data, other->core->current->size) == 0) {
        complete = 0;
        break;
      }
    }
  }
  other->endSaved(saved);
  unlock();
  return complete;
}

void vxList::clear() {
  lock();
  if (core != nullptr) core->freeNodes();
  modified = 1;
  unlock();
}

uint32_t vxList::count() { return core != nullptr ? core->count : 0; }

int vxList::isEmpty() { return count() == 0; }

// append makes the new item current, but the earlier position is put back. After the first add to
// an empty list that is null, so current returns null until first, last or seek sets a position.
uint32_t vxList::add(const void* data, uint32_t size) {
  int saved = lockAndSave();
  uint32_t result = core != nullptr ? core->append(data, size) : 0;
  modified = 1;
  endSaved(saved);
  return result;
}

// Returns 0 both for an item already present and for a failed append.
uint32_t vxList::addUnique(const void* data, uint32_t size) {
  int saved = lockAndSave();
  uint32_t result = 0;
  if (core != nullptr && findNode(data) == nullptr) {
    result = core->append(data, size);
    if (result != 0) modified = 1;
  }
  endSaved(saved);
  return result;
}

uint32_t vxList::removeLast() {
  if (isEmpty()) return 0;
  lock();
  core->removeTail();
  modified = 1;
  unlock();
  return count();
}

// The position moves to the following item, so a loop that then calls next would skip one. When
// the tail goes, it moves to the item before.
uint32_t vxList::removeCurrent() {
  if (isEmpty()) return 0;
  lock();
  uint32_t result = removeNode(core->current);
  unlock();
  return result;
}

// Returns the count left, so 0 can mean an index out of range or a list now empty.
uint32_t vxList::removeAt(uint32_t index) {
  if (core == nullptr) return 0;
  int saved = lockAndSave();
  ListNode* node = core->seek(index);
  // The caller's position comes back before the removal, which then moves
  // it off the node if it stood there.
  if (saved) restorePosition();
  uint32_t result = node != nullptr ? removeNode(node) : 0;
  unlock();
  return result;
}

uint32_t vxList::remove(const void* key) {
  if (core == nullptr) return 0;
  lock();
  ListNode* node = findNode(key);
  uint32_t result = node != nullptr ? removeNode(node) : 0;
  unlock();
  return result;
}

// The cast selects the const void* overload; without it the function would call itself.
uint32_t vxList::remove(const char* key) { return remove(static_cast<const void*>(key)); }

uint32_t vxList::remove(const unsigned char* key) { return remove(static_cast<const void*>(key)); }

void* vxList::first() { return core != nullptr ? core->first() : nullptr; }

void* vxList::next() { return core != nullptr ? core->next() : nullptr; }

void* vxList::prev() { return core != nullptr ? core->prev() : nullptr; }

// Unlike first, this leaves the position where it is.
void* vxList::headData() {
  return core != nullptr && core->head != nullptr ? core->head->data : nullptr;
}

void* vxList::last() { return core != nullptr ? core->last() : nullptr; }

// Each call seeks from the caller's position and then restores it, so reading a long list by
// rising index walks again every time; first and next take one step per item.
void* vxList::at(uint32_t index) {
  if (core == nullptr) return nullptr;
  int saved = lockAndSave();
  ListNode* node = core->seek(index);
  endSaved(saved);
  return node != nullptr ? node->data : nullptr;
}

void* vxList::find(const void* key) {
  if (isEmpty()) return nullptr;
  lock();
  ListNode* node = findNode(key);
  unlock();
  return node != nullptr ? node->data : nullptr;
}

void* vxList::find(const char* key) { return find(static_cast<const void*>(key)); }

void* vxList::find(const unsigned char* key) { return find(static_cast<const void*>(key)); }

void* vxList::current() {
  return core != nullptr && core->current != nullptr ? core->current->data : nullptr;
}

// Returns index whether or not anything was replaced. An index out of range or a failed allocation
// leaves the old item in place.
uint32_t vxList::replaceAt(uint32_t index, const void* data, uint32_t size) {
  if (core == nullptr) return index;
  int saved = lockAndSave();
  ListNode* old = core->seek(index);
  if (old != nullptr) {
    ListNode* replacement = newListNode(data, size);
    if (replacement != nullptr) core->replaceNode(old, replacement);
  }
  endSaved(saved);
  return index;
}

// Avoids a duplicate: in A, B, C, setting index 2 to A finds item 0 and removes item 2 instead,
// returning the new count 2. Setting it to C finds the item itself and replaces it.
uint32_t vxList::set(uint32_t index, const void* data, uint32_t size) {
  void* found = find(data);
  if (found != nullptr && found != at(index)) return removeAt(index);
  return replaceAt(index, data, size);
}

// The function runs under the lock and must not call locking methods of the same guarded list. It
// must not move the position either, since the walk continues from it.
void vxList::forEach(vxListFunction function, void* argument) {
  if (isEmpty() || function == nullptr) return;
  int saved = lockAndSave();
  for (void* data = core->first(); data != nullptr; data = core->next()) function(data, argument);
  endSaved(saved);
}

// Looks for each item of this list anywhere in the other, so order does not matter and repeats are
// not matched up: A, A, B equals A, B, B.
int vxList::equals(vxList* other) {
  // Saving the same guarded list twice would wait for itself.
  if (other == this) return 1;
  if (other == nullptr || count() != other->count()) return 0;
  if (count() == 0) return 1;
  int saved = lockAndSave();
  int otherSaved = other->lockAndSave();
  int result = 1;
  for (void* data = core->first(); data != nullptr && result; data = core->next()) {
    result = 0;
    for (void* item = other->core->first(); item != nullptr && !result; item = other->core->next()) {
      result = equal(data, item);
    }
  }
  other->endSaved(otherSaved);
  endSaved(saved);
  return result;
}

int vxList::equals(vxList& other) { return equals(&other); }

// Moves the position for good, so nothing is saved. An index out of range returns 0 and leaves the
// position as it was.
uint32_t vxList::seek(uint32_t index) {
  if (isEmpty()) return 0;
  lock();
  uint32_t result = core->seek(index) != nullptr ? core->currentIndex : 0;
  unlock();
  return result;
}

// Returns 0 for the first item and also for no match; in the latter case the saved position is
// restored.
uint32_t vxList::indexOf(const void* key) {
  if (core == nullptr || key == nullptr) return 0;
  int saved = lockAndSave();
  uint32_t index = 0;
  for (void* data = core->first(); data != nullptr; data = core->next(), ++index) {
    if (equal(data, key)) {
      // The found item stays current: the own saved entry is dropped unused.
      if (saved) --core->saveDepth;
      unlock();
      return index;
    }
  }
  endSaved(saved);
  return 0;
}

uint32_t vxList::indexOf(const char* key) { return indexOf(static_cast<const void*>(key)); }

uint32_t vxList::indexOf(const unsigned char* key) { return indexOf(static_cast<const void*>(key)); }

uint32_t vxList::seekFirst() { return seek(0); }

// For an empty list the subtraction wraps to the largest value, but seek tests for emptiness first
// and returns 0.
uint32_t vxList::seekLast() { return seek(count() - 1); }

// Goes from the tail back to the head, so it never signals an end while a position is set; a loop
// needs its own stop.
void* vxList::nextCyclic() {
  if (core == nullptr || core->current == nullptr) return nullptr;
  if (core->current == core->tail) return core->first();
  return core->next();
}

// The pointer value stored at data (which may be unaligned), or null.
static void* storedPointer(const void* data) {
  void* pointer = nullptr;
  if (data != nullptr) memcpy(&pointer, data, sizeof pointer);
  return pointer;
}

vxPointerList::vxPointerList(uint32_t safe) : vxList(safe) {}

int vxPointerList::equal(const void* item, const void* key) {
  return storedPointer(item) == storedPointer(key);
}

// Refuses duplicates, unlike addPtr, which calls the base add and stores the same pointer again.
uint32_t vxPointerList::add(const void* data, uint32_t size) { return addUnique(data, size); }

uint32_t vxPointerList::addUnique(const void* data, uint32_t size) {
  // equal reads a whole pointer from every item and key.
  if (size != sizeof(void*)) return 0;
  return vxList::addUnique(data, size);
}

void* vxPointerList::lastPtr() { return storedPointer(last()); }

void* vxPointerList::currentPtr() { return storedPointer(current()); }

void* vxPointerList::headPtr() { return storedPointer(headData()); }

void* vxPointerList::firstPtr() { return storedPointer(first()); }

// A stored null pointer looks the same as the end of the list here.
void* vxPointerList::nextPtr() { return storedPointer(next()); }

void* vxPointerList::prevPtr() { return storedPointer(prev()); }

// The key is the address of the parameter, because equal reads a pointer value from behind it.
void* vxPointerList::findPtr(void* p) { return storedPointer(find(&p)); }

uint32_t vxPointerList::addPtr(void* p) { return vxList::add(&p, sizeof p); }

uint32_t vxPointerList::removePtr(void* p) { return remove(&p); }

uint32_t vxPointerList::addUniquePtr(void* p) { return vxList::addUnique(&p, sizeof p); }

vxStringList::vxStringList(uint32_t safe) : vxList(safe) {}

int vxStringList::equal(const void* item, const void* key) {
  return isEqualNoCase(static_cast<const char*>(item), static_cast<const char*>(key));
}

// The size leaves out the NUL, while addString counts it: "abc" is stored as 3 bytes here and as 4
// there. Both read as terminated strings because a node keeps a zero byte behind its data.
uint32_t vxStringList::replaceString(uint32_t index, const char* text) {
  if (text == nullptr) return index;
  return replaceAt(index, text, static_cast<uint32_t>(strlen(text)));
}

uint32_t vxStringList::set(uint32_t index, const char* text) {
  if (text == nullptr) return index;
  return vxList::set(index, text, static_cast<uint32_t>(strlen(text)));
}

uint32_t vxStringList::addString(const char* text) {
  if (text == nullptr) return 0;
  return add(text, static_cast<uint32_t>(strlen(text)) + 1);
}

uint32_t vxStringList::addString(const unsigned char* text) {
  return addString(reinterpret_cast<const char*>(text));
}

uint32_t vxStringList::addUniqueString(const char* text) {
  if (text == nullptr) return 0;
  return addUnique(text, static_cast<uint32_t>(strlen(text)) + 1);
}

uint32_t vxStringList::addUniqueString(const unsigned char* text) {
  return addUniqueString(reinterpret_cast<const char*>(text));
}

// forEach passes the stored bytes themselves, so the text is changed in place.
static void upcaseItem(void* data, void*) { upcaseString(static_cast<char*>(data)); }

void vxStringList::upcaseAll() { forEach(upcaseItem, nullptr); }

vxWildStringList::vxWildStringList(uint32_t safe) : vxStringList(safe) {}

// The key is passed first and the item second, the reverse of vxStringList::equal; a wildcard
// match is not symmetric, so the order matters.
int vxWildStringList::equal(const void* item, const void* key) {
  return wildMatch(static_cast<const char*>(key), static_cast<const char*>(item));
}
