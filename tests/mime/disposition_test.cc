/*
 * Checks the two classes that find an attachment's file name: DwDispositionType, which reads a
 * type followed by parameters, and DwContentFileType, which takes its whole body as the name.
 * Tables of texts go through Parse and are compared by type, parameter list and Filename, then
 * composed again to show that unchanged text stays as it is. The other tests change, copy or
 * assign objects, often under a MarkRecorder parent that shows whether a change was passed up.
 * Composing that parent clears its mark, so it is done before a step whose own mark is to be
 * checked.
 */
#include <gtest/gtest.h>

#include <string>

#include "body_test_util.h"
#include "codec_test_util.h"
#include "content_file_type.h"
#include "disposition_type.h"

namespace {

// Puts all that a parse yields into one string, such as "2 inline {[name=x.doc]name=x.doc}
// f=x.doc", so that two objects can be compared at once.
std::string describe(DwDispositionType& d) {
  return std::to_string(d.Type()) + " " + str(d.TypeText()) + " {" + parameterList(d) +
         "} f=" + str(d.Filename());
}

TEST(DispositionType, ParsesRealAndBrokenDispositions) {
  // The type matches as a whole word in any letter case, so "attach" and "inlined" are unknown
  // (1), and only a missing type gives 0. Parameters are listed as the raw text in brackets, then
  // attribute and value. The first parameter called name or filename supplies the file name,
  // whichever of the two it is. One with an empty value or an unclosed quote is dropped, and
  // encoded words stay encoded.
  const struct {
    const char* text;
    int type;
    const char* typeText;
    const char* parameters;
    const char* filename;
  } rows[] = {
      {"attachment; filename=\"report 2004.doc\"", 3, "attachment",
       "[filename=\"report 2004.doc\"]filename=report 2004.doc", "report 2004.doc"},
      {"Attachment", 3, "Attachment", "", ""},
      {"inline; name=x.doc", 2, "inline", "[name=x.doc]name=x.doc", "x.doc"},
      {"INLINE", 2, "INLINE", "", ""},
      {"attach", 1, "attach", "", ""},
      {"inlined", 1, "inlined", "", ""},
      {"form-data; name=\"field1\"", 1, "form-data", "[name=\"field1\"]name=field1", "field1"},
      {"", 0, "", "", ""},
      {"attachment; name=x; filename=y", 3, "attachment", "[name=x]name=x|[filename=y]filename=y",
       "x"},
      {"attachment; filename=y; name=x", 3, "attachment", "[filename=y]filename=y|[name=x]name=x",
       "y"},
      {"attachment;\r\n\tfilename=\"=?koi8-r?B?8NLJ18XU?=.doc\";\r\n\tsize=1234", 3, "attachment",
       "[filename=\"=?koi8-r?B?8NLJ18XU?=.doc\"]filename==?koi8-r?B?8NLJ18XU?=.doc|"
       "[size=1234]size=1234",
       "=?koi8-r?B?8NLJ18XU?=.doc"},
      {"(note) attachment (more); FILENAME = a.exe", 3, "attachment",
       "[FILENAME = a.exe]FILENAME=a.exe", "a.exe"},
      {"attachment; filename=", 3, "attachment", "", ""},
      {"attachment; filename=; name=b", 3, "attachment", "[name=b]name=b", "b"},
      {"attachment; filename=\"abc", 3, "attachment", "", ""},
      {"; filename=a", 0, "", "[filename=a]filename=a", "a"},
  };
  for (const auto& r : rows) {
    DwDispositionType d(DwString(r.text), nullptr);
    d.Parse();
    EXPECT_EQ(d.Type(), r.type) << r.text;
    EXPECT_EQ(str(d.TypeText()), r.typeText) << r.text;
    EXPECT_EQ(parameterList(d), r.parameters) << r.text;
    EXPECT_EQ(str(d.Filename()), r.filename) << r.text;
    EXPECT_EQ(d.IsModified(), 0);
    // Comparing the data pointer is stricter than comparing text: Compose on an unmodified object
    // must not even rebuild an equal string.
    const char* before = d.GetString().Data();
    d.Compose();
    EXPECT_EQ(d.GetString().Data(), before);
    expectPrefixesAlike<DwDispositionType>(r.text, describe);
  }
  // A later parse without a name empties the cache.
  DwDispositionType d(DwString("attachment; filename=a"), nullptr);
  d.Parse();
  // This call also fills the cached name, without which the check after the second parse would
  // prove nothing about clearing it.
  EXPECT_EQ(str(d.Filename()), "a");
  d.SetString(DwString("attachment"));
  d.Parse();
  EXPECT_EQ(str(d.Filename()), "");
}

TEST(DispositionType, ChangesComposeInTheLibrarysForm) {
  MarkRecorder field;
  DwDispositionType d(DwString("attachment;\r\n\tsize=10; filename=a.exe"), &field);
  d.Parse();
  ASSERT_EQ(d.SetFilename(DwString("b c.exe")), 0);
  EXPECT_EQ(field.IsModified(), 1);
  // The existing filename parameter takes the new value in place, so the count stays at two and
  // the order is kept.
  EXPECT_EQ(d.NumParameters(), 2);
  d.Compose();
  EXPECT_EQ(str(d.GetString()), "attachment;\r\n  size=10;\r\n  filename=\"b c.exe\"");

  DwDispositionType plain(DwString("inline"), nullptr);
  plain.Parse();
  // Folding is on by default and puts each parameter on a line of its own, as in the result above.
  // Switched off, they are joined by "; " on one line.
  plain.SetFolding(0);
  ASSERT_EQ(plain.SetFilename(DwString("x")), 0);
  EXPECT_EQ(str(plain.Filename()), "x");
  plain.SetType(kDispositionAttachment);
  EXPECT_EQ(str(plain.TypeText()), "attachment");
  plain.Compose();
  EXPECT_EQ(str(plain.GetString()), "attachment; Filename=\"x\"");

  // Text and code follow each other: setting the text works out the code in any letter case, and
  // setting a known code replaces the text.
  plain.SetTypeText(DwString("Inline"));
  EXPECT_EQ(plain.Type(), kDispositionInline);
  plain.SetTypeText(DwString("form-data"));
  EXPECT_EQ(plain.Type(), kDispositionUnknown);
  plain.SetType(kDispositionUnknown);
  EXPECT_EQ(str(plain.TypeText()), "form-data") << "codes without a text keep the text";
  plain.SetTypeText(DwString(""));
  EXPECT_EQ(plain.Type(), kDispositionNull);
  plain.Compose();
  EXPECT_EQ(str(plain.GetString()), "");
  EXPECT_EQ(plain.IsModified(), 1) << "nothing to write without a type";
}

TEST(DispositionType, ListCopiesAndFactory) {
  MarkRecorder field;
  DwDispositionType* d = DwDispositionType::NewDispositionType(
      DwString("attachment; filename=a; size=2"), &field);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->ClassId(), 5);
  EXPECT_STREQ(d->ClassName(), "DwDispositionType");
  EXPECT_EQ(d->NumParameters(), 0) << "not parsed";
  d->Parse();
  // Asks for the name so that the object being copied has already looked it up.
  d->Filename();
  DwDispositionType copy(*d);
  EXPECT_EQ(copy.Type(), kDispositionAttachment);
  EXPECT_EQ(str(copy.TypeText()), "attachment");
  ASSERT_EQ(copy.NumParameters(), 2);
  // A copy owns parameters of its own, and their parent must be the copy, not the source.
  EXPECT_EQ(copy.ParameterAt(1)->Parent(), &copy);
  DwMessageComponent* clone = d->Clone();
  ASSERT_NE(clone, nullptr);
  EXPECT_EQ(static_cast<DwDispositionType*>(clone)->NumParameters(), 2);
  delete clone;

