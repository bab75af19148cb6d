// The program's arguments as the console scanner received them.
//
// The record keeps the argument count, a copy of the argument pointers (the
// strings stay where main got them) and the program path in '\' form. Its
// builder owns it; currentProgramArgs points at the most recently built one
// until that is deleted. Nothing here can fail.
#ifndef VEXOR_SHELL_PROGRAM_ARGS_H
#define VEXOR_SHELL_PROGRAM_ARGS_H

class ProgramArgs {
 public:
  enum { kMaxArguments = 1100, kMaxProgramPath = 1100 };

  // Copies up to kMaxArguments pointers, and at most kMaxProgramPath bytes of
  // the first argument, every '/' turned into '\', as the program path.
  ProgramArgs(int argc, char** argv);
  ~ProgramArgs();
  ProgramArgs(const ProgramArgs&) = delete;
  ProgramArgs& operator=(const ProgramArgs&) = delete;

  // The number of pointers kept (never more than kMaxArguments).
  int count() const { return count_; }
  char** arguments() { return arguments_; }
  const char* programPath() const { return programPath_; }

 private:
  char programPath_[kMaxProgramPath + 1];
  int count_;
  char* arguments_[kMaxArguments];
};

extern ProgramArgs* currentProgramArgs;

#endif
