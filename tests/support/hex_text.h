// Bytes as lower-case hex digits with nothing between them: how signature
// lists hold patterns and how tests hand bytes to the helper scripts they
// run.
#ifndef VEXOR_TESTS_HEX_TEXT_H
#define VEXOR_TESTS_HEX_TEXT_H

#include <string>

std::string hexOf(const std::string& bytes);

#endif  // VEXOR_TESTS_HEX_TEXT_H
