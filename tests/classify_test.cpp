// Applying a tree file to test data: routes through a hand-made tree, the
// fallbacks for missing children, malformed tree files, bad test files, and a
// round trip through the trainer on Cylinder-Bell-Funnel data.
#include <sstream>

#include "model/tree_model.h"
#include "test_util.h"

using testutil::ReadFile;
using testutil::RunProgram;
using testutil::TempDir;

namespace {

// Node 1 tests for a sharp step (0 0 1 1) at threshold 0; its near child is a
// leaf of label 7. Node 3 tests for a peak (0 1 0) at 0.5; its near child is
// a leaf of label 8, its far child received no training series.
const std::string kTree = testutil::TreeFileText(
    "kestrane train.txt 3 9 4 3 1", {7, 8, 9}, 8,
    "NonL  1    --      0    0    4   0.0000 ==>   3   0   0  /   0   2   4 \n"
    "Leaf  2     7    \n"
    "NonL  3    --      0    0    3   0.5000 ==>   0   2   0  /   0   0   4 \n"
    "Leaf  6     8    \n",
    "Shapelet   1   0.000000  0.000000  1.000000  1.000000 \n"
    "Shapelet   3   0.000000  1.000000  0.000000 \n");

// Parses text as a tree file. EXPECT_TRUE is used because ASSERT_TRUE can't stand in a function
// that returns a value, so after a failed read the test goes on with whatever tree was filled in;
// the failure message carries the line and what was expected there.
ShapeletTree Load(const std::string& text) {
    std::istringstream in(text);
    ShapeletTree tree;
    int line = 0;
    std::string expected;
    EXPECT_TRUE(tree.Read(in, &line, &expected)) << line << ": " << expected;
    return tree;
}

// kTree with the first occurrence of what cut out. The text must occur in kTree: otherwise find
// gives npos and erase throws std::out_of_range. Cutting a whole row with its newline moves the
// later rows up one line, which the expected line numbers must allow for.
std::string Without(const std::string& what) {
    std::string text = kTree;
    text.erase(text.find(what), what.size());
    return text;
}

std::string Replaced(const std::string& what, const std::string& with) {
    return testutil::ReplacedIn(kTree, what, with);
}

// The near child of node n is 2n and the far child 2n+1, so the three ways out of kTree end at ids
// 2, 6 and 7, and 7 has no row.
TEST(TreeModel, RoutesSeriesByTheirDistances) {
    ShapeletTree tree = Load(kTree);
    EXPECT_EQ(tree.Labels(), (std::vector<int>{7, 8, 9}));
    // The step itself: distance exactly 0, at the threshold, goes near.
    EXPECT_EQ(tree.Classify({5, 5, 6, 6, 5}), 7);
    // No step but a peak: far at node 1, near at node 3.
    EXPECT_EQ(tree.Classify({0, 1, 0, 1, 0, 1}), 8);
    // Neither: the far child of node 3 has no row; its side's majority is 9.
    EXPECT_EQ(tree.Classify({0, 1, 2, 3, 4, 5}), 9);
    // Shorter than every test: distance 1e20, far all the way.
    EXPECT_EQ(tree.Classify(std::vector<double>{1}), 9);
}

TEST(TreeModel, RouteGivesTheWayAndTheDistances) {
    ShapeletTree tree = Load(kTree);
    // A series with the node ids it must visit and the distance at each test on its way. The way
    // also holds the id where it ends, leaf or empty slot, so it is one longer than distances.
    struct Case {
        std::vector<double> series;
        std::vector<long long> way;
        std::vector<double> distances;
    };
    const std::vector<Case> cases = {
        {{5, 5, 6, 6, 5}, {1, 2}, {0}},
        {{0, 1, 0, 1, 0, 1}, {1, 3, 6}, {-1, 0}},
        // Node 7 has no row: the way ends at the empty slot.
        {{0, 1, 2, 3, 4, 5}, {1, 3, 7}, {-1, -1}},
        {{1}, {1, 3, 7}, {1e20, 1e20}},
    };
    for (const auto& c : cases) {
        // Starts with a stale value: Route must replace the contents, since appending would make
        // the size one too large.
        std::vector<double> distances = {42};
        EXPECT_EQ(tree.Route(c.series, &distances), c.way);
        // Fatal, because the loop below indexes c.distances by the positions of distances.
        ASSERT_EQ(distances.size(), c.distances.size());
        // way[k] is a node with a test for each k here, because the last id of the way has no
        // distance. Looking up that last id could fail: node 7 is not among the rows.
        for (size_t k = 0; k < distances.size(); k++) {
            // -1: some distance beyond the node's threshold.
            const double th = tree.Nodes().at(c.way[k]).dist_th;
            if (c.distances[k] < 0) {
                EXPECT_GT(distances[k], th);
                // Below 1e20 means the distance was really measured and is not the value given to
                // a series too short for the shapelet.
                EXPECT_LT(distances[k], 1e20);
            } else {
                // For the series {1} the expected value is 1e20, where neighbouring doubles lie
                // 16384 apart, so the tolerance of 1e-9 demands exactly that value.
                EXPECT_NEAR(distances[k], c.distances[k], 1e-9);
            }
        }
        EXPECT_EQ(tree.Route(c.series), c.way);
    }
    // With no node rows the way is empty; it does not even hold the root's id 1.
    EXPECT_TRUE(
        Load(";Shapelet Tree \n\n;random seed:1, rand()=1, rand()=2\n;command = k \n\n"
             ";Local Class:   0 \n;Real  Class:   4 \n\n;Node ID class   obj  pos  len  "
             "dist_th \nTreeSize: 0 \n\n;Shapelet id   <data>\n\n\n; cmd = k\n; time =>   0 \n")
            .Route({1, 2, 3})
            .empty());
}

TEST(TreeModel, KeepsTheCommandAndWhereEachShapeletWasCut) {
    // Both nodes of kTree have 0 in the obj and pos columns, so node 3 gets two different numbers,
    // 12 and 5, to show that the columns are not swapped; node 1 must keep its 0.
    ShapeletTree tree = Load(Replaced("NonL  3    --      0    0", "NonL  3    --     12    5"));
    EXPECT_EQ(tree.Command(), "kestrane train.txt 3 9 4 3 1");
    EXPECT_EQ(tree.Nodes().at(1).obj, 0);
    EXPECT_EQ(tree.Nodes().at(3).obj, 12);
    EXPECT_EQ(tree.Nodes().at(3).pos, 5);
}

TEST(TreeModel, MissingChildWithEmptySideTakesTheNodesMajority) {
    std::string text = kTree;
    // Node 1's near side counted nothing, and node 2 has no row.
    text.replace(text.find("==>   3   0   0  /   0   2   4"), 30, "==>   0   0   0  /   1   3   2");
    // The 18 characters are the whole row with its newline. A newline left behind would put an
    // empty line among the node rows, where it is read as their end.
    text.erase(text.find("Leaf  2     7    \n"), 18);
    ShapeletTree tree = Load(text);
    // The step goes near at node 1, to the missing node 2. The near side counted 0 0 0, so both
    // sides are added up: 1 3 2, whose largest count belongs to the second label, 8.
    EXPECT_EQ(tree.Classify({5, 5, 6, 6, 5}), 8);
}

TEST(TreeModel, ReachedCountsAreTheSideThatDecides) {
    ShapeletTree tree = Load(kTree);
    // A leaf row: its share of the parent's counts (node 1 near, node 3 near).
    EXPECT_EQ(tree.ReachedCounts({5, 5, 6, 6, 5}), (std::vector<int>{3, 0, 0}));
    EXPECT_EQ(tree.ReachedCounts({0, 1, 0, 1, 0, 1}), (std::vector<int>{0, 2, 0}));
    // A child without a row: the counts of its side of node 3.
    EXPECT_EQ(tree.ReachedCounts({0, 1, 2, 3, 4, 5}), (std::vector<int>{0, 0, 4}));
    // A side that counted none: the whole node's counts, as Classify takes.
    std::string text = kTree;
    text.replace(text.find("==>   3   0   0  /   0   2   4"), 30, "==>   0   0   0  /   1   3   2");
    text.erase(text.find("Leaf  2     7    \n"), 18);
    // Both sides of node 1 added up by class: 0+1, 0+3, 0+2.
    EXPECT_EQ(Load(text).ReachedCounts({5, 5, 6, 6, 5}), (std::vector<int>{1, 3, 2}));
}

// The step series must have a distance of exactly 0 at node 1 to stay near. The shifted values
// themselves are exact, but the square of 1e8 is already beyond the integers a double holds
// exactly, so distances worked out from raw squares could round above 0 and change its label from
// 7.
TEST(TreeModel, ALargeOffsetDoesNotChangeTheRoute) {
    ShapeletTree tree = Load(kTree);
    const std::vector<std::vector<double>> series = {
        {5, 5, 6, 6, 5}, {0, 1, 0, 1, 0, 1}, {0, 1, 2, 3, 4, 5}};
    for (double offset : {1e6, 1e8, -1e12}) {
        for (const auto& s : series) {
            std::vector<double> shifted = s;
            for (double& v : shifted)
                v += offset;
            EXPECT_EQ(tree.Classify(shifted), tree.Classify(s)) << offset;
        }
    }
}

TEST(TreeModel, UnsplitRootGivesTheFirstClass) {
    ShapeletTree tree = Load(
        ";Shapelet Tree \n\n;random seed:1, rand()=1, rand()=2\n;command = kestrane t 2 3 4 1 1 "
        "\n\n;Local Class:   0  1 \n;Real  Class:   4  2 \n\n"
        ";Node ID class   obj  pos  len  dist_th \nTreeSize: 0 \n\n;Shapelet id   <data>\n\n\n"
        "; cmd = kestrane t 2 3 4 1 1\n; time =>    0.000 \n");
    // The first class is the first in the file's order, 4, and not the smallest label, 2.
    EXPECT_EQ(tree.Classify({1, 2, 3}), 4);
    // No row means no counts at all: the result is empty, not a zero for each class.
    EXPECT_TRUE(tree.ReachedCounts({1, 2, 3}).empty());
}

TEST(TreeModel, MalformedFilesNameTheirLine) {
    const std::string tree = kTree;
    const std::vector<testutil::MalformedCase> cases = {
        {"empty file", "", 1},
        {"not a tree file", "1 0.5 0.25\n2 0.1 0.3\n", 1},
        {"truncated after the size", tree.substr(0, tree.find("NonL  1")), 11},
        {"truncated in the data rows", tree.substr(0, tree.find("Shapelet   3")), 18},
        {"truncated before the time line", tree.substr(0, tree.find("; time")), 22},
        {"node row without its data row", Without("Shapelet   3   0.000000  1.000000  0.000000 \n"),
         18},
        {"data row with too few values",
         Replaced("Shapelet   1   0.000000  0.000000  1.000000  1.000000",
                  "Shapelet   1   0.000000  0.000000  1.000000"),
         17},
        {"data row of the wrong node", Replaced("Shapelet   3", "Shapelet   2"), 18},
        {"threshold that does not parse", Replaced("0.5000", "0.5x00"), 13},
        {"value that does not parse", Replaced("1.000000 \nShapelet", "1.0.0 \nShapelet"), 17},
        {"two counts a side for three classes",
         Replaced("3   0   0  /   0   2   4", "3   0  /   0   2"), 11},
        {"ids out of order", Replaced("Leaf  6", "Leaf  2"), 14},
        {"id beyond the tree size", Replaced("Leaf  6", "Leaf  8"), 14},
        {"labels missing a class", Replaced(";Real  Class:   7  8  9", ";Real  Class:   7  8"), 7},
        {"class ids out of order", Replaced(";Local Class:   0  1  2", ";Local Class:   0  2  1"),
         6},
        {"unknown row", Replaced("Leaf  6     8", "Node  6     8"), 14},
        {"extra data row",
         Replaced("0.000000 \n\n\n; cmd", "0.000000 \nShapelet   5   1.0 \n\n\n; cmd"), 19},
        {"text after the end", tree + "more\n", 23},
        {"threshold that is not a number", Replaced("0.5000", "nan"), 13},
        {"infinite threshold", Replaced("0.5000", "inf"), 13},
        {"value that is not a number", Replaced("1.000000 \nShapelet", "nan \nShapelet"), 17},
        {"infinite value", Replaced("0.000000  1.000000  0.000000 \n", "0 -inf 0 \n"), 18},
        {"row below a leaf", Replaced("Leaf  6     8", "Leaf  5     8"), 14},
        {"row below a node without a row",
         testutil::ReplacedIn(Without("Leaf  2     7    \n"), "Leaf  6", "Leaf  4"), 13},
    };
    testutil::ExpectMalformed<ShapeletTree>(cases);
}

// ---- The program -----------------------------------------------------------------------

testutil::RunResult Classify(const std::vector<std::string>& args, const std::string& cwd) {
    return RunProgram(KESTRANE_CLASSIFY_BIN, args, cwd);
}

TEST(ClassifyProgram, ReportAndPredictions) {
    TempDir dir;
    dir.write("tree.txt", kTree);
    // A blank line, a line ending in \r\n and, last, a series of label 8 that the tree takes for
    // 9.
    dir.write("test.txt", "7 5 5 6 6 5\n\n8 0 1 0 1 0 1\r\n9 0 1 2 3 4 5\n8 0 1 2 3 4 5\n");
    // With a count, the blank line is one of the 4 lines taken and is an error; without one it is
    // skipped.
    auto r = Classify({"tree.txt", "test.txt", "4", "pred.txt"}, dir.path());
    EXPECT_EQ(r.exit_code, 1);  // the second line is blank
    EXPECT_EQ(r.err, "Error!! Test file test.txt has a line without a label.\n");

    // Without a count every line that holds a series is read.
    r = Classify({"tree.txt", "test.txt", "", "pred.txt"}, dir.path());
    // An empty count is refused; it does not mean the same as leaving the argument out.
    EXPECT_EQ(r.err, "Error!! Number_of_Instance must be at least 1.\n");
    r = Classify({"tree.txt", "test.txt"}, dir.path());
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out,
              "Confusion matrix (rows: true label, columns: predicted label)\n"
              "           7     8     9\n"
              "     7     1     0     0\n"
              "     8     0     1     1\n"
              "     9     0     0     1\n"
              "Accuracy = 75% (3/4) (classification)\n");

