#include "scan_stat.h"

#include <string.h>
#include <time.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "capture_stdout.h"
#include "daemon_messages.h"
#include "message_output.h"
#include "message_table.h"
#include "output_fixture.h"
#include "text_video.h"

namespace {

using Lines = std::vector<std::string>;

uint32_t now() { return static_cast<uint32_t>(time(nullptr)); }

Lines linesOf(const ScanStat& stat) {
  Lines lines;
  for (const char* line : stat.lines) lines.push_back(line != nullptr ? line : "(null)");
  return lines;
}

// Every test runs with the daemon's built-in texts and the output globals of
// the message output tests (Quiet mode, a log file of its own).
class ScanStatTest : public OutputTest {
 protected:
  void SetUp() override {
    OutputTest::SetUp();
    useCatalog(&daemonMessageCatalog);
  }
  void TearDown() override {
    freeMessageTable();
    setMessageCatalog(nullptr);
    OutputTest::TearDown();
  }

  static void useCatalog(const MessageCatalog* catalog) {
    freeMessageTable();
    setMessageCatalog(catalog);
    ASSERT_EQ(initMessageTable(), 1);
  }

  // The daemon's texts with some of them replaced, as a language file would.
  void useTexts(const std::vector<std::pair<int, std::string>>& texts) {
    entries_.assign(daemonMessageCatalog.entries,
                    daemonMessageCatalog.entries + daemonMessageCatalog.count);
    texts_ = texts;
    for (const auto& text : texts_) entries_[text.first].text = text.second.c_str();
    catalog_ = daemonMessageCatalog;
    catalog_.entries = entries_.data();
    useCatalog(&catalog_);
  }

  // 12 objects (5 in archives), finds and actions, 2 MB, and a start time
  // ahead of the clock, which reads as no time elapsed.
  static void fillSample(ScanStat& stat) {
    stat.counts[kStatScanned] = 12;
    stat.counts[kStatScannedInArchives] = 5;
    stat.counts[kStatInfected] = 3;
    stat.counts[kStatInfectedInArchives] = 2;
    stat.counts[kStatModifications] = 1;
    stat.counts[kStatModificationsInArchives] = 0;
    stat.counts[kStatSuspicious] = 4;
    stat.counts[kStatSuspiciousInArchives] = 1;
    stat.counts[kStatCured] = 7;
    stat.counts[kStatDeleted] = 2;
    stat.counts[kStatRenamed] = 0;
    stat.counts[kStatMoved] = 1;
    stat.counts[kStatBytes] = 2 * 1024 * 1024;
    stat.startTime = now() + 100;
  }

