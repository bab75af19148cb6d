#include "folding.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "codec_test_util.h"

namespace {

std::string folded(const std::string& body, int column) {
  DwString s = dw(body);
  EXPECT_EQ(foldText(s, column), 0);
  return str(s);
}

std::string unfolded(const std::string& body) {
  DwString s = dw(body);
  EXPECT_EQ(unfoldText(s), 0);
  return str(s);
}

std::vector<std::string> foldedLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t at; (at = text.find("\r\n ", start)) != std::string::npos; start = at + 3)
    lines.push_back(text.substr(start, at - start));
  lines.push_back(text.substr(start));
  return lines;
}

TEST(FoldText, TwentyWordsAtColumn15) {
  std::string body, first, second;
  for (int i = 0; i < 20; ++i) {
    std::string word = "w" + std::to_string(1000 + i);  // five letters
    body += (i > 0 ? " " : "") + word;
    (i < 10 ? first : second) += (i % 10 > 0 ? " " : "") + word;
  }
  ASSERT_EQ(first.size(), 59u);
  EXPECT_EQ(folded(body, 15), first + "\r\n " + second);
}

TEST(FoldText, WhiteSpaceAndLongWords) {
  const struct {
    std::string body;
    int column;
    std::string text;
  } cases[] = {
      {"", 15, ""},
      {" \t\r\n ", 15, ""},
      {"  a\r\n\tb  ", 15, "a b"},  // old breaks and the ends go
      {"a    b", 0, "a b"},
      {std::string(100, 'x') + " y", 10, std::string(100, 'x') + "\r\n y"},
      {"y " + std::string(100, 'x') + " z", 10, "y\r\n " + std::string(100, 'x') + "\r\n z"},
      // 60 + 1 + 4 + 10 = 75 still fits; one more character does not.
      {std::string(60, 'a') + " bbbb", 10, std::string(60, 'a') + " bbbb"},
      {std::string(60, 'a') + " bbbbb", 10, std::string(60, 'a') + "\r\n bbbbb"},
  };
  for (const auto& c : cases) EXPECT_EQ(folded(c.body, c.column), c.text) << c.body;
}

// Random words: the first line keeps to 75 minus the column, the others to
// 75 after their space, each line is as full as the next word allows, and
// unfolding gives the words joined by single spaces.
TEST(FoldText, LinesAreFullButNotTooLong) {
  std::mt19937 rng(822);
  const char* blanks[] = {" ", "  ", "\t", "\r\n ", "\n\t"};
  for (int round = 0; round < 200; ++round) {
    int column = static_cast<int>(rng() % 30);
    std::vector<std::string> words(rng() % 40);
    std::string body = blanks[rng() % 5], joined;
    for (std::string& w : words) {
      w = std::string(1 + rng() % (rng() % 8 == 0 ? 90 : 12), static_cast<char>('a' + rng() % 26));
      body += w + blanks[rng() % 5];
      joined += (joined.empty() ? "" : " ") + w;
    }
    std::string text = folded(body, column);
    std::vector<std::string> lines = foldedLines(text);
    size_t limit = 75 - column;
    for (size_t i = 0; i < lines.size(); ++i) {
      const std::string& line = lines[i];
      if (line.find(' ') != std::string::npos) {
        EXPECT_LE(line.size(), limit) << round;  // only a single word may be longer
      }
      if (i + 1 < lines.size()) {
        size_t next = lines[i + 1].find(' ');
        size_t nextWord = next == std::string::npos ? lines[i + 1].size() : next;
        EXPECT_GT(line.size() + 1 + nextWord, limit) << round;
      }
      limit = 75;
    }
    EXPECT_EQ(unfolded(text), joined) << round;
  }
}

TEST(UnfoldText, Rules) {
  const struct {
    std::string body, text;
  } cases[] = {
      {"x\r\n\ty", "x y"}, {"x\r\ty", "x\ty"},  // the TAB follows a CR, not an LF
      {"x\n\n\ty", "x y"}, {"a\nb\rc", "abc"}, {"\tx\t", "\tx\t"}, {"x\r\n y", "x y"}, {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(unfolded(c.body), c.text) << c.body;
}

}  // namespace
