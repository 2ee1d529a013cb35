// kestrane-convert: any archive file (.ts, .arff, delimited lines) into a
// training or test file of the trainer's layout, with text labels numbered
// through a label map file that the test file's conversion can reuse. The
// program: options, the label map file, writing the series in
// the trainer's layout, and the summary.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <new>
#include <vector>

#include "kestrane_core.h"
#include "programs/boundary.h"

namespace kestrane {

// ---- The program ------------------------------------------------------------------

namespace {

// Codes of the errors the conversion throws (kestrane::Error), beside the
// reader's and the label map's.
constexpr int kConvertUsage = 30;   // the command line
constexpr int kConvertOutput = 32;  // the output file

const char kConvertHelp[] =
    " == Syntax ==\n"
    " kestrane-convert  [--labels MAP_FILE] [--dim K] [--fill linear]  Input_File  Output_File\n\n"
    " == Options ==\n"
    " --labels MAP_FILE  the label map that numbers text labels (Output_File.labels)\n"
    " --dim K            dimension K alone of a multivariate file (every one, as channels)\n"
    " --fill linear      missing values inside a series interpolated\n"
    " --quiet            no progress lines (this program prints none; taken, as by the\n"
    "                    forest, so that a script may pass it to every program)\n"
    " --help, -h         this text\n"
    " --version          the version\n\n"
    " == Examples ==\n"
    " kestrane-convert  GunPoint_TRAIN.ts  GunPoint_TRAIN.txt\n"
    " kestrane-convert  --dim 1  BasicMotions_TRAIN.arff  BasicMotions_TRAIN.txt\n"
    " kestrane-convert  --dim 1  --labels BasicMotions_TRAIN.txt.labels  BasicMotions_TEST.arff  "
    "BasicMotions_TEST.txt\n"
    "\n";

struct Settings {
    std::string input;
    std::string output;
    std::string map_path;
    bool map_given = false;  // --labels
    ArchiveOptions options;
    // The training half's label map this file, the test half of a pair, is
    // numbered by; empty when it is not one or no such map is at hand.
    std::string training_map;
};

Settings ParseArguments(int argc, char** argv) {
    Settings s;
    // Every dimension of a multivariate file, each a channel, unless --dim
    // chooses one.
    s.options.dimension = kAllDimensions;
    const CommandLine line = ParseCommandLine(
        argc, argv, {{"--labels", true}, {"--dim", true}, {"--fill", true}, {"--quiet", false}},
        "kestrane-convert");
    for (const auto& option : line.options) {
        const std::string& arg = option.first;
        const std::string& value = option.second;
        if (arg == "--labels") {
            s.map_path = value;
            s.map_given = true;
        } else if (arg == "--dim") {
            if (!IntegerLabel(value, &s.options.dimension) || s.options.dimension < 1) {
                throw Error(kConvertUsage,
                            "Error!! --dim takes a whole number from 1, not '" + value + "'.\n");
            }
        } else if (arg == "--fill") {
            if (value != "linear") {
                throw Error(kConvertUsage, "Error!! --fill takes 'linear', not '" + value + "'.\n");
            }
            s.options.fill_linear = true;
        }
    }
    const std::vector<std::string>& files = line.positional;
    if (files.size() != 2) throw Error(kConvertUsage, std::string(kUsageMistake) + kConvertHelp);
    // The texts are written as they are; the numbers only checked.
    s.options.numbers = false;
    s.input = files[0];
    s.output = files[1];
    if (s.map_path.empty()) s.map_path = s.output + ".labels";
    return s;
}

// What the conversion wrote, for the summary.
struct Tally {
    ArchiveLayout layout = ArchiveLayout::kDelimited;
    int dimensions = 0;
    size_t channels = 1;  // of each series written
    long long series = 0;
    size_t shortest = 0;  // of the channels
    size_t longest = 0;
    long long filled = 0;
    long long padding = 0;
    std::map<int, long long> classes;  // series per label number
    std::vector<std::string> added;    // labels the map did not hold
    bool declared = false;             // the header declares the labels
};

// The place in name of the word `lower` (in any case, not part of a longer
// word: "GunPoint_TEST.ts", "ecg-test.arff" for "test"), npos when there is
// none.
size_t WordIn(const std::string& name, const std::string& lower) {
    auto letter = [](char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; };
    const size_t n = lower.size();
    for (size_t at = 0; at + n <= name.size(); at++) {
        std::string word = name.substr(at, n);
        for (char& c : word)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (word == lower && (at == 0 || !letter(name[at - 1])) &&
            (at + n == name.size() || !letter(name[at + n]))) {
            return at;
        }
    }
    return std::string::npos;
}

size_t TestWord(const std::string& name) {
    return WordIn(name, "test");
}

// path with the word "train" of its file name made "test" in its case
// (TRAIN, Train, train); empty when the name has no such word.
std::string TestHalfName(const std::string& path) {
    const std::filesystem::path p(path);
    std::string name = p.filename().string();
    const size_t at = WordIn(name, "train");
    if (at == std::string::npos) return "";
    const bool upper = std::isupper(static_cast<unsigned char>(name[at])) != 0;
    const bool all_upper = upper && std::isupper(static_cast<unsigned char>(name[at + 1])) != 0;
    name.replace(at, 5, all_upper ? "TEST" : upper ? "Test" : "test");
    return (p.parent_path() / name).string();
}

// True when the input's file name or its header's name for the data marks
// it as the test half of a training and test pair.
bool IsTestHalf(const Settings& s, const std::string& data_name) {
    const std::string name = std::filesystem::path(s.input).filename().string();
    return TestWord(name) != std::string::npos || TestWord(data_name) != std::string::npos;
}

// Where the training half's conversion put its label map: beside the
// output, named as the output with its test word made "train" (in the case
// of the test word first, then "TRAIN", "train", "Train") and ".labels"
// added; empty when the output's name has no test word or no such map is
// there.
std::string TrainingHalfMap(const std::string& output) {
    const std::filesystem::path path(output);
    const std::string name = path.filename().string();
    const size_t at = TestWord(name);
    if (at == std::string::npos) return "";
    const bool upper = std::isupper(static_cast<unsigned char>(name[at])) != 0;
    const bool all_upper = upper && std::isupper(static_cast<unsigned char>(name[at + 1])) != 0;
    for (const char* train : {all_upper ? "TRAIN"
                              : upper   ? "Train"
                                        : "train",
                              "TRAIN", "train", "Train"}) {
        std::string candidate = name;
        candidate.replace(at, 4, train);
        const std::filesystem::path map = path.parent_path() / (candidate + ".labels");
        std::error_code ec;
        if (std::filesystem::is_regular_file(map, ec)) return map.string();
    }
    return "";
}

// Writes every record of the input to out. Unless numbered, each label is
// written as the integer it is; then the first label that is not one returns
// false, and the caller starts again, numbered: labels are looked up in map
// and those it lacks are added.
bool WriteRecords(const Settings& s, bool numbered, LabelMap* map, Tally* tally, FILE* out) {
    ArchiveReader reader(s.input, s.options);
    tally->declared = !reader.declared_labels().empty();
    if (numbered) {
        // Labels the header declares are numbered in its order, whether or
        // not a series holds them, so that a file's halves agree.
        for (const std::string& label : reader.declared_labels()) {
            int number = 0;
            if (map->Find(label, &number)) continue;
            map->Add(label);
            tally->added.push_back(label);
        }
    }
    ArchiveRecord record;
    while (reader.Next(&record)) {
        int number = 0;
        if (!numbered) {
            if (!IntegerLabel(record.label, &number)) return false;
        } else {
            // A label the header declares is the header's own text, so that
            // both halves of a pair name it alike.
            const std::string& label =
                record.declared >= 0 ? reader.declared_labels()[record.declared] : record.label;
            if (!map->Find(label, &number)) {
                number = map->Add(label);
                tally->added.push_back(label);
            }
        }
        // The texts are written from the record's buffer: a series may be
        // one line of many millions of values. Its channels stand one after
        // the other, " : " between them.
        const std::string head = std::to_string(number);
        fwrite(head.data(), 1, head.size(), out);
        tally->channels = record.texts.channels();
        for (size_t c = 0; c < tally->channels; c++) {
            if (c > 0) fputs(" :", out);
            const std::string_view texts = record.texts.channel(c);
            // An empty channel's view may hold no buffer at all.
            if (!texts.empty()) {
                fputc(' ', out);
                fwrite(texts.data(), 1, texts.size(), out);
            }
            const size_t length = record.texts.channel_end(c) - record.texts.channel_begin(c);
            tally->shortest =
                tally->series == 0 && c == 0 ? length : std::min(tally->shortest, length);
            tally->longest = std::max(tally->longest, length);
        }
        fputc('\n', out);
        tally->series++;
        tally->classes[number]++;
        tally->filled += std::count(record.filled.begin(), record.filled.end(), true);
        tally->padding += static_cast<long long>(record.padding);
    }
    tally->layout = reader.layout();
    tally->dimensions = reader.dimensions();
    return true;
}

// A path as a shell word: as it is when it holds only safe characters, else
// in single quotes.
std::string ShellWord(const std::string& path) {
    const bool plain = !path.empty() && std::all_of(path.begin(), path.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) ||
               std::string("._-/+=:,@%").find(c) != std::string::npos;
    });
    if (plain) return path;
    std::string word = "'";
    for (char c : path)
        word += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return word + "'";
}

