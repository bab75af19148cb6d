// The object and list classes that every collection of the system is built on.
//
// A list stores private copies: each item is one zero-filled node block that
// holds the bytes it was given, always followed by at least one zero byte, so
// a string stored without its NUL still reads as terminated. A pointer list
// copies only the pointer value and never owns what it points to. Data
// pointers handed out point into the list's nodes and stay valid until that
// item is removed or replaced or the list is cleared or destroyed.
//
// A list keeps a current position (node and index) and a stack of 64 saved
// positions. Operations described as saved run between lockAndSave and
// restoreAndUnlock so that the caller's position survives; when the stack is
// full (or could not be allocated) they still work but cannot keep the
// position, and they never take back an entry they did not push. Removing or
// replacing a node moves every saved position that stood on it.
//
// With threadSafe set, locked and saved operations wait on the busy word
// (calling idle on every round) and hold it while they run. The words are
// plain memory: there are no threads; a forEach callback must not call a
// locking operation of the same list, or the wait never ends.
//
// Failures are return values: 0 (or null) for an allocation that failed, a
// key that was not found or an index that does not exist. Nothing is printed.
// After fork() a list is the child's own copy, like any other memory.
#ifndef VEXOR_SHELL_LIST_H
#define VEXOR_SHELL_LIST_H

#include <stdint.h>

enum { kListSaveDepth = 64 };

// One item: its header words, then the copied bytes (data points there).
struct ListNode {
  uint32_t size;
  void* data;
  ListNode* next;
  ListNode* prev;
};

struct SavedPosition {
  uint32_t index;
  ListNode* node;
};

// The record under every list. The current node may be null while the list
// has items (a position saved on an empty list); positioning by index then
// starts from the head and current reads as no item. Nothing here locks.
struct ListCore {
  uint32_t currentIndex;
  uint32_t count;
  uint32_t saveDepth;
  SavedPosition* saveStack;  // kListSaveDepth entries, or null
  ListNode* head;
  ListNode* current;
  ListNode* tail;

  // Head data (head becomes current, index 0), or null when empty.
  void* first();
  // The next node becomes current; its data. Null, with nothing moved, at the
  // tail or without a current node.
  void* next();
  // Tail data (tail becomes current), or null when empty.
  void* last();
  // The previous node becomes current; its data. Null, with nothing moved, at
  // the head or without a current node.
  void* prev();
  // Links a copy of size bytes behind the tail and makes it current. The new
  // count, or 0 when the node cannot be allocated (the list is unchanged).
  uint32_t append(const void* data, uint32_t size);
  // Removes the tail; the count after it.
  uint32_t removeTail();
  // The node at the index, made current; null (nothing moved) when the index
  // does not exist. Walks from the nearest of head, current node and tail.
  ListNode* seek(uint32_t index);
  // 1 when the position was stored, 0 when the stack is full or missing.
  int pushPosition();
  // 1 when the last stored position was taken back, 0 when none is stored.
  int popPosition();

  // The index of a node of this list, or count when it is not one of them.
  uint32_t indexOfNode(const ListNode* node);
  // Unlinks and frees the node at the index. A position on it (current or
  // saved) moves to the next node, or to the previous one for the tail;
  // positions behind it keep their nodes. The last node's removal empties the
  // whole core, saved positions included. Returns the count after it.
  uint32_t unlinkNode(ListNode* node, uint32_t index);
  // Puts the new node in the old one's place (links, head, tail, current and
  // saved positions) and frees the old one.
  void replaceNode(ListNode* old, ListNode* replacement);
  // Frees every node, tail first, and forgets every position.
  void freeNodes();
};

