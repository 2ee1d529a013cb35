// kestrane: trains a shapelet decision tree on a training file. The
// trainer's process boundary: its usage and version when asked for; an error
// of the run ends it with its fixed text on standard output and status 1, and
// the same error on standard error with the file it is about named and a
// hint where one is plain; an interrupted run says so.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kestrane_core.h"
#include "programs/boundary.h"

namespace kestrane {

namespace {

// The trainer's words, as RunKestrane takes them: argv without the "--"
// that ends its options (it has none but --help, -h and --version).
struct TrainerWords {
    std::vector<char*> argv;
    int argc() const { return static_cast<int>(argv.size()) - 1; }
    // The positional word at index i (1: the training file), or fallback.
    std::string At(int i, const char* fallback) const {
        return i < argc() ? std::string(argv[i]) : std::string(fallback);
    }
};

TrainerWords WordsOf(int argc, char** argv) {
    TrainerWords words;
    bool options_end = false;
    for (int i = 0; i < argc; i++) {
        const std::string word = argv[i];
        if (i > 0 && !options_end && word == "--") {
            options_end = true;
            continue;
        }
        if (i > 0 && !options_end && IsOptionWord(word)) {
            throw Error(ERR_USAGE,
                        "Error!! Unknown option " + word +
                            ".\nkestrane takes --help, -h and --version; its other arguments are "
                            "positional.\n");
        }
        words.argv.push_back(argv[i]);
    }
    words.argv.push_back(nullptr);
    return words;
}

// What the trainer adds on standard error to its error e: the text with the
// file it is about named, and a hint where one applies.
std::string NamedError(const Error& e, const TrainerWords& words) {
    std::string text = e.what();
    if (!text.empty() && text.back() != '\n') text += "\n";
    const std::string train = words.At(1, "");
    const std::string tree = words.At(9, "tree.txt");
    const std::string time = words.At(10, "time.txt");
    switch (e.code()) {
        case ERR_INPUT_NOT_FOUND:
            return NamingFile(text, train);
        case ERR_FEW_LINES:
        case ERR_NO_LABEL:
        case ERR_LABEL_RANGE:
        case ERR_NOT_A_NUMBER:
        case ERR_BAD_VALUE:
        case ERR_CHANNELS:
            return NamingFile(text, train) + FileHint(train, Holds::kSeries);
        case ERR_OUTPUT_IS_INPUT:
            return "Error!! An output file is the training file " + Escaped(train) + ".\n";
        case ERR_OUTPUT_FILE: {
            if (SameFile(tree, time)) {
                return "Error!! The tree file " + Escaped(tree) + " and the time file " +
                       Escaped(time) + " are one file.\n";
            }
            std::string named;
            for (const auto& output : {std::make_pair(tree, false), std::make_pair(time, true)}) {
                const std::string problem = OutputPathProblem(output.first, output.second);
                if (!problem.empty()) {
                    named += "Error!! Output file " + Escaped(output.first) +
                             " can't be opened: " + problem + ".\n";
                }
            }
            return named.empty() ? text : named;
        }
        case ERR_OUTPUT_WRITE:
            return "Error!! Output file  can't be written: the tree file " + Escaped(tree) +
                   ", the time file " + Escaped(time) + " or standard output.\n";
        default:
            return text;
    }
}

// True when standard output and standard error are one file (a terminal,
// say), where a text printed on both would be seen twice.
bool OutputIsError() {
    struct stat out, err;
    if (fstat(1, &out) != 0 || fstat(2, &err) != 0) return false;
    return out.st_dev == err.st_dev && out.st_ino == err.st_ino;
}

// The action SIGINT had before the notice below took its place: the one that
// removes the temporary files of output files.
struct sigaction g_former_interrupt;

extern "C" void SayInterrupted(int signal_number) {
    static const char kText[] = "\nInterrupted: the run is stopped.\n";
    if (write(2, kText, sizeof kText - 1) < 0) {
        // Nothing more can be said.
    }
    if (g_former_interrupt.sa_handler != SIG_DFL && g_former_interrupt.sa_handler != SIG_IGN) {
        g_former_interrupt.sa_handler(signal_number);
    } else {
        // This handler was reset to the default one on entry.
        raise(signal_number);
    }
}

// From now on, an interrupted run says so on standard error, then ends as
// it did before (temporary files removed).
void SayWhenInterrupted() {
    HandleInterrupt(SayInterrupted, SA_RESETHAND, &g_former_interrupt);
}

int Train(int argc, char** argv) {
    // The usage is the trainer's fixed text, on standard output.
    switch (RequestOf(argc, argv)) {
        case Request::kHelp:
            return PrintHelp(ErrorText(ERR_USAGE));
        case Request::kVersion:
            return PrintVersion("kestrane");
        case Request::kRun:
            break;
    }
    TrainerWords words;
    try {
        words = WordsOf(argc, argv);
    } catch (const Error& e) {
        fputs(ErrorText(ERR_USAGE).c_str(), stdout);
        PrintError(e.what());
        return 1;
    }
    RemoveTemporariesOnSignals();
    SayWhenInterrupted();
    try {
        return RunKestrane(words.argc(), words.argv.data());
    } catch (const Error& e) {
        fputs(e.what(), stdout);
        fflush(stdout);
        // Too few arguments: the usage is all there is to say.
        if (e.code() == ERR_USAGE) return 1;
        const std::string named = NamedError(e, words);
        if (named != e.what() || !OutputIsError()) PrintError(named);
        return 1;
    }
}

}  // namespace

}  // namespace kestrane

int main(int argc, char** argv) {
    return kestrane::Train(argc, argv);
}
