/*
 * Converts a content type between its text image and its split fields. Parse runs a tokenizer over
 * the image to fill the type, the subtype and the parameter list, and then derives both codes from
 * the texts. The setters change one form, derive the other and mark the node, so that Compose
 * knows it has to rebuild the image. A node built from text has no fields until Parse has run, so
 * callers parse first and read or edit afterwards. NewBoundary assembles a boundary text and
 * stores it through SetBoundary like any other value.
 */
#include "media_type.h"

#include <stdint.h>
#include <time.h>

#include "id_sources.h"
#include "keyword_tables.h"
#include "mime_tokens.h"
#include "text_builder.h"

namespace {

const char kClassName[] = "DwMediaType";
const char kBoundaryDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
const char kBoundaryLead[] = "------------Boundary-";
const size_t kBoundaryLeadLength = sizeof kBoundaryLead - 1;
// The sum of the parts NewBoundary writes: 21 lead characters, 2 level digits, "=_", 4 time digits
// and 4 rounds of 4 digits, so 21 + 2 + 2 + 4 + 16 = 45. The buffer has exactly this size, so a
// change to any part must change this number too.
const size_t kBoundaryLength = 45;
const uint32_t kBoundarySeedOffset = 444444444;

char boundaryDigit(uint32_t value) { return kBoundaryDigits[value % 36]; }

}  // namespace

DwCreationHook<DwMediaType> DwMediaType::creationHook = nullptr;

DwMediaType* DwMediaType::NewMediaType(const DwString& text, DwMessageComponent* parent) {
  return newComponent<DwMediaType>(creationHook, text, parent);
}

DwMediaType::DwMediaType() : type_(kTypeNull), subtype_(kSubtypeNull) {
  classId_ = kCidMediaType;
  className_ = kClassName;
}

DwMediaType::DwMediaType(const DwMediaType& other)
    : DwFieldBody(other),
      type_(other.type_),
      subtype_(other.subtype_),
      typeText_(other.typeText_),
      subtypeText_(other.subtypeText_),
      boundary_(other.boundary_) {
  classId_ = kCidMediaType;
  className_ = kClassName;
  // The clones get this node as their parent, not the original's.
  parameters_.CopyFrom(other.parameters_, this);
}

DwMediaType::DwMediaType(const DwString& text, DwMessageComponent* parent)
    : DwFieldBody(text, parent), type_(kTypeNull), subtype_(kSubtypeNull) {
  classId_ = kCidMediaType;
  className_ = kClassName;
}

DwMediaType::~DwMediaType() {}

DwMediaType& DwMediaType::operator=(const DwMediaType& other) {
  if (this == &other) return *this;
  parameters_.DeleteAll();
  DwFieldBody::operator=(other);
  type_ = other.type_;
  subtype_ = other.subtype_;
  typeText_ = other.typeText_;
  subtypeText_ = other.subtypeText_;
  boundary_ = other.boundary_;
  parameters_.CopyFrom(other.parameters_, this);
  // The assignment does not raise this node's own flag, so the parent has to be told separately
  // that its image is out of date.
  if (parent_ != nullptr) parent_->MarkModified();
  return *this;
}

// For "text/plain; charset=x" the searches yield "text", then "/", then "plain". For "text;
// charset=x" the search for "/" stops at the ";", the subtype stays empty and the parameters are
// still read from there.
void DwMediaType::Parse() {
  isModified_ = 0;
  typeText_.Resize(0);
  subtypeText_.Resize(0);
  type_ = kTypeNull;
  subtype_ = kSubtypeNull;
  parameters_.DeleteAll();
  // Returning here keeps both codes at their null values; the lookups at the end are not run for
  // an empty image.
  if (string_.IsEmpty()) return;
  DwRfc1521Tokenizer tokenizer(string_);
  if (seekMimeWord(tokenizer, false)) {
    typeText_ = tokenizer.TokenText();
    // The searches start at the current token, so a word that was taken must be stepped over
    // before the next one.
    tokenizer.Advance();
  }
  if (seekTSpecial(tokenizer, '/')) {
    tokenizer.Advance();
    if (seekMimeWord(tokenizer, false)) {
      subtypeText_ = tokenizer.TokenText();
      tokenizer.Advance();
    }
  }
  // The tokenizer is handed on where the last search left it, so the list continues in the same
  // text instead of starting over.
  parameters_.Parse(tokenizer, string_, this);
  TypeTextToEnum();
  SubtypeTextToEnum();
}

