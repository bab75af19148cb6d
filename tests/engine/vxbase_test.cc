// The base tool: text lists into base files and back.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/wait.h>

#include "fake_host.h"

namespace {

// Runs the tool; its exit status, with its standard output in *out.
int runTool(const TempDir& dir, const std::string& arguments, std::string* out = nullptr) {
  // Each run overwrites both files, so tool.out and tool.err describe the latest run only; the
  // test of bad lines reads tool.err itself.
  std::string output = dir.path("tool.out");
  std::string command = std::string(VEXOR_VXBASE_PATH) + " " + arguments + " >" + output + " 2>" +
                        dir.path("tool.err");
  int status = system(command.c_str());
  if (out != nullptr) *out = readWholeFile(output);
  // A tool that ended by a signal, or a shell that could not be started, gives -1, which no exit
  // status (0 to 255) can equal.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(BaseTool, CompilesAndListsRecords) {
  FakeHost host;
  // The list mixes a comment, an empty line, repeated spaces and a tab; listing the compiled base
  // gives one line per record with single spaces, so the text differs while the records agree.
  const std::string list =
      "# comment line\n"
      "\n"
      "Alpha.A known fill=2e * 414243\n"
      "Beta.B   modification truncate 12 00ff10\n"
      "Gamma.C\tsuspicious incurable * 5a5a5a5a\n";
  std::string base = host.dir().path("t.vdb");
  // The last argument, 77, is the base's order key, looked for in byte 70 of the file below; the
  // size check keeps that index in range.
  ASSERT_EQ(runTool(host.dir(), "compile " + host.write("t.txt", list) + " " + base + " 77"), 0);
  std::string listed;
  ASSERT_EQ(runTool(host.dir(), "list " + base, &listed), 0);
  EXPECT_EQ(listed,
            "Alpha.A known fill=2e * 414243\n"
            "Beta.B modification truncate 12 00ff10\n"
            "Gamma.C suspicious incurable * 5a5a5a5a\n");
  std::string image = readWholeFile(base);
  ASSERT_GE(image.size(), 74u);
  EXPECT_EQ(static_cast<uint8_t>(image[70]), 77);
  // The commit answers the number of records, one for each of the three signature lines. The bytes
  // 414243 are "ABC", and the * lets them match at offset 2 of the scanned file.
  EXPECT_EQ(host.loadBases({base}), 3);
  EXPECT_EQ(host.scanFile(host.write("s", "..ABC..")), scanInfected);
}

TEST(BaseTool, BadLinesAndFilesAreErrors) {
  TempDir dir;
  const char* bad[] = {
      "Name known fill=00 *\n",                 // a field missing
      "Name famous fill=00 * 4142\n",           // unknown kind
      "Name known cut * 4142\n",                // unknown cure
      "Name known fill=zz * 4142\n",            // bad fill byte
      "Name known fill=00 -3 4142\n",           // bad offset
      "Name known fill=00 * 414\n",             // half a byte
      "Name known fill=00 * 41g2\n",            // not hex
      "Name known fill=41 * 4141\n",            // the fill would change nothing
      "Name known fill=00 * 4142 extra\n",      // a field too many
  };
  for (const char* line : bad) {
    std::string list = dir.writeFile("bad.txt", std::string("Good known incurable * 41\n") + line);
    EXPECT_EQ(runTool(dir, "compile " + list + " " + dir.path("bad.vdb")), 1) << line;
    EXPECT_NE(readWholeFile(dir.path("tool.err")).find("bad.txt:2:"), std::string::npos) << line;
  }
  EXPECT_EQ(runTool(dir, "list " + dir.writeFile("junk.vdb", "IVXR and nothing else")), 1);
  EXPECT_EQ(runTool(dir, "list " + dir.path("missing.vdb")), 1);
  EXPECT_EQ(runTool(dir, "frobnicate"), 1);
}

}  // namespace
