// The hostile and unusual containers of the engine's tests, made with the
// real tools' formats (Python's zipfile, tarfile, gzip and email packages,
// GNU tar, a few patched bytes), and the answers the engine must give for
// each when walked as the host walks it. Shared by the tests of the native
// engine and those of the built module.
#ifndef VEXOR_TESTS_ENGINE_HOSTILE_FIXTURES_H
#define VEXOR_TESTS_ENGINE_HOSTILE_FIXTURES_H

#include <string>
#include <vector>

// The pattern every fixture hides, found as "Hostile.Virus".
extern const std::string hostileVirus;

// Writes the named fixtures into the directory; false when the script
// failed. Costly ones (many.zip, spill.zip, mime300.eml) are made only when
// named.
bool makeHostileFixtures(const std::string& directory, const std::vector<std::string>& names);

struct HostileCase {
  const char* file;
  std::string expected;  // describeEntries of the walk
};
// Fixtures whose walk at the engine's default bounds ends found or with
// its reason, and the walk's description.
const std::vector<HostileCase>& hostileCases();

#endif
