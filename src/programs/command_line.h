// The command-line rules every program follows: options may come anywhere
// before "--" (after it, every word is positional); an option is a word of
// two dashes and a name ("--trees"), or a dash and one letter ("-h"), so that
// a negative number stays positional; an option's value follows it as the
// next word or after "=" ("--trees 100", "--trees=100"); an unknown option
// is refused by its name; --help and -h ask for the usage, --version for the
// version, wherever they stand before "--".
#ifndef KESTRANE_PROGRAMS_COMMAND_LINE_H
#define KESTRANE_PROGRAMS_COMMAND_LINE_H

#include <cctype>
#include <string>
#include <utility>
#include <vector>

#include "kestrane_core.h"

namespace kestrane {

// An option a program takes, and whether a value follows it.
struct OptionRule {
    const char* name;
    bool takes_value;
};

// The words of a command line sorted out: the options as they came, each
// with its value ("" for a switch), and the positional words in order.
struct CommandLine {
    std::vector<std::pair<std::string, std::string>> options;
    std::vector<std::string> positional;

    // True when the switch was given.
    bool Has(const std::string& name) const {
        for (const auto& o : options)
            if (o.first == name) return true;
        return false;
    }
};

// What a command line asks of a program before anything else.
enum class Request { kRun, kHelp, kVersion };

// True when word is written as an option: "--" and a name, or "-" and a
// letter.
inline bool IsOptionWord(const std::string& word) {
    if (word.size() > 2 && word[0] == '-' && word[1] == '-') return true;
    return word.size() == 2 && word[0] == '-' &&
           std::isalpha(static_cast<unsigned char>(word[1])) != 0;
}

// The first of --help, -h and --version before "--", or kRun.
inline Request RequestOf(int argc, char** argv) {
    for (int i = 1; i < argc; i++) {
        const std::string word = argv[i];
        if (word == "--") break;
        if (word == "--help" || word == "-h") return Request::kHelp;
        if (word == "--version") return Request::kVersion;
    }
    return Request::kRun;
}

// Sorts argv out by rules; an unknown option and an option without its
// value are thrown as Error (status 1), naming the option and, for an
// unknown one, where the options are listed.
inline CommandLine ParseCommandLine(int argc, char** argv, const std::vector<OptionRule>& rules,
                                    const char* program) {
    CommandLine line;
    bool options_end = false;
    for (int i = 1; i < argc; i++) {
        std::string word = argv[i];
        if (!options_end && word == "--") {
            options_end = true;
            continue;
        }
        if (options_end || !IsOptionWord(word)) {
            line.positional.push_back(word);
            continue;
        }
        std::string value;
        const size_t equals = word.find('=');
        const bool inline_value = equals != std::string::npos && word.compare(0, 2, "--") == 0;
        if (inline_value) {
            value = word.substr(equals + 1);
            word.resize(equals);
        }
        const OptionRule* rule = nullptr;
        for (const OptionRule& r : rules)
            if (word == r.name) rule = &r;
        if (rule == nullptr) {
            throw Error(1, "Error!! Unknown option " + word + ".\n" + program +
                               " --help lists the options.\n");
        }
        if (rule->takes_value && !inline_value) {
            if (i + 1 >= argc) throw Error(1, "Error!! " + word + " needs a value.\n");
            value = argv[++i];
        } else if (!rule->takes_value && inline_value) {
            throw Error(1, "Error!! " + word + " takes no value.\n");
        }
        line.options.emplace_back(word, value);
    }
    return line;
}

}  // namespace kestrane

#endif
