/*
 * Exercises the message tree's base node through a small composite, a comma-separated list, since
 * the base leaves parsing, composing and cloning to its subclasses. Each node holds its text and a
 * modified flag: Parse splits the text into children, a change marks the path up to the root, and
 * Compose rebuilds the marked text from the children and clears the flag. The tests compare text,
 * flags and parent links after each step, and compare data pointers where a text must be shared
 * and not copied. The creation hook is shared by all list nodes, so a test that sets it must also
 * clear it.
 */
#include "message_component.h"


#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dw_string_text.h"

namespace {

// A small composite node: its text is a comma-separated list, each item a
// child node made through the factory.
class ListNode : public DwMessageComponent {
 public:
  static DwCreationHook<ListNode> creationHook;
  static ListNode* NewListNode(const DwString& text, DwMessageComponent* parent) {
    return newComponent<ListNode>(creationHook, text, parent);
  }

  // The base constructor cannot know the derived class, so each constructor here sets the id and
  // name itself, the copy constructor included.
  ListNode() { setClass(); }
  ListNode(const DwString& text, DwMessageComponent* parent) : DwMessageComponent(text, parent) {
    setClass();
  }
  ListNode(const char* bytes, size_t length, DwMessageComponent* parent)
      : DwMessageComponent(bytes, length, parent) {
    setClass();
  }
  ListNode(const ListNode& other) : DwMessageComponent(other) {
    setClass();
    // Clones the subtree child by child, so that no two nodes own the same child. Adopting does
    // not mark this node, so the flag copied by the base stays as it was in the source.
    for (ListNode* child : other.children_) adopt(static_cast<ListNode*>(child->Clone()));
  }
  // A node owns the nodes in children_, so these must come from new. Nodes linked by SetParent
  // alone are not in the list and are not deleted here.
  ~ListNode() override {
    for (ListNode* child : children_) delete child;
  }

  // Deletes the old children first, so a second Parse replaces them instead of appending; pointers
  // taken from Child() before it are then dangling.
  void Parse() override {
    isModified_ = 0;
    clearChildren();
    const DwString& text = string_;
    size_t start = 0;
    // The bound is inclusive so that a trailing comma yields a last, empty item: for "a," start
    // goes 0, 2, 3, giving "a" and "". For "a,b" it goes 0, 2, 4. An empty text gives no children
    // at all.
    while (start <= text.Length() && !text.IsEmpty()) {
      size_t comma = text.Find(',', start);
      size_t end = comma == DwString::npos ? text.Length() : comma;
      // The factory already receives this node as the parent, so the child is only appended and
      // not adopted.
      ListNode* child = NewListNode(text.SubStr(start, end - start), this);
      if (child != nullptr) children_.push_back(child);
      start = end + 1;
    }
  }
  void Compose() override {
    if (!isModified_) return;
    DwString text;
    for (size_t i = 0; i < children_.size(); ++i) {
      // A child is composed before its text is read, so changes deeper in the tree reach this text
      // in the same pass.
      children_[i]->Compose();
      if (i > 0) text += ',';
      text += children_[i]->GetString();
    }
    // A node without children keeps its text, which may never have been parsed or may have come
    // from SetString; joining nothing would erase it.
    if (!children_.empty()) string_ = text;
    isModified_ = 0;
  }
  DwMessageComponent* Clone() const override { return new ListNode(*this); }

  // The public add operation: the node takes the child and is changed.
  void AddChild(ListNode* child) {
    // Takes ownership of the child. Marking this node and its ancestors is what makes the next
    // Compose include the new item.
    adopt(child);
    MarkModified();
  }
  // The index is not checked; it must be below NumChildren().
  ListNode* Child(size_t i) const { return children_[i]; }
  size_t NumChildren() const { return children_.size(); }

 private:
  void setClass() {
    classId_ = 1000;
    className_ = "ListNode";
  }
  void adopt(ListNode* child) {
    child->SetParent(this);
    children_.push_back(child);
  }
  void clearChildren() {
    for (ListNode* child : children_) delete child;
    children_.clear();
  }

