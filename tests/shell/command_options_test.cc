/*
 * Checks how the daemon's option table accepts, applies or reports command line arguments, and how
 * options rank against the INI file. A start-up first receives the arguments and looks through
 * them for the INI path; parseCommandLine then applies them and returns 1, or returns 0 and leaves
 * the refused ones in the list that invalid() reads. The values are globals, so the order of
 * start-up, preset values and parsing decides what a check sees.
 */
#include "command_options.h"

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "config_fixture.h"
#include "file_io.h"
#include "text_video.h"

namespace {

class CommandOptions : public ConfigTest {};

// One argument at a time through the daemon's table: accepted or reported,
// and what it changed. Before each, the values the options set are moved
// away from what the options would give.
TEST_F(CommandOptions, EachArgumentAgainstTheTable) {
  struct Case {
    const char* argument;
    bool accepted;
    std::function<void()> check;
  };
  // Expects exactly the values set before each parse. It serves refused arguments and also
  // accepted ones such as "-ST" and "-OLD", which change none of these six values.
  const auto unchanged = [] {
    EXPECT_EQ(followLinks, 7u);
    EXPECT_EQ(helpRequest, 0u);
    EXPECT_EQ(debugLevel, 5);
    EXPECT_EQ(outputMode, kOutputImmediate);
    EXPECT_STREQ(iniPath, "/before.ini");
    EXPECT_STREQ(lngFileName, "before.lng");
  };
  // The rows mark where matching ends. "-ini=" needs at least two characters after it, "-LNG="
  // only one. "-DBG:" reads leading digits, so "12x" gives 12 and nothing gives 0, while "-DBG"
  // without the colon gives -1. Most names ignore case, but "-ni" is accepted and "-NI" is not.
  const Case cases[] = {
      {"-FL-", true, [] { EXPECT_EQ(followLinks, 0u); }},
      {"-FL", true, [] { EXPECT_EQ(followLinks, 1u); }},
      {"-fl-", true, [] { EXPECT_EQ(followLinks, 0u); }},
      {"-FLX", false, unchanged},
      {"-FL--", false, unchanged},
      {"-help", true, [] { EXPECT_EQ(helpRequest, 1u); }},
      {"-HELP", true, [] { EXPECT_EQ(helpRequest, 1u); }},
      {"-?", true, [] { EXPECT_EQ(helpRequest, 1u); }},
      {"-helpx", false, unchanged},
      {"-h", false, unchanged},
      {"-ini=ab", true, [] { EXPECT_STREQ(iniPath, "ab"); }},
      {"-ini=a", false, unchanged},
      {"-ini=", false, unchanged},
      {"-LNG=de.lng", true, [] { EXPECT_STREQ(lngFileName, "de.lng"); }},
      {"-lng=x", true, [] { EXPECT_STREQ(lngFileName, "x"); }},
      {"-LNG=", false, unchanged},
      {"-DBG:3", true, [] { EXPECT_EQ(debugLevel, 3); }},
      {"-dbg:12x", true, [] { EXPECT_EQ(debugLevel, 12); }},
      {"-DBG:", true, [] { EXPECT_EQ(debugLevel, 0); }},
      {"-DBG", true, [] { EXPECT_EQ(debugLevel, -1); }},
      {"-DBGX", false, unchanged},
      {"-OT", true, [] { EXPECT_EQ(outputMode, kOutputTerminal); }},
      {"-oq", true, [] { EXPECT_EQ(outputMode, kOutputQuiet); }},
      {"-OTX", false, unchanged},
      {"-ST", true, unchanged},
      {"-st", true, unchanged},
      {"-STX", false, unchanged},
      {"-S", false, unchanged},
      {"-OLD", true, unchanged},
      {"-OLDX", false, unchanged},
      {"-NF", true, unchanged},
      {"-ni", true, unchanged},
      {"-NI", false, unchanged},
      {"-", false, unchanged},
      {"word", false, unchanged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument);
    freeSettings();
    start({c.argument});
    // Set after start, because the start-up itself takes "-ini=" from the arguments; set earlier,
    // "/before.ini" could be overwritten before parseCommandLine runs.
    followLinks = 7;
    helpRequest = 0;
    debugLevel = 5;
    outputMode = kOutputImmediate;
    copyPath(iniPath, "/before.ini");
    copyPath(lngFileName, "before.lng");
    EXPECT_EQ(parseCommandLine(), c.accepted ? 1 : 0);
    EXPECT_EQ(invalid(), c.accepted ? Strings{} : Strings{c.argument});
    c.check();
  }
}

TEST_F(CommandOptions, OverrideTheIniFileAndReportInOrder) {
  // load has read the file by the time parseCommandLine runs, so FollowLinks goes from 1 to 0 and
  // the output mode from quiet to terminal. A refused argument does not stop the parsing: "-OT"
  // after "plain" still takes effect.
  load("[Daemon]\nFollowLinks = Yes\nOutputMode = Quiet\n", {"-x", "-FL-", "plain", "-OT", "-help+"});
  EXPECT_EQ(parseCommandLine(), 0);
  EXPECT_EQ(followLinks, 0u);
  EXPECT_EQ(outputMode, kOutputTerminal);
  EXPECT_EQ(invalid(), (Strings{"-x", "plain", "-help+"}));
}

TEST_F(CommandOptions, ShortIniOptionIsReportedAfterThePrescanTookIt) {
  start({"-ini=a"});
  EXPECT_STREQ(iniPath, "a");
  EXPECT_EQ(parseCommandLine(), 0);
  EXPECT_EQ(invalid(), Strings{"-ini=a"});
  EXPECT_STREQ(iniPath, "a");
}

}  // namespace
