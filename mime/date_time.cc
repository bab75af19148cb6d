#include "date_time.h"

#include <stdio.h>
#include <string.h>

#include "calendar.h"
#include "memory.h"

namespace {

const char kClassName[] = "DwDateTime";

const char kWeekdayNames[7][4] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char kMonthNames[12][4] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Parse copies texts shorter than this onto the stack, longer ones to the heap.
const size_t kLocalTextSize = 80;
const size_t kParsedZoneNameSize = 20;
const size_t kLocalZoneNameSize = 100;

// Byte tests of our own: the C library's are locale-dependent and undefined
// for the negative values of high bytes in a plain char.
bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool isLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isUpper(unsigned char c) { return c >= 'A' && c <= 'Z'; }
unsigned char foldCase(unsigned char c) {
  return isUpper(c) ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}
bool isColon(unsigned char c) { return c == ':'; }
// Every month name starts with a letter from A to S.
bool isMonthInitial(unsigned char c) { return (c >= 'A' && c <= 'S') || (c >= 'a' && c <= 's'); }
// What may follow the minutes: the seconds or the zone.
bool endsMinutes(unsigned char c) { return c == ':' || c == '+' || c == '-' || isLetter(c); }
bool endsSeconds(unsigned char c) { return c == '+' || c == '-' || isLetter(c); }

// True when the text starts with the n bytes of `name`, letters in any case.
// The NUL matches no letter, so the compare never passes the text's end.
bool startsWithNoCase(const char* text, const char* name, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (foldCase(static_cast<unsigned char>(text[i])) !=
        foldCase(static_cast<unsigned char>(name[i])))
      return false;
  }
  return true;
}

// The length of the comment at text[start], a '(': up to the ')' that brings
// the nesting back to 0, or to the end of the text when none does. A
// backslash takes the next byte literally, but never the terminating NUL.
size_t commentLength(const char* text, size_t start, bool* closed) {
  int depth = 0;
  size_t pos = start;
  *closed = false;
  while (text[pos] != '\0') {
    char c = text[pos];
    if (c == '\\') {
      pos += text[pos + 1] != '\0' ? 2 : 1;
      continue;
    }
    ++pos;
    if (c == '(') {
      ++depth;
    } else if (c == ')' && --depth == 0) {
      *closed = true;
      break;
    }
  }
  return pos - start;
}

// The inner text of the first comment from text[start] on into the name
// buffer, cut to fit. An unclosed comment runs to the end of the text.
void copyZoneName(const char* text, size_t start, char* name, size_t nameSize) {
  const char* open = strchr(text + start, '(');
  if (open == nullptr) return;
  bool closed = false;
  size_t inner = commentLength(open, 0, &closed) - (closed ? 2 : 1);
  if (inner > nameSize - 1) inner = nameSize - 1;
  memcpy(name, open + 1, inner);
  name[inner] = '\0';
}

// A zone word: its initial (either case), and the offsets of up to two
// two-letter endings and of any other word with that initial.
struct ZoneWord {
  char initial;
  const char* ending1;
  int zone1;
  const char* ending2;  // null: one ending only
  int zone2;
  int otherZone;
};

// A lone initial gets the same offset as the military letter it also is.
const ZoneWord kZoneWords[] = {
    {'u', "t", 0, nullptr, 0, 8 * 60},
    {'g', "mt", 0, nullptr, 0, -7 * 60},
    {'e', "st", -5 * 60, "dt", -4 * 60, -5 * 60},
    {'c', "st", -6 * 60, "dt", -5 * 60, -3 * 60},
    {'m', "st", -7 * 60, "dt", -6 * 60, -12 * 60},
    {'p', "st", -8 * 60, "dt", -7 * 60, 3 * 60},
};

// Reads the fields of a date from a NUL-terminated text, front to back.
class DateReader {
 public:
  explicit DateReader(const char* text) : text_(text), pos_(0) {}

  // True when the text holds a whole date; then zoneStart() is where its
  // zone begins.
  bool Read(struct tm* fields, int* zone);
  size_t zoneStart() const { return zoneStart_; }

