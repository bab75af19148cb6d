// The path of a file of the build's engine module directory, for the tests
// that run the built module. Header only: the directory comes from the
// including target's VEXOR_ENGINE_MODULE_DIR.
#ifndef VEXOR_TESTS_MODULE_PATH_H
#define VEXOR_TESTS_MODULE_PATH_H

#include <string>

inline std::string modulePath(const std::string& file) { return std::string(VEXOR_ENGINE_MODULE_DIR "/") + file; }

#endif  // VEXOR_TESTS_MODULE_PATH_H
