/*
 * Runs directory searches against real files in a temporary directory. A search starts with
 * findFirstFile, which gives a handle and a record already holding the first entry; the accessors
 * read that record, and findNextFile refills it until it returns something other than 0. A search
 * run to that point needs no findClose, which is for stopping early. The tests share process-wide
 * state: openFileCount and openFileLimit form a budget that each open search draws on, and
 * followLinks decides how links are examined. Several tests compare the budget and the real
 * descriptors before and after to find leaks.
 */
#include "dir_search.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "file_io.h"
#include "file_state_guard.h"
#include "temp_dir.h"

namespace {

// A copy of what the accessors report for one entry, so that a test can look at it after the
// search has moved on or ended.
struct Found {
  std::string name;
  int mode;
  int isLink;
  int64_t size;
  int isDot;
};

// Descriptors open in the process, probed one by one, so that a directory
// stream left open shows up whatever the budget count says.
int openDescriptors() {
  int count = 0;
  // F_GETFD only reads a flag and fails on a closed number, so probing changes no descriptor.
  // Numbers from 1024 up are not seen; callers compare two counts, so only the difference matters.
  for (int fd = 0; fd < 1024; ++fd)
    if (fcntl(fd, F_GETFD) != -1) ++count;
  return count;
}

class DirSearchTest : public ::testing::Test {
 protected:
  // followLinks is global, and the symbolic link test ends with it set to 1.
  void SetUp() override { followLinks = 0; }

  // Runs a whole search; the first entry comes first in the result.
  std::vector<Found> searchAll(const std::string& path) {
    std::vector<Found> all;
    DirSearch* search = nullptr;
    intptr_t handle = findFirstFile(path.c_str(), &search);
    if (handle == kNoSearch) {
      EXPECT_EQ(search, nullptr);
      return all;
    }
    // The first entry is already in the record, so it is read before findNextFile is called. No
    // findClose follows the loop, because running to the end has already released the search.
    do {
      Found f;
      f.name = foundEntryName(search);
      f.isLink = foundEntryIsLink(search);
      f.mode = foundEntryMode(search);
      f.size = foundEntrySize(search);
      f.isDot = isDotEntry(search);
      all.push_back(f);
    } while (findNextFile(handle, search) == 0);
    return all;
  }

  // Directory order is not fixed, and a pattern such as "?.*" also matches "..", so the dot
  // entries are dropped and the rest sorted before comparing.
  static std::vector<std::string> namesWithoutDots(const std::vector<Found>& all) {
    std::vector<std::string> names;
    for (const Found& f : all)
      if (f.name != "." && f.name != "..") names.push_back(f.name);
    std::sort(names.begin(), names.end());
    return names;
  }

