/*
 * Tests a string class whose copies and substrings are views into a shared buffer and which copies
 * the bytes only when a sharer is edited. A random model first runs the same edits on DwString and
 * std::string and compares them after every step; the tests after it pin down single rules.
 * Comparing Data pointers shows whether views share a buffer, and where an edit left the bytes,
 * while Capacity shows which buffer size was chosen. The later groups cover searching, comparing,
 * copying out and failed allocation, where a string must stay unchanged or become empty without a
 * buffer.
 */
#include "dw_string.h"

#include <string.h>

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dw_string_text.h"

namespace {

const size_t npos = DwString::npos;

// The string's bytes, its NUL from CStr, and CStr's agreement with Data.
void expectCStr(const DwString& s, const std::string& want) {
  // CStr comes before Data because it may move the view into another buffer to make room for the
  // NUL; the pointers agree only afterwards.
  const char* p = s.CStr();
  // Stops here on a wrong length, since the next lines read want.size() + 1 bytes from p.
  ASSERT_EQ(s.Length(), want.size());
  EXPECT_EQ(std::string(p, want.size()), want);
  EXPECT_EQ(p[want.size()], '\0');
  EXPECT_EQ(p, s.Data());
}

// --- Random edits against std::string ----------------------------------------

// Positions and lengths as the string clamps them.
size_t clampPos(size_t pos, const std::string& m) { return pos < m.size() ? pos : m.size(); }
// Needs a pos that clampPos has already limited, or the subtraction would wrap. For 6 bytes, pos 4
// and len npos this gives 2.
size_t clampLen(size_t len, size_t pos, const std::string& m) {
  return len < m.size() - pos ? len : m.size() - pos;
}

// Keeps five strings and a std::string twin for each, and applies every random edit to both.
// Assignments between the strings make them share buffers, so later edits run on private and on
// shared views.
class Model {
 public:
  // A fixed seed repeats the same sequence of edits, so the step number in a failure message can
  // be reached again.
  explicit Model(unsigned seed) : rng_(seed), strings_(5), models_(5) {}

  void run(int steps) {
    for (int step = 0; step < steps; ++step) {
      size_t i = pick(strings_.size());
      size_t j = pick(strings_.size());
      // Must match the case labels 0 to 14 in apply: a new operation is only reached once this
      // count is raised.
      int op = static_cast<int>(pick(15));
      apply(op, i, j);
      // Cut long strings back so that small buffers keep being visited.
      if (models_[i].size() > 600) {
        strings_[i].Erase(300);
        models_[i].erase(300);
      }
      // All strings are checked and not just the edited one, because a missed copy on write would
      // show up in a string that shares the buffer.
      for (size_t k = 0; k < strings_.size(); ++k) {
        ASSERT_EQ(str(strings_[k]), models_[k]) << "string " << k << " after op " << op << " on "
                                                << i << " from " << j << " at step " << step;
        ASSERT_LE(strings_[k].Length(), strings_[k].Capacity());
      }
    }
  }

