/*
 * Checks the two settings DwFieldBody adds to a message component, the line offset and the folding
 * flag, from construction through copying and assignment. SampleBody supplies the overrides and a
 * way to read the offset.
 */
#include "field_body.h"

#include <string>

#include <gtest/gtest.h>

#include "dw_string_text.h"

namespace {

// Parse and Compose only clear the modified flag, so the text changes by construction, copying or
// assignment alone. The class id and name come from the base.
class SampleBody : public DwFieldBody {
 public:
  SampleBody() {}
  SampleBody(const DwString& text, DwMessageComponent* parent) : DwFieldBody(text, parent) {}
  SampleBody(const SampleBody& other) = default;
  SampleBody& operator=(const SampleBody& other) = default;

  void Parse() override { isModified_ = 0; }
  void Compose() override { isModified_ = 0; }
  DwMessageComponent* Clone() const override { return new SampleBody(*this); }

  int LineOffset() const { return lineOffset_; }
};

TEST(FieldBody, NewBodiesHaveOffsetZeroAndFoldingOn) {
  SampleBody plain;
  SampleBody parent;
  SampleBody fromText(DwString("text/plain"), &parent);
  for (const SampleBody* body : {&plain, &fromText}) {
    EXPECT_EQ(body->LineOffset(), 0);
    EXPECT_EQ(body->IsFolding(), 1);
    EXPECT_EQ(body->ClassId(), kCidFieldBody);
    EXPECT_STREQ(body->ClassName(), "DwFieldBody");
  }
  EXPECT_EQ(str(fromText.GetString()), "text/plain");
  EXPECT_EQ(fromText.Parent(), &parent);
}

// A copy takes text, mark, offset and folding flag but has no parent. Assignment leaves the target
// its parent and its folding flag.
TEST(FieldBody, CopyTakesBothAssignmentOnlyTheOffset) {
  SampleBody parent;
  SampleBody source(DwString("source"), &parent);
  source.SetLineOffset(7);
  source.SetFolding(0);
  source.MarkModified();

  SampleBody copy(source);
  EXPECT_EQ(copy.LineOffset(), 7);
  EXPECT_EQ(copy.IsFolding(), 0);
  EXPECT_EQ(copy.Parent(), nullptr);
  EXPECT_EQ(copy.IsModified(), 1);
  DwMessageComponent* clone = source.Clone();
  ASSERT_NE(clone, nullptr);
  EXPECT_EQ(static_cast<SampleBody*>(clone)->IsFolding(), 0);
  delete clone;

  SampleBody targetParent;
  SampleBody target(DwString("target"), &targetParent);
  target = source;
  EXPECT_EQ(target.LineOffset(), 7);
  // The source has folding off (0), yet the target still has its default of 1, while the offset 7
  // did come over.
  EXPECT_EQ(target.IsFolding(), 1);
  EXPECT_EQ(str(target.GetString()), "source");
  EXPECT_EQ(target.IsModified(), 1);
  EXPECT_EQ(target.Parent(), &targetParent);

  target.SetFolding(0);
  target.SetLineOffset(3);
  const SampleBody& alias = target;
  // Assigning through a reference to itself must keep offset 3 and folding 0.
  target = alias;
  EXPECT_EQ(target.LineOffset(), 3);
  EXPECT_EQ(target.IsFolding(), 0);
}

}  // namespace
