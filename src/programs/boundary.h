// What every program does at its process boundary: --help and -h print its
// usage on standard output, --version its version, both with status 0; an
// error ends it with its text on standard error and status 1. And what the
// programs' messages share: the file an error is about, named, with a hint
// where the mistake is a common one.
#ifndef KESTRANE_PROGRAMS_BOUNDARY_H
#define KESTRANE_PROGRAMS_BOUNDARY_H

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>

#include "kestrane_core.h"
#include "programs/command_line.h"

namespace kestrane {

// The text of an allocation failure, as the trainer prints it.
constexpr char kMemoryText[] = "Error!! Memory can't be allocated!!!\n\n";

// The first paragraph of a usage text printed for a mistake; --help prints
// the rest alone.
constexpr char kUsageMistake[] = " Please check the input parameters.\n\n";

// Prints "program version" and returns the status of success, or 1 when
// standard output cannot take it.
inline int PrintVersion(const char* program) {
    const bool ok = printf("%s %s\n", program, Version()) >= 0 && fflush(stdout) == 0;
    return ok ? 0 : 1;
}

// Prints text on standard output for --help: status 0, or 1 when standard
// output cannot take it.
inline int PrintHelp(const std::string& text) {
    const bool ok = fputs(text.c_str(), stdout) >= 0 && fflush(stdout) == 0;
    return ok ? 0 : 1;
}

// The usage error of a program whose usage is help: its usage after the
// line that says the parameters are wrong.
inline Error UsageError(const char* help) {
    return Error(1, std::string(kUsageMistake) + help);
}

// Prints an error's text on standard error. A message may quote what a
// user's file holds: it is written so that it cannot steer the terminal.
inline void PrintError(const std::string& text) {
    fflush(stdout);
    fputs(Escaped(text, true).c_str(), stderr);
    fflush(stderr);
}

// The whole program: its usage (help) or version when asked for, else what
// run returns, or 1 after printing the text of its error on standard error
// (an allocation failure as memory_text). For a program's entry only.
inline int RunAtBoundary(const char* program, const char* help, int (*run)(int, char**), int argc,
                         char** argv, const char* memory_text = kMemoryText) {
    switch (RequestOf(argc, argv)) {
        case Request::kHelp:
            return PrintHelp(help);
        case Request::kVersion:
            return PrintVersion(program);
        case Request::kRun:
            break;
    }
    RemoveTemporariesOnSignals();
    try {
        return run(argc, argv);
    } catch (const Error& e) {
        PrintError(e.what());
    } catch (const std::bad_alloc&) {
        PrintError(memory_text);
    }
    return 1;
}

// ---- Interruption -------------------------------------------------------------------

// Puts handler in the place of SIGINT's action (with flags), keeping the
// action it had in *former, so that the handler can pass the signal on; a
// SIGINT that the caller of the program ignores stays ignored. After
// RemoveTemporariesOnSignals, the former action is the one that removes the
// temporary files.
inline void HandleInterrupt(void (*handler)(int), int flags, struct sigaction* former) {
    ReplaceSignalAction(SIGINT, handler, flags, former);
}

// ---- Files named in messages -------------------------------------------------------

// A core error's text names a file by what it is and leaves its name out
// ("Error!! Test file  can't be opened.", two blanks where the name goes):
// the text with path in that place; text as it is when it has no such place.
inline std::string NamingFile(const std::string& text, const std::string& path) {
    const std::string gap = " file  ";
    const size_t at = text.find(gap);
    if (at == std::string::npos) return text;
    return text.substr(0, at) + " file " + Escaped(path) + " " + text.substr(at + gap.size());
}

// What a program expects a file it reads to hold.
enum class Holds { kSeries, kTree, kModel };

// A line of advice for a file that does not hold what was expected, where
// the mistake is plain from its name or its first line; "" otherwise.
inline std::string FileHint(const std::string& path, Holds expected) {
    std::string first;
    {
        std::ifstream in(path, std::ios::binary);
        std::getline(in, first);
    }
    const std::string forest_title = kForestFileTitle;
    const bool forest = first.compare(0, forest_title.size(), forest_title) == 0;
    const bool tree = first.compare(0, 14, ";Shapelet Tree") == 0;
    const std::string name = Escaped(path);
    if (expected != Holds::kSeries) return "";
    if (tree || forest) {
        return "Hint: " + name + " is a " + (tree ? "tree" : "forest") +
               " file, not series: give the series file here.\n";
    }
    std::string extension = std::filesystem::path(path).extension().string();
    for (char& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (extension != ".ts" && extension != ".arff") return "";
    const std::string converted = std::filesystem::path(path).replace_extension(".txt").string();
    return "Hint: " + name + " is an archive file (" + extension +
           "): convert it first, kestrane-convert " + name + " " + Escaped(converted) +
           ", and give " + Escaped(converted) + " here.\n";
}

// Calls read, which reads the file at path; an error it throws is thrown
// again with the file named and, unless the file could not be opened, a
// hint where one applies.
template <typename Read>
void ReadingFile(const std::string& path, Holds expected, Read read) {
    try {
        read();
    } catch (const Error& e) {
        std::string text = NamingFile(e.what(), path);
        if (text.find("can't be opened") == std::string::npos) text += FileHint(path, expected);
        throw Error(e.code(), text, e.line());
    }
}

// ---- Output files checked first ----------------------------------------------------

// Throws "Error!! Output file PATH can't be opened: why." when no file can be
// written at path (OutputPathProblem), so that a run is refused before its
// work, not at its end. Empty paths (outputs not asked for) are passed over.
inline void CheckOutputPath(const std::string& path) {
    if (path.empty()) return;
    const std::string problem = OutputPathProblem(path);
    if (!problem.empty()) {
        throw Error(
            1, "Error!! Output file " + Escaped(path) + " can't be opened: " + problem + ".\n");
    }
}

}  // namespace kestrane

#endif