 private:
  // n must be at least 1, as the upper bound n - 1 is inclusive and would wrap for 0.
  size_t pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng_); }

  // Mostly inside the string, sometimes beyond it, sometimes npos.
  size_t position(const std::string& m) {
    // One draw in 20 gives npos, and one lands 0 to 4 bytes past the end. The rest fall between 0
    // and the size inclusive, so the end itself is a valid choice.
    size_t r = pick(20);
    if (r == 0) return npos;
    if (r == 1) return m.size() + pick(5);
    return pick(m.size() + 1);
  }
  size_t length() {
    // One draw in 12 gives npos, seven give 0 to 5 and four give 0 to 39, so short edits dominate.
    size_t r = pick(12);
    if (r == 0) return npos;
    return pick(r < 8 ? 6 : 40);
  }

  std::string bytes() {
    // Mixes letters of both cases, white space, NUL and bytes above 0x7f. It is an array of single
    // characters without a terminator, so sizeof is exactly the number of choices.
    static const char kAlphabet[] = {'a',  'B',    ' ',    '\t', '\r', '\n',
                                     '\0', '\x80', '\xff', 'z',  'Q',  '7'};
    std::string b(pick(r() ? 5 : 40), 'x');
    for (char& c : b) c = kAlphabet[pick(sizeof kAlphabet)];
    return b;
  }
  bool r() { return pick(2) == 0; }

  // The DwString receives the raw positions and lengths, so its own clamping is under test. The
  // std::string receives clamped ones, because it would throw for a position beyond its end.
  void apply(int op, size_t i, size_t j) {
    DwString& s = strings_[i];
    std::string& m = models_[i];
    const std::string other = models_[j];  // before any change: j may be i
    switch (op) {
      case 0: {  // append bytes or a run
        if (r()) {
          std::string b = bytes();
          s.Append(b.data(), b.size());
          m += b;
        } else {
          size_t n = pick(30);
          s.Append(n, 'r');
          m.append(n, 'r');
        }
        break;
      }
      case 1: {  // append another string (or itself) in part
        size_t p = position(other), n = length();
        s.Append(strings_[j], p, n);
        size_t cp = clampPos(p, other);
        m += other.substr(cp, clampLen(n, cp, other));
        break;
      }
      case 2: {  // erase
        size_t p = position(m), n = length();
        s.Erase(p, n);
        size_t cp = clampPos(p, m);
        m.erase(cp, clampLen(n, cp, m));
        break;
      }
      case 3: {  // insert bytes
        size_t p = position(m);
        std::string b = bytes();
        s.Insert(p, b.data(), b.size());
        m.insert(clampPos(p, m), b);
        break;
      }
      case 4: {  // insert another string (or itself)
        size_t p = position(m);
        // When j equals i the string is inserted into itself; the model uses the copy taken above.
        s.Insert(p, strings_[j]);
        m.insert(clampPos(p, m), other);
        break;
      }
      case 5: {  // replace with bytes
        size_t p = position(m), n = length();
        std::string b = bytes();
        s.Replace(p, n, b.data(), b.size());
        size_t cp = clampPos(p, m);
        m.replace(cp, clampLen(n, cp, m), b);
        break;
      }
      case 6: {  // replace with a run
        size_t p = position(m), n = length(), k = pick(20);
        s.Replace(p, n, k, 'f');
        size_t cp = clampPos(p, m);
        m.replace(cp, clampLen(n, cp, m), k, 'f');
        break;
      }
      case 7: {  // replace with part of another string (or itself)
        size_t p = position(m), n = length(), p2 = position(other), n2 = length();
        s.Replace(p, n, strings_[j], p2, n2);
        size_t cp = clampPos(p, m), cp2 = clampPos(p2, other);
        m.replace(cp, clampLen(n, cp, m), other.substr(cp2, clampLen(n2, cp2, other)));
        break;
      }
      case 8:  // share another string
        // Afterwards both strings view one buffer, which sets up the copy on write that later
        // steps exercise.
        s = strings_[j];
        m = other;
        break;
      case 9: {  // share a substring
        size_t p = position(other), n = length();
        // SubStr followed by assignment and Assign with a range must give the same result, so
        // either is picked at random.
        if (r()) {
          s = strings_[j].SubStr(p, n);
        } else {
          s.Assign(strings_[j], p, n);
        }
        size_t cp = clampPos(p, other);
        m = other.substr(cp, clampLen(n, cp, other));
        break;
      }
      case 10: {  // assign bytes
        std::string b = bytes();
        s.Assign(b.data(), b.size());
        m = b;
        break;
      }
      case 11: {  // resize
        // Reaches from 0 to 29 bytes above the present size, so the string both shrinks and grows;
        // added bytes are NUL.
        size_t n = pick(m.size() + 30);
        s.Resize(n);
        m.resize(n, '\0');
        break;
      }
      case 12:  // CStr, also of shared views
        expectCStr(s, m);
        break;
      case 13: {  // write through operator[]
        // pick needs at least one choice, and an empty string has no byte to write.
        if (m.empty()) break;
        size_t k = pick(m.size());
        // The non-const operator[] has to make the buffer private before handing out the byte, or
        // the write would reach the sharers.
        s[k] = 'W';
        m[k] = 'W';
        break;
      }
      case 14:  // self-append
        s += s;
        m += m;
        break;
    }
  }

  std::mt19937 rng_;
  // strings_[k] and models_[k] belong together and hold the same bytes at the end of each step.
  std::vector<DwString> strings_;
  std::vector<std::string> models_;
};

TEST(DwStringModel, RandomEditsOnSharedAndPrivateViews) {
  for (unsigned seed : {1u, 2u, 3u, 42u, 2004u}) {
    Model model(seed);
    model.run(4000);
    // A failed ASSERT inside run only returns from run, so the test has to stop itself here and
    // name the seed.
    if (testing::Test::HasFatalFailure()) FAIL() << "seed " << seed;
  }
}

// --- Sharing and copy on write ---------------------------------------------

TEST(DwStringSharing, CopiesAndSubstringsShareUntilChanged) {
  DwString a("hello, shared world");
  DwString b(a);
  // "hello, " takes 7 bytes, so the view starts at offset 7 of the same buffer and nothing is
  // copied.
  DwString c = a.SubStr(7, 6);
  EXPECT_EQ(b.Data(), a.Data());
  EXPECT_EQ(c.Data(), a.Data() + 7);
  EXPECT_EQ(str(c), "shared");

  // The first edit of a sharer moves it to its own buffer, while a keeps the old bytes.
  b.Append("!");
  EXPECT_NE(b.Data(), a.Data());
  EXPECT_EQ(str(a), "hello, shared world");
  EXPECT_EQ(str(b), "hello, shared world!");

  c[0] = 'S';
  EXPECT_EQ(str(c), "Shared");
  EXPECT_EQ(str(a), "hello, shared world");
}

