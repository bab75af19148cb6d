/*
 * Checks DwMediaType, the body of Content-Type, and the DwParameter objects it owns. Parse splits
 * the text into type, subtype and a parameter list; Boundary, Charset, Name and Filename are then
 * looked up in that list, and Name at least keeps what it found in a cache. Setters change the
 * list and mark the body and its parent, and Compose writes the text again only after a change.
 * Creation hooks replace the factories for a while to imitate failures. The boundary test also
 * depends on the clock and on the global id counter.
 */
#include "media_type.h"

#include <gtest/gtest.h>
#include <time.h>

#include <string>

#include "body_test_util.h"
#include "codec_test_util.h"
#include "id_sources.h"
#include "keyword_tables.h"

namespace {

// Puts the codes, texts, parameters and looked-up values into one string, so two parses can be
// compared at once. It takes a non-const reference because some of the getters may fill caches.
std::string describe(DwMediaType& m) {
  return std::to_string(m.Type()) + "/" + std::to_string(m.Subtype()) + " " + str(m.TypeText()) +
         "/" + str(m.SubtypeText()) + " {" + parameterList(m) + "} b=" + str(m.Boundary()) +
         " c=" + str(m.Charset()) + " n=" + str(m.Name()) + " f=" + str(m.Filename());
}

// The parameters column holds one entry per parameter, joined by "|": the raw text in brackets,
// then attribute=value. Filename is the value of the first parameter called either name or
// filename, so "name=x.pdf; filename=y.pdf" gives x.pdf and the reverse order gives y.pdf.
struct MediaTypeRow {
  const char* text;
  int type;
  int subtype;
  const char* typeText;
  const char* subtypeText;
  const char* parameters;
  const char* boundary;
  const char* charset;
  const char* name;
  const char* filename;
};

// Content-Type bodies as mailers write them, and broken ones.
const MediaTypeRow kMediaTypes[] = {
    {"text/plain; charset=us-ascii", 2, 10, "text", "plain", "[charset=us-ascii]charset=us-ascii",
     "", "us-ascii", "", ""},
    {"text/html; charset=\"iso-8859-1\"", 2, 13, "text", "html",
     "[charset=\"iso-8859-1\"]charset=iso-8859-1", "", "iso-8859-1", "", ""},
    {"multipart/mixed;\r\n\tboundary=\"----=_NextPart_000_0007_01C4C0A1.2F3E4D50\"", 3, 20,
     "multipart", "mixed",
     "[boundary=\"----=_NextPart_000_0007_01C4C0A1.2F3E4D50\"]"
     "boundary=----=_NextPart_000_0007_01C4C0A1.2F3E4D50",
     "----=_NextPart_000_0007_01C4C0A1.2F3E4D50", "", "", ""},
    {"Multipart/Mixed; boundary='abc'", 3, 20, "Multipart", "Mixed", "[boundary='abc']boundary=abc",
     "abc", "", "", ""},
    {"application/octet-stream; name='a.exe'", 5, 51, "application", "octet-stream",
     "[name='a.exe']name='a.exe'", "", "", "'a.exe'", "'a.exe'"},
    {"TEXT/PLAIN;CHARSET=US-ASCII", 2, 10, "TEXT", "PLAIN", "[CHARSET=US-ASCII]CHARSET=US-ASCII",
     "", "US-ASCII", "", ""},
    {"text/plain (body text) ; (note) charset = \"utf-8\" (end)", 2, 10, "text", "plain",
     "[charset = \"utf-8\" ]charset=utf-8", "", "utf-8", "", ""},
    {"message/rfc822", 4, 40, "message", "rfc822", "", "", "", "", ""},
    {"text", 2, 0, "text", "", "", "", "", "", ""},
    {"", 0, 0, "", "", "", "", "", "", ""},
    {"image/gif; name=\"a b.gif\"; x-mac-type=\"47494646\"", 6, 61, "image", "gif",
     "[name=\"a b.gif\"]name=a b.gif|[x-mac-type=\"47494646\"]x-mac-type=47494646", "", "",
     "a b.gif", "a b.gif"},
    {"application/pdf; name=x.pdf; filename=y.pdf", 5, 1, "application", "pdf",
     "[name=x.pdf]name=x.pdf|[filename=y.pdf]filename=y.pdf", "", "", "x.pdf", "x.pdf"},
    {"application/pdf; filename=y.pdf; name=x.pdf", 5, 1, "application", "pdf",
     "[filename=y.pdf]filename=y.pdf|[name=x.pdf]name=x.pdf", "", "", "x.pdf", "y.pdf"},
    {"multipart/related; type=\"text/html\"; boundary=simple", 3, 24, "multipart", "related",
     "[type=\"text/html\"]type=text/html|[boundary=simple]boundary=simple", "simple", "", "", ""},
    {"multipart/signed; protocol=\"application/pgp-signature\"; micalg=pgp-sha1; "
     "boundary=\"=-Xq9d\"",
     3, 25, "multipart", "signed",
     "[protocol=\"application/pgp-signature\"]protocol=application/pgp-signature|"
     "[micalg=pgp-sha1]micalg=pgp-sha1|[boundary=\"=-Xq9d\"]boundary==-Xq9d",
     "=-Xq9d", "", "", ""},
    {"application/octet-stream; name=\"=?koi8-r?B?8NLJ18XU?=\"", 5, 51, "application",
     "octet-stream", "[name=\"=?koi8-r?B?8NLJ18XU?=\"]name==?koi8-r?B?8NLJ18XU?=", "", "",
     "=?koi8-r?B?8NLJ18XU?=", "=?koi8-r?B?8NLJ18XU?="},
    {"text/plain; charset=\"a\\\"b\"", 2, 10, "text", "plain", "[charset=\"a\\\"b\"]charset=a\\\"b",
     "", "a\\\"b", "", ""},
    // Empty and missing boundaries read as empty, so that no body is split
    // at every line that begins with two hyphens.
    {"multipart/mixed; boundary=\"\"", 3, 20, "multipart", "mixed", "[boundary=\"\"]boundary=", "",
     "", "", ""},
    {"multipart/mixed; boundary=''", 3, 20, "multipart", "mixed", "[boundary='']boundary=", "", "",
     "", ""},
    {"multipart/mixed; boundary", 3, 20, "multipart", "mixed", "", "", "", "", ""},
    {"multipart/mixed; boundary=", 3, 20, "multipart", "mixed", "", "", "", "", ""},
    {"multipart/mixed; boundary=; name=x", 3, 20, "multipart", "mixed", "[name=x]name=x", "", "",
     "x", "x"},
    {"multipart/mixed; boundary=\"unterminated", 3, 20, "multipart", "mixed", "", "", "", "", ""},
    {"multipart/mixed; boundary=\"abc\" (open comment", 3, 20, "multipart", "mixed",
     "[boundary=\"abc\" ]boundary=abc", "abc", "", "", ""},
    // An unquoted value ends at its first tspecial, as tspecials must be
    // quoted.
    {"multipart/mixed; boundary=----=_Part_1", 3, 20, "multipart", "mixed",
     "[boundary=----]boundary=----", "----", "", "", ""},
    // Garbage: a ";" always starts the next parameter.
    {";;; = ; charset=koi8-r", 0, 0, "", "", "[charset=koi8-r]charset=koi8-r", "", "koi8-r", "", ""},
    {"text/; charset=x", 2, 0, "text", "", "[charset=x]charset=x", "", "x", "", ""},
    {"text; charset=x", 2, 0, "text", "", "[charset=x]charset=x", "", "x", "", ""},
    {"/plain", 1, 0, "plain", "", "", "", "", "", ""},
    {"text/plain; a b=c; =d; e", 2, 10, "text", "plain", "[a b=c]a=c", "", "", "", ""},
    {"(unterminated comment", 0, 0, "", "", "", "", "", "", ""},
};

// Parameters that lack a value or a closing quote are dropped from the list, but the type, the
// subtype and the other parameters are still read.
TEST(MediaType, ParsesRealAndBrokenContentTypes) {
  for (const MediaTypeRow& r : kMediaTypes) {
    DwMediaType m(DwString(r.text), nullptr);
    m.Parse();
    EXPECT_EQ(m.Type(), r.type) << r.text;
    EXPECT_EQ(m.Subtype(), r.subtype) << r.text;
    EXPECT_EQ(str(m.TypeText()), r.typeText) << r.text;
    EXPECT_EQ(str(m.SubtypeText()), r.subtypeText) << r.text;
    EXPECT_EQ(parameterList(m), r.parameters) << r.text;
    EXPECT_EQ(str(m.Boundary()), r.boundary) << r.text;
    EXPECT_EQ(str(m.Charset()), r.charset) << r.text;
    EXPECT_EQ(str(m.Name()), r.name) << r.text;
    EXPECT_EQ(str(m.Filename()), r.filename) << r.text;
    // A parameter reports its changes through its parent, so one made by Parse must already point
    // at this body.
    for (int i = 0; i < m.NumParameters(); ++i) EXPECT_EQ(m.ParameterAt(i)->Parent(), &m);
    EXPECT_EQ(m.IsModified(), 0);
    // Composing what was not changed keeps the very text.
    const char* before = m.GetString().Data();
    m.Compose();
    // Equal pointers show that the buffer itself was kept, which a comparison of the contents
    // could not tell from a fresh copy.
    EXPECT_EQ(m.GetString().Data(), before) << r.text;
    EXPECT_EQ(str(m.GetString()), r.text);
  }
}

TEST(MediaType, EveryPrefixParsesInsideItsText) {
  // The whole description is compared, so a prefix must agree in codes, parameters and looked-up
  // values alike.
  for (const MediaTypeRow& r : kMediaTypes) expectPrefixesAlike<DwMediaType>(r.text, describe);
  // Cut inside a quoted boundary, the parameter is incomplete and gone.
  const std::string text = "multipart/mixed; boundary=\"xyz\"";
  // Starts just behind the opening quote and stops before the closing one, so the four cuts hold
  // the quote followed by none to three letters of "xyz".
  for (size_t n = text.find('"') + 1; n < text.size(); ++n) {
    DwMediaType m(dw(text.substr(0, n)), nullptr);
    m.Parse();
    EXPECT_EQ(str(m.Boundary()), "") << n;
    EXPECT_EQ(m.NumParameters(), 0) << n;
  }
}

// The values are read once so that anything cached is filled. The second text has no parameters,
// so a cache that outlived Parse would still return "x" or "b".
TEST(MediaType, CachesFollowTheParametersOfTheLatestParse) {
  DwMediaType m(DwString("text/plain; name=x; charset=a; boundary=b"), nullptr);
  m.Parse();
  EXPECT_EQ(str(m.Filename()), "x");
  EXPECT_EQ(str(m.Boundary()), "b");
  m.SetString(DwString("text/plain"));
  m.Parse();
  EXPECT_EQ(str(m.Filename()), "");
  EXPECT_EQ(str(m.Name()), "");
  EXPECT_EQ(str(m.Charset()), "");
  EXPECT_EQ(str(m.Boundary()), "");
  EXPECT_EQ(m.NumParameters(), 0);
}

// Only the type is replaced. The parameter keeps its raw text "a = b" with the blanks, while the
// separator is written anew: a line break and two blanks when folding, one blank when not.
TEST(MediaType, ChangedTypeKeepsTheParametersText) {
  for (int folding : {1, 0}) {
    DwMediaType m(DwString("text/plain;a = b"), nullptr);
    m.SetFolding(folding);
    m.Parse();
    // Setting the text also updates the numeric code, so the two cannot drift apart.
    m.SetTypeText(DwString("image"));
    EXPECT_EQ(m.Type(), kTypeImage);
    EXPECT_EQ(m.IsModified(), 1);
    m.Compose();
    EXPECT_EQ(str(m.GetString()), folding ? "image/plain;\r\n  a = b" : "image/plain; a = b");
    EXPECT_EQ(m.IsModified(), 0);
  }
}

TEST(MediaType, SettersWriteTheirFormAndMarkTheParents) {
  MarkRecorder field;
  DwMediaType m(DwString("multipart/related; type=\"text/html\"; boundary=simple"), &field);
  m.Parse();
  EXPECT_EQ(field.IsModified(), 0) << "Parse marks nothing";
  // Replaces the value of the boundary parameter already present, so the count stays at 2.
  ASSERT_EQ(m.SetBoundary(DwString("new")), 0);
  EXPECT_EQ(field.IsModified(), 1);
  EXPECT_EQ(m.NumParameters(), 2);
  EXPECT_EQ(str(m.Boundary()), "new");
  m.Compose();
  // Only the changed parameter is rewritten in quotes; the type parameter goes out with its own
  // text.
  EXPECT_EQ(str(m.GetString()), "multipart/related;\r\n  type=\"text/html\";\r\n  boundary=\"new\"");

  DwMediaType plain(DwString("application/octet-stream"), nullptr);
  plain.Parse();
  // There is no name parameter yet, so this adds one. Filename follows it, because a name also
  // counts as a file name.
  ASSERT_EQ(plain.SetName(DwString("a b.exe")), 0);
  EXPECT_EQ(str(plain.Name()), "a b.exe");
  EXPECT_EQ(str(plain.Filename()), "a b.exe");
  plain.SetFolding(0);
  plain.Compose();
  EXPECT_EQ(str(plain.GetString()), "application/octet-stream; name=\"a b.exe\"");

  // Setting a code writes the spelling of the keyword table, while setting a text keeps the given
  // spelling and looks up the code, so "MIXED" stays in capitals in the result.
  DwMediaType codes;
  codes.SetType(kTypeMultipart);
  codes.SetSubtype(kSubtypeAlternative);
  EXPECT_EQ(str(codes.TypeText()), "Multipart");
  EXPECT_EQ(str(codes.SubtypeText()), "Alternative");
  codes.SetSubtypeText(DwString("MIXED"));
  EXPECT_EQ(codes.Subtype(), kSubtypeMixed);
  codes.Compose();
  EXPECT_EQ(str(codes.GetString()), "Multipart/MIXED");
}

// Without a subtype there is no valid text to write. Compose then leaves the text empty and the
// modified flag set, so a later Compose can finish the work once the subtype is there.
TEST(MediaType, ComposeNeedsBothTexts) {
  DwMediaType m(DwString("text"), nullptr);
  m.Parse();
  ASSERT_EQ(m.SetBoundary(DwString("x")), 0);
  m.Compose();
  EXPECT_EQ(str(m.GetString()), "");
  EXPECT_EQ(m.IsModified(), 1);
  m.SetSubtypeText(DwString("plain"));
  m.Compose();
  EXPECT_EQ(str(m.GetString()), "text/plain;\r\n  boundary=\"x\"");
  EXPECT_EQ(m.IsModified(), 0);
}

TEST(MediaType, ParameterListOperations) {
  MarkRecorder field;
  DwMediaType m(DwString(), &field);
  // A null parameter is refused before anything changes, so the parent is not marked.
  EXPECT_EQ(m.AddParameter(nullptr), -1);
  EXPECT_EQ(field.IsModified(), 0);
  // Past the first ten slots, several times over.
  DwParameter* made[25];
  for (int i = 0; i < 25; ++i) {
    made[i] = new DwParameter(dw("p" + std::to_string(i) + "=v"), nullptr);
    made[i]->Parse();
    // The list takes over the parameter and sets its parent, which was null until now.
    ASSERT_EQ(m.AddParameter(made[i]), 0);
  }
  EXPECT_EQ(field.IsModified(), 1);
  ASSERT_EQ(m.NumParameters(), 25);
  for (int i = 0; i < 25; ++i) {
    EXPECT_EQ(m.ParameterAt(i), made[i]);
    EXPECT_EQ(made[i]->Parent(), &m);
  }
  DwParameter* front = new DwParameter();
  DwParameter* back = new DwParameter();
  // Insertion clamps the position, -3 to the front and 1000 to the end. With the 25 already there,
  // the last index becomes 26.
  ASSERT_EQ(m.InsertParameterAt(-3, front), 0);
  ASSERT_EQ(m.InsertParameterAt(1000, back), 0);
  EXPECT_EQ(m.ParameterAt(0), front);
  EXPECT_EQ(m.ParameterAt(26), back);

  field.Compose();
  m.Compose();
  // The new front moved the first parameter to index 1. Removing it clears its parent and hands it
  // to the caller, who deletes it below.
  DwParameter* removed = m.RemoveParameterAt(1);
  ASSERT_EQ(removed, made[0]);
  EXPECT_EQ(removed->Parent(), nullptr);
  EXPECT_EQ(m.IsModified(), 1);
  EXPECT_EQ(field.IsModified(), 1);
  EXPECT_EQ(m.ParameterAt(1), made[1]);
  EXPECT_EQ(m.NumParameters(), 26);
  delete removed;
  // After the removal 26 parameters are left, so 26 is one past the last index; removal answers
  // null there.
  EXPECT_EQ(m.RemoveParameterAt(26), nullptr);
  EXPECT_EQ(m.RemoveParameterAt(-1), nullptr);

  // Deletes the parameters too, so the pointers in made, front and back must not be used from here
  // on.
  m.DeleteAllParameters();
  EXPECT_EQ(m.NumParameters(), 0);
  // ParameterAt does not answer a bad index with null as removal does; it ends the process.
  EXPECT_DEATH(m.ParameterAt(0), "");
  EXPECT_DEATH(m.ParameterAt(-1), "");
}

TEST(MediaType, CopiesCloneTheParameters) {
  MarkRecorder field;
  DwMediaType m(DwString("multipart/mixed; boundary=b; name=n"), &field);
  m.Parse();
  m.SetFolding(0);
  m.Name();  // fills the name cache, which a copy does not take
  // A copy starts without a parent but takes the folding flag, and it owns clones of the
  // parameters whose parent is the copy.
  DwMediaType copy(m);
  EXPECT_EQ(copy.Parent(), nullptr);
  EXPECT_EQ(copy.Type(), kTypeMultipart);
  EXPECT_EQ(copy.Subtype(), kSubtypeMixed);
  EXPECT_EQ(str(copy.SubtypeText()), "mixed");
  EXPECT_EQ(copy.IsFolding(), 0);
  ASSERT_EQ(copy.NumParameters(), 2);
  EXPECT_NE(copy.ParameterAt(0), m.ParameterAt(0));
  EXPECT_EQ(copy.ParameterAt(0)->Parent(), &copy);
  EXPECT_EQ(str(copy.ParameterAt(1)->Value()), "n");

  DwMessageComponent* clone = m.Clone();
  ASSERT_NE(clone, nullptr);
  EXPECT_EQ(clone->ClassId(), kCidMediaType);
  EXPECT_STREQ(clone->ClassName(), "DwMediaType");
  EXPECT_EQ(static_cast<DwMediaType*>(clone)->NumParameters(), 2);
  delete clone;

  DwMediaType target(DwString("text/plain; a=1; b=2; c=3"), &field);
  target.Parse();
  // Clears the recorder, so the mark checked below can only come from the assignment.
  field.Compose();
  // The target had three parameters and ends with two, so the old ones are replaced and not
  // merged. It keeps its own parent and folding flag.
  target = m;
  EXPECT_EQ(field.IsModified(), 1) << "assignment marks the parent";
  EXPECT_EQ(target.Parent(), &field);
  EXPECT_EQ(target.IsFolding(), 1) << "assignment keeps the folding flag";
  EXPECT_EQ(str(target.GetString()), "multipart/mixed; boundary=b; name=n");
  ASSERT_EQ(target.NumParameters(), 2);
  EXPECT_EQ(target.ParameterAt(1)->Parent(), &target);
  EXPECT_EQ(str(target.Boundary()), "b");
}

// A parameter that cannot be copied, as when memory runs out.
class UncopyableParameter : public DwParameter {
 public:
  UncopyableParameter(const DwString& text, DwMessageComponent* parent)
      : DwParameter(text, parent) {}
  // Null is how a Clone reports failure, which lets the test reach the error path without using up
  // memory.
  DwMessageComponent* Clone() const override { return nullptr; }
};

// Has the signature of the parameter hook, so Parse builds its list out of these objects.
DwParameter* makeUncopyable(const DwString& text, DwMessageComponent* parent) {
  return new UncopyableParameter(text, parent);
}

// Imitates a factory that cannot allocate.
DwParameter* makeNothing(const DwString&, DwMessageComponent*) { return nullptr; }

TEST(MediaType, FailedParametersAreReportedNotHidden) {
  DwMediaType m(DwString("text/plain; a=1; b=2"), nullptr);
  {
    // The hook is needed only while Parse creates the parameters. They remain uncopyable after the
    // scope ends.
    HookScope<DwParameter> hook(DwParameter::creationHook, makeUncopyable);
    m.Parse();
  }
  ASSERT_EQ(m.NumParameters(), 2);
  // One parameter that cannot be cloned makes the whole clone null, so a caller has to check the
  // result before using it.
  EXPECT_EQ(m.Clone(), nullptr) << "an incomplete copy is no copy";

  HookScope<DwParameter> hook(DwParameter::creationHook, makeNothing);
  DwMediaType none(DwString("multipart/mixed; boundary=b"), nullptr);
  none.Parse();
  EXPECT_EQ(none.NumParameters(), 0);
  // A setter that cannot create its parameter returns -1 and leaves the count, the boundary and
  // the modified flag as they were.
  EXPECT_EQ(none.SetBoundary(DwString("x")), -1);
  EXPECT_EQ(none.SetName(DwString("x")), -1);
  EXPECT_EQ(none.NumParameters(), 0);
  EXPECT_EQ(none.IsModified(), 0);
  EXPECT_EQ(str(none.Boundary()), "");
  EXPECT_EQ(none.NewBoundary(1), -1);
}

// The prefix in the text proves that the hook made the node and not the normal factory.
DwMediaType* hookedMediaType(const DwString& text, DwMessageComponent* parent) {
  return new DwMediaType(DwString("hooked/") + text, parent);
}

TEST(MediaType, FactoriesMakeUnparsedNodesOrUseTheHook) {
  MarkRecorder field;
  DwMediaType* m = DwMediaType::NewMediaType(DwString("text/plain"), &field);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->Parent(), &field);
  // The factory only stores text and parent; the codes stay 0 until the caller runs Parse.
  EXPECT_EQ(m->Type(), 0) << "not parsed";
  EXPECT_EQ(m->ClassId(), 7);
  delete m;
  DwParameter* p = DwParameter::NewParameter(DwString("a=b"), &field);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->ClassId(), 8);
  EXPECT_STREQ(p->ClassName(), "DwParameter");
  EXPECT_EQ(str(p->Attribute()), "");
  delete p;

  HookScope<DwMediaType> hook(DwMediaType::creationHook, hookedMediaType);
  m = DwMediaType::NewMediaType(DwString("x"), &field);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(str(m->GetString()), "hooked/x");
  delete m;
}