 private:
  unsigned char current() const { return static_cast<unsigned char>(text_[pos_]); }
  // Moves on until `stop` accepts the byte or the text ends; a comment is
  // passed over whole.
  void SkipTo(bool (*stop)(unsigned char));
  // Up to maxDigits decimal digits; -1 when there is none.
  int ReadNumber(int maxDigits);
  // 0 to 11, or -1 when no month name stands here.
  int ReadMonth();
  bool ReadZone(int* zone);

  const char* text_;
  size_t pos_;
  size_t zoneStart_ = 0;
};

void DateReader::SkipTo(bool (*stop)(unsigned char)) {
  while (current() != '\0') {
    if (current() == '(') {
      bool closed = false;
      pos_ += commentLength(text_, pos_, &closed);
    } else if (stop(current())) {
      return;
    } else {
      ++pos_;
    }
  }
}

int DateReader::ReadNumber(int maxDigits) {
  int value = -1;
  for (int i = 0; i < maxDigits && isDigit(current()); ++i, ++pos_)
    value = (value < 0 ? 0 : value * 10) + (current() - '0');
  return value;
}

int DateReader::ReadMonth() {
  for (int month = 0; month < 12; ++month) {
    if (startsWithNoCase(text_ + pos_, kMonthNames[month], 3)) {
      pos_ += 3;
      return month;
    }
  }
  return -1;
}

bool DateReader::ReadZone(int* zone) {
  zoneStart_ = pos_;
  unsigned char c = current();
  if (c == '+' || c == '-') {
    int sign = c == '-' ? -1 : 1;
    SkipTo(isDigit);
    const char* digits = text_ + pos_;
    // Stops at the first non-digit, so never beyond the NUL.
    for (int i = 0; i < 4; ++i)
      if (!isDigit(static_cast<unsigned char>(digits[i]))) return false;
    int hours = (digits[0] - '0') * 10 + (digits[1] - '0');
    int minutes = (digits[2] - '0') * 10 + (digits[3] - '0');
    *zone = sign * (hours * 60 + minutes);
    return true;
  }
  for (const ZoneWord& word : kZoneWords) {
    if (foldCase(c) != word.initial) continue;
    const char* rest = text_ + pos_ + 1;
    if (startsWithNoCase(rest, word.ending1, strlen(word.ending1)))
      *zone = word.zone1;
    else if (word.ending2 != nullptr && startsWithNoCase(rest, word.ending2, strlen(word.ending2)))
      *zone = word.zone2;
    else
      *zone = word.otherZone;
    return true;
  }
  // Single military letters, upper case only; J is not one. The words above
  // took C, E, G, M, P and U already, with the same offsets.
  if (c == 'Z') {
    *zone = 0;
  } else if (c >= 'A' && c <= 'I') {
    *zone = -(c - 'A' + 1) * 60;
  } else if (c == 'K' || c == 'L') {
    *zone = -(c - 'A') * 60;
  } else if (c >= 'N' && c <= 'Y') {
    *zone = (c - 'M') * 60;
  } else {
    return false;
  }
  return true;
}

bool DateReader::Read(struct tm* fields, int* zone) {
  SkipTo(isDigit);  // past a weekday name and its comma
  int day = ReadNumber(2);
  if (day < 1 || day > 31) return false;
  SkipTo(isMonthInitial);
  int month = ReadMonth();
  if (month < 0) return false;
  SkipTo(isDigit);
  int year = ReadNumber(4);
  if (year < 0) return false;
  if (year <= 49)
    year += 2000;
  else if (year <= 99)
    year += 1900;
  SkipTo(isDigit);
  int hour = ReadNumber(2);
  if (hour < 0 || hour > 23) return false;
  SkipTo(isColon);
  SkipTo(isDigit);
  int minute = ReadNumber(2);
  if (minute < 0 || minute > 59) return false;
  int second = 0;
  SkipTo(endsMinutes);
  if (current() == ':') {
    SkipTo(isDigit);
    second = ReadNumber(2);
    if (second < 0 || second > 59) return false;
    SkipTo(endsSeconds);
  }
  if (!ReadZone(zone)) return false;
  fields->tm_sec = second;
  fields->tm_min = minute;
  fields->tm_hour = hour;
  fields->tm_mday = day;
  fields->tm_mon = month;
  fields->tm_year = year - 1900;
  return true;
}

