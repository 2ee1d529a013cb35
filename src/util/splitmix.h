// The project's own seeded generator (splitmix64): small, fast, and the same
// numbers on every machine, unlike the C library's rand.
#ifndef KESTRANE_UTIL_SPLITMIX_H
#define KESTRANE_UTIL_SPLITMIX_H

#include <cmath>
#include <cstdint>

namespace kestrane {

class Random {
  public:
    explicit Random(uint64_t seed) : state_(seed) {}
    uint64_t next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Uniform in [0, 1).
    double uniform() { return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0); }
    // Uniform integer in [lo, hi] (by the remainder, hi - lo below 2^32).
    int between(int lo, int hi) { return lo + static_cast<int>(next() % (hi - lo + 1)); }
    // Standard normal, by Box-Muller.
    double normal() {
        double u1 = uniform();
        double u2 = uniform();
        if (u1 <= 0) u1 = 1e-300;
        return std::sqrt(-2.0 * std::log(u1)) * std::cos(6.283185307179586 * u2);
    }

  private:
    uint64_t state_;
};

}  // namespace kestrane

#endif
