/*
 * Takes one address apart into name, route, local part and domain, and builds it up again from
 * them. Parse walks the tokens of string_ through a small state machine and then derives the
 * decoded name. The setters change single parts and mark the node, and the next Compose rewrites
 * string_ from the parts. Compose does nothing on an unmarked node, so a parsed address keeps its
 * exact text until then.
 */
#include "mailbox.h"

#include "base64.h"
#include "dw_text.h"
#include "keyword_tables.h"
#include "q_encoding.h"
#include "text_builder.h"
#include "tokenizer.h"

namespace {

const char kClassName[] = "DwMailbox";
const char kHexDigits[] = "0123456789ABCDEF";

// The states of Parse; the state only moves forward.
enum ParseState {
  kStart,
  kAfterAngle,  // behind "<"
  kRoute,       // behind "<@", up to the ":"
  kLocalPart,
  kDomain,  // behind "@"
  kAfterAngleClose,
};

// The text with every CR, LF or CR LF replaced by one space; false when out
// of memory (the text stays as it was).
bool spaceLineBreaks(DwString& text) {
  const char* p = text.Data();
  size_t n = text.Length();
  if (text.FindFirstOf("\r\n") == DwString::npos) return true;
  DwTextBuilder spaced;
  for (size_t i = 0; i < n; ++i) {
    // Steps onto the LF of a pair, which then gives the single space. Blanks behind the break
    // stay, so "A\r\n B" ends up with two spaces.
    if (p[i] == '\r' && i + 1 < n && p[i + 1] == '\n') ++i;
    if (p[i] == '\r' || p[i] == '\n')
      spaced.Append(" ", 1);
    else
      spaced.Append(p + i, 1);
  }
  if (spaced.Failed()) return false;
  text = spaced.Text();
  return true;
}

// The bytes that an encoded word in a phrase may carry unescaped.
bool isPhraseWordByte(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '!' ||
         c == '*' || c == '+' || c == '-' || c == '/' || c == '=' || c == '_';
}

// The Q text for a phrase: what the Q encoding leaves literal but a phrase
// may not hold (specials above all) is escaped as well.
bool appendPhraseQ(DwTextBuilder& text, const DwString& name) {
  DwString q;
  if (encodeQ(name, q) != 0) return false;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(q.Data());
  for (size_t i = 0; i < q.Length(); ++i) {
    // '=' and '_' pass because they are part of the Q encoding's own output; escaping them again
    // would encode the name twice. A comma left literal (0x2C) becomes "=2C".
    if (isPhraseWordByte(p[i])) {
      text.Append(q.Data() + i, 1);
    } else {
      char escape[3] = {'=', kHexDigits[p[i] >> 4], kHexDigits[p[i] & 0xF]};
      text.Append(escape, 3);
    }
  }
  return true;
}

}  // namespace

DwCreationHook<DwMailbox> DwMailbox::creationHook = nullptr;

DwMailbox* DwMailbox::NewMailbox(const DwString& text, DwMessageComponent* parent) {
  return newComponent<DwMailbox>(creationHook, text, parent);
}

DwMailbox::DwMailbox() {
  classId_ = kCidMailbox;
  className_ = kClassName;
}

// The parts are copied along with the text, so a copy of a parsed mailbox needs no Parse of its
// own.
DwMailbox::DwMailbox(const DwMailbox& other)
    : DwAddress(other),
      fullName_(other.fullName_),
      decodedFullName_(other.decodedFullName_),
      charset_(other.charset_),
      route_(other.route_),
      localPart_(other.localPart_),
      domain_(other.domain_) {
  classId_ = kCidMailbox;
  className_ = kClassName;
}

DwMailbox::DwMailbox(const DwString& text, DwMessageComponent* parent) : DwAddress(text, parent) {
  classId_ = kCidMailbox;
  className_ = kClassName;
}

DwMailbox::~DwMailbox() {}

