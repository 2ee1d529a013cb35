// The classification program: applies a tree file to a labelled test file,
// prints the confusion matrix and the accuracy, and can write the predicted
// labels.
#include "classify.h"

#include <climits>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "errors.h"
#include "label_map.h"
#include "output_files.h"
#include "series_reader.h"
#include "tree_model.h"

namespace kestrane {

namespace {

typedef std::vector<std::vector<double> > Series_type;

const char kClassifyUsage[] =
    " Please check the input parameters.\n\n"
    " == Syntax ==\n"
    " kestrane-classify  Tree_File  Test_Data  [Number_of_Instance] [output_predictions_file]\n"
    " kestrane-classify  --labels MAP_FILE  Tree_File  Test_Data  ...\n\n"
    " == Examples ==\n"
    " kestrane-classify  tree.txt  ECG200_TEST\n"
    " kestrane-classify  tree.txt  ECG200_TEST  100  predictions.txt\n"
    "\n";

// Leaves by exception, so callers need no return after it and their locals are destroyed on the
// way out.
[[noreturn]] void Fail(const std::string& text) {
    throw Error(1, text);
}

// Tallies pairs of raw integer labels and turns them into text only for printing, so two labels
// with the same text keep separate rows. predicted must be at least as long as truth, as both are
// read at one index.
void PrintReport(const std::vector<int>& truth, const std::vector<int>& predicted,
                 const kestrane::LabelMap& names) {
    // Rows and columns share this ascending union, so a label that occurs only as a prediction
    // still gets its row.
    std::set<int> labels(truth.begin(), truth.end());
    labels.insert(predicted.begin(), predicted.end());
    std::map<std::pair<int, int>, int> cells;
    int correct = 0;
    for (size_t i = 0; i < truth.size(); i++) {
        cells[{truth[i], predicted[i]}]++;
        if (truth[i] == predicted[i]) correct++;
    }
    int width = 6;
    for (int l : labels)
        width = std::max(width, static_cast<int>(kestrane::LabelText(names, l).size()) + 2);
    // No cell can exceed the number of series, so its digits bound every count: 12345 series need
    // 5 + 2 = 7 columns.
    width = std::max(width, static_cast<int>(std::to_string(truth.size()).size()) + 2);

    printf("Confusion matrix (rows: true label, columns: predicted label)\n");
    printf("%*s", width, "");
    for (int p : labels)
        printf("%*s", width, kestrane::LabelText(names, p).c_str());
    printf("\n");
    for (int t : labels) {
        printf("%*s", width, kestrane::LabelText(names, t).c_str());
        for (int p : labels) {
            auto it = cells.find({t, p});
            printf("%*d", width, it == cells.end() ? 0 : it->second);
        }
        printf("\n");
    }
    const int total = static_cast<int>(truth.size());
    printf("Accuracy = %g%% (%d/%d) (classification)\n", 100.0 * correct / total, correct, total);
}

}  // namespace

int RunClassify(int argc, char** argv) {
    // With --labels, labels are shown as the label map of kestrane-convert
    // names them; the positional arguments follow.
    LabelMap names;
    if (argc > 1 && std::string(argv[1]) == "--labels") {
        if (argc < 3) Fail(kClassifyUsage);
        names = ReadLabelMap(argv[2]);
        // After the shift argv[1] is the tree file again: an argc of 5 becomes 3, and argv[0], now
        // the map file, is not read.
        argc -= 2;
        argv += 2;
    }
    if (argc < 3) Fail(kClassifyUsage);
    // Stays 0 when no count is given; a given one lies between 1 and INT_MAX, so the later cast to
    // int loses nothing.
    long long count = 0;
    if (argc > 3 && !ParseWholeNumber(argv[3], 1, INT_MAX, &count)) {
        Fail("Error!! Number_of_Instance must be at least 1.\n");
    }

    ShapeletTree tree;
    LoadTreeFile(argv[1], &tree);
    // Read with the training file's rules; without a count, every line that
    // holds a series.
    std::vector<int> truth;
    Series_type series;
    ReadSeriesFile(argv[2], "Test", static_cast<int>(count), &truth, &series);

    ReplacementFile out;
    // Opened before any series is classified, so a bad path fails before that work is done.
    if (argc > 4 && !out.Open(argv[4])) Fail("Error!! Output file  can't be opened.\n");
    std::vector<int> predicted;
    predicted.reserve(series.size());
    for (const auto& s : series)
        predicted.push_back(tree.Classify(s));
    if (argc > 4) {
        for (int p : predicted)
            fprintf(out.stream(), "%s\n", LabelText(names, p).c_str());
        // Commit runs only if Finish succeeded. Both come before the report, so a failed write
        // ends the run with no matrix printed.
        if (!out.Finish() || !out.Commit()) Fail("Error!! Output file  can't be written.\n");
    }
    PrintReport(truth, predicted, names);
    return 0;
}

}  // namespace kestrane
