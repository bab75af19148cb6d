/*
 * Parses small messages with a chosen Content-Type and compares how their bodies split, compose
 * and nest with the expected text. Most split checks go through one path: a header and body are
 * joined and parsed as a message, then the body is flattened into a single string that a table row
 * or a second splitter can state. That second splitter works straight from the bytes, so random
 * texts can be checked without expected values written by hand. The remaining tests edit the tree
 * directly, checking parent links, ownership and the depth limit, and time a parse at two sizes to
 * catch quadratic growth.
 */
#include "body.h"

#include <gtest/gtest.h>
#include <time.h>

#include <memory>
#include <random>
#include <string>

#include "body_test_util.h"
#include "codec_test_util.h"
#include "entity.h"
#include "nesting.h"

namespace {

// The body is parsed as part of a whole message because its split depends on the media type and
// boundary in the header. Only Parse runs here; a test that needs the text rebuilt calls Compose
// itself.
std::unique_ptr<DwMessage> parsed(const std::string& contentType, const std::string& body) {
  std::string text = "Content-Type: " + contentType + "\r\n\r\n" + body;
  std::unique_ptr<DwMessage> message(new DwMessage(dw(text), nullptr));
  message->Parse();
  return message;
}

// "preamble [part] [part] epilogue".
std::string describe(const DwBody& body) {
  // One space always stands before the epilogue, even an empty one. A body with nothing found
  // therefore reads " ", and one part A without preamble or epilogue reads " [A] ".
  std::string out = str(body.Preamble());
  for (int i = 0; i < body.NumBodyParts(); ++i) out += " [" + str(body.BodyPartAt(i).GetString()) + "]";
  return out + " " + str(body.Epilogue());
}

struct SplitRow {
  const char* body;
  const char* parts;
};

TEST(BodyTest, CutsAMultipartBodyAtItsDelimiters) {
  // In "xx\nA\n--xx\nB\n--xx--\n" the regular delimiter at offset 4 wins over the bare "xx" at
  // offset 0, so "xx\nA" becomes the preamble and only B is a part.
  const SplitRow rows[] = {
      {"pre\r\n--xx\r\nA\r\n--xx\r\nB\r\n--xx--\r\npost", "pre [A] [B] post"},
      {"--xx\nA\n--xx--\n", " [A] "},
      {"--xx\r\nA\r\n--xx\r\nB", " [A] [B] "},
      // Prefix matches; the rest of a delimiter line is dropped.
      {"--xxyz\nA\n--xx--junk\nafter", " [A] after"},
      // Parts after the closing delimiter are collected, the text before
      // them dropped.
      {"--xx\r\nA\r\n--xx--\r\ntext\r\n--xx\r\nB\r\n--xx--\r\n", " [A] [B] "},
      {"--xx\nA\n--xx--\nt\n--xx--\nB\n--xx--\nlast", " [A] [B] last"},
      // Bare delimiters count only where no regular one follows.
      {"xx\nA\nxx\nB\nxx--\nend", " [A] [B] end"},
      {"xx\nA\n--xx\nB\n--xx--\n", "xx\nA [B] "},
      {"no delimiter at all\n", " "},
      {"--xx", " [] "},
      {"--xx\n", " [] "},
      {"-", " "},
      {"", " "},
  };
  for (const SplitRow& row : rows) {
    auto message = parsed("multipart/mixed; boundary=xx", row.body);
    EXPECT_EQ(describe(message->Body()), row.parts) << row.body;
    for (int i = 0; i < message->Body().NumBodyParts(); ++i)
      EXPECT_EQ(message->Body().BodyPartAt(i).Parent(), &message->Body());
  }
}

TEST(BodyTest, ComposeWritesCrLfBoundaryLines) {
  const char* exact = "pre\r\n--xx\r\nA: 1\r\n\r\na\r\n--xx\r\n\r\nb\r\n--xx--\r\npost";
  auto message = parsed("multipart/mixed; boundary=xx", exact);
  message->Compose();
  EXPECT_EQ(str(message->Body().GetString()), exact);
  // The empty preamble still leaves a CR LF in front of the first boundary line. The part is
  // "\nA", an empty header block and the body A, and its blank line comes back as CR LF too.
  auto lf = parsed("multipart/mixed; boundary=xx", "--xx\n\nA\n--xx--\n");
  lf->Compose();
  EXPECT_EQ(str(lf->Body().GetString()), "\r\n--xx\r\n\r\nA\r\n--xx--\r\n");
  // A part of one line is all header: its header block gets its line end.
  auto bare = parsed("multipart/mixed; boundary=xx", "--xx\r\nA\r\n--xx--\r\n");
  bare->Compose();
  EXPECT_EQ(str(bare->Body().GetString()), "\r\n--xx\r\nA\r\n\r\n--xx--\r\n");
}

TEST(BodyTest, ABodyWithoutBoundaryIsNotSplit) {
  // Delimiters match by prefix, so an empty boundary would take each of these three lines for a
  // delimiter. Zero parts and unchanged text show that an empty or absent boundary turns splitting
  // off.
  const char* text = "--\r\nA\r\n-- \r\nB\r\n----\r\n";
  for (const char* type : {"multipart/mixed", "multipart/mixed; boundary=\"\"", "multipart/mixed; boundary="}) {
    auto message = parsed(type, text);
    EXPECT_EQ(message->Body().NumBodyParts(), 0) << type;
    EXPECT_EQ(str(message->Body().GetString()), text);
    message->Compose();
    EXPECT_EQ(str(message->GetString()), "Content-Type: " + std::string(type) + "\r\n\r\n" + text);
  }
}

TEST(BodyTest, MessageAndLeafBodies) {
  auto message = parsed("message/rfc822", "Subject: inner\r\n\r\ntext");
  ASSERT_NE(message->Body().Message(), nullptr);
  EXPECT_EQ(message->Body().NumBodyParts(), 0);
  EXPECT_EQ(message->Body().Message()->Parent(), &message->Body());
  EXPECT_EQ(str(message->Body().Message()->Body().GetString()), "text");
  EXPECT_EQ(message->Body().ClassId(), kCidBody);
  EXPECT_STREQ(message->Body().ClassName(), "DwBody");

  // The text holds a line that would be a delimiter in a multipart body, but text/plain must leave
  // it alone. Parsing must not mark the body modified either.
  auto leaf = parsed("text/plain", "--xx\r\nA\r\n");
  EXPECT_EQ(leaf->Body().NumBodyParts(), 0);
  EXPECT_EQ(leaf->Body().Message(), nullptr);
  EXPECT_EQ(leaf->Body().IsModified(), 0);
  // The body has no parts, so index 0 is already out of range and must end the process. The
  // statement runs in a child process, and the empty pattern accepts whatever it prints.
  EXPECT_DEATH(leaf->Body().BodyPartAt(0), "");

  DwMessage noType(dw("Subject: x\r\n\r\n--xx\r\n"), nullptr);
  noType.Parse();
  EXPECT_EQ(noType.Body().NumBodyParts(), 0);
}

TEST(BodyTest, ChangingALeafRewritesOnlyItsPlace) {
  const std::string text = "pre\r\n--xx\r\nA: 1\r\n\r\none\r\n--xx\r\n\r\ntwo\r\n--xx--\r\npost";
  auto message = parsed("multipart/mixed; boundary=xx", text);
  message->Compose();
  // The edit is made two levels down, yet the message at the top must report itself modified, so
  // that the next Compose picks up the new text.
  message->Body().BodyPartAt(0).Body().SetString(dw("ONE"));
  EXPECT_EQ(message->IsModified(), 1);
  message->Compose();
  EXPECT_EQ(str(message->Body().GetString()),
            "pre\r\n--xx\r\nA: 1\r\n\r\nONE\r\n--xx\r\n\r\ntwo\r\n--xx--\r\npost");
}

TEST(BodyTest, PartListOperations) {
  MarkRecorder parent;
  DwBody body(dw(""), &parent);
  EXPECT_EQ(body.AddBodyPart(nullptr), -1);
  EXPECT_EQ(body.AddBodyPart(new DwBodyPart(dw("b"), nullptr)), 0);
  EXPECT_EQ(parent.IsModified(), 1);
  // Insert positions are clamped: -3 puts the part first and 50 puts it last. Removal is not
  // clamped: index 3 of three parts gives null.
  EXPECT_EQ(body.InsertBodyPartAt(-3, new DwBodyPart(dw("a"), nullptr)), 0);
  EXPECT_EQ(body.InsertBodyPartAt(50, new DwBodyPart(dw("c"), nullptr)), 0);
  EXPECT_EQ(describe(body), " [a] [b] [c] ");
  EXPECT_EQ(body.BodyPartAt(1).Parent(), &body);
  EXPECT_EQ(body.RemoveBodyPartAt(3), nullptr);
  // Removal hands the part back to the caller with its parent link cleared, so the test has to
  // delete it. Parts still in the list belong to the body.
  DwBodyPart* removed = body.RemoveBodyPartAt(0);
  ASSERT_NE(removed, nullptr);
  EXPECT_EQ(removed->Parent(), nullptr);
  delete removed;
  body.SetPreamble(dw("p"));
  body.SetEpilogue(dw("e"));
  EXPECT_EQ(describe(body), "p [b] [c] e");
  // A copy needs its own parts, with parent links to the copy. That is why it can refill the
  // original by assignment after all parts there have been deleted.
  DwBody copy(body);
  EXPECT_EQ(describe(copy), "p [b] [c] e");
  EXPECT_NE(&copy.BodyPartAt(0), &body.BodyPartAt(0));
  EXPECT_EQ(copy.BodyPartAt(0).Parent(), &copy);
  body.DeleteAllBodyParts();
  EXPECT_EQ(body.NumBodyParts(), 0);
  body = copy;
  EXPECT_EQ(describe(body), "p [b] [c] e");

  DwMessage* message = new DwMessage(dw("x"), nullptr);
  EXPECT_EQ(body.SetMessage(message), 0);
  EXPECT_EQ(message->Parent(), &body);
  // Setting the message the body already holds must succeed and must not free it. The test never
  // deletes this message, because the body took ownership with the first call.
  EXPECT_EQ(body.SetMessage(message), 0);
  EXPECT_EQ(body.SetMessage(nullptr), 0);
  EXPECT_EQ(body.Message(), nullptr);
}

// The delimiter search and multipart split written out step by step, the
// plain quadratic way, to compare the body's split with.
class ReferenceSplit {
 public:
  ReferenceSplit(const std::string& s, const std::string& b) : s_(s), b_(b), n_(s.size()), m_(b.size()) {}

