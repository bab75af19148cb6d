// The daemon's configuration as data for the core's reader: its key table
// of the "[Daemon]" section, its option table and the record that hands them
// to setConfigProgram with its defaults and report wording.
#ifndef VEXOR_DAEMON_DAEMON_CONFIG_H
#define VEXOR_DAEMON_DAEMON_CONFIG_H

#include "config_reader.h"

extern const IniKey iniKeyTable[];
extern const CommandOption optionTable[];

extern const ConfigProgram daemonConfigProgram;

#endif
