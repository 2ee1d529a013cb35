// The one error type of the core: every stage reports a failure by throwing
// it, and each program's main prints its text and exits with status 1.
#ifndef KESTRANE_UTIL_ERRORS_H
#define KESTRANE_UTIL_ERRORS_H

#include <stdexcept>
#include <string>

namespace kestrane {

class Error : public std::runtime_error {
  public:
    // text is printed as it stands (it ends in its own line break, if any);
    // code is the trainer's error code or another program's; line is the line
    // of the input the error names, 0 for none.
    Error(int code, const std::string& text, long long line = 0)
        : std::runtime_error(text), code_(code), line_(line) {}
    int code() const { return code_; }
    long long line() const { return line_; }

  private:
    int code_;
    long long line_;
};

}  // namespace kestrane

#endif
