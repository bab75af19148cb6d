// DwDateTime, the typed body of the "Date" and "Resent-Date" fields and the
// date clause of a trace stamp: a date kept as the calendar fields of its own
// zone (year, month 1 to 12, day, hour, minute, second), the zone's offset
// from UTC in minutes (east positive) and the zone's name.
//
// Parse reads the image with parseRfc822Date, a lenient reader of RFC 822
// dates and their obsolete forms (two-digit years, zone names and military
// letters, comments anywhere). It never fails: a text it cannot read, or one
// that cannot be copied for want of memory, gives 1970-01-01 00:00:00 +0000
// with an empty zone name. Compose writes a changed date in one fixed form
// ("Mon, 5 Jan 2004 10:20:30 +0300 (MSK)") and leaves an unchanged one as it
// was parsed. Every setter marks the node and its ancestors modified. The
// node owns nothing but its zone name; nothing throws.
#ifndef VEXOR_MIME_DATE_TIME_H
#define VEXOR_MIME_DATE_TIME_H

#include <stddef.h>
#include <stdint.h>
#include <time.h>

#include "field_body.h"

class DwDateTime : public DwFieldBody {
 public:
  // The factory's creation hook: null, unless a program sets its own.
  static DwCreationHook<DwDateTime> creationHook;
  // A new unparsed date (or the hook's node) made from the text and parent;
  // null when out of memory.
  static DwDateTime* NewDateTime(const DwString& text, DwMessageComponent* parent);

  // The current time, in the local zone or (0) in UTC, marked modified so
  // that the first Compose writes it. A clock that cannot be read gives the
  // start of 1970.
  explicit DwDateTime(int useLocalZone = 1);
  // Every field and the field-body base; the copy is detached.
  DwDateTime(const DwDateTime& other);
  // 1970-01-01 00:00:00 +0000 and not modified until Parse reads the text.
  DwDateTime(const DwString& text, DwMessageComponent* parent);

  ~DwDateTime() override;
  void Parse() override;
  void Compose() override;
  DwMessageComponent* Clone() const override;

  // The field-body base and every field; marks nothing.
  DwDateTime& operator=(const DwDateTime& other);

  int Year() const { return year_; }
  int Month() const { return month_; }
  int Day() const { return day_; }
  int Hour() const { return hour_; }
  int Minute() const { return minute_; }
  int Second() const { return second_; }
  int Zone() const { return zone_; }
  const DwString& ZoneName() const { return zoneName_; }

  // 0 (Sunday) to 6 of the date, for any year, month and day.
  int Weekday() const;
  // The instant as seconds since 1970-01-01 00:00:00 UTC, wrapped to 32 bits.
  uint32_t ToSeconds() const;
  time_t ToTimeT() const;

  // The fields of the instant t: local time, offset and zone abbreviation of
  // the local zone, or UTC with the name "UTC".
  void SetFromSeconds(uint32_t t, int useLocalZone);
  void SetFromTimeT(time_t t, int useLocalZone);
  // Stores the fields as given and takes the offset and name that the local
  // zone has at the instant they denote there.
  void SetLocalFields(int year, int month, int day, int hour, int minute, int second);
  // Stores every field as given; a null zone name is empty.
  void SetFields(int year, int month, int day, int hour, int minute, int second, int zone,
                 const char* zoneName);

 private:
  void SetCalendar(const struct tm& calendar);
  void SetDefaultDate();

  int year_;
  int month_;
  int day_;
  int hour_;
  int minute_;
  int second_;
  int zone_;
  DwString zoneName_;
};

// Reads an RFC 822 date from a NUL-terminated text. On success returns 0 and
// stores, where the pointers are not null, the second, minute, hour, day,
// month (0 to 11) and year less 1900 into the first six fields of *fields
// (the others stay), the zone in minutes, and into the name buffer the text
// of the first comment after the zone, cut to zoneNameSize - 1 bytes. On
// failure returns -1 and stores 1970-01-01 00:00:00 (year 70, month 0,
// day 1) and zone 0. The name buffer, when it holds a byte, is emptied first.
// A null text returns -1 and stores nothing. Nothing is read beyond the NUL.
int parseRfc822Date(const char* text, struct tm* fields, int* zone, char* zoneName,
                    size_t zoneNameSize);

#endif
