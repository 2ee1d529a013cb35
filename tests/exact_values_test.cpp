// The exact values block of the tree file: a tree read back routes every
// series as the trainer did, also on data whose values the rounded columns
// cannot hold; the block's malformed forms; and the training lengths of trees
// and forests.
#include <algorithm>
#include <cmath>
#include <random>
#include <sstream>

#include "example_data.h"
#include "model/forest.h"
#include "model/model_file.h"
#include "model/tree_model.h"
#include "test_util.h"

using testutil::CaptureOutput;
using testutil::kExactValuesHeading;
using testutil::TempDir;

namespace {

// The lines of text without those of the exact values block: the tree file
// as the rounded columns alone give it.
std::string WithoutExactValues(const std::string& text) {
    std::istringstream in(text);
    std::string line, out;
    while (std::getline(in, line)) {
        if (line.rfind(";Exact", 0) == 0 || line.rfind(";Training series:", 0) == 0) continue;
        out += line + "\n";
    }
    return out;
}

ShapeletTree Read(const std::string& text) {
    std::istringstream in(text);
    ShapeletTree tree;
    int line = 0;
    std::string expected;
    EXPECT_TRUE(tree.Read(in, &line, &expected)) << line << ": " << expected << "\n" << text;
    return tree;
}

// Series as a training file holds them, every value written exactly.
std::string TrainingText(const std::vector<std::vector<double>>& series,
                         const std::vector<int>& labels) {
    std::string text;
    for (size_t i = 0; i < series.size(); i++) {
        text += std::to_string(labels[i]);
        for (double v : series[i]) {
            char buf[40];
            snprintf(buf, sizeof buf, " %.17g", v);
            text += buf;
        }
        text += "\n";
    }
    return text;
}

// Two classes of random walks of 40 points, one with a bump of 1 (twice the
// largest step), every value times scale.
void ScaledWalks(double scale, std::vector<std::vector<double>>* series, std::vector<int>* labels) {
    std::mt19937 gen(11);
    for (int i = 0; i < 30; i++) {
        std::vector<double> s = testutil::Walk(gen, 40);
        const int label = 1 + i % 2;
        if (label == 2) {
            const int at = 5 + i % 20;
            for (int t = at; t < at + 6; t++)
                s[t] += 1;
        }
        for (double& v : s)
            v *= scale;
        series->push_back(s);
        labels->push_back(label);
    }
}

class ScaledTree : public testutil::RunStateTest {
  protected:
    // Grows the tree of the series on this thread's run state, which keeps
    // the series each node received, and returns its tree file.
    std::string Grow(const std::vector<std::vector<double>>& series,
                     const std::vector<int>& labels) {
        testutil::GrowOnRunState(TrainingText(series, labels), 2);
        char prog[] = "kestrane";
        char* argv[] = {prog, nullptr};
        return testutil::PrintedText([&](FILE* f) {
            printTree(f, 1, argv, 1);
            double times[1] = {0};
            printCommand(f, 1, argv);
            printTime(f, times, 1);
        });
    }
    // The way the trainer sent training series i: every node whose list
    // holds it, from the root.
    std::vector<long long> TrainersWay(int i) const {
        std::vector<long long> way;
        for (size_t n = 1; n < Node_Obj_List.size(); n++) {
            const Obj_list_type& list = Node_Obj_List[n];
            if (std::find(list.begin(), list.end(), i) != list.end()) {
                way.push_back(static_cast<long long>(n));
            }
        }
        return way;
    }
};

// Walks of a magnitude of 1e-6: the data rows keep one digit of them, the
// block every digit. Read back with the block, every training series takes
// the way the trainer sent it; with the rounded columns alone, some do not.
TEST_F(ScaledTree, RoutesEveryTrainingSeriesAsTheTrainerDid) {
    std::vector<std::vector<double>> series;
    std::vector<int> labels;
    ScaledWalks(1e-6, &series, &labels);
    const std::string text = Grow(series, labels);
    ASSERT_GE(Node_Obj_List.size(), 4u) << text;

    TempDir dir;
    ShapeletTree tree;
    LoadTreeFile(dir.write("tree.txt", text).c_str(), &tree);
    EXPECT_TRUE(tree.ExactValues());
    const ShapeletTree rounded = Read(WithoutExactValues(text));
    EXPECT_FALSE(rounded.ExactValues());
    int rounded_astray = 0;
    for (size_t i = 0; i < series.size(); i++) {
        const std::vector<long long> way = TrainersWay(static_cast<int>(i));
        EXPECT_EQ(tree.Route(series[i]), way) << "series " << i;
        EXPECT_EQ(tree.Classify(series[i]), tree.Nodes().at(way.back()).label) << "series " << i;
        rounded_astray += rounded.Route(series[i]) != way;
    }
    EXPECT_GT(rounded_astray, 0);
    // The node values are the trainer's own, not merely close.
    for (const auto& entry : tree.Nodes()) {
        if (entry.second.leaf) continue;
        const Shapelet& sh = Final_Sh[entry.first];
        EXPECT_EQ(entry.second.dist_th, sh.dist_th) << entry.first;
        EXPECT_EQ(entry.second.ts, sh.ts) << entry.first;
    }
    const SeriesLengths lengths = tree.TrainingLengths();
    EXPECT_EQ(lengths.count, 30u);
    EXPECT_EQ(lengths.shortest, 40u);
    EXPECT_EQ(lengths.longest, 40u);
}

}  // namespace

