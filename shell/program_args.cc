#include "program_args.h"

ProgramArgs* currentProgramArgs = nullptr;

ProgramArgs::ProgramArgs(int argc, char** argv) : programPath_(), count_(0), arguments_() {
  currentProgramArgs = this;
  if (argv == nullptr || argc <= 0) return;
  // The array has room for kMaxArguments pointers; a larger count would send
  // its readers past the end.
  count_ = argc < kMaxArguments ? argc : kMaxArguments;
  for (int i = 0; i < count_; ++i) arguments_[i] = argv[i];
  const char* first = argv[0];
  if (first == nullptr) return;
  for (int i = 0; i < kMaxProgramPath && first[i] != '\0'; ++i)
    programPath_[i] = first[i] == '/' ? '\\' : first[i];
}

ProgramArgs::~ProgramArgs() {
  if (currentProgramArgs == this) currentProgramArgs = nullptr;
}