  DwDispositionType target(DwString("inline"), &field);
  field.Compose();
  target = *d;
  // Assignment here counts as a change and marks the parent, unlike a plain parse.
  EXPECT_EQ(field.IsModified(), 1);
  EXPECT_EQ(str(target.Filename()), "a");

  field.Compose();
  // Removal hands the parameter to the caller with its parent cleared. The cached file name must
  // go with it, since only size is left.
  DwParameter* removed = d->RemoveParameterAt(0);
  ASSERT_NE(removed, nullptr);
  EXPECT_EQ(removed->Parent(), nullptr);
  EXPECT_EQ(field.IsModified(), 1);
  EXPECT_EQ(str(d->Filename()), "");
  // A position past the end appends, so with one parameter left the returned one lands at index 1
  // and belongs to the list again.
  EXPECT_EQ(d->InsertParameterAt(5, removed), 0);
  EXPECT_EQ(d->ParameterAt(1), removed);
  EXPECT_EQ(d->AddParameter(nullptr), -1);
  d->DeleteAllParameters();
  EXPECT_EQ(d->NumParameters(), 0);
  // An index out of range ends the process. The death test runs the call in a child process, so d
  // can still be deleted below.
  EXPECT_DEATH(d->ParameterAt(0), "");
  delete d;
}