// CStr writes a NUL behind the view: never into a buffer someone else views.
TEST(DwStringSharing, CStrOfAPrefixLeavesTheSharerIntact) {
  DwString a("abcdef");
  DwString prefix = a.SubStr(0, 3);
  // The NUL belongs where the 'd' of the shared buffer stands, so the prefix has to move to its
  // own buffer first.
  expectCStr(prefix, "abc");
  EXPECT_EQ(str(a), "abcdef");
  expectCStr(a, "abcdef");
}

TEST(DwStringSharing, SubstringOutlivesItsSource) {
  DwString* source = new DwString("The quick brown fox");
  DwString kept = source->SubStr(4, 5);
  // The edit moves the source to another buffer and leaves kept as the only view of the old one.
  // Deleting the source must not free that buffer.
  source->Replace(0, npos, "changed");
  EXPECT_EQ(str(kept), "quick");
  delete source;
  EXPECT_EQ(str(kept), "quick");
  expectCStr(kept, "quick");
}

// A substring left alone in a buffer keeps its offset; CStr then terminates
// it in place without copying.
TEST(DwStringSharing, CStrOfAMiddleSubstringInAPrivateBuffer) {
  DwString middle;
  {
    DwString whole("0123456789");
    middle = whole.SubStr(3, 4);
  }
  // whole is gone by now, so middle is the only view and still starts at offset 3. CStr may then
  // overwrite the '7' behind it.
  const char* before = middle.Data();
  EXPECT_EQ(middle.CStr(), before);
  expectCStr(middle, "3456");
}

TEST(DwStringSharing, AssignmentsShareAndReleaseBuffers) {
  DwString a("first text");
  DwString b("second");
  b = a;
  EXPECT_EQ(b.Data(), a.Data());
  // Assigning a string to itself must not release the buffer it still needs.
  b = b;
  EXPECT_EQ(str(b), "first text");
  // Narrows the view onto its own buffer: "text" starts at offset 6 of "first text", which a still
  // shares.
  b.Assign(b, 6, npos);
  EXPECT_EQ(str(b), "text");
  EXPECT_EQ(b.Data(), a.Data() + 6);
  a = "other";
  EXPECT_EQ(str(b), "text");
  EXPECT_EQ(str(a), "other");
}

TEST(DwStringSharing, SwapExchangesViews) {
  DwString a("alpha");
  // The temporary dies at the end of the statement, so b is left as a view at offset 2 of a buffer
  // only it holds. The swap has to carry that offset along with the buffer.
  DwString b = DwString("a beta").SubStr(2);
  const char* pa = a.Data();
  const char* pb = b.Data();
  a.Swap(b);
  EXPECT_EQ(a.Data(), pb);
  EXPECT_EQ(b.Data(), pa);
  EXPECT_EQ(str(a), "beta");
  EXPECT_EQ(str(b), "alpha");
}

// --- Self reference ----------------------------------------------------------

TEST(DwStringSelf, AppendingInsertingAndReplacingWithItself) {
  DwString s("abc");
  s += s;
  EXPECT_EQ(str(s), "abcabc");
  s.Append(s, 1, 2);
  EXPECT_EQ(str(s), "abcabcbc");
  // The whole string goes in after its first byte: "a", then "abcabcbc", then the remaining
  // "bcabcbc".
  s.Insert(1, s);
  EXPECT_EQ(str(s), "aabcabcbcbcabcbc");
  // The last two of the 16 bytes replace the first 14, so "bc" is followed by the "bc" that was
  // already at the end.
  s.Replace(0, 14, s, 14, 2);
  EXPECT_EQ(str(s), "bcbc");
}

// Bytes taken from the string's own private buffer must be read before the
// edit moves them; with room in the buffer every case would run in place.
TEST(DwStringSelf, SourceBytesInsideTheOwnBuffer) {
  struct Case {
    const char* start;
    int op;  // 0 insert at 0, 1 append, 2 replace (1, 2), 3 assign
    size_t from, n;
    const char* want;
  } cases[] = {
      {"abcdef", 0, 2, 3, "cdeabcdef"},
      {"abcdef", 1, 0, 4, "abcdefabcd"},
      {"abcdef", 2, 3, 3, "adefdef"},
      {"abcdef", 3, 2, 3, "cde"},
  };
  for (const Case& c : cases) {
    DwString s(c.start);
    // Guarantees room for the result. Without it an edit could move to a new buffer and never meet
    // the overlap this test is about.
    ASSERT_GT(s.Capacity(), s.Length() + c.n);
    // Points into the buffer that is about to be edited. Inserting at 0 shifts "cde" upwards, so
    // reading it after the shift would give the wrong bytes.
    const char* source = s.Data() + c.from;
    switch (c.op) {
      case 0:
        s.Insert(0, source, c.n);
        break;
      case 1:
        s.Append(source, c.n);
        break;
      case 2:
        s.Replace(1, 2, source, c.n);
        break;
      case 3:
        s.Assign(source, c.n);
        break;
    }
    EXPECT_EQ(str(s), c.want) << "op " << c.op;
  }
  DwString t("xyz");
  // The source lies in t's own buffer, so it must be read before that buffer is released or
  // rewritten.
  t = t.CStr() + 1;
  EXPECT_EQ(str(t), "yz");
}

