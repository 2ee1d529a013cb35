// kestrane-classify: applies a tree file or a forest file to a labelled test
// file, prints the confusion matrix and the accuracy, and can write the
// predicted labels and a forest's vote shares.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "kestrane_core.h"
#include "programs/boundary.h"

namespace kestrane {

namespace {

typedef std::vector<std::vector<double> > Series_type;

const char kClassifyUsage[] =
    " Please check the input parameters.\n\n"
    " == Syntax ==\n"
    " kestrane-classify  Tree_File  Test_Data  [Number_of_Instance|all] [output_predictions_file]\n"
    " kestrane-classify  --labels MAP_FILE  Tree_File  Test_Data  ...\n"
    " kestrane-classify  [--labels MAP_FILE]  [--votes VOTES_FILE]  Forest_File  Test_Data  ...\n\n"
    " == Examples ==\n"
    " kestrane-classify  tree.txt  ECG200_TEST\n"
    " kestrane-classify  tree.txt  ECG200_TEST  100  predictions.txt\n"
    " kestrane-classify  --votes votes.txt  forest.txt  ECG200_TEST  all  predictions.txt\n"
    "\n";

[[noreturn]] void Fail(const std::string& text) {
    throw Error(1, text);
}

void PrintReport(const std::vector<int>& truth, const std::vector<int>& predicted,
                 const kestrane::LabelMap& names) {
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

// One line per series: the predicted label, then the share of the trees'
// votes for each class, in the forest's class-id order as the heading names
// them; tab-separated, since a mapped label may hold blanks.
void WriteVoteShares(const Forest& forest, const Series_type& series,
                     const std::vector<int>& predicted, const LabelMap& names, FILE* f) {
    fprintf(f, "predicted");
    for (int c : forest.Classes())
        fprintf(f, "\t%s", LabelText(names, c).c_str());
    fprintf(f, "\n");
    for (size_t i = 0; i < series.size(); i++) {
        fprintf(f, "%s", LabelText(names, predicted[i]).c_str());
        for (double share : forest.VoteShares(series[i]))
            fprintf(f, "\t%.4f", share);
        fprintf(f, "\n");
    }
}

// Warns, on standard error, of test series the model cannot have been meant
// for: labels it never saw, and lengths outside those it was grown on.
void WarnOfStrangeTestSeries(const Model& model, const std::vector<int>& truth,
                             const Series_type& series) {
    const std::vector<int> known = model.Labels();
    std::set<int> unseen;
    long long unseen_series = 0;
    for (int label : truth) {
        if (std::find(known.begin(), known.end(), label) != known.end()) continue;
        unseen.insert(label);
        unseen_series++;
    }
    if (unseen_series > 0) {
        std::string list;
        for (int label : unseen)
            list += (list.empty() ? "" : ", ") + std::to_string(label);
        fprintf(stderr,
                "Warning: %lld of the %zu test series have labels the model never saw (%s); "
                "they count as wrong.\n",
                unseen_series, series.size(), list.c_str());
    }
    const SeriesLengths trained = model.TrainingLengths();
    if (trained.count == 0) return;  // the file does not say
    long long other = 0;
    for (const auto& s : series)
        other += s.size() < trained.shortest || s.size() > trained.longest;
    if (other == 0) return;
    const std::string lengths = trained.shortest == trained.longest
                                    ? "of length " + std::to_string(trained.shortest)
                                    : "of lengths " + std::to_string(trained.shortest) + " to " +
                                          std::to_string(trained.longest);
    fprintf(stderr,
            "Warning: %lld of the %zu test series are of another length than the training "
            "series (%s).\n",
            other, series.size(), lengths.c_str());
}

int RunClassify(int argc, char** argv) {
    // Options first: with --labels, labels are shown as the label map of
    // kestrane-convert names them; with --votes, a forest's vote shares are
    // written. The positional arguments follow.
    LabelMap names;
    const char* votes_path = nullptr;
    std::string names_path;
    while (argc > 1 && (std::string(argv[1]) == "--labels" || std::string(argv[1]) == "--votes")) {
        if (argc < 3) Fail(kClassifyUsage);
        if (std::string(argv[1]) == "--labels") {
            names_path = argv[2];
            names = ReadLabelMap(names_path);
        } else {
            votes_path = argv[2];
        }
        argc -= 2;
        argv += 2;
    }
    if (argc < 3) Fail(kClassifyUsage);
    long long count = 0;
    if (argc > 3 && std::string(argv[3]) != "all" &&
        !ParseWholeNumber(argv[3], 1, INT_MAX, &count)) {
        Fail("Error!! Number_of_Instance must be at least 1.\n");
    }

    const std::string predictions_path = argc > 4 ? argv[4] : "";
    const std::string votes_file = votes_path != nullptr ? votes_path : "";
    const std::vector<ProgramFile> inputs = {
        {argv[1], "the model file"}, {argv[2], "the test file"}, {names_path, "the label map"}};
    RefuseOutputsThatAreInputs(inputs, {{predictions_path, "the predictions file"}}, 1);
    RefuseOutputsThatAreInputs(inputs, {{votes_file, "the votes file"}}, 1);

    // A forest file is told apart from a tree file by its first line.
    const Model model = LoadModelFile(argv[1]);
    if (!model.is_forest && votes_path != nullptr) Fail("Error!! --votes needs a forest file.\n");
    // Read with the training file's rules; without a count, every line that
    // holds a series.
    std::vector<int> truth;
    Series_type series;
    ReadSeriesFile(argv[2], "Test", static_cast<int>(count), &truth, &series);

    WarnOfStrangeTestSeries(model, truth, series);

    // Another run writing the same files waits until this one has committed
    // both, and this one until the other has.
    OutputLock lock({predictions_path, votes_file});
    ReplacementFile out, votes;
    std::vector<ReplacementFile*> outputs;
    if (argc > 4) {
        if (!out.Open(argv[4])) Fail("Error!! Output file  can't be opened.\n");
        outputs.push_back(&out);
    }
    if (votes_path != nullptr) {
        if ((argc > 4 && SameFile(argv[4], votes_path)) || !votes.Open(votes_path)) {
            Fail("Error!! Output file  can't be opened.\n");
        }
        outputs.push_back(&votes);
    }
    std::vector<int> predicted;
    predicted.reserve(series.size());
    int shorter_series = 0;
    for (const auto& s : series) {
        bool shorter = false;
        predicted.push_back(model.Classify(s, &shorter));
        shorter_series += shorter;
    }
    bool written = true;
    if (argc > 4) {
        for (int p : predicted)
            fprintf(out.stream(), "%s\n", LabelText(names, p).c_str());
        written = out.Finish();
    }
    if (votes_path != nullptr) {
        WriteVoteShares(model.forest, series, predicted, names, votes.stream());
        written = votes.Finish() && written;
    }
    if (!written) Fail("Error!! Output file  can't be written.\n");
    if (shorter_series > 0) {
        printf(
            "Note: %d of the %zu test series met a shapelet longer than the series itself and "
            "went to its far side.\n",
            shorter_series, series.size());
    }
    PrintReport(truth, predicted, names);
    // The files replace what was there only once the report is out, and
    // both or neither.
    if (fflush(stdout) != 0 || ferror(stdout)) Fail("Error!! Standard output can't be written.\n");
    if (!CommitTogether(outputs)) Fail("Error!! Output file  can't be written.\n");
    return 0;
}

}  // namespace

}  // namespace kestrane

int main(int argc, char** argv) {
    return kestrane::RunAtBoundary("kestrane-classify", kestrane::RunClassify, argc, argv);
}
