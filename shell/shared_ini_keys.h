// The configuration keys both programs read, with their core handlers, in
// the order of the daemon's table: the INI reader looks a key up here first
// and then in the program's own key table (ConfigProgram::keyTable), so each
// program's table holds only its own keys.
#ifndef VEXOR_SHELL_SHARED_INI_KEYS_H
#define VEXOR_SHELL_SHARED_INI_KEYS_H

#include "config_reader.h"

// Ended by a row without a key.
extern const IniKey sharedIniKeys[];

#endif
