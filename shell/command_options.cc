/*
 * Turns single command-line arguments into global settings and flags, one handler per option.
 * Handlers that store a value from the argument's text test its length or form first, so a refused
 * argument leaves the setting as it was.
 */
#include "command_options.h"

#include <stdlib.h>

#include "config_keys.h"
#include "config_reader.h"
#include "file_io.h"
#include "text_utils.h"
#include "text_video.h"

uint32_t helpRequest = 0;

namespace {

// The length of "ini=" and "LNG=".
const uint32_t kValuePrefixLength = 4;

}  // namespace

int parseIniOption(const char* argument, uint32_t length) {
  if (length < kValuePrefixLength + 2) return -1;
  copyPath(iniPath, argument + kValuePrefixLength);
  return 0;
}

int parseLanguageOption(const char* argument, uint32_t length) {
  if (length < kValuePrefixLength + 1) return -1;
  copyPath(lngFileName, argument + kValuePrefixLength);
  return 0;
}

int parseDebugOption(const char* argument, uint32_t length) {
  if (length == 3) {
    debugLevel = -1;
    return 0;
  }
  // Length 3 has returned above, so this is the fourth character: "DBG:12" passes and "12" is
  // converted from index 4, while "DBGx" is refused.
  if (argument[3] != ':') return -1;
  debugLevel = static_cast<int32_t>(strtoul(argument + 4, nullptr, 10));
  return 0;
}

int parseAcceptedOption(const char* argument, uint32_t length) {
  return 0;
}

int parseHelpOption(const char* argument, uint32_t length) {
  helpRequest = 1;
  return 0;
}

int parseTerminalOption(const char* argument, uint32_t length) {
  outputMode = kOutputTerminal;
  return 0;
}

int parseQuietOption(const char* argument, uint32_t length) {
  outputMode = kOutputQuiet;
  return 0;
}

int parseFollowLinksOption(const char* argument, uint32_t length) {
  return parseSwitchOption(argument, length, &followLinks);
}