    // The count of 3 stops the reading before the last line, which would not parse. Label 3 is not
    // among the tree's labels, so its series can only count as wrong: 2 of 3.
    dir.write("test2.txt", "7 5 5 6 6 5\n8 0 1 0 1 0 1\n3 0 1 2 3 4 5\nignored\n");
    r = Classify({"tree.txt", "test2.txt", "3", "pred.txt"}, dir.path());
    EXPECT_EQ(r.exit_code, 0);
    // One predicted label per line in the order of the test file, also for the series whose true
    // label the tree lacks.
    EXPECT_EQ(ReadFile(dir.file("pred.txt")), "7\n8\n9\n");
    // A test label the tree never saw has its own row.
    EXPECT_NE(r.out.find("           3     7     8     9\n     3     0     0     0     1\n"),
              std::string::npos);
    EXPECT_NE(r.out.find("Accuracy = 66.6667% (2/3) (classification)\n"), std::string::npos);
}

TEST(ClassifyProgram, Errors) {
    TempDir dir;
    dir.write("tree.txt", kTree);
    const std::string tree = kTree;
    dir.write("bad.txt", tree.substr(0, tree.find("NonL  1")));
    dir.write("test.txt", "7 5 5 6 6 5\n");
    dir.write("nan.txt", "nan 5 5 6 6 5\n");
    dir.write("empty.txt", "\n \n");
    dir.write("mark.txt", "7 5 5 6 6 5\n\n8 1 ? 2\n");
    // Tabs and commas both separate values. The NaN has a value after it, so it is a gap inside
    // the series and refused.
    dir.write("inner.txt", "7\t5\t5\t6\t6\t5\n8,1,NaN,2\n");
    // NaN at the end is accepted as padding: the run with this file gets as far as its output, and
    // the error is about /dev/full.
    dir.write("padded.txt", "7,5,5,6,6,5,NaN\n");
    // Arguments with the text of the error each must give. /dev/full can be opened but fails on
    // writing, while no/pred.txt can't be opened at all, which gives the two different output
    // errors.
    const std::vector<testutil::FailingRun> cases = {
        {{"tree.txt"}, ""},
        {{"none.txt", "test.txt"}, "Error!! Tree file none.txt can't be opened.\n"},
        {{".", "test.txt"}, "Error!! Tree file . can't be opened.\n"},
        {{"tree.txt", "none.txt"}, "Error!! Test file none.txt can't be opened.\n"},
        {{"tree.txt", "test.txt", "2"},
         "Error!! Test file test.txt has fewer than Number_of_Instance series.\n"},
        {{"tree.txt", "nan.txt"},
         "Error!! Test file nan.txt has a label that is not an integer in range.\n"},
        {{"tree.txt", "empty.txt"}, "Error!! Test file empty.txt holds no series.\n"},
        {{"tree.txt", "mark.txt"},
         "Error!! Test file mark.txt has a token that is not a number at line 3.\n"},
        {{"tree.txt", "inner.txt"},
         "Error!! Test file inner.txt has a missing or infinite value at line 2.\n"},
        {{"tree.txt", "padded.txt", "1", "/dev/full"},
         "Error!! Output file /dev/full can't be written.\n"},
        {{"tree.txt", "test.txt", "1", "no/pred.txt"},
         "Error!! Output file no/pred.txt can't be opened: the folder no does not exist.\n"},
        {{"tree.txt", "test.txt", "1", "/dev/full"},
         "Error!! Output file /dev/full can't be written.\n"},
        {{"bad.txt", "test.txt"},
         "Error!! Tree file bad.txt is malformed at line 11: expected a node row (\"NonL\" with 3 "
         "counts "
         "on each side of \"/\", or \"Leaf\" and a label) in ascending id below the tree size, or "
         "an empty line.\n"},
    };
    testutil::ExpectFailures(KESTRANE_CLASSIFY_BIN, cases, dir.path(),
                             " == Syntax ==\n kestrane-classify  [options]  Model_File  Test_Data");
}