// Root of the system's guarded objects: the threadSafe, busy and modified
// words and the locking protocol over them.
class vxObject {
 public:
  virtual ~vxObject();
  // Called on every round of a wait for the busy word.
  virtual void idle();
  virtual uint32_t isThreadSafe();
  virtual uint32_t isBusy();
  virtual uint32_t isModified();
  // Locked: modified = value.
  virtual void setModified(uint32_t value);
  // threadSafe only: idle while busy.
  virtual void waitIdle();
  // threadSafe only: idle while busy, then busy = 1.
  virtual void lock();
  // threadSafe only: busy = 1. Returns busy.
  virtual uint32_t setBusy();
  // threadSafe only: busy = 0. Returns busy.
  virtual uint32_t unlock();
  // An object without position: 0.
  virtual int savePosition();
  virtual int restorePosition();
  // lock, then savePosition; the result of the save.
  virtual int lockAndSave();
  // restorePosition, then busy = 0 (threadSafe only); the result of the
  // restore. REQUIRES: the matching lockAndSave saved a position.
  virtual int restoreAndUnlock();

 protected:
  // Subclasses set the words: threadSafe as given, busy and modified 0.
  explicit vxObject(uint32_t threadSafe);

  uint32_t threadSafe;
  uint32_t busy;
  uint32_t modified;
};

typedef void (*vxListFunction)(void* data, void* argument);

// A list of byte blocks; two items are equal only when they are the same
// stored block.
class vxList : public vxObject {
 public:
  // Builds the core and its save stack. A list whose core cannot be
  // allocated stays empty and refuses additions; one whose stack cannot be
  // allocated saves no positions.
  explicit vxList(uint32_t threadSafe);
  // A copy of every item of the other list, guarded like it.
  vxList(vxList& other);
  vxList& operator=(const vxList&) = delete;
  ~vxList() override;

  // Push or pop the position: 1 on success, 0 otherwise.
  int savePosition() override;
  int restorePosition() override;

  // 1 when the stored item equals the key under this class's rule.
  virtual int equal(const void* item, const void* key);
  // Saved, unlocked: the first node from the head whose item equals the key,
  // or null. A null key matches nothing.
  virtual ListNode* findNode(const void* key);
  // Removes one of this list's nodes (anything else is ignored), moving the
  // positions on it as ListCore::unlinkNode does; modified = 1. The count.
  virtual uint32_t removeNode(ListNode* node);
  // Replaces the items by copies of the other list's items, in order; the
  // last one becomes current. 1 when every item was copied (this list itself
  // is left as it is), 0 for a null list or when memory ran out part way.
  virtual int copyFrom(vxList* other);
  // Locked: frees every item and forgets every position; modified = 1.
  virtual void clear();
  virtual uint32_t count();
  virtual int isEmpty();
  // Saved: appends a copy; modified = 1. The new count, 0 when the node
  // cannot be allocated. The caller's position is kept.
  virtual uint32_t add(const void* data, uint32_t size);
  // Saved: as add, unless an equal item is stored (then 0, nothing stored).
  virtual uint32_t addUnique(const void* data, uint32_t size);
  // Locked: removes the tail; modified = 1. The count.
  virtual uint32_t removeLast();
  // Locked: removes the current node (nothing without one). The count.
  virtual uint32_t removeCurrent();
  // Saved: finds the node at the index and removes it once the caller's
  // position is back. The count, 0 when there is no such node.
  virtual uint32_t removeAt(uint32_t index);
  // Locked: removes the first item equal to the key: the count after the
  // removal, 0 when nothing equal is stored.
  virtual uint32_t remove(const void* key);
  virtual uint32_t remove(const char* key);
  virtual uint32_t remove(const unsigned char* key);
  // Positioning: as the ListCore operations of the same names.
  virtual void* first();
  virtual void* next();
  virtual void* prev();
  // Head data without moving, or null.
  virtual void* headData();
  virtual void* last();
  // Saved: data of the node at the index, or null.
  virtual void* at(uint32_t index);
  // Locked: data of the first item equal to the key, or null.
  virtual void* find(const void* key);
  virtual void* find(const char* key);
  virtual void* find(const unsigned char* key);
  // Data of the current node, or null.
  virtual void* current();
  // Saved: a copy of the data takes the place of the item at the index, and
  // positions on it stay there. Returns the index; a missing index or a
  // failed allocation leaves the list unchanged.
  virtual uint32_t replaceAt(uint32_t index, const void* data, uint32_t size);
  // When an equal item is stored and is not the one at the index, removeAt
  // (index) and its result (so no duplicate appears); else replaceAt.
  virtual uint32_t set(uint32_t index, const void* data, uint32_t size);
  // Saved: function (data, argument) for every item from head to tail.
  // REQUIRES: the function calls no locking operation of a guarded list.
  virtual void forEach(vxListFunction function, void* argument);
  // 1 when the counts agree and every item of this list has an item of the
  // other that this list's equal accepts; two empty lists are equal.
  virtual int equals(vxList* other);
  virtual int equals(vxList& other);
  // Locked: the node at the index becomes current; the index, 0 when it does
  // not exist.
  virtual uint32_t seek(uint32_t index);
  // Saved: the index of the first item equal to the key, which becomes
  // current; 0, with the position kept, when none is equal.
  virtual uint32_t indexOf(const void* key);
  virtual uint32_t indexOf(const char* key);
  virtual uint32_t indexOf(const unsigned char* key);
  virtual uint32_t seekFirst();
  virtual uint32_t seekLast();
  // As next, but from the tail back to the head; null when empty or without
  // a current node.
  virtual void* nextCyclic();

