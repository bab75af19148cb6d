// The wildcard matcher, the mail path's envelope rule and the plain-file
// envelope skip on disk files and in-memory files.
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "dw_string.h"
#include "envelope.h"
#include "file_io.h"
#include "host_fixture.h"
#include "memory_files.h"

namespace {

struct MatchCase {
  const char* pattern;
  // A std::string because some texts hold a NUL byte; the pattern ends at its own NUL, while the
  // text goes to the matcher with its length.
  std::string text;
  int expected;
};

TEST(WildcardMatcher, Table) {
  // The first pattern wants the literal "P ", then a '<' and a '>' somewhere after it, so "P
  // name>a@b<" fails although it has both signs. A star also crosses line ends. A backslash takes
  // the next '*' or '?' literally and stands for itself at the pattern's end; square brackets are
  // ordinary characters. In the last case '?' has to match the NUL byte itself.
  const MatchCase cases[] = {
      {"P *<*>*", "P name<a@b>", 1},
      {"P *<*>*", "P <>", 1},
      {"P *<*>*", "P x\nmore <a@b> later", 1},
      {"P *<*>*", "p name<a@b>", 0},
      {"P *<*>*", "P name>a@b<", 0},
      {"P *<*>*", "Pname<a@b>", 0},
      {"P *<*>*", "P name<a@b", 0},
      {"external*", "external", 1},
      {"external*", "externally speaking", 1},
      {"external*", "External", 0},
      {"external*", "extern", 0},
      {"a?c", "abc", 1},
      {"a?c", "ac", 0},
      {"a\\*c", "a*c", 1},
      {"a\\*c", "abc", 0},
      {"a\\?", "a?", 1},
      {"a\\?", "ab", 0},
      {"[ab]", "[ab]", 1},
      {"[ab]", "a", 0},
      {"*[x", "aa[x", 1},
      {"trail\\", "trail\\", 1},
      {"", "", 1},
      {"", "x", 0},
      {"*", "", 1},
      {"**a**", "bab", 1},
      {"*a*b", "xaxxb", 1},
      {"*a*b", "xaxxbx", 0},
      {"a*", std::string("a\0b", 3), 1},
      {"a?b", std::string("a\0b", 3), 1},
  };
  for (const MatchCase& c : cases) {
    EXPECT_EQ(matchWildcard(c.pattern, c.text.data(), c.text.size()), c.expected)
        << "pattern " << c.pattern << " text " << c.text;
  }
}

// The end offset is where the text behind the last star's stretch begins: in "abxxcd" the star
// takes "xx" and "cd" starts at 4. A pattern without a star gives the text's length. A failed
// match leaves the variable alone, which the value 99 makes visible.
TEST(WildcardMatcher, EndIsWhereTheLastStarLeftTheText) {
  size_t end = 99;
  ASSERT_EQ(matchEscapedWildcard("ab*cd", "abxxcd", 6, &end), 1);
  EXPECT_EQ(end, 4u);
  ASSERT_EQ(matchEscapedWildcard("abc", "abc", 3, &end), 1);
  EXPECT_EQ(end, 3u);
  end = 99;
  EXPECT_EQ(matchEscapedWildcard("ab*cd", "abxx", 4, &end), 0);
  EXPECT_EQ(end, 99u);
}

TEST(WildcardMatcher, HostileTextTakesLinearTime) {
  // Every '<' without a '>' behind it: a backtracking matcher would try
  // each of them against the whole rest.
  std::string text = "P " + std::string(4 << 20, '<');
  // CPU time, which other load does not stretch: linear work takes
  // milliseconds here, backtracking work hours.
  struct timespec start, stop;
  ASSERT_EQ(clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start), 0);
  EXPECT_EQ(matchWildcard("P *<*>*", text.data(), text.size()), 0);
  EXPECT_EQ(matchWildcard("*a*a*a*a*b", std::string(200000, 'a').data(), 200000), 0);
  ASSERT_EQ(clock_gettime(CLOCK_THREAD_CPUTIME_ID, &stop), 0);
  // Only whole seconds are compared. A pass means less than five seconds were used, but a run of
  // little over four can fail, as from 0.9 to 5.0.
  EXPECT_LT(stop.tv_sec - start.tv_sec, 5);
}

struct StripCase {
  const char* what;
  std::string text;
  // Equal to the text where nothing may be cut; the expected return value is derived from that
  // comparison.
  std::string left;  // what the text is afterwards
};

