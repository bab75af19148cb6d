/*
 * Checks that the text of What() belongs to the object's value: it survives copying and slicing to
 * the base class, is replaced by assignment, and reads the same through a base pointer.
 */
#include "dw_exception.h"

#include <gtest/gtest.h>

namespace {

TEST(DwException, TextsSurviveCopyAndAssignment) {
  DwException plain;
  EXPECT_STREQ(plain.What(), "Unspecified error");
  DwBoundsException bounds;
  const DwException& asBase = bounds;
  EXPECT_STREQ(asBase.What(), "Bounds error");

  // Slicing leaves a plain DwException here, yet the derived class's text must come along.
  DwException copy(asBase);
  EXPECT_STREQ(copy.What(), "Bounds error");
  copy = plain;
  EXPECT_STREQ(copy.What(), "Unspecified error");
  DwBoundsException boundsCopy(bounds);
  EXPECT_STREQ(boundsCopy.What(), "Bounds error");

  DwException* owned = new DwBoundsException;
  ASSERT_NE(owned, nullptr);
  EXPECT_STREQ(owned->What(), "Bounds error");
  delete owned;
}

}  // namespace