void PrintSummary(const Settings& s, const Tally& t, bool numbered, bool map_existed,
                  bool test_half, const LabelMap& map) {
    std::string where = LayoutName(t.layout);
    if (t.dimensions > 1 && s.options.dimension == kAllDimensions) {
        where += ", " + std::to_string(t.dimensions) + " dimensions";
    } else if (t.dimensions > 1) {
        where += ", dimension " + std::to_string(s.options.dimension) + " of " +
                 std::to_string(t.dimensions);
    }
    printf("Converted %s (%s) into %s\n", Escaped(s.input).c_str(), where.c_str(),
           Escaped(s.output).c_str());
    printf("Series: %lld, ", t.series);
    if (t.channels > 1) printf("%zu channels each, ", t.channels);
    if (t.shortest == t.longest) {
        printf("length %zu\n", t.longest);
    } else {
        printf("lengths %zu to %zu\n", t.shortest, t.longest);
    }
    if (t.filled > 0 || t.padding > 0) {
        printf("Missing values: %lld filled inside series, %lld dropped from series ends\n",
               t.filled, t.padding);
    }
    printf("Classes: %zu", t.classes.size());
    if (numbered) {
        const char* how = !map_existed ? "written" : t.added.empty() ? "as it was" : "rewritten";
        printf(", numbered by the label map %s (%s)", Escaped(s.map_path).c_str(), how);
    }
    printf("\n");
    for (const auto& c : t.classes) {
        if (numbered) {
            printf("  %d %s: %lld series\n", c.first, Escaped(LabelText(map, c.first)).c_str(),
                   c.second);
        } else {
            printf("  %d: %lld series\n", c.first, c.second);
        }
    }
    if (map_existed) {
        for (const std::string& label : t.added) {
            int number = 0;
            map.Find(label, &number);
            printf(
                "Note: the label '%s' is not in %s; it gets the number %d and the map file is "
                "rewritten.\n",
                Escaped(label).c_str(), Escaped(s.map_path).c_str(), number);
        }
    }
    if (!s.training_map.empty()) {
        printf(
            "Note: %s is the test half of a pair: its labels are numbered by the training "
            "half's map %s.\n",
            Escaped(s.input).c_str(), Escaped(s.training_map).c_str());
    }
    const std::string labels = numbered ? "--labels " + ShellWord(s.map_path) + " " : "";
    if (test_half) {
        // What comes next for a test half is a model's judgement of it.
        printf(
            "Classify with: kestrane-classify %sforest.txt %s all  (forest.txt: the forest "
            "or tree file grown on the training half)\n",
            labels.c_str(), ShellWord(s.output).c_str());
        return;
    }
    // The trainer searches lengths from 5 up to the longest series.
    const size_t longest = t.longest;
    const size_t shortest_searched = std::min<size_t>(kMinSearchedLength + 1, longest);
    if (longest <= kMinSearchedLength) {
        printf(
            "Note: no series is longer than %d points; the trainer searches lengths of %d "
            "or more.\n",
            kMinSearchedLength, kMinSearchedLength + 1);
    }
    printf("Train with: kestrane %s %zu %lld %zu %zu 1\n", ShellWord(s.output).c_str(),
           t.classes.size(), t.series, longest, shortest_searched);
    printf("A forest: kestrane-forest %s %zu %lld %zu %zu forest.txt\n",
           ShellWord(s.output).c_str(), t.classes.size(), t.series, longest, shortest_searched);
    // The test half, converted with this half's numbers.
    const std::string test_input = TestHalfName(s.input);
    const std::string test_output = TestHalfName(s.output);
    if (!test_input.empty() && !test_output.empty()) {
        std::string options = labels;
        if (s.options.dimension > 0)
            options += "--dim " + std::to_string(s.options.dimension) + " ";
        if (s.options.fill_linear) options += "--fill linear ";
        printf("The test half: kestrane-convert %s%s %s\n", options.c_str(),
               ShellWord(test_input).c_str(), ShellWord(test_output).c_str());
    }
}

