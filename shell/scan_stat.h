// Scan statistics: the counters of one run or of a task's life (ScanStat),
// the process-wide 64-bit totals (LongStat, one object: longStat), and their
// five printed lines.
//
// A ScanStat owns one block that holds its five lines of kStatLineSize
// bytes; when the block cannot be allocated the line pointers are null and
// nothing is formatted or printed, while the counters work as ever. A line
// is always NUL-terminated and cut to fit its buffer: label widths follow
// the longest current message text but are capped, so the values stay in the
// line even with long texts from a language file. Counters wrap at their
// width. Nothing here reports failure. Single-threaded; the busy word keeps
// the lines unchanged while they are printed. After fork() the child counts
// on in its own copies.
#ifndef VEXOR_SHELL_SCAN_STAT_H
#define VEXOR_SHELL_SCAN_STAT_H

#include <stdint.h>

class vxEvent;

// The counters, in their fixed order. Scanned, infected, suspicious and
// modifications are each followed by their count inside archives.
enum StatCounter : uint32_t {
  kStatBytes,
  kStatScanned,
  kStatScannedInArchives,
  kStatDeleted,
  kStatInfected,
  kStatInfectedInArchives,
  kStatSuspicious,
  kStatSuspiciousInArchives,
  kStatModifications,
  kStatModificationsInArchives,
  kStatCured,
  kStatMoved,
  kStatRenamed,
  kStatTooLarge,
  kStatNestingLimit,
  kStatCompressionRatio,
  kStatSkipped,
  kStatLinks,
  kStatNotRegular,
  kStatTimeouts,
  kStatNoMemory,
  kStatArchiveErrors,
  kStatRequestErrors,
  kStatBadCalls,
  kStatReadErrors,
  kStatWriteErrors,
  kStatRejected,
  kStatCounterCount
};

enum {
  kStatLineCount = 5,
  kStatLineSize = 84,  // 83 characters and the NUL
  // Label widths are cut to this many columns, which leaves room for the
  // widest values: the two widths and 39 columns of values fit 83.
  kStatLabelWidthMax = 22,
};

// The text attributes of a statistics block.
enum { kStatColourFinds = 12, kStatColourPlain = 3 };

// The in-archives counter that goes with the counter, or kStatCounterCount
// when it has none.
StatCounter inArchivesCounter(StatCounter counter);

class ScanStat {
 public:
  // Allocates the line block, then reset (initialValue) and formatLines (0).
  explicit ScanStat(uint32_t initialValue = 0);
  ScanStat(const ScanStat&) = delete;
  ScanStat& operator=(const ScanStat&) = delete;

  // Every counter and the paused seconds become value, bad calls 0; the
  // start time becomes now, infected objects left 0.
  virtual void reset(uint32_t value);
  // KB per second over the elapsed seconds less the paused ones (which are
  // ignored when they exceed them): 0 when no bytes were counted, else at
  // least 1.
  virtual uint32_t speed(uint32_t elapsedSeconds);
  // Seconds since the start time (0 when the clock went back), also split
  // into hours, minutes and seconds.
  virtual uint32_t elapsed(uint32_t* hours, uint32_t* minutes, uint32_t* seconds);
  // kStatColourFinds when anything was infected, suspicious or modified,
  // else kStatColourPlain.
  virtual int colour();
  // Fills the five lines from the counters and the current message texts,
  // the four finds as count/in-archives when archivesCounted is set. Does
  // nothing while the busy word is set.
  virtual void formatLines(uint32_t archivesCounted);
  // Frees the line block and resets to 0.
  virtual ~ScanStat();

  // Adds 1 to the counter, and to its in-archives counter when inArchive is
  // set and it has one.
  void addCount(StatCounter counter, uint32_t inArchive);

  // Objects found infected or modified and neither cured, deleted nor moved;
  // the scan task counts them.
  uint32_t infectedLeft;
  uint32_t busy;
  // Pointers into one zero-filled block of kStatLineCount * kStatLineSize
  // bytes (lines[0] is the block), or all null.
  char* lines[kStatLineCount];
  uint32_t startTime;
  uint32_t counts[kStatCounterCount];
  uint32_t pausedSeconds;
};

class LongStat {
 public:
  LongStat();
  LongStat(const LongStat&) = delete;
  LongStat& operator=(const LongStat&) = delete;
  // Zeroes the counters.
  virtual ~LongStat();

  // As ScanStat::addCount.
  void addCount(StatCounter counter, uint32_t inArchive);

  // Its bytes counter is never increased.
  uint64_t counts[kStatCounterCount];
};

// The process-wide totals, zero at program start.
extern LongStat longStat;

// One count of a task: adds 1 to the counter (and to its in-archives counter
// when inArchive is set) of the current and the total statistics and of
// longStat.
void countStatEvent(ScanStat& current, ScanStat& total, StatCounter counter,
                    uint32_t inArchive);
// One object: counts it as scanned (and scanned in archives) as above, and
// adds its size to the bytes of the current and the total statistics.
void countStatObject(ScanStat& current, ScanStat& total, uint32_t size, uint32_t inArchive);

// formatLines, the finds as count/in-archives when anything was scanned
// inside archives.
void formatScanStatistics(ScanStat& stat);
// One more row below the block, in its columns as formatScanStatistics
// gives them, into line (kStatLineSize bytes): each label cut to its
// column, the left counter's count in the finds' column, the right one's
// last. An empty line when a counter is out of range.
void formatStatRow(const ScanStat& stat, char* line, const char* leftLabel, StatCounter left,
                   const char* rightLabel, StatCounter right);
// formatScanStatistics, then each line as "%s\r\n" in the statistics'
// colour, the message line flushed after each; the lines stay unchanged
// (busy) meanwhile. With waitAfterScan set and a finding or an action
// counted, the key prompt is shown and the call waits for a key from
// keyEvents (polled every 100 ms; a plain vxEvent when null), then begins a
// new line.
// REQUIRES: with waitAfterScan, an event source that delivers a key.
void printScanStatistics(ScanStat& stat, uint32_t waitAfterScan, vxEvent* keyEvents);

#endif
