// Scratch tables kept from use to use, let go when one use made them large.
#ifndef KESTRANE_UTIL_SCRATCH_H
#define KESTRANE_UTIL_SCRATCH_H

#include <cstddef>
#include <vector>

namespace kestrane {

// The room a scratch table may keep between uses: one that grew past it
// (a series of millions of points) is let go, so that the next stage's
// tables do not stand on top of it.
constexpr size_t kKeptScratch = size_t{16} << 20;

template <class T>
void ReleaseIfLarge(std::vector<T>* v) {
    if (v->capacity() * sizeof(T) > kKeptScratch) std::vector<T>().swap(*v);
}

template <class T, class... Rest>
void ReleaseIfLarge(std::vector<T>* v, Rest*... rest) {
    ReleaseIfLarge(v);
    ReleaseIfLarge(rest...);
}

}  // namespace kestrane

#endif
