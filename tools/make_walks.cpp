// Writes random walks with a class bump in the trainer's layout, for
// benchmarks of large inputs: kestrane-make-walks FILE SERIES LENGTH CLASSES
// [SEED]. Series i belongs to class 1 + i % CLASSES and carries, on its walk
// of uniform steps in [-0.5, 0.5), a bump of height 3 and width LENGTH / 10
// (at least 1) at a place its class fixes; the same arguments give the same
// file on every machine.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "kestrane_core.h"

namespace {

long long Number(const char* text, const char* what, long long lo, long long hi) {
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(text, &end, 10);
    if (end == text || *end != '\0' || errno == ERANGE || v < lo || v > hi) {
        fprintf(stderr, "Error!! %s must be a whole number from %lld to %lld.\n", what, lo, hi);
        std::exit(1);
    }
    return v;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5 || argc > 6) {
        fprintf(stderr, " kestrane-make-walks  FILE  SERIES  LENGTH  CLASSES  [SEED]\n");
        return 1;
    }
    const long long series = Number(argv[2], "SERIES", 1, 100000000);
    const long long length = Number(argv[3], "LENGTH", 1, 1000000000);
    const long long classes = Number(argv[4], "CLASSES", 1, 1000000);
    const long long seed = argc > 5 ? Number(argv[5], "SEED", 0, 4294967295LL) : 1;
    kestrane::ReplacementFile out;
    if (!out.Open(argv[1])) {
        fprintf(stderr, "Error!! Output file %s can't be opened.\n", argv[1]);
        return 1;
    }
    std::mt19937 gen(static_cast<unsigned>(seed));
    const long long width = length / 10 > 0 ? length / 10 : 1;
    for (long long i = 0; i < series; i++) {
        const long long cls = i % classes;
        const long long at = (length - width) * cls / classes;
        std::string line = std::to_string(cls + 1);
        double x = 0;
        for (long long t = 0; t < length; t++) {
            x += static_cast<double>(gen()) / 4294967296.0 - 0.5;
            const double bump = t >= at && t < at + width ? 3.0 : 0.0;
            char value[32];
            snprintf(value, sizeof value, " %.4f", x + bump);
            line += value;
            if (line.size() > (1 << 16)) {
                fputs(line.c_str(), out.stream());
                line.clear();
            }
        }
        line += '\n';
        fputs(line.c_str(), out.stream());
    }
    if (!out.Finish() || !out.Commit()) {
        fprintf(stderr, "Error!! Output file %s can't be written.\n", argv[1]);
        return 1;
    }
    return 0;
}
