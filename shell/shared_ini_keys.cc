/*
 * Binds key names to the functions that parse their values and, for on/off keys, to those that
 * write them back as text. Many handlers are templates instantiated with the address of a global
 * or with a pointer to a settings field, so the target is fixed at compile time. A global's
 * handler has its variable built in, whereas a field pointer names no object, so the settings
 * object has to be supplied at run time through currentSettings. A search walks the rows until the
 * one with a null key, which must therefore stay last. Its header's extern declaration gives the
 * const table external linkage.
 */
#include "shared_ini_keys.h"

#include "config_keys.h"
#include "file_io.h"
#include "log.h"
#include "settings.h"
#include "settings_globals.h"
#include "text_video.h"

namespace {

// Stands in the fifth column of the keys that take a list of values: FilesTypes, UserMasks,
// ExcludePaths, VirusBase, Interfaces and Socket; the other keys have 2 there. ExcludePaths is
// also the one key with 0 instead of 2 in the fourth column. The constant is a byte, so
// kOpenTokenCount has to lie within 0-255: a larger value would be reduced modulo 256 here, 258
// becoming 2 and so equal to the entry of a single-value key. When adding an on/off row, give the
// parser and the formatter the same variable or field, or the value written back would be another
// key's.
const uint8_t kOpen = kOpenTokenCount;

}  // namespace

// Rows are found by their whole key; the order is the daemon's table's.
const IniKey sharedIniKeys[] = {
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
    {nullptr, nullptr, nullptr, 0, 0, 0},
};
