// DwMessageComponent, the base of every node of a parsed mail message: the
// message and its body parts, headers, fields and their typed bodies, bodies,
// parameters, addresses and encoded words.
//
// A node holds its text (the string image), a modified flag, a link to the
// node that contains it (the parent, never owned) and the id and name of its
// most derived class. Parse reads the image into the node's fields and
// children; Compose rebuilds the image, but only for a modified node, so a
// node that was not changed gives back exactly the text it was parsed from.
// Changing a node marks it and all its ancestors modified.
//
// A node owns its children and deletes them with itself. Images share their
// bytes with the text they were cut from (DwString views), so a parsed tree
// holds its message text once. Nothing throws: factories and Clone return
// null when memory for the new node cannot be had. One thread at a time.
#ifndef VEXOR_MIME_MESSAGE_COMPONENT_H
#define VEXOR_MIME_MESSAGE_COMPONENT_H

#include <stddef.h>
#include <stdint.h>

#include "dw_string.h"

// The class id of every node class; ClassId reports the most derived one.
enum DwClassId {
  kCidAddress = 1,
  kCidAddressList = 2,
  kCidBody = 3,
  kCidBodyPart = 4,
  kCidDispositionType = 5,
  kCidContentFileType = 5,  // shares the id of the disposition
  kCidMechanism = 6,
  kCidMediaType = 7,
  kCidParameter = 8,
  kCidDateTime = 9,
  kCidEntity = 10,
  kCidField = 11,
  kCidFieldBody = 12,
  kCidGroup = 13,
  kCidHeaders = 14,
  kCidMailbox = 15,
  kCidMailboxList = 16,
  kCidMessage = 17,
  kCidMessageComponent = 18,
  kCidMsgId = 19,
  kCidStamp = 20,
  kCidText = 21,
  kCidEncodedWord = 22,
};

class DwMessageComponent {
 public:
  // No constructor parses: the fields stay empty until Parse.
  DwMessageComponent();
  // Shares the other's image and copies its flag; a copy is always detached.
  DwMessageComponent(const DwMessageComponent& other);
  DwMessageComponent(const DwString& text, DwMessageComponent* parent);
  DwMessageComponent(const char* bytes, size_t length, DwMessageComponent* parent);

  // Releases the image and everything the node owns.
  virtual ~DwMessageComponent();
  // Reads the image into the node's fields and children, replacing what was
  // there; clears the node's own flag first. Never fails.
  virtual void Parse() = 0;
  // A modified node composes its children, rebuilds its image and clears its
  // flag; an unmodified node keeps its image byte for byte.
  virtual void Compose() = 0;
  // A detached heap copy made by the copy constructor, owned by the caller;
  // null when out of memory.
  virtual DwMessageComponent* Clone() const = 0;
  virtual void ReservedHook1();
  virtual void ReservedHook2();

  // Copies the image (shared) and the flag; the parent link stays.
  DwMessageComponent& operator=(const DwMessageComponent& other);

  // The text becomes the image as it stands: the node counts as current
  // (its own flag is cleared, its fields are stale until Parse) and its
  // ancestors are marked, so that their next Compose takes the text in.
  void SetString(const DwString& text);
  // A copy of the C string (null: empty) becomes the image; the ancestors are
  // marked as above, the node's own flag stays as it was.
  void SetString(const char* text);
  // Reflects changes of the fields only after Compose.
  const DwString& GetString() const { return string_; }

  DwMessageComponent* Parent() const { return parent_; }
  // Marks nothing.
  void SetParent(DwMessageComponent* parent) { parent_ = parent; }

  int IsModified() const { return isModified_; }
  // Marks the node, its parent and so on up to the root.
  void MarkModified();

  int ClassId() const { return classId_; }
  const char* ClassName() const { return className_; }
  // The node's own address as a number.
  uintptr_t Identity() const { return reinterpret_cast<uintptr_t>(this); }

 protected:
  DwString string_;
  int isModified_;
  DwMessageComponent* parent_;  // not owned
  // Set by every constructor down the chain, so the last one wins.
  int classId_;
  const char* className_;
};

// The creation hook of the factory of class Node: a program may set one to
// hand out nodes of its own classes; the library never does.
template <class Node>
using DwCreationHook = Node* (*)(const DwString& text, DwMessageComponent* parent);

// What every static factory (DwMessage::NewMessage, DwField::NewField, ...)
// does: the hook's node when a hook is set, else a new unparsed Node made
// from the text and the parent. Null when out of memory.
template <class Node>
Node* newComponent(DwCreationHook<Node> hook, const DwString& text, DwMessageComponent* parent) {
  if (hook != nullptr) return hook(text, parent);
  return new Node(text, parent);
}

// What Clone does for a node that holds a list of children: a copy made by
// Node's copy constructor, or null when out of memory or when the copy
// holds fewer children (counted by `count`) than the original, since a
// child could not be copied.
template <class Node>
DwMessageComponent* cloneWithChildren(const Node& original, int (Node::*count)() const) {
  Node* copy = new Node(original);
  if (copy != nullptr && (copy->*count)() != (original.*count)()) {
    delete copy;
    return nullptr;
  }
  return copy;
}

#endif
