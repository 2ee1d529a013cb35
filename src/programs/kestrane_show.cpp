// kestrane-show: reads the tree file and its training file, routes the
// training series through the tree, finds every shapelet in the series it was
// cut from, and writes the picture whole or not at all. On a forest file it
// draws the forest's summary, or with --tree one of its trees over the
// series that tree drew.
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

// Shown in two ways: Show throws it in a UsageError when there are fewer than two or more than
// four positional words, and main hands it to RunAtBoundary. An option added to the list in Show
// needs its lines here too.
const char kShowHelp[] =
    " == Syntax ==\n"
    " kestrane-show  [--quiet]  Tree_File  Train_Data  [Number_of_Instance] [output_svg_file]\n"
    " kestrane-show  [--tree I]  Forest_File  Train_Data  [Number_of_Instance] "
    "[output_svg_file]\n\n"
    " == Options ==\n"
    " --tree I           of a forest file, tree I (from 0) over the series it drew, in its\n"
    "                    representation; without it, the forest's summary\n"
    " --series I         of a tree file, the way of series I (from 1) of the training\n"
    "                    file, or of --test's file, marked: its nodes, its edges, and\n"
    "                    its nearest window in the panel of each test it meets\n"
    " --test FILE        the file of --series's series (a test file)\n"
    " --quiet            no progress lines (this program prints none; taken, as by the\n"
    "                    forest, so that a script may pass it to every program)\n"
    " --help, -h         this text\n"
    " --version          the version\n\n"
    " == Examples ==\n"
    " kestrane-show  tree.txt  GunPoint_TRAIN\n"
    " kestrane-show  tree.txt  GunPoint_TRAIN  50  tree.svg\n"
    " kestrane-show  forest.txt  GunPoint_TRAIN\n"
    " kestrane-show  --tree 3  forest.txt  GunPoint_TRAIN\n"
    " kestrane-show  --series 12 --test GunPoint_TEST  tree.txt  GunPoint_TRAIN\n"
    "\n";

// Number_of_Instance as the trainer read it from its command line.
int CountFromCommand(const std::string& command) {
    // The count is the fourth word of the command, after the program, the training file and the
    // number of classes: "kestrane.exe ECG200_TRAIN 2 100 96 1 1" gives 100.
    std::istringstream words(command);
    std::string word;
    for (int i = 0; i < 4; i++) {
        // A read that fails at the end of the text leaves the previous word in place. Without the
        // clearing, a command of three words would give its number of classes as the count.
        if (!(words >> word)) word.clear();
    }
    // A missing word becomes 0, so that the one test below refuses both it and a count under 1.
    const int count = word.empty() ? 0 : ParseInt(word.c_str());
    if (count < 1) {
        throw Error(1, "Error!! Tree file  gives no Number_of_Instance in its command line.\n");
    }
    return count;
}

// The tree a --tree value names among the trees of a forest.
int TreeIndex(const std::string& value, size_t trees) {
    long long index = 0;
    // The highest index is one below the number of trees: a forest of 100 trees takes 0 to 99.
    if (!ParseWholeNumber(value, 0, static_cast<long long>(trees) - 1, &index)) {
        throw Error(1, "Error!! --tree must be a tree of the forest, a whole number from 0 to " +
                           std::to_string(trees - 1) + ", not " + Escaped(value) + ".\n");
    }
    return static_cast<int>(index);
}

// The picture of a forest file: its summary, or the tree that tree names
// ("" for none) over the series it drew. count is the Number_of_Instance
// given (0: none).
std::string ForestPicture(const Forest& forest, const std::string& forest_path,
                          const std::string& train_path, int count, const std::string& tree,
                          std::vector<std::string>* notes) {
    ForestOptions options;
    ReadingFile(forest_path, Holds::kModel, [&] { options = ForestOptionsOf(forest); });
    // -1 stands for the summary. A --tree value is checked here, before the training file is read,
    // so a wrong one fails early.
    const int index = tree.empty() ? -1 : TreeIndex(tree, forest.Trees().size());
    // A forest accepts no other count than its own, because its plans hold a draw for each of the
    // series it was grown on. A tree file, by contrast, takes the count given on the command line.
    if (count != 0 && count != options.num_instance) {
        throw Error(1, "Error!! The forest was grown on " + std::to_string(options.num_instance) +
                           " series: Number_of_Instance must be " +
                           std::to_string(options.num_instance) + " or left out.\n");
    }
    std::vector<int> labels;
    std::vector<SeriesChannels> series;
    ReadingFile(train_path, Holds::kSeries, [&] {
        ReadSeriesFile(train_path.c_str(), "Train", options.num_instance, &labels, &series);
    });
    // Planned once the series are there: every plan holds a draw per series.
    std::vector<TreePlan> plans;
    ReadingFile(forest_path, Holds::kModel, [&] { plans = ForestPlans(forest, options); });
    std::string svg;
    // Only the drawing of a single tree is handed notes; the summary leaves the list as it came.
    ReadingFile(train_path, Holds::kSeries, [&] {
        svg = index < 0 ? RenderForestPicture(forest, plans, labels, series, train_path, {})
                        : RenderTreePicture(DescribeForestTree(forest, plans[index], labels, series,
                                                               train_path, notes));
    });
    return svg;
}