  // The first delimiter ends the preamble, then up to two runs collect parts, each until a closing
  // delimiter. The second run drops the text before its first delimiter and replaces the epilogue.
  // In "--xx\nA\n--xx--\nt\n--xx--\nB\n--xx--\nlast", t is dropped, and the "--xx--" after it
  // opens part B, since the closing flag of an opening delimiter is ignored.
  std::string Describe() {
    size_t start, next;
    bool closing;
    if (!Find(0, start, next, closing)) return " ";
    std::string out = s_.substr(0, start);
    std::string epilogue;
    size_t p = next;
    for (int run = 0; run < 2; ++run) {
      if (run == 1 && !Find(p, start, next, closing)) return out + " " + epilogue;
      if (run == 1) p = next;
      for (;;) {
        bool hit = Find(p, start, next, closing);
        // Without a further delimiter the part runs to the end of the text and no epilogue is
        // left.
        out += " [" + s_.substr(p, (hit ? start : n_) - p) + "]";
        if (!hit) return out + " ";
        p = next;
        if (closing) break;
      }
      epilogue = s_.substr(p);
    }
    return out + " " + epilogue;
  }

 private:
  // A NUL in the boundary ends the comparison once the text has matched it, so the boundary bytes
  // "a", NUL, "b" also match "a", NUL, "c". Callers must make sure that the full boundary length
  // fits in the text from i on.
  bool Equal(size_t i) const {
    for (size_t k = 0; k < m_; ++k) {
      if (s_[i + k] != b_[k]) return false;
      if (b_[k] == '\0') return true;
    }
    return true;
  }
  // Position p must be the start of a line: callers pass 0 or an earlier next. Regular delimiters
  // are tried first, at p and then after each line end, and bare ones only if the whole rest holds
  // no regular one. A hit starts at the line end before the delimiter, CR included, so that this
  // line end does not count as part content.
  bool Find(size_t p, size_t& start, size_t& next, bool& closing) const {
    size_t end = 0;
    bool hit = false;
    if (p + m_ + 1 < n_ && s_[p] == '-' && s_[p + 1] == '-' && Equal(p + 2)) {
      hit = true, start = p, end = p + m_ + 2;
    }
    for (size_t i = p; !hit && i + m_ + 2 < n_; ++i) {
      if (s_[i] == '\n' && s_[i + 1] == '-' && s_[i + 2] == '-' && Equal(i + 3)) {
        hit = true, start = i, end = i + m_ + 3;
      } else if (s_[i] == '\r' && s_[i + 1] == '\n' && s_[i + 2] == '-' && i + m_ + 3 < n_ &&
                 s_[i + 3] == '-' && Equal(i + 4)) {
        hit = true, start = i, end = i + m_ + 4;
      }
    }
    // At p a bare delimiter needs two more bytes behind the boundary: with boundary xx, "xx\nA" is
    // a delimiter and "xx\n" is not.
    if (!hit && p + m_ + 1 < n_ && Equal(p)) hit = true, start = p, end = p + m_;
    for (size_t i = p; !hit && i + m_ + 2 < n_; ++i) {
      if (s_[i] == '\n' && Equal(i + 1)) {
        hit = true, start = i, end = i + 1 + m_;
      } else if (s_[i] == '\r' && s_[i + 1] == '\n' && i + m_ + 1 < n_ && Equal(i + 2)) {
        hit = true, start = i, end = i + 2 + m_;
      }
    }
    if (!hit) return false;
    closing = end + 1 < n_ && s_[end] == '-' && s_[end + 1] == '-';
    if (closing) end += 2;
    while (end < n_ && s_[end] != '\n') ++end;
    // A delimiter line without LF sets next to the text length, never beyond it, so taking the
    // substring from there stays valid and gives an empty part. This is how "--xx" yields " [] ".
    next = end < n_ ? end + 1 : n_;
    return true;
  }