TEST(StripMailEnvelope, Table) {
  const std::string message = "From: a@b\nSubject: s\n\nbody\n";
  // Each pair of neighbours marks a border of the rule: a blank line directly after the P line
  // means no cut, and neither does an envelope with only a line end behind it. Where the P line
  // comes after another header line, that earlier line goes too.
  const StripCase cases[] = {
      {"queue envelope", "P rcpt<x@y>\nQ more\n\n" + message, message},
      {"queue envelope with CR LF", "P rcpt<x@y>\r\nQ more\r\n\r\n" + message, message},
      {"CR LF envelope, bare LF body", "P rcpt<x@y>\r\nQ\r\n\r\nFrom: a\r\n\r\nx\n\ny", "From: a\r\n\r\nx\n\ny"},
      {"P line then the header's end", "P rcpt<x@y>\n\n" + message, "P rcpt<x@y>\n\n" + message},
      {"envelope in the body only", message + "P rcpt<x@y>\nQ\n\nrest", message + "P rcpt<x@y>\nQ\n\nrest"},
      {"envelope on a later header line", "X: 1\nP rcpt<x@y>\nQ\n\n" + message, message},
      {"no address", "P rcpt\nQ\n\nbody", "P rcpt\nQ\n\nbody"},
      {"external block", "external 1\nfoo\nenv-end\n" + message, message},
      {"external block, message right behind", "external 1\nfoo env-end" + message, message},
      {"external without its end", "external 1\nfoo\n\nbody", "external 1\nfoo\n\nbody"},
      {"no line end at all", "P rcpt<x@y>", "P rcpt<x@y>"},
      {"nothing behind the envelope", "P rcpt<x@y>\nQ\n\n\r\n", "P rcpt<x@y>\nQ\n\n\r\n"},
      {"lower-case p", "p rcpt<x@y>\nQ\n\n" + message, "p rcpt<x@y>\nQ\n\n" + message},
  };
  for (const StripCase& c : cases) {
    DwString text(c.text.data(), c.text.size());
    int cut = stripMailEnvelope(text);
    EXPECT_EQ(std::string(text.Data(), text.Length()), c.left) << c.what;
    EXPECT_EQ(cut, c.left != c.text ? 1 : 0) << c.what;
  }
}

TEST(StripMailEnvelope, EnvelopeMustEndWithinItsLimit) {
  const std::string message = "From: a@b\n\nbody\n";
  std::string fill;
  while (fill.size() < kEnvelopeLimit) fill += "Q filler line\n";
  // The filler alone reaches kEnvelopeLimit, so the blank line that ends the envelope lies beyond
  // it and the text must stay whole.
  std::string longOne = "P rcpt<x@y>\n" + fill + "\n" + message;
  DwString text(longOne.data(), longOne.size());
  EXPECT_EQ(stripMailEnvelope(text), 0);
  EXPECT_EQ(text.Length(), longOne.size());

  std::string shortFill;
  while (shortFill.size() + 200 < kEnvelopeLimit) shortFill += "Q filler line\n";
  // The filler grows in steps of 14 bytes and stops 187 to 200 bytes below the limit. With the
  // 12-byte P line and the blank line the envelope still ends at least 174 bytes inside it.
  std::string shortOne = "P rcpt<x@y>\n" + shortFill + "\n" + message;
  DwString fits(shortOne.data(), shortOne.size());
  EXPECT_EQ(stripMailEnvelope(fits), 1);
  EXPECT_EQ(std::string(fits.Data(), fits.Length()), message);
}

class QueueEnvelopeTest : public HostTest {
 protected:
  // The fixture's file state guard puts the link policy back.
  void SetUp() override {
    // The base setup runs first, so that followLinks is 0 when the test body starts, whatever the
    // base does with it.
    HostTest::SetUp();
    followLinks = 0;
  }
  std::string memoryText(const char* name) {
    uint32_t size = 0;
    uint8_t* data = getMemoryFileData(&size, name);
    // The marker tells a missing in-memory file from one that exists but is empty.
    return data != nullptr ? std::string(reinterpret_cast<char*>(data), size) : "<none>";
  }
};

struct SkipCase {
  const char* what;
  std::string content;
  uint32_t offset;  // 0: nothing skipped
};

const std::string kMessage = "From: a@b\r\nSubject: s\r\n\r\nbody\r\n";

TEST_F(QueueEnvelopeTest, DiskFilesGetAWindowBehindTheEnvelope) {
  const std::string envelope = "P rcpt<x@y>\r\nT 123\r\n\r\n";
  // Offsets count from the file's start to the first byte behind the blank line. For the folded
  // case that is 8 + 8 + 5 + 4 + 2 = 27. The address may stand on a continuation line of the P
  // line, but not on a following line of its own, as the last case shows.
  const SkipCase cases[] = {
      {"envelope", envelope + kMessage, static_cast<uint32_t>(envelope.size())},
      {"folded lines", "P rcpt\r\n <x@y>\r\nQ a\r\n\tb\r\n\r\n" + kMessage, 27},
      {"LF only", "P rcpt<x@y>\nQ\n\n" + kMessage, 15},
      {"a line of only a blank continues the one before", "P rcpt<x@y>\n \nQ\n\n" + kMessage, 17},
      {"no envelope", kMessage, 0},
      {"no blank line", "P rcpt<x@y>\r\nQ\r\n", 0},
      {"nothing behind", "P rcpt<x@y>\r\n\r\n", 0},
      {"first line without address", "P rcpt\r\nQ <x@y>\r\n\r\n" + kMessage, 0},
  };
  for (const SkipCase& c : cases) {
    std::string path = dir_.writeFile("queue", c.content);
    // The result comes back in these globals, so a window left by the previous case would pass for
    // this one's.
    regionOffset = regionLength = 0;
    uint32_t size = 0;
    skipQueueEnvelope(path.c_str(), &size);
    if (c.offset == 0) {
      EXPECT_EQ(regionLength, 0u) << c.what;
      EXPECT_EQ(size, 0u) << c.what;
    } else {
      // Offset and length together must reach exactly to the file's end, and the caller's size
      // becomes the window's length.
      EXPECT_EQ(regionOffset, c.offset) << c.what;
      EXPECT_EQ(regionLength, c.content.size() - c.offset) << c.what;
      EXPECT_EQ(size, regionLength) << c.what;
    }
  }
}

