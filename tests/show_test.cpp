// The picture program end to end: a hand-made two-level tree drawn over its
// training file and read back as XML, the shapelet's source series, the note
// for a series just across a rounded threshold, training files that do not
// match, the errors, and repeatable output on generated data.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>

#include "model/tree_picture.h"
#include "svg_summary.h"
#include "test_util.h"

using testutil::FileExists;
using testutil::ReadFile;
using testutil::RunProgram;
using testutil::SvgSummary;
using testutil::TempDir;

namespace {

// Labels 7 (a step), 8 (a peak) and 9 (a ramp). Lines 1 and 4 both hold the
// step 0 0 1 1 at position 2; line 2 holds the peak 0 1 0 at 2, line 5 the
// same peak shape higher up.
const char kTrain[] =
    "7 0 0 0 0 1 1 1 1\n"
    "8 0 0 0 1 0 0 0 0\n"
    "9 0 1 2 3 4 5 6 7\n"
    "7 1 1 0 0 1 1 3 3\n"
    "8 5 5 5 5 5 5 7 5\n"
    "9 3 2 1 0 -1 -2 -3 -4\n";

// Node 1 tests for the step at 0.5: the steps go near (leaf 7). Node 3 tests
// the rest for the peak at 0.5: the peaks near (leaf 8), the ramps far
// (leaf 9). The ramp of line 3 lies about 0.93 from the step.
std::string Tree(
    const std::string& root_row = "0    2    4   0.5000 ==>   2   0   0  /   0   2   2",
    const std::string& node3_row = "0    2    3   0.5000 ==>   0   2   0  /   0   0   2",
    const std::string& command = "kestrane train.txt 3 6 4 3 1", const std::string& exact = "") {
    return testutil::TreeFileText(command, {7, 8, 9}, 8,
                                  "NonL  1    --      " + root_row +
                                      " \n"
                                      "Leaf  2     7    \n"
                                      "NonL  3    --      " +
                                      node3_row +
                                      " \n"
                                      "Leaf  6     8    \n"
                                      "Leaf  7     9    \n",
                                  "Shapelet   1   0.000000  0.000000  1.000000  1.000000 \n"
                                  "Shapelet   3   0.000000  1.000000  0.000000 \n",
                                  exact);
}

// The exact values block of Tree(), node 1's threshold given.
std::string ExactBlock(const std::string& root_threshold) {
    return ";Exact   1  " + root_threshold +
           "  0 0 1 1\n;Exact   3  0.5  0 1 0\n;Training series: 6, lengths 8 to 8\n";
}

const char kLeaves[] =
    "tree-node-2: label 7 | 2 series\n"
    "tree-node-6: label 8 | 2 series\n"
    "tree-node-7: label 9 | 2 series\n";

testutil::RunResult Show(const std::vector<std::string>& args, const std::string& cwd) {
    return RunProgram(KESTRANE_SHOW_BIN, args, cwd);
}

// The files of a folder, so that a test sees that nothing was left behind.
std::string Listing(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    std::string out;
    for (const auto& n : names)
        out += n + "\n";
    return out;
}

TEST(ShowProgram, DrawsEveryInnerNodeOverItsTrainingSeries) {
    TempDir dir;
    dir.write("tree.txt", Tree());
    dir.write("train.txt", kTrain);
    // Number_of_Instance from the tree's command line, the picture beside it.
    auto r = Show({"tree.txt", "train.txt"}, dir.path());
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(r.out, "Picture written to tree.svg (" +
                         std::to_string(ReadFile(dir.file("tree.svg")).size()) + " bytes).\n");
    EXPECT_EQ(SvgSummary(dir.file("tree.svg")),
              "title: kestrane train.txt 3 6 4 3 1\n"
              "legend: label 7, label 8, label 9\n"
              "panels: 2\n"
              "panel-1: span 4 at 2 of 8; from line 1 of train.txt (label 7)\n"
              "  near: line 1, line 4\n"
              "  far: line 2, line 3, line 5, line 6\n"
              "panel-3: span 3 at 2 of 8; from line 2 of train.txt (label 8)\n"
              "  near: line 2, line 5\n"
              "  far: line 3, line 6\n" +
                  std::string(kLeaves));
}

TEST(ShowProgram, ShapeletComesFromTheRowsSeriesElseAnyThatHoldsIt) {
    TempDir dir;
    dir.write("train.txt", kTrain);
    struct Case {
        const char* obj;
        const char* source;
    };
    // Line 4 holds the root's step at position 2 too; obj 1 (line 2) does not.
    for (const Case& c : {Case{"3", "line 4"}, Case{"0", "line 1"}, Case{"1", "line 1"},
                          Case{"5", "line 1"}, Case{"9", "line 1"}}) {
        dir.write("tree.txt",
                  Tree(std::string(c.obj) + "    2    4   0.5000 ==>   2   0   0  /   0   2   2"));
        auto r = Show({"tree.txt", "train.txt", "6", "out.svg"}, dir.path());
        ASSERT_EQ(r.exit_code, 0) << r.out;
        const std::string summary = SvgSummary(dir.file("out.svg"));
        EXPECT_NE(summary.find("panel-1: span 4 at 2 of 8; from " + std::string(c.source) +
                               " of train.txt (label 7)\n"),
                  std::string::npos)
            << "obj " << c.obj << "\n"
            << summary;
    }
}

// The distance of the ramp of line 3 from the root's step.
double RampDistance() {
    const std::vector<double> step = {0, 0, 1, 1};
    std::vector<double> q(4);
    std::vector<int> order(4);
    return NearestNeighborSearch(step, {0, 1, 2, 3, 4, 5, 6, 7}, 0, q.data(), order.data());
}

TEST(ShowProgram, SeriesJustAcrossARoundedThresholdGivesANote) {
    // The ramp of line 3 lies just above the root's threshold as the tree file
    // keeps it: the trainer counted it near, the rounded threshold sends it far.
    const double d = RampDistance();
    char th[32];
    snprintf(th, sizeof th, "%.4f", std::floor(d * 1e4) / 1e4);
    ASSERT_LT(std::stod(th), d);
    ASSERT_GT(std::stod(th) + 1e-4, d);

    TempDir dir;
    dir.write("train.txt", kTrain);
    dir.write("tree.txt",
              Tree("0    2    4   " + std::string(th) + " ==>   2   0   1  /   0   2   1",
                   "0    2    3   0.5000 ==>   0   2   0  /   0   0   1"));
    auto r = Show({"tree.txt", "train.txt"}, dir.path());
    EXPECT_EQ(r.exit_code, 0);
    const std::string note1 =
        "node 1: the training series route near 2 0 0 / far 0 2 2, its row counts near 2 0 1 / "
        "far 0 2 1 (the tree file keeps thresholds to 4 decimals).";
    const std::string note3 =
        "node 3: the training series route near 0 2 0 / far 0 0 2, its row counts near 0 2 0 / "
        "far 0 0 1 (the tree file keeps thresholds to 4 decimals).";
    EXPECT_EQ(r.out, "Note: " + note1 + "\nNote: " + note3 + "\nPicture written to tree.svg (" +
                         std::to_string(ReadFile(dir.file("tree.svg")).size()) + " bytes).\n");
    const std::string summary = SvgSummary(dir.file("tree.svg"));
    // The ramp is drawn where it is routed, and each panel says why its
    // counts differ.
    EXPECT_NE(summary.find("panel-1: span 4 at 2 of 8; from line 1 of train.txt (label 7)\n"
                           "  near: line 1, line 4\n"
                           "  far: line 2, line 3, line 5, line 6\n"
                           "  note: node 1: the training series route near 2 0 0 / far 0 2 2, "),
              std::string::npos)
        << summary;
    EXPECT_NE(summary.find("  far: line 3, line 6\n  note: node 3: "), std::string::npos)
        << summary;
}

// With the exact values block the thresholds are the trainer's own: the ramp
// just within the root's threshold is drawn near, as the trainer counted it,
// with no note; a note is left for series that route otherwise all the same,
// and says so.
TEST(ShowProgram, ExactThresholdsRouteTheTrainingSeriesAsTheTrainerDid) {
    const double d = RampDistance();
    char th[32], exact[32];
    snprintf(th, sizeof th, "%.4f", d);
    snprintf(exact, sizeof exact, "%.17g", d);
    ASSERT_LT(std::stod(th), d);  // the rounded threshold sends the ramp far

    TempDir dir;
    dir.write("train.txt", kTrain);
    dir.write("tree.txt",
              Tree("0    2    4   " + std::string(th) + " ==>   2   0   1  /   0   2   1",
                   "0    2    3   0.5000 ==>   0   2   0  /   0   0   1",
                   "kestrane train.txt 3 6 4 3 1", ExactBlock(exact)));
    auto r = Show({"tree.txt", "train.txt"}, dir.path());
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "Picture written to tree.svg (" +
                         std::to_string(ReadFile(dir.file("tree.svg")).size()) + " bytes).\n");
    EXPECT_NE(SvgSummary(dir.file("tree.svg"))
                  .find("panel-1: span 4 at 2 of 8; from line 1 of train.txt (label 7)\n"
                        "  near: line 1, line 3, line 4\n"
                        "  far: line 2, line 5, line 6\n"),
              std::string::npos)
        << SvgSummary(dir.file("tree.svg"));

