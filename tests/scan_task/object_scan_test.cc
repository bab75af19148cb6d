// One object through the scan task: clean and found objects, the cure with
// its rescan, every action and its fallbacks, incurable objects, and the
// object that is swapped after its scan.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "scan_task_fixture.h"

namespace {

using Lines = std::vector<std::string>;

// The text is 14 bytes long. It is scanned twice, once without a size and once with it, and the
// byte count of 14 instead of 28 shows that only the given size is added.
TEST_F(ScanTaskTest, CleanObjectPrintsOnlyWithLogScanned) {
  std::string clean = write("clean.txt", "nothing to see");
  EXPECT_EQ(scan(clean), 0u);
  EXPECT_EQ(takeLines(), Lines{});
  logScanned = 1;
  EXPECT_EQ(scan(clean, 14), 0u);
  EXPECT_EQ(takeLines(), Lines{clean + " - Ok"});
  EXPECT_EQ(stat(kStatScanned), 2u);
  EXPECT_EQ(stat(kStatBytes), 14u) << "the size given is counted, a measured one is not";
}

// After a cure the object goes through another pass, and the closing Ok line comes from that one.
// The infected counter stays at 1 because the second pass finds nothing, and the result joins the
// find of the first pass with the cure.
TEST_F(ScanTaskTest, CuredObjectIsScannedAgain) {
  task->settings.infectedAction = ActionBits::Cure;
  std::string path = write("virus.com", "head " + knownVirus + " tail");
  logScanned = 1;
  EXPECT_EQ(scan(path), scanInfected | scanCured);
  EXPECT_EQ(takeLines(), (Lines{path + " infected with Test.Known", path + " - cured!", path + " - Ok"}));
  // The cure overwrites the find with dots of the same length, so the text before and after it
  // keeps its place and the file its size.
  EXPECT_EQ(readWholeFile(path), "head " + std::string(knownVirus.size(), '.') + " tail");
  EXPECT_EQ(stat(kStatCured), 1u);
  EXPECT_EQ(stat(kStatInfected), 1u);
  EXPECT_EQ(task->currentStat.infectedLeft, 0u);
  EXPECT_EQ(actionOwner, nullptr) << "given back after the pass";
}

TEST_F(ScanTaskTest, EachActionOnAFoundObject) {
  struct Case {
    const char* what;
    std::string data;
    uint32_t infected, incurable, suspicious;
    uint32_t result;
    std::string text;
    bool kept;
    std::string newName;
  };
  // For plain files Move wins over Delete when both are set. An object that cannot be cured takes
  // its action from incurableAction, and so does a modification, even when infectedAction says
  // Delete. The row with Cure and Move shows that an incurable object stays in place although both
  // words ask for a move.
  const Case cases[] = {
      {"report only", knownVirus, 0, 0, 0, scanInfected, "", true, ""},
      {"delete", knownVirus, ActionBits::Delete, 0, 0, scanInfected | scanDeleted, " - deleted!", false, ""},
      {"rename", knownVirus, ActionBits::Rename, 0, 0, scanInfected | scanRenamed, " - renamed!", false,
       "virus.#xe"},
      {"move", knownVirus, ActionBits::Move, 0, 0, scanInfected | scanMoved, " - moved!", false,
       "../quarantine/virus.exe"},
      {"move before delete", knownVirus, ActionBits::Move | ActionBits::Delete, 0, 0,
       scanInfected | scanMoved, " - moved!", false, "../quarantine/virus.exe"},
      {"cure, incurable: the incurable word", incurableVirus, ActionBits::Cure, ActionBits::Delete, 0,
       scanInfected | scanIncurable | scanDeleted, " - deleted!", false, ""},
      {"cure and move never moves an incurable", incurableVirus, ActionBits::Cure | ActionBits::Move,
       ActionBits::Move, 0, scanInfected | scanIncurable, "", true, ""},
      {"a modification takes the incurable word", modifiedVirus, ActionBits::Delete, ActionBits::Rename, 0,
       scanModification | scanRenamed, " - renamed!", false, "virus.#xe"},
      {"suspicious", suspiciousCode, ActionBits::Delete, 0, ActionBits::Delete,
       scanSuspicious | scanDeleted, " - deleted!", false, ""},
  };
  for (const Case& c : cases) {
    newTask();
    task->settings.infectedAction = c.infected;
    task->settings.incurableAction = c.incurable;
    task->settings.suspiciousAction = c.suspicious;
    std::string path = write("virus.exe", "MZ " + c.data);
    // Targets left by earlier rows are removed, since an existing one would make the rename or
    // move choose another name and the content check below would read the wrong file.
    unlink(dir_.path("quarantine/virus.exe").c_str());
    unlink(treePath("virus.#xe").c_str());
    EXPECT_EQ(scan(path), c.result) << c.what;
    Lines lines = takeLines();
    ASSERT_FALSE(lines.empty()) << c.what;
    // The find prints one line and a completed action a second one. scanIncurable adds no line of
    // its own, so an incurable object that is left alone prints just the find.
    EXPECT_EQ(lines.size(), c.text.empty() ? 1u : 2u) << c.what;
    if (!c.text.empty()) {
      EXPECT_EQ(lines.back(), path + c.text) << c.what;
    }
    EXPECT_EQ(exists(path), c.kept) << c.what;
    if (!c.newName.empty()) {
      // newName is relative to the tree, and the quarantine lies beside it, hence the "../" in the
      // move rows.
      EXPECT_EQ(readWholeFile(treePath(c.newName)), "MZ " + c.data) << c.what;
    }
    // A renamed object still counts as left, because it stays in the tree under another name; a
    // deleted or moved one does not.
    bool left = !(c.result & (scanDeleted | scanMoved)) && (c.result & (scanInfected | scanModification));
    EXPECT_EQ(task->currentStat.infectedLeft, left ? 1u : 0u) << c.what;
    EXPECT_EQ(actionOwner, nullptr) << c.what;
  }
}

TEST_F(ScanTaskTest, FailedMoveFallsBackToDelete) {
  // The quarantine cannot be made below a file.
  write("plain", "x");
  copyPath(moveFilesTo, treePath("plain/quarantine").c_str());
  // With both bits set the failed move is followed by the delete, and the result carries no write
  // error. With Move alone the error is reported and the object stays, so the counter ends at 1
  // over the two scans.
  task->settings.infectedAction = ActionBits::Move | ActionBits::Delete;
  std::string path = write("virus.com", knownVirus);
  EXPECT_EQ(scan(path), scanInfected | scanDeleted);
  EXPECT_FALSE(exists(path));
  task->settings.infectedAction = ActionBits::Move;
  path = write("virus.com", knownVirus);
  EXPECT_EQ(scan(path), scanInfected | scanWriteError);
  EXPECT_TRUE(exists(path));
  EXPECT_EQ(takeLines().back(), path + " - write error!");
  EXPECT_EQ(stat(kStatWriteErrors), 1u);
}

// A refusal changes neither the find nor the file. The count of 1 shows that approval was asked
// for, and not repeated after the refusal.
TEST_F(ScanTaskTest, RefusedApprovalTakesNoAction) {
  refuse() = true;
  task->settings.infectedAction = ActionBits::Delete;
  std::string path = write("virus.com", knownVirus);
  EXPECT_EQ(scan(path), scanInfected);
  EXPECT_TRUE(exists(path));
  EXPECT_EQ(approvals(), 1);
}

TEST_F(ScanTaskTest, RenamePatternOverTheExtension) {
  struct Case {
    const char* pattern;
    const char* name;
    const char* renamed;
  };
  const Case cases[] = {
      {"#??", "virus.exe", "virus.#xe"}, {"#??", "readme", "readme.#"}, {"#??", "a.b/c", "a.b/c.#"},
      {"VIR", "x.e", "x.VIR"},           {"?#?", "x.e", "x.e#"},
  };
  dir_.makeDir("tree/a.b");
  task->settings.infectedAction = ActionBits::Rename;
  for (const Case& c : cases) {
    strcpy(renameFilesTo, c.pattern);
    std::string path = write(c.name, knownVirus);
    EXPECT_EQ(scan(path), scanInfected | scanRenamed) << c.name;
    EXPECT_TRUE(exists(treePath(c.renamed))) << c.name << " -> " << c.renamed;
    unlink(treePath(c.renamed).c_str());
  }
  // An existing target is not overwritten: the renamed file takes a free name.
  strcpy(renameFilesTo, "#??");
  write("virus.#xe", "earlier");
  std::string path = write("virus.exe", knownVirus);
  EXPECT_EQ(scan(path), scanInfected | scanRenamed);
  EXPECT_EQ(readWholeFile(treePath("virus.#xe")), "earlier");
  // The free name is made by putting "__0" before the extension, and the pattern's result is
  // otherwise kept.
  EXPECT_EQ(readWholeFile(treePath("virus__0.#xe")), knownVirus);
}

TEST_F(ScanTaskTest, QuarantineKeepsEarlierFilesAndTheOriginalOnFailure) {
  task->settings.infectedAction = ActionBits::Move;
  dir_.makeDir("quarantine");
  std::string quarantined = dir_.writeFile("quarantine/virus.com", "earlier");
  std::string path = write("virus.com", knownVirus);
  // Mode 04755 is set-user-ID plus 0755. The quarantine copy must keep the 0755 and lose the
  // 04000.
  chmod(path.c_str(), 04755);
  EXPECT_EQ(scan(path), scanInfected | scanMoved);
  EXPECT_EQ(readWholeFile(quarantined), "earlier");
  std::string second = dir_.path("quarantine/virus__0.com");
  EXPECT_EQ(readWholeFile(second), knownVirus);
  struct stat info;
  // The :: picks the system call; the plain name stat is used in these tests to read a counter.
  ASSERT_EQ(::stat(second.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0755u) << "the permission bits, without set-user-ID";
  EXPECT_FALSE(exists(path));

  // A name that points elsewhere is not written through: the copy fails and
  // the original stays.
  std::string elsewhere = dir_.path("elsewhere");
  unlink(quarantined.c_str());
  // The link leads to a name that does not exist. An open that followed it would create that file,
  // so the later check that elsewhere is still missing proves the link was not followed.
  ASSERT_EQ(symlink(elsewhere.c_str(), quarantined.c_str()), 0);
  path = write("virus.com", knownVirus);
  EXPECT_EQ(scan(path), scanInfected | scanWriteError);
  EXPECT_EQ(readWholeFile(path), knownVirus);
  EXPECT_FALSE(exists(elsewhere));
}

// For every action the name leads to another file by the time the action starts. The task must
// notice that it no longer has the scanned object, report a write error, and leave both the link
// and the file behind it alone.
TEST_F(ScanTaskTest, ObjectSwappedForALinkAfterTheScanIsNotTouched) {
  const uint32_t actions[] = {ActionBits::Delete, ActionBits::Rename, ActionBits::Move};
  std::string victim = dir_.writeFile("victim", "precious");
  for (uint32_t action : actions) {
    newTask();
    task->settings.infectedAction = action;
    std::string path = write("virus.com", knownVirus);
    // The hook runs after the find and before the action. It holds path by reference, which lives
    // for one turn of the loop only, so it has to be set anew before each scan.
    beforeAction() = [&] {
      unlink(path.c_str());
      ASSERT_EQ(symlink(victim.c_str(), path.c_str()), 0);
    };
    EXPECT_EQ(scan(path), scanInfected | scanWriteError) << action;
    EXPECT_EQ(readWholeFile(victim), "precious") << action;
    struct stat info;
    // lstat looks at the link itself; stat would follow it and describe the victim file.
    ASSERT_EQ(lstat(path.c_str(), &info), 0) << action;
    EXPECT_TRUE(S_ISLNK(info.st_mode)) << action << ": the link is left";
    EXPECT_FALSE(exists(dir_.path("quarantine/virus.com"))) << action;
    // The link is removed so that the next turn's write does not meet a name that leads to the
    // victim file.
    unlink(path.c_str());
  }
}

TEST_F(ScanTaskTest, SkippedObjectsAndTheirCounts) {
  dir_.makeDir("tree/sub");
  write("empty", "");
  std::string target = write("target", knownVirus);
  std::string link = treePath("link");
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  struct Case {
    std::string path;
    std::string text;
    uint32_t flags;
  };
  // An empty file prints its reason but sets no skip flag and is not counted as skipped. A missing
  // one raises the read errors instead, and its line carries the system's error text.
  const Case cases[] = {
      {treePath("sub"), " - is a directory, skipped", kSkipNotRegular},
      {link, " - is a link, skipped", kSkipLink},
      {treePath("empty"), " - the size of the file is equal to zero, skipped", 0},
      {treePath("missing"), " - cannot get file " + treePath("missing") + " attributes with error: No such file or directory", kSkipUnreadable},
  };
  for (const Case& c : cases) {
    // One task serves all the rows and its counters keep growing, so each row compares against the
    // values read just before its scan.
    uint32_t skipped = stat(kStatSkipped);
    uint32_t readErrors = stat(kStatReadErrors);
    EXPECT_EQ(scan(c.path), 0u) << c.path;
    EXPECT_EQ(takeLines(), Lines{c.path + c.text}) << c.path;
    EXPECT_EQ(task->skipFlags, c.flags) << c.path;
    // A name that leads nowhere counts as a read error, not as a skip.
    const bool unreadable = c.flags == kSkipUnreadable;
    EXPECT_EQ(stat(kStatSkipped), skipped + (c.flags != 0 && !unreadable ? 1 : 0)) << c.path;
    EXPECT_EQ(stat(kStatReadErrors), readErrors + (unreadable ? 1 : 0)) << c.path;
  }
  // The same link that was skipped above is now scanned through to its target, which holds the
  // find.
  followLinks = 1;
  EXPECT_EQ(scan(link), scanInfected) << "a followed link is scanned";
}

TEST_F(ScanTaskTest, ObjectNamesAreRecoded) {
  logScanned = 1;
  // The escape \x07 ends before the "n", which is not a hexadecimal digit, so the name contains a
  // single control byte. It is printed as "_" by default, as "=07" in quoted-printable mode, and
  // unchanged once recoding is off.
  std::string path = write("bell\x07name", "clean");
  scan(path);
  EXPECT_EQ(takeLines(), Lines{treePath("bell_name") + " - Ok"});
  recodeMode = kRecodeQuotedPrintable;
  scan(path);
  EXPECT_EQ(takeLines(), Lines{treePath("bell=07name") + " - Ok"});
  recodeNonprintable = 0;
  scan(path);
  EXPECT_EQ(takeLines(), Lines{path + " - Ok"});
}

TEST_F(ScanTaskTest, InMemoryObjectByName) {
  task->settings.infectedAction = ActionBits::Cure;
  const char* name = createMemoryFileFromBuffer(("x" + knownVirus).data(), uint32_t(knownVirus.size() + 1), "part.bin");
  ASSERT_NE(name, nullptr);
  // The last pass's bits, with the cure of an earlier one.
  EXPECT_EQ(task->scanNamedObject(name, 0), scanCured);
  uint32_t size = 0;
  uint8_t* data = getMemoryFileData(&size, "part.bin");
  ASSERT_NE(data, nullptr);
  // The cure works on the in-memory data: the leading "x" stays and the find becomes dots of the
  // same length.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data), size), "x" + std::string(knownVirus.size(), '.'));
  task->settings.infectedAction = ActionBits::Delete;
  // Delete applies to in-memory files as well, and the file must then be gone from the store.
  createMemoryFileFromBuffer(knownVirus.data(), uint32_t(knownVirus.size()), "second.bin");
  EXPECT_EQ(task->scanNamedObject("second.bin", 0), scanInfected | scanDeleted);
  EXPECT_FALSE(memoryFileExists("second.bin"));
}

TEST_F(ScanTaskTest, StoppingProcessEndsTheScanAndTheWaitForASlot) {
  std::string path = write("virus.com", knownVirus);
  logScanned = 1;
  // A stop or time-out that came before the object: with a slot free or
  // every slot busy, nothing is scanned and the stop is kept for the
  // process's own loops.
  for (volatile sig_atomic_t* flag : {&processStopFlag, &scanTimedOutFlag}) {
    for (int busy : {0, 1}) {
      newTask();
      slot->busy = busy;
      *flag = 1;
      EXPECT_EQ(scan(path), 0u) << (flag == &processStopFlag ? "stop" : "time-out") << ", busy " << busy;
      // The task records the stop for itself and leaves the global flag at 1, since the process's
      // other loops still have to see it.
      EXPECT_EQ(task->stopped, 1u);
      EXPECT_EQ(*flag, 1);
      EXPECT_EQ(takeLines(), Lines{});
      EXPECT_EQ(stat(kStatScanned), 0u);
      slot->busy = 0;
      *flag = 0;
    }
  }
  logScanned = 0;
  // A time-out between passes ends the object's line with its message.
  newTask();
  task->settings.infectedAction = ActionBits::Cure;
  beforeAction() = nullptr;
  // The hook raises the time-out while it approves the cure, so the flag appears in the middle of
  // the object. The cure is still completed; the pass that would follow is not made, and the
  // timeout line takes its place.
  hostQueryHooks.approveAction = [](HostTaskContext* who, uint32_t) {
    scanTimedOutFlag = 1;
    actionOwner = who;
    return 1;
  };
  EXPECT_EQ(scan(path), scanInfected | scanCured);
  EXPECT_EQ(takeLines().back(), path + " - timeout!");
  // The right to act must be given back on this early way out as well.
  EXPECT_EQ(actionOwner, nullptr);
}

TEST_F(ScanTaskTest, EndingTaskGivesTheRightToActBack) {
  actionOwner = task.get();
  // Destroying the task clears actionOwner, but only if it points to that task. Otherwise the
  // pointer would outlive the object it names, or, as the second half checks, another task would
  // lose its right.
  task.reset();
  EXPECT_EQ(actionOwner, nullptr);
  ScanTask other(nullptr, 0, kStackBudget);
  actionOwner = &other;
  newTask();
  task.reset();
  EXPECT_EQ(actionOwner, &other) << "another task's right stays";
  actionOwner = nullptr;
}

}  // namespace

namespace {

TEST_F(ScanTaskTest, PackedFilesAndTheUnpackMarks) {
  std::string path = write("packed.bin", testPacked("MZ " + knownVirus));
  // With logPacked the line of a find inside a packed file begins with ">". Unlike a container,
  // the packed file adds no scanContainer bit and no entry name to the path.
  logPacked = 1;
  EXPECT_EQ(scan(path), scanInfected);
  EXPECT_EQ(takeLines(), std::vector<std::string>{">" + path + " infected with Test.Known"});
  task->settings.checkPackedFiles = 0;
  EXPECT_EQ(scan(path), 0u) << "packed files not looked into";
}

TEST_F(ScanTaskTest, ProcessTagBeginsEveryObjectLine) {
  // The tag is put directly in front of the path, so the space that separates them has to be part
  // of the tag.
  scanTaskHooks.formatProcessTag = [](char* buffer) { strcpy(buffer, "10.0.0.1 [42] "); };
  logScanned = 1;
  std::string path = write("clean.txt", "clean");
  scan(path);
  EXPECT_EQ(takeLines(), std::vector<std::string>{"10.0.0.1 [42] " + path + " - Ok"});
}

}  // namespace

namespace {

TEST_F(ScanTaskTest, ContentTestReadsInMemoryFilesOnceTheEngineRuns) {
  // These names exist only in the in-memory store, so an answer that depends on their content
  // shows that the store was read. The "MZ" start counts as scannable and plain words do not.
  ASSERT_NE(createMemoryFileFromBuffer("MZ code", 7, "code"), nullptr);
  ASSERT_NE(createMemoryFileFromBuffer("plain words", 11, "words"), nullptr);
  EXPECT_EQ(isScannableType("code", 7, nullptr, 0), 1);
  EXPECT_EQ(isScannableType("words", 11, nullptr, 0), 0) << "read, not taken as unreadable";
  // The same words in a file on disk must give the same answer, so the two ways of reading agree.
  std::string disk = write("words.txt", "plain words");
  EXPECT_EQ(isScannableType(disk.c_str(), 11, nullptr, 0), 0);
}

}  // namespace