void DwMediaType::Compose() {
  if (!isModified_) return;
  // The flag is left set so that a later Compose still builds the image once both texts are there.
  if (typeText_.IsEmpty() || subtypeText_.IsEmpty()) {
    string_.Resize(0);
    return;
  }
  DwTextBuilder text;
  text.Append(typeText_);
  text.Append("/");
  text.Append(subtypeText_);
  if (!parameters_.Compose(text, folding_)) return;
  string_ = text.Text();
  isModified_ = 0;
}

DwMessageComponent* DwMediaType::Clone() const { return cloneWithChildren(*this, &DwMediaType::NumParameters); }

int DwMediaType::NewBoundary(int level) {
  char text[kBoundaryLength];
  char* p = text;
  for (size_t i = 0; i < kBoundaryLeadLength; ++i) *p++ = kBoundaryLead[i];
  // Negating as unsigned keeps the smallest int well defined. Only the last two digits are
  // written: level 123 gives "23" and level -7 gives "07".
  uint32_t magnitude = level < 0 ? 0u - static_cast<uint32_t>(level) : static_cast<uint32_t>(level);
  *p++ = static_cast<char>('0' + magnitude / 10 % 10);
  *p++ = static_cast<char>('0' + magnitude % 10);
  *p++ = '=';
  *p++ = '_';
  // Base 36 digits, lowest first. Four of them repeat after 36^4 = 1679616 seconds, about 19 days,
  // so the time alone does not keep boundaries apart.
  uint32_t seconds = static_cast<uint32_t>(time(nullptr));
  for (int i = 0; i < 4; ++i, seconds /= 36) *p++ = boundaryDigit(seconds);
  // Each round writes the advanced state and three further 6-bit shifts of
  // it; the shifted state seeds the next round.
  uint32_t state = nextUniqueId() + kBoundarySeedOffset;
  for (int round = 0; round < 4; ++round) {
    parkMillerNext(&state);
    *p++ = boundaryDigit(state);
    for (int i = 0; i < 3; ++i) {
      state >>= 6;
      *p++ = boundaryDigit(state);
    }
  }
  // The buffer has no terminating null, so the length must be passed.
  DwString boundary(text, kBoundaryLength);
  // A string that came out shorter could not be stored whole and must not become the boundary.
  if (boundary.Length() != kBoundaryLength) return -1;
  return SetBoundary(boundary);
}

void DwMediaType::TypeEnumToText() { mediaTypeToText(type_, typeText_); }

void DwMediaType::TypeTextToEnum() { type_ = mediaTypeFromText(typeText_); }

void DwMediaType::SubtypeEnumToText() { mediaSubtypeToText(subtype_, subtypeText_); }

void DwMediaType::SubtypeTextToEnum() { subtype_ = mediaSubtypeFromText(subtypeText_); }

void DwMediaType::SetType(int code) {
  type_ = code;
  // Reads type_, so the code has to be stored first.
  TypeEnumToText();
  MarkModified();
}

void DwMediaType::SetSubtype(int code) {
  subtype_ = code;
  SubtypeEnumToText();
  MarkModified();
}

void DwMediaType::SetTypeText(const DwString& text) {
  typeText_ = text;
  TypeTextToEnum();
  MarkModified();
}

void DwMediaType::SetSubtypeText(const DwString& text) {
  subtypeText_ = text;
  SubtypeTextToEnum();
  MarkModified();
}

const DwString& DwMediaType::Boundary() { return parameters_.FillCache(boundary_, "boundary"); }

const DwString& DwMediaType::Charset() { return parameters_.FillCache(charset_, "charset"); }

const DwString& DwMediaType::Name() { return parameters_.FillCache(name_, "name"); }

const DwString& DwMediaType::Filename() { return parameters_.FillCache(filename_, "filename", "name"); }

int DwMediaType::SetBoundary(const DwString& boundary) {
  if (parameters_.SetValue("boundary", "boundary", boundary, this) != 0) return -1;
  // The cache follows only after the list took the value, so a failure leaves both as they were.
  boundary_ = boundary;
  return 0;
}

int DwMediaType::SetName(const DwString& name) {
  if (parameters_.SetValue("name", "name", name, this) != 0) return -1;
  name_ = name;
  return 0;
}

int DwMediaType::AddParameter(DwParameter* parameter) {
  // The count is the index just past the last parameter, which makes this insertion an append.
  return parameters_.InsertMarked(NumParameters(), parameter, this);
}

int DwMediaType::InsertParameterAt(int index, DwParameter* parameter) {
  return parameters_.InsertMarked(index, parameter, this);
}

DwParameter* DwMediaType::RemoveParameterAt(int index) {
  return parameters_.RemoveMarked(index, this);
}

void DwMediaType::DeleteAllParameters() { parameters_.DeleteAllMarked(this); }
