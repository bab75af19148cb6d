// DwFieldBody, the abstract base of every typed header field body (media
// type, transfer encoding, disposition, X-Content-File, text, addresses,
// dates, message ids, stamps). The field that owns a body is its parent.
//
// It adds the folding flag that the list-valued bodies obey when they
// compose (on: a folded line break between items; off: a plain separator),
// and a line offset that nothing in the library reads.
#ifndef VEXOR_MIME_FIELD_BODY_H
#define VEXOR_MIME_FIELD_BODY_H

#include "message_component.h"

class DwFieldBody : public DwMessageComponent {
 public:
  // Line offset 0, folding on.
  DwFieldBody();
  DwFieldBody(const DwString& text, DwMessageComponent* parent);
  // Copies both the line offset and the folding flag.
  DwFieldBody(const DwFieldBody& other);

  // The base assignment and the line offset; the folding flag stays.
  DwFieldBody& operator=(const DwFieldBody& other);

  void SetLineOffset(int offset) { lineOffset_ = offset; }
  void SetFolding(int folding) { folding_ = folding; }
  int IsFolding() const { return folding_; }

 protected:
  int lineOffset_;
  int folding_;
};

#endif