    // Rows that count the ramp near over a threshold that sends it far.
    dir.write("tree.txt", Tree("0    2    4   0.5000 ==>   2   0   1  /   0   2   1",
                               "0    2    3   0.5000 ==>   0   2   0  /   0   0   1",
                               "kestrane train.txt 3 6 4 3 1", ExactBlock("0.5")));
    r = Show({"tree.txt", "train.txt"}, dir.path());
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out.substr(0, r.out.find("Picture")),
              "Note: node 1: the training series route near 2 0 0 / far 0 2 2, its row counts "
              "near 2 0 1 / far 0 2 1 (its thresholds are exact: the series are not those the "
              "tree was grown on).\n"
              "Note: node 3: the training series route near 0 2 0 / far 0 0 2, its row counts "
              "near 0 2 0 / far 0 0 1 (its thresholds are exact: the series are not those the "
              "tree was grown on).\n");
}

TEST(ShowProgram, TrainingFileThatDoesNotMatchIsRefusedWithTheNode) {
    TempDir dir;
    dir.write("tree.txt", Tree());
    dir.write("tree.svg", "old picture");
    std::string train = kTrain;
    struct Case {
        std::string train;
        std::string out;
    };
    auto replaced = [&](const std::string& what, const std::string& with) {
        std::string t = train;
        t.replace(t.find(what), what.size(), with);
        return t;
    };
    const std::vector<Case> cases = {
        // Neither step at position 2 any more.
        {replaced("7 1 1 0 0 1 1 3 3", "7 1 1 0 0 1 2 3 3").replace(0, 17, "7 0 0 0 0 1 2 1 1"),
         "Error!! Train file train.txt does not match the tree at node 1.\n"},
        // The peak is one place later.
        {replaced("8 0 0 0 1 0 0 0 0", "8 0 0 0 0 1 0 0 0"),
         "Error!! Train file train.txt does not match the tree at node 3.\n"},
        // A value that differs in the sixth decimal.
        {replaced("8 0 0 0 1 0 0 0 0", "8 0 0 0 1.000001 0 0 0 0"),
         "Error!! Train file train.txt does not match the tree at node 3.\n"},
        // A label the tree does not know.
        {replaced("9 0 1 2", "4 0 1 2"),
         "Error!! Train file train.txt does not match the tree at node 1.\n"},
    };
    for (const auto& c : cases) {
        dir.write("train.txt", c.train);
        const std::string before = Listing(dir.path());
        auto r = Show({"tree.txt", "train.txt"}, dir.path());
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.err, c.out);
        EXPECT_EQ(ReadFile(dir.file("tree.svg")), "old picture");
        EXPECT_EQ(Listing(dir.path()), before);
    }
    // Values equal to their printed precision match; where the tree file has
    // the exact values, only those values do.
    dir.write("train.txt", replaced("8 0 0 0 1 0 0 0 0", "8 0 0 0 1.0000004 0 0 -0.0000004 0"));
    EXPECT_EQ(Show({"tree.txt", "train.txt"}, dir.path()).exit_code, 0);
    dir.write("exact.txt", Tree("0    2    4   0.5000 ==>   2   0   0  /   0   2   2",
                                "0    2    3   0.5000 ==>   0   2   0  /   0   0   2",
                                "kestrane train.txt 3 6 4 3 1", ExactBlock("0.5")));
    auto r = Show({"exact.txt", "train.txt"}, dir.path());
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "Error!! Train file train.txt does not match the tree at node 3.\n");
    dir.write("train.txt", kTrain);
    EXPECT_EQ(Show({"exact.txt", "train.txt"}, dir.path()).exit_code, 0);
}

