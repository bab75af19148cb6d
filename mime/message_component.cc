/*
 * Keeps the bookkeeping that decides which nodes Compose rebuilds. A change sets the flag on a
 * node and on every ancestor reached through the parent links, while the constructors and the
 * assignment only store or copy state.
 */
#include "message_component.h"

namespace {
const char kClassName[] = "DwMessageComponent";
}

DwMessageComponent::DwMessageComponent()
    : isModified_(0), parent_(nullptr), classId_(kCidMessageComponent), className_(kClassName) {}

DwMessageComponent::DwMessageComponent(const DwMessageComponent& other)
    : string_(other.string_),
      isModified_(other.isModified_),
      parent_(nullptr),
      classId_(kCidMessageComponent),
      className_(kClassName) {}

DwMessageComponent::DwMessageComponent(const DwString& text, DwMessageComponent* parent)
    : string_(text),
      isModified_(0),
      parent_(parent),
      classId_(kCidMessageComponent),
      className_(kClassName) {}

DwMessageComponent::DwMessageComponent(const char* bytes, size_t length,
                                       DwMessageComponent* parent)
    : string_(bytes, length),
      isModified_(0),
      parent_(parent),
      classId_(kCidMessageComponent),
      className_(kClassName) {}

DwMessageComponent::~DwMessageComponent() {}

void DwMessageComponent::ReservedHook1() {}

void DwMessageComponent::ReservedHook2() {}

DwMessageComponent& DwMessageComponent::operator=(const DwMessageComponent& other) {
  if (this == &other) return *this;
  string_ = other.string_;
  isModified_ = other.isModified_;
  return *this;
}

void DwMessageComponent::SetString(const DwString& text) {
  string_ = text;
  // With the flag set, the next Compose would overwrite the new text with one built from the old
  // fields.
  isModified_ = 0;
  if (parent_ != nullptr) parent_->MarkModified();
}

void DwMessageComponent::SetString(const char* text) {
  string_ = text;
  if (parent_ != nullptr) parent_->MarkModified();
}

void DwMessageComponent::MarkModified() {
  // The walk does not stop at a node already marked: SetParent marks nothing, so a marked node can
  // hang below an unmarked one.
  for (DwMessageComponent* node = this; node != nullptr; node = node->parent_)
    node->isModified_ = 1;
}