// --- Buffer sizes and editing in place --------------------------------------

TEST(DwStringBuffer, PowerOfTwoSizes) {
  struct Case {
    size_t length;
    // The buffer is the smallest power of two, from 16 up, that holds the length and a NUL. 15
    // bytes need 16 and give 15; 16 bytes need 17, so the buffer is 32 and the capacity 31.
    size_t capacity;  // buffer bytes less the terminator's
  } cases[] = {{0, 15}, {1, 15}, {15, 15}, {16, 31}, {17, 31}, {31, 31}, {32, 63}, {1000, 1023}};
  for (const Case& c : cases) {
    DwString s(std::string(c.length, 'x').c_str());
    EXPECT_EQ(s.Capacity(), c.capacity) << c.length << " bytes";
    DwString filled(c.length, 'y');
    EXPECT_EQ(filled.Capacity(), c.capacity) << c.length << " bytes";
  }
  EXPECT_EQ(DwString().Capacity(), 15u);
  // A null pointer counts as an empty string.
  EXPECT_EQ(DwString(nullptr).Capacity(), 15u);
}

TEST(DwStringBuffer, GrowthByAppendingDoubles) {
  DwString s;
  std::vector<size_t> seen;
  for (int i = 0; i < 200; ++i) {
    s += 'a';
    // Records a capacity only when it changes, so the list shows each reallocation once.
    if (seen.empty() || seen.back() != s.Capacity()) seen.push_back(s.Capacity());
  }
  EXPECT_EQ(seen, (std::vector<size_t>{15, 31, 63, 127, 255}));
}

// Every empty result has a fresh 16-byte buffer, not the big old one.
TEST(DwStringBuffer, EmptyResultsGetAFreshSmallBuffer) {
  DwString big(500, 'b');
  DwString shared(big);
  // Erasing everything drops the view of the 512-byte buffer, which shared goes on using.
  big.Erase(0, npos);
  EXPECT_EQ(big.Capacity(), 15u);
  EXPECT_NE(big.Data(), shared.Data());
  EXPECT_EQ(shared.Length(), 500u);

  // A substring starting at the very end is empty; as a view it would keep the whole big buffer
  // alive.
  DwString empty = shared.SubStr(500);
  EXPECT_EQ(empty.Capacity(), 15u);
  DwString blanks(" \t\r\n  \r\n");
  blanks.Trim();
  EXPECT_TRUE(blanks.IsEmpty());
  EXPECT_EQ(blanks.Capacity(), 15u);
  shared.Clear();
  EXPECT_EQ(shared.Capacity(), 15u);
  expectCStr(shared, "");
}

// A private string with room before its start grows into it (or is
// rearranged at the buffer start) instead of reallocating.
TEST(DwStringBuffer, EditsInPlaceUseRoomBeforeTheStart) {
  DwString s;
  {
    DwString whole("0123456789abcdef0123456789ABCDE");  // 31 bytes, 32-byte buffer
    s = whole.SubStr(20, 11);                           // "456789ABCDE" at 20
  }
  // s starts at offset 20, so this is the start of the buffer, against which the later moves are
  // measured.
  const char* origin = s.Data() - 20;
  s.Insert(2, "xyz");  // 20 + 14 >= 32 and growth 3 <= 20: the head moves down
  EXPECT_EQ(s.Data(), origin + 17);
  EXPECT_EQ(str(s), "45xyz6789ABCDE");
  s.Erase(0, 3);  // fewer bytes in than out: the view stays
  EXPECT_EQ(s.Data(), origin + 17);
  EXPECT_EQ(str(s), "yz6789ABCDE");
  s.Append(20, '-');  // growth 20 > start 17: all of it moves to the front
  EXPECT_EQ(s.Data(), origin);
  EXPECT_EQ(str(s), "yz6789ABCDE" + std::string(20, '-'));
  // Leaves 25 bytes at the front of the 32-byte buffer, so the next replacement has no room before
  // it but enough behind.
  s.Erase(25);
  s.Replace(1, 1, "ZZ");  // room behind: the tail moves up in place
  EXPECT_EQ(s.Data(), origin);
  EXPECT_EQ(str(s), "yZZ6789ABCDE" + std::string(14, '-'));
}

