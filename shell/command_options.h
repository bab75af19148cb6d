// The option handlers that both programs' option tables share.
//
// Each gets the argument without its '-' and that text's length (the option
// parser of config_reader.h has matched the row and checked the maximum
// length) and returns 0 when it accepts the argument, -1 when it is invalid;
// an invalid argument changes nothing. Plain words: start-up only, and a
// forked child has its own copy.
#ifndef VEXOR_SHELL_COMMAND_OPTIONS_H
#define VEXOR_SHELL_COMMAND_OPTIONS_H

#include <stdint.h>

// Set by "-?" and "-help": the program prints its usage text and stops.
extern uint32_t helpRequest;

// "ini=<path>" (at least two characters after "ini=" to be valid): the path
// into iniPath. The file was already chosen by the pre-scan of initSettings.
int parseIniOption(const char* argument, uint32_t length);
// "LNG=<path>" (at least one character after "LNG="): the language file.
int parseLanguageOption(const char* argument, uint32_t length);
// "DBG" sets debugLevel to -1, "DBG:<n>" to n (an unsigned conversion that
// stops at the first non-digit; no digits give 0); any other fourth
// character is invalid.
int parseDebugOption(const char* argument, uint32_t length);
// Options that are accepted and change nothing.
int parseAcceptedOption(const char* argument, uint32_t length);
// "?" and "help": helpRequest.
int parseHelpOption(const char* argument, uint32_t length);
// "OT" and "OQ": outputMode Terminal or Quiet.
int parseTerminalOption(const char* argument, uint32_t length);
int parseQuietOption(const char* argument, uint32_t length);
// "FL" and "FL-": followLinks on or off.
int parseFollowLinksOption(const char* argument, uint32_t length);

#endif
