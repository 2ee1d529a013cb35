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

const char kShowUsage[] =
    " Please check the input parameters.\n\n"
    " == Syntax ==\n"
    " kestrane-show  Tree_File  Train_Data  [Number_of_Instance] [output_svg_file]\n\n"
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
    if (argc < 3) throw Error(1, kShowUsage);
    ShapeletTree tree;
    LoadTreeFile(argv[1], &tree);
    int count = 0;
    if (argc > 3) {
        long long given = 0;
        if (!ParseWholeNumber(argv[3], 1, INT_MAX, &given)) {
            throw Error(1, "Error!! Number_of_Instance must be at least 1.\n");
        }
        count = static_cast<int>(given);
    } else {
        count = CountFromCommand(tree.Command());
    }
    const std::string output = argc > 4 ? argv[4] : DefaultPicturePath(argv[1]);
    // The picture never takes the place of its inputs.
    if (output.empty() || SameFile(output, argv[1]) || SameFile(output, argv[2])) {
        throw Error(1, "Error!! Output file  can't be opened.\n");
    }

    std::vector<int> labels;
    std::vector<std::vector<double>> series;
    ReadSeriesFile(argv[2], "Train", count, &labels, &series);
    std::vector<std::string> notes;
    const std::string svg = RenderTreePicture(DescribeTree(tree, labels, series, argv[2], &notes));

    ReplacementFile out;
    if (!out.Open(output)) throw Error(1, "Error!! Output file  can't be opened.\n");
    const bool written = fwrite(svg.data(), 1, svg.size(), out.stream()) == svg.size();
    if (!written || !out.Finish()) throw Error(1, "Error!! Output file  can't be written.\n");
    for (const std::string& note : notes)
        printf("Note: %s\n", Escaped(note).c_str());
    printf("Picture written to %s (%zu bytes).\n", Escaped(output).c_str(), svg.size());
    // The picture replaces what was there only once the report is out.
    if (fflush(stdout) != 0 || ferror(stdout)) {
        throw Error(1, "Error!! Standard output can't be written.\n");
    }
    if (!out.Commit()) throw Error(1, "Error!! Output file  can't be written.\n");
    return 0;
}

}  // namespace

}  // namespace kestrane

int main(int argc, char** argv) {
    return kestrane::RunAtBoundary("kestrane-show", kestrane::Show, argc, argv);
}
