#include "daemon_config.h"

#include "command_options.h"
#include "config_keys.h"
#include "file_io.h"
#include "log.h"
#include "settings.h"
#include "settings_globals.h"

namespace {

const uint8_t kOpen = kOpenTokenCount;

}  // namespace

// Rows are found by their whole key, so their order only decides the row
// of a key written twice; it follows the scanner's table, which repeats the
// rows up to RecodeChar.
const IniKey iniKeyTable[] = {
    {"FilesTypes", parseFilesTypesKey, nullptr, 2, kOpen, 0},
    {"UserMasks", parseUserMasksKey, nullptr, 2, kOpen, 0},
    {"ScanFiles", parseScanFilesKey, nullptr, 2, 2, 0},
    {"HeuristicAnalysis", parseSettingsSwitchKey<&VexorMainSettings::heuristicAnalysis>,
     formatSettingsSwitchKey<&VexorMainSettings::heuristicAnalysis>, 2, 2, 0},
    {"CheckPackedFiles", parseSettingsSwitchKey<&VexorMainSettings::checkPackedFiles>,
     formatSettingsSwitchKey<&VexorMainSettings::checkPackedFiles>, 2, 2, 0},
    {"CheckArchives", parseSettingsSwitchKey<&VexorMainSettings::checkArchives>,
     formatSettingsSwitchKey<&VexorMainSettings::checkArchives>, 2, 2, 0},
    {"CheckEMailFiles", parseSettingsSwitchKey<&VexorMainSettings::checkMailFiles>,
     formatSettingsSwitchKey<&VexorMainSettings::checkMailFiles>, 2, 2, 0},
    {"RenameFilesTo", parseRenameFilesToKey, nullptr, 2, 2, 0},
    {"MoveFilesTo", parsePathKey<moveFilesTo>, nullptr, 2, 2, 0},
    {"ExcludePaths", parseExcludePathsKey, nullptr, 0, kOpen, 0},
    {"VirusBase", parseVirusBaseKey, nullptr, 2, kOpen, 0},
    {"LogToFile", parseSwitchKey<&logToFile>, formatSwitchKey<&logToFile>, 2, 2, 0},
    {"OverwriteLog", parseSwitchKey<&overwriteLog>, formatSwitchKey<&overwriteLog>, 2, 2, 0},
    {"LogScanned", parseSwitchKey<&logScanned>, formatSwitchKey<&logScanned>, 2, 2, 0},
    {"LogPacked", parseSwitchKey<&logPacked>, formatSwitchKey<&logPacked>, 2, 2, 0},
    {"LogArchived", parseSwitchKey<&logArchived>, formatSwitchKey<&logArchived>, 2, 2, 0},
    {"LogFileName", parseLogFileNameKey, nullptr, 2, 2, 0},
    {"LogEncoding", parseWordKey<logEncodingWords, &logEncoding>, nullptr, 2, 2, 0},
    {"LngFileName", parsePathKey<lngFileName>, nullptr, 2, 2, 0},
    {"TempPath", parseTempPathKey, nullptr, 2, 2, 0},
    {"MaxFileSizeToExtract", parseMaxFileSizeToExtractKey, nullptr, 2, 2, 0},
    {"ShowProgressBar", parseShowProgressBarKey, nullptr, 2, 2, 0},
    {"ProgressBar", parseProgressBarKey, nullptr, 2, 2, 0},
    {"ProgressBarColor", parseProgressBarColorKey, nullptr, 2, 2, 0},
    {"ScanPriority", parseScanPriorityKey, nullptr, 2, 2, 0},
    {"EnginePath", parsePathKey<enginePath>, nullptr, 2, 2, 0},
    {"UseDiskForSwap", parseSwitchKey<&useDiskForSwap>, formatSwitchKey<&useDiskForSwap>, 2, 2, 0},
    {"UseMaxMemory", parseUseMaxMemoryKey, nullptr, 2, 2, 0},
    {"LimitLog", parseSwitchKey<&limitLog>, formatSwitchKey<&limitLog>, 2, 2, 0},
    {"MaxLogSize", parseMaxLogSizeKey, nullptr, 2, 2, 0},
    {"OutputMode", parseOutputModeKey, nullptr, 2, 2, 0},
    {"Interfaces", parseInterfacesKey, nullptr, 2, kOpen, 0},
    {"User", parsePathKey<userName>, nullptr, 2, 2, 0},
    {"UserID", parseUserIdKey, nullptr, 2, 2, 0},
    {"GroupID", parseGroupIdKey, nullptr, 2, 2, 0},
    {"SocketMode", parseSocketModeKey, nullptr, 2, 2, 0},
    {"ErrorLevel", parseWordKey<errorLevelWords, &errorLevel>, nullptr, 2, 2, 0},
    {"DaemonPort", parseDaemonPortKey, nullptr, 2, 2, 0},
    {"SocketTimeout", parseSocketTimeoutKey, nullptr, 2, 2, 0},
    {"FileTimeout", parseFileTimeoutKey, nullptr, 2, 2, 0},
    {"FollowLinks", parseSwitchKey<&followLinks>, formatSwitchKey<&followLinks>, 2, 2, 0},
    {"SocketReuseAddr", parseSwitchKey<&socketReuseAddr>, formatSwitchKey<&socketReuseAddr>, 2, 2, 0},
    {"PidFile", parsePathKey<pidFile>, nullptr, 2, 2, 0},
    {"SocketFile", parseSocketFileKey, nullptr, 2, 2, 0},
    {"Socket", parseSocketKey, nullptr, 2, kOpen, 0},
    {"MaxArchiveLevel", parseMaxArchiveLevelKey, nullptr, 2, 2, 0},
    {"UpdatePath", parseIgnoredKey, nullptr, 2, 2, 0},
    {"BusyFile", parsePathKey<busyFile>, nullptr, 2, 2, 0},
    {"MaxChildren", parseMaxChildrenKey, nullptr, 2, 2, 0},
    {"LogTime", parseSwitchKey<&logTime>, formatSwitchKey<&logTime>, 2, 2, 0},
    {"SyslogFacility", parseWordKey<syslogFacilityWords, &syslogFacility>, nullptr, 2, 2, 0},
    {"SyslogPriority", parseWordKey<syslogPriorityWords, &syslogPriority>, nullptr, 2, 2, 0},
    {"LogInfo", parseSwitchKey<&logInfo>, formatSwitchKey<&logInfo>, 2, 2, 0},
    {"LogStatistics", parseSwitchKey<&logStatistics>, formatSwitchKey<&logStatistics>, 2, 2, 0},
    {"MaxCompressionRatio", parseMaxCompressionRatioKey, nullptr, 2, 2, 0},
    {"CompressionCheckThreshold", parseCompressionCheckThresholdKey, nullptr, 2, 2, 0},
    {"AlertPath", parsePathKey<alertPath>, nullptr, 2, 2, 0},
    {"EnableDeleteArchiveAction", parseSwitchKey<&enableDeleteArchiveAction>,
     formatSwitchKey<&enableDeleteArchiveAction>, 2, 2, 0},
    {"RecodeNonprintable", parseSwitchKey<&recodeNonprintable>, formatSwitchKey<&recodeNonprintable>, 2, 2, 0},
    {"RecodeMode", parseWordKey<recodeModeWords, &recodeMode>, nullptr, 2, 2, 0},
    {"RecodeChar", parseRecodeCharKey, nullptr, 2, 2, 0},
    // The daemon's own keys.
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

// The condition lines have no hooks yet: until the condition language is
// linked in, such a line is looked up as a key and reported as a bad line.
const ConfigProgram daemonConfigProgram = {
    "[Daemon]", iniKeyTable, optionTable, kReportDaemon, setDefaultSettings, nullptr, nullptr, nullptr,
};
