#include "calendar.h"

namespace {

const int64_t kUnixEpochDay = 2440588;  // 1970-01-01
const uint32_t kSecondsPerDay = 86400;

// The low 32 bits of a result, so that absurd fields wrap instead of
// overflowing.
int wrapToInt(int64_t value) { return static_cast<int>(static_cast<uint32_t>(value)); }

// Fliegel and Van Flandern's day number, in 64 bits: no 32-bit input can
// overflow it. Divisions truncate toward zero as the formula expects.
int64_t julianDay64(int64_t year, int64_t month, int64_t day) {
  if (year < 0) ++year;  // no year 0: -1 is the year before 1
  int64_t a = (month - 14) / 12;
  return (1461 * (year + 4800 + a)) / 4 + (367 * (month - 2 - 12 * a)) / 12 -
         (3 * ((year + 4900 + a) / 100)) / 4 + day - 32075;
}

}  // namespace

uint32_t libraryTimeFromUnix(time_t t) { return static_cast<uint32_t>(t); }

time_t libraryTimeToUnix(uint32_t t) { return static_cast<time_t>(t); }

uint32_t utcSecondsFromCalendar(const struct tm& calendar) {
  int64_t days = julianDay64(calendar.tm_year + int64_t{1900}, calendar.tm_mon + int64_t{1},
                           calendar.tm_mday) - kUnixEpochDay;
  return static_cast<uint32_t>(days) * kSecondsPerDay +
         static_cast<uint32_t>(calendar.tm_hour) * 3600u +
         static_cast<uint32_t>(calendar.tm_min) * 60u + static_cast<uint32_t>(calendar.tm_sec);
}

void calendarFromUtcSeconds(uint32_t t, struct tm* calendar) {
  if (calendar == nullptr) return;
  uint32_t days = t / kSecondsPerDay;
  uint32_t seconds = t % kSecondsPerDay;
  int dayNum = static_cast<int>(days + kUnixEpochDay);
  int year = 0, month = 0, day = 0;
  calendarFromJulianDay(dayNum, &year, &month, &day);
  calendar->tm_year = year - 1900;
  calendar->tm_mon = month - 1;
  calendar->tm_mday = day;
  calendar->tm_hour = static_cast<int>(seconds / 3600 % 24);
  calendar->tm_min = static_cast<int>(seconds / 60 % 60);
  calendar->tm_sec = static_cast<int>(seconds % 60);
  calendar->tm_wday = static_cast<int>((days + kUnixEpochDay + 1) % 7);
  calendar->tm_yday = dayNum - julianDayNumber(year, 1, 1);
}

void localZoneOffset(uint32_t t, int* offsetMinutes, char* zoneName, size_t zoneNameSize) {
  bool wantName = zoneName != nullptr && zoneNameSize >= 1;
  time_t unixTime = libraryTimeToUnix(t);
  const struct tm* converted = localtime(&unixTime);
  if (converted == nullptr) {
    if (offsetMinutes != nullptr) *offsetMinutes = 0;
    if (wantName) zoneName[0] = '\0';
    return;
  }
  struct tm local = *converted;
  if (offsetMinutes != nullptr) {
    // The wrapped difference is the offset also where t does not fit time_t.
    int32_t difference = static_cast<int32_t>(utcSecondsFromCalendar(local) - t);
    *offsetMinutes = difference / 60;
  }
  // strftime leaves the buffer undefined when the name does not fit.
  if (wantName && strftime(zoneName, zoneNameSize, "%Z", &local) == 0) zoneName[0] = '\0';
}

int julianDayNumber(int year, int month, int day) { return wrapToInt(julianDay64(year, month, day)); }

void calendarFromJulianDay(int dayNumber, int* year, int* month, int* day) {
  int64_t l = int64_t{dayNumber} + 68569;
  int64_t n = (4 * l) / 146097;
  l -= (146097 * n + 3) / 4;
  int64_t i = (4000 * (l + 1)) / 1461001;
  l = l - (1461 * i) / 4 + 31;
  int64_t j = (80 * l) / 2447;
  int64_t d = l - (2447 * j) / 80;
  l = j / 11;
  int64_t m = j + 2 - 12 * l;
  int64_t y = 100 * (n - 49) + i + l;
  if (y < 1) --y;  // no year 0
  if (year != nullptr) *year = wrapToInt(y);
  if (month != nullptr) *month = wrapToInt(m);
  if (day != nullptr) *day = wrapToInt(d);
}