DwMailbox& DwMailbox::operator=(const DwMailbox& other) {
  if (this == &other) return *this;
  DwAddress::operator=(other);
  fullName_ = other.fullName_;
  decodedFullName_ = other.decodedFullName_;
  charset_ = other.charset_;
  route_ = other.route_;
  localPart_ = other.localPart_;
  domain_ = other.domain_;
  return *this;
}

// Tokens that have no place in the current state are skipped without an error. Words in kStart may
// turn out to be a name or a local part, so they are gathered as both: "a.b@c" collects the phrase
// "a b" and the local part "a.b", and the phrase is then ignored.
void DwMailbox::Parse() {
  isModified_ = 0;
  DwTextBuilder phrase, route, localPart, domain;
  DwString comment;  // a later comment replaces an earlier one
  bool simpleForm = true;
  int state = kStart;
  DwRfc822Tokenizer tokenizer(string_);
  for (int type = tokenizer.TokenType(); type != kTokenNull; type = tokenizer.Advance()) {
    const DwString& token = tokenizer.TokenText();
    bool word = type == kTokenAtom || type == kTokenQuotedString;
    char special = specialOf(tokenizer);
    switch (state) {
      case kStart:
        if (word) {
          if (!phrase.Text().IsEmpty()) phrase.Append(" ", 1);
          phrase.Append(token);
          localPart.Append(token);
        } else if (special == '<') {
          simpleForm = false;
          // The words so far were the name: "John Doe <jd@x>" has gathered "JohnDoe" here, which
          // must go before "jd" is added.
          localPart = DwTextBuilder();
          state = kAfterAngle;
        } else if (special == '.') {
          localPart.Append(token);
        } else if (special == '@') {
          state = kDomain;
        } else if (type == kTokenComment) {
          tokenizer.UnwrapToken();
          comment = tokenizer.TokenText();
        }
        break;
      case kAfterAngle:
        if (word) {
          localPart.Append(token);
          state = kLocalPart;
        } else if (special == '@') {
          route.Append(token);
          state = kRoute;
        }
        break;
      case kRoute:
        if (type == kTokenAtom || type == kTokenDomainLiteral || special == '.' || special == ',' ||
            special == '@')
          route.Append(token);
        else if (special == ':')
          state = kLocalPart;
        break;
      case kLocalPart:
        if (word || special == '.')
          localPart.Append(token);
        else if (special == '@')
          state = kDomain;
        break;
      case kDomain:
        if (type == kTokenAtom || type == kTokenDomainLiteral || special == '.') {
          domain.Append(token);
        } else if (special == '>') {
          state = kAfterAngleClose;
        } else if (type == kTokenComment) {
          tokenizer.UnwrapToken();
          comment = tokenizer.TokenText();
        }
        break;
      default:
        if (type == kTokenComment) {
          tokenizer.UnwrapToken();
          comment = tokenizer.TokenText();
        }
        break;
    }
  }
  // In the simple form the phrase holds pieces of the local part, so only a comment can be the
  // name. In the bracket form the phrase wins and a comment serves when there is none: "<a@b>
  // (Ann)" is named Ann.
  DwString fullName = simpleForm || phrase.Text().IsEmpty() ? comment : phrase.Text();
  route_ = route.Text();
  localPart_ = localPart.Text();
  domain_ = domain.Text();
  // After a failed append a part may be incomplete, so the mailbox is not valid then even if both
  // parts hold text.
  bool complete = !phrase.Failed() && !route.Failed() && !localPart.Failed() && !domain.Failed() &&
                  spaceLineBreaks(fullName) && spaceLineBreaks(localPart_);
  // SetFullName would mark the node, though string_ is still the text the parts came from.
  StoreFullName(fullName);
  isValid_ = complete && !localPart_.IsEmpty() && !domain_.IsEmpty();
}