int Convert(Settings s) {
    if (SameFile(s.input, s.output)) {
        throw Error(kConvertUsage, "Error!! Input file and output file are the same file: " +
                                       Escaped(s.output) + ".\n");
    }
    // An output that cannot be written is refused before the input is read.
    CheckOutputPath(s.output);
    // The test half of a pair is numbered by the training half's map when
    // one is at hand and no map is given.
    std::error_code ec;
    const bool test_half = IsTestHalf(s, ArchiveReader(s.input, s.options).data_name());
    if (test_half && !s.map_given) {
        s.training_map = TrainingHalfMap(s.output);
        if (!s.training_map.empty()) s.map_path = s.training_map;
    }
    if (SameFile(s.map_path, s.input) || SameFile(s.map_path, s.output)) {
        throw Error(kConvertUsage, "Error!! Label map " + Escaped(s.map_path) +
                                       " is the input or the output file.\n");
    }
    // Another conversion that writes the same output or label map waits
    // until this one has committed both, and this one until the other has:
    // from reading the map to replacing it, no other run numbers a label.
    OutputLock lock({s.output, s.map_path});
    const bool map_existed = std::filesystem::exists(s.map_path, ec);
    LabelMap former;
    if (map_existed) former = ReadLabelMap(s.map_path);

    // Labels are numbered when a map is at hand or one label is not an
    // integer; an all-integer file is written in one pass.
    bool numbered = map_existed;
    ReplacementFile out;
    Tally tally;
    LabelMap map;
    for (;;) {
        if (!out.Open(s.output)) {
            throw Error(kConvertOutput,
                        "Error!! Output file " + Escaped(s.output) + " can't be opened.\n");
        }
        tally = Tally();
        map = former;
        if (WriteRecords(s, numbered, &map, &tally, out.stream())) break;
        out.Discard();
        numbered = true;
    }
    if (!out.Finish()) {
        throw Error(kConvertOutput,
                    "Error!! Output file " + Escaped(s.output) + " can't be written.\n");
    }
    ReplacementFile map_file;
    const bool write_map = numbered && (!map_existed || !tally.added.empty());
    if (write_map) WriteLabelMap(map, s.map_path, &map_file);
    if (test_half && numbered && !tally.declared && s.training_map.empty() && !s.map_given) {
        Warning(
            "%s looks like the test half of a pair, but no training half's label map is beside "
            "%s: its labels are numbered by their first appearance here and may not match the "
            "training file's. Convert it with --labels and the training file's map.\n",
            Escaped(s.input).c_str(), Escaped(s.output).c_str());
    }
    PrintSummary(s, tally, numbered, map_existed, test_half, map);
    if (fflush(stdout) != 0 || ferror(stdout)) {
        throw Error(kConvertOutput, "Error!! Standard output can't be written.\n");
    }
    // Both files are complete before either replaces what was there, and
    // they replace it together; the map goes first, so that no output file
    // ever holds a number it lacks.
    if (write_map ? !CommitTogether({&map_file, &out}) : !out.Commit()) {
        throw Error(kConvertOutput, "Error!! Output file " + Escaped(s.output) + " or label map " +
                                        Escaped(s.map_path) + " can't be written.\n");
    }
    return 0;
}

int RunConvert(int argc, char** argv) {
    return Convert(ParseArguments(argc, argv));
}

}  // namespace

}  // namespace kestrane

int main(int argc, char** argv) {
    return kestrane::RunAtBoundary("kestrane-convert", kestrane::kConvertHelp, kestrane::RunConvert,
                                   argc, argv, "Error!! Memory can't be allocated.\n");
}
