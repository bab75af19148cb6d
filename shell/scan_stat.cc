/*
 * Counts scan events and turns the counters into five aligned text lines with elapsed time and
 * speed. An event goes through countStatEvent into the current, the total and the process-wide
 * long statistics; printing first formats the lines of one ScanStat and then sends them out. The
 * busy flag is shared by formatting and printing: while it is set, formatLines leaves the text
 * alone. Column widths come from the message texts at each formatting, so the rows line up
 * whatever the labels say.
 */
#include "scan_stat.h"

#include <stdio.h>
#include <string.h>
#include <time.h>

#include "memory.h"
#include "message_output.h"
#include "message_table.h"
#include "text_video.h"

LongStat longStat;

namespace {

// The columns besides the two labels in the widest line: ": ", a "%lu/%lu"
// of two 32-bit counts (21), four blanks, ": " and a 10-digit count. The
// widest time line needs as many: hours up to 1193046 and a 7-digit speed.
enum { kWidestValueColumns = 2 + 21 + 4 + 2 + 10 };
// The sum is 39 columns. The time line reaches the same with archives: 2 for the colon and blank,
// 13 for the time, 8 blanks, 2 again, 7 digits of speed and 7 for the unit with its blanks. The 1
// taken off the line size is the closing NUL.
static_assert(2 * kStatLabelWidthMax + kWidestValueColumns <= kStatLineSize - 1,
              "the widest line fits its buffer");

enum { kFormatSize = 96, kValueSize = 24 };

uint32_t now() { return static_cast<uint32_t>(time(nullptr)); }

// 1 + the longest of the texts, capped.
uint32_t labelWidth(const int (&messages)[5]) {
  size_t longest = 0;
  for (int number : messages) {
    size_t length = strlen(coreMessage(number));
    if (length > longest) longest = length;
  }
  const size_t cap = kStatLabelWidthMax;
  return static_cast<uint32_t>(longest + 1 < cap ? longest + 1 : cap);
}

const int kLeftLabels[5] = {kMsgStatScanned, kMsgStatInfected, kMsgStatModifications,
                           kMsgStatSuspicious, kMsgStatScanTime};
const int kRightLabels[5] = {kMsgStatCured, kMsgStatMoved, kMsgStatDeleted, kMsgStatRenamed,
                            kMsgStatScanSpeed};

// The format of a row of two labelled values: the labels go in as
// arguments, never into a format, and the precision cuts a label that is
// wider than its capped column; the left value is a text in the finds'
// column, wider when archives are counted; rightConversion takes the right
// count.
void makeRowFormat(char (&format)[kFormatSize], uint32_t archivesCounted, const char* rightConversion) {
  uint32_t w1 = labelWidth(kLeftLabels);
  uint32_t w2 = labelWidth(kRightLabels);
  // The doubled percent signs survive this call as the conversions of the next one. With widths 12
  // and 9 and "%-6lu", the plain form yields "%-12.12s: %-6s    %-9.9s: %-6lu".
  snprintf(format, sizeof format,
           archivesCounted ? "%%-%u.%us: %%-12s    %%-%u.%us: %s" : "%%-%u.%us: %%-6s    %%-%u.%us: %s",
           w1, w1, w2, w2, rightConversion);
}

// One object scanned inside an archive is enough to switch all finds to the paired form.
uint32_t countsArchives(const ScanStat& stat) { return stat.counts[kStatScannedInArchives] != 0 ? 1 : 0; }

// A find's value: the count, or the count and its in-archives count.
void formatFind(char* value, const ScanStat& stat, StatCounter counter, uint32_t archivesCounted) {
  // With archivesCounted set, counter must be one of the four that inArchivesCounter maps; for
  // others the index would be kStatCounterCount, one past the array. The longest pair takes 21
  // characters, which fits kValueSize with its NUL.
  unsigned long count = stat.counts[counter];
  if (archivesCounted) {
    snprintf(value, kValueSize, "%lu/%lu", count,
             static_cast<unsigned long>(stat.counts[inArchivesCounter(counter)]));
  } else {
    snprintf(value, kValueSize, "%lu", count);
  }
}

// The key prompt goes to the screen alone, as a line of its own: a message
// line would reach the screen only when it ends, and then the log as well.
void waitForKey(vxEvent* keyEvents) {
  const char* prompt = coreMessage(kMsgPressAnyKey);
  if (textVideo != nullptr && !detached) {
    textVideo->writeColoured(prompt, kStatColourPlain);
    textVideo->newLine(1, kStatColourPlain);
  }
  if (keyEvents != nullptr) {
    waitKey(keyEvents);
  } else {
    waitKey();
  }
  beginMessage(kStatColourPlain);
}

// The count of both kinds of statistics.
template <typename Count>
void addToCounts(Count (&counts)[kStatCounterCount], StatCounter counter, uint32_t inArchive) {
  if (counter >= kStatCounterCount) return;
  ++counts[counter];
  StatCounter archived = inArchivesCounter(counter);
  // An event in an archive raises both counters, so the first number includes the second: "5/2"
  // means five in all, two of them in archives.
  if (inArchive && archived != kStatCounterCount) ++counts[archived];
}

// Decides whether the wait for a key is worthwhile; objects merely scanned do not count.
bool hasFindsOrActions(const ScanStat& stat) {
  static const StatCounter kShown[] = {kStatInfected, kStatSuspicious, kStatModifications,
                                       kStatCured,    kStatMoved,      kStatRenamed,
                                       kStatDeleted};
  for (StatCounter counter : kShown) {
    if (stat.counts[counter] != 0) return true;
  }
  return false;
}

}  // namespace

