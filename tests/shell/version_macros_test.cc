// The version macros of the banners, shared and a program's own.
#include "version_macros.h"

#include <string.h>

#include <gtest/gtest.h>

namespace {

// A null table leaves only the shared macros in force. A percent sign without a known letter after
// it is copied as it stands, so "%%" stays two characters.
TEST(VersionMacros, EveryMacroAndWhatIsNoMacro) {
  const struct {
    const char* source;
    const char* expanded;
  } cases[] = {
      {"Vexor (R) daemon for %p, version %v.%s%b (%y-%m-%d)",
       "Vexor (R) daemon for FreeBSD, version 4.32.2 (2004-11-02)"},
      {"Vexor for %t", "Vexor for FreeBSD"},
      {"100%x done", "100%x done"},
      {"50%% and %f", "50%% and %f"},  // %f is the scanner's own
      {"trailing %", "trailing %"},
      {"", ""},
  };
  for (const auto& c : cases) {
    char buffer[128];
    expandVersionMacros(buffer, sizeof buffer, c.source, nullptr);
    EXPECT_STREQ(buffer, c.expanded) << c.source;
  }
}

TEST(VersionMacros, TheResultIsCutToItsSlotInPlace) {
  char slot[128];
  memset(slot, 0, sizeof slot);
  // 40 macros of 7 characters each would need 280 bytes.
  for (int i = 0; i < 40; ++i) strcat(slot, "%p");
  // Source and target are the same slot: each "%p" grows from 2 to 7 characters, so unread input
  // must survive the writing. The result stops at 127 characters plus the terminator.
  expandVersionMacros(slot, sizeof slot, slot, nullptr);
  EXPECT_EQ(strlen(slot), 127u);
  EXPECT_EQ(strncmp(slot, "FreeBSDFreeBSD", 14), 0);
}

TEST(VersionMacros, AProgramsOwnMacrosComeFirst) {
  // The entry with letter 0 ends the table. "%v" gives the program's "IV", while "%s" is not in it
  // and falls back to the shared "32".
  const VersionMacro program[] = {{'f', "2"}, {'v', "IV"}, {0, nullptr}};
  char buffer[64];
  expandVersionMacros(buffer, sizeof buffer, "%v.%s build %f, %q", program);
  EXPECT_STREQ(buffer, "IV.32 build 2, %q");
}

}  // namespace