  std::vector<ListNode*> children_;
};

DwCreationHook<ListNode> ListNode::creationHook = nullptr;

// A node that keeps the base's class id and name.
class PlainNode : public DwMessageComponent {
 public:
  void Parse() override {}
  void Compose() override {}
  DwMessageComponent* Clone() const override { return new PlainNode(*this); }
};

// A chain root <- a <- b <- c and a sibling of a.
struct Chain {
  ListNode root;
  ListNode a, b, c, sibling;
  Chain() {
    // Only the upward links are set and every children_ stays empty. Marks therefore travel up,
    // while Compose on one of these nodes clears that node's flag alone, and no destructor deletes
    // these members.
    a.SetParent(&root);
    sibling.SetParent(&root);
    b.SetParent(&a);
    c.SetParent(&b);
  }
  std::vector<int> flags() const {
    return {root.IsModified(), a.IsModified(), b.IsModified(), c.IsModified(),
            sibling.IsModified()};
  }
};

TEST(MessageComponent, ConstructorsSetImageFlagAndParentWithoutParsing) {
  ListNode parent;
  EXPECT_TRUE(parent.GetString().IsEmpty());
  EXPECT_EQ(parent.IsModified(), 0);
  EXPECT_EQ(parent.Parent(), nullptr);

  ListNode fromText(DwString("a,b"), &parent);
  EXPECT_EQ(str(fromText.GetString()), "a,b");
  EXPECT_EQ(fromText.Parent(), &parent);
  EXPECT_EQ(fromText.IsModified(), 0);
  EXPECT_EQ(fromText.NumChildren(), 0u);

  // The explicit length of 5 carries the text past its embedded zero byte, where a C string would
  // end after "x".
  ListNode fromBytes("x\0y,z", 5, &parent);
  EXPECT_EQ(str(fromBytes.GetString()), std::string("x\0y,z", 5));
  EXPECT_EQ(fromBytes.Parent(), &parent);
  EXPECT_EQ(fromBytes.NumChildren(), 0u);
  EXPECT_EQ(parent.IsModified(), 0);
}

TEST(MessageComponent, ClassIdAndNameAreTheMostDerivedClass) {
  PlainNode plain;
  EXPECT_EQ(plain.ClassId(), kCidMessageComponent);
  EXPECT_STREQ(plain.ClassName(), "DwMessageComponent");
  ListNode list(DwString("a"), nullptr);
  EXPECT_EQ(list.ClassId(), 1000);
  EXPECT_STREQ(list.ClassName(), "ListNode");
  ListNode copy(list);
  EXPECT_STREQ(copy.ClassName(), "ListNode");
  EXPECT_EQ(list.Identity(), reinterpret_cast<uintptr_t>(&list));
  EXPECT_NE(list.Identity(), copy.Identity());
}

TEST(MessageComponent, MarkModifiedMarksTheNodeAndItsAncestorsOnly) {
  Chain lonely;
  lonely.root.MarkModified();
  EXPECT_EQ(lonely.flags(), (std::vector<int>{1, 0, 0, 0, 0}));

  Chain deep;
  deep.c.MarkModified();
  EXPECT_EQ(deep.flags(), (std::vector<int>{1, 1, 1, 1, 0}));

  Chain middle;
  middle.b.MarkModified();
  EXPECT_EQ(middle.flags(), (std::vector<int>{1, 1, 1, 0, 0}));
}

// Flags of a chain whose deepest node alone is marked.
void markOnlyTheDeepest(Chain& chain) {
  // Marking c sets the whole chain to 1, 1, 1, 1, 0; composing b, a and root then clears each of
  // their flags, leaving c alone marked.
  chain.c.MarkModified();
  // A childless ListNode composes by clearing its flag.
  chain.b.Compose();
  chain.a.Compose();
  chain.root.Compose();
  ASSERT_EQ(chain.flags(), (std::vector<int>{0, 0, 0, 1, 0}));
}

TEST(MessageComponent, SetStringTakesTheTextAsCurrentAndMarksTheAncestors) {
  Chain chain;
  // Starting with c marked and its ancestors clear shows both effects at once: SetString clears
  // the node's own flag and sets those above it.
  markOnlyTheDeepest(chain);
  DwString text("new text");
  chain.c.SetString(text);
  EXPECT_EQ(str(chain.c.GetString()), "new text");
  EXPECT_EQ(chain.c.GetString().Data(), text.Data()) << "the image shares the text";
  EXPECT_EQ(chain.flags(), (std::vector<int>{1, 1, 1, 0, 0}));

  // SetString on a node without a parent only clears its own flag.
  ListNode alone;
  alone.MarkModified();
  alone.SetString(DwString("x"));
  EXPECT_EQ(alone.IsModified(), 0);
}

TEST(MessageComponent, SetStringFromCTextCopiesAndLeavesTheOwnFlag) {
  for (int flag : {0, 1}) {
    Chain chain;
    if (flag) markOnlyTheDeepest(chain);
    char text[] = "copied";
    chain.c.SetString(text);
    // Overwriting the caller's array afterwards proves that the node holds its own copy.
    text[0] = 'X';
    EXPECT_EQ(str(chain.c.GetString()), "copied");
    // Unlike the DwString overload, this one leaves c's flag at its starting value, so both
    // starting values are tried.
    EXPECT_EQ(chain.flags(), (std::vector<int>{1, 1, 1, flag, 0}));
  }
  ListNode node(DwString("old"), nullptr);
  node.SetString(static_cast<const char*>(nullptr));
  EXPECT_TRUE(node.GetString().IsEmpty());
}

TEST(MessageComponent, CopiesAreDetachedAndKeepTheFlag) {
  for (int flag : {0, 1}) {
    ListNode parent;
    ListNode node(DwString("a,b"), &parent);
    node.Parse();
    if (flag) node.MarkModified();
    ListNode copy(node);
    EXPECT_EQ(copy.Parent(), nullptr);
    EXPECT_EQ(copy.IsModified(), flag);
    EXPECT_EQ(copy.GetString().Data(), node.GetString().Data()) << "the image is shared";
    ASSERT_EQ(copy.NumChildren(), 2u);
    // The copied children must point to the copy; a link back to the source would send their marks
    // up the wrong tree.
    EXPECT_EQ(copy.Child(1)->Parent(), &copy);

    DwMessageComponent* clone = node.Clone();
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->Parent(), nullptr);
    EXPECT_EQ(clone->IsModified(), flag);
    EXPECT_EQ(str(clone->GetString()), "a,b");
    delete clone;
  }
}