  // Both strings are held by reference and must outlive the object.
  const std::string& s_;
  const std::string& b_;
  size_t n_;
  size_t m_;
};

// The size is passed separately because the alphabet may hold a NUL, which would end it as a C
// string.
std::string randomText(std::mt19937& rng, const char* alphabet, size_t alphabetSize, size_t n) {
  std::uniform_int_distribution<size_t> pick(0, alphabetSize - 1);
  std::string text(n, ' ');
  for (char& c : text) c = alphabet[pick(rng)];
  return text;
}

// Texts and boundaries of a few bytes that make delimiters likely, with NUL
// bytes, CR without LF and boundaries that hold hyphens or line ends.
TEST(BodyTest, SplitAgreesWithTheStepByStepSearch) {
  const char alphabet[] = {'-', '-', '\n', '\r', 'a', 'b', '\0'};
  std::mt19937 rng(1107);
  std::uniform_int_distribution<size_t> textLength(0, 40), boundaryLength(1, 3);
  for (int round = 0; round < 20000; ++round) {
    // Skipping the first two entries leaves out the hyphens; every fourth round then draws from
    // all seven entries. The hyphen is listed twice to make "--" more frequent in the texts.
    std::string boundary = randomText(rng, alphabet + 2, 5, boundaryLength(rng));
    if (round % 4 == 0) boundary = randomText(rng, alphabet, 7, boundaryLength(rng));
    std::string text = randomText(rng, alphabet, 7, textLength(rng));
    DwMessage message(dw("Content-Type: multipart/mixed\r\n\r\n"), nullptr);
    message.Parse();
    // Boundary and body are set directly on the parsed message rather than written into its text,
    // so line ends and NUL bytes in them cannot disturb the header parse.
    ASSERT_EQ(message.Headers().ContentType().SetBoundary(dw(boundary)), 0);
    // The media type hands out the value without its outer white space.
    boundary = str(message.Headers().ContentType().Boundary());
    message.Body().SetString(dw(text));
    message.Body().Parse();
    // A boundary that is empty once trimmed is kept from the reference, whose comparison would
    // succeed at every position.
    if (boundary.empty()) {
      EXPECT_EQ(describe(message.Body()), " ");
      continue;
    }
    ASSERT_EQ(describe(message.Body()), ReferenceSplit(text, boundary).Describe())
        << "text \"" << text << "\" boundary \"" << boundary << "\"";
  }
}

// The outermost message counts as one, and only enclosed messages are followed, not multipart
// parts.
int depthOf(const DwMessage& message) {
  int depth = 1;
  for (const DwMessage* m = &message; m->Body().Message() != nullptr; m = m->Body().Message()) ++depth;
  return depth;
}

TEST(BodyTest, NestingIsBounded) {
  DwMessage shallow(dw(nestedMessages(kMaxNestingDepth)), nullptr);
  shallow.Parse();
  EXPECT_EQ(depthOf(shallow), kMaxNestingDepth);
  EXPECT_EQ(nestingHeight(shallow), kMaxNestingDepth);

  // Five levels too many: parsing stops at the limit and the last message keeps the other five as
  // plain text, so composing still gives back the full input.
  const std::string deep = nestedMessages(kMaxNestingDepth + 5);
  DwMessage message(dw(deep), nullptr);
  message.Parse();
  EXPECT_EQ(depthOf(message), kMaxNestingDepth);
  const DwMessage* last = &message;
  while (last->Body().Message() != nullptr) last = last->Body().Message();
  EXPECT_EQ(str(last->Body().GetString()), nestedMessages(5));
  message.Compose();
  EXPECT_EQ(str(message.GetString()), deep);

  // Subtrees that would reach past the bound are refused and stay the
  // caller's.
  DwMessage* full = static_cast<DwMessage*>(shallow.Clone());
  ASSERT_NE(full, nullptr);
  // The holder is a level of its own, so a tree of the full height below it would be one too deep.
  // After the refusal the caller still owns the tree and has to delete it.
  DwBodyPart holder;
  EXPECT_EQ(holder.Body().SetMessage(full), -1);
  EXPECT_EQ(full->Parent(), nullptr);
  DwBodyPart* part = new DwBodyPart;
  static_cast<DwEntity&>(*part) = *full;
  EXPECT_EQ(nestingHeight(*part), kMaxNestingDepth);
  EXPECT_EQ(holder.Body().AddBodyPart(part), -1);
  delete part;
  // An assignment below the top that would not fit keeps the body as text.
  DwMessage& inner = *shallow.Body().Message();
  // The inner message already sits on level two, so the assigned tree would end one level too
  // deep. Its header is still taken over, but the body stays text, which leaves a height of 2.
  inner = *full;
  EXPECT_EQ(nestingHeight(shallow), 2);
  EXPECT_EQ(str(inner.Body().GetString()), str(full->Body().GetString()));
  EXPECT_EQ(inner.Headers().NumFields(), 1);
  delete full;
}

// Parts separated by bare delimiters only: each search for a regular
// delimiter would scan the whole rest again.
std::string bareDelimiters(int parts) {
  // Each "\n-x" begins like a regular delimiter and fails at the second hyphen, while the "xx"
  // lines do the splitting.
  std::string text;
  for (int i = 0; i < parts; ++i) text += "xx\n-x\n";
  return text;
}

// CPU seconds of this thread for the quickest of `rounds` parses: other load
// on the machine does not stretch it the way it stretches wall time.
double cpuSecondsToParse(const std::string& body, int rounds) {
  double best = 1e9;
  for (int round = 0; round < rounds; ++round) {
    struct timespec start, stop;
    EXPECT_EQ(clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start), 0);
    auto message = parsed("multipart/mixed; boundary=xx", body);
    EXPECT_EQ(clock_gettime(CLOCK_THREAD_CPUTIME_ID, &stop), 0);
    EXPECT_GT(message->Body().NumBodyParts(), 0);
    // The nanosecond difference may be negative: from 1.9 s to 2.1 s it is 1 - 0.8 = 0.2 s.
    const double took = double(stop.tv_sec - start.tv_sec) + (stop.tv_nsec - start.tv_nsec) / 1e9;
    if (took < best) best = took;
  }
  return best;
}

TEST(BodyTest, HostileDelimitersParseInNearLinearTime) {
  // Inputs 128 times apart: linear work grows about 128-fold, quadratic
  // work about 16384-fold. The bound lies a factor of 12 above the first
  // and of more than 10 below the second.
  const int n = 500;
  // The small input is parsed five times because its short run is easily distorted, and a slow
  // value here would lower the ratio and hide quadratic growth.
  const double small = cpuSecondsToParse(bareDelimiters(n), 5);
  const double large = cpuSecondsToParse(bareDelimiters(128 * n), 1);
  ASSERT_GT(small, 0);
  EXPECT_LT(large / small, 128 * 12.0) << small << " s against " << large << " s";
}

}  // namespace
