// kestrane-show: reads the tree file and its training file, routes the
// training series through the tree, finds every shapelet in the series it was
// cut from, and writes the picture whole or not at all.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <new>
#include <sstream>

#include "kestrane_core.h"
#include "programs/boundary.h"

namespace kestrane {

namespace {

const char kShowHelp[] =
    " == Syntax ==\n"
    " kestrane-show  [--quiet]  Tree_File  Train_Data  [Number_of_Instance] [output_svg_file]\n\n"
    " == Options ==\n"
    " --quiet            no progress lines (this program prints none; taken, as by the\n"
    "                    forest, so that a script may pass it to every program)\n"
    " --help, -h         this text\n"
    " --version          the version\n\n"
    " == Examples ==\n"
    " kestrane-show  tree.txt  GunPoint_TRAIN\n"
    " kestrane-show  tree.txt  GunPoint_TRAIN  50  tree.svg\n"
    "\n";

// Number_of_Instance as the trainer read it from its command line.
int CountFromCommand(const std::string& command) {
    std::istringstream words(command);
    std::string word;
    for (int i = 0; i < 4; i++) {
        if (!(words >> word)) word.clear();
    }
    const int count = word.empty() ? 0 : ParseInt(word.c_str());
    if (count < 1) {
        throw Error(1, "Error!! Tree file  gives no Number_of_Instance in its command line.\n");
    }
    return count;
}

int Show(int argc, char** argv) {
    const CommandLine line = ParseCommandLine(argc, argv, {{"--quiet", false}}, "kestrane-show");
    const std::vector<std::string>& words = line.positional;
    if (words.size() < 2 || words.size() > 4) throw UsageError(kShowHelp);
    const std::string& tree_path = words[0];
    const std::string& train_path = words[1];
    int count = 0;
    if (words.size() > 2) {
        long long given = 0;
        if (!ParseWholeNumber(words[2], 1, INT_MAX, &given)) {
            throw Error(1, "Error!! Number_of_Instance must be at least 1.\n");
        }
        count = static_cast<int>(given);
    }
    const std::string output = words.size() > 3 ? words[3] : DefaultPicturePath(tree_path);
    // The picture never takes the place of its inputs, and a picture that
    // cannot be written is refused before the work.
    RefuseOutputsThatAreInputs({{tree_path, "the tree file"}, {train_path, "the training file"}},
                               {{output, "the picture"}}, 1);
    if (output.empty()) throw Error(1, "Error!! Output file  can't be opened.\n");
    CheckOutputPath(output);

    ShapeletTree tree;
    ReadingFile(tree_path, Holds::kTree, [&] {
        LoadTreeFile(tree_path.c_str(), &tree);
        if (count == 0) count = CountFromCommand(tree.Command());
    });
    std::vector<int> labels;
    std::vector<SeriesChannels> series;
    ReadingFile(train_path, Holds::kSeries,
                [&] { ReadSeriesFile(train_path.c_str(), "Train", count, &labels, &series); });
    std::vector<std::string> notes;
    std::string svg;
    ReadingFile(train_path, Holds::kSeries, [&] {
        svg = RenderTreePicture(DescribeTree(tree, labels, series, train_path, &notes));
    });

    ReplacementFile out;
    const std::string named = "Error!! Output file " + Escaped(output);
    if (!out.Open(output)) throw Error(1, named + " can't be opened.\n");
    const bool written = fwrite(svg.data(), 1, svg.size(), out.stream()) == svg.size();
    if (!written || !out.Finish()) throw Error(1, named + " can't be written.\n");
    for (const std::string& note : notes)
        printf("Note: %s\n", Escaped(note).c_str());
    printf("Picture written to %s (%zu bytes).\n", Escaped(output).c_str(), svg.size());
    // The picture replaces what was there only once the report is out.
    if (fflush(stdout) != 0 || ferror(stdout)) {
        throw Error(1, "Error!! Standard output can't be written.\n");
    }
    if (!out.Commit()) throw Error(1, named + " can't be written.\n");
    return 0;
}

}  // namespace

}  // namespace kestrane

int main(int argc, char** argv) {
    return kestrane::RunAtBoundary("kestrane-show", kestrane::kShowHelp, kestrane::Show, argc,
                                   argv);
}
