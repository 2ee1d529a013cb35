// Progress and draws, per thread.
#include "core/thread_state.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kestrane {

namespace {

// Thread-local state behind progress output, cancellation and random draws. CancelCheck and
// DrawStream link themselves in on construction and put the outer one back on destruction, so
// CancelRequested and NextDraw use just the innermost.
thread_local bool t_quiet = false;
thread_local DrawStream* t_stream = nullptr;
thread_local CancelCheck* t_cancel = nullptr;

}  // namespace

void SetProgressQuiet(bool quiet) {
    t_quiet = quiet;
}

void Progress(const char* format, ...) {
    if (t_quiet) return;
    va_list args;
    va_start(args, format);
    vprintf(format, args);
    va_end(args);
}

void Warning(const char* format, ...) {
    if (t_quiet) return;
    fputs("Warning: ", stderr);
    va_list args;
    va_start(args, format);
    vfprintf(stderr, format, args);
    va_end(args);
}

CancelCheck::CancelCheck(std::function<bool()> check) : check_(std::move(check)), outer_(t_cancel) {
    t_cancel = this;
}

CancelCheck::~CancelCheck() {
    // Nested checks must end in reverse order, on the thread that made them, or t_cancel is left
    // pointing at a dead object.
    t_cancel = outer_;
}

bool CancelRequested() {
    // An empty function counts as no request, and outer checks are not asked.
    return t_cancel != nullptr && t_cancel->check_ && t_cancel->check_();
}

DrawStream::DrawStream(unsigned seed) : outer_(t_stream) {
    // initstate_r reads the state pointer in data_, so it must be null beforehand.
    std::memset(&data_, 0, sizeof data_);
    // 128 bytes of state is the generator rand itself uses.
    initstate_r(seed, state_, sizeof state_, &data_);
    srandom_r(seed, &data_);
    t_stream = this;
}

DrawStream::~DrawStream() {
    t_stream = outer_;
}

int NextDraw() {
    if (t_stream == nullptr) return std::rand();
    int32_t value = 0;
    random_r(&t_stream->data_, &value);
    return value;
}

}  // namespace kestrane