TEST(DwStringBuffer, ReserveAndResize) {
  DwString s("abc");
  DwString sharer(s);
  s.Reserve(2);  // shared: a private copy even though it is large enough
  EXPECT_NE(s.Data(), sharer.Data());
  EXPECT_EQ(s.Capacity(), 15u);
  // 100 bytes and the NUL need a buffer of 128, hence 127.
  s.Reserve(100);
  EXPECT_EQ(s.Capacity(), 127u);
  const char* kept = s.Data();
  // The string is private and already has the room, so a smaller request neither shrinks nor moves
  // it.
  s.Reserve(50);
  EXPECT_EQ(s.Data(), kept);
  expectCStr(s, "abc");

  s.Resize(6);
  EXPECT_EQ(str(s), std::string("abc\0\0\0", 6));
  // Shrinking only shortens the view; the buffer stays where it is.
  s.Resize(2);
  EXPECT_EQ(str(s), "ab");
  EXPECT_EQ(s.Data(), kept);
}

// --- Element access ---------------------------------------------------------

TEST(DwStringAccess, OutOfRangeIndexes) {
  // Const access returns NUL for an index past the end, so reading cannot fail. The non-const form
  // below treats such an index differently.
  const DwString s("xy");
  EXPECT_EQ(s[1], 'y');
  EXPECT_EQ(s[2], '\0');
  EXPECT_EQ(s[npos], '\0');

  DwString w("xy");
  w[5] = 'Q';  // beyond the end: the first byte
  EXPECT_EQ(str(w), "Qy");
  DwString e;
  e[0] = 'Q';  // an empty string has no byte of its own to change
  EXPECT_EQ(e.Length(), 0u);
  EXPECT_STREQ(DwString().ClassName(), "DwString");
}

// --- Searching ---------------------------------------------------------------

