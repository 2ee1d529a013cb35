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

typedef std::vector<SeriesChannels> Series_type;

const char kClassifyHelp[] =
    " == Syntax ==\n"
    " kestrane-classify  [options]  Model_File  Test_Data  [Number_of_Instance|all] "
    "[output_predictions_file]\n\n"
    " Model_File is a tree file of kestrane or a forest file of kestrane-forest.\n\n"
    " == Options ==\n"
    " --labels MAP_FILE  labels shown by the names of kestrane-convert's label map\n"
    " --votes VOTES_FILE a forest's share of votes for each class, per series\n"
    " --explain FILE     each series' way through the tree: per test its node, window,\n"
    "                    distance, threshold and side, then the leaf and label (a\n"
    "                    forest: each tree's vote and the test that decided it)\n"
    " --quiet            no progress lines (this program prints none; taken, as by the\n"
    "                    forest, so that a script may pass it to every program)\n"
    " --help, -h         this text\n"
    " --version          the version\n\n"
    " == Examples ==\n"
    " kestrane-classify  tree.txt  ECG200_TEST\n"
    " kestrane-classify  tree.txt  ECG200_TEST  100  predictions.txt\n"
    " kestrane-classify  forest.txt  ECG200_TEST  all  predictions.txt  --votes votes.txt\n"
    " kestrane-classify  --explain ways.txt  tree.txt  ECG200_TEST\n"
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

