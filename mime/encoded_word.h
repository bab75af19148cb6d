// DwEncodedWord, one word of a DwText: either an RFC 2047 encoded word
// ("=?" charset "?" B or Q "?" text "?=") with its charset, encoding letter,
// encoded and decoded text, or a run of plain words (encoding 0, charset
// "US-ASCII", the decoded text being the run itself).
//
// Parse never fails: a word that is not a complete, decodable encoded word
// is plain text. To make a new encoded word a caller sets the charset, the
// letter and the decoded text; Compose then writes the encoded form, or
// keeps the old text and the word modified when memory runs out.
#ifndef VEXOR_MIME_ENCODED_WORD_H
#define VEXOR_MIME_ENCODED_WORD_H

#include "message_component.h"

class DwEncodedWord : public DwMessageComponent {
 public:
  static DwCreationHook<DwEncodedWord> creationHook;
  // A new unparsed word made from the text, or the hook's node.
  static DwEncodedWord* NewEncodedWord(const DwString& text, DwMessageComponent* parent);

  DwEncodedWord();
  DwEncodedWord(const DwEncodedWord& other);
  DwEncodedWord(const DwString& text, DwMessageComponent* parent);

  ~DwEncodedWord() override;
  // Reads no further than the "?=" of the word; whatever follows it is not
  // examined.
  void Parse() override;
  // With the letter Q or B (either case) the decoded text is encoded and
  // the text becomes the encoded word; with any other letter, the decoded
  // text alone. No length limit is applied.
  void Compose() override;
  DwMessageComponent* Clone() const override;

  // The base assignment and the four fields.
  DwEncodedWord& operator=(const DwEncodedWord& other);

  const DwString& Charset() const { return charset_; }
  // The letter as stored, or 0 for plain text.
  int EncodingType() const { return encoding_; }
  const DwString& EncodedText() const { return encodedText_; }
  const DwString& DecodedText() const { return decodedText_; }
  // Each marks the word modified and stores the field.
  void SetCharset(const DwString& charset);
  void SetEncodingType(int letter);
  void SetEncodedText(const DwString& text);
  void SetDecodedText(const DwString& text);

 private:
  friend class DwText;

  // Plain text: the whole image as decoded text.
  void MakePlain();
  // What Parse gives for text that is no encoded word, for the runs of
  // plain words of a DwText: such a run may begin like an encoded word
  // ("=?utf-8?Q?Hi?=, all") and must not be read as one.
  void ParseAsPlain();

  DwString charset_;
  char encoding_;
  DwString encodedText_;
  DwString decodedText_;
};

#endif