namespace {

// ---- The block read back -----------------------------------------------------------

// Node 1 tests for a sharp step (0 0 1 1), node 3 for a peak (0 1 0); the
// block holds node 1's threshold 4e-05, which its row rounds to 0.0000, and a
// last value 1e-07 of node 3, which its data row rounds to 0.
const char kCommand[] = "kestrane train.txt 3 9 4 3 1";
const char kRows[] =
    "NonL  1    --      0    0    4   0.0000 ==>   3   0   0  /   0   2   4 \n"
    "Leaf  2     7    \n"
    "NonL  3    --      0    0    3   0.5000 ==>   0   2   0  /   0   0   4 \n"
    "Leaf  6     8    \n";
const char kDataRows[] =
    "Shapelet   1   0.000000  0.000000  1.000000  1.000000 \n"
    "Shapelet   3   0.000000  1.000000  0.000000 \n";
const char kBlock[] =
    ";Exact   1  4e-05  0 0 1 1\n"
    ";Exact   3  0.5  0 1 1e-07\n"
    ";Training series: 9, lengths 4 to 6\n";

const std::string kExactTree =
    testutil::TreeFileText(kCommand, {7, 8, 9}, 8, kRows, kDataRows, kBlock);
const std::string kRoundedTree = testutil::TreeFileText(kCommand, {7, 8, 9}, 8, kRows, kDataRows);

std::string Replaced(const std::string& what, const std::string& with) {
    return testutil::ReplacedIn(kExactTree, what, with);
}

TEST(ExactValues, TakePrecedenceOverTheRoundedColumns) {
    const ShapeletTree exact = Read(kExactTree);
    EXPECT_TRUE(exact.ExactValues());
    EXPECT_EQ(exact.Nodes().at(1).dist_th, 4e-05);
    EXPECT_EQ(exact.Nodes().at(3).ts, (std::vector<double>{0, 1, 1e-07}));
    EXPECT_EQ(exact.TrainingLengths().count, 9u);
    EXPECT_EQ(exact.TrainingLengths().shortest, 4u);
    EXPECT_EQ(exact.TrainingLengths().longest, 6u);

    // A step a little off: within the exact threshold, beyond the rounded.
    const std::vector<double> series = {5, 5, 6, 6.00002, 5};
    std::vector<double> distances;
    EXPECT_EQ(exact.Route(series, &distances), (std::vector<long long>{1, 2}));
    ASSERT_EQ(distances.size(), 1u);
    EXPECT_GT(distances[0], 0);
    EXPECT_EQ(exact.Classify(series), 7);

    // The same file of an earlier version: the rounded columns, as before.
    const ShapeletTree rounded = Read(kRoundedTree);
    EXPECT_FALSE(rounded.ExactValues());
    EXPECT_EQ(rounded.TrainingLengths().count, 0u);
    EXPECT_EQ(rounded.TrainingLengths().longest, 0u);
    EXPECT_EQ(rounded.Nodes().at(1).dist_th, 0);
    EXPECT_EQ(rounded.Nodes().at(3).ts, (std::vector<double>{0, 1, 0}));
    EXPECT_EQ(rounded.Route(series).front(), 1);
    EXPECT_EQ(rounded.Route(series)[1], 3);
    EXPECT_NE(rounded.Classify(series), 7);

    // A root that was never split has the block's heading and last line.
    const ShapeletTree unsplit = Read(testutil::TreeFileText(
        kCommand, {7, 8}, 0, "", "", ";Training series: 3, lengths 0 to 12\n"));
    EXPECT_TRUE(unsplit.ExactValues());
    EXPECT_EQ(unsplit.TrainingLengths().count, 3u);
    EXPECT_EQ(unsplit.TrainingLengths().shortest, 0u);
    EXPECT_EQ(unsplit.TrainingLengths().longest, 12u);
    EXPECT_EQ(unsplit.Classify({1, 2, 3}), 7);
}

// Lines of kExactTree: the data rows 17 and 18, the heading 19, the exact
// rows 20 and 21, the training line 22, the two empty lines 23 and 24.
TEST(ExactValues, MalformedBlocksNameTheirLine) {
    const std::string tree = kExactTree;
    const std::vector<testutil::MalformedCase> cases = {
        {"cut after the heading", tree.substr(0, tree.find(";Exact   1")), 20},
        {"rows without their heading", Replaced(kExactValuesHeading, ""), 19},
        {"a row of the wrong node", Replaced(";Exact   1", ";Exact   2"), 20},
        {"rows out of order",
         Replaced(";Exact   1  4e-05  0 0 1 1\n;Exact   3  0.5  0 1 1e-07\n",
                  ";Exact   3  0.5  0 1 1e-07\n;Exact   1  4e-05  0 0 1 1\n"),
         20},
        {"a row missing", Replaced(";Exact   3  0.5  0 1 1e-07\n", ""), 21},
        {"a row too many",
         Replaced(";Training series:", ";Exact   6  0.5  0 1 0\n;Training series:"), 22},
        {"a row without its mark", Replaced(";Exact   1", "Exact   1"), 20},
        {"an id that is no number", Replaced(";Exact   1", ";Exact   x"), 20},
        {"too few values", Replaced("4e-05  0 0 1 1", "4e-05  0 0 1"), 20},
        {"too many values", Replaced("4e-05  0 0 1 1", "4e-05  0 0 1 1 1"), 20},
        {"no threshold", Replaced("4e-05  0 0 1 1", "0 0 1 1"), 20},
        {"a threshold that is not a number", Replaced("4e-05", "nan"), 20},
        {"an infinite threshold", Replaced("4e-05", "inf"), 20},
        {"a threshold that does not parse", Replaced("4e-05", "4e-0x"), 20},
        {"a value that is not a number", Replaced("0 1 1e-07", "0 1 nan"), 21},
        {"an infinite value", Replaced("0 1 1e-07", "0 -inf 1e-07"), 21},
        {"a value that does not parse", Replaced("0 1 1e-07", "0 1 1e-07x"), 21},
        {"a threshold its row does not round to", Replaced("4e-05", "6e-05"), 20},
        {"a value its data row does not round to", Replaced("0 1 1e-07", "0 1 1e-06"), 21},
        {"no training line", Replaced(";Training series: 9, lengths 4 to 6\n", ""), 22},
        {"a count other than the root's series", Replaced("series: 9,", "series: 8,"), 22},
        {"no series", Replaced("series: 9,", "series: 0,"), 22},
        {"a count without its comma", Replaced("series: 9,", "series: 9"), 22},
        {"a shortest above the longest", Replaced("lengths 4 to 6", "lengths 7 to 6"), 22},
        {"a shapelet longer than the longest", Replaced("lengths 4 to 6", "lengths 3 to 3"), 22},
        {"a length that is no number", Replaced("lengths 4 to 6", "lengths 4 to six"), 22},
        {"more words", Replaced("lengths 4 to 6", "lengths 4 to 6 points"), 22},
        {"a line after the block", Replaced("to 6\n", "to 6\nmore\n"), 23},
        {"one empty line", Replaced("to 6\n\n\n", "to 6\n\n"), 24},
    };
    testutil::ExpectMalformed<ShapeletTree>(cases);
    // What one says it expected.
    std::istringstream in(Replaced("4e-05", "6e-05"));
    ShapeletTree model;
    int line = 0;
    std::string expected;
    EXPECT_FALSE(model.Read(in, &line, &expected));
    EXPECT_EQ(expected,
              "the exact values of node 1 (\";Exact 1\", its threshold and 4 values, finite and as "
              "its rows give them rounded)");
}

}  // namespace