TEST(Parameter, ParsesAttributeAndValue) {
  // Double quotes are removed from a value, but single quotes only for the boundary attribute, in
  // whatever case it is written: boundary='abc' gives abc, while name='a.exe' keeps its quotes. A
  // backslash pair inside quotes is kept as written, and line ends at the end of a quoted value
  // are dropped.
  const struct {
    const char* text;
    const char* attribute;
    const char* value;
  } rows[] = {
      {"Name=\"a b\"", "Name", "a b"},
      {"charset = us-ascii ", "charset", "us-ascii"},
      {"(c) a (d) = (e) b", "a", "b"},
      {"name=\"a\\\"b\"", "name", "a\\\"b"},
      {"name=\"abc\r\n\"", "name", "abc"},
      {"boundary='abc'", "boundary", "abc"},
      {"BOUNDARY='x'", "BOUNDARY", "x"},
      {"boundary=''", "boundary", ""},
      {"boundary='", "boundary", "'"},
      {"name='a.exe'", "name", "'a.exe'"},
      {"a=b=c", "a", "b"},
      {"attr", "attr", ""},
      {"attr=", "attr", ""},
      {"attr=\"open", "attr", ""},
      {"attr=;x", "attr", ""},
      {"=x", "x", ""},
      {"", "", ""},
  };
  for (const auto& r : rows) {
    DwParameter p(DwString(r.text), nullptr);
    p.Parse();
    EXPECT_EQ(str(p.Attribute()), r.attribute) << r.text;
    EXPECT_EQ(str(p.Value()), r.value) << r.text;
    // Nothing was changed, so even a malformed text such as "=x" comes back byte for byte.
    p.Compose();
    EXPECT_EQ(str(p.GetString()), r.text);
  }
  for (const auto& r : rows)
    expectPrefixesAlike<DwParameter>(r.text, [](const DwParameter& p) {
      return str(p.Attribute()) + "=" + str(p.Value());
    });
}

