/*
 * Pins down text, number and path helpers with tables of inputs and expected results, and with
 * real temporary directories where the result depends on the disk. Helpers that edit in place get
 * writable buffers, some filled with 'x' so that a missing terminator or a write too far shows.
 * The wrappers split, resolve and unique check pointer and buffer rules on each call, so their
 * tests can compare plain strings. HOME, programPath, the working directory and followLinks belong
 * to the whole process: they are saved before a change and put back, or later tests would see
 * them.
 */
#include "text_utils.h"

#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "file_io.h"
#include "temp_dir.h"

namespace {

using Tokens = std::vector<std::string>;

// Used in failure messages, where a raw byte from 0x80 up would not be readable text.
std::string byteText(unsigned char c) {
  char text[8];
  snprintf(text, sizeof text, "0x%02X", c);
  return text;
}

// The CP866 small letters lie at two distances from their capitals: 0xA5 - 0x20 = 0x85, but 0xEF -
// 0x50 = 0x9F. One offset for all of them would fail the second group.
TEST(UpcaseChar, FoldsTheCp866PairsOnly) {
  const struct { unsigned char in, out; } cases[] = {
      {'a', 'A'}, {'z', 'Z'}, {0xA0, 0x80}, {0xA5, 0x85}, {0xAF, 0x8F},
      {0xE0, 0x90}, {0xEF, 0x9F},
      // No capital: the bytes around the ranges, the unpaired 0xF0/0xF1, capitals.
      {'A', 'A'}, {'`', '`'}, {'{', '{'}, {0x7F, 0x7F}, {0x80, 0x80}, {0x9F, 0x9F},
      {0xB0, 0xB0}, {0xDF, 0xDF}, {0xF0, 0xF0}, {0xF1, 0xF1}, {0xFF, 0xFF},
  };
  for (const auto& c : cases) EXPECT_EQ(upcaseChar(c.in), c.out) << byteText(c.in);

  char text[] = "ab\xA5\xEF\xF1Z";
  // Both sides are char pointers, so this compares addresses: the result must be the caller's own
  // buffer, folded in place.
  EXPECT_EQ(upcaseString(text), text);
  EXPECT_STREQ(text, "AB\x85\x9F\xF1Z");
  EXPECT_EQ(isEqualNoCase("Setup\xA0", "SETUP\x80"), 1);
  EXPECT_EQ(isEqualNoCase("abc", "abcd"), 0);
  // Neither byte folds, so the two stay different even when case is ignored.
  EXPECT_EQ(isEqualNoCase("\xF1", "\xF0"), 0);
}

// Here the text comes first and the pattern second, the reverse of matchFileMask. Wildcards count
// only in the pattern: in "a**b" the stars are ordinary characters, each taken by one '?'.
TEST(WildMatch, TableOfPatterns) {
  const struct { const char* text; const char* pattern; int expected; } cases[] = {
      {"Setup.EXE", "*.exe", 1},
      {"abc", "a?", 0},
      {"ab", "ab*", 1},
      {"a**b", "a??b", 1},
      {"", "", 1},
      {"", "*", 1},
      {"", "?", 0},
      {"a", "", 0},
      {"abc", "a**c", 1},
      {"abc", "*c", 1},
      {"abc", "*b", 0},
      {"mississippi", "*sip*", 1},
      {"mississippi", "m*iss*ppi", 1},
      {"mississippi", "m*iss*ppix", 0},
      {"report.txt.bak", "*.txt", 0},
      {"\xA0\xEF", "\x80\x9F", 1},  // CP866 case
      {"\xF1", "\xF0", 0},
      // Many stars against a long near-miss must still answer at once.
      {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab", "*a*a*a*a*a*a*a*a*a*a*c", 0},
      {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab", "*a*a*a*a*a*a*a*a*a*a*b", 1},
  };
  for (const auto& c : cases) {
    // Copies go in, so a match that folded case within its arguments would show as a difference
    // from the table.
    std::string text = c.text, pattern = c.pattern;
    EXPECT_EQ(wildMatch(text.c_str(), pattern.c_str()), c.expected) << c.text << " / " << c.pattern;
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(pattern, c.pattern);
  }
}

// The mask comes first here. A dot in the mask may meet the end of the name: for "abc.*" and "abc"
// the dot is skipped and the star takes nothing. That is also why "*." accepts "readme", while
// "readme.txt" still has an extension left over and fails.
TEST(MatchFileMask, TableOfMasks) {
  const struct { const char* mask; const char* name; int expected; } cases[] = {
      {"*.*", "readme", 1},
      {"*.*", "readme.txt", 1},
      {"*.", "readme", 1},
      {"*.", "readme.", 1},
      {"*.", "readme.txt", 0},
      {"*.txt", "A.TXT", 1},
      {"*.txt", "a.txt.bak", 0},
      {"*.txt", "a.b.txt", 1},
      {"*.txt", "readme", 0},
      {"*.t?t", "my.file.txt", 1},
      {"*.b*", "a.c.b", 1},
      {"a?c", "abc", 1},
      {"a?c", "ac", 0},
      {"abc", "ABC", 1},
      {"abc", "abcd", 0},
      {"abc.", "abc", 1},   // a '.' meeting the end of the name is skipped
      {"abc.*", "abc", 1},
      {"*", "anything.at.all", 1},
      {"*", "", 1},
      {"a*", "a", 1},
      {"a*c", "abbbc", 1},
      {"a*c", "abbbd", 0},
      {"ab*?", "ab", 0},    // the run after a star never takes an empty tail
      {"ab*?", "abx", 1},
      {"/tmp/*", "/TMP/x/y", 1},
      {"\xE0*", "\xC0x", 0},  // bytes from 0x80 up are compared as they are
      {"\xE0*", "\xE0x", 1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(matchFileMask(c.mask, c.name), c.expected) << c.mask << " / " << c.name;
}

// Splits a private copy of the line, because the tokens point into the text they were cut from.
// They are copied into strings before that buffer goes away. The number returned by
// splitConfigLine goes out through count when the caller wants it.
Tokens split(const std::string& line, int* count = nullptr) {
  std::vector<char> buffer(line.begin(), line.end());
  buffer.push_back('\0');
  // Nothing is stored here beforehand, so the null entries checked after the last token must have
  // been written by splitConfigLine.
  char* tokens[kMaxConfigTokens];
  int n = splitConfigLine(tokens, buffer.data());
  if (count != nullptr) *count = n;
  Tokens result;
  for (int i = 0; i < kMaxConfigTokens; ++i) {
    if (i < n) {
      EXPECT_NE(tokens[i], nullptr);
      // EXPECT_NE lets the test run on, and building a string from a null pointer is undefined, so
      // the loop has to stop here.
      if (tokens[i] == nullptr) break;
      // Tokens live in the caller's line.
      EXPECT_TRUE(tokens[i] >= buffer.data() && tokens[i] < buffer.data() + buffer.size());
      result.push_back(tokens[i]);
    } else {
      EXPECT_EQ(tokens[i], nullptr) << "entry " << i << " of " << line;
    }
  }
  return result;
}

// A ';' standing after a space just ends the line, but one that touches an unquoted word takes the
// word with it: "Key = Value;comment" leaves only Key. Spaces, tabs, line ends and commas separate
// tokens, and runs of them give no empty ones.
TEST(SplitConfigLine, TableOfLines) {
  const struct { const char* line; Tokens expected; } cases[] = {
      {"Key=Value", {"Key", "Value"}},
      {"Key =Value", {"Key", "Value"}},
      {"Key = Value", {"Key", "Value"}},
      {"Key = Value ;comment", {"Key", "Value"}},
      {"Key = Value;comment", {"Key"}},
      {";comment", {}},
      {"", {}},
      {" \t\r\n,, ", {}},
      {"Key = Value\n", {"Key", "Value"}},
      {"List = a, \"b c\",d", {"List", "a", "b c", "d"}},
      {"Path=\"/x y/z\"", {"Path", "/x y/z"}},
      {"Key \"open quote, to the end", {"Key", "open quote, to the end"}},
      {"Msg \"a;b=c\" x", {"Msg", "a;b=c", "x"}},   // a quoted run keeps ';' and '='
      {"ab\"c d\"e", {"ab\"c d", "e"}},              // only a leading quote goes
      {"a=b=c", {"a", "b=c"}},                         // only the first '=' separates
      {"Key, =v", {"Key", "", "v"}},                   // after ',' a '=' leaves an empty value
      {"Key ,=v", {"Key", "v"}},
      {"= Key Value", {"Key", "Value"}},
      {"Key==Value", {"Key", "Value"}},
      {"Key = =Value", {"Key", "Value"}},
      {" = = a b", {"a", "b"}},
      {"\"Key\"=v", {"Key", "v"}},
      {"K \xC0\xFF\x7F", {"K", "\xC0\xFF\x7F"}},
      {"\x7FVexorUnix\x7F", {"\x7FVexorUnix\x7F"}},
  };
  for (const auto& c : cases) EXPECT_EQ(split(c.line), c.expected) << c.line;
}

// Key and w1 to w69 are 70 words. Entries 0 to 63 take Key and w1 to w63, and the last six words
// are dropped. The literal 64 also ties down the value of kMaxConfigTokens.
TEST(SplitConfigLine, StopsAfter64Tokens) {
  std::string line = "Key =";
  for (int i = 1; i < 70; ++i) line += " w" + std::to_string(i);
  int count = 0;
  Tokens tokens = split(line, &count);
  EXPECT_EQ(count, kMaxConfigTokens);
  ASSERT_EQ(tokens.size(), 64u);
  EXPECT_EQ(tokens[0], "Key");
  EXPECT_EQ(tokens[63], "w63");
}

// Each pair becomes one character in a single pass, and the result is not collapsed again.
// "/////x//" starts with two pairs and one slash over, which leaves three, and its last pair
// leaves one.
TEST(InPlaceEditing, CollapseDeleteReplace) {
  const struct { const char* in; const char* out; } collapse[] = {
      {"", ""}, {"a/b", "a/b"}, {"a//b", "a/b"}, {"///", "//"}, {"////", "//"},
      {"/////x//", "///x/"},
  };
  for (const auto& c : collapse) {
    std::string s = c.in;
    // For the empty string &s[0] is the terminator, so the call still gets a valid C string. The
    // std::string keeps its old length after the edit, hence the comparison through the returned
    // pointer.
    EXPECT_STREQ(collapseDoubled(&s[0], '/'), c.out) << c.in;
  }
  char text[] = "xab";
  deleteFirstChar(text);
  EXPECT_STREQ(text, "ab");
  char empty[] = "";
  deleteFirstChar(empty);
  EXPECT_STREQ(empty, "");
  char dos[] = "a\\b\\c";
  EXPECT_STREQ(replaceChar(dos, '\\', '/'), "a/b/c");
}

TEST(Numbers, FormatUnsignedAndReverse) {
  const struct { uint32_t value; const char* text; } cases[] = {
      {0, "0"}, {7, "7"}, {10, "10"}, {3000, "3000"}, {4294967295u, "4294967295"},
  };
  for (const auto& c : cases) {
    // Eleven bytes are exactly enough for the ten digits of 4294967295 and the terminator. The
    // fill of 'x' makes a forgotten terminator visible.
    char buffer[11];
    memset(buffer, 'x', sizeof buffer);
    EXPECT_STREQ(formatUnsigned(c.value, buffer), c.text);
  }
  // An odd length has a middle character without a partner, an even one has none, and the empty
  // string has nothing to swap.
  char odd[] = "abc", even[] = "abcd", none[] = "";
  EXPECT_STREQ(reverseString(odd), "cba");
  EXPECT_STREQ(reverseString(even), "dcba");
  EXPECT_STREQ(reverseString(none), "");
}

// Malformed text gives -1, while empty text, and a lone '-' where a minus is allowed, give 0. The
// digits must fill the whole text: a space on either side or a letter after them is refused, and
// so is a '+'.
TEST(Numbers, ParseInt) {
  // The lowest int is written as -2147483647 - 1 because 2147483648 does not fit an int, so
  // negating it would not give an int constant.
  const struct { const char* text; int allowMinus; int expected; } cases[] = {
      {"0", 0, 0}, {"42", 0, 42}, {"007", 0, 7}, {"", 0, 0}, {"", 1, 0},
      {"-5", 1, -5}, {"-5", 0, -1}, {"-", 1, 0}, {"-", 0, -1}, {"--5", 1, -1},
      {"12a", 0, -1}, {" 12", 0, -1}, {"12 ", 0, -1}, {"+3", 0, -1}, {"1-2", 1, -1},
      {"2147483647", 0, 2147483647},
      // Out of range saturates instead of overflowing.
      {"99999999999", 0, 2147483647}, {"-99999999999", 1, -2147483647 - 1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(parseInt(c.text, c.allowMinus), c.expected) << c.text << " allowMinus " << c.allowMinus;
}

TEST(CopyPath, ZeroesAndCutsAt1024) {
  char dest[kPathSize];
  memset(dest, 'x', sizeof dest);
  copyPath(dest, "/a/b");
  EXPECT_STREQ(dest, "/a/b");
  // The path fills bytes 0 to 3, so the check starts at its terminator and runs to the end of the
  // buffer: the whole rest must be zeroed, not just one byte.
  for (int i = 4; i < kPathSize; ++i) ASSERT_EQ(dest[i], '\0') << i;

  std::string longPath(2000, 'p');
  EXPECT_EQ(copyPath(dest, longPath.c_str()), dest);
  // A length of 1024 also proves that the cut copy is terminated.
  EXPECT_EQ(strlen(dest), 1024u);
}

// Lets a test change HOME, programPath and the working directory, and puts
// all three back.
class ResolvePath : public ::testing::Test {
 protected:
  // HOME is copied because a later setenv may invalidate the pointer from getenv. hadHome_ keeps
  // an unset HOME apart from an empty one, which TearDown has to restore differently.
  void SetUp() override {
    const char* home = getenv("HOME");
    hadHome_ = home != nullptr;
    if (hadHome_) savedHome_ = home;
    savedProgram_ = programPath;
    savedCwd_ = workingDirectory();
  }
  // Runs even when an ASSERT has ended the test early. The saved directory is an absolute path
  // from getcwd, so it can be reached from wherever the test went.
  void TearDown() override {
    if (hadHome_) setenv("HOME", savedHome_.c_str(), 1);
    else unsetenv("HOME");
    programPath = savedProgram_;
    EXPECT_EQ(chdir(savedCwd_.c_str()), 0);
  }
  using Resolver = char* (*)(const char*, char*, int);
  // Runs either resolver and checks the contract they share: success returns the caller's buffer,
  // failure returns null and leaves that buffer empty. An empty string alone could hide the
  // reason, so ok reports which of the two happened.
  std::string resolve(const std::string& path, int relativeToProgram, bool* ok = nullptr,
                      Resolver resolver = resolvePath) {
    // The 16 bytes beyond kPathSize are a guard zone that has to keep its 'x' fill.
    char out[kPathSize + 16];
    memset(out, 'x', sizeof out);
    char* result = resolver(path.c_str(), out, relativeToProgram);
    for (size_t i = kPathSize; i < sizeof out; ++i) EXPECT_EQ(out[i], 'x') << "written past the buffer";
    if (ok != nullptr) *ok = result != nullptr;
    if (result != nullptr) EXPECT_EQ(result, out);
    else EXPECT_STREQ(out, "") << "a failure leaves out empty";
    return out;
  }
  std::string workingDirectory() {
    char cwd[kPathSize];
    EXPECT_NE(getcwd(cwd, sizeof cwd), nullptr);
    return cwd;
  }

 private:
  bool hadHome_ = false;
  std::string savedHome_;
  // Only the pointer is saved. The tests aim programPath at other strings and do not change the
  // text it pointed to.
  const char* savedProgram_ = nullptr;
  std::string savedCwd_;
};

// The '~' gives way to HOME and a slash, and then doubled slashes are collapsed pair by pair.
// "/home/u" gives "/home/u//x" and so "/home/u/x". With a slash already at the end of HOME there
// are three in a row, of which two remain.
TEST_F(ResolvePath, HomeAbsoluteAndDot) {
  setenv("HOME", "/home/u", 1);
  EXPECT_EQ(resolve("~/x", 0), "/home/u/x");
  EXPECT_EQ(resolve("~", 0), "/home/u/");
  setenv("HOME", "/home/u/", 1);
  EXPECT_EQ(resolve("~/x", 0), "/home/u//x");
  unsetenv("HOME");
  // Without HOME the '~' stays in the path as it is.
  EXPECT_EQ(resolve("~/x", 0), "~/x");

  EXPECT_EQ(resolve("/a//b///c", 1), "/a/b//c");

  TempDir dir;
  dir.makeDir("sub");
  // The temporary directory may itself lie behind a link, while paths starting with '.' come back
  // with links resolved, so the expected root has to be resolved too. Given a null buffer,
  // realpath allocates the result, which the caller frees.
  char* real = realpath(dir.root().c_str(), nullptr);
  ASSERT_NE(real, nullptr);
  std::string root = real;
  free(real);
  ASSERT_EQ(chdir(dir.root().c_str()), 0);
  EXPECT_EQ(resolve("./sub/../sub", 0), root + "/sub");
  // A leading '.' means the working directory even when the flag asks for the program's directory.
  EXPECT_EQ(resolve(".", 1), root);
  bool ok = true;
  resolve("./missing", 0, &ok);
  EXPECT_FALSE(ok);
}

// A file path keeps its last name as given: a link there stays a link, and
// the file need not exist, only its directory. Other forms resolve as ever.
TEST_F(ResolvePath, FilePathKeepsTheLastName) {
  TempDir dir;
  dir.makeDir("sub");
  std::string target = dir.writeFile("sub/target", "t");
  ASSERT_EQ(symlink(target.c_str(), dir.path("link").c_str()), 0);
  ASSERT_EQ(symlink(dir.path("sub").c_str(), dir.path("dirlink").c_str()), 0);
  char* real = realpath(dir.root().c_str(), nullptr);
  ASSERT_NE(real, nullptr);
  std::string root = real;
  free(real);
  ASSERT_EQ(chdir(dir.root().c_str()), 0);
  // The contrast to the table below: resolvePath follows the link to its target.
  EXPECT_EQ(resolve("./link", 0), root + "/sub/target");

  struct Case {
    const char* path;
    std::string resolved;  // empty: a failure
  };
  // Only the directory part is resolved: "./dirlink/target" goes through the link to sub, while
  // "./link" keeps its name. After "./sub/" the last name is empty, so the slash stays.
  // "./missing/x.log" fails because its directory does not exist.
  const Case cases[] = {
      {"./link", root + "/link"},
      {"./sub/../link", root + "/link"},
      {"./dirlink/target", root + "/sub/target"},
      {"./missing.log", root + "/missing.log"},
      {".hidden", root + "/.hidden"},
      {"./sub/", root + "/sub/"},
      {"./missing/x.log", ""},
      {"/a//b", "/a/b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    bool ok = false;
    std::string resolved = resolve(c.path, 1, &ok, resolveFilePath);
    EXPECT_EQ(ok, !c.resolved.empty());
    EXPECT_EQ(resolved, c.resolved);
  }
  programPath = "/opt/vexor/bin/vexor";
  // Without a leading '.' or '/' the flag decides, and the name joins the directory of
  // programPath.
  EXPECT_EQ(resolve("vexor.rep", 1, nullptr, resolveFilePath), "/opt/vexor/bin/vexor.rep");
  bool ok = true;
  resolve("./" + std::string(kPathSize, 'd') + "/x", 0, &ok, resolveFilePath);
  EXPECT_FALSE(ok);
  // The directory here is the existing working directory, so nothing but the length of the last
  // name can cause the failure.
  resolve("./" + std::string(kPathSize, 'n'), 0, &ok, resolveFilePath);
  EXPECT_FALSE(ok);
}

TEST_F(ResolvePath, RelativeToProgramOrWorkingDirectory) {
  programPath = "/opt/vexor/bin/vexor";
  // Joining does not look at the disk, so a mask such as "*.avc" passes through although no such
  // file exists.
  EXPECT_EQ(resolve("bases/*.avc", 1), "/opt/vexor/bin/bases/*.avc");
  EXPECT_EQ(resolve("bases//x", 1), "/opt/vexor/bin/bases/x");
  std::string cwd = workingDirectory();
  EXPECT_EQ(resolve("bases/*.avc", 0), cwd + "/bases/*.avc");
  // A program directly in the root directory must give "/x", with neither a lost nor a doubled
  // slash.
  programPath = "/vexor";
  EXPECT_EQ(resolve("x", 1), "/x");
  // Without a directory of its own the program is taken to be in the working directory.
  programPath = "vexor";
  EXPECT_EQ(resolve("x", 1), cwd + "/x");
  programPath = nullptr;
  EXPECT_EQ(resolve("x", 1), cwd + "/x");
}

TEST_F(ResolvePath, ResultThatDoesNotFitIsAFailure) {
  bool ok = true;
  // Exactly 1024 characters still fit.
  std::string fits = "/" + std::string(1023, 'a');
  EXPECT_EQ(resolve(fits, 0, &ok), fits);
  EXPECT_TRUE(ok);
  resolve(fits + "a", 0, &ok);
  EXPECT_FALSE(ok);

  std::string home = "/" + std::string(1020, 'h');  // 1021 + "/" + "ab" = 1024
  setenv("HOME", home.c_str(), 1);
  EXPECT_EQ(resolve("~ab", 0, &ok), home + "/ab");
  EXPECT_TRUE(ok);
  // The length counts before doubled slashes are collapsed: 1021 + "/" + "/ab" is 1025, one too
  // many, although the collapsed path would have 1024.
  resolve("~/ab", 0, &ok);
  EXPECT_FALSE(ok);

  // The directory has 1001 characters, and with a slash and 30 more the result would need 1032.
  // programPath points into this local string, so the string has to live until the last call that
  // reads it.
  std::string program = "/" + std::string(1000, 'd') + "/vexor";
  programPath = program.c_str();
  resolve(std::string(30, 'r'), 1, &ok);
  EXPECT_FALSE(ok);
  resolve(std::string(1100, 'r'), 0, &ok);
  EXPECT_FALSE(ok);
}

// Each level must come out with mode 0700: the owner needs write and search permission to make the
// next level inside it, and group and others get nothing.
TEST(MakePath, CreatesNestedDirectoriesTheOwnerCanUse) {
  TempDir dir;
  std::string deep = dir.path("a/b/c");
  EXPECT_EQ(makePath(deep.c_str()), 1);
  for (const char* part : {"a", "a/b", "a/b/c"}) {
    struct stat st;
    ASSERT_EQ(stat(dir.path(part).c_str(), &st), 0) << part;
    EXPECT_TRUE(S_ISDIR(st.st_mode)) << part;
    EXPECT_EQ(st.st_mode & 0700, 0700) << part;
    EXPECT_EQ(st.st_mode & 0077, 0) << part;
  }
  // Usable: a file can be made in the deepest one.
  EXPECT_FALSE(dir.writeFile("a/b/c/file", "x").empty());
  EXPECT_EQ(readWholeFile(dir.path("a/b/c/file")), "x");

  // The result tells whether the directory is there afterwards, not whether this call made it.
  EXPECT_EQ(makePath(deep.c_str()), 1);  // already there
  EXPECT_EQ(makePath(dir.path("t1/t2/").c_str()), 1);  // a trailing '/'
  // The mask 0xF000 keeps the file type bits, and 0x4000 is the type of a directory.
  EXPECT_EQ(getFileMode(dir.path("t1/t2").c_str()) & 0xF000, 0x4000);
  EXPECT_EQ(makePath(dir.path("d1//d2").c_str()), 1);
}

// A plain file stops the path both as its last part and as a parent, one or two levels up. A
// relative name is refused outright, and the access check confirms that nothing was made in the
// working directory.
TEST(MakePath, FailsOnAFileAndOnRelativeNames) {
  TempDir dir;
  std::string file = dir.writeFile("f", "data");
  EXPECT_EQ(makePath(file.c_str()), 0);
  EXPECT_EQ(makePath((file + "/sub").c_str()), 0);
  EXPECT_EQ(makePath((file + "/sub/deeper").c_str()), 0);
  EXPECT_EQ(makePath("no-such-relative-directory-xyz"), 0);
  EXPECT_EQ(access("no-such-relative-directory-xyz", F_OK), -1);
  EXPECT_EQ(makePath(("/" + std::string(1100, 'p')).c_str()), 0);
}

// A link to a directory is not seen by getFileMode while links are not
// followed, yet a directory can still be made below it.
TEST(MakePath, GoesThroughALinkToADirectory) {
  TempDir dir;
  dir.makeDir("real");
  ASSERT_EQ(symlink(dir.path("real").c_str(), dir.path("link").c_str()), 0);
  uint32_t savedFollow = followLinks;
  followLinks = 0;
  // An EXPECT rather than an ASSERT, since a failed ASSERT would leave the test before followLinks
  // is put back.
  EXPECT_EQ(makePath(dir.path("link/sub").c_str()), 1);
  followLinks = savedFollow;
  struct stat st;
  ASSERT_EQ(stat(dir.path("real/sub").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));

  std::string file = dir.writeFile("target", "x");
  ASSERT_EQ(symlink(file.c_str(), dir.path("filelink").c_str()), 0);
  // The link exists but leads to a file, so there is no directory to report.
  EXPECT_EQ(makePath(dir.path("filelink").c_str()), 0);
}

// The name is edited in place and may grow by the padding, so the buffer has spare bytes behind
// it; room includes the terminator. The call only looks for a free name and creates nothing, so it
// gives the same answer until the test writes that file.
std::string unique(const std::string& name, size_t room = 64) {
  std::vector<char> buffer(name.size() + room, '\0');
  memcpy(buffer.data(), name.c_str(), name.size() + 1);
  char* result = makeUniqueName(buffer.data(), buffer.size());
  EXPECT_EQ(result, buffer.data());
  return buffer.data();
}

// The base is padded with '_' to eight characters and its last one becomes a digit: report,
// report__, report_0. Once report_9 is taken, the last place stays at 9 and the place to its left
// starts to count: report09, then report19.
TEST(MakeUniqueName, ReportSequence) {
  TempDir dir;
  std::string report = dir.path("report.txt");
  EXPECT_EQ(unique(report), report);  // free names stay
  dir.writeFile("report.txt", "");
  EXPECT_EQ(unique(report), dir.path("report_0.txt"));
  dir.writeFile("report_0.txt", "");
  EXPECT_EQ(unique(report), dir.path("report_1.txt"));
  for (int i = 1; i <= 9; ++i) dir.writeFile("report_" + std::to_string(i) + ".txt", "");
  EXPECT_EQ(unique(report), dir.path("report09.txt"));
  dir.writeFile("report09.txt", "");
  EXPECT_EQ(unique(report), dir.path("report19.txt"));
}

TEST(MakeUniqueName, BasesAndExtensions) {
  TempDir dir;
  dir.makeDir("dir.d");
  // The extension starts at the last dot of the file name, so "a.b.c" has the base "a.b", padded
  // to "a.b____0". In ".hidden" the base is empty and becomes seven '_' and a digit. A base longer
  // than eight is not padded, it just loses its last character to the digit.
  const struct { const char* existing; const char* expected; } cases[] = {
      {"data", "data___0"},
      {"dir.d/log", "dir.d/log____0"},  // the '.' of a directory is no extension
      {"longfilename.log", "longfilenam0.log"},
      {"a.b.c", "a.b____0.c"},
      {".hidden", "_______0.hidden"},
  };
  for (const auto& c : cases) {
    dir.writeFile(c.existing, "");
    EXPECT_EQ(unique(dir.path(c.existing)), dir.path(c.expected)) << c.existing;
  }
}

TEST(MakeUniqueName, PaddingThatDoesNotFitIsRefused) {
  TempDir dir;
  std::string name = dir.writeFile("r.txt", "");
  // r.txt pads to r_______.txt: seven more bytes.
  std::vector<char> tight(name.begin(), name.end());
  tight.push_back('\0');
  // Six spare bytes, one fewer than the padding needs. The refusal must leave the name as it was,
  // which the comparison after it checks; one more byte then makes the same call succeed.
  tight.resize(tight.size() + 6, '\0');
  EXPECT_EQ(makeUniqueName(tight.data(), tight.size()), nullptr);
  EXPECT_STREQ(tight.data(), name.c_str());
  tight.push_back('\0');
  EXPECT_EQ(makeUniqueName(tight.data(), tight.size()), tight.data());
  EXPECT_STREQ(tight.data(), dir.path("r______0.txt").c_str());
  // A base of 8 or more needs no room at all.
  std::string full = dir.writeFile("abcdefgh", "");
  std::vector<char> exact(full.begin(), full.end());
  exact.push_back('\0');
  EXPECT_EQ(makeUniqueName(exact.data(), exact.size()), exact.data());
  EXPECT_STREQ(exact.data(), dir.path("abcdefg0").c_str());
}

// Every candidate of an 8-byte base, in order, then the last one once more.
TEST(MakeUniqueName, ReturnsTheLastCandidateWhenAllExist) {
  TempDir dir;
  std::string base = dir.writeFile("abcdefgh", "");
  std::vector<std::string> made;
  for (;;) {
    std::string next = unique(base);
    // A name that already exists comes back only when every candidate is taken, so this ends the
    // loop.
    if (access(next.c_str(), F_OK) == 0) {
      EXPECT_EQ(next, dir.path("99999999"));
      break;
    }
    made.push_back(next);
    // writeFile takes a name below the root, so the root and its slash are cut off.
    dir.writeFile(next.substr(dir.root().size() + 1), "");
    // Stops the test if the candidates never run out.
    ASSERT_LE(made.size(), 80u);
  }
  // Eight places with ten digits each make 80 candidates. Places are used up from the right, so
  // index 10 is the first with the seventh place counting, abcdef09, and index 79 has a 9 in all
  // eight.
  ASSERT_EQ(made.size(), 80u);
  EXPECT_EQ(made[0], dir.path("abcdefg0"));
  EXPECT_EQ(made[10], dir.path("abcdef09"));
  EXPECT_EQ(made[79], dir.path("99999999"));
}

// The first number of the address is the top byte: 0xC0A80102 splits into C0, A8, 01, 02, which is
// 192.168.1.2. Port 0 means that no port is printed.
TEST(FormatIPv4, AddressesPortsAndSmallBuffers) {
  const uint32_t loopback = (127u << 24) + 1;
  const struct { uint32_t address; unsigned port; const char* text; } cases[] = {
      {loopback, 3000, "127.0.0.1:3000"},
      {loopback, 0, "127.0.0.1"},
      {0xFFFFFFFFu, 65535, "255.255.255.255:65535"},
      {0xC0A80102u, 0, "192.168.1.2"},
      {0, 0, "0.0.0.0"},
  };
  for (const auto& c : cases) {
    char buffer[32];
    EXPECT_STREQ(formatIPv4(c.address, buffer, sizeof buffer, c.port), c.text);
  }
  char small[8];
  memset(small, 'x', sizeof small);
  // A size of 5 leaves room for four characters and the terminator, so the text is cut to "127."
  // and small[5], the first byte beyond, stays untouched.
  EXPECT_STREQ(formatIPv4(loopback, small, 5, 3000), "127.");
  EXPECT_EQ(small[5], 'x');
}

}  // namespace