// --series's number, from 1; 0 when it is not given.
int SeriesNumber(const CommandLine& line) {
    long long number = 0;
    // Each --series in the list is checked, and the last one wins because number is overwritten.
    for (const auto& option : line.options) {
        if (option.first == "--series" && !ParseWholeNumber(option.second, 1, INT_MAX, &number)) {
            throw Error(1, "Error!! --series must be a whole number from 1.\n");
        }
    }
    // 0 can mean "not given" because the parse above accepts nothing below 1.
    if (number == 0 && line.Has("--test")) throw Error(1, "Error!! --test needs --series.\n");
    return static_cast<int>(number);
}

// The way of series number (from 1) of the file at path (the training
// file's series when path is empty) through tree, as picture draws it.
PictureWay ShownWay(const ShapeletTree& tree, const TreePicture& picture, int number,
                    const std::string& path, const std::string& train_path,
                    const std::vector<SeriesChannels>& train) {
    // Declared outside the branch below because from may point at it until the end of the
    // function.
    std::vector<SeriesChannels> test;
    const std::vector<SeriesChannels>* from = &train;
    if (!path.empty()) {
        std::vector<int> labels;
        // The 0 stands where the reads of the training file pass Number_of_Instance; no count is
        // given for this file. The labels read here are not used: the class shown is the one the
        // tree assigns.
        ReadingFile(path, Holds::kSeries,
                    [&] { ReadSeriesFile(path.c_str(), "Test", 0, &labels, &test); });
        // Compared before Classify, which would otherwise get a series whose number of channels
        // differs from the tree's.
        if (test[0].size() != static_cast<size_t>(tree.ChannelCount())) {
            throw Error(1, "Error!! Test file " + Escaped(path) + " has series of " +
                               std::to_string(test[0].size()) +
                               " channels; the tree was grown on series of " +
                               std::to_string(tree.ChannelCount()) + ".\n");
        }
        from = &test;
    }
    const std::string& named = path.empty() ? train_path : path;
    // SeriesNumber has made sure that number is at least 1 here, so this test is enough for the
    // index number - 1. In a file of 50 series, 50 reads index 49 and 51 is refused.
    if (static_cast<size_t>(number) > from->size()) {
        throw Error(1, "Error!! --series " + std::to_string(number) + ": " + Escaped(named) +
                           " holds " + std::to_string(from->size()) + " series.\n");
    }
    const SeriesChannels& series = (*from)[number - 1];
    const int label = tree.Classify(series);
    // cls is the position of the assigned label in tree.Labels(), and it also indexes
    // picture.class_labels, so the two lists must keep the same order. With the labels 1, 2, 5,
    // the label 5 gives cls 2. A label that is not in the list leaves -1, and its number is shown
    // instead.
    int cls = -1;
    for (size_t c = 0; c < tree.Labels().size(); c++) {
        if (tree.Labels()[c] == label) cls = static_cast<int>(c);
    }
    return DescribeWay(tree, series, "series " + std::to_string(number) + " of " + named, cls,
                       cls >= 0 ? picture.class_labels[cls] : std::to_string(label));
}

