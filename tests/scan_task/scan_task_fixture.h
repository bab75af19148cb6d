// The fixture of the scan-task tests: the built engine started through the
// core's start-up with a base of known, modification, suspicious and
// incurable records, a scan task with the daemon's action words under test,
// an approveAction hook that takes actionOwner, and the globals the task
// reads (log switches, limits, quarantine, rename pattern) put back
// afterwards.
#ifndef VEXOR_TESTS_SCAN_TASK_SCAN_TASK_FIXTURE_H
#define VEXOR_TESTS_SCAN_TASK_SCAN_TASK_FIXTURE_H

#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "archive_builder.h"
#include "config_keys.h"
#include "engine_fixture.h"
#include "file_io.h"
#include "scan_task.h"
#include "settings_globals.h"

// These texts are both the signatures compiled into the test base and the bodies that tests put
// into files, so the two sides cannot drift apart. Each one leads to a different kind of verdict.
const std::string knownVirus = "KNOWN-VIRUS-BODY";
const std::string modifiedVirus = "MODIFIED-VIRUS-BODY";
const std::string suspiciousCode = "SUSPICIOUS-CODE-BODY";
const std::string incurableVirus = "INCURABLE-VIRUS-BODY";

class ScanTaskTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // The capture has to follow the base set-up and precede the first assignment below; any later
    // and the restore would put back this fixture's own values.
    saved_ = Globals::capture();
    slot = startSlotZero();
    ASSERT_NE(slot, nullptr);
    dir_.makeDir("bases");
    std::string base = compileBase("bases/test.vdb",
                                   signature("Test.Known", knownVirus) +
                                       signature("Test.Modified", modifiedVirus, "fill=2e", "modification") +
                                       signature("Test.Suspicious", suspiciousCode, "incurable", "suspicious") +
                                       signature("Test.Incurable", incurableVirus, "incurable"));
    setMasks({base});
    // One record for each signature above; the count has to change when a signature is added.
    ASSERT_EQ(loadVirusBases(slot, &hostArgument), 4u);
    // Drops the lines printed so far, so that a test's first takeLines() returns only what its own
    // scans wrote.
    takeLines();
    logScanned = logPacked = logArchived = 0;
    logInfected = 1;
    maxArchiveLevel = 0;
    maxFileSizeToExtract = maxCompressionRatio = compressionCheckThreshold = kNoLimit;
    enableDeleteArchiveAction = stopOnFirstInfected = 0;
    followLinks = 0;
    recodeNonprintable = 1;
    recodeMode = kRecodeReplace;
    recodeChar = '_';
    actionsRequested = 0;
    actionOwner = nullptr;
    processStopFlag = scanTimedOutFlag = 0;
    scanTaskHooks = {nullptr};
    strcpy(renameFilesTo, "#??");
    // Only the path is set here; the set-up makes no such directory.
    copyPath(moveFilesTo, dir_.path("quarantine").c_str());
    hostQueryHooks.approveAction = approve;
    // The three hook values are static and outlive a test. Clearing beforeAction also drops a
    // function that may hold references to the previous test's locals.
    approvals() = 0;
    refuse() = false;
    beforeAction() = nullptr;
    newTask();
    dir_.makeDir("tree");
  }

  void TearDown() override {
    // The task is destroyed first, while the globals and the engine are still in the state it ran
    // with.
    task.reset();
    saved_.restore();
    EngineTest::TearDown();
  }

  // A fresh task with the settings every test starts from: heuristics on,
  // archives and mail looked into, every file scanned, report only.
  void newTask() {
    // The new task is built before reset() deletes the old one, so for a moment both exist.
    task.reset(new ScanTask(nullptr, 0, kStackBudget));
    ASSERT_NE(task, nullptr);
    VexorMainSettings& s = task->settings;
    s.heuristicAnalysis = 1;
    s.checkArchives = s.checkMailFiles = s.checkPackedFiles = 1;
    s.fileSelection = FileSelection::All;
    s.archiveAction = s.mailAction = s.containerAction = 0;
    s.infectedAction = s.incurableAction = s.suspiciousAction = 0;
    s.priority = 50;
  }

  std::string write(const std::string& name, const std::string& data) { return dir_.writeFile("tree/" + name, data); }
  std::string treePath(const std::string& name) { return dir_.path("tree/" + name); }
  // lstat looks at the name itself, so a link whose target is gone still counts as existing.
  static bool exists(const std::string& path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
  }

  uint32_t scan(const std::string& path, uint32_t size = 0) { return task->scanFile(path.c_str(), size); }
  // Within the fixture and its tests this name hides the system call, which has to be written
  // ::stat there.
  uint32_t stat(StatCounter counter) { return task->currentStat.counts[counter]; }

  // The approval hook is a plain function without a fixture pointer, so what it shares with a test
  // has to be static. Keeping it inside functions lets the header do without separate definitions.
  static int& approvals() {
    static int count;
    return count;
  }
  static bool& refuse() {
    static bool value;
    return value;
  }
  // Runs when the task asks to act (not for the engine's cure question).
  static std::function<void()>& beforeAction() {
    static std::function<void()> hook;
    return hook;
  }

  EngineSlot* slot = nullptr;
  std::unique_ptr<ScanTask> task;

 private:
  // Counts the question before deciding, so refused requests are in approvals() too. A refusal
  // returns 0 and leaves actionOwner alone; otherwise beforeAction runs first, and the owner is
  // set only after it, which lets a test change the file between the verdict and the action.
  static int approve(HostTaskContext* who, uint32_t flags) {
    ++approvals();
    if (refuse()) return 0;
    if (flags != 1 && beforeAction()) beforeAction()();
    actionOwner = who;
    return 1;
  }

  // The position in this list is the index into Globals::words. A word added here needs the array
  // size and both loop bounds, now 15, raised with it.
  static std::vector<uint32_t*> wordGlobals() {
    return {&logScanned, &logPacked, &logArchived, &logInfected, &maxArchiveLevel, &maxFileSizeToExtract,
            &maxCompressionRatio, &compressionCheckThreshold, &enableDeleteArchiveAction, &stopOnFirstInfected,
            &followLinks, &recodeNonprintable, &recodeMode, &actionsRequested, &logToFile};
  }
  struct Globals {
    uint32_t words[15];
    char recode;
    char move[kPathSize];
    char rename[kRenamePatternSize];
    HeaderFileServices header;
    ScanTaskHooks hooks;
    static Globals capture() {
      Globals g;
      for (size_t i = 0; i < 15; ++i) g.words[i] = *wordGlobals()[i];
      g.recode = recodeChar;
      // The whole buffer is copied, not just the string, so the restore is exact whatever follows
      // the terminating zero.
      memcpy(g.move, moveFilesTo, sizeof g.move);
      memcpy(g.rename, renameFilesTo, sizeof g.rename);
      g.header = headerFileServices;
      g.hooks = scanTaskHooks;
      return g;
    }
    // The owner and the two stop flags are cleared rather than put back, so a test that stopped or
    // timed out a scan does not stop the next one.
    void restore() {
      for (size_t i = 0; i < 15; ++i) *wordGlobals()[i] = words[i];
      recodeChar = recode;
      memcpy(moveFilesTo, move, sizeof move);
      memcpy(renameFilesTo, rename, sizeof rename);
      headerFileServices = header;
      scanTaskHooks = hooks;
      actionOwner = nullptr;
      processStopFlag = scanTimedOutFlag = 0;
    }
  };
  Globals saved_;
};

#endif