TEST(ShowProgram, Errors) {
    TempDir dir;
    dir.write("tree.txt", Tree());
    dir.write("picture.svg", Tree());  // a tree file whose default picture is itself
    dir.write("nocount.txt",
              Tree("0    2    4   0.5000 ==>   2   0   0  /   0   2   2",
                   "0    2    3   0.5000 ==>   0   2   0  /   0   0   2", "kestrane train.txt 3"));
    dir.write("bad.txt", Tree().substr(0, Tree().find("Leaf  2")));
    dir.write("train.txt", kTrain);
    dir.write("blank.txt", "7 0 0 0 0 1 1 1 1\n\n");
    dir.write("mark.txt", "7 0 0 0 0 1 1 ? 1\n");
    const std::vector<testutil::FailingRun> cases = {
        {{"tree.txt"}, ""},
        {{"none.txt", "train.txt"}, "Error!! Tree file none.txt can't be opened.\n"},
        {{".", "train.txt"}, "Error!! Tree file . can't be opened.\n"},
        {{"bad.txt", "train.txt"},
         "Error!! Tree file bad.txt is malformed at line 12: expected a node row (\"NonL\" with 3 "
         "counts "
         "on each side of \"/\", or \"Leaf\" and a label) in ascending id below the tree size, or "
         "an empty line.\n"},
        {{"tree.txt", "none.txt"}, "Error!! Train file none.txt can't be opened.\n"},
        {{"tree.txt", "train.txt", "7"},
         "Error!! Train file train.txt has fewer than Number_of_Instance series.\n"},
        {{"tree.txt", "blank.txt", "2"},
         "Error!! Train file blank.txt has a line without a label.\n"},
        {{"tree.txt", "mark.txt", "1"},
         "Error!! Train file mark.txt has a token that is not a number at line 1.\n"},
        {{"tree.txt", "train.txt", "0"}, "Error!! Number_of_Instance must be at least 1.\n"},
        {{"nocount.txt", "train.txt"},
         "Error!! Tree file nocount.txt gives no Number_of_Instance in its command line.\n"},
        {{"tree.txt", "train.txt", "6", "no/out.svg"},
         "Error!! Output file no/out.svg can't be opened: the folder no does not exist.\n"},
        {{"tree.txt", "train.txt", "6", "."},
         "Error!! Output file . can't be opened: it is a folder.\n"},
        {{"tree.txt", "train.txt", "6", "/dev/full"},
         "Error!! Output file /dev/full can't be written.\n"},
        // The picture never replaces its own inputs.
        {{"tree.txt", "train.txt", "6", "tree.txt"},
         "Error!! Output file tree.txt is the tree file.\n"},
        {{"tree.txt", "train.txt", "6", "./train.txt"},
         "Error!! Output file ./train.txt is the training file.\n"},
        {{"picture.svg", "train.txt"}, "Error!! Output file picture.svg is the tree file.\n"},
    };
    const std::string before = Listing(dir.path());
    testutil::ExpectFailures(KESTRANE_SHOW_BIN, cases, dir.path(),
                             " == Syntax ==\n kestrane-show  [--quiet]  Tree_File  Train_Data",
                             [&](const testutil::FailingRun& c) {
                                 EXPECT_EQ(Listing(dir.path()), before) << c.args.back();
                             });
    EXPECT_EQ(ReadFile(dir.file("tree.txt")), Tree());
    EXPECT_EQ(ReadFile(dir.file("train.txt")), kTrain);
}