namespace {

// ---- Training lengths of a forest --------------------------------------------------

// The series of three shapes, series i cut to 24 - i points: lengths 16 to 24.
std::vector<std::vector<double>> UnequalSeries(std::vector<int>* labels) {
    std::istringstream in(testdata::ThreeShapes());
    SeriesReader reader(in);
    std::vector<std::vector<double>> series;
    int label = 0;
    std::vector<double> values;
    while (reader.Next(&label, &values) == LineStatus::kOk) {
        values.resize(24 - series.size());
        labels->push_back(label);
        series.push_back(values);
    }
    return series;
}

TEST(ExactValues, AForestGivesTheRawLengthsItsTreesWereGrownOn) {
    std::vector<int> labels;
    const auto series = UnequalSeries(&labels);
    ASSERT_EQ(series.size(), 9u);
    for (double share : {0.0, 0.5, 1.0}) {
        ForestOptions o;
        o.search = Search::kSearched;  // these trees are the trainer's
        o.num_class = 3;
        o.num_instance = 9;
        o.max_len = 12;
        o.min_len = 5;
        o.trees = 4;
        o.differences = share;
        Forest forest(ClassesOf(labels), "kestrane-forest", 3);
        size_t shortest = 24, longest = 0;
        for (int i = 0; i < o.trees; i++) {
            const TreePlan plan = PlanTree(3, i, o);
            forest.Add(MakeForestTree(plan, GrowForestTree(series, labels, o, plan)));
            const SeriesLengths& seen = forest.Trees().back().tree.TrainingLengths();
            size_t tree_shortest = 24, tree_longest = 0;
            for (int s : plan.sample) {
                tree_shortest = std::min(tree_shortest, series[s].size());
                tree_longest = std::max(tree_longest, series[s].size());
            }
            // A differences tree sees one point fewer.
            const size_t lost = plan.representation == Representation::kDifferences ? 1 : 0;
            EXPECT_EQ(seen.count, 9u);
            EXPECT_EQ(seen.shortest, tree_shortest - lost) << share << " " << i;
            EXPECT_EQ(seen.longest, tree_longest - lost) << share << " " << i;
            shortest = std::min(shortest, tree_shortest);
            longest = std::max(longest, tree_longest);
        }
        // Read back from its file, the forest says the same.
        std::istringstream in(forest.Text());
        Forest read;
        int line = 0;
        std::string expected;
        ASSERT_TRUE(read.Read(in, &line, &expected)) << line << ": " << expected;
        for (const Forest* f : {&forest, &read}) {
            EXPECT_EQ(f->TrainingLengths().count, 9u) << share;
            EXPECT_EQ(f->TrainingLengths().shortest, shortest) << share;
            EXPECT_EQ(f->TrainingLengths().longest, longest) << share;
            for (const ForestTree& t : f->Trees())
                EXPECT_TRUE(t.tree.ExactValues());
        }

        // A forest one of whose trees does not say, says nothing.
        std::string text = forest.Text();
        const size_t at = text.find(";Training series:");
        text.erase(at, text.find('\n', at) + 1 - at);
        text = WithoutExactValues(text.substr(0, at)) + text.substr(at);
        std::istringstream partial(text);
        ASSERT_TRUE(read.Read(partial, &line, &expected)) << line << ": " << expected;
        EXPECT_FALSE(read.Trees()[0].tree.ExactValues());
        EXPECT_TRUE(read.Trees()[1].tree.ExactValues());
        EXPECT_EQ(read.TrainingLengths().count, 0u);
        EXPECT_EQ(read.TrainingLengths().longest, 0u);
    }
}

}  // namespace

