// DwEntity, a piece of mail made of a header and a body, and its two kinds:
// DwMessage, the entity at the top of a tree or inside a message/* body, and
// DwBodyPart, one part of a multipart body.
//
// An entity owns its headers and its body and deletes them, and so the whole
// tree below it, with itself. Parse splits the image into header text and
// body text (views of the image, nothing copied) and parses both; it never
// fails. Compose of a changed entity writes header, CR LF and body; an
// unchanged one keeps its text. When memory for the headers or the body
// cannot be had, Headers() and Body() return an empty stand-in that belongs
// to no tree, and the entity keeps its text: it is not parsed and not
// rebuilt. A Compose that runs out, here or below, keeps the old text and
// the entity modified, so no entity takes a text that lacks a piece.
#ifndef VEXOR_MIME_ENTITY_H
#define VEXOR_MIME_ENTITY_H

#include <stddef.h>

#include "body.h"
#include "headers.h"

class DwEntity : public DwMessageComponent {
 public:
  // Empty, unparsed headers and body; the text is not parsed.
  DwEntity();
  // Clones of the other's headers and body.
  DwEntity(const DwEntity& other);
  DwEntity(const DwString& text, DwMessageComponent* parent);
  DwEntity(const char* bytes, size_t length, DwMessageComponent* parent);

  ~DwEntity() override;
  // The header ends before the first complete line that is empty (dropped)
  // or holds neither ":" nor "=" and does not begin with SP or HT; without
  // such a line everything is header. Headers are parsed before the body,
  // which reads their Content-Type.
  void Parse() override;
  // headers + CR LF + body, the changed children composed first.
  void Compose() override;

  // Replaces headers and body by clones of the other's and marks the
  // parent modified. A body whose parts would nest deeper than the tree
  // allows here is copied as its text only.
  DwEntity& operator=(const DwEntity& other);

  DwHeaders& Headers() const;
  DwBody& Body() const;

 private:
  // Makes whichever of headers and body is missing, empty.
  void MakeMissingChildren();
  void CopyChildrenOf(const DwEntity& other);

  DwHeaders* headers_;
  DwBody* body_;
};

class DwMessage : public DwEntity {
 public:
  static DwCreationHook<DwMessage> creationHook;
  // A new unparsed message made from the text, or the hook's node.
  static DwMessage* NewMessage(const DwString& text, DwMessageComponent* parent);

  DwMessage();
  DwMessage(const DwMessage& other);
  DwMessage(const DwString& text, DwMessageComponent* parent);
  DwMessage(const char* bytes, size_t length, DwMessageComponent* parent);

  // A deep copy, detached; null when out of memory.
  DwMessageComponent* Clone() const override;
  DwMessage& operator=(const DwMessage& other);
};

class DwBodyPart : public DwEntity {
 public:
  static DwCreationHook<DwBodyPart> creationHook;
  // A new unparsed body part made from the text, or the hook's node.
  static DwBodyPart* NewBodyPart(const DwString& text, DwMessageComponent* parent);

  DwBodyPart();
  DwBodyPart(const DwBodyPart& other);
  DwBodyPart(const DwString& text, DwMessageComponent* parent);

  // A deep copy, detached; null when out of memory.
  DwMessageComponent* Clone() const override;
  DwBodyPart& operator=(const DwBodyPart& other);
};

#endif