// A calendar record of the fields; differences that leave the int range wrap.
struct tm calendarOf(int year, int month, int day, int hour, int minute, int second) {
  struct tm calendar;
  memset(&calendar, 0, sizeof calendar);
  calendar.tm_year = static_cast<int>(static_cast<uint32_t>(year) - 1900u);
  calendar.tm_mon = static_cast<int>(static_cast<uint32_t>(month) - 1u);
  calendar.tm_mday = day;
  calendar.tm_hour = hour;
  calendar.tm_min = minute;
  calendar.tm_sec = second;
  return calendar;
}

uint32_t minutesToSeconds(int minutes) { return static_cast<uint32_t>(minutes) * 60u; }

}  // namespace

int parseRfc822Date(const char* text, struct tm* fields, int* zone, char* zoneName,
                    size_t zoneNameSize) {
  if (text == nullptr) return -1;
  bool wantName = zoneName != nullptr && zoneNameSize >= 1;
  if (wantName) zoneName[0] = '\0';
  DateReader reader(text);
  struct tm parsed;
  memset(&parsed, 0, sizeof parsed);
  int parsedZone = 0;
  bool ok = reader.Read(&parsed, &parsedZone);
  if (!ok) {
    parsed.tm_year = 70;
    parsed.tm_mday = 1;
    parsedZone = 0;
  } else if (wantName) {
    copyZoneName(text, reader.zoneStart(), zoneName, zoneNameSize);
  }
  if (fields != nullptr) {
    fields->tm_sec = parsed.tm_sec;
    fields->tm_min = parsed.tm_min;
    fields->tm_hour = parsed.tm_hour;
    fields->tm_mday = parsed.tm_mday;
    fields->tm_mon = parsed.tm_mon;
    fields->tm_year = parsed.tm_year;
  }
  if (zone != nullptr) *zone = parsedZone;
  return ok ? 0 : -1;
}

DwCreationHook<DwDateTime> DwDateTime::creationHook = nullptr;

DwDateTime* DwDateTime::NewDateTime(const DwString& text, DwMessageComponent* parent) {
  return newComponent<DwDateTime>(creationHook, text, parent);
}

DwDateTime::DwDateTime(int useLocalZone) {
  classId_ = kCidDateTime;
  className_ = kClassName;
  SetDefaultDate();
  time_t now = time(nullptr);
  SetFromTimeT(now != static_cast<time_t>(-1) ? now : 0, useLocalZone);
}

DwDateTime::DwDateTime(const DwDateTime& other)
    : DwFieldBody(other),
      year_(other.year_),
      month_(other.month_),
      day_(other.day_),
      hour_(other.hour_),
      minute_(other.minute_),
      second_(other.second_),
      zone_(other.zone_),
      zoneName_(other.zoneName_) {
  classId_ = kCidDateTime;
  className_ = kClassName;
}

DwDateTime::DwDateTime(const DwString& text, DwMessageComponent* parent)
    : DwFieldBody(text, parent) {
  classId_ = kCidDateTime;
  className_ = kClassName;
  SetDefaultDate();
}

DwDateTime::~DwDateTime() {}

DwDateTime& DwDateTime::operator=(const DwDateTime& other) {
  if (this == &other) return *this;
  DwFieldBody::operator=(other);
  year_ = other.year_;
  month_ = other.month_;
  day_ = other.day_;
  hour_ = other.hour_;
  minute_ = other.minute_;
  second_ = other.second_;
  zone_ = other.zone_;
  zoneName_ = other.zoneName_;
  return *this;
}

DwMessageComponent* DwDateTime::Clone() const { return new DwDateTime(*this); }

void DwDateTime::SetDefaultDate() {
  year_ = 1970;
  month_ = 1;
  day_ = 1;
  hour_ = 0;
  minute_ = 0;
  second_ = 0;
  zone_ = 0;
  zoneName_.Clear();
}

void DwDateTime::SetCalendar(const struct tm& calendar) {
  year_ = calendar.tm_year + 1900;
  month_ = calendar.tm_mon + 1;
  day_ = calendar.tm_mday;
  hour_ = calendar.tm_hour;
  minute_ = calendar.tm_min;
  second_ = calendar.tm_sec;
}

