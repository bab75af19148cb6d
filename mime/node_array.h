// DwNodeArray, the owned list of child nodes behind the parameter lists of
// the media type, disposition and X-Content-File bodies and the word list of
// DwText: an array of pointers that starts with a fixed number of slots and
// doubles when full.
//
// The array owns the nodes it holds and deletes them with itself; each one
// has the array's owner as its parent. Remove hands a node back detached and
// owned by the caller. Insert reports a node it could not take (null, or no
// memory to grow) with -1, and the caller then still owns it. Insert, Remove
// and DeleteAll mark nothing (Parse and copying fill lists that way); their
// Marked forms, behind the owners' public operations, mark the owner.
#ifndef VEXOR_MIME_NODE_ARRAY_H
#define VEXOR_MIME_NODE_ARRAY_H

#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include "message_component.h"

template <class Node>
class DwNodeArray {
 public:
  // Asks for `firstSize` slots at once; an array that could not have them
  // starts empty and tries again, with that size, on the first Insert.
  explicit DwNodeArray(int firstSize)
      : count_(0), items_(new Node*[firstSize]), capacity_(0), firstSize_(firstSize) {
    if (items_ != nullptr) capacity_ = firstSize;
  }
  ~DwNodeArray() {
    DeleteAll();
    delete[] items_;
  }
  DwNodeArray(const DwNodeArray&) = delete;
  DwNodeArray& operator=(const DwNodeArray&) = delete;

  int Count() const { return count_; }
  // Null for an index outside 0 to Count() - 1.
  Node* At(int index) const { return index >= 0 && index < count_ ? items_[index] : nullptr; }
  // REQUIRES: 0 <= index < Count(); any other index ends the process, as
  // the owners' public accessors promise.
  Node& Checked(int index) const {
    Node* node = At(index);
    if (node == nullptr) abort();
    return *node;
  }

  // Inserts at the index clamped to 0..Count() and makes `parent` the node's
  // parent; 0, or -1 for a null node or when the array cannot grow.
  int Insert(int index, Node* node, DwMessageComponent* parent) {
    if (node == nullptr) return -1;
    if (count_ == capacity_ && !Grow()) return -1;
    if (index < 0) index = 0;
    if (index > count_) index = count_;
    for (int i = count_; i > index; --i) items_[i] = items_[i - 1];
    items_[index] = node;
    ++count_;
    node->SetParent(parent);
    return 0;
  }

  // The node taken out with a null parent, or null for a bad index.
  Node* Remove(int index) {
    Node* node = At(index);
    if (node == nullptr) return nullptr;
    for (int i = index; i + 1 < count_; ++i) items_[i] = items_[i + 1];
    items_[--count_] = nullptr;
    node->SetParent(nullptr);
    return node;
  }

  void DeleteAll() {
    for (int i = 0; i < count_; ++i) {
      delete items_[i];
      items_[i] = nullptr;
    }
    count_ = 0;
  }

  // Appends a clone of each of the other's nodes; false when one could not
  // be made or added (the clones made so far stay).
  bool AppendClonesOf(const DwNodeArray& other, DwMessageComponent* parent) {
    for (int i = 0; i < other.count_; ++i) {
      Node* copy = static_cast<Node*>(other.items_[i]->Clone());
      if (copy == nullptr) return false;
      if (Insert(count_, copy, parent) != 0) {
        delete copy;
        return false;
      }
    }
    return true;
  }

  // The owners' public list operations: as above, and the owner (the
  // parent of the nodes) is marked modified when the list changed.
  int InsertMarked(int index, Node* node, DwMessageComponent* owner) {
    if (Insert(index, node, owner) != 0) return -1;
    owner->MarkModified();
    return 0;
  }
  Node* RemoveMarked(int index, DwMessageComponent* owner) {
    Node* node = Remove(index);
    if (node != nullptr) owner->MarkModified();
    return node;
  }
  void DeleteAllMarked(DwMessageComponent* owner) {
    DeleteAll();
    owner->MarkModified();
  }

 private:
  // Twice the slots (firstSize_ when there are none); false, with the array
  // unchanged, when the new block cannot be had or its size not counted.
  bool Grow() {
    int size = capacity_ > 0 ? capacity_ : firstSize_;
    if (capacity_ > 0) {
      if (capacity_ > INT32_MAX / 2 ||
          static_cast<uint64_t>(capacity_) * 2 * sizeof(Node*) > SIZE_MAX)
        return false;
      size = capacity_ * 2;
    }
    Node** grown = new Node*[size];
    if (grown == nullptr) return false;
    for (int i = 0; i < count_; ++i) grown[i] = items_[i];
    delete[] items_;
    items_ = grown;
    capacity_ = size;
    return true;
  }

  int count_;
  Node** items_;
  int capacity_;
  int firstSize_;
};

#endif
