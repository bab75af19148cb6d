/*
 * Checks the conversions between calendar fields, day numbers and unsigned 32-bit seconds since
 * 1970, and the lookup of the local zone. Known values pin the scale first. Long sweeps then
 * convert each sampled value one way and back, and compare with gmtime_r and timegm where the
 * signed 32-bit range allows. The tests share no state, but the zone tests hold a ZoneScope while
 * they call localZoneOffset, since the result depends on the zone in force.
 */
#include "calendar.h"

#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "zone_scope.h"

namespace {

// Takes the year and month as people write them; struct tm counts years from 1900 and months from
// 0. The memset leaves tm_wday and tm_yday at 0, so a test that compares them must fill them in.
struct tm calendarOf(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
  struct tm c;
  memset(&c, 0, sizeof c);
  c.tm_year = year - 1900;
  c.tm_mon = month - 1;
  c.tm_mday = day;
  c.tm_hour = hour;
  c.tm_min = minute;
  c.tm_sec = second;
  return c;
}

// tm_isdst is not compared. The seconds count t only labels a failure, so that a sweep shows which
// moment differed.
void expectSameCalendar(const struct tm& got, const struct tm& want, uint32_t t) {
  EXPECT_EQ(got.tm_year, want.tm_year) << t;
  EXPECT_EQ(got.tm_mon, want.tm_mon) << t;
  EXPECT_EQ(got.tm_mday, want.tm_mday) << t;
  EXPECT_EQ(got.tm_hour, want.tm_hour) << t;
  EXPECT_EQ(got.tm_min, want.tm_min) << t;
  EXPECT_EQ(got.tm_sec, want.tm_sec) << t;
  EXPECT_EQ(got.tm_wday, want.tm_wday) << t;
  EXPECT_EQ(got.tm_yday, want.tm_yday) << t;
}

// Years are counted without a year 0, and the Gregorian rules also hold before 1582: the last day
// of year -1 is 1721425 and the first day of year 1 is 1721426. Each row is checked in both
// directions.
TEST(Calendar, KnownDayNumbers) {
  const struct {
    int year, month, day, number;
  } cases[] = {
      {1970, 1, 1, 2440588}, {2000, 1, 1, 2451545}, {2004, 2, 29, 2453065},
      {1, 1, 1, 1721426},    {-1, 12, 31, 1721425}, {-4714, 11, 24, 0},
      {1582, 10, 15, 2299161},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(julianDayNumber(c.year, c.month, c.day), c.number) << c.year;
    int year = 0, month = 0, day = 0;
    calendarFromJulianDay(c.number, &year, &month, &day);
    EXPECT_EQ(year, c.year);
    EXPECT_EQ(month, c.month);
    EXPECT_EQ(day, c.day);
  }
  EXPECT_EQ(julianDayNumber(-1, 12, 31) + 1, julianDayNumber(1, 1, 1));
  // Null outputs are allowed, so a caller may ask for just the parts it needs.
  calendarFromJulianDay(2440588, nullptr, nullptr, nullptr);
}

// Day by day over seven millennia, across the missing year 0.
TEST(Calendar, DayNumbersRoundTripAndFollowEachOther) {
  int prevYear = 0, prevMonth = 0, prevDay = 0;
  calendarFromJulianDay(0, &prevYear, &prevMonth, &prevDay);
  for (int number = 1; number < 4000000; ++number) {
    int year = 0, month = 0, day = 0;
    calendarFromJulianDay(number, &year, &month, &day);
    ASSERT_EQ(julianDayNumber(year, month, day), number);
    // A day either follows its predecessor within the month or is a first. A first either moves on
    // by one month or is 1 January after a December, and only then may the year change.
    if (day != prevDay + 1) {
      ASSERT_EQ(day, 1) << number;
      if (month != prevMonth + 1) {
        ASSERT_EQ(month, 1) << number;
        ASSERT_EQ(prevMonth, 12) << number;
        ASSERT_EQ(year, prevYear == -1 ? 1 : prevYear + 1) << number;
      }
    }
    prevYear = year;
    prevMonth = month;
    prevDay = day;
  }
  EXPECT_GT(prevYear, 6000);
}

TEST(Calendar, EpochAndLimits) {
  struct tm c;
  calendarFromUtcSeconds(0, &c);
  // 1 January 1970 was a Thursday, hence weekday 4; the day of the year stays at the 0 that
  // calendarOf left.
  expectSameCalendar(c, [] {
    struct tm want = calendarOf(1970, 1, 1);
    want.tm_wday = 4;
    return want;
  }(), 0);
  EXPECT_EQ(utcSecondsFromCalendar(c), 0u);

  calendarFromUtcSeconds(0xFFFFFFFFu, &c);
  // The largest unsigned count falls on 7 February 2106, a Sunday. Its tm_yday counts from 0: 31
  // days of January plus 6 gives 37.
  struct tm last = calendarOf(2106, 2, 7, 6, 28, 15);
  last.tm_wday = 0;
  last.tm_yday = 37;
  expectSameCalendar(c, last, 0xFFFFFFFFu);
  EXPECT_EQ(utcSecondsFromCalendar(c), 0xFFFFFFFFu);
  calendarFromUtcSeconds(12345, nullptr);

  // Weekday and day of the year do not count.
  struct tm odd = calendarOf(2004, 11, 2, 10, 20, 30);
  odd.tm_wday = 6;
  odd.tm_yday = 300;
  EXPECT_EQ(utcSecondsFromCalendar(odd), 1099390830u);
}

// Against the C library over its whole 32-bit range of time_t, with a stride
// that visits every time of day and month over the years.
TEST(Calendar, AgreesWithTheCLibrary) {
  // The 64-bit counter can step past INT32_MAX and end the loop, where a 32-bit one would
  // overflow.
  for (int64_t t = INT32_MIN; t <= INT32_MAX; t += 86400 * 3 + 3607) {
    time_t unixTime = static_cast<time_t>(t);
    struct tm want;
    ASSERT_NE(gmtime_r(&unixTime, &want), nullptr);
    uint32_t libraryTime = libraryTimeFromUnix(unixTime);
    ASSERT_EQ(utcSecondsFromCalendar(want), libraryTime) << t;
    ASSERT_EQ(libraryTimeToUnix(libraryTime), unixTime);
    ASSERT_EQ(static_cast<uint32_t>(timegm(&want)), libraryTime);
    // A time before 1970 wraps to a large unsigned count, so -1 becomes 0xFFFFFFFF.
    // calendarFromUtcSeconds reads that as a date in 2106, so only the direction from calendar to
    // seconds can be compared here.
    if (t < 0) continue;
    struct tm got;
    calendarFromUtcSeconds(libraryTime, &got);
    expectSameCalendar(got, want, libraryTime);
    // expectSameCalendar does not stop the test by itself; leaving here keeps one error from being
    // reported for the rest of the sweep.
    if (HasFailure()) return;
  }
}

// Beyond the C library's time_t: the two conversions still invert each other.
TEST(Calendar, RoundTripUpTo2106) {
  // The counter needs 64 bits, as a 32-bit one could never exceed the upper bound.
  for (uint64_t t = 0x7FFFFFFFu; t <= 0xFFFFFFFFu; t += 86400 + 61) {
    struct tm c;
    calendarFromUtcSeconds(static_cast<uint32_t>(t), &c);
    ASSERT_EQ(utcSecondsFromCalendar(c), t);
    ASSERT_EQ(c.tm_yday, static_cast<int>(julianDayNumber(c.tm_year + 1900, c.tm_mon + 1,
                                                          c.tm_mday) -
                                          julianDayNumber(c.tm_year + 1900, 1, 1)));
  }
}

// Absurd fields from a header wrap instead of overflowing.
TEST(Calendar, AbsurdFieldsStayDefined) {
  struct tm c = calendarOf(2000, 1, 1);
  c.tm_year = INT_MAX;
  c.tm_mon = INT_MIN;
  c.tm_mday = INT_MAX;
  c.tm_hour = INT_MIN;
  c.tm_min = -1;
  c.tm_sec = INT_MAX;
  // The results of these extreme calls are not compared; the calls only have to return.
  utcSecondsFromCalendar(c);
  julianDayNumber(INT_MAX, INT_MAX, INT_MAX);
  julianDayNumber(INT_MIN, INT_MIN, INT_MIN);
  int year, month, day;
  calendarFromJulianDay(INT_MAX, &year, &month, &day);
  calendarFromJulianDay(INT_MIN, &year, &month, &day);
  // One day past the end of January is the first of February.
  EXPECT_EQ(utcSecondsFromCalendar(calendarOf(1970, 1, 32)),
            utcSecondsFromCalendar(calendarOf(1970, 2, 1)));
}


// In these zone strings the sign is the opposite of the result: "XYZ-2" lies east of UTC and gives
// +120 minutes, "ABC+5:30" gives -330. With "ABC+0:01:30" the offset is -90 seconds, which
// truncates to -1 minute.
TEST(Calendar, LocalZoneOffsetAndName) {
  const uint32_t january = utcSecondsFromCalendar(calendarOf(2004, 1, 15, 12));
  const uint32_t july = utcSecondsFromCalendar(calendarOf(2004, 7, 15, 12));
  const struct {
    const char* zone;
    uint32_t t;
    int offset;
    const char* name;
  } cases[] = {
      {"UTC0", july, 0, "UTC"},
      {"XYZ-2", july, 120, "XYZ"},
      {"XYZ-2", 0xF0000000u, 120, "XYZ"},  // past the C library's time_t
      {"ABC+5:30", january, -330, "ABC"},
      {"CET-1CEST,M3.5.0,M10.5.0/3", january, 60, "CET"},
      {"CET-1CEST,M3.5.0,M10.5.0/3", july, 120, "CEST"},
      // Seconds of an offset truncate toward zero, on both sides.
      {"ABC-0:00:30", july, 0, "ABC"},
      {"ABC+0:00:30", july, 0, "ABC"},
      {"ABC+0:01:30", july, -1, "ABC"},
  };
  for (const auto& c : cases) {
    ZoneScope scope(c.zone);
    // The odd starting values make an output that was left unwritten show up as a mismatch.
    int offset = 12345;
    char name[16];
    memset(name, 'x', sizeof name);
    localZoneOffset(c.t, &offset, name, sizeof name);
    EXPECT_EQ(offset, c.offset) << c.zone;
    EXPECT_STREQ(name, c.name) << c.zone;
  }
}

TEST(Calendar, LocalZoneOffsetOutputsAreOptional) {
  // The name has 8 characters and needs 9 bytes with its terminator, so 4 bytes cannot hold it and
  // the result is empty, not cut short. With a size of 0 not even the terminator is written.
  ZoneScope scope("LONGNAME-3");
  char name[4];
  memset(name, 'x', sizeof name);
  localZoneOffset(0, nullptr, name, sizeof name);
  EXPECT_STREQ(name, "") << "a name that does not fit is no name";
  name[0] = 'x';
  localZoneOffset(0, nullptr, name, 0);
  EXPECT_EQ(name[0], 'x');
  int offset = 0;
  localZoneOffset(0, &offset, nullptr, 10);
  EXPECT_EQ(offset, 180);
}

}  // namespace
