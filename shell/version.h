// The product's version values, shared by the banners, the crash report, the
// language-file check, the engine interface and the daemon's version answer.
// Header only: plain constants, usable from the engine's freestanding build.
#ifndef VEXOR_SHELL_VERSION_H
#define VEXOR_SHELL_VERSION_H

#include <stdint.h>

const unsigned vexorVersionMajor = 4;
const unsigned vexorVersionMinor = 32;
const char vexorVersionBuild[] = "2";
const char vexorBuildDate[] = "2004-11-02";
const char vexorPlatformName[] = "FreeBSD";

// Major times 100 plus minor: the host version handed to the engine, the
// version a language file must carry.
const uint32_t vexorInterfaceVersion = vexorVersionMajor * 100 + vexorVersionMinor;

#endif
