// What the processor runs, for the kernel choices.
#include "util/kernel_choice.h"

namespace kestrane {

bool ProcessorHasAvx2() {
#if defined(__x86_64__)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

}  // namespace kestrane