// The --explain file: for a tree, every series' way; for a forest, every
// tree's vote on it (model/explain.h gives the columns).
void WriteExplanations(const Model& model, const Series_type& series, const LabelMap& names,
                       FILE* f) {
    const int channels = model.ChannelCount();
    const bool drawn = model.is_forest && HasDrawnTrees(model.forest);
    fputs(ExplainHeading(model.is_forest, channels, drawn).c_str(), f);
    for (size_t i = 0; i < series.size(); i++) {
        const std::string lines =
            model.is_forest
                ? ExplainLines(i + 1, ExplainVotes(model.forest, series[i]), channels, names, drawn)
                : ExplainLines(i + 1, ExplainSeries(model.tree, series[i]), channels, names);
        fputs(lines.c_str(), f);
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
    for (const auto& s : series) {
        bool strange = false;
        for (const std::vector<double>& channel : s)
            strange =
                strange || channel.size() < trained.shortest || channel.size() > trained.longest;
        other += strange;
    }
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
    // With --labels, labels are shown as the label map of kestrane-convert
    // names them; with --votes, a forest's vote shares are written.
    const CommandLine line = ParseCommandLine(
        argc, argv,
        {{"--labels", true}, {"--votes", true}, {"--explain", true}, {"--quiet", false}},
        "kestrane-classify");
    LabelMap names;
    std::string names_path;
    std::string votes_file;
    std::string explain_file;
    for (const auto& option : line.options) {
        if (option.first == "--labels") names_path = option.second;
        if (option.first == "--votes") votes_file = option.second;
        if (option.first == "--explain") explain_file = option.second;
    }
    const std::vector<std::string>& words = line.positional;
    if (words.size() < 2 || words.size() > 4) Fail(std::string(kUsageMistake) + kClassifyHelp);
    const std::string& model_path = words[0];
    const std::string& test_path = words[1];
    long long count = 0;
    if (words.size() > 2 && words[2] != "all" && !ParseWholeNumber(words[2], 1, INT_MAX, &count)) {
        Fail("Error!! Number_of_Instance must be at least 1.\n");
    }

    const std::string predictions_path = words.size() > 3 ? words[3] : "";
    const std::vector<ProgramFile> inputs = {{model_path, "the model file"},
                                             {test_path, "the test file"},
                                             {names_path, "the label map"}};
    RefuseOutputsThatAreInputs(inputs,
                               {{predictions_path, "the predictions file"},
                                {votes_file, "the votes file"},
                                {explain_file, "the explanations file"}},
                               1);
    // Outputs that cannot be written are refused before the reading.
    CheckOutputPath(predictions_path);
    CheckOutputPath(votes_file);
    CheckOutputPath(explain_file);
    if (!names_path.empty()) names = ReadLabelMap(names_path);

    // A forest file is told apart from a tree file by its first line.
    Model model;
    ReadingFile(model_path, Holds::kModel, [&] { model = LoadModelFile(model_path.c_str()); });
    if (!model.is_forest && !votes_file.empty()) {
        Fail("Error!! --votes needs a forest file; " + Escaped(model_path) +
             " is a tree file (kestrane-forest grows forests).\n");
    }
    // Read with the training file's rules; without a count, every line that
    // holds a series.
    std::vector<int> truth;
    Series_type series;
    ReadingFile(test_path, Holds::kSeries, [&] {
        ReadSeriesFile(test_path.c_str(), "Test", static_cast<int>(count), &truth, &series);
    });

    if (series[0].size() != static_cast<size_t>(model.ChannelCount())) {
        Fail("Error!! Test file " + Escaped(test_path) + " has series of " +
             std::to_string(series[0].size()) + " channels; the model was grown on series of " +
             std::to_string(model.ChannelCount()) + ".\n");
    }
    WarnOfStrangeTestSeries(model, truth, series);

    // Another run writing the same files waits until this one has committed
    // both, and this one until the other has.
    OutputLock lock({predictions_path, votes_file, explain_file});
    ReplacementFile out, votes, explain;
    std::vector<ReplacementFile*> outputs;
    if (!predictions_path.empty()) {
        if (!out.Open(predictions_path)) {
            Fail("Error!! Output file " + Escaped(predictions_path) + " can't be opened.\n");
        }
        outputs.push_back(&out);
    }
    if (!votes_file.empty()) {
        if (!votes.Open(votes_file)) {
            Fail("Error!! Output file " + Escaped(votes_file) + " can't be opened.\n");
        }
        outputs.push_back(&votes);
    }
    if (!explain_file.empty()) {
        if (!explain.Open(explain_file)) {
            Fail("Error!! Output file " + Escaped(explain_file) + " can't be opened.\n");
        }
        outputs.push_back(&explain);
    }
    std::vector<int> predicted;
    predicted.reserve(series.size());
    int shorter_series = 0;
    for (const auto& s : series) {
        bool shorter = false;
        predicted.push_back(model.Classify(s, &shorter));
        shorter_series += shorter;
    }
    if (!predictions_path.empty()) {
        for (int p : predicted)
            fprintf(out.stream(), "%s\n", LabelText(names, p).c_str());
        if (!out.Finish()) {
            Fail("Error!! Output file " + Escaped(predictions_path) + " can't be written.\n");
        }
    }
    if (!votes_file.empty()) {
        WriteVoteShares(model.forest, series, predicted, names, votes.stream());
        if (!votes.Finish()) {
            Fail("Error!! Output file " + Escaped(votes_file) + " can't be written.\n");
        }
    }
    if (!explain_file.empty()) {
        WriteExplanations(model, series, names, explain.stream());
        if (!explain.Finish()) {
            Fail("Error!! Output file " + Escaped(explain_file) + " can't be written.\n");
        }
    }
    if (shorter_series > 0 && model.is_forest && HasDrawnTrees(model.forest)) {
        // A drawn test without a window sends a series by its distance
        // (infinite: far) or its count (none: the side of few).
        printf(
            "Note: %d of the %zu test series met a shapelet that spans more points than the "
            "series itself, and went on without a window of it (no distance, no occurrence).\n",
            shorter_series, series.size());
    } else if (shorter_series > 0) {
        printf(
            "Note: %d of the %zu test series met a shapelet longer than the series itself and "
            "went to its far side.\n",
            shorter_series, series.size());
    }
    PrintReport(truth, predicted, names);
    // The files replace what was there only once the report is out, and
    // all or none.
    if (fflush(stdout) != 0 || ferror(stdout)) Fail("Error!! Standard output can't be written.\n");
    if (!CommitTogether(outputs)) {
        std::string named;
        for (const std::string& path : {predictions_path, votes_file, explain_file}) {
            if (path.empty()) continue;
            named += (named.empty() ? "" : " or ") + Escaped(path);
        }
        Fail("Error!! Output file " + named + " can't be written.\n");
    }
    return 0;
}

}  // namespace

}  // namespace kestrane

int main(int argc, char** argv) {
    return kestrane::RunAtBoundary("kestrane-classify", kestrane::kClassifyHelp,
                                   kestrane::RunClassify, argc, argv);
}
