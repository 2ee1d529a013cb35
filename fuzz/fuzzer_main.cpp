// One libFuzzer program; KESTRANE_FUZZ_TARGET names the target it runs.
#include <cstdio>

#include "fuzz_targets.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The trainer's progress is of no use here.
    if (freopen("/dev/null", "w", stdout) == nullptr) return 1;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kestrane::KESTRANE_FUZZ_TARGET(data, size);
    return 0;
}
