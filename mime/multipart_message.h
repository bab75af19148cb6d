// MultipartMessage, a BasicMessage whose body is multipart: its parts read
// and written as MultipartBodyPart descriptors.
//
// The wrapper owns its message as BasicMessage does; the parts it adds
// belong to the message's body. Operations that write return 0, or -1 when
// memory for a part, a header or a body could not be had: then no part is
// added, and a part that existed keeps what was written before the
// failure. Nothing throws.
#ifndef VEXOR_MIME_MULTIPART_MESSAGE_H
#define VEXOR_MIME_MULTIPART_MESSAGE_H

#include "basic_message.h"
#include "multipart_body_part.h"

class MultipartMessage : public BasicMessage {
 public:
  MultipartMessage();
  // Takes the message, as BasicMessage does.
  explicit MultipartMessage(DwMessage* message);
  ~MultipartMessage() override;

  // The base fields, then multipart/mixed with a new boundary.
  int SetAutomaticFields() override;

  int NumberOfParts() const;
  // Fills the descriptor from part index. For an index out of range only
  // type, subtype, transfer encoding, description, disposition and body
  // text are emptied.
  void BodyPart(int index, MultipartBodyPart& part) const;
  // Fills part index from the descriptor, first appending empty parts up to
  // it when the index is at or past the count; a negative index writes
  // nothing and gives -1.
  int SetBodyPart(int index, const MultipartBodyPart& part);
  // Appends a new part filled from the descriptor. Type and subtype are
  // written only when both are set, encoding, description and disposition
  // only when set; charset and file names are not written; the body always.
  int AddBodyPart(const MultipartBodyPart& part);

 private:
  static int FillPart(DwBodyPart& target, const MultipartBodyPart& part);
  // Appends the part (null: none), which is deleted when it cannot be
  // added; 0 or -1.
  int AppendPart(DwBodyPart* part);
};

#endif
