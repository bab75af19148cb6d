// The typed field bodies never report exhausted memory as success: a
// Compose that cannot build its text keeps the old one and stays modified,
// so that nothing above it takes a truncated text. Memory is exhausted for
// real, in a child process whose address space may grow only a little.
#include <gtest/gtest.h>

#include <string>

#include "codec_test_util.h"
#include "dw_text.h"
#include "large_text_fixture.h"
#include "media_type.h"

namespace {

class FieldBodyMemoryTest : public LargeTextTest {
 protected:
  // The node kept its image and its flag.
  static bool keptImage(const DwMessageComponent& node, const char* before, size_t length) {
    return node.IsModified() == 1 && node.GetString().Data() == before &&
           node.GetString().Length() == length;
  }
};

TEST_F(FieldBodyMemoryTest, MediaTypeKeepsItsTextWhenTheJoinFails) {
  // The parameter's own text is a view of the parsed text, so only the
  // media type's join needs the memory.
  DwMediaType m(DwString("text/plain; a=") + large_, nullptr);
  ASSERT_EQ(m.GetString().Length(), kLargeSize + 14);
  m.Parse();
  ASSERT_EQ(m.NumParameters(), 1);
  m.SetTypeText(DwString("image"));
  const char* before = m.GetString().Data();
  EXPECT_TRUE(holdsWithHeadroom(kTightHeadroom, [&] {
    m.Compose();
    return keptImage(m, before, kLargeSize + 14);
  }));
}

TEST_F(FieldBodyMemoryTest, ParameterAndMediaTypeKeepTheirTextsWhenTheParameterFails) {
  DwMediaType m(DwString("text/plain; a=b"), nullptr);
  m.Parse();
  DwParameter* p = m.ParameterAt(0);
  p->SetValue(large_);
  EXPECT_TRUE(holdsWithHeadroom(kTightHeadroom, [&] {
    m.Compose();
    return keptImage(m, m.GetString().Data(), 15) && str(m.GetString()) == "text/plain; a=b" &&
           keptImage(*p, p->GetString().Data(), 3) && str(p->GetString()) == "a=b";
  }));
}

TEST_F(FieldBodyMemoryTest, TextAndEncodedWordKeepTheirTexts) {
  DwText t(DwString("a =?x?Q?b?= c"), nullptr);
  t.Parse();
  ASSERT_EQ(t.NumEncodedWords(), 3);
  DwEncodedWord* word = t.EncodedWordAt(1);
  word->SetDecodedText(large_);
  EXPECT_TRUE(holdsWithHeadroom(kTightHeadroom, [&] {
    t.Compose();
    return str(t.GetString()) == "a =?x?Q?b?= c" && t.IsModified() == 1 &&
           str(word->GetString()) == "=?x?Q?b?=" && word->IsModified() == 1;
  }));
  // A plain word needs no memory; the join of the text does.
  word->SetEncodingType(0);
  EXPECT_TRUE(holdsWithHeadroom(kTightHeadroom, [&] {
    t.Compose();
    return str(t.GetString()) == "a =?x?Q?b?= c" && t.IsModified() == 1 &&
           word->IsModified() == 0;
  }));
}

}  // namespace
