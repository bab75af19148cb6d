/*
 * Makes a uniquely named directory, builds paths under it and deletes the tree on destruction.
 * Setup and write problems become non-fatal test failures, so the calls still return.
 */
#include "temp_dir.h"

#include <ftw.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

TempDir::TempDir() {
  const char* base = getenv("TMPDIR");
  // An empty TMPDIR counts as unset. mkdtemp replaces the X's in place, so pattern then holds the
  // real path.
  std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/vexor-test-XXXXXX";
  char* made = mkdtemp(&pattern[0]);
  if (made == nullptr) ADD_FAILURE() << "mkdtemp failed for " << pattern;
  root_ = pattern;
}

static int removeEntry(const char* path, const struct stat*, int, struct FTW*) {
  // Tests may leave entries without permissions; make them removable.
  chmod(path, 0700);
  return remove(path);
}

TempDir::~TempDir() {
  // FTW_DEPTH visits a directory after its contents, since remove needs it empty; FTW_PHYS keeps
  // the walk from following symbolic links.
  if (!root_.empty()) nftw(root_.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
}

std::string TempDir::path(const std::string& relative) const {
  return root_ + "/" + relative;
}

std::string TempDir::writeFile(const std::string& relative, const std::string& content) const {
  std::string full = path(relative);
  std::ofstream out(full, std::ios::binary);
  out << content;
  if (!out) ADD_FAILURE() << "cannot write " << full;
  return full;
}

std::string TempDir::makeDir(const std::string& relative) const {
  std::string full = path(relative);
  // Makes one level only; an existing directory also counts as a failure.
  if (mkdir(full.c_str(), 0700) != 0) ADD_FAILURE() << "cannot make " << full;
  return full;
}

std::string readWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}