TEST(Parameter, ChangedParameterIsWrittenQuoted) {
  MarkRecorder body;
  DwParameter p(DwString("Name = \"a b\""), &body);
  p.Parse();
  // The line end at the end is cut off, since it would otherwise break the header line when the
  // value is written.
  p.SetValue(DwString("c d\r\n"));
  EXPECT_EQ(str(p.Value()), "c d");
  EXPECT_EQ(body.IsModified(), 1);
  p.Compose();
  // A changed parameter is written from attribute and value alone, so the blanks around "=" are
  // gone and quotes are added.
  EXPECT_EQ(str(p.GetString()), "Name=\"c d\"");
  p.SetAttribute(DwString("filename\n"));
  p.SetValue(DwString(""));
  p.Compose();
  // An empty value is written as a pair of quotes, which keeps the parameter complete.
  EXPECT_EQ(str(p.GetString()), "filename=\"\"");

  DwParameter copy(p);
  EXPECT_EQ(copy.Parent(), nullptr);
  EXPECT_EQ(str(copy.Attribute()), "filename");
  DwParameter assigned(DwString("x=y"), &body);
  // Assignment replaces the text, the attribute and the value but keeps the parent, whereas the
  // copy above has none.
  assigned = p;
  EXPECT_EQ(assigned.Parent(), &body);
  EXPECT_EQ(str(assigned.GetString()), "filename=\"\"");
  EXPECT_EQ(str(assigned.Attribute()), "filename");
}

