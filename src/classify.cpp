// The classification program: applies a tree file to a labelled test file,
// prints the confusion matrix and the accuracy, and can write the predicted
// labels.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Kestrane.h"
#include "errors.h"
#include "tree_model.h"

namespace {

const char kClassifyUsage[] =
    " Please check the input parameters.\n\n"
    " == Syntax ==\n"
    " kestrane-classify  Tree_File  Test_Data  [Number_of_Instance] [output_predictions_file]\n\n"
    " == Examples ==\n"
    " kestrane-classify  tree.txt  ECG200_TEST\n"
    " kestrane-classify  tree.txt  ECG200_TEST  100  predictions.txt\n"
    "\n";

[[noreturn]] void Fail(const std::string& text) {
    fputs(text.c_str(), stdout);
    fflush(stdout);
    std::exit(1);
}

void PrintReport(const std::vector<int>& truth, const std::vector<int>& predicted) {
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
        width = std::max(width, static_cast<int>(std::to_string(l).size()) + 2);
    width = std::max(width, static_cast<int>(std::to_string(truth.size()).size()) + 2);

    printf("Confusion matrix (rows: true label, columns: predicted label)\n");
    printf("%*s", width, "");
    for (int p : labels)
        printf("%*d", width, p);
    printf("\n");
    for (int t : labels) {
        printf("%*d", width, t);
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
    if (argc < 3) Fail(kClassifyUsage);
    int count = 0;
    if (argc > 3) {
        count = ParseInt(argv[3]);
        if (count < 1) Fail("Error!! Number_of_Instance must be at least 1.\n");
    }

    ShapeletTree tree;
    std::vector<int> truth;
    Data_type series;
    try {
        kestrane::LoadTreeFile(argv[1], &tree);
        // Read with the training file's rules; without a count, every line
        // that holds a series.
        kestrane::ReadSeriesFile(argv[2], "Test", count, &truth, &series);
    } catch (const kestrane::Error& e) {
        Fail(e.what());
    }

    FILE* out = nullptr;
    if (argc > 4) {
        out = fopen(argv[4], "w");
        if (out == nullptr) Fail("Error!! Output file  can't be opened.\n");
    }
    std::vector<int> predicted;
    predicted.reserve(series.size());
    for (const auto& s : series)
        predicted.push_back(tree.Classify(s));
    if (out != nullptr) {
        for (int p : predicted)
            fprintf(out, "%d\n", p);
        bool failed = ferror(out) != 0;
        if ((fclose(out) != 0) || failed) Fail("Error!! Output file  can't be written.\n");
    }
    PrintReport(truth, predicted);
    return 0;
}
