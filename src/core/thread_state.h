// What a thread of the trainer keeps of its own beside the run state: where
// its progress goes, and the generator its masks are drawn from.
#ifndef KESTRANE_CORE_THREAD_STATE_H
#define KESTRANE_CORE_THREAD_STATE_H

#include <stdlib.h>

#include <functional>

namespace kestrane {

// The trainer's progress (node headings, dots, chosen tests, summary) goes to
// standard output, or, after SetProgressQuiet(true) on this thread, nowhere.
void SetProgressQuiet(bool quiet);
void Progress(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A warning of the run: "Warning: " and the text on standard error, or, on a
// quiet thread, nowhere. It changes nothing the run computes or prints.
void Warning(const char* format, ...) __attribute__((format(printf, 1, 2)));

// While it lives, a long run on its thread asks check between the lengths it
// searches, and stops with the cancelled error when check says so (a caller
// that runs the trainer for a user, who may interrupt it).
class CancelCheck {
  public:
    explicit CancelCheck(std::function<bool()> check);
    ~CancelCheck();
    CancelCheck(const CancelCheck&) = delete;
    CancelCheck& operator=(const CancelCheck&) = delete;

  private:
    std::function<bool()> check_;
    CancelCheck* outer_;
    friend bool CancelRequested();
};
// True when the innermost CancelCheck of this thread says to stop.
bool CancelRequested();

// One draw of the generator: the C library's rand, or, on a thread that holds
// a DrawStream, the stream's next number.
int NextDraw();

// While it lives, the draws of its thread come from a stream of their own
// that gives exactly the numbers rand gives after srand(seed): the C
// library's generator (glibc's random_r with rand's state size), so that
// trees on different threads each follow their own seed.
class DrawStream {
  public:
    explicit DrawStream(unsigned seed);
    ~DrawStream();
    DrawStream(const DrawStream&) = delete;
    DrawStream& operator=(const DrawStream&) = delete;

  private:
    friend int NextDraw();
    random_data data_;
    char state_[128];
    DrawStream* outer_;
};

}  // namespace kestrane

#endif
