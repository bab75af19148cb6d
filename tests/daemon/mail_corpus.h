// The mail tests' corpus: the messages of mail_corpus.py (Python's email
// package), written once per test process into a directory of its own.
// Header only, without the MIME library (mail_trees.h parses them).
#ifndef VEXOR_TESTS_DAEMON_MAIL_CORPUS_H
#define VEXOR_TESTS_DAEMON_MAIL_CORPUS_H

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "temp_dir.h"

inline std::string mailCorpusScript() {
  std::string here = __FILE__;
  return here.substr(0, here.rfind('/')) + "/mail_corpus.py";
}

// The directory that holds the corpus; made on first use and removed when
// the process that made it ends (a forked child that exits leaves it).
inline const std::string& mailCorpusDir() {
  static TempDir* dir = nullptr;
  static pid_t owner = 0;
  static std::string path;
  if (dir == nullptr) {
    dir = new TempDir();
    owner = getpid();
    atexit([] {
      if (getpid() == owner) delete dir;
    });
    path = dir->path("corpus");
    std::string command = "python3 " + mailCorpusScript() + " " + path;
    int status = system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
  }
  return path;
}

inline std::string corpusMessage(const std::string& name) {
  std::string text = readWholeFile(mailCorpusDir() + "/" + name);
  EXPECT_FALSE(text.empty()) << name;
  return text;
}

// The standard anti-virus test file, as the corpus holds it.
inline std::string corpusTestFile() { return corpusMessage("test_file.bin"); }


#endif