void DwDateTime::Parse() {
  isModified_ = 0;
  // The parser reads a C string, so a NUL inside the text ends the date.
  const char* data = string_.Data();
  size_t length = string_.Length();
  const void* nul = length > 0 ? memchr(data, '\0', length) : nullptr;
  if (nul != nullptr) length = static_cast<size_t>(static_cast<const char*>(nul) - data);

  char local[kLocalTextSize];
  char* text = length < sizeof local ? local : static_cast<char*>(allocZeroed(length + 1));
  if (text == nullptr) {
    SetDefaultDate();
    return;
  }
  if (length > 0) memcpy(text, data, length);
  text[length] = '\0';
  struct tm fields;
  memset(&fields, 0, sizeof fields);
  int zone = 0;
  char name[kParsedZoneNameSize];
  int result = parseRfc822Date(text, &fields, &zone, name, sizeof name);
  if (text != local) freeBlock(text);
  if (result != 0) {
    SetDefaultDate();
    return;
  }
  SetCalendar(fields);
  zone_ = zone;
  zoneName_ = name;
}

void DwDateTime::Compose() {
  if (!isModified_) return;
  // A month outside 1 to 12 (only a setter makes one) still picks a name.
  int monthIndex = static_cast<int>(((int64_t{month_} - 1) % 12 + 12) % 12);
  uint32_t absZone = zone_ < 0 ? 0u - static_cast<uint32_t>(zone_) : static_cast<uint32_t>(zone_);
  // Room for every field at its widest: an int takes 11 characters.
  char text[128];
  snprintf(text, sizeof text, "%s, %d %s %4d %02d:%02d:%02d %c%02u%02u", kWeekdayNames[Weekday()],
           day_, kMonthNames[monthIndex], year_, hour_, minute_, second_, zone_ >= 0 ? '+' : '-',
           static_cast<unsigned>(absZone / 60 % 24), static_cast<unsigned>(absZone % 60));
  DwString composed(text);
  if (!zoneName_.IsEmpty()) {
    composed += " (";
    composed += zoneName_;
    composed += ")";
  }
  string_ = composed;
  isModified_ = 0;
}

int DwDateTime::Weekday() const {
  // Day numbers of years before -4713 are negative: keep the rest positive.
  int64_t rest = (int64_t{julianDayNumber(year_, month_, day_)} + 1) % 7;
  return static_cast<int>(rest < 0 ? rest + 7 : rest);
}

uint32_t DwDateTime::ToSeconds() const {
  uint32_t seconds =
      utcSecondsFromCalendar(calendarOf(year_, month_, day_, hour_, minute_, second_));
  if (seconds == 0xFFFFFFFFu) seconds = 0;
  return seconds - minutesToSeconds(zone_);
}

time_t DwDateTime::ToTimeT() const { return libraryTimeToUnix(ToSeconds()); }

void DwDateTime::SetFromSeconds(uint32_t t, int useLocalZone) {
  int offset = 0;
  char name[kLocalZoneNameSize] = "UTC";
  if (useLocalZone) localZoneOffset(t, &offset, name, sizeof name);
  struct tm calendar;
  calendarFromUtcSeconds(t + minutesToSeconds(offset), &calendar);
  SetCalendar(calendar);
  zone_ = offset;
  zoneName_ = name;
  MarkModified();
}

void DwDateTime::SetFromTimeT(time_t t, int useLocalZone) {
  SetFromSeconds(libraryTimeFromUnix(t), useLocalZone);
}

void DwDateTime::SetLocalFields(int year, int month, int day, int hour, int minute, int second) {
  uint32_t asUtc = utcSecondsFromCalendar(calendarOf(year, month, day, hour, minute, second));
  // The offset near the instant first, then the offset at the instant that
  // offset gives, which differs only next to a change of the zone's rules.
  int nearOffset = 0;
  localZoneOffset(asUtc, &nearOffset, nullptr, 0);
  int offset = 0;
  char name[kLocalZoneNameSize];
  localZoneOffset(asUtc - minutesToSeconds(nearOffset), &offset, name, sizeof name);
  SetFields(year, month, day, hour, minute, second, offset, name);
}

void DwDateTime::SetFields(int year, int month, int day, int hour, int minute, int second, int zone,
                           const char* zoneName) {
  year_ = year;
  month_ = month;
  day_ = day;
  hour_ = hour;
  minute_ = minute;
  second_ = second;
  zone_ = zone;
  zoneName_ = zoneName != nullptr ? zoneName : "";
  MarkModified();
}
