// DwHeaders, the header block of an entity: its fields in header order,
// found by name or position, and the has-test and accessor of every known
// header.
//
// The headers own their fields. AddField and InsertFieldAt take ownership
// when they return 0; RemoveFieldAt hands the field back detached, and the
// caller must delete it. FieldAt aborts on a bad index. An accessor returns the typed body of
// the first field of its name and adds that field, empty, when it is
// missing; it never returns null: when memory runs out it returns an empty
// stand-in that belongs to no tree. Parse never fails: when a field cannot
// be made or kept, the headers hold no fields and keep their text. A Compose
// that runs out, also in a field, keeps the old text and the headers
// modified.
#ifndef VEXOR_MIME_HEADERS_H
#define VEXOR_MIME_HEADERS_H

#include "address_list.h"
#include "content_file_type.h"
#include "date_time.h"
#include "disposition_type.h"
#include "dw_text.h"
#include "field.h"
#include "mailbox.h"
#include "mailbox_list.h"
#include "mechanism.h"
#include "media_type.h"
#include "msg_id.h"
#include "node_array.h"
#include "spare_node.h"
#include "stamp.h"

class DwHeaders : public DwMessageComponent {
 public:
  static DwCreationHook<DwHeaders> creationHook;
  // New unparsed headers made from the text, or the hook's node.
  static DwHeaders* NewHeaders(const DwString& text, DwMessageComponent* parent);

  DwHeaders();
  // Clones the other's fields in order, up to the first that cannot be
  // copied.
  DwHeaders(const DwHeaders& other);
  DwHeaders(const DwString& text, DwMessageComponent* parent);

  ~DwHeaders() override;
  // One field per line and its continuation lines (an LF followed by SP or
  // HT does not end a field); each keeps its exact text as its image.
  void Parse() override;
  // The composed fields one after the other, nothing in between.
  void Compose() override;
  DwMessageComponent* Clone() const override;

  // Replaces the fields by clones of the other's and marks the parent.
  DwHeaders& operator=(const DwHeaders& other);

  int NumFields() const { return fields_.Count(); }
  // REQUIRES: 0 <= index < NumFields(); otherwise abort().
  DwField& FieldAt(int index) const;
  // Appends or inserts (index clamped to 0..NumFields()) and marks the
  // headers: 0, or -1 for a null field (ignored) or one that cannot be
  // added for want of memory, which stays the caller's.
  int AddField(DwField* field);
  int InsertFieldAt(int index, DwField* field);
  // The field detached, with the headers marked; null for a bad index.
  DwField* RemoveFieldAt(int index);
  void DeleteAllFields();

  // The first field of that name, case ignored; null if none (also for a
  // null name).
  DwField* FindField(const char* name) const;
  DwField* FindField(const DwString& name) const;
  int HasField(const char* name) const { return FindField(name) != nullptr; }
  int HasField(const DwString& name) const { return FindField(name) != nullptr; }
  // The typed body of the first field of that name, made (and the field
  // added) when missing.
  DwFieldBody& FieldBody(const char* name);