  // Gives the open file budget back after each test, which is why tests may lower openFileLimit
  // and leave it so.
  FileStateGuard files_;
  TempDir dir_;
};

TEST_F(DirSearchTest, FirstEntryIsNeverADotEntryAndStarMatchesDotNames) {
  dir_.writeFile("a.txt", "1234567");
  dir_.writeFile(".hidden", "");
  dir_.writeFile("b.log", "xy");
  dir_.makeDir("sub");
  // Both counts are taken after the files are made and before the search, so a difference can only
  // come from the search.
  int count = openFileCount;
  int descriptors = openDescriptors();

  std::vector<Found> all = searchAll(dir_.root() + "/*");
  ASSERT_FALSE(all.empty());
  EXPECT_NE(all[0].name, ".");
  EXPECT_NE(all[0].name, "..");
  EXPECT_EQ(namesWithoutDots(all), (std::vector<std::string>{".hidden", "a.txt", "b.log", "sub"}));
  for (const Found& f : all) {
    EXPECT_EQ(f.isDot, f.name == "." || f.name == "..") << f.name;
    // The dot entries are directories too, so "sub" is not the only name expected to have a
    // directory mode.
    EXPECT_EQ(isDirectoryMode(f.mode), f.name == "sub" || f.isDot) << f.name;
    if (f.name == "a.txt") {
      EXPECT_EQ(f.size, 7);
    }
  }
  EXPECT_EQ(openFileCount, count);
  EXPECT_EQ(openDescriptors(), descriptors);
}

TEST_F(DirSearchTest, PatternSelectsEntries) {
  dir_.writeFile("a.txt", "");
  // The upper-case suffix shows that matching is case sensitive: "*.txt" must not return this
  // file.
  dir_.writeFile("b.TXT", "");
  dir_.writeFile(".c.txt", "");
  dir_.writeFile("d.log", "");
  dir_.writeFile("[x]", "");
  dir_.writeFile("x", "");
  struct Case {
    const char* pattern;
    std::vector<std::string> names;
  };
  // In "?.*" exactly one byte stands before the dot. ".c.txt" fails, since '?' takes the leading
  // dot and the next byte is 'c'. "[x]" is a set of one byte, so it finds the file "x" and not the
  // file named "[x]".
  const Case cases[] = {
      {"*.txt", {".c.txt", "a.txt"}},
      {"?.*", {"a.txt", "b.TXT", "d.log"}},
      {"d.log", {"d.log"}},
      {"\\[x]", {}},  // no escapes: the backslash is a byte to match
      {"[x]", {"x"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(namesWithoutDots(searchAll(dir_.root() + "/" + c.pattern)), c.names) << c.pattern;
}

TEST_F(DirSearchTest, NothingToFindLeavesNothingOpen) {
  dir_.writeFile("a.txt", "");
  int count = openFileCount;
  int descriptors = openDescriptors();
  // Three ways to find nothing: no name matches, the directory does not exist, and the pattern
  // after the last '/' is empty.
  const std::string paths[] = {dir_.root() + "/*.none", dir_.root() + "/missing/*", dir_.root() + "/"};
  for (const std::string& path : paths) {
    // Starts as a non-null pointer, so the check below proves that a failed search sets it to
    // null. It is never dereferenced here.
    DirSearch* search = reinterpret_cast<DirSearch*>(&count);
    EXPECT_EQ(findFirstFile(path.c_str(), &search), kNoSearch) << path;
    EXPECT_EQ(search, nullptr);
  }
  // A null result pointer is refused, as there would be nowhere to put the record.
  EXPECT_EQ(findFirstFile(dir_.root().c_str(), nullptr), kNoSearch);
  DirSearch* search = nullptr;
  // At 1100 characters the name alone is longer than the 1025 a full path may have.
  EXPECT_EQ(findFirstFile((dir_.root() + "/" + std::string(1100, 'a')).c_str(), &search), kNoSearch);
  EXPECT_EQ(openFileCount, count);
  EXPECT_EQ(openDescriptors(), descriptors);
}

TEST_F(DirSearchTest, PathWithoutSlashSearchesTheWorkingDirectory) {
  dir_.writeFile("only.here", "");
  char saved[4096];
  // The working directory belongs to the whole process, so it is saved here and restored before
  // the results are checked. Otherwise a failed check could leave later tests inside the temporary
  // directory.
  ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
  ASSERT_EQ(chdir(dir_.root().c_str()), 0);
  std::vector<Found> all = searchAll("*.here");
  ASSERT_EQ(chdir(saved), 0);
  EXPECT_EQ(namesWithoutDots(all), std::vector<std::string>{"only.here"});

  // A path whose only '/' is the first byte searches the root directory.
  std::vector<Found> root = searchAll("/*");
  EXPECT_FALSE(root.empty());
}

TEST_F(DirSearchTest, BudgetRefusesASearch) {
  dir_.writeFile("a", "");
  // With the limit equal to the count no unit is left, so the search must fail without taking one.
  openFileLimit = openFileCount;
  DirSearch* search = nullptr;
  EXPECT_EQ(findFirstFile((dir_.root() + "/*").c_str(), &search), kNoSearch);
  EXPECT_EQ(search, nullptr);
  EXPECT_EQ(openFileCount, openFileLimit);

  // Exactly one unit is free now: the search takes it and findClose returns it.
  openFileLimit = openFileCount + 1;
  intptr_t handle = findFirstFile((dir_.root() + "/*").c_str(), &search);
  ASSERT_NE(handle, kNoSearch);
  EXPECT_EQ(openFileCount, openFileLimit);
  EXPECT_EQ(findClose(handle, search), 0);
  EXPECT_EQ(openFileCount, openFileLimit - 1);
}

// Ending a search before its end gives back the stream, the budget unit and
// the record (the leak checker of the sanitizer build sees the last two).
TEST_F(DirSearchTest, FindCloseEndsASearchEarly) {
  for (int i = 0; i < 5; ++i) dir_.writeFile("f" + std::to_string(i), "");
  int count = openFileCount;
  int descriptors = openDescriptors();
  // Each round is compared with the counts from before the first, so even one unit or descriptor
  // left behind shows at once. Two of the five entries are read, which leaves the search
  // unfinished when it is closed.
  for (int round = 0; round < 50; ++round) {
    DirSearch* search = nullptr;
    intptr_t handle = findFirstFile((dir_.root() + "/f*").c_str(), &search);
    ASSERT_NE(handle, kNoSearch);
    EXPECT_EQ(openFileCount, count + 1);
    EXPECT_EQ(openDescriptors(), descriptors + 1);
    ASSERT_EQ(findNextFile(handle, search), 0);
    EXPECT_EQ(findClose(handle, search), 0);
    EXPECT_EQ(openFileCount, count);
    EXPECT_EQ(openDescriptors(), descriptors);
  }
  // Closing a search that never started is accepted and reports success.
  EXPECT_EQ(findClose(kNoSearch, nullptr), 0);
}

// What a mode says, to compare against a table.
enum Kind { kUnknown, kDirectory, kRegular, kLink };

// Tests -1 first, because that value means "no mode" and is not a set of mode bits.
Kind kindOf(int mode) {
  if (mode == -1) return kUnknown;
  if (isDirectoryMode(mode)) return kDirectory;
  if (S_ISREG(mode)) return kRegular;
  return S_ISLNK(mode) ? kLink : kUnknown;
}

TEST_F(DirSearchTest, SymbolicLinksCountByTargetOnlyWhenFollowed) {
  dir_.writeFile("file", "1234567");
  dir_.makeDir("dir");
  ASSERT_EQ(symlink(dir_.path("dir").c_str(), dir_.path("to-dir").c_str()), 0);
  ASSERT_EQ(symlink(dir_.path("file").c_str(), dir_.path("to-file").c_str()), 0);
  // "gone" is never created, so this link dangles.
  ASSERT_EQ(symlink(dir_.path("gone").c_str(), dir_.path("to-gone").c_str()), 0);
  struct Expected {
    const char* name;
    int isLink;
    // A link that is not followed has no usable mode: the table expects kUnknown here, not kLink.
    Kind unfollowed;
    Kind followed;
  };
  // A dangling link keeps its own mode as the final one.
  const Expected table[] = {
      {"file", 0, kRegular, kRegular},   {"dir", 0, kDirectory, kDirectory},
      {"to-file", 1, kUnknown, kRegular}, {"to-dir", 1, kUnknown, kDirectory},
      {"to-gone", 1, kUnknown, kLink},
  };
  for (uint32_t follow : {0u, 1u}) {
    followLinks = follow;
    std::vector<Found> all = searchAll(dir_.root() + "/*");
    for (const Expected& e : table) {
      auto f = std::find_if(all.begin(), all.end(), [&](const Found& x) { return x.name == e.name; });
      ASSERT_NE(f, all.end()) << e.name;
      // The flag is right whatever entry came before.
      EXPECT_EQ(f->isLink, e.isLink) << e.name;
      EXPECT_EQ(kindOf(f->mode), follow ? e.followed : e.unfollowed) << e.name << " follow " << follow;
    }
    auto toFile = std::find_if(all.begin(), all.end(), [](const Found& x) { return x.name == "to-file"; });
    // Holds in both passes: the size is the target's even when links are not followed. The link's
    // own size would be the length of the path stored in it.
    EXPECT_EQ(toFile->size, 7);
  }
}

// Each accessor accepts a null record and answers with a fixed value, so callers may ask after a
// failed search.
TEST_F(DirSearchTest, NoRecordGivesNothing) {
  EXPECT_EQ(foundEntryName(nullptr), nullptr);
  EXPECT_EQ(foundEntrySize(nullptr), -1);
  EXPECT_EQ(foundEntryMode(nullptr), -1);
  EXPECT_EQ(foundEntryIsLink(nullptr), 0);
  EXPECT_EQ(isDotEntry(nullptr), 0);
  EXPECT_EQ(findNextFile(kNoSearch, nullptr), -1);
}

// Directory, '/' and name must fit 1025 characters. An entry one character
// too long is still found and examined, flagged so that the caller can say
// it was not used: neither cut to some other name nor overflowing.
TEST_F(DirSearchTest, EntryWhoseFullPathDoesNotFitIsFlagged) {
  std::string relative;
  std::string deep = dir_.root();
  // Components stay at 200 characters to keep within file name limits. Starting from 50 characters
  // the path grows to 251, 452, 653 and 854, then takes a last component of 136 and ends at 991.
  while (deep.size() < 980) {
    std::string component(std::min<size_t>(200, 990 - deep.size()), 'd');
    relative += (relative.empty() ? "" : "/") + component;
    deep = dir_.makeDir(relative);
  }
  size_t room = 1025 - deep.size() - 1;  // characters left for the name
  // For a directory of 991 characters the room is 33, and 991 + 1 + 33 is exactly 1025. The other
  // name has 34 and makes 1026.
  std::string fits(room, 'n');
  std::string tooLong(room + 1, 'n');
  dir_.writeFile(relative + "/" + fits, "123");
  dir_.writeFile(relative + "/" + tooLong, "12345");

  DirSearch* search = nullptr;
  intptr_t handle = findFirstFile((deep + "/n*").c_str(), &search);
  ASSERT_NE(handle, kNoSearch);
  int seen = 0;
  do {
    const std::string name = foundEntryName(search);
    ASSERT_TRUE(name == fits || name == tooLong) << name;
    EXPECT_EQ(foundEntryPathTooLong(search), name == tooLong ? 1 : 0);
    // The long name cut by one character would be the short name, so the different sizes prove
    // that the right file was examined.
    EXPECT_EQ(foundEntrySize(search), name == fits ? 3 : 5);
    EXPECT_TRUE(S_ISREG(foundEntryMode(search)));
    ++seen;
  } while (findNextFile(handle, search) == 0);
  EXPECT_EQ(seen, 2);
}

// Why a search found nothing: errno 0 for no match, the reason otherwise;
// the identities are those of the directory and of each entry itself.
TEST_F(DirSearchTest, ReasonsAndIdentities) {
  dir_.writeFile("a", "");
  dir_.makeDir("closed");
  ASSERT_EQ(chmod(dir_.path("closed").c_str(), 0), 0);
  struct Case {
    std::string path;
    int error;
  };
  const Case cases[] = {
      {dir_.root() + "/*.none", 0},
      {dir_.root() + "/missing/*", ENOENT},
      {dir_.root() + "/" + std::string(1100, 'a') + "/*", ENAMETOOLONG},
  };
  for (const Case& c : cases) {
    DirSearch* search = nullptr;
    // A value no case expects, so the expected 0 for "no match" has to be set by the search
    // itself.
    errno = 12345;
    EXPECT_EQ(findFirstFile(c.path.c_str(), &search), kNoSearch);
    EXPECT_EQ(errno, c.error) << c.path;
  }
  DirSearch* search = nullptr;
  // Root may list a directory whatever its mode, so the refusal can only be seen as another user.
  if (geteuid() != 0) {
    EXPECT_EQ(findFirstFile((dir_.path("closed") + "/*").c_str(), &search), kNoSearch);
    EXPECT_EQ(errno, EACCES);
  }
  // Restores access so that the directory can be opened again.
  ASSERT_EQ(chmod(dir_.path("closed").c_str(), 0700), 0);

  std::string target = dir_.writeFile("target", "x");
  ASSERT_EQ(symlink(target.c_str(), dir_.path("link").c_str()), 0);
  struct stat directory, file, link;
  ASSERT_EQ(stat(dir_.root().c_str(), &directory), 0);
  ASSERT_EQ(stat(target.c_str(), &file), 0);
  ASSERT_EQ(lstat(dir_.path("link").c_str(), &link), 0);
  // The set picks "link" and "target" and leaves out "a" and "closed".
  intptr_t handle = findFirstFile((dir_.root() + "/[lt]*").c_str(), &search);
  ASSERT_NE(handle, kNoSearch);
  int seen = 0;
  do {
    ++seen;
    EXPECT_TRUE(isSameFile(searchDirectoryIdentity(search), identityOf(directory)));
    const bool isLink = std::string(foundEntryName(search)) == "link";
    // The link is compared with lstat's answer, so its identity is its own and not the target's.
    EXPECT_TRUE(isSameFile(foundEntryIdentity(search), identityOf(isLink ? link : file)));
  } while (findNextFile(handle, search) == 0);
  EXPECT_EQ(seen, 2) << "the link and its target";
  // Identities that were not filled in do not count as equal, so two unknown files are not taken
  // for the same one.
  EXPECT_FALSE(isSameFile(FileIdentity(), FileIdentity()));

  // Last, as it leaves no descriptor (files_ gives the budget back).
  openFileLimit = openFileCount;
  EXPECT_EQ(findFirstFile((dir_.root() + "/*").c_str(), &search), kNoSearch);
  // A refusal by the budget reports the same error the system gives when a process has too many
  // descriptors.
  EXPECT_EQ(errno, EMFILE);
}

}  // namespace
