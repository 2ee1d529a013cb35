// The version, as the build defines it once for every program and the
// Python package.
#include "core/trainer.h"

#ifndef KESTRANE_VERSION
#error "KESTRANE_VERSION must be defined by the build"
#endif

namespace kestrane {

const char* Version() {
    return KESTRANE_VERSION;
}

}  // namespace kestrane
