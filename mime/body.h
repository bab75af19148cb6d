// DwBody, the body of an entity. A multipart body is cut at its boundary
// lines into a preamble, body parts and an epilogue; a message/* body holds
// the encapsulated message; any other body is a leaf that keeps its text.
// The boundary and the type are read from the parent entity's Content-Type
// on every Parse and Compose.
//
// The body owns its parts and its message. The add, insert and set
// operations take ownership when they return 0 and leave the node with the
// caller on -1 (null, no memory to grow, or a subtree that would nest deeper
// than the tree allows, see nesting.h); RemoveBodyPartAt hands the part back
// detached, and the caller must delete it. BodyPartAt aborts on a bad index.
// Parse never fails: a body whose parts cannot all be made holds none and
// keeps its text, and a body at the deepest level, or a multipart body
// without a boundary, stays a leaf. A Compose that runs out, here or in a
// part or the message, keeps the old text and the body modified.
#ifndef VEXOR_MIME_BODY_H
#define VEXOR_MIME_BODY_H

#include "message_component.h"
#include "node_array.h"

class DwBodyPart;
class DwMessage;

class DwBody : public DwMessageComponent {
 public:
  static DwCreationHook<DwBody> creationHook;
  // A new unparsed body made from the text, or the hook's node.
  static DwBody* NewBody(const DwString& text, DwMessageComponent* parent);

  DwBody();
  // Clones the other's parts in order (up to the first that cannot be
  // copied) and its message.
  DwBody(const DwBody& other);
  DwBody(const DwString& text, DwMessageComponent* parent);

  ~DwBody() override;
  // Multipart: parts between the delimiter lines, also those hidden after a
  // closing delimiter; a boundary given without its leading hyphens is
  // taken when no regular delimiter follows. Message: one parsed message.
  void Parse() override;
  // Multipart: preamble, each part behind CR LF "--" boundary CR LF, then
  // CR LF "--" boundary "--" CR LF and the epilogue. Message: the composed
  // message. Any other body keeps its text.
  void Compose() override;
  DwMessageComponent* Clone() const override;

  // Replaces parts, message, preamble and epilogue by copies of the
  // other's and marks the parent. Parts or a message that would nest
  // deeper than the tree allows here are left out.
  DwBody& operator=(const DwBody& other);

  int NumBodyParts() const { return parts_.Count(); }
  // REQUIRES: 0 <= index < NumBodyParts(); otherwise abort().
  DwBodyPart& BodyPartAt(int index) const;
  // Append or insert (index clamped) and mark the body: 0, or -1.
  int AddBodyPart(DwBodyPart* part);
  int InsertBodyPartAt(int index, DwBodyPart* part);
  // The part detached, with the body marked; null for a bad index.
  DwBodyPart* RemoveBodyPartAt(int index);
  void DeleteAllBodyParts();

  DwMessage* Message() const { return message_; }
  // Deletes the current message and takes the given one (null allowed),
  // marking the body; the current one itself changes nothing. 0, or -1.
  int SetMessage(DwMessage* message);

  const DwString& Preamble() const { return preamble_; }
  const DwString& Epilogue() const { return epilogue_; }
  // Mark the body modified.
  void SetPreamble(const DwString& text);
  void SetEpilogue(const DwString& text);

 private:
  // The media type code of the parent entity's Content-Type, or 0 when the
  // body has no parent entity or the entity has no Content-Type.
  int ParentType() const;
  void ParseMultipart();
  // Makes, parses and appends the part at [start, end) of the image; false
  // when it could not be had.
  bool AddParsedPart(size_t start, size_t end);
  void CopyChildrenOf(const DwBody& other);
  void ComposeMultipart();

  DwString preamble_;
  DwString epilogue_;
  DwNodeArray<DwBodyPart> parts_;
  DwMessage* message_;
};

#endif
