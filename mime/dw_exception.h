// The library's exception classes. Nothing throws or catches them: a bad
// index ends the process with abort() and other failures are null results.
// They exist for programs that report a library error by its text.
#ifndef VEXOR_MIME_DW_EXCEPTION_H
#define VEXOR_MIME_DW_EXCEPTION_H

class DwException {
 public:
  // "Unspecified error".
  DwException();
  // Copying copies the text pointer: the texts are static.
  DwException(const DwException& other) = default;
  DwException& operator=(const DwException& other) = default;
  virtual ~DwException();

  const char* What() const { return what_; }

 protected:
  explicit DwException(const char* what) : what_(what) {}

 private:
  const char* what_;  // static text, not owned
};

class DwBoundsException : public DwException {
 public:
  // "Bounds error".
  DwBoundsException();
};

#endif