// A root whose search found no test: one leaf of the first label, every
// series in it, no panel.
TEST(ShowProgram, UnsplitTreeIsOneLeaf) {
    TempDir dir;
    dir.write("tree.txt",
              testutil::TreeFileText("kestrane train.txt 3 6 4 3 1", {8, 7, 9}, 0, "", ""));
    dir.write("train.txt", kTrain);
    auto r = Show({"tree.txt", "train.txt"}, dir.path());
    ASSERT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(SvgSummary(dir.file("tree.svg")),
              "title: kestrane train.txt 3 6 4 3 1\nlegend: label 8\npanels: 0\n"
              "tree-node-1: label 8 | 6 series\n");
}

TEST(ShowProgram, DefaultPictureName) {
    EXPECT_EQ(kestrane::DefaultPicturePath("tree.txt"), "tree.svg");
    EXPECT_EQ(kestrane::DefaultPicturePath("out/cbf_tree.txt"), "out/cbf_tree.svg");
    EXPECT_EQ(kestrane::DefaultPicturePath("tree"), "tree.svg");
    EXPECT_EQ(kestrane::DefaultPicturePath("run.v2/tree"), "run.v2/tree.svg");
    EXPECT_EQ(kestrane::DefaultPicturePath("a.b.txt"), "a.b.svg");
}