TEST(DwStringSearch, FindAndRFindOfAByte) {
  const DwString s("abcabc");
  struct Case {
    char c;
    // Both searches include pos itself: Find goes up from it and RFind goes down. RFind also
    // limits it to the last byte, so 'c' from 6 finds nothing going up but 5 going down.
    size_t pos;
    size_t find, rfind;
  } cases[] = {
      {'a', 0, 0, 0},       {'a', 1, 3, 0},      {'c', 5, 5, 5},       {'c', 6, npos, 5},
      {'c', npos, npos, 5}, {'b', 100, npos, 4}, {'z', 0, npos, npos}, {'a', 2, 3, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(s.Find(c.c, c.pos), c.find) << c.c << " from " << c.pos;
    EXPECT_EQ(s.RFind(c.c, c.pos), c.rfind) << c.c << " back from " << c.pos;
  }
  EXPECT_EQ(DwString().RFind('a'), npos);
  // The terminator is not part of the string, so only a NUL within the length can be found.
  EXPECT_EQ(DwString().Find('\0'), npos);
  EXPECT_EQ(DwString("a\0b", 3).Find('\0'), 1u);
}

TEST(DwStringSearch, FindAndRFindOfPatterns) {
  const DwString s("abcabcab");
  struct Case {
    const char* pattern;
    // For RFind this limits where a match may start, not where it ends: "ab" back from 7 gives 6.
    // An empty pattern matches at pos, limited to the length, so 50 gives 8.
    size_t pos;
    size_t find, rfind;
  } cases[] = {
      {"abc", 0, 0, 0},     {"abc", 1, 3, 0}, {"abc", npos, npos, 3},
      {"ab", 7, npos, 6},   {"cab", 3, 5, 2}, {"abcabcabc", 0, npos, npos},
      {"", 4, 4, 4},        {"", 50, 8, 8},   {"abcabcab", 0, 0, 0},
      {"x", 0, npos, npos},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(s.Find(c.pattern, c.pos), c.find) << c.pattern << " from " << c.pos;
    EXPECT_EQ(s.RFind(c.pattern, c.pos), c.rfind) << c.pattern << " back from " << c.pos;
    EXPECT_EQ(s.Find(DwString(c.pattern), c.pos), c.find);
    EXPECT_EQ(s.RFind(DwString(c.pattern), c.pos), c.rfind);
  }
  EXPECT_EQ(s.Find(static_cast<const char*>(nullptr)), npos);
  const DwString binary("x\0yx\0y", 6);
  // The last argument is the pattern's length; without it the pattern would end at its leading
  // NUL.
  EXPECT_EQ(binary.Find("\0y", 1, 2), 1u);
  EXPECT_EQ(binary.RFind("\0y", npos, 2), 4u);
}

TEST(DwStringSearch, SetSearches) {
  const DwString s("  key = value\t");
  EXPECT_EQ(s.FindFirstOf("=:"), 6u);
  EXPECT_EQ(s.FindFirstOf("=:", 7), npos);
  // An empty set returns the start position here and npos in the NotOf searches, the reverse of
  // what std::string does. Code moved from one class to the other has to allow for that.
  EXPECT_EQ(s.FindFirstOf(""), 0u);
  EXPECT_EQ(s.FindFirstOf("", 3), 3u);
  EXPECT_EQ(s.FindFirstOf("k", 14), npos);
  EXPECT_EQ(s.FindFirstOf(static_cast<const char*>(nullptr)), npos);
  EXPECT_EQ(s.FindLastOf(" \t"), 13u);
  // The backward start is inclusive: from 12, the 'e' of "value", the nearest blank is the space
  // at 7.
  EXPECT_EQ(s.FindLastOf(" \t", 12), 7u);
  EXPECT_EQ(s.FindLastOf("", npos), 13u);
  EXPECT_EQ(s.FindFirstNotOf(" \t"), 2u);
  EXPECT_EQ(s.FindFirstNotOf(""), npos);
  EXPECT_EQ(s.FindFirstNotOf(" \t", 14), npos);
  EXPECT_EQ(s.FindLastNotOf(" \t"), 12u);
  EXPECT_EQ(s.FindLastNotOf(" \t", 5), 4u);
  EXPECT_EQ(s.FindLastNotOf(""), npos);
  EXPECT_EQ(DwString("   ").FindFirstNotOf(" "), npos);
  EXPECT_EQ(DwString().FindLastOf("a"), npos);
  // Sets may hold NUL and high bytes, read as unsigned table indexes.
  const DwString binary(
      "ab\0\xff"
      "c",
      5);
  EXPECT_EQ(binary.FindFirstOf("\xff\0", 0, 2), 2u);
  EXPECT_EQ(binary.FindLastOf(DwString("\xff", 1)), 3u);
  EXPECT_EQ(binary.FindFirstNotOf(DwString("ab", 2)), 2u);
  // Skips the 'c' at 4 and the 0xff at 3 and stops at the NUL at 2.
  EXPECT_EQ(binary.FindLastNotOf("c\xff", npos, 2), 2u);
}

// --- Trim ------------------------------------------------------------------

TEST(DwStringTrim, WhiteSpaceClass) {
  // Only space, tab, CR and LF are trimmed; vertical tab and form feed stay, unlike with isspace.
  struct Case {
    const char* text;
    const char* want;
  } cases[] = {
      {"  a b  ", "a b"}, {"\t\r\nx\r\n", "x"}, {"   ", ""},        {"", ""},
      {"x\v", "x\v"},     {"\fy", "\fy"},       {"plain", "plain"},
  };
  for (const Case& c : cases) {
    DwString s(c.text);
    s.Trim();
    EXPECT_EQ(str(s), c.want) << '"' << c.text << '"';
  }
  DwString shared("  middle  ");
  DwString trimmed(shared);
  trimmed.Trim();
  EXPECT_EQ(trimmed.Data(), shared.Data() + 2);  // only the view moves
  EXPECT_EQ(str(shared), "  middle  ");
}

// --- Comparison ---------------------------------------------------------------

TEST(DwStringCompare, CompareBytesOrdersHighBytesFirst) {
  // compareBytes orders bytes as signed values: 0x80 counts as -128 and comes before 0x7f, and
  // 0xff comes before NUL. If one text is the beginning of the other, the shorter comes first.
  struct Case {
    std::string a, b;
    int want;
  } cases[] = {
      {"abc", "abc", 0},    {"abc", "abd", -1},
      {"abd", "abc", 1},    {"ab", "abc", -1},
      {"", "", 0},          {"", "a", -1},
      {"\x80", "\x7f", -1}, {"\xff", std::string(1, '\0'), -1},
      {"a\x80", "a", 1},    {std::string("a\0b", 3), std::string("a\0c", 3), -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(compareBytes(c.a.data(), c.a.size(), c.b.data(), c.b.size()), c.want)
        << c.a << " / " << c.b;
    DwString a(c.a.data(), c.a.size()), b(c.b.data(), c.b.size());
    // The operators have to agree with compareBytes, so they use the signed order as well.
    EXPECT_EQ(a == b, c.want == 0);
    EXPECT_EQ(a != b, c.want != 0);
    EXPECT_EQ(a < b, c.want < 0);
    EXPECT_EQ(a > b, c.want > 0);
    EXPECT_EQ(a <= b, c.want <= 0);
    EXPECT_EQ(a >= b, c.want >= 0);
  }
}

TEST(DwStringCompare, OperatorsWithCStrings) {
  const DwString s("mid");
  EXPECT_TRUE(s == "mid");
  EXPECT_TRUE("mid" == s);
  EXPECT_TRUE(s != "mad");
  EXPECT_TRUE("mad" != s);
  EXPECT_TRUE(s < "mie");
  EXPECT_TRUE("mie" > s);
  EXPECT_TRUE("mic" < s);
  EXPECT_TRUE(s >= "mid");
  EXPECT_TRUE("mid" <= s);
  // A null C string compares as an empty one.
  EXPECT_TRUE(DwString() == static_cast<const char*>(nullptr));
  EXPECT_TRUE(s != static_cast<const char*>(nullptr));
  // The length counts: "a" followed by NUL has two bytes and differs from the one-byte "a".
  EXPECT_FALSE(DwString("a\0", 2) == "a");
}

// Only ASCII letters are folded. 0xc0 and 0xe0 are a case pair in Latin-1, yet they compare as
// different.
TEST(DwStringCompare, CompareIgnoreCase) {
  struct Case {
    const char* a;
    const char* b;
    int want;
  } cases[] = {
      {"Content-Type", "content-type", 0},
      {"MIME-Version", "mime-VERSION", 0},
      {"abc", "ABD", -1},
      {"ABD", "abc", 1},
      {"\xc0", "\xe0", -1},
      {"\xc4x", "\xe4X", -1},
      {"\x80", "a", -1},
      {"", "", 0},
      {"a", "", 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(compareIgnoreCase(DwString(c.a), c.b), c.want) << c.a << " / " << c.b;
    EXPECT_EQ(compareIgnoreCase(DwString(c.a), DwString(c.b)), c.want) << c.a << " / " << c.b;
  }
  EXPECT_EQ(compareIgnoreCase(DwString(), static_cast<const char*>(nullptr)), 0);
  // The form with lengths goes on past an embedded NUL.
  EXPECT_EQ(compareBytesIgnoreCase("A\0B", 3, "a\0b", 3), 0);
}

TEST(DwStringCompare, CompareMethodUsesUnsignedBytesAndParts) {
  const DwString s("text/plain");
  EXPECT_EQ(s.Compare("text/plain"), 0);
  EXPECT_EQ(s.Compare(DwString("text/plainer")), -1);
  EXPECT_EQ(s.Compare("text"), 1);
  EXPECT_EQ(s.Compare(static_cast<const char*>(nullptr)), 1);
  EXPECT_EQ(s.Compare(0, 4, "text", 4), 0);
  // The final 2 is an offset into the other string, so "plain" is compared with "plain".
  EXPECT_EQ(s.Compare(5, npos, DwString("a plain"), 2), 0);
  EXPECT_EQ(s.Compare(5, 100, DwString("plaiN")), 1);
  // Compare orders bytes as unsigned, so 0x80 is above 0x7f here, while operator< on the same
  // strings says the opposite. Sorting must not mix the two.
  EXPECT_EQ(DwString("\x80").Compare("\x7f"), 1);
  // Bytes behind an embedded NUL still count.
  EXPECT_EQ(DwString("a\0b", 3).Compare(0, 3, "a\0c", 3), -1);
}

// --- Building and copying out -------------------------------------------------

TEST(DwStringBuild, ConcatenationAndAppendForms) {
  const DwString a("ab");
  EXPECT_EQ(str(a + DwString("cd")), "abcd");
  EXPECT_EQ(str("<" + a), "<ab");
  EXPECT_EQ(str('<' + a), "<ab");
  EXPECT_EQ(str(a + ">"), "ab>");
  EXPECT_EQ(str(a + '>'), "ab>");
  EXPECT_EQ(str(a), "ab");

  DwString s;
  // A null source adds nothing even with a length of 5, so the chain gives "xyyzz".
  s.Append("x").Append(2, 'y').Append(static_cast<const char*>(nullptr), 5).Append(DwString("zz"));
  s += "!";
  // Position npos means the end. The last call inserts one byte of "0123" from offset 2, the '2'
  // behind the bracket.
  s.Insert(0, "[").Insert(npos, 1, ']').Insert(1, DwString("0123"), 2, 1);
  EXPECT_EQ(str(s), "[2xyyzz!]");
  // Drops the '2', puts "<>" in front, and turns position 100 into the end, so the two dots are
  // appended.
  s.Replace(1, 1, "").Replace(0, 0, DwString("<>")).Replace(100, 1, 2, '.');
  EXPECT_EQ(str(s), "<>[xyyzz!]..");
  s.Assign(3, 'k');
  EXPECT_EQ(str(s), "kkk");
  s = static_cast<const char*>(nullptr);
  EXPECT_TRUE(s.IsEmpty());
  s.Assign("text");
  EXPECT_EQ(str(s), "text");
  EXPECT_EQ(DwString(static_cast<const char*>(nullptr), 4).Length(), 0u);
  EXPECT_EQ(str(DwString(DwString("substring"), 3, 3)), "str");
  EXPECT_EQ(s.MaxSize(), 0xFFFFFFFEu);
}

TEST(DwStringBuild, CaseConversionStaysPrivate) {
  DwString s("MiXeD \xc0\xe0 9");
  DwString sharer(s);
  // Needs a private copy before it writes, or sharer would change too. The bytes above 0x7f stay
  // as they are.
  s.ConvertToLowerCase();
  EXPECT_EQ(str(s), "mixed \xc0\xe0 9");
  EXPECT_EQ(str(sharer), "MiXeD \xc0\xe0 9");
  s.ConvertToUpperCase();
  EXPECT_EQ(str(s), "MIXED \xc0\xe0 9");
}

TEST(DwStringBuild, CopyingOut) {
  const DwString s("abcdef");
  char buffer[8];
  memset(buffer, '#', sizeof buffer);
  // Arguments are destination, count and start. Copy adds no terminator, which the '#' left in the
  // fourth byte shows.
  EXPECT_EQ(s.Copy(buffer, 3, 2), 3u);
  EXPECT_EQ(std::string(buffer, 4), "cde#");
  // From offset 4 only two bytes remain, and the return value is the number really copied.
  EXPECT_EQ(s.Copy(buffer, 10, 4), 2u);
  EXPECT_EQ(s.Copy(buffer, 10, 9), 0u);
  EXPECT_EQ(s.Copy(nullptr, 10), 0u);

  memset(buffer, '#', sizeof buffer);
  // The size includes the terminator, so 4 leaves room for three bytes and the NUL, and the fifth
  // byte stays untouched.
  EXPECT_EQ(copyToBuffer(buffer, 4, s), 3u);
  EXPECT_STREQ(buffer, "abc");
  EXPECT_EQ(buffer[4], '#');
  EXPECT_EQ(copyToBuffer(buffer, sizeof buffer, s), 6u);
  EXPECT_STREQ(buffer, "abcdef");
  EXPECT_EQ(copyToBuffer(buffer, 0, s), 0u);

  memset(buffer, '#', sizeof buffer);
  EXPECT_EQ(copyToBufferPadded(buffer, 8, DwString("ab")), 2u);
  EXPECT_EQ(std::string(buffer, 8), std::string("ab\0\0\0\0\0\0", 8));
  // Text that fills the buffer gets no terminator. The NUL in the fifth byte is padding left by
  // the call before.
  EXPECT_EQ(copyToBufferPadded(buffer, 4, s), 4u);
  EXPECT_EQ(std::string(buffer, 5), std::string("abcd\0", 5));

  char* copy = duplicateToBuffer(DwString("a\0b", 3));
  ASSERT_NE(copy, nullptr);
  // The copy holds the embedded NUL and a terminator, four bytes in all. It belongs to the caller,
  // who frees it with delete[].
  EXPECT_EQ(std::string(copy, 4), std::string("a\0b\0", 4));
  delete[] copy;
}

// --- Allocation failure ------------------------------------------------------

// Sizes whose buffer would exceed 2^31 bytes, or whose length would pass
// MaxSize, fail like an exhausted allocator: the arithmetic never wraps into
// a short buffer.
TEST(DwStringFailure, OversizedEditsLeaveTheStringUnchanged) {
  DwString s("keep");
  // The sharer makes the check stricter: a refused edit must not even detach s into a buffer of
  // its own.
  DwString sharer(s);
  // 0x80000000 bytes and a terminator no longer fit in 2^31. With the four bytes of "keep", npos -
  // 3 would wrap to exactly 0 and look like a tiny request.
  const size_t huge[] = {0x80000000u, 0xFFFFFFF0u, npos, npos - 3};
  for (size_t n : huge) {
    s.Append(n, 'x');
    s.Insert(2, n, 'x');
    s.Replace(0, 1, n, 'x');
    s.Resize(n);
    s.Reserve(n);
    // The length is far beyond the real source, so it has to be refused before a byte is read.
    s.Append(s.Data(), n);
    EXPECT_EQ(str(s), "keep") << n;
    EXPECT_EQ(s.Data(), sharer.Data()) << n;
  }
  DwString full(4, 'f');
  full.Replace(0, 2, npos - 1, 'x');  // 2 + (2^32 - 2) would wrap to 0
  EXPECT_EQ(str(full), "ffff");
}

TEST(DwStringFailure, ConstructionWithoutABuffer) {
  const char bytes[] = "source";
  DwString none(0x80000000u, 'x');
  // The array holds seven bytes, so the impossible length has to be rejected before copying
  // starts.
  DwString alsoNone(bytes, npos);
  for (DwString* s : {&none, &alsoNone}) {
    EXPECT_EQ(s->Length(), 0u);
    // Capacity 0 marks a string without a buffer; an ordinary empty one has 15.
    EXPECT_EQ(s->Capacity(), 0u);
    EXPECT_STREQ(s->CStr(), "");
    EXPECT_EQ((*s)[0], '\0');
    // Edits on such a string do nothing and do not try to allocate again, so it stays empty.
    s->Append("ignored");
    s->Insert(0, 3, 'y');
    s->Trim();
    s->ConvertToUpperCase();
    EXPECT_EQ(s->Length(), 0u);
    EXPECT_EQ(s->Find('x'), npos);
    EXPECT_EQ(s->Find(""), 0u);
    EXPECT_TRUE(*s == "");
    // Copying does not pass the failed state on: the copy gets a normal small buffer and can be
    // edited.
    DwString copy(*s);
    EXPECT_EQ(copy.Capacity(), 15u);
    copy.Append("works");
    EXPECT_EQ(str(copy), "works");
  }
  none = DwString("revived");  // sharing needs no allocation
  EXPECT_EQ(str(none), "revived");
}

}  // namespace