StatCounter inArchivesCounter(StatCounter counter) {
  switch (counter) {
    case kStatScanned:
    case kStatInfected:
    case kStatSuspicious:
    case kStatModifications:
      // Relies on the enum placing each in-archives counter directly after its plain one.
      // kStatCounterCount serves as the answer "has none".
      return static_cast<StatCounter>(counter + 1);
    default:
      return kStatCounterCount;
  }
}

ScanStat::ScanStat(uint32_t initialValue) : infectedLeft(0), busy(0), lines(), startTime(0),
                                            counts(), pausedSeconds(0) {
  // All lines share one block and lines[0] is its start, which is why the destructor frees that
  // pointer alone. If the allocation fails, the lines stay null and formatLines does nothing,
  // while counting still works.
  char* block = static_cast<char*>(allocZeroed(kStatLineCount * kStatLineSize));
  if (block != nullptr) {
    for (int i = 0; i < kStatLineCount; ++i) lines[i] = block + i * kStatLineSize;
  }
  // Must come before formatLines, which measures the elapsed time from the startTime set here.
  reset(initialValue);
  formatLines(0);
}

ScanStat::~ScanStat() {
  freeBlock(lines[0]);
  for (char*& line : lines) line = nullptr;
  reset(0);
}

// The value goes into the paused time as well as the counters, except kStatBadCalls, which
// restarts at 0. The text lines keep their old content until the next formatLines.
void ScanStat::reset(uint32_t value) {
  for (uint32_t& count : counts) count = value;
  counts[kStatBadCalls] = 0;
  pausedSeconds = value;
  startTime = now();
  infectedLeft = 0;
}

uint32_t ScanStat::speed(uint32_t elapsedSeconds) {
  uint32_t bytes = counts[kStatBytes];
  if (bytes == 0) return 0;
  uint32_t seconds = elapsedSeconds;
  // Paused time is taken off only when it fits, so the unsigned difference cannot wrap. For
  // 10485760 bytes, 25 seconds elapsed and 5 paused, the result is 10240 / 20 = 512. Below, a zero
  // time counts as one second and a speed that rounds down to 0 is shown as 1.
  if (pausedSeconds <= seconds) seconds -= pausedSeconds;
  if (seconds == 0) seconds = 1;
  uint32_t kilobytesPerSecond = (bytes >> 10) / seconds;
  return kilobytesPerSecond != 0 ? kilobytesPerSecond : 1;
}

uint32_t ScanStat::elapsed(uint32_t* hours, uint32_t* minutes, uint32_t* seconds) {
  uint32_t current = now();
  // A clock set back behind startTime gives 0 instead of a huge wrapped value. A total of 3725
  // seconds splits into 1 hour, 2 minutes and 5 seconds.
  uint32_t total = current >= startTime ? current - startTime : 0;
  if (hours != nullptr) *hours = total / 3600;
  if (minutes != nullptr) *minutes = total % 3600 / 60;
  if (seconds != nullptr) *seconds = total % 60;
  return total;
}

int ScanStat::colour() {
  bool finds = counts[kStatInfected] != 0 || counts[kStatSuspicious] != 0 ||
               counts[kStatModifications] != 0;
  return finds ? kStatColourFinds : kStatColourPlain;
}