  int HasBcc() const { return HasField("bcc"); }
  DwAddressList& Bcc() { return TypedBody<DwAddressList>("Bcc"); }
  int HasCc() const { return HasField("cc"); }
  DwAddressList& Cc() { return TypedBody<DwAddressList>("Cc"); }
  int HasComments() const { return HasField("comments"); }
  DwText& Comments() { return TypedBody<DwText>("Comments"); }
  int HasDate() const { return HasField("date"); }
  DwDateTime& Date() { return TypedBody<DwDateTime>("Date"); }
  int HasEncrypted() const { return HasField("encrypted"); }
  DwText& Encrypted() { return TypedBody<DwText>("Encrypted"); }
  int HasFrom() const { return HasField("from"); }
  DwMailboxList& From() { return TypedBody<DwMailboxList>("From"); }
  int HasInReplyTo() const { return HasField("in-reply-to"); }
  DwText& InReplyTo() { return TypedBody<DwText>("In-Reply-To"); }
  int HasKeywords() const { return HasField("keywords"); }
  DwText& Keywords() { return TypedBody<DwText>("Keywords"); }
  int HasMessageId() const { return HasField("message-id"); }
  DwMsgId& MessageId() { return TypedBody<DwMsgId>("Message-Id"); }
  int HasReceived() const { return HasField("received"); }
  DwStamp& Received() { return TypedBody<DwStamp>("Received"); }
  int HasReferences() const { return HasField("references"); }
  DwText& References() { return TypedBody<DwText>("References"); }
  int HasReplyTo() const { return HasField("reply-to"); }
  DwAddressList& ReplyTo() { return TypedBody<DwAddressList>("Reply-To"); }
  int HasResentBcc() const { return HasField("resent-bcc"); }
  DwAddressList& ResentBcc() { return TypedBody<DwAddressList>("Resent-Bcc"); }
  int HasResentCc() const { return HasField("resent-cc"); }
  DwAddressList& ResentCc() { return TypedBody<DwAddressList>("Resent-Cc"); }
  int HasResentDate() const { return HasField("resent-date"); }
  DwDateTime& ResentDate() { return TypedBody<DwDateTime>("Resent-Date"); }
  int HasResentFrom() const { return HasField("resent-from"); }
  DwMailboxList& ResentFrom() { return TypedBody<DwMailboxList>("Resent-From"); }
  int HasResentMessageId() const { return HasField("resent-message-id"); }
  DwMsgId& ResentMessageId() { return TypedBody<DwMsgId>("Resent-Message-Id"); }
  int HasResentReplyTo() const { return HasField("resent-reply-to"); }
  DwAddressList& ResentReplyTo() { return TypedBody<DwAddressList>("Resent-Reply-To"); }
  int HasResentSender() const { return HasField("resent-sender"); }
  DwMailbox& ResentSender() { return TypedBody<DwMailbox>("Resent-Sender"); }
  int HasResentTo() const { return HasField("resent-to"); }
  DwText& ResentTo() { return TypedBody<DwText>("Resent-To"); }
  int HasReturnPath() const { return HasField("return-path"); }
  DwMailbox& ReturnPath() { return TypedBody<DwMailbox>("Return-Path"); }
  int HasSender() const { return HasField("sender"); }
  DwMailbox& Sender() { return TypedBody<DwMailbox>("Sender"); }
  int HasSubject() const { return HasField("subject"); }
  DwText& Subject() { return TypedBody<DwText>("Subject"); }
  int HasTo() const { return HasField("to"); }
  DwAddressList& To() { return TypedBody<DwAddressList>("To"); }
  int HasApproved() const { return HasField("approved"); }
  DwText& Approved() { return TypedBody<DwText>("Approved"); }
  int HasControl() const { return HasField("control"); }
  DwText& Control() { return TypedBody<DwText>("Control"); }
  int HasDistribution() const { return HasField("distribution"); }
  DwText& Distribution() { return TypedBody<DwText>("Distribution"); }
  int HasExpires() const { return HasField("expires"); }
  DwText& Expires() { return TypedBody<DwText>("Expires"); }
  int HasFollowupTo() const { return HasField("followup-to"); }
  DwText& FollowupTo() { return TypedBody<DwText>("followup-to"); }
  int HasLines() const { return HasField("lines"); }
  DwText& Lines() { return TypedBody<DwText>("Lines"); }
  int HasNewsgroups() const { return HasField("newsgroups"); }
  DwText& Newsgroups() { return TypedBody<DwText>("Newsgroups"); }
  int HasOrganization() const { return HasField("organization"); }
  DwText& Organization() { return TypedBody<DwText>("Organization"); }
  int HasPath() const { return HasField("path"); }
  DwText& Path() { return TypedBody<DwText>("Path"); }
  int HasSummary() const { return HasField("summary"); }
  DwText& Summary() { return TypedBody<DwText>("Summary"); }
  int HasXref() const { return HasField("xref"); }
  DwText& Xref() { return TypedBody<DwText>("Xref"); }
  int HasContentDescription() const { return HasField("content-description"); }
  DwText& ContentDescription() { return TypedBody<DwText>("Content-Description"); }
  int HasContentId() const { return HasField("content-id"); }
  DwMsgId& ContentId() { return TypedBody<DwMsgId>("Content-Id"); }
  int HasContentTransferEncoding() const { return HasField("content-transfer-encoding"); }
  DwMechanism& ContentTransferEncoding() { return TypedBody<DwMechanism>("Content-Transfer-Encoding"); }
  int HasTransferEncoding() const { return HasField("content-transfer-encoding"); }
  DwMechanism& TransferEncoding() { return TypedBody<DwMechanism>("Content-Transfer-Encoding"); }
  int HasContentType() const { return HasField("content-type"); }
  DwMediaType& ContentType() { return TypedBody<DwMediaType>("Content-Type"); }
  int HasMimeVersion() const { return HasField("mime-version"); }
  DwText& MimeVersion() { return TypedBody<DwText>("MIME-Version"); }
  int HasContentDisposition() const { return HasField("content-disposition"); }
  DwDispositionType& ContentDisposition() { return TypedBody<DwDispositionType>("Content-Disposition"); }
  int HasXContentFile() const { return HasField("x-content-file"); }
  DwContentFileType& XContentFile() { return TypedBody<DwContentFileType>("X-Content-File"); }

 private:
  // The field of that name (added when missing) and its typed body, made
  // anew when it has none or one that `fits` refuses; null when memory for
  // them cannot be had.
  DwFieldBody* FindOrMakeBody(const char* name, bool (*fits)(const DwFieldBody&));

  template <class Body>
  static bool isA(const DwFieldBody& body) {
    return dynamic_cast<const Body*>(&body) != nullptr;
  }
  template <class Body>
  Body& TypedBody(const char* name) {
    DwFieldBody* body = FindOrMakeBody(name, isA<Body>);
    return body != nullptr ? static_cast<Body&>(*body) : emptySpareNode<Body>();
  }

  DwNodeArray<DwField> fields_;
};

#endif
