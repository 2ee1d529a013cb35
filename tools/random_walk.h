// Random walks for tests and benchmarks, the same on every machine.
#ifndef KESTRANE_RANDOM_WALK_H
#define KESTRANE_RANDOM_WALK_H

#include <random>
#include <vector>

namespace testutil {

// A random walk of n points with steps uniform in [-0.5, 0.5).
inline std::vector<double> Walk(std::mt19937& gen, int n) {
    std::vector<double> s;
    s.reserve(n);
    double x = 0;
    for (int i = 0; i < n; i++) {
        x += static_cast<double>(gen()) / 4294967296.0 - 0.5;
        s.push_back(x);
    }
    return s;
}

}  // namespace testutil

#endif
