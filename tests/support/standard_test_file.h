// The standard anti-virus test file, which the build's default base knows
// as EICAR-Test-File: the one copy every test that scans it takes.
#ifndef VEXOR_TESTS_STANDARD_TEST_FILE_H
#define VEXOR_TESTS_STANDARD_TEST_FILE_H

#include <string>

// Its 68 bytes.
std::string standardTestFile();

#endif  // VEXOR_TESTS_STANDARD_TEST_FILE_H
