// Whole messages: a corpus of real nested mail (fixtures/), each parsed,
// walked, decoded, changed in one place and composed; broken and hostile
// messages.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base64.h"
#include "body_test_util.h"
#include "codec_test_util.h"
#include "entity.h"
#include "keyword_tables.h"
#include "nesting.h"
#include "quoted_printable.h"
#include "uuencode.h"

namespace {

std::string fixture(const char* name) {
  std::ifstream in(std::string(VEXOR_MIME_FIXTURE_DIR) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in.good()) << name;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::unique_ptr<DwMessage> parse(const std::string& text) {
  std::unique_ptr<DwMessage> message(new DwMessage(dw(text), nullptr));
  message->Parse();
  return message;
}

std::string withoutCr(const std::string& text) {
  std::string out;
  for (char c : text)
    if (c != '\r') out += c;
  return out;
}

// The entity at a path: each step a part index, or -1 for the message of a
// message/* body.
DwEntity& at(DwEntity& top, const std::vector<int>& path) {
  DwEntity* entity = &top;
  for (int step : path) {
    if (step < 0) {
      EXPECT_NE(entity->Body().Message(), nullptr);
      entity = entity->Body().Message();
    } else {
      entity = &entity->Body().BodyPartAt(step);
    }
  }
  return *entity;
}

// The leaves below an entity, in text order.
void collectLeaves(DwEntity& entity, std::vector<DwEntity*>& leaves) {
  DwBody& body = entity.Body();
  if (body.Message() != nullptr) {
    collectLeaves(*body.Message(), leaves);
  } else if (body.NumBodyParts() > 0) {
    for (int i = 0; i < body.NumBodyParts(); ++i) collectLeaves(body.BodyPartAt(i), leaves);
  } else {
    leaves.push_back(&entity);
  }
}

// The leaf's body decoded by its transfer code; `rc` gets the decoder's
// result.
std::string decoded(DwEntity& leaf, int* rc) {
  const DwString& text = leaf.Body().GetString();
  DwString out;
  int encoding = leaf.Headers().HasContentTransferEncoding()
                     ? leaf.Headers().ContentTransferEncoding().Encoding()
                     : kCteNull;
  *rc = 0;
  if (encoding == kCteBase64) *rc = decodeBase64(text, out, 0);
  else if (encoding == kCteQuotedPrintable) *rc = decodeQuotedPrintable(text, out, 0);
  else if (encoding == kCteUuencode) *rc = decodeUu(text, out, 0) < 0 ? -1 : 0;
  else out = text;
  return str(out);
}

std::string decoded(DwEntity& leaf) {
  int rc = 0;
  std::string out = decoded(leaf, &rc);
  EXPECT_EQ(rc, 0);
  return out;
}

std::string allBytes() {
  std::string bytes;
  for (int round = 0; round < 3; ++round)
    for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
  return bytes;
}

struct LeafRow {
  const char* fixture;
  std::vector<int> path;
  const char* type;  // type/subtype text of the leaf
  std::string content;
};

TEST(MessageTreeTest, EveryLeafDecodesByItsTransferCode) {
  const LeafRow rows[] = {
      {"mixed_alternative.eml", {0, 0}, "text/plain",
       crLfLines("Dear Bob,\n\nthe figures for the quarter are attached: revenue rose by 12 % "
                 "\xe0 la carte.\nA line with a trailing space \nand a very long line that goes "
                 "on and on and on well past the seventy-six character limit of "
                 "quoted-printable.\n")},
      {"mixed_alternative.eml", {0, 1}, "text/html",
       "<html><body><p>Dear Bob,</p><p>the figures are attached.</p></body></html>\n"},
      {"mixed_alternative.eml", {1}, "application/octet-stream", allBytes()},
      {"mixed_alternative.eml", {2}, "application/octet-stream",
       "Notes for the meeting:\n- budget\n- hiring\n- the new office\n"},
      {"rfc822_multipart.eml", {0}, "text/plain", "See the forwarded message below.\n"},
      {"rfc822_multipart.eml", {1, -1, 0}, "text/plain", "Meet at noon."},
      {"rfc822_multipart.eml", {1, -1, 1}, "text/html",
       "<p>Meet at <b>noon</b>. Bring the slides.</p>"},
      {"missing_close.eml", {0}, "text/plain", "first part"},
      {"missing_close.eml", {1}, "application/zip", "PK\x03\x04 an archive that never ends"},
      {"header_no_line_end.eml", {1}, "text/plain", "second"},
  };
  for (const LeafRow& row : rows) {
    auto message = parse(fixture(row.fixture));
    DwEntity& leaf = at(*message, row.path);
    DwMediaType& type = leaf.Headers().ContentType();
    EXPECT_EQ(str(type.TypeText()) + "/" + str(type.SubtypeText()), row.type) << row.fixture;
    EXPECT_EQ(decoded(leaf), row.content) << row.fixture << " leaf " << row.path.size();
  }
}

TEST(MessageTreeTest, TheTreesHaveTheirShape) {
  auto mixed = parse(fixture("mixed_alternative.eml"));
  DwBody& outer = mixed->Body();
  ASSERT_EQ(outer.NumBodyParts(), 3);
  EXPECT_EQ(str(outer.Preamble()), "This is a multi-part message in MIME format.\r\n");
  EXPECT_EQ(str(outer.Epilogue()), "That was the epilogue.\r\n");
  EXPECT_EQ(outer.BodyPartAt(0).Body().NumBodyParts(), 2);
  EXPECT_EQ(str(outer.BodyPartAt(1).Headers().ContentDisposition().Filename()), "figures.bin");
  EXPECT_EQ(str(mixed->Headers().Subject().GetString()), "Quarterly report\r\n and figures");
  EXPECT_EQ(mixed->Headers().Date().Year(), 2004);
  EXPECT_EQ(mixed->Headers().ContentType().Subtype(), kSubtypeMixed);

  auto forwarded = parse(fixture("rfc822_multipart.eml"));
  DwMessage* inner = forwarded->Body().BodyPartAt(1).Body().Message();
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(inner->Parent(), &forwarded->Body().BodyPartAt(1).Body());
  EXPECT_EQ(inner->Body().NumBodyParts(), 2);
  EXPECT_EQ(str(inner->Headers().Subject().GetString()), "meeting");

  auto cut = parse(fixture("missing_close.eml"));
  EXPECT_EQ(cut->Body().NumBodyParts(), 2);
  EXPECT_EQ(str(cut->Body().Preamble()), "Text before the parts.");
  EXPECT_EQ(str(cut->Body().Epilogue()), "");

  // A part that is only a header line runs into the next delimiter: its
  // field keeps the closing quote.
  auto headerOnly = parse(fixture("header_no_line_end.eml"));
  DwHeaders& first = headerOnly->Body().BodyPartAt(0).Headers();
  ASSERT_EQ(first.NumFields(), 1);
  EXPECT_EQ(str(first.FieldAt(0).FieldBodyText()), "text/plain; name=\"empty.txt\"");
  EXPECT_EQ(str(first.ContentType().Name()), "empty.txt");

  auto empty = parse(fixture("empty_boundary.eml"));
  EXPECT_EQ(empty->Body().NumBodyParts(), 0);
}

std::string composedOnce(const std::string& text) {
  auto message = parse(text);
  message->Compose();
  return str(message->GetString());
}

// Parse marks the entities and multipart bodies, so the first Compose
// rewrites the joins: header and body meet at CR LF, and every delimiter line
// has a CR LF before it, also one that opened its body. Everything else is
// the input's bytes, and the result is a fixed point.
TEST(MessageTreeTest, AnUnchangedTreeComposesToItsText) {
  const std::string mixed = fixture("mixed_alternative.eml");
  std::string expected = mixed;
  const std::string alternative = "\r\n\r\n--=_alt_19c2\r\nContent-Type: text/plain";
  ASSERT_NE(expected.find(alternative), std::string::npos);
  expected.insert(expected.find(alternative) + 2, "\r\n");
  EXPECT_EQ(composedOnce(mixed), expected);

  const std::string headerOnly = fixture("header_no_line_end.eml");
  EXPECT_EQ(composedOnce(headerOnly),
            "Subject: header-only part\r\nMIME-Version: 1.0\r\n"
            "Content-Type: multipart/mixed; boundary=hb\r\n\r\n"
            "\r\n--hb\r\nContent-Type: text/plain; name=\"empty.txt\"\r\n"
            "\r\n--hb\r\nContent-Type: text/plain\r\n\r\nsecond\r\n--hb--\r\n");
  // The closing delimiter that was missing is written.
  const std::string cut = fixture("missing_close.eml");
  EXPECT_EQ(composedOnce(cut), cut + "\r\n--cut--\r\n");
  // LF line ends stay where the library wrote nothing.
  const std::string empty = fixture("empty_boundary.eml");
  std::string emptyExpected = empty;
  emptyExpected.insert(empty.find("\n\n") + 1, "\r");
  EXPECT_EQ(composedOnce(empty), emptyExpected);
  const std::string lf = fixture("rfc822_multipart.eml");
  EXPECT_EQ(withoutCr(composedOnce(lf)), withoutCr(composedOnce(withoutCr(composedOnce(lf)))));

  for (const char* name : {"mixed_alternative.eml", "rfc822_multipart.eml", "missing_close.eml",
                           "empty_boundary.eml"}) {
    const std::string once = composedOnce(fixture(name));
    EXPECT_EQ(composedOnce(once), once) << name;
  }
  // A header-only part first gains the empty line that ends its header.
  const std::string twice = composedOnce(composedOnce(headerOnly));
  EXPECT_EQ(composedOnce(twice), twice);
}

// Replaces the body and some header fields of one leaf, as the daemon does
// with an infected part.
void replaceLeaf(DwEntity& leaf) {
  DwHeaders& headers = leaf.Headers();
  for (int i = headers.NumFields() - 1; i >= 0; --i) {
    if (compareIgnoreCase(headers.FieldAt(i).FieldNameText(), "Content-Transfer-Encoding") == 0)
      delete headers.RemoveFieldAt(i);
  }
  headers.ContentType().SetSubtypeText(dw("plain"));
  headers.ContentType().SetTypeText(dw("text"));
  DwField* notice = new DwField;
  notice->SetFieldNameText(dw("X-Vexor"));
  notice->SetFieldBodyText(dw("part removed"));
  notice->Compose();
  notice->Parse();
  headers.AddField(notice);
  leaf.Body().SetString(dw("The part was removed.\r\n"));
}

TEST(MessageTreeTest, ChangingOneLeafKeepsEveryOtherByte) {
  const std::string text = composedOnce(fixture("mixed_alternative.eml"));
  for (int changed = 0; changed < 4; ++changed) {
    auto message = parse(text);
    message->Compose();
    ASSERT_EQ(str(message->GetString()), text);
    std::vector<DwEntity*> leaves;
    collectLeaves(*message, leaves);
    ASSERT_EQ(leaves.size(), 4u);
    std::vector<std::string> before;
    for (DwEntity* leaf : leaves) before.push_back(str(leaf->GetString()));
    const std::string old = before[changed];
    size_t offset = text.find(old);
    ASSERT_NE(offset, std::string::npos);
    ASSERT_EQ(text.find(old, offset + 1), std::string::npos);

    replaceLeaf(*leaves[changed]);
    message->Compose();
    const std::string composed = str(message->GetString());
    const std::string now = str(leaves[changed]->GetString());
    EXPECT_NE(now, old);
    EXPECT_NE(now.find("X-Vexor: part removed\r\n"), std::string::npos);
    EXPECT_NE(now.find("Content-Type: text/plain"), std::string::npos);
    EXPECT_EQ(now.find("Content-Transfer-Encoding"), std::string::npos);
    // Everything before and after the changed part is the input's bytes.
    size_t tail = text.size() - offset - old.size();
    ASSERT_EQ(composed.size(), offset + now.size() + tail);
    EXPECT_EQ(composed.substr(0, offset), text.substr(0, offset));
    EXPECT_EQ(composed.substr(offset, now.size()), now);
    EXPECT_EQ(composed.substr(offset + now.size()), text.substr(offset + old.size()));
    for (size_t i = 0; i < leaves.size(); ++i) {
      if (static_cast<int>(i) != changed) {
        EXPECT_EQ(str(leaves[i]->GetString()), before[i]);
      }
    }
    // The result reads back with the new leaf in its place.
    auto again = parse(composed);
    std::vector<DwEntity*> reread;
    collectLeaves(*again, reread);
    ASSERT_EQ(reread.size(), 4u);
    EXPECT_EQ(decoded(*reread[changed]), "The part was removed.\r\n");
  }
}

TEST(MessageTreeTest, ChangingALeafOfAnLfMessageKeepsTheOthers) {
  const std::string text = fixture("rfc822_multipart.eml");
  auto message = parse(text);
  DwEntity& inner = at(*message, {1, -1, 1});
  DwEntity& plain = at(*message, {1, -1, 0});
  DwEntity& first = at(*message, {0});
  // The header blocks and bodies of the other parts keep their LF bytes.
  const std::vector<std::string> kept = {
      str(plain.Headers().GetString()), str(plain.Body().GetString()),
      str(first.Headers().GetString()), str(first.Body().GetString()),
      str(at(*message, {1, -1}).Headers().GetString()), str(message->Headers().GetString())};
  replaceLeaf(inner);
  message->Compose();
  const std::string composed = str(message->GetString());
  EXPECT_EQ(str(plain.Headers().GetString()) + str(plain.Body().GetString()), kept[0] + kept[1]);
  EXPECT_EQ(str(first.Headers().GetString()) + str(first.Body().GetString()), kept[2] + kept[3]);
  for (const std::string& bytes : kept) EXPECT_NE(composed.find(bytes), std::string::npos) << bytes;
  EXPECT_EQ(composed.find(str(message->Headers().GetString())), 0u);
  EXPECT_EQ(composed.find("noon</b>"), std::string::npos);
  EXPECT_NE(composed.find("Meet at noon."), std::string::npos);
}

TEST(MessageTreeTest, GarbageAndTruncatedMessagesParse) {
  std::vector<std::string> corpus;
  for (const char* name : {"mixed_alternative.eml", "rfc822_multipart.eml", "missing_close.eml",
                           "header_no_line_end.eml", "empty_boundary.eml"})
    corpus.push_back(fixture(name));
  for (const std::string& text : corpus) {
    for (size_t n = 0; n <= text.size(); n += 7) {
      // A copy of exactly n bytes, so that a read past the end is seen.
      auto message = parse(text.substr(0, n));
      message->Compose();
      std::unique_ptr<DwMessageComponent> clone(message->Clone());
      ASSERT_NE(clone, nullptr);
    }
  }
  std::mt19937 rng(9);
  std::uniform_int_distribution<int> pick(0, 255);
  for (int round = 0; round < 300; ++round) {
    std::string text = corpus[round % corpus.size()];
    for (int k = 0; k < 1 + round % 20; ++k) text[pick(rng) * text.size() / 256] = static_cast<char>(pick(rng));
    if (round % 3 == 0) text = randomBytes(rng, 1 + round * 3);
    auto message = parse(text);
    std::vector<DwEntity*> leaves;
    collectLeaves(*message, leaves);
    int rc = 0;
    for (DwEntity* leaf : leaves) decoded(*leaf, &rc);
    message->Compose();
  }
}

// 10000 entities deep: multipart inside multipart, each with a boundary of
// its own and the line end before its first delimiter that Compose writes.
std::string nestedMultiparts(int levels) {
  std::string open, close;
  for (int i = 0; i < levels; ++i) {
    char boundary[16];
    snprintf(boundary, sizeof boundary, "b%05dz", i);
    open += std::string("Content-Type: multipart/mixed; boundary=") + boundary + "\r\n\r\n\r\n--" +
            boundary + "\r\n";
    close = std::string("\r\n--") + boundary + "--\r\n" + close;
  }
  return open + "Subject: innermost\r\n\r\nleaf" + close;
}

TEST(MessageTreeTest, DeepNestingStaysWithinTheBound) {
  for (const std::string& text : {nestedMultiparts(10000), nestedMessages(10000)}) {
    auto message = parse(text);
    EXPECT_EQ(nestingHeight(*message), kMaxNestingDepth);
    message->Compose();
    // Not EXPECT_EQ: the diff of two such texts would not fit in memory.
    EXPECT_TRUE(str(message->GetString()) == text);
    std::unique_ptr<DwMessageComponent> clone(message->Clone());
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(nestingHeight(*static_cast<DwMessage*>(clone.get())), kMaxNestingDepth);
    std::vector<DwEntity*> leaves;
    collectLeaves(*message, leaves);
    ASSERT_EQ(leaves.size(), 1u);
    leaves[0]->Body().SetString(dw("changed"));
    message->Compose();
    EXPECT_TRUE(str(message->GetString()) != text);
  }
}

}  // namespace