  // Null only when the core could not be allocated. Callers iterate with
  // core->first() and core->next(), which take no lock.
  ListCore* core;

 protected:
  // Ends a saved operation: restores only when its own save succeeded.
  void endSaved(int saved);

 private:
  void buildCore();
};

// Items are pointer values (sizeof (void*) bytes); the list never touches
// what they point to. Keys are addresses of a pointer value, as items are.
class vxPointerList : public vxList {
 public:
  explicit vxPointerList(uint32_t threadSafe);

  int equal(const void* item, const void* key) override;
  // Both store the pointer at data only when no equal one is stored; 0 for a
  // size other than a pointer's.
  uint32_t add(const void* data, uint32_t size) override;
  uint32_t addUnique(const void* data, uint32_t size) override;

  // The pointer stored in the item that the named operation gives, or null.
  virtual void* lastPtr();
  virtual void* currentPtr();
  virtual void* headPtr();
  virtual void* firstPtr();
  virtual void* nextPtr();
  virtual void* prevPtr();
  // The stored pointer equal to p, or null.
  virtual void* findPtr(void* p);
  // Appends p even when it is stored already.
  virtual uint32_t addPtr(void* p);
  // Removes p: the count, 0 when it is not stored.
  virtual uint32_t removePtr(void* p);
  virtual uint32_t addUniquePtr(void* p);
};

// Items are C strings stored with their NUL; equal is the whole string
// compared without CP866 case. Raw blocks keep the base add and addUnique.
class vxStringList : public vxList {
 public:
  explicit vxStringList(uint32_t threadSafe);

  int equal(const void* item, const void* key) override;
  // The string forms of replaceAt and set: the text's bytes without the NUL
  // (the zero bytes behind every node terminate it).
  virtual uint32_t replaceString(uint32_t index, const char* text);
  using vxList::set;
  virtual uint32_t set(uint32_t index, const char* text);
  // add or addUnique of the text with its NUL; 0 for a null text.
  virtual uint32_t addString(const char* text);
  virtual uint32_t addString(const unsigned char* text);
  virtual uint32_t addUniqueString(const char* text);
  virtual uint32_t addUniqueString(const unsigned char* text);
  // Every stored string to CP866 capitals, in place.
  virtual void upcaseAll();
};

// Items are wildcard masks; a key equals a mask that matches the whole key,
// so find of a name gives the first stored mask that covers it.
class vxWildStringList : public vxStringList {
 public:
  explicit vxWildStringList(uint32_t threadSafe);

  int equal(const void* item, const void* key) override;
};

#endif
