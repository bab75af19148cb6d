/*
 * Supplies the daemon's half of configuration reading as constant data: ini keys, command-line
 * options and one record that joins both tables with the "[Daemon]" section name, the default
 * settings and the condition hooks. Each key row pairs a name with its parser; the on/off switches
 * also carry a formatter bound to the same variable, while the other keys leave that slot null.
 * Both tables end in a row of nulls, so a new entry belongs above it. Initialisers are positional,
 * so their order must follow the struct declarations. The two add hooks append compiled conditions
 * to lists that freeConditions empties before a fresh read.
 */
#include "daemon_config.h"

#include "command_options.h"
#include "conditions.h"
#include "config_keys.h"
#include "file_io.h"
#include "log.h"
#include "settings.h"
#include "settings_globals.h"

namespace {

// Upper token limit of the MissingHeader row, in the column where the other rows hold a number:
// with the lower limit 2 it leaves the length of that line open, whereas 2, 2 asks for exactly two
// tokens and FilterRule's 3, 4 for three or four.
const uint8_t kOpen = kOpenTokenCount;

}  // namespace

// The daemon's own keys, behind the keys both programs read (sharedIniKeys).
const IniKey iniKeyTable[] = {
    {"FilterRule", parseFilterRuleKey, nullptr, 3, 4, 0},
    {"ScanEncodedHeaders", parseSwitchKey<&scanEncodedHeaders>, formatSwitchKey<&scanEncodedHeaders>, 2, 2, 0},
    {"MissingHeader", parseMissingHeaderKey, nullptr, 2, kOpen, 0},
    {"FilterParts", parseSwitchKey<&filterParts>, formatSwitchKey<&filterParts>, 2, 2, 0},
    {"DebugFilter", parseSwitchKey<&debugFilter>, formatSwitchKey<&debugFilter>, 2, 2, 0},
    {"DebugConditions", parseSwitchKey<&debugConditions>, formatSwitchKey<&debugConditions>, 2, 2, 0},
    {"DebugMail", parseSwitchKey<&debugMail>, formatSwitchKey<&debugMail>, 2, 2, 0},
    {"RunForeground", parseSwitchKey<&runForeground>, formatSwitchKey<&runForeground>, 2, 2, 0},
    {"StopOnFirstInfected", parseSwitchKey<&stopOnFirstInfected>, formatSwitchKey<&stopOnFirstInfected>, 2, 2, 0},
    {"PreFork", parseSwitchKey<&preFork>, formatSwitchKey<&preFork>, 2, 2, 0},
    {"SocketAccess", parseSocketAccessKey, nullptr, 2, 2, 0},
    {"BackupFilesTo", parsePathKey<backupFilesTo>, nullptr, 2, 2, 0},
    {"LogInfected", parseSwitchKey<&logInfected>, formatSwitchKey<&logInfected>, 2, 2, 0},
    {"LogProcessInfo", parseSwitchKey<&logProcessInfo>, formatSwitchKey<&logProcessInfo>, 2, 2, 0},
    {"ListeningQueue", parseListeningQueueKey, nullptr, 2, 2, 0},
    {nullptr, nullptr, nullptr, 0, 0, 0},
};

// "ST" is compared over 5 characters, so only the whole name matches.
const CommandOption optionTable[] = {
    {4, 65535, "ini=", parseIniOption},
    {4, 65535, "LNG=", parseLanguageOption},
    {3, 255, "DBG", parseDebugOption},
    {3, 3, "OLD", parseAcceptedOption},
    {1, 1, "?", parseHelpOption},
    {4, 4, "help", parseHelpOption},
    {2, 2, "OT", parseTerminalOption},
    {2, 2, "OQ", parseQuietOption},
    {2, 3, "FL", parseFollowLinksOption},
    {5, 5, "ST", parseAcceptedOption},
    {2, 2, "NF", parseAcceptedOption},
    {0, 0, nullptr, nullptr},
};

// Condition lines, in any section, are compiled by the condition language;
// one that does not compile is a bad line.
const ConfigProgram daemonConfigProgram = {
    "[Daemon]",         iniKeyTable,         optionTable,      kReportDaemon,
    setDefaultSettings, addMessageCondition, addPartCondition, freeConditions,
};