std::string describeFile(DwContentFileType& c) {
  return parameterList(c) + " f=" + str(c.Filename());
}

TEST(ContentFileType, TheWholeBodyIsTheFileName) {
  // Parse puts "xfilename=" in front of the body and reads that as a single parameter, whose value
  // follows the usual rules and may stop early: an unquoted "my file.exe" gives only "my".
  // Filename therefore returns the body itself, quotes included.
  const struct {
    const char* text;
    const char* parameters;
    const char* filename;
  } rows[] = {
      {"\"my file.exe\"", "[xfilename=\"my file.exe\"]xfilename=my file.exe", "\"my file.exe\""},
      {"my file.exe", "[xfilename=my file.exe]xfilename=my", "my file.exe"},
      {"a.exe", "[xfilename=a.exe]xfilename=a.exe", "a.exe"},
      {"\"open", "[xfilename=\"open]xfilename=", "\"open"},
      {"; a.exe", "[xfilename=; a.exe]xfilename=", "; a.exe"},
  };
  for (const auto& r : rows) {
    DwContentFileType c(DwString(r.text), nullptr);
    c.Parse();
    EXPECT_EQ(parameterList(c), r.parameters) << r.text;
    EXPECT_EQ(str(c.Filename()), r.filename) << r.text;
    ASSERT_EQ(c.NumParameters(), 1);
    EXPECT_EQ(c.ParameterAt(0)->Parent(), &c);
    c.Compose();
    EXPECT_EQ(str(c.GetString()), r.text);
    expectPrefixesAlike<DwContentFileType>(r.text, describeFile);
  }
  DwContentFileType c(DwString("a.exe"), nullptr);
  c.Parse();
  c.SetString(DwString(""));
  c.Parse();
  EXPECT_EQ(c.NumParameters(), 0);
  EXPECT_EQ(str(c.Filename()), "a.exe") << "an empty body leaves the name as it was";
}

TEST(ContentFileType, NamedParametersAndSetFilename) {
  MarkRecorder field;
  DwContentFileType named(DwString("x y"), &field);
  named.Parse();
  // The parameter is parsed before it is added, so its attribute can be found. Its name matches in
  // any letter case and then wins over the body's own "x y".
  DwParameter* name = new DwParameter(DwString("Name=\"real.doc\""), nullptr);
  name->Parse();
  ASSERT_EQ(named.AddParameter(name), 0);
  EXPECT_EQ(field.IsModified(), 1);
  EXPECT_EQ(str(named.Filename()), "real.doc");
  EXPECT_EQ(named.AddParameter(nullptr), -1);

  DwContentFileType* c = DwContentFileType::NewContentFileType(DwString("x y"), &field);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->ClassId(), 5);
  EXPECT_STREQ(c->ClassName(), "DwContentFileType");
  c->Parse();
  field.Compose();
  ASSERT_EQ(c->SetFilename(DwString("new name.doc")), 0);
  EXPECT_EQ(field.IsModified(), 1);
  // One parameter is the xfilename made by Parse, the other the Filename that SetFilename
  // appended.
  ASSERT_EQ(c->NumParameters(), 2);
  EXPECT_EQ(str(c->ParameterAt(1)->Attribute()), "Filename");
  EXPECT_EQ(str(c->Filename()), "new name.doc");
  EXPECT_EQ(str(c->GetString()), "new name.doc") << "the new name is the body's text";
  c->Compose();
  EXPECT_EQ(str(c->GetString()), "new name.doc");
  EXPECT_EQ(c->IsModified(), 0);
  ASSERT_EQ(c->SetFilename(DwString("third.doc")), 0);
  EXPECT_EQ(c->NumParameters(), 2) << "the Filename parameter takes the new name";
  EXPECT_EQ(str(c->Filename()), "third.doc");

  DwContentFileType copy(*c);
  EXPECT_EQ(copy.NumParameters(), 2);
  EXPECT_EQ(str(copy.Filename()), "third.doc");
  DwContentFileType target(DwString("old"), &field);
  target.Parse();
  field.Compose();
  target = *c;
  EXPECT_EQ(field.IsModified(), 1);
  EXPECT_EQ(target.NumParameters(), 2);
  // Assigned parameters must point to their new owner, or later changes to them would mark the
  // wrong object.
  EXPECT_EQ(target.ParameterAt(0)->Parent(), &target);
  DwMessageComponent* clone = c->Clone();
  ASSERT_NE(clone, nullptr);
  delete clone;
  delete c;
}

}  // namespace