// Trains on generated data and draws it: every node's dots agree with its
// row, the leaves hold every series, and a second run writes the same bytes.
TEST(ShowProgram, GeneratedDataRepeatsByteForByte) {
    TempDir dir;
    ASSERT_EQ(RunProgram(KESTRANE_CBF_BIN, {"train.txt", "test.txt", "10", "1", "3"}, dir.path())
                  .exit_code,
              0);
    ASSERT_EQ(
        testutil::RunTrainer({"train.txt", "3", "30", "128", "10", "3"}, dir.path()).exit_code, 0);
    auto first = Show({"tree.txt", "train.txt", "30", "first.svg"}, dir.path());
    auto second = Show({"tree.txt", "train.txt", "30", "second.svg"}, dir.path());
    ASSERT_EQ(first.exit_code, 0) << first.out;
    EXPECT_EQ(first.out.find("Note"), std::string::npos) << first.out;
    EXPECT_EQ(ReadFile(dir.file("first.svg")), ReadFile(dir.file("second.svg")));

    // The inner rows of the tree file against the panels.
    std::istringstream tree(ReadFile(dir.file("tree.txt")));
    std::string line, expected;
    int inner = 0;
    while (std::getline(tree, line)) {
        if (line.rfind("NonL", 0) != 0) continue;
        std::istringstream row(line);
        std::string kind, id, dash, obj, pos, len, th, arrow, slash;
        int near = 0, far = 0, c = 0;
        row >> kind >> id >> dash >> obj >> pos >> len >> th >> arrow;
        for (int k = 0; k < 3; k++)
            row >> c, near += c;
        row >> slash;
        for (int k = 0; k < 3; k++)
            row >> c, far += c;
        expected += "panel-" + id + " " + len + " " + std::to_string(near) + " " +
                    std::to_string(far) + "\n";
        inner++;
    }
    ASSERT_GT(inner, 1);
    const std::string summary = SvgSummary(dir.file("first.svg"));
    ASSERT_NE(summary.find("panels: " + std::to_string(inner) + "\n"), std::string::npos);
    std::istringstream lines(summary);
    std::string got, panel;
    int leaf_series = 0;
    while (std::getline(lines, line)) {
        auto count = [&](const std::string& side) {
            const std::string list = line.substr(side.size());
            return list.empty() ? 0
                                : 1 + static_cast<int>(std::count(list.begin(), list.end(), ','));
        };
        if (line.rfind("panel-", 0) == 0) {
            std::istringstream words(line);
            std::string span, len;
            words >> panel >> span >> len;
            panel.pop_back();
            panel += " " + len;
        } else if (line.rfind("  near: ", 0) == 0) {
            panel += " " + std::to_string(count("  near: "));
        } else if (line.rfind("  far: ", 0) == 0) {
            got += panel + " " + std::to_string(count("  far: ")) + "\n";
        } else if (line.rfind("tree-node-", 0) == 0) {
            leaf_series += std::stoi(line.substr(line.find(" | ") + 3));
        }
    }
    EXPECT_EQ(got, expected) << summary;
    EXPECT_EQ(leaf_series, 30);

    // Another seed's data is not what the tree was grown on.
    ASSERT_EQ(RunProgram(KESTRANE_CBF_BIN, {"other.txt", "test.txt", "10", "1", "4"}, dir.path())
                  .exit_code,
              0);
    auto other = Show({"tree.txt", "other.txt", "30", "other.svg"}, dir.path());
    EXPECT_EQ(other.exit_code, 1);
    EXPECT_EQ(other.err, "Error!! Train file other.txt does not match the tree at node 1.\n");
    EXPECT_FALSE(FileExists(dir.file("other.svg")));
}

}  // namespace
