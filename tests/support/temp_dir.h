// A private temporary directory for one test, removed with everything in it
// when the object goes. Paths inside it are built with path().
#ifndef VEXOR_TESTS_TEMP_DIR_H
#define VEXOR_TESTS_TEMP_DIR_H

#include <string>

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& root() const { return root_; }
  // root/relative
  std::string path(const std::string& relative) const;
  // Writes a file below the root (parent directories must exist); returns its path.
  std::string writeFile(const std::string& relative, const std::string& content) const;
  // Creates a directory below the root; returns its path.
  std::string makeDir(const std::string& relative) const;

 private:
  std::string root_;
};

// The whole content of a file, or an empty string when it cannot be read.
std::string readWholeFile(const std::string& path);

#endif