TEST_F(QueueEnvelopeTest, RegionOfTheRequestIsReplaced) {
  std::string content = "P rcpt<x@y>\nQ\n\n" + kMessage;
  std::string path = dir_.writeFile("queue", content);
  // A window already set must be overwritten, not added to: the new offset is 12 + 2 + 1 = 15 from
  // the file's start, not 18, and the length is no longer bound to 5.
  regionOffset = 3;
  regionLength = 5;
  uint32_t size = 0;
  skipQueueEnvelope(path.c_str(), &size);
  EXPECT_EQ(regionOffset, 15u);
  EXPECT_EQ(regionLength, kMessage.size());
}

TEST_F(QueueEnvelopeTest, LongEnvelopeHidesNothing) {
  std::string fill;
  while (fill.size() < kEnvelopeLimit) fill += "Q " + std::string(100, 'v') + "\n";
  std::string path = dir_.writeFile("queue", "P rcpt<x@y>\n" + fill + "\n" + kMessage);
  uint32_t size = 0;
  skipQueueEnvelope(path.c_str(), &size);
  EXPECT_EQ(regionLength, 0u);
  EXPECT_EQ(size, 0u);
  // The same when the lines fold into one long logical line.
  std::string folded = "P rcpt<x@y>\n";
  while (folded.size() < kEnvelopeLimit + 10) folded += " " + std::string(100, 'w') + "\n";
  // Every filler line starts with a blank and so continues the P line. The limit therefore has to
  // count bytes within a logical line too, not just between lines.
  path = dir_.writeFile("folded", folded + "\n" + kMessage);
  skipQueueEnvelope(path.c_str(), &size);
  EXPECT_EQ(regionLength, 0u);
}

TEST_F(QueueEnvelopeTest, LinksAreNotFollowedWhileFollowLinksIsOff) {
  std::string target = dir_.writeFile("queue", "P rcpt<x@y>\nQ\n\n" + kMessage);
  std::string link = dir_.path("link");
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  uint32_t size = 0;
  skipQueueEnvelope(link.c_str(), &size);
  EXPECT_EQ(regionLength, 0u);
  // The same link now leads to the target's envelope, which shows that the empty window above came
  // from the link policy and not from the content.
  followLinks = 1;
  skipQueueEnvelope(link.c_str(), &size);
  EXPECT_EQ(regionOffset, 15u);
  EXPECT_TRUE(takeLines().empty()) << "the check is quiet";
}

TEST_F(QueueEnvelopeTest, InMemoryDataIsLookedAtNotTheDiskFileOfItsName) {
  // A disk file of the same name has an envelope; the data has none.
  std::string path = dir_.writeFile("queue", "P rcpt<x@y>\nQ\n\n" + kMessage);
  ASSERT_NE(createMemoryFileFromBuffer(kMessage.data(), kMessage.size(), path.c_str()), nullptr);
  // Starts at the data's real size, so that an unchanged value proves nothing was cut.
  uint32_t size = kMessage.size();
  skipQueueEnvelope(path.c_str(), &size);
  EXPECT_EQ(size, kMessage.size());
  EXPECT_EQ(regionLength, 0u);
  EXPECT_EQ(memoryText(path.c_str()), kMessage);
}

TEST_F(QueueEnvelopeTest, InMemoryEnvelopeIsCutFromTheData) {
  std::string content = "P rcpt<x@y>\r\nQ\r\n\r\n" + kMessage;
  // Without a name given, the returned one is the only handle to the data.
  const char* name = createMemoryFileFromBuffer(content.data(), content.size(), nullptr);
  ASSERT_NE(name, nullptr);
  uint32_t size = content.size();
  skipQueueEnvelope(name, &size);
  // The 18 envelope bytes are gone from the data itself, so the size falls from 49 to 31 and the
  // file's text begins with the message.
  EXPECT_EQ(size, kMessage.size());
  EXPECT_EQ(regionLength, 0u) << "no window: it would fall on the next disk file the engine opens";
  EXPECT_EQ(memoryText(name), kMessage);
}

}  // namespace
