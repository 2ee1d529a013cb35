// The process boundary of a program whose body throws kestrane::Error: an
// error ends it with its text on standard output and status 1.
#ifndef KESTRANE_PROGRAM_BOUNDARY_H
#define KESTRANE_PROGRAM_BOUNDARY_H

#include <cstdio>
#include <new>

#include "errors.h"

namespace kestrane {

// The text of an allocation failure, as the trainer prints it.
constexpr char kMemoryText[] = "Error!! Memory can't be allocated!!!\n\n";

// Returns what run returns, or 1 after printing the text of its error (an
// allocation failure as memory_text). For a program's entry only.
inline int RunAtBoundary(int (*run)(int, char**), int argc, char** argv,
                         const char* memory_text = kMemoryText) {
    try {
        return run(argc, argv);
    } catch (const Error& e) {
        fputs(e.what(), stdout);
    } catch (const std::bad_alloc&) {
        fputs(memory_text, stdout);
    }
    fflush(stdout);
    return 1;
}

}  // namespace kestrane

#endif