 private:
  std::vector<MessageEntry> entries_;
  std::vector<std::pair<int, std::string>> texts_;
  MessageCatalog catalog_{};
};

const Lines kPlainLines = {
    "Scanned       : 12        Cured      : 7     ",
    "Infected      : 3         Deleted    : 2     ",
    "Modifications : 1         Renamed    : 0     ",
    "Suspicious    : 4         Moved      : 1     ",
    "Scan time     : 00:00:00  Scan speed : 2048 Kb/s  ",
};
const Lines kArchiveLines = {
    "Scanned       : 12/5            Cured      : 7     ",
    "Infected      : 3/2             Deleted    : 2     ",
    "Modifications : 1/0             Renamed    : 0     ",
    "Suspicious    : 4/1             Moved      : 1     ",
    "Scan time     : 00:00:00        Scan speed : 2048 Kb/s  ",
};

TEST_F(ScanStatTest, FiveLinesInBothWidths) {
  ScanStat stat;
  fillSample(stat);
  stat.formatLines(0);
  EXPECT_EQ(linesOf(stat), kPlainLines);
  stat.formatLines(1);
  EXPECT_EQ(linesOf(stat), kArchiveLines);

  // Counted in archives or not decides the width.
  formatScanStatistics(stat);
  EXPECT_EQ(linesOf(stat), kArchiveLines);
  stat.counts[kStatScannedInArchives] = 0;
  formatScanStatistics(stat);
  EXPECT_EQ(linesOf(stat)[0], kPlainLines[0]);
}

TEST_F(ScanStatTest, TimeLineShowsHoursMinutesSeconds) {
  ScanStat stat;
  stat.startTime = now() - 3725;
  stat.formatLines(0);
  // The clock may tick once in between.
  std::string line = stat.lines[4];
  EXPECT_TRUE(line == "Scan time     : 01:02:05  Scan speed : 0 Kb/s  " ||
              line == "Scan time     : 01:02:06  Scan speed : 0 Kb/s  ")
      << line;
}

// The widths follow the current texts: one longer label widens its column.
TEST_F(ScanStatTest, LabelWidthsFollowTheCurrentTexts) {
  useTexts({{kMsgStatScanned, "Objects scanned"}, {kMsgStatScanSpeed, "Speed"}});
  ScanStat stat;
  fillSample(stat);
  stat.formatLines(0);
  EXPECT_EQ(linesOf(stat), (Lines{
                               "Objects scanned : 12        Cured   : 7     ",
                               "Infected        : 3         Deleted : 2     ",
                               "Modifications   : 1         Renamed : 0     ",
                               "Suspicious      : 4         Moved   : 1     ",
                               "Scan time       : 00:00:00  Speed   : 2048 Kb/s  ",
                           }));
}

// Texts of the longest length a language file may give are cut to their
// capped columns; the values stay whole, also the widest ones.
TEST_F(ScanStatTest, LongTextsAreCutToFitTheLine) {
  std::vector<std::pair<int, std::string>> texts;
  for (int number = kMsgStatScanned; number <= kMsgStatScanSpeed; ++number) {
    texts.push_back({number, std::string(kMessageTextMax, static_cast<char>('A' + number - 48))});
  }
  useTexts(texts);
  ScanStat stat;
  fillSample(stat);
  stat.formatLines(1);
  std::string left(22, 'A'), right(22, 'E');  // messages 48 and 52
  EXPECT_EQ(stat.lines[0], left + ": 12/5            " + right + ": 7     ");

  for (uint32_t& count : stat.counts) count = 0xFFFFFFFF;
  stat.startTime = 0;  // decades ago: seven digits of hours
  for (uint32_t archives = 0; archives <= 1; ++archives) {
    SCOPED_TRACE(archives);
    stat.formatLines(archives);
    for (const char* line : stat.lines) {
      EXPECT_LE(strlen(line), 83u) << line;
    }
    std::string first = stat.lines[0];
    std::string value = archives ? "4294967295/4294967295" : "4294967295";
    EXPECT_NE(first.find(": " + value + " "), std::string::npos) << first;
    EXPECT_EQ(first.substr(first.size() - 12), ": 4294967295") << first;
    std::string last = stat.lines[4];
    EXPECT_EQ(last.substr(last.size() - 7), " Kb/s  ") << last;
  }
}

// A row below the block keeps its columns in both widths, whatever its own
// labels hold (a ':' included); a label wider than its column is cut.
TEST_F(ScanStatTest, RowBelowTheBlockKeepsItsColumns) {
  struct Case {
    uint32_t inArchives;
    const char* left;
    const char* right;
    const char* row;
  };
  const Case cases[] = {
      {0, "Skipped", "Read errors", "Skipped       : 2         Read errors: 1"},
      {5, "Skipped", "Read errors", "Skipped       : 2               Read errors: 1"},
      {0, "Skip: left", "Errors", "Skip: left    : 2         Errors     : 1"},
      {5, "Objects not scanned", "Objects not read", "Objects not sc: 2               Objects not: 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    ScanStat stat;
    fillSample(stat);
    stat.counts[kStatScannedInArchives] = c.inArchives;
    stat.counts[kStatSkipped] = 2;
    stat.counts[kStatReadErrors] = 1;
    formatScanStatistics(stat);
    char row[kStatLineSize];
    formatStatRow(stat, row, c.left, kStatSkipped, c.right, kStatReadErrors);
    EXPECT_STREQ(row, c.row);
    std::string first = stat.lines[0];
    EXPECT_EQ(row[first.find(':')], ':');
    EXPECT_EQ(row[first.rfind(':')], ':');
  }
  char row[kStatLineSize] = "x";
  ScanStat stat;
  formatStatRow(stat, row, "Skipped", kStatCounterCount, "Read errors", kStatReadErrors);
  EXPECT_STREQ(row, "");
}

TEST_F(ScanStatTest, FormattingWaitsWhileBusy) {
  ScanStat stat;
  EXPECT_EQ(stat.busy, 0u);
  EXPECT_EQ(std::string(stat.lines[0]).substr(0, 17), "Scanned       : 0");
  fillSample(stat);
  stat.busy = 1;
  stat.formatLines(0);
  EXPECT_EQ(std::string(stat.lines[0]).substr(0, 17), "Scanned       : 0");
  stat.busy = 0;
  stat.formatLines(0);
  EXPECT_EQ(linesOf(stat), kPlainLines);
}

TEST_F(ScanStatTest, ResetSetsEveryCounterButBadCalls) {
  uint32_t before = now();
  ScanStat stat(1);
  uint32_t after = now();
  for (uint32_t c = 0; c < kStatCounterCount; ++c) {
    EXPECT_EQ(stat.counts[c], c == kStatBadCalls ? 0u : 1u) << "counter " << c;
  }
  EXPECT_EQ(stat.pausedSeconds, 1u);
  EXPECT_EQ(stat.infectedLeft, 0u);
  EXPECT_GE(stat.startTime, before);
  EXPECT_LE(stat.startTime, after);

  stat.infectedLeft = 4;
  stat.counts[kStatBadCalls] = 9;
  stat.counts[kStatRejected] = 9;
  stat.startTime = 5;
  stat.reset(0);
  for (uint32_t count : stat.counts) EXPECT_EQ(count, 0u);
  EXPECT_EQ(stat.pausedSeconds, 0u);
  EXPECT_EQ(stat.infectedLeft, 0u);
  EXPECT_GE(stat.startTime, before);
}

TEST_F(ScanStatTest, SpeedInKilobytesPerSecond) {
  struct Case {
    uint32_t bytes;
    uint32_t paused;
    uint32_t elapsed;
    uint32_t expected;
  };
  const Case cases[] = {
      {0, 0, 10, 0},                 // nothing read
      {1, 0, 0, 1},                  // one byte in no time
      {1023, 0, 5, 1},               // below one KB per second
      {10240, 0, 0, 10},             // no time counts as one second
      {10240, 0, 5, 2},
      {10240, 3, 5, 5},              // paused seconds do not count
      {10240, 5, 5, 10},             // all of it paused: one second
      {10240, 100, 5, 2},            // more paused than elapsed: ignored
      {0xFFFFFFFF, 0, 1, 4194303},
      {0xFFFFFFFF, 0, 0xFFFFFFFF, 1},
      {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 4194303},
  };
  for (const Case& c : cases) {
    ScanStat stat;
    stat.counts[kStatBytes] = c.bytes;
    stat.pausedSeconds = c.paused;
    EXPECT_EQ(stat.speed(c.elapsed), c.expected)
        << c.bytes << " bytes, " << c.paused << " paused of " << c.elapsed;
  }
}

TEST_F(ScanStatTest, ElapsedTime) {
  ScanStat stat;
  uint32_t h = 9, m = 9, s = 9;
  stat.startTime = now() - 3725;
  uint32_t total = stat.elapsed(&h, &m, &s);
  EXPECT_TRUE(total == 3725 || total == 3726) << total;
  EXPECT_EQ(h, 1u);
  EXPECT_EQ(m, 2u);
  EXPECT_EQ(h * 3600 + m * 60 + s, total);

  stat.startTime = now() - 200000;  // more than two days
  total = stat.elapsed(&h, &m, &s);
  EXPECT_GE(h, 55u);
  EXPECT_LT(m, 60u);
  EXPECT_LT(s, 60u);
  EXPECT_EQ(h * 3600 + m * 60 + s, total);
  EXPECT_GE(stat.elapsed(nullptr, nullptr, nullptr), 200000u);

  // A clock set back shows no time, not some 136 years.
  stat.startTime = now() + 1000;
  EXPECT_EQ(stat.elapsed(&h, &m, &s), 0u);
  EXPECT_EQ(h + m + s, 0u);
}

TEST_F(ScanStatTest, ColourShowsFinds) {
  struct Case {
    StatCounter counter;
    int expected;
  };
  const Case cases[] = {
      {kStatInfected, 12},   {kStatSuspicious, 12}, {kStatModifications, 12},
      {kStatCured, 3},       {kStatDeleted, 3},     {kStatInfectedInArchives, 3},
      {kStatReadErrors, 3},  {kStatScanned, 3},
  };
  for (const Case& c : cases) {
    ScanStat stat;
    EXPECT_EQ(stat.colour(), 3);
    stat.counts[c.counter] = 1;
    EXPECT_EQ(stat.colour(), c.expected) << "counter " << c.counter;
  }
}

// Each counter takes 1; the four finds with the in-archive flag also their
// in-archives counter, the others ignore the flag.
TEST_F(ScanStatTest, AddCountWithAndWithoutArchive) {
  const StatCounter paired[][2] = {{kStatScanned, kStatScannedInArchives},
                                   {kStatInfected, kStatInfectedInArchives},
                                   {kStatSuspicious, kStatSuspiciousInArchives},
                                   {kStatModifications, kStatModificationsInArchives}};
  for (uint32_t c = 0; c < kStatCounterCount; ++c) {
    StatCounter counter = static_cast<StatCounter>(c);
    StatCounter companion = kStatCounterCount;
    for (const auto& pair : paired) {
      if (pair[0] == counter) companion = pair[1];
    }
    EXPECT_EQ(inArchivesCounter(counter), companion) << "counter " << c;
    for (uint32_t inArchive = 0; inArchive <= 1; ++inArchive) {
      ScanStat stat;
      LongStat totals;
      stat.addCount(counter, inArchive);
      totals.addCount(counter, inArchive);
      for (uint32_t other = 0; other < kStatCounterCount; ++other) {
        uint32_t expected = other == c || (inArchive && other == companion) ? 1 : 0;
        EXPECT_EQ(stat.counts[other], expected) << "counter " << c << ", field " << other;
        EXPECT_EQ(totals.counts[other], expected) << "counter " << c << ", field " << other;
      }
    }
  }
}

// A task's count goes into its current and total statistics and into the
// process totals; an object's size only into the task's byte counters.
TEST_F(ScanStatTest, TaskCountsReachAllThreeSets) {
  uint64_t saved[kStatCounterCount];
  memcpy(saved, longStat.counts, sizeof saved);
  memset(longStat.counts, 0, sizeof longStat.counts);

  ScanStat current, total;
  total.counts[kStatInfected] = 10;
  countStatEvent(current, total, kStatInfected, 1);
  countStatEvent(current, total, kStatRejected, 0);
  countStatObject(current, total, 1000, 1);
  countStatObject(current, total, 0, 0);
  countStatObject(current, total, 24, 0);

  EXPECT_EQ(current.counts[kStatInfected], 1u);
  EXPECT_EQ(current.counts[kStatInfectedInArchives], 1u);
  EXPECT_EQ(total.counts[kStatInfected], 11u);
  EXPECT_EQ(longStat.counts[kStatInfected], 1u);
  EXPECT_EQ(longStat.counts[kStatInfectedInArchives], 1u);
  EXPECT_EQ(longStat.counts[kStatRejected], 1u);
  for (ScanStat* stat : {&current, &total}) {
    EXPECT_EQ(stat->counts[kStatRejected], 1u);
    EXPECT_EQ(stat->counts[kStatScanned], 3u);
    EXPECT_EQ(stat->counts[kStatScannedInArchives], 1u);
    EXPECT_EQ(stat->counts[kStatBytes], 1024u);
  }
  EXPECT_EQ(longStat.counts[kStatScanned], 3u);
  EXPECT_EQ(longStat.counts[kStatScannedInArchives], 1u);
  EXPECT_EQ(longStat.counts[kStatBytes], 0u);

  memcpy(longStat.counts, saved, sizeof saved);
}

// A screen that records what reaches it, and may act in the middle of it.
class RecordingVideo : public vxTextVideo {
 public:
  void writeColoured(const char* s, int attr) override {
    writes.push_back({s, attr});
    if (onWrite) onWrite();
  }
  std::vector<std::pair<std::string, int>> writes;
  std::function<void()> onWrite;
};

TEST_F(ScanStatTest, PrintedLinesReachTheScreenAndTheLog) {
  outputMode = kOutputTerminal;
  createVideo();
  ASSERT_NE(textVideo, nullptr);
  ScanStat stat;
  fillSample(stat);
  std::string shown;
  {
    CaptureStdout out;
    printScanStatistics(stat, 0, nullptr);
    shown = out.take();
  }
  std::string onScreen, inLog;  // the log keeps plain line ends
  for (const std::string& line : kArchiveLines) {
    onScreen += line + "\r\n";
    inLog += line + "\n";
  }
  EXPECT_EQ(shown, onScreen);
  EXPECT_EQ(logText(), inLog);
  EXPECT_EQ(stat.busy, 0u);
  EXPECT_EQ(outputLength, 0u);
}

// The attribute of every line is the statistics' colour, and the lines do
// not change while they are printed.
TEST_F(ScanStatTest, PrintedInTheColourAndUnchangedMeanwhile) {
  outputMode = kOutputImmediate;
  RecordingVideo* video = new RecordingVideo;
  textVideo = video;
  for (uint32_t infected = 0; infected <= 1; ++infected) {
    SCOPED_TRACE(infected);
    video->writes.clear();
    ScanStat stat;
    stat.counts[kStatInfected] = infected;
    stat.startTime = now() + 100;
    video->onWrite = [&stat] {
      stat.counts[kStatCured] = 99;
      stat.formatLines(0);
    };
    printScanStatistics(stat, 0, nullptr);
    ASSERT_EQ(video->writes.size(), 5u);
    for (const auto& write : video->writes) {
      EXPECT_EQ(write.second, infected ? 12 : 3);
      EXPECT_EQ(write.first.find("99"), std::string::npos) << write.first;
    }
    EXPECT_EQ(video->writes[0].first, "Scanned       : 0         Cured      : 0     \r\n");
    video->onWrite = nullptr;
    stat.formatLines(0);
    EXPECT_NE(std::string(stat.lines[0]).find("Cured      : 99"), std::string::npos);
  }
  delete video;
  textVideo = nullptr;
}

// An event source whose key comes at the given poll.
class ScriptedKeys : public vxEvent {
 public:
  int pollKey() override {
    if (++polls < keyAt) return 0;
    type = kEventKey;
    key = 'y';
    return 1;
  }
  int polls = 0;
  int keyAt = 1;
};

// With the switch on, a block that shows a find or an action waits for a
// key; the prompt is shown on the screen first and kept out of the log.
TEST_F(ScanStatTest, WaitAfterScanOnlyAfterFindsOrActions) {
  struct Case {
    uint32_t waitAfterScan;
    StatCounter counter;
    bool waits;
  };
  const Case cases[] = {
      {1, kStatInfected, true},  {1, kStatSuspicious, true}, {1, kStatModifications, true},
      {1, kStatCured, true},     {1, kStatMoved, true},      {1, kStatRenamed, true},
      {1, kStatDeleted, true},   {1, kStatSkipped, false},   {1, kStatReadErrors, false},
      {1, kStatScanned, false},  {0, kStatInfected, false},
  };
  outputMode = kOutputTerminal;
  createVideo();
  ASSERT_NE(textVideo, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "switch " << c.waitAfterScan << ", counter " << c.counter);
    ScanStat stat;
    stat.counts[c.counter] = 1;
    ScriptedKeys keys;
    std::string shown;
    {
      CaptureStdout out;
      printScanStatistics(stat, c.waitAfterScan, &keys);
      shown = out.take();
    }
    const std::string prompt = "Press any key to continue...\n";
    bool prompted = shown.size() > prompt.size() &&
                    shown.compare(shown.size() - prompt.size(), prompt.size(), prompt) == 0;
    EXPECT_EQ(prompted, c.waits) << shown;
    EXPECT_EQ(keys.polls > 0, c.waits);
    EXPECT_EQ(outputLength, 0u);
  }
  EXPECT_EQ(logText().find("Press any key"), std::string::npos);
}

TEST_F(ScanStatTest, WaitPollsUntilTheKeyComes) {
  ScanStat stat;
  stat.counts[kStatCured] = 1;
  ScriptedKeys keys;
  keys.keyAt = 3;
  printScanStatistics(stat, 1, &keys);
  EXPECT_EQ(keys.polls, 3);
}

}  // namespace
