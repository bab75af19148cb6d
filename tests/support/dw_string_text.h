// A DwString as a std::string and back, for the tests of the core's string
// and of the MIME library: texts built and compared as std::string, handed
// to the code as DwString. Header only.
#ifndef VEXOR_TESTS_DW_STRING_TEXT_H
#define VEXOR_TESTS_DW_STRING_TEXT_H

#include <string>

#include "dw_string.h"

inline std::string str(const DwString& s) { return std::string(s.Data(), s.Length()); }

inline DwString dw(const std::string& s) { return DwString(s.data(), s.size()); }

#endif  // VEXOR_TESTS_DW_STRING_TEXT_H
