// The trainer's process boundary: an error of the run ends it with its text
// and status 1.
#include <cstdio>
#include <cstdlib>

#include "Kestrane.h"

void error(int type, long long line) {
    fputs(kestrane::ErrorText(type, line).c_str(), stdout);
    fflush(stdout);
    std::exit(1);
}

int main(int argc, char** argv) {
    try {
        return kestrane::RunKestrane(argc, argv);
    } catch (const kestrane::Error& e) {
        error(e.code(), e.line());
    }
}
