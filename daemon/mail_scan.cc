#include "mail_scan.h"

// Until messages are parsed, every mail request is served by the plain-file
// path.
int scanMailFile(const char*, int, int32_t*) { return -1; }
int scanMailData(int, int32_t*, uint32_t, uint32_t, const char*) { return -1; }
