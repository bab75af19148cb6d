// Recoding of log text from KOI8-R to windows-1251.
//
// Letters (YO and yo included) and the signs both code pages have keep their
// meaning; the box-drawing and other signs that windows-1251 lacks become
// look-alikes. Bytes below 128 stay. Nothing here allocates or fails.
#ifndef VEXOR_SHELL_KOI8_RECODE_H
#define VEXOR_SHELL_KOI8_RECODE_H

// Copies the NUL-terminated source with its NUL into destination, every byte
// recoded; the two may be the same buffer. Returns destination.
// REQUIRES: destination holds strlen(source) + 1 bytes.
char* recodeKoi8ToWin1251(const char* source, char* destination);

#endif
