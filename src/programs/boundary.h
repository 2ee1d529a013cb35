// What every program does at its process boundary: an error ends it with its
// text on standard output and status 1; "--version" alone prints the version.
#ifndef KESTRANE_PROGRAMS_BOUNDARY_H
#define KESTRANE_PROGRAMS_BOUNDARY_H

#include <cstdio>
#include <cstring>
#include <new>

#include "kestrane_core.h"

namespace kestrane {

// The text of an allocation failure, as the trainer prints it.
constexpr char kMemoryText[] = "Error!! Memory can't be allocated!!!\n\n";

// True when the only argument is "--version".
inline bool AsksForVersion(int argc, char** argv) {
    return argc == 2 && std::strcmp(argv[1], "--version") == 0;
}

// Prints "program version" and returns the status of success, or 1 when
// standard output cannot take it.
inline int PrintVersion(const char* program) {
    const bool ok = printf("%s %s\n", program, Version()) >= 0 && fflush(stdout) == 0;
    return ok ? 0 : 1;
}

// The whole program: its version when asked for, else what run returns, or
// 1 after printing the text of its error (an allocation failure as
// memory_text). For a program's entry only.
inline int RunAtBoundary(const char* program, int (*run)(int, char**), int argc, char** argv,
                         const char* memory_text = kMemoryText) {
    if (AsksForVersion(argc, argv)) return PrintVersion(program);
    RemoveTemporariesOnSignals();
    try {
        return run(argc, argv);
    } catch (const Error& e) {
        // A message may quote what a user's file holds: it is written so
        // that it cannot steer the terminal.
        fputs(Escaped(e.what(), true).c_str(), stdout);
    } catch (const std::bad_alloc&) {
        fputs(memory_text, stdout);
    }
    fflush(stdout);
    return 1;
}

}  // namespace kestrane

#endif
