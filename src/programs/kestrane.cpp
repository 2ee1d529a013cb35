// kestrane: trains a shapelet decision tree on a training file. The
// trainer's process boundary: an error of the run ends it with its text and
// status 1.
#include <cstdio>
#include <cstdlib>

#include "kestrane_core.h"
#include "programs/boundary.h"

namespace kestrane {

// Prints the text of an error and ends the process with status 1.
[[noreturn]] void error(const Error& e) {
    fputs(e.what(), stdout);
    fflush(stdout);
    std::exit(1);
}

}  // namespace kestrane

int main(int argc, char** argv) {
    // Any other short argument list is a usage error, with its fixed text.
    if (kestrane::AsksForVersion(argc, argv)) return kestrane::PrintVersion("kestrane");
    kestrane::RemoveTemporariesOnSignals();
    try {
        return kestrane::RunKestrane(argc, argv);
    } catch (const kestrane::Error& e) {
        kestrane::error(e);
    }
}
