// Sets the TZ environment variable for the life of the object and puts the
// old value back afterwards.
#ifndef VEXOR_TESTS_ZONE_SCOPE_H
#define VEXOR_TESTS_ZONE_SCOPE_H

#include <stdlib.h>
#include <time.h>

#include <string>

class ZoneScope {
 public:
  explicit ZoneScope(const char* zone) {
    const char* old = getenv("TZ");
    hadZone_ = old != nullptr;
    if (hadZone_) oldZone_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ZoneScope() {
    if (hadZone_)
      setenv("TZ", oldZone_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  ZoneScope(const ZoneScope&) = delete;
  ZoneScope& operator=(const ZoneScope&) = delete;

 private:
  bool hadZone_;
  std::string oldZone_;
};

#endif