TEST(MessageComponent, AssignmentCopiesImageAndFlagButKeepsTheParent) {
  ListNode parentA, parentB;
  ListNode source(DwString("source"), &parentA);
  source.MarkModified();
  ListNode target(DwString("target"), &parentB);
  // Makes sure parentB starts unmarked, so the check below sees only what the assignment does.
  parentB.Compose();
  // The qualified call runs the base assignment alone and leaves children_ out of it.
  target.DwMessageComponent::operator=(source);
  EXPECT_EQ(str(target.GetString()), "source");
  EXPECT_EQ(target.IsModified(), 1);
  EXPECT_EQ(target.Parent(), &parentB);
  EXPECT_EQ(parentB.IsModified(), 0) << "the base assignment marks nothing";

  DwMessageComponent& self = target;
  target.DwMessageComponent::operator=(self);
  EXPECT_EQ(str(target.GetString()), "source");
  EXPECT_EQ(target.IsModified(), 1);
  EXPECT_EQ(target.Parent(), &parentB);
}

// The rule the whole tree rests on: unchanged nodes keep their text byte for
// byte; a change rebuilds the changed node and its ancestors only.
TEST(MessageComponent, ComposeRebuildsOnlyMarkedNodes) {
  ListNode root(DwString("a,b,c"), nullptr);
  root.Parse();
  ASSERT_EQ(root.NumChildren(), 3u);
  EXPECT_EQ(root.IsModified(), 0);
  EXPECT_EQ(root.Child(0)->Parent(), &root);
  // Kept to compare addresses: a rebuild would put newly joined text in place of this buffer, even
  // if the bytes were equal.
  const char* parsed = root.GetString().Data();
  root.Compose();
  EXPECT_EQ(root.GetString().Data(), parsed) << "an unmarked node keeps its image";

  // The child's own flag stays clear, as its new text is already current; the mark on root is what
  // triggers the join of "a", "X" and "c".
  root.Child(1)->SetString(DwString("X"));
  EXPECT_EQ(root.IsModified(), 1);
  root.Compose();
  EXPECT_EQ(str(root.GetString()), "a,X,c");
  EXPECT_EQ(root.IsModified(), 0);

  ListNode* added = ListNode::NewListNode(DwString("d"), nullptr);
  ASSERT_NE(added, nullptr);
  root.AddChild(added);
  EXPECT_EQ(added->Parent(), &root);
  root.Compose();
  EXPECT_EQ(str(root.GetString()), "a,X,c,d");
}

ListNode* lastHookParent = nullptr;
std::string lastHookText;

// Stands in for a program's own node class: a node whose text tells it came
// from the hook.
ListNode* testHook(const DwString& text, DwMessageComponent* parent) {
  // Each call overwrites the record, so after several calls only the last text and parent remain.
  lastHookText = str(text);
  lastHookParent = static_cast<ListNode*>(parent);
  return new ListNode(DwString("hooked:") + text, parent);
}

TEST(MessageComponent, FactoryUsesTheCreationHookWhenSet) {
  ListNode parent;
  ASSERT_EQ(ListNode::creationHook, nullptr);
  ListNode* made = ListNode::NewListNode(DwString("p,q"), &parent);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(str(made->GetString()), "p,q");
  EXPECT_EQ(made->Parent(), &parent);
  EXPECT_EQ(made->NumChildren(), 0u) << "factories do not parse";
  EXPECT_EQ(made->IsModified(), 0);
  EXPECT_EQ(parent.IsModified(), 0);
  delete made;

  ListNode::creationHook = testHook;
  made = ListNode::NewListNode(DwString("x"), &parent);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(str(made->GetString()), "hooked:x");
  EXPECT_EQ(lastHookText, "x");
  EXPECT_EQ(lastHookParent, &parent);
  delete made;
  // Children that a Parse creates come through the factory too.
  ListNode list(DwString("one,two"), nullptr);
  // The list itself was constructed directly, so its text is unhooked; Parse then calls the hook
  // for "one" and for "two", which leaves the list as the last recorded parent.
  list.Parse();
  // Cleared before the next assertion, because a failing ASSERT leaves the test at once and the
  // hook would stay set for whatever runs later.
  ListNode::creationHook = nullptr;
  ASSERT_EQ(list.NumChildren(), 2u);
  EXPECT_EQ(str(list.Child(1)->GetString()), "hooked:two");
  EXPECT_EQ(lastHookParent, &list);
}

}  // namespace
