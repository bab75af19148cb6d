/*
 * Carries data between MultipartBodyPart descriptors and the DwBodyPart nodes in the wrapped
 * message's body. Reading copies header and body text out of a node, filling in defaults for
 * absent fields. Writing goes through FillPart, which sets the fields of one node, and AppendPart,
 * which hands a node to the body and settles who deletes it. New nodes are filled while still
 * detached, so a failed fill never has to be undone in the tree.
 */
#include "multipart_message.h"

#include "keyword_tables.h"

MultipartMessage::MultipartMessage() {}

MultipartMessage::MultipartMessage(DwMessage* message) : BasicMessage(message) {}

MultipartMessage::~MultipartMessage() {}

int MultipartMessage::SetAutomaticFields() {
  if (BasicMessage::SetAutomaticFields() != 0) return -1;
  DwHeaders* headers = Headers();
  if (headers == nullptr) return -1;
  DwMediaType& type = headers->ContentType();
  // A reference cannot be null to report a failure, so IsInside is asked before the node is
  // written.
  if (!IsInside(type, *message_)) return -1;
  type.SetType(kTypeMultipart);
  type.SetSubtype(kSubtypeMixed);
  return type.NewBoundary(0);
}

int MultipartMessage::NumberOfParts() const {
  return message_ != nullptr ? message_->Body().NumBodyParts() : 0;
}

void MultipartMessage::BodyPart(int index, MultipartBodyPart& part) const {
  // NumberOfParts is 0 without a message, so this test also keeps message_ from being dereferenced
  // below when it is null.
  if (index < 0 || index >= NumberOfParts()) {
    const DwString empty;
    part.SetTypeStr(empty);
    part.SetSubtypeStr(empty);
    part.SetContentTransferEncodingStr(empty);
    part.SetContentDescription(empty);
    part.SetContentDisposition(empty);
    part.SetBody(empty);
    return;
  }
  DwBodyPart& source = message_->Body().BodyPartAt(index);
  DwHeaders& headers = source.Headers();
  // Cleared up front because the branches below set them only when the matching header exists; a
  // reused descriptor would otherwise keep the names of the part read before.
  part.SetCharset(DwString());
  part.SetFilename(DwString());
  part.SetContentFilename(DwString());
  if (headers.HasContentType()) {
    DwMediaType& type = headers.ContentType();
    part.SetTypeStr(type.TypeText());
    part.SetSubtypeStr(type.SubtypeText());
    part.SetCharset(type.Charset());
    part.SetFilename(type.Filename());
  } else {
    // The defaults go to the descriptor only, and the part stays without the header. Writing the
    // same descriptor back with SetBodyPart turns them into explicit fields, since FillPart writes
    // whatever is not empty.
    part.SetTypeStr(DwString("Text"));
    part.SetSubtypeStr(DwString("Plain"));
  }
  if (headers.HasXContentFile()) part.SetContentFilename(headers.XContentFile().Filename());
  part.SetContentTransferEncodingStr(headers.HasContentTransferEncoding()
                                         ? ImageOf(headers.ContentTransferEncoding())
                                         : DwString("7bit"));
  part.SetContentDescription(headers.HasContentDescription() ? ImageOf(headers.ContentDescription())
                                                             : DwString());
  if (headers.HasContentDisposition()) {
    DwDispositionType& disposition = headers.ContentDisposition();
    part.SetContentDisposition(ImageOf(disposition));
    // A disposition without a file name keeps the one of the Content-Type.
    if (disposition.Filename().Length() > 0) part.SetFilename(disposition.Filename());
  } else {
    part.SetContentDisposition(DwString());
  }
  part.SetBody(ImageOf(source.Body()));
}

int MultipartMessage::SetBodyPart(int index, const MultipartBodyPart& part) {
  if (index < 0 || message_ == nullptr) return -1;
  int count = NumberOfParts();
  if (index < count) return FillPart(message_->Body().BodyPartAt(index), part);
  DwBodyPart* filled = DwBodyPart::NewBodyPart(DwString(), nullptr);
  if (filled == nullptr || FillPart(*filled, part) != 0) {
    delete filled;
    return -1;
  }
  int rc = 0;
  // With 2 parts and index 4 this appends empty parts 2 and 3, so the filled one lands at 4. With
  // index equal to the count it does not run.
  while (rc == 0 && NumberOfParts() < index)
    rc = AppendPart(DwBodyPart::NewBodyPart(DwString(), nullptr));
  if (rc == 0) {
    rc = AppendPart(filled);
  } else {
    // Only for the case where AppendPart never received the node; once called, it deletes the node
    // itself on failure, and a second delete would be fatal.
    delete filled;
  }
  // No empty parts are left behind by a write that failed.
  if (rc != 0) {
    // Removal runs from the end down to the old count, so the parts that were there before keep
    // their places.
    DwBody& body = message_->Body();
    while (body.NumBodyParts() > count) delete body.RemoveBodyPartAt(body.NumBodyParts() - 1);
  }
  return rc;
}

int MultipartMessage::AddBodyPart(const MultipartBodyPart& part) {
  if (message_ == nullptr) return -1;
  DwBodyPart* added = DwBodyPart::NewBodyPart(DwString(), nullptr);
  if (added == nullptr || FillPart(*added, part) != 0) {
    delete added;
    return -1;
  }
  return AppendPart(added);
}

// Uses message_ untested, so callers must have ruled out null. A null part is accepted as a failed
// allocation, which lets the result of NewBodyPart be passed straight in.
int MultipartMessage::AppendPart(DwBodyPart* part) {
  DwBody& body = message_->Body();
  if (part == nullptr || !IsInside(body, *message_) || body.AddBodyPart(part) != 0) {
    delete part;
    return -1;
  }
  return 0;
}

// Membership is checked against the target rather than the message, so this works for detached and
// attached parts alike. An empty descriptor field leaves the header of an existing part as it was.
int MultipartMessage::FillPart(DwBodyPart& target, const MultipartBodyPart& part) {
  DwHeaders& headers = target.Headers();
  if (!IsInside(headers, target)) return -1;
  if (part.TypeStr().Length() > 0 && part.SubtypeStr().Length() > 0) {
    DwMediaType& type = headers.ContentType();
    if (!IsInside(type, target)) return -1;
    type.SetTypeText(part.TypeStr());
    type.SetSubtypeText(part.SubtypeStr());
  }
  if (part.ContentTransferEncodingStr().Length() > 0 &&
      SetNodeText(headers.ContentTransferEncoding(), target, part.ContentTransferEncodingStr()) != 0)
    return -1;
  if (part.ContentDescription().Length() > 0 &&
      SetNodeText(headers.ContentDescription(), target, part.ContentDescription()) != 0)
    return -1;
  if (part.ContentDisposition().Length() > 0 &&
      SetNodeText(headers.ContentDisposition(), target, part.ContentDisposition()) != 0)
    return -1;
  return SetNodeText(target.Body(), target, part.Body());
}
