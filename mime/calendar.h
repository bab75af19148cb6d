// Calendar and time arithmetic of the MIME library, under the date fields of
// mail headers and the time stamps of generated ids and boundaries.
//
// The library's time is an unsigned 32-bit count of seconds since
// 1970-01-01 00:00:00 UTC (up to early 2106). Calendar records are the C
// library's broken-down time (struct tm: tm_year counts from 1900, tm_mon from
// 0); the daylight-saving field is never read or written. Day numbers are
// Julian day numbers of the proleptic Gregorian calendar, with no year 0 (-1
// is the year before 1). All arithmetic wraps at 32 bits and has no failure
// result: out-of-range fields give a wrapped value, never undefined
// behaviour. Nothing keeps state but the C library's time-zone data.
#ifndef VEXOR_MIME_CALENDAR_H
#define VEXOR_MIME_CALENDAR_H

#include <stddef.h>
#include <stdint.h>
#include <time.h>

// The system's time_t to the library's time and back; both keep the value.
uint32_t libraryTimeFromUnix(time_t t);
time_t libraryTimeToUnix(uint32_t t);

// The calendar fields (second to year) read as UTC; weekday and day of the
// year are ignored. A date before 1970 wraps below zero.
uint32_t utcSecondsFromCalendar(const struct tm& calendar);
// The UTC calendar of t, weekday (0 Sunday) and day of the year included.
// Null: nothing.
void calendarFromUtcSeconds(uint32_t t, struct tm* calendar);

// The local zone at t: its offset from UTC in minutes (positive east of
// Greenwich) and, when the buffer holds at least one byte, its name ("%Z",
// cut to fit). Either output may be null. When the C library cannot convert
// t, the offset is 0 and the name empty.
void localZoneOffset(uint32_t t, int* offsetMinutes, char* zoneName, size_t zoneNameSize);

// The Julian day number of a date (month 1 to 12), e.g. 2440588 for
// 1970-01-01.
int julianDayNumber(int year, int month, int day);
// The date of a day number; any output may be null.
void calendarFromJulianDay(int dayNumber, int* year, int* month, int* day);

#endif
