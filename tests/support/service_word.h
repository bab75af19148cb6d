// The next argument of a test host service's variable argument list: the
// engine passes every argument as one 32-bit word. Header only.
#ifndef VEXOR_TESTS_SERVICE_WORD_H
#define VEXOR_TESTS_SERVICE_WORD_H

#include <stdarg.h>
#include <stdint.h>

inline uint32_t nextWord(va_list* args) { return va_arg(*args, uint32_t); }

#endif  // VEXOR_TESTS_SERVICE_WORD_H