namespace {

// ---- Through the programs ----------------------------------------------------------

// Every value of a training file's lines times scale, written exactly.
std::string Scaled(const std::string& text, double scale) {
    std::istringstream in(text);
    std::string line, out;
    while (std::getline(in, line)) {
        std::istringstream tokens(line);
        std::string label;
        tokens >> label;
        out += label;
        double v = 0;
        while (tokens >> v) {
            char buf[40];
            snprintf(buf, sizeof buf, " %.17g", v * scale);
            out += buf;
        }
        out += "\n";
    }
    return out;
}

// The tree grown on Cylinder-Bell-Funnel data times 1e-6 has the tests of the
// one grown on the data itself; applied from its file to the test data times
// 1e-6, it predicts what that one predicts, and puts every training series in
// a leaf of its label, as that one does.
TEST(ExactValuesProgram, ATreeOnDataTimesOneMillionthPredictsAsOnTheData) {
    TempDir dir;
    ASSERT_EQ(testutil::RunProgram(KESTRANE_CBF_BIN, {"train.txt", "test.txt", "10", "50", "3"},
                                   dir.path())
                  .exit_code,
              0);
    dir.write("small_train.txt", Scaled(testutil::ReadFile(dir.file("train.txt")), 1e-6));
    dir.write("small_test.txt", Scaled(testutil::ReadFile(dir.file("test.txt")), 1e-6));
    std::string rows[2];
    for (int k = 0; k < 2; k++) {
        const std::string prefix = k == 0 ? "" : "small_";
        const std::string tree = prefix + "tree.txt";
        ASSERT_EQ(testutil::RunTrainer({prefix + "train.txt", "3", "30", "128", "10", "3", "10",
                                        "10", tree, "time.txt"},
                                       dir.path())
                      .exit_code,
                  0);
        // The node rows: the same tests.
        std::istringstream in(testutil::ReadFile(dir.file(tree)));
        std::string line;
        while (std::getline(in, line)) {
            if (line.rfind("NonL", 0) == 0 || line.rfind("Leaf", 0) == 0) rows[k] += line + "\n";
        }
        auto own =
            testutil::RunProgram(KESTRANE_CLASSIFY_BIN, {tree, prefix + "train.txt"}, dir.path());
        EXPECT_NE(own.out.find("Accuracy = 100% (30/30)"), std::string::npos) << k << own.out;
        ASSERT_EQ(testutil::RunProgram(KESTRANE_CLASSIFY_BIN,
                                       {tree, prefix + "test.txt", "all", prefix + "pred.txt"},
                                       dir.path())
                      .exit_code,
                  0);
    }
    ASSERT_EQ(rows[1], rows[0]);
    ASSERT_NE(rows[0].find("NonL  2"), std::string::npos);
    EXPECT_EQ(testutil::ReadFile(dir.file("small_pred.txt")),
              testutil::ReadFile(dir.file("pred.txt")));
}

}  // namespace
