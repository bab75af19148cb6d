// Containers through the scan task: ZIP, TAR.GZ and mail files built at test
// time, and test containers that state every answer, so that each result
// bit, each type class, each limit and each container action is reached.
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "scan_task_fixture.h"

namespace {

using Lines = std::vector<std::string>;

// The helpers below build two kinds of entry. A dataEntry carries real bytes, so what comes out of
// it is decided by scanning them; a statedEntry carries filler and dictates its own result bits. A
// container may mix both, which lets a test state trouble for one entry and then see whether a
// real find behind it is still reached.
class ContainerScanTest : public ScanTaskTest {
 protected:
  // A test container of one type whose entries are data to scan.
  static std::string container(uint32_t type, const std::vector<TestEntry>& entries) {
    // The 0 is the answer to opening the container: it opens without error. A test that needs a
    // container that refuses to open calls testContainer itself with a result bit in this place,
    // such as scanSplitFile.
    return testContainer(type, 0, "test", entries);
  }
  static TestEntry dataEntry(const std::string& name, const std::string& data) {
    // The packed size equals the unpacked size, a ratio of 1:1, so entries made here stay clear of
    // the compression ratio limit.
    return {0, 0, uint32_t(data.size()), uint32_t(data.size()), name, data};
  }
  // next is the answer given when the walk reaches the entry, scanAnswer the one given when the
  // entry is scanned. The stated sizes of 10 match the ten filler bytes, so neither size limits
  // nor the content add bits of their own.
  static TestEntry statedEntry(const std::string& name, uint32_t next, uint32_t scanAnswer) {
    return {next, scanAnswer, 10, 10, name, "0123456789"};
  }
  // Encodes three bytes as four characters, without line breaks, and pads a short last group with
  // '='. For the single byte "M", 0x4D, n is 0x4D0000; the first index is 19, 'T', the second 16,
  // 'Q', and the result is "TQ==".
  static std::string base64(const std::string& data) {
    static const char table[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < data.size(); i += 3) {
      // The cast to uint8_t comes first because char may be signed: a byte of 0x80 or more would
      // widen to a negative number, and its high bits would push the index n >> 18 past the table.
      uint32_t n = uint32_t(uint8_t(data[i])) << 16;
      if (i + 1 < data.size()) n |= uint32_t(uint8_t(data[i + 1])) << 8;
      if (i + 2 < data.size()) n |= uint8_t(data[i + 2]);
      out += table[n >> 18];
      out += table[(n >> 12) & 63];
      out += i + 1 < data.size() ? table[(n >> 6) & 63] : '=';
      out += i + 2 < data.size() ? table[n & 63] : '=';
    }
    return out;
  }
};

TEST_F(ContainerScanTest, InfectedZipEntryAndTheArchiveAction) {
  std::string zip = zipArchive({{"clean.txt", "nothing"}, {"bad.com", "MZ " + knownVirus, true}});
  struct Case {
    const char* what;
    uint32_t action;
    uint32_t enableDelete;
    uint32_t result;
    Lines tail;
    bool kept;
  };
  // Delete takes effect only with enableDeleteArchiveAction set, and Move together with Delete
  // does nothing even then. A rename shows in the printed line and in the missing file, while the
  // result keeps just scanContainer and scanInfected.
  const Case cases[] = {
      {"report only", 0, 0, scanContainer | scanInfected, {}, true},
      {"delete not enabled", ActionBits::Delete, 0, scanContainer | scanInfected, {}, true},
      {"delete enabled", ActionBits::Delete, 1, scanContainer | scanInfected | scanDeleted, {" - deleted!"}, false},
      {"move and delete together", ActionBits::Move | ActionBits::Delete, 1, scanContainer | scanInfected, {}, true},
      {"rename", ActionBits::Rename, 0, scanContainer | scanInfected, {" - renamed!"}, false},
  };
  for (const Case& c : cases) {
    newTask();
    task->settings.archiveAction = c.action;
    enableDeleteArchiveAction = c.enableDelete;
    std::string path = write("a.zip", zip);
    EXPECT_EQ(scan(path), c.result) << c.what;
    Lines expected{path + "/bad.com infected with Test.Known"};
    for (const std::string& text : c.tail) expected.push_back(path + text);
    EXPECT_EQ(takeLines(), expected) << c.what;
    EXPECT_EQ(exists(path), c.kept) << c.what;
    EXPECT_EQ(stat(kStatScanned), 2u) << c.what << ": the entries, not the archive";
    EXPECT_EQ(stat(kStatScannedInArchives), 2u) << c.what;
    EXPECT_EQ(stat(kStatInfectedInArchives), 1u) << c.what;
    // A renamed archive is still on the disk under its new name, so it counts as left; of these
    // cases only the delete brings the count to 0.
    EXPECT_EQ(task->currentStat.infectedLeft, (c.result & scanDeleted) ? 0u : 1u) << c.what;
    // The rename case leaves the archive behind as a.#ip. In the other cases there is no such file
    // and the call fails without effect.
    unlink(treePath("a.#ip").c_str());
  }
}

// The find lies two levels down, yet the action is taken on the one real file, outer.zip. The
// printed line joins the names of all levels, and the quarantine receives the whole outer archive
// byte for byte.
TEST_F(ContainerScanTest, InnerArchiveFindCountsForTheOuterOne) {
  std::string inner = zipArchive({{"bad.com", knownVirus}});
  std::string outer = zipArchive({{"readme.txt", "hello"}, {"inner.zip", inner}});
  task->settings.archiveAction = ActionBits::Move;
  std::string path = write("outer.zip", outer);
  // The archive's own size is passed in so that the byte count below can prove it is left out:
  // only the 5 bytes of "hello" and those of bad.com are added.
  uint32_t r = scan(path, uint32_t(outer.size()));
  EXPECT_EQ(r & (scanInfected | scanMoved), scanInfected | scanMoved);
  EXPECT_EQ(takeLines(), (Lines{path + "/inner.zip/bad.com infected with Test.Known", path + " - moved!"}));
  EXPECT_EQ(readWholeFile(dir_.path("quarantine/outer.zip")), outer);
  EXPECT_EQ(task->currentStat.infectedLeft, 0u) << "a container in the quarantine is not left";
  EXPECT_EQ(stat(kStatScanned), 2u) << "readme.txt and bad.com";
  EXPECT_EQ(stat(kStatBytes), 5u + uint32_t(knownVirus.size())) << "the entries' bytes, not the archives'";
}

TEST_F(ContainerScanTest, MaxArchiveLevelStopsTheInnerArchive) {
  std::string outer = zipArchive({{"inner.zip", zipArchive({{"bad.com", knownVirus}})}});
  std::string path = write("outer.zip", outer);
  // With a limit of 2, outer.zip is looked into but inner.zip, the second level, is refused, so
  // the find inside is not reached. The value 0 further down lifts the limit, and the same file
  // then gives the find.
  maxArchiveLevel = 2;
  EXPECT_EQ(scan(path) & scanInfected, 0u);
  EXPECT_EQ(takeLines(), Lines{path + "/inner.zip - nesting limit! (2)"});
  EXPECT_EQ(stat(kStatNestingLimit), 1u);
  maxArchiveLevel = 0;
  EXPECT_EQ(scan(path) & scanInfected, scanInfected);
  // Both depth counters must be back at 0 after a refused walk and a full one. A level left behind
  // would be charged to the next object scanned by the same task.
  EXPECT_EQ(task->archiveDepth, 0);
  EXPECT_EQ(task->nestingDepth, 0u);
}

TEST_F(ContainerScanTest, TarGzAndMailFiles) {
  // Two containers in one file: the GZIP layer yields a single entry under the name given here,
  // x.tar, and the TAR inside it yields the members. That is why x.tar appears as a step of its
  // own in the printed path.
  std::string tgz = gzipData(tarArchive({{"docs/note.txt", "plain"}, {"docs/bad.com", knownVirus}}), "x.tar");
  std::string path = write("x.tgz", tgz);
  EXPECT_EQ(scan(path), scanContainer | scanInfected);
  EXPECT_EQ(takeLines(), Lines{path + "/x.tar/docs/bad.com infected with Test.Known"});

  // The mail has a plain text part and a base64 part between "--BB" boundary lines, closed by
  // "--BB--". The name parameter of the second part becomes the entry name in the printed line.
  std::string mail =
      "From: a@example.com\r\nTo: b@example.com\r\nSubject: test\r\nMIME-Version: 1.0\r\n"
      "Content-Type: multipart/mixed; boundary=\"BB\"\r\n\r\n--BB\r\nContent-Type: text/plain\r\n\r\nhello\r\n"
      "--BB\r\nContent-Type: application/octet-stream; name=\"bad.com\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
      base64("MZ " + knownVirus) + "\r\n--BB--\r\n";
  path = write("letter.eml", mail);
  // Delete for mail depends on the same enableDeleteArchiveAction switch as delete for archives.
  // The first scan therefore leaves the letter in place, and the second scan can use the same
  // file.
  task->settings.mailAction = ActionBits::Delete;
  EXPECT_EQ(scan(path), scanContainer | scanInfected) << "delete is not enabled for mail files";
  EXPECT_EQ(takeLines(), Lines{path + "/bad.com infected with Test.Known"});
  enableDeleteArchiveAction = 1;
  EXPECT_EQ(scan(path), scanContainer | scanInfected | scanDeleted);
  EXPECT_FALSE(exists(path));
  // The letter was deleted by the scan before, so it is written again. With checkMailFiles off it
  // is still recognised, hence scanContainer, but the attachment is not scanned.
  path = write("letter.eml", mail);
  task->settings.checkMailFiles = 0;
  EXPECT_EQ(scan(path), scanContainer) << "mail files not looked into";
}

// Each row sends its bits through a single entry, as the answer to reaching it or to scanning it,
// and checks the text added to the entry's line and the counter that goes up.
TEST_F(ContainerScanTest, EveryResultBitOfAnEntry) {
  struct Case {
    uint32_t next, scan;
    std::string text;
    StatCounter counter;
  };
  // A stated find prints the bare entry path, because the filler has no name of a find to show. In
  // the last row the find and the CRC error meet: the text is that of the error, while the find is
  // still counted.
  const Case cases[] = {
      {scanDecompressionError, 0, " - decompression error!", kStatArchiveErrors},
      {scanNoMemoryToExtract, 0, " - not enough memory to extract!", kStatNoMemory},
      {scanSplitFile, 0, " - splitted file, skipped", kStatSkipped},
      {scanPasswordProtected, 0, " - password protected, skipped", kStatSkipped},
      {scanCrcError, 0, " - CRC error!", kStatArchiveErrors},
      {uint32_t(nextEntryHeaderCrcError), 0, " - header CRC error!", kStatArchiveErrors},
      {scanReadError, 0, " - read error!", kStatReadErrors},
      {0, scanWriteError, " - write error!", kStatWriteErrors},
      {0, scanCured, " - cured!", kStatCured},
      {0, scanDeleted, " - deleted!", kStatDeleted},
      {0, scanRenamed, " - renamed!", kStatRenamed},
      {0, scanMoved, " - moved!", kStatMoved},
      {0, scanInfected, "", kStatInfectedInArchives},
      {0, scanSuspicious, "", kStatSuspiciousInArchives},
      {0, scanModification, "", kStatModificationsInArchives},
      {scanNestingLimit, 0, " - nesting limit!", kStatNestingLimit},
      {0, scanTooLarge, " - file too large, skipped", kStatTooLarge},
      {0, scanInfected | scanCrcError, " - CRC error!", kStatInfectedInArchives},
  };
  for (const Case& c : cases) {
    newTask();
    std::string path = write("ct.bin", container(9, {statedEntry("e", c.next, c.scan)}));
    uint32_t r = scan(path);
    EXPECT_EQ(r & scanContainer, scanContainer) << c.text;
    EXPECT_EQ(takeLines(), Lines{path + "/e" + c.text}) << c.text;
    EXPECT_EQ(stat(c.counter), 1u) << c.text;
    // The & binds tighter than the &&, so this fails only when the result says deleted although
    // the entry did not state it.
    EXPECT_FALSE(r & scanDeleted && c.scan != scanDeleted) << c.text;
  }
  // Outside a container the header CRC error counts but adds no text.
  newTask();
  EXPECT_EQ(task->reportResult(scanHeaderCrcError), scanHeaderCrcError);
  EXPECT_EQ(takeLines(), Lines{});
  EXPECT_EQ(stat(kStatArchiveErrors), 1u);
}

// No row states scanInfected for the first entry, so that bit in the result can come only from
// bad.com behind it and tells whether the walk went on. Of the answers tried, scanDeleted alone
// ends the walk.
TEST_F(ContainerScanTest, WalkGoesOnAfterDamageAndEndsAfterAGoneEntry) {
  struct Case {
    uint32_t next, scan;
    bool goesOn;
  };
  // A damaged entry is reported and the engine decides whether more come.
  const Case cases[] = {
      {scanDecompressionError, 0, true}, {scanReadError, 0, true},  {uint32_t(nextEntryHeaderCrcError), 0, true},
      {0, scanDecompressionError, true}, {0, scanDeleted, false},   {scanCrcError, 0, true},
      {0, scanWriteError, true},
  };
  for (const Case& c : cases) {
    newTask();
    std::string path = write("ct.bin", container(9, {statedEntry("first", c.next, c.scan), dataEntry("bad.com", knownVirus)}));
    EXPECT_EQ((scan(path) & scanInfected) != 0, c.goesOn) << c.next << "/" << c.scan;
    takeLines();
  }
}

TEST_F(ContainerScanTest, NineZipsDeepAreWalkedToTheBottom) {
  std::string level = zipArchive({{"bad.com", knownVirus, true}});
  std::string name = "bad.com";
  // The archive made before the loop plus eight wrappers gives nine. Each turn wraps the last
  // archive and puts its name in front, so the path reads l7.zip/l6.zip and so on down to
  // l0.zip/bad.com, with deep.zip around it all.
  for (int i = 0; i < 8; ++i) {
    level = zipArchive({{"l" + std::to_string(i) + ".zip", level, true}});
    name = "l" + std::to_string(i) + ".zip/" + name;
  }
  std::string path = write("deep.zip", level);
  EXPECT_EQ(scan(path), scanContainer | scanInfected);
  EXPECT_EQ(takeLines(), Lines{path + "/" + name + " infected with Test.Known"});
}

TEST_F(ContainerScanTest, AContainerThatDoesNotOpenSaysWhyAndIsMatched) {
  // The data starts with the signature of a ZIP local header, but a central directory is missing,
  // so the archive cannot be opened. Its raw bytes are then matched like those of a plain file,
  // which is how the find behind the zeros is seen; the find is printed before the reason.
  std::string path = write("noend.zip", "PK\3\4" + std::string(100, '\0') + knownVirus);
  EXPECT_EQ(scan(path), scanContainer | scanInfected | scanDecompressionError);
  EXPECT_EQ(takeLines(), (Lines{path + " infected with Test.Known", path + " - decompression error!"}));
  EXPECT_EQ(stat(kStatArchiveErrors), 1u);
  newTask();
  // Here the open answer itself is scanSplitFile. The entry is never walked, so the printed line
  // names the container and not the entry "e".
  path = write("split.bin", testContainer(9, scanSplitFile, "test", {dataEntry("e", knownVirus)}));
  EXPECT_EQ(scan(path), scanContainer | scanSplitFile | scanInfected);
  EXPECT_EQ(takeLines(), (Lines{path + " infected with Test.Known", path + " - splitted file, skipped"}));
  EXPECT_EQ(stat(kStatSkipped), 1u);
}

TEST_F(ContainerScanTest, AFileBeyond32BitsIsTooLargeNotSeenInPart) {
  // 4 GiB and 64 bytes, the find within the first 64: a 32-bit view of the
  // size would see just those.
  std::string path = write("huge.bin", "");
  int fd = open(path.c_str(), O_WRONLY);
  ASSERT_NE(fd, -1);
  ASSERT_EQ(pwrite(fd, knownVirus.data(), knownVirus.size(), 4), ssize_t(knownVirus.size()));
  // Growing the file with ftruncate leaves a hole, so file systems with sparse files store almost
  // nothing. The size is 4294967360, and its low 32 bits are 64, just enough to cover the find
  // written at offset 4.
  ASSERT_EQ(ftruncate(fd, (off_t(1) << 32) + 64), 0);
  close(fd);
  EXPECT_EQ(scan(path), scanTooLarge);
  EXPECT_EQ(takeLines(), Lines{path + " - file too large, skipped"});
  EXPECT_EQ(stat(kStatTooLarge), 1u);
  unlink(path.c_str());
}

// The selection by format would skip the text entry, so a skip line shows that the selection held
// inside the container, and its absence after a full walk shows that the type sets it aside. Types
// 1 and 20 are walked only with checkArchives on.
TEST_F(ContainerScanTest, TypeClassesAndFileSelection) {
  const std::string plainText(100, 'a');
  struct Case {
    uint32_t type;
    uint32_t checkArchives;
    uint32_t result;
    bool textScanned;
  };
  const Case cases[] = {
      {6, 0, scanContainer | scanInfected, true},    // every entry scanned
      {13, 0, scanContainer | scanInfected, true},   //
      {9, 0, scanContainer | scanInfected, false},   // selection kept
      {1, 1, scanContainer | scanInfected, false},   // an archive, looked into
      {1, 0, scanContainer, false},                  // archives not looked into
      {20, 0, scanContainer, false},                 // another kind, as archives
  };
  for (const Case& c : cases) {
    newTask();
    task->settings.fileSelection = FileSelection::ByFormat;
    task->settings.checkArchives = c.checkArchives;
    // The "MZ" in front makes bad.com pass the selection by format. Without it the find would be
    // skipped along with the text and could not show that the container was walked.
    std::string path = write("ct.bin", container(c.type, {dataEntry("plain.txt", plainText), dataEntry("bad.com", "MZ" + knownVirus)}));
    EXPECT_EQ(scan(path), c.result) << c.type;
    Lines lines = takeLines();
    bool refused = !lines.empty() && lines.front() == path + "/plain.txt  - unknown file type, skipped";
    // A skip line is expected only if the entries were walked, which scanInfected proves, and the
    // type keeps the selection. A container not looked into prints nothing, so there is no line to
    // test.
    EXPECT_EQ(refused, !c.textScanned && (c.result & scanInfected)) << c.type << (lines.empty() ? "" : lines.front());
    EXPECT_EQ(task->settings.fileSelection, FileSelection::ByFormat) << c.type << ": restored";
  }
}

TEST_F(ContainerScanTest, SizeAndRatioLimits) {
  // The sizes are stated, not real. With the limits below, big.bin at 8 MiB is over 6 MiB.
  // small.bin has a ratio of 900 but its 900 KiB stay under the 1024 KiB from which ratios are
  // checked. dense.bin is 5242880 / 40960 = 128, over 100.
  const std::vector<TestEntry> entries = {
      {0, 0, 8u << 20, 1u << 20, "big.bin", knownVirus},
      {0, 0, 900u << 10, 1024, "small.bin", "small"},
      {0, 0, 5u << 20, 40u << 10, "dense.bin", knownVirus},
  };
  std::string path = write("ct.bin", container(9, entries));
  maxFileSizeToExtract = 6u << 20;
  maxCompressionRatio = 100;
  compressionCheckThreshold = 1024;
  logScanned = 1;
  EXPECT_EQ(scan(path), scanContainer);
  EXPECT_EQ(takeLines(), (Lines{path + "/big.bin - file too large, skipped", path + "/small.bin - Ok",
                                path + "/dense.bin - compression ratio is too high (5242880 : 40960)",
                                path + " - Ok"}));
  EXPECT_EQ(stat(kStatTooLarge), 1u);
  EXPECT_EQ(stat(kStatCompressionRatio), 1u);
  // The same file is scanned again by the same task, so only the lifted limits can account for the
  // finds in big.bin and dense.bin.
  maxFileSizeToExtract = maxCompressionRatio = kNoLimit;
  EXPECT_EQ(scan(path), scanContainer | scanInfected) << "no limits: every entry scanned";
}

TEST_F(ContainerScanTest, LimitsHoldForTheBytesReallyProduced) {
  // A GZIP trailer that states 16 bytes for 2 MB, and a ZIP directory that
  // states 100 bytes for 2 MB: neither gets past the limits on its word.
  std::string big = std::string(2u << 20, 'z') + knownVirus;
  std::string gz = gzipData(big, "big.bin");
  // The last four bytes of a GZIP member hold the unpacked size, low byte first. The length is
  // passed to std::string because the text contains zero bytes and would otherwise be cut after
  // the first byte.
  gz.replace(gz.size() - 4, 4, std::string("\x10\0\0\0", 4));
  std::string zip = zipArchive({{"big.bin", big, true}});
  size_t central = zip.find(std::string("PK\1\2", 4));
  // Offset 24 of a central directory record is the unpacked size, low byte first; 0x64 is 100.
  zip.replace(central + 24, 4, std::string("\x64\0\0\0", 4));
  maxFileSizeToExtract = 1u << 20;
  std::string path = write("big.gz", gz);
  EXPECT_EQ(scan(path), scanContainer);
  EXPECT_EQ(takeLines(), Lines{path + "/big.bin - file too large, skipped"});
  // The stated 100 bytes are far below the size limit, and against any packed size of at least one
  // byte they give a ratio of at most 100. Neither limit stops the entry, and the checksum of the
  // shortened data is what fails.
  maxCompressionRatio = 100;
  compressionCheckThreshold = kNoLimit;
  path = write("big.zip", zip);
  EXPECT_EQ(scan(path), scanContainer | scanCrcError);
  // Extraction stopped at the stated 100 bytes, short of the find.
  EXPECT_EQ(takeLines(), Lines{path + "/big.bin - CRC error!"});
}

TEST(CompressionRatio, ComputedWithoutOverflow) {
  struct Case {
    uint32_t ratio, threshold, size, packed;
    int exceeded;
  };
  // The threshold counts KiB: 4u << 20 of them are 2^32 bytes, which a 32-bit product would turn
  // into 0. Likewise 200 times 32 MiB is 6710886400 and would wrap to 2415919104, below
  // 4000000000, giving a false hit. At 5242880 bytes the edge of ratio 100 is 52428.8, so 52428
  // exceeds it and 52429 does not.
  const Case cases[] = {
      {100, 1024, 900u << 10, 1, 0},           {100, 1024, 5u << 20, 40u << 10, 1},
      {100, kNoLimit, 2000, 10, 1},            {kNoLimit, kNoLimit, 2000, 1, 0},
      {100, 1024, 5u << 20, 5u << 20, 0},      {200, kNoLimit, 4000000000u, 32u << 20, 0},
      {100, 4u << 20, 4000000000u, 10, 0},     {100, 1024, 5u << 20, 52428, 1},       {100, 1024, 5u << 20, 52429, 0},
  };
  // This is a plain TEST without the fixture, so the global limits are saved and put back by hand.
  // The loop uses EXPECT and not ASSERT, since an early return would skip the restore.
  uint32_t savedRatio = maxCompressionRatio, savedThreshold = compressionCheckThreshold;
  for (const Case& c : cases) {
    maxCompressionRatio = c.ratio;
    compressionCheckThreshold = c.threshold;
    EXPECT_EQ(isCompressionRatioExceeded(c.size, c.packed), c.exceeded) << c.size << " : " << c.packed;
  }
  maxCompressionRatio = savedRatio;
  compressionCheckThreshold = savedThreshold;
}

TEST_F(ContainerScanTest, ContainerActionsByType) {
  struct Case {
    uint32_t type;
    uint32_t archive, mail, other;
    uint32_t gone;
  };
  // Type 1 follows the archive word, type 8 the mail word, and types 6 and 10 the general
  // container word. Type 9 ignores the archive word. The last row shows that Move and Delete
  // together cancel each other for this kind too.
  const Case cases[] = {
      {6, 0, 0, ActionBits::Delete, scanDeleted},    // no switch needed
      {1, ActionBits::Delete, 0, 0, 0},               // archives need it
      {1, ActionBits::Rename, 0, 0, scanRenamed},
      {8, 0, ActionBits::Move, 0, scanMoved},
      {9, ActionBits::Move, 0, 0, 0},                 // not its word
      {10, 0, 0, ActionBits::Move | ActionBits::Delete, 0},
  };
  for (const Case& c : cases) {
    newTask();
    task->settings.archiveAction = c.archive;
    task->settings.mailAction = c.mail;
    task->settings.containerAction = c.other;
    std::string path = write("ct.bin", container(c.type, {dataEntry("bad.com", knownVirus)}));
    // Results of earlier rows are removed first, so that a move or rename finds its plain target
    // name free.
    unlink(dir_.path("quarantine/ct.bin").c_str());
    unlink(treePath("ct.#in").c_str());
    uint32_t r = scan(path);
    EXPECT_EQ(r & scanInfected, scanInfected) << c.type;
    // A rename is masked out on both sides because a container's result does not carry it; the
    // check on the file's existence covers that row.
    EXPECT_EQ(r & (scanDeleted | scanMoved), c.gone & (scanDeleted | scanMoved)) << c.type;
    EXPECT_EQ(exists(path), c.gone == 0) << c.type;
    takeLines();
  }
}

// The walk ends at the first find, but the container's own action still follows it. The second
// half sets actionsRequested, which overrides stopOnFirstInfected, and two lines then show that
// both entries were seen.
TEST_F(ContainerScanTest, StopOnFirstInfected) {
  std::string data = container(9, {dataEntry("one.com", knownVirus), dataEntry("two.com", knownVirus)});
  stopOnFirstInfected = 1;
  task->settings.containerAction = ActionBits::Move;
  std::string path = write("ct.bin", data);
  EXPECT_EQ(scan(path), scanContainer | scanInfected | scanMoved);
  EXPECT_EQ(takeLines(), (Lines{path + "/one.com infected with Test.Known", path + " - moved!"}));
  // A request that asks for actions sees every entry.
  actionsRequested = 1;
  task->settings.containerAction = 0;
  path = write("ct.bin", data);
  scan(path);
  EXPECT_EQ(takeLines().size(), 2u);
}

TEST_F(ContainerScanTest, ArchiveLinesWithLogArchived) {
  // With logArchived the container gets a line of its own naming its kind, and the lines of its
  // entries begin with ">".
  logArchived = 1;
  std::string path = write("a.zip", zipArchive({{"bad.com", knownVirus}}));
  scan(path);
  EXPECT_EQ(takeLines(), (Lines{path + " - archive ZIP", ">" + path + "/bad.com infected with Test.Known"}));
}

// The count is 4 scanned, 2 of them in the archive, and 2 infected, 1 of them there. Only b.com is
// deleted: infectedAction applies to plain files, and archiveAction is not set.
TEST_F(ContainerScanTest, StatisticsLinesWithTheirCounters) {
  std::string zip = zipArchive({{"bad.com", knownVirus}, {"ok.txt", "fine"}});
  scan(write("a.zip", zip));
  task->settings.infectedAction = ActionBits::Delete;
  scan(write("b.com", knownVirus));
  scan(write("c.txt", "clean"));
  takeLines();
  task->printCurrentStatistics();
  Lines lines = takeLines();
  ASSERT_EQ(lines.size(), 5u);
  for (std::string& line : lines) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
  }
  // Builds a row in the printed layout, so the column widths here must match those of the
  // statistics printer. A label is padded to 14 characters and followed by ": ", which is why the
  // substr checks below start counting values at 16.
  auto row = [](const char* a, const char* va, const char* b, unsigned vb) {
    char line[128];
    snprintf(line, sizeof line, "%-14s: %-12s    %-11s: %-6u", a, va, b, vb);
    return std::string(line);
  };
  EXPECT_EQ(lines[0], row("Scanned", "4/2", "Cured", 0));
  EXPECT_EQ(lines[1], row("Infected", "2/1", "Deleted", 1));
  EXPECT_EQ(lines[2], row("Modifications", "0/0", "Renamed", 0));
  EXPECT_EQ(lines[3], row("Suspicious", "0/0", "Moved", 0));
  EXPECT_EQ(lines[4].substr(0, 16), "Scan time     : ");
  EXPECT_NE(lines[4].find("Scan speed : 1 Kb/s"), std::string::npos) << lines[4];
  EXPECT_EQ(task->totalStat.counts[kStatScanned], 4u);
  EXPECT_EQ(task->hasEvents(), 1u);
  // Only the current counts are cleared. The totals printed at the end must still say 2/1, while
  // the cleared block drops the slash because nothing was scanned in archives.
  task->currentStat.reset(0);
  task->printCurrentStatistics();
  lines = takeLines();
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0].substr(0, 24), "Scanned       : 0       ") << "no archives: plain counts";
  task->printTotalStatistics();
  EXPECT_EQ(takeLines()[1].substr(0, 20), "Infected      : 2/1 ");
}

}  // namespace