// The digits after the level part are base 36 with capitals only.
bool isBoundaryDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'); }

// The parts that come from the clock and from the id counter, worked out
// from their definition: the time in four base-36 digits, then four rounds
// of the generator seeded with the next id plus 444444444.
std::string timeDigits(uint32_t t) {
  const char* digits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::string out;
  // The lowest digit comes first, so 37 gives "1100". Four digits hold the time modulo 36 to the
  // fourth power, 1679616 seconds, so this part alone repeats after about 19 days.
  for (int i = 0; i < 4; ++i, t /= 36) out += digits[t % 36];
  return out;
}

std::string randomDigits(uint32_t id) {
  const char* digits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  uint32_t state = id + 444444444u;
  std::string out;
  for (int round = 0; round < 4; ++round) {
    // One step yields four digits. The shifts below change the same state that the next round
    // continues from, so the generator is not fed its own plain output; shifting a copy would give
    // other digits from the second round on.
    parkMillerNext(&state);
    out += digits[state % 36];
    for (int i = 0; i < 3; ++i) {
      state >>= 6;
      out += digits[state % 36];
    }
  }
  return out;
}

TEST(MediaType, NewBoundaryBuildsTheBoundaryText) {
  DwMediaType m(DwString("multipart/mixed; boundary=old"), nullptr);
  m.Parse();
  // Only the last two decimal digits of the level are used and the sign is ignored: 123 becomes
  // "23" and -7 becomes "07".
  const struct {
    int level;
    const char* digits;
  } levels[] = {{7, "07"}, {0, "00"}, {42, "42"}, {123, "23"}, {-7, "07"}};
  std::string previous;
  for (const auto& l : levels) {
    // Predicts the id without drawing it. The prediction holds as long as NewBoundary draws
    // exactly one id, from this same counter.
    uint32_t id = uniqueIdCounter + 1;
    // The clock is read before and after the call, because the second may change in between;
    // either reading is accepted.
    uint32_t before = static_cast<uint32_t>(time(nullptr));
    ASSERT_EQ(m.NewBoundary(l.level), 0);
    uint32_t after = static_cast<uint32_t>(time(nullptr));
    std::string b = str(m.Boundary());
    // The length is fixed: 21 characters of lead, 2 for the level, 2 for "=_", 4 for the time and
    // 16 from the generator make 45.
    ASSERT_EQ(b.size(), 45u) << b;
    EXPECT_EQ(b.substr(0, 21), "------------Boundary-");
    EXPECT_EQ(b.substr(21, 4), std::string(l.digits) + "=_");
    std::string clock = b.substr(25, 4);
    EXPECT_TRUE(clock == timeDigits(before) || clock == timeDigits(after)) << clock;
    // These 16 digits depend on the id alone, so they keep boundaries made within the same second
    // apart.
    EXPECT_EQ(b.substr(29), randomDigits(id));
    for (char c : b.substr(25)) EXPECT_TRUE(isBoundaryDigit(c)) << b;
    EXPECT_NE(b, previous);
    previous = b;
  }
  EXPECT_EQ(m.NumParameters(), 1) << "the boundary parameter is replaced, not added";
  m.SetFolding(0);
  m.Compose();
  // The parameter read as boundary=old is now written with quotes, which the "=" inside the new
  // value requires.
  EXPECT_EQ(str(m.GetString()), "multipart/mixed; boundary=\"" + previous + "\"");
}

}  // namespace
