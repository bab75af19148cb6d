/*
 * Sets up and copies the state that typed header bodies share. Copying a body whose folding is 0
 * gives another with 0, whereas assigning it to a newly made body leaves that one at 1.
 */
#include "field_body.h"

namespace {
const char kClassName[] = "DwFieldBody";
}

DwFieldBody::DwFieldBody() : lineOffset_(0), folding_(1) {
  classId_ = kCidFieldBody;
  className_ = kClassName;
}

DwFieldBody::DwFieldBody(const DwString& text, DwMessageComponent* parent)
    : DwMessageComponent(text, parent), lineOffset_(0), folding_(1) {
  classId_ = kCidFieldBody;
  className_ = kClassName;
}

DwFieldBody::DwFieldBody(const DwFieldBody& other)
    : DwMessageComponent(other), lineOffset_(other.lineOffset_), folding_(other.folding_) {
  classId_ = kCidFieldBody;
  className_ = kClassName;
}

DwFieldBody& DwFieldBody::operator=(const DwFieldBody& other) {
  if (this == &other) return *this;
  DwMessageComponent::operator=(other);
  lineOffset_ = other.lineOffset_;
  return *this;
}
