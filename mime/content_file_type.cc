/*
 * Keeps a file name in three places: the field text, a cached name and a parameter list. Parse
 * refills the cache and list from the text, SetFilename updates all three, and Filename refreshes
 * the cache from the list. Parse must run before a body built from text reports its name.
 */
#include "content_file_type.h"

#include "text_builder.h"

namespace {
const char kClassName[] = "DwContentFileType";
}

DwCreationHook<DwContentFileType> DwContentFileType::creationHook = nullptr;

DwContentFileType* DwContentFileType::NewContentFileType(const DwString& text,
                                                         DwMessageComponent* parent) {
  return newComponent<DwContentFileType>(creationHook, text, parent);
}

DwContentFileType::DwContentFileType() {
  classId_ = kCidContentFileType;
  className_ = kClassName;
}

DwContentFileType::DwContentFileType(const DwContentFileType& other)
    : DwFieldBody(other), filename_(other.filename_) {
  classId_ = kCidContentFileType;
  className_ = kClassName;
  parameters_.CopyFrom(other.parameters_, this);
}

DwContentFileType::DwContentFileType(const DwString& text, DwMessageComponent* parent)
    : DwFieldBody(text, parent) {
  classId_ = kCidContentFileType;
  className_ = kClassName;
}

DwContentFileType::~DwContentFileType() {}

DwContentFileType& DwContentFileType::operator=(const DwContentFileType& other) {
  // Without this test, self-assignment would delete the very parameters that are to be cloned
  // below.
  if (this == &other) return *this;
  parameters_.DeleteAll();
  DwFieldBody::operator=(other);
  filename_ = other.filename_;
  parameters_.CopyFrom(other.parameters_, this);
  if (parent_ != nullptr) parent_->MarkModified();
  return *this;
}

void DwContentFileType::Parse() {
  parameters_.DeleteAll();
  isModified_ = 0;
  if (string_.IsEmpty()) return;
  // Stored before anything can fail, so running out of memory costs only the parameter. For the
  // text my file.txt the name is all of it, while the parameter's value is just my.
  filename_ = string_;
  DwTextBuilder text;
  text.Append("xfilename=");
  text.Append(string_);
  if (text.Failed()) return;
  DwParameter* parameter = DwParameter::NewParameter(text.Text(), this);
  if (parameter == nullptr) return;
  parameter->Parse();
  // The list owns the parameter only once inserted; until then it must be deleted here.
  if (parameters_.Insert(0, parameter, this) != 0) delete parameter;
}

void DwContentFileType::Compose() { isModified_ = 0; }

DwMessageComponent* DwContentFileType::Clone() const { return cloneWithChildren(*this, &DwContentFileType::NumParameters); }

const DwString& DwContentFileType::Filename() {
  const DwParameter* parameter = parameters_.Find("filename", "name");
  if (parameter != nullptr) filename_ = parameter->Value();
  return filename_;
}

int DwContentFileType::SetFilename(const DwString& filename) {
  // The list goes first because its failure is reported, leaving name and text untouched.
  if (parameters_.SetValue("filename", "Filename", filename, this) != 0) return -1;
  filename_ = filename;
  string_ = filename;
  MarkModified();
  return 0;
}

int DwContentFileType::AddParameter(DwParameter* parameter) {
  // The cached name stays as it is; an added "filename" parameter takes effect at the next
  // Filename call.
  return parameters_.InsertMarked(NumParameters(), parameter, this);
}
