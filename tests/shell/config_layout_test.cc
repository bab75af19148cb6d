// The per-scan keys reach their words through member pointers, so they must
// be built in the settings' own layout; these cases run in both layouts.
#include <gtest/gtest.h>

#include "config_keys.h"
#include "settings.h"
#include "settings_globals.h"

namespace {

class SettingsKeyLayout : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = currentSettings;
    currentSettings = &settings_;
  }
  void TearDown() override { currentSettings = saved_; }

  // Every word of the settings but the one named stays at its default.
  void expectOnlyChanged(uint32_t VexorMainSettings::*changed) {
    const VexorMainSettings fresh;
    uint32_t VexorMainSettings::* const words[] = {
        &VexorMainSettings::heuristicAnalysis, &VexorMainSettings::scanSubDirectories,
        &VexorMainSettings::switch5,           &VexorMainSettings::checkArchives,
        &VexorMainSettings::checkPackedFiles,  &VexorMainSettings::checkMailFiles,
#ifndef VEXOR_SCANNER_BUILD
        &VexorMainSettings::useFilters,
#endif
        &VexorMainSettings::fileSelection,     &VexorMainSettings::archiveAction,
        &VexorMainSettings::mailAction,        &VexorMainSettings::priority,
    };
    for (uint32_t VexorMainSettings::*word : words) {
      if (word == changed) continue;
      EXPECT_EQ(settings_.*word, fresh.*word);
    }
  }

  VexorMainSettings settings_;

 private:
  VexorMainSettings* saved_ = nullptr;
};

TEST_F(SettingsKeyLayout, ScanFilesWritesFileSelection) {
  char key[] = "ScanFiles";
  char value[] = "ByMasks";
  char* tokens[] = {key, value};
  EXPECT_EQ(parseScanFilesKey(tokens, 2), 1);
  EXPECT_EQ(settings_.fileSelection, FileSelection::ByMasks);
  expectOnlyChanged(&VexorMainSettings::fileSelection);
}

TEST_F(SettingsKeyLayout, SwitchWritesItsWord) {
  char key[] = "CheckEMailFiles";
  char value[] = "No";
  char* tokens[] = {key, value};
  EXPECT_EQ(parseSettingsSwitchKey<&VexorMainSettings::checkMailFiles>(tokens, 2), 1);
  EXPECT_EQ(settings_.checkMailFiles, 0u);
  expectOnlyChanged(&VexorMainSettings::checkMailFiles);
}

}  // namespace
