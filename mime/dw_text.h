// DwText, the typed body of every unstructured header field (Subject,
// Comments, Content-Description, unknown fields): the text as a sequence of
// DwEncodedWord, each an RFC 2047 encoded word or a run of plain words.
//
// The text owns its words; a word handed to an add or insert operation
// belongs to it once the operation returned 0, one taken out by
// RemoveEncodedWordAt belongs to the caller. Parse never fails; when memory
// runs out it keeps the words it could make (the image, which is what a
// field writes back, is untouched). A Compose that runs out keeps the old
// text and the node modified.
#ifndef VEXOR_MIME_DW_TEXT_H
#define VEXOR_MIME_DW_TEXT_H

#include "encoded_word.h"
#include "field_body.h"
#include "node_array.h"

class DwText : public DwFieldBody {
 public:
  static DwCreationHook<DwText> creationHook;
  // A new unparsed text made from the text, or the hook's node.
  static DwText* NewText(const DwString& text, DwMessageComponent* parent);

  DwText();
  // Clones the other's words.
  DwText(const DwText& other);
  DwText(const DwString& text, DwMessageComponent* parent);

  ~DwText() override;
  // Cuts the text at white space; a word longer than 7 bytes that begins
  // with "=?" and ends with "?=" is an encoded word of its own, the plain
  // words between encoded ones form one word, joined by single spaces.
  void Parse() override;
  // Joins the composed words with single spaces and folds the result into
  // lines of at most 75 characters, the first 15 shorter.
  void Compose() override;
  // Null also when a word could not be copied.
  DwMessageComponent* Clone() const override;

  // Replaces the words by clones of the other's, with the field-body
  // assignment; marks the parent modified.
  DwText& operator=(const DwText& other);

  int NumEncodedWords() const { return words_.Count(); }
  // REQUIRES: 0 <= index < NumEncodedWords(); any other index ends the
  // process with abort().
  DwEncodedWord* EncodedWordAt(int index) const;
  // Append or insert (index clamped) and mark the node: 0, or -1 for a null
  // word or when the list cannot grow (the caller keeps it then).
  int AddEncodedWord(DwEncodedWord* word);
  int InsertEncodedWordAt(int index, DwEncodedWord* word);
  // The word detached, with the node marked; null for a bad index.
  DwEncodedWord* RemoveEncodedWordAt(int index);
  void DeleteAllEncodedWords();

 private:
  // Makes, appends and parses one word of Parse (a run of plain words as
  // plain text); false when out of memory.
  bool AddParsedWord(const DwString& text, bool encoded);

  DwNodeArray<DwEncodedWord> words_;
};

#endif