// A simple form changes its shape once it is rewritten: "a@b (Ann)" with the domain set to "c"
// becomes "Ann <a@c>".
void DwMailbox::Compose() {
  if (!isModified_) return;
  if (localPart_.IsEmpty() || domain_.IsEmpty()) {
    isValid_ = 0;
    string_.Resize(0);
    return;
  }
  isValid_ = 1;
  DwTextBuilder text;
  if (!fullName_.IsEmpty()) {
    appendPhrase(text, fullName_);
    text.Append(" ");
  }
  text.Append("<");
  if (!route_.IsEmpty()) {
    text.Append(route_);
    text.Append(":");
  }
  text.Append(localPart_);
  text.Append("@");
  text.Append(domain_);
  text.Append(">");
  if (text.Failed()) return;
  string_ = text.Text();
  isModified_ = 0;
}

DwMessageComponent* DwMailbox::Clone() const { return new DwMailbox(*this); }

void DwMailbox::StoreFullName(const DwString& fullName) {
  fullName_ = fullName;
  // Both derived strings are cleared first so that nothing of the previous name remains; the
  // decoded name stays empty when memory runs out.
  decodedFullName_.Resize(0);
  charset_.Resize(0);
  DwText text(fullName, nullptr);
  text.Parse();
  DwTextBuilder decoded;
  bool previousEncoded = false;
  bool charsetFound = false;
  // Two encoded words for A and B followed by a plain C give "AB C".
  for (int i = 0; i < text.NumEncodedWords(); ++i) {
    const DwEncodedWord* word = text.EncodedWordAt(i);
    bool encoded = word->EncodingType() != 0;
    // RFC 2047: the white space between adjacent encoded words is dropped.
    if (i > 0 && !(encoded && previousEncoded)) decoded.Append(" ", 1);
    decoded.Append(word->DecodedText());
    // The first charset other than us-ascii stands for the whole name. Later ones are not
    // recorded, and charset_ stays empty when there is none.
    if (!charsetFound && !equalsKeywordNoCase(word->Charset(), "us-ascii")) {
      charset_ = word->Charset();
      charsetFound = true;
    }
    previousEncoded = encoded;
  }
  if (!decoded.Failed()) decodedFullName_ = decoded.Text();
}

void DwMailbox::SetFullName(const DwString& fullName) {
  StoreFullName(fullName);
  MarkModified();
}

void DwMailbox::GetDecodedFullName(DwString& name, DwString& charset) const {
  name = decodedFullName_;
  charset = charset_;
}

// The decoded name and charset are stored as given, not derived through StoreFullName. With 'q',
// "utf-8" and "Doe" the full name becomes "=?utf-8?Q?Doe?=".
int DwMailbox::SetDecodedFullName(const DwString& name, const DwString& charset, int encoding) {
  DwTextBuilder fullName;
  if (encoding == 'Q' || encoding == 'q' || encoding == 'B' || encoding == 'b') {
    bool q = encoding == 'Q' || encoding == 'q';
    fullName.Append("=?");
    fullName.Append(charset);
    fullName.Append(q ? "?Q?" : "?B?");
    if (q) {
      if (!appendPhraseQ(fullName, name)) return -1;
    } else {
      DwString b;
      if (encodeB(name, b) != 0) return -1;
      fullName.Append(b);
    }
    fullName.Append("?=");
  } else {
    fullName.Append(name);
  }
  // Catches a failure of the appends above. No member has been changed up to here, which is what
  // lets a failed call leave the mailbox as it was.
  if (fullName.Failed()) return -1;
  fullName_ = fullName.Text();
  decodedFullName_ = name;
  charset_ = charset;
  MarkModified();
  return 0;
}

// The route carries its leading "@" but not the closing ":", which Parse drops and Compose adds.
void DwMailbox::SetRoute(const DwString& route) {
  route_ = route;
  MarkModified();
}

void DwMailbox::SetLocalPart(const DwString& localPart) {
  localPart_ = localPart;
  MarkModified();
}

void DwMailbox::SetDomain(const DwString& domain) {
  domain_ = domain;
  MarkModified();
}