// Checks the command line and the output path first, then loads the model, builds the whole
// picture in memory, and only then opens the output. An error on the way therefore leaves an
// existing picture as it was.
int Show(int argc, char** argv) {
    const CommandLine line = ParseCommandLine(
        argc, argv, {{"--quiet", false}, {"--tree", true}, {"--series", true}, {"--test", true}},
        "kestrane-show");
    const int series_number = SeriesNumber(line);
    // Stays empty without --test, which ShownWay takes as the training file.
    std::string way_path;
    for (const auto& option : line.options) {
        if (option.first == "--test") way_path = option.second;
    }
    std::string tree_option;
    for (const auto& option : line.options) {
        if (option.first == "--tree") tree_option = option.second;
    }
    // An empty value would look like no --tree at all to the tests of tree_option below, so it is
    // refused here.
    if (line.Has("--tree") && tree_option.empty()) {
        throw Error(1, "Error!! --tree must be a tree of the forest, a whole number from 0.\n");
    }
    const std::vector<std::string>& words = line.positional;
    if (words.size() < 2 || words.size() > 4) throw UsageError(kShowHelp);
    const std::string& tree_path = words[0];
    const std::string& train_path = words[1];
    // 0 means that no count was given. For a tree file it is filled in later from the command
    // stored there; for a forest it skips the comparison.
    int count = 0;
    if (words.size() > 2) {
        long long given = 0;
        if (!ParseWholeNumber(words[2], 1, INT_MAX, &given)) {
            throw Error(1, "Error!! Number_of_Instance must be at least 1.\n");
        }
        count = static_cast<int>(given);
    }
    std::string output = words.size() > 3 ? words[3] : DefaultPicturePath(tree_path);
    if (words.size() <= 3 && !tree_option.empty()) {
        // forest.svg for the summary, forest-tree-3.svg for a tree of it.
        output.insert(output.size() - 4, "-tree-" + tree_option);
    }
    // The picture never takes the place of its inputs, and a picture that
    // cannot be written is refused before the work.
    RefuseOutputsThatAreInputs({{tree_path, "the tree file"},
                                {train_path, "the training file"},
                                {way_path, "the file of --series"}},
                               {{output, "the picture"}}, 1);
    // Reached when the fourth word is given but empty.
    if (output.empty()) throw Error(1, "Error!! Output file  can't be opened.\n");
    CheckOutputPath(output);

    // is_forest decides which member is used below: model.forest or model.tree.
    Model model;
    ReadingFile(tree_path, Holds::kModel, [&] { model = LoadModelFile(tree_path.c_str()); });
    std::vector<std::string> notes;
    std::string svg;
    // Refused here because ForestPicture takes no series number and could only leave the option
    // without effect.
    if (model.is_forest && series_number > 0) {
        throw Error(1, "Error!! --series draws the way of a series through a tree file; " +
                           Escaped(tree_path) + " is a forest file.\n");
    }
    if (model.is_forest) {
        svg = ForestPicture(model.forest, tree_path, train_path, count, tree_option, &notes);
    } else {
        if (line.Has("--tree")) {
            throw Error(1, "Error!! --tree draws a tree of a forest file; " + Escaped(tree_path) +
                               " is a tree file: leave --tree out.\n");
        }
        const ShapeletTree& tree = model.tree;
        ReadingFile(tree_path, Holds::kTree, [&] {
            // A count on the command line goes before the one the tree file recorded.
            if (count == 0) count = CountFromCommand(tree.Command());
        });
        std::vector<int> labels;
        std::vector<SeriesChannels> series;
        ReadingFile(train_path, Holds::kSeries,
                    [&] { ReadSeriesFile(train_path.c_str(), "Train", count, &labels, &series); });
        TreePicture picture;
        ReadingFile(train_path, Holds::kSeries,
                    [&] { picture = DescribeTree(tree, labels, series, train_path, &notes); });
        if (series_number > 0) {
            // Has to come after DescribeTree, whose class_labels it reads, and before
            // RenderTreePicture, which draws the way along with the rest.
            picture.way = ShownWay(tree, picture, series_number, way_path, train_path, series);
        }
        ReadingFile(train_path, Holds::kSeries, [&] { svg = RenderTreePicture(picture); });
    }

    ReplacementFile out;
    const std::string named = "Error!! Output file " + Escaped(output);
    if (!out.Open(output)) throw Error(1, named + " can't be opened.\n");
    // A short write shows as a smaller count. Finish is then not called, and the throw leaves
    // before Commit.
    const bool written = fwrite(svg.data(), 1, svg.size(), out.stream()) == svg.size();
    if (!written || !out.Finish()) throw Error(1, named + " can't be written.\n");
    // The notes are held back until the picture is written, so a run that fails earlier prints
    // none of them.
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

// Show reports its failures by throwing, so it is run through RunAtBoundary and not called
// directly.
int main(int argc, char** argv) {
    return kestrane::RunAtBoundary("kestrane-show", kestrane::kShowHelp, kestrane::Show, argc,
                                   argv);
}
