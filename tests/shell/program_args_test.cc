/*
 * Checks how a ProgramArgs record takes over an argument array: it keeps the caller's pointers as
 * they are, but holds a copy of the program path with its slashes turned. The global
 * currentProgramArgs follows the newest record; deleting an older one leaves it alone, deleting
 * the newest clears it. Counts of zero or below give an empty record, and long input is cut.
 */
#include "program_args.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// The pointers lead into the strings' own buffers, so the vector must outlive them and stay
// unchanged. The closing null ends the array as in a real argv.
std::vector<char*> pointersTo(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& s : strings) pointers.push_back(&s[0]);
  pointers.push_back(nullptr);
  return pointers;
}

TEST(ProgramArgs, KeepsPointersAndTurnsSlashesInTheProgramPath) {
  std::vector<std::string> strings = {"/usr/local/bin/vexor", "-path=/tmp/a", "-CH"};
  std::vector<char*> argv = pointersTo(strings);
  ProgramArgs* args = new ProgramArgs(3, argv.data());
  ASSERT_NE(args, nullptr);
  EXPECT_EQ(currentProgramArgs, args);
  EXPECT_EQ(args->count(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(args->arguments()[i], argv[i]) << i;
  EXPECT_STREQ(args->programPath(), "\\usr\\local\\bin\\vexor");
  EXPECT_EQ(strings[0], "/usr/local/bin/vexor");  // the string itself stays

  ProgramArgs* later = new ProgramArgs(1, argv.data());
  ASSERT_NE(later, nullptr);
  EXPECT_EQ(currentProgramArgs, later);
  delete args;
  EXPECT_EQ(currentProgramArgs, later);
  delete later;
  EXPECT_EQ(currentProgramArgs, nullptr);
}

TEST(ProgramArgs, NoArgumentsGiveAnEmptyRecord) {
  ProgramArgs none(0, nullptr);
  EXPECT_EQ(none.count(), 0);
  EXPECT_STREQ(none.programPath(), "");
  char* onlyEnd[] = {nullptr};
  ProgramArgs negative(-3, onlyEnd);
  EXPECT_EQ(negative.count(), 0);
}

TEST(ProgramArgs, LongPathAndManyArgumentsAreCut) {
  std::vector<std::string> strings(1500, "-x");
  // 1205 characters, of which 1100 are kept, so the cut falls before the slash at index 1200.
  strings[0] = std::string(1200, 'p') + "/tail";
  std::vector<char*> argv = pointersTo(strings);
  ProgramArgs* args = new ProgramArgs(1500, argv.data());
  ASSERT_NE(args, nullptr);
  EXPECT_EQ(args->count(), ProgramArgs::kMaxArguments);
  EXPECT_EQ(args->arguments()[ProgramArgs::kMaxArguments - 1], argv[ProgramArgs::kMaxArguments - 1]);
  EXPECT_EQ(std::string(args->programPath()), std::string(1100, 'p'));
  delete args;
}

}  // namespace
