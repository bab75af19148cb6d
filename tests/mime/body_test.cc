#include "body.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "body_test_util.h"
#include "codec_test_util.h"
#include "entity.h"
#include "nesting.h"

namespace {

std::unique_ptr<DwMessage> parsed(const std::string& contentType, const std::string& body) {
  std::string text = "Content-Type: " + contentType + "\r\n\r\n" + body;
  std::unique_ptr<DwMessage> message(new DwMessage(dw(text), nullptr));
  message->Parse();
  return message;
}

// "preamble [part] [part] epilogue".
std::string describe(const DwBody& body) {
  std::string out = str(body.Preamble());
  for (int i = 0; i < body.NumBodyParts(); ++i) out += " [" + str(body.BodyPartAt(i).GetString()) + "]";
  return out + " " + str(body.Epilogue());
}

struct SplitRow {
  const char* body;
  const char* parts;
};

TEST(BodyTest, CutsAMultipartBodyAtItsDelimiters) {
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
  auto lf = parsed("multipart/mixed; boundary=xx", "--xx\n\nA\n--xx--\n");
  lf->Compose();
  EXPECT_EQ(str(lf->Body().GetString()), "\r\n--xx\r\n\r\nA\r\n--xx--\r\n");
  // A part of one line is all header: its header block gets its line end.
  auto bare = parsed("multipart/mixed; boundary=xx", "--xx\r\nA\r\n--xx--\r\n");
  bare->Compose();
  EXPECT_EQ(str(bare->Body().GetString()), "\r\n--xx\r\nA\r\n\r\n--xx--\r\n");
}

TEST(BodyTest, ABodyWithoutBoundaryIsNotSplit) {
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

  auto leaf = parsed("text/plain", "--xx\r\nA\r\n");
  EXPECT_EQ(leaf->Body().NumBodyParts(), 0);
  EXPECT_EQ(leaf->Body().Message(), nullptr);
  EXPECT_EQ(leaf->Body().IsModified(), 0);
  EXPECT_DEATH(leaf->Body().BodyPartAt(0), "");

  DwMessage noType(dw("Subject: x\r\n\r\n--xx\r\n"), nullptr);
  noType.Parse();
  EXPECT_EQ(noType.Body().NumBodyParts(), 0);
}

TEST(BodyTest, ChangingALeafRewritesOnlyItsPlace) {
  const std::string text = "pre\r\n--xx\r\nA: 1\r\n\r\none\r\n--xx\r\n\r\ntwo\r\n--xx--\r\npost";
  auto message = parsed("multipart/mixed; boundary=xx", text);
  message->Compose();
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
  EXPECT_EQ(body.InsertBodyPartAt(-3, new DwBodyPart(dw("a"), nullptr)), 0);
  EXPECT_EQ(body.InsertBodyPartAt(50, new DwBodyPart(dw("c"), nullptr)), 0);
  EXPECT_EQ(describe(body), " [a] [b] [c] ");
  EXPECT_EQ(body.BodyPartAt(1).Parent(), &body);
  EXPECT_EQ(body.RemoveBodyPartAt(3), nullptr);
  DwBodyPart* removed = body.RemoveBodyPartAt(0);
  ASSERT_NE(removed, nullptr);
  EXPECT_EQ(removed->Parent(), nullptr);
  delete removed;
  body.SetPreamble(dw("p"));
  body.SetEpilogue(dw("e"));
  EXPECT_EQ(describe(body), "p [b] [c] e");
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
  EXPECT_EQ(body.SetMessage(message), 0);
  EXPECT_EQ(body.SetMessage(nullptr), 0);
  EXPECT_EQ(body.Message(), nullptr);
}

// A chain of message/rfc822 bodies, `levels` entities deep.
std::string nestedMessages(int levels) {
  std::string text;
  for (int i = 1; i < levels; ++i) text += "Content-Type: message/rfc822\r\n\r\n";
  return text + "Subject: innermost\r\n\r\ntext";
}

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
  inner = *full;
  EXPECT_EQ(nestingHeight(shallow), 2);
  EXPECT_EQ(str(inner.Body().GetString()), str(full->Body().GetString()));
  EXPECT_EQ(inner.Headers().NumFields(), 1);
  delete full;
}

// Parts separated by bare delimiters only: each search for a regular
// delimiter would scan the whole rest again.
std::string bareDelimiters(int parts) {
  std::string text;
  for (int i = 0; i < parts; ++i) text += "xx\n-x\n";
  return text;
}

double secondsToParse(const std::string& body) {
  double best = 1e9;
  for (int round = 0; round < 3; ++round) {
    auto start = std::chrono::steady_clock::now();
    auto message = parsed("multipart/mixed; boundary=xx", body);
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    EXPECT_GT(message->Body().NumBodyParts(), 0);
    if (took.count() < best) best = took.count();
  }
  return best;
}

TEST(BodyTest, HostileDelimitersParseInNearLinearTime) {
  const int n = 4000;
  double small = secondsToParse(bareDelimiters(n));
  double large = secondsToParse(bareDelimiters(4 * n));
  // Linear gives a ratio near 4, quadratic near 16.
  EXPECT_LT(large / small, 9.0) << small << " s against " << large << " s";
}

}  // namespace