TEST(ClassifyProgram, RoundTripOnCylinderBellFunnel) {
    TempDir dir;
    auto made =
        RunProgram(KESTRANE_CBF_BIN, {"train.txt", "test.txt", "10", "50", "3"}, dir.path());
    // Fatal, as are the later checks of this kind: each step reads the files that the one before
    // it wrote.
    ASSERT_EQ(made.exit_code, 0);
    auto trained = testutil::RunTrainer({"train.txt", "3", "30", "128", "10", "3"}, dir.path());
    ASSERT_EQ(trained.exit_code, 0);

    // Every training series ends in a leaf of its own label: the leaves of
    // this tree are pure.
    auto own = Classify({"tree.txt", "train.txt", "30", "pred.txt"}, dir.path());
    // Holds only if the tree file keeps thresholds and shapelets precisely enough for the
    // classifier to send each training series the way the trainer did. 10 series for each of 3
    // classes make the 30.
    EXPECT_NE(own.out.find("Accuracy = 100% (30/30) (classification)\n"), std::string::npos)
        << own.out << ReadFile(dir.file("tree.txt"));

    auto test = Classify({"tree.txt", "test.txt"}, dir.path());
    ASSERT_EQ(test.exit_code, 0);
    size_t at = test.out.find("Accuracy = ");
    // Without this check a missing text would go unnoticed: npos + 11 wraps round to 10, and the
    // number would be read from some other place in the output.
    ASSERT_NE(at, std::string::npos);
    // 11 is the length of "Accuracy = "; stod stops at the percent sign.
    double accuracy = std::stod(test.out.substr(at + 11));
    // A loose floor, well above the third that guessing among three classes would give, so that it
    // does not depend on the exact tree.
    EXPECT_GT(accuracy, 80.0) << test.out;
}

}  // namespace
