/*
 * Defines the action and log-line globals, whose constant start values are in place before any
 * constructor can capture them.
 */
#include "settings_globals.h"

uint32_t applicationSwitchA = 1;
uint32_t applicationSwitchB = 0;
char moveFilesTo[kPathSize] = "infected";
char renameFilesTo[kRenamePatternSize] = "#??";
uint32_t logScanned = 0;
uint32_t logPacked = 1;
uint32_t logArchived = 1;
uint32_t applicationSpareWord = 0;

VexorMainSettings* currentSettings = nullptr;