void ScanStat::formatLines(uint32_t archivesCounted) {
  if (busy || lines[0] == nullptr) return;
  busy = 1;
  uint32_t hours = 0, minutes = 0, seconds = 0;
  uint32_t total = elapsed(&hours, &minutes, &seconds);
  uint32_t kilobytesPerSecond = speed(total);

  char format[kFormatSize];
  makeRowFormat(format, archivesCounted, "%-6lu");
  struct Row {
    int leftLabel;
    StatCounter find;
    int rightLabel;
    StatCounter action;
  };
  static const Row kRows[4] = {
      {kMsgStatScanned, kStatScanned, kMsgStatCured, kStatCured},
      {kMsgStatInfected, kStatInfected, kMsgStatDeleted, kStatDeleted},
      {kMsgStatModifications, kStatModifications, kMsgStatRenamed, kStatRenamed},
      {kMsgStatSuspicious, kStatSuspicious, kMsgStatMoved, kStatMoved},
  };
  for (int i = 0; i < 4; ++i) {
    const Row& row = kRows[i];
    char value[kValueSize];
    formatFind(value, *this, row.find, archivesCounted);
    snprintf(lines[i], kStatLineSize, format, coreMessage(row.leftLabel), value,
             coreMessage(row.rightLabel), static_cast<unsigned long>(counts[row.action]));
  }

  uint32_t w1 = labelWidth(kLeftLabels);
  uint32_t w2 = labelWidth(kRightLabels);
  // The blanks make the right column start where it does in the rows above: 8 characters of time
  // plus 2 blanks equal 6 + 4, and with archives 8 + 8 equal 12 + 4. Hours of three or more digits
  // push it to the right.
  snprintf(format, sizeof format,
           archivesCounted ? "%%-%u.%us: %%02lu:%%02lu:%%02lu        %%-%u.%us: %%lu Kb/s  "
                           : "%%-%u.%us: %%02lu:%%02lu:%%02lu  %%-%u.%us: %%lu Kb/s  ",
           w1, w1, w2, w2);
  snprintf(lines[4], kStatLineSize, format, coreMessage(kMsgStatScanTime),
           static_cast<unsigned long>(hours), static_cast<unsigned long>(minutes),
           static_cast<unsigned long>(seconds), coreMessage(kMsgStatScanSpeed),
           static_cast<unsigned long>(kilobytesPerSecond));
  busy = 0;
}

void ScanStat::addCount(StatCounter counter, uint32_t inArchive) {
  addToCounts(counts, counter, inArchive);
}

LongStat::LongStat() : counts() {}

LongStat::~LongStat() {
  for (uint64_t& count : counts) count = 0;
}

void LongStat::addCount(StatCounter counter, uint32_t inArchive) {
  addToCounts(counts, counter, inArchive);
}

void countStatEvent(ScanStat& current, ScanStat& total, StatCounter counter,
                    uint32_t inArchive) {
  current.addCount(counter, inArchive);
  total.addCount(counter, inArchive);
  longStat.addCount(counter, inArchive);
}

// The long statistics get the object but not its bytes; the byte counters of the other two feed
// their speed.
void countStatObject(ScanStat& current, ScanStat& total, uint32_t size, uint32_t inArchive) {
  countStatEvent(current, total, kStatScanned, inArchive);
  current.counts[kStatBytes] += size;
  total.counts[kStatBytes] += size;
}

void formatScanStatistics(ScanStat& stat) { stat.formatLines(countsArchives(stat)); }

// The line must hold kStatLineSize bytes. Archives affect only the column width here, since the
// left value is always a single count; a counter out of range leaves an empty line.
void formatStatRow(const ScanStat& stat, char* line, const char* leftLabel, StatCounter left,
                   const char* rightLabel, StatCounter right) {
  if (left >= kStatCounterCount || right >= kStatCounterCount) {
    line[0] = '\0';
    return;
  }
  char format[kFormatSize];
  makeRowFormat(format, countsArchives(stat), "%lu");
  char value[kValueSize];
  snprintf(value, sizeof value, "%lu", static_cast<unsigned long>(stat.counts[left]));
  snprintf(line, kStatLineSize, format, leftLabel != nullptr ? leftLabel : "", value,
           rightLabel != nullptr ? rightLabel : "", static_cast<unsigned long>(stat.counts[right]));
}

void printScanStatistics(ScanStat& stat, uint32_t waitAfterScan, vxEvent* keyEvents) {
  formatScanStatistics(stat);
  if (stat.lines[0] != nullptr) {
    // Set only after the formatting above, which would otherwise return at once; it keeps the text
    // unchanged while the lines go out.
    stat.busy = 1;
    int attribute = stat.colour();
    for (const char* line : stat.lines) {
      printColouredMessage(attribute, "%s\r\n", line);
      flushOutputBuffer();
    }
    stat.busy = 0;
  }
  if (waitAfterScan && hasFindsOrActions(stat)) waitForKey(keyEvents);
}
