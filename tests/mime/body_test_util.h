// Helpers of the typed field-body and body tests: parsing every prefix of
// a text in two forms, listing a body's parameters, a chain of nested
// messages, and setting a creation hook for one scope.
#ifndef VEXOR_TESTS_MIME_BODY_TEST_UTIL_H
#define VEXOR_TESTS_MIME_BODY_TEST_UTIL_H

#include <gtest/gtest.h>

#include <string>

#include "codec_test_util.h"
#include "message_component.h"
#include "parameter.h"

// Parses every prefix of the text twice: as a view into the whole text,
// whose buffer goes on behind the prefix, and as a copy of its own. A parser
// that read past the end of its text would see the rest of the whole text
// in the first form only, so both must describe alike. Returns the
// description of the whole text.
template <class Body, class Describe>
std::string expectPrefixesAlike(const std::string& text, Describe describe) {
  DwString whole = dw(text);
  std::string full;
  for (size_t n = 0; n <= text.size(); ++n) {
    Body view(whole.SubStr(0, n), nullptr);
    Body copy(dw(text.substr(0, n)), nullptr);
    view.Parse();
    copy.Parse();
    std::string described = describe(view);
    EXPECT_EQ(described, describe(copy)) << "prefix of " << n << " bytes of: " << text;
    if (n == text.size()) full = described;
  }
  return full;
}

// "[image]attribute=value" for each parameter, joined by "|".
template <class Body>
std::string parameterList(const Body& body) {
  std::string out;
  for (int i = 0; i < body.NumParameters(); ++i) {
    const DwParameter* p = body.ParameterAt(i);
    if (i > 0) out += "|";
    out += "[" + str(p->GetString()) + "]" + str(p->Attribute()) + "=" + str(p->Value());
  }
  return out;
}

// A chain of message/rfc822 bodies, `levels` entities deep.
inline std::string nestedMessages(int levels) {
  std::string text;
  for (int i = 1; i < levels; ++i) text += "Content-Type: message/rfc822\r\n\r\n";
  return text + "Subject: innermost\r\n\r\nleaf";
}

// Sets a class's creation hook and clears it again at the end of the scope.
template <class Node>
class HookScope {
 public:
  HookScope(DwCreationHook<Node>& hook, DwCreationHook<Node> value) : hook_(hook) {
    hook_ = value;
  }
  ~HookScope() { hook_ = nullptr; }

 private:
  DwCreationHook<Node>& hook_;
};

// A parent that records whether a child marked it.
class MarkRecorder : public DwMessageComponent {
 public:
  void Parse() override {}
  void Compose() override { isModified_ = 0; }
  DwMessageComponent* Clone() const override { return new MarkRecorder(*this); }
};

#endif
