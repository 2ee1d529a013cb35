// A whole tree grown in-process on noisy random data: the node tables stay
// consistent with each other, with the training set and with routing.
#include <algorithm>
#include <cmath>
#include <random>
#include <sstream>
#include <thread>

#include "example_data.h"
#include "test_util.h"

using testutil::CaptureOutput;
using testutil::TempDir;

namespace {

// Grows whole trees on small data and checks the result from three sides. The first test walks the
// run state's node tables, where the children of node n sit at 2n and 2n + 1. The second wants the
// text of the trainer's own tree file from GrowTree, called on four threads at once, then checks
// the nodes it returns. The last feeds GrowTree input it must refuse and compares the error's code
// and line.
class TreeGrowthTest : public testutil::RunStateTest {};

TEST_F(TreeGrowthTest, ChildrenPartitionTheirParentAndCountsMatch) {
    std::mt19937 gen(4);
    std::string text;
    for (int i = 0; i < 90; i++) {
        const int label = static_cast<int>(gen() % 3);
        text += std::to_string(label * 10);
        // The place is 5 to 24, so the four raised points end at 27 at the latest, inside the 40.
        // Label 0 gets a bump of height 0.
        const int at = 5 + static_cast<int>(gen() % 20);
        double x = 0;
        for (int t = 0; t < 40; t++) {
            x += static_cast<double>(gen()) / 4294967296.0 - 0.5;
            double bump = (t >= at && t < at + 4) ? 3.0 * label : 0.0;
            text += " " + std::to_string(x + bump);
        }
        text += "\n";
    }
    testutil::GrowOnRunState(text, 3);

    ASSERT_GE(Node_Obj_List.size(), 8u);  // at least two levels of splits
    EXPECT_EQ(Node_Obj_List.size(), Classify_list.size());
    std::vector<int> all(90);
    for (int i = 0; i < 90; i++)
        all[i] = i;
    // The root is node 1 and holds every series id; the loop below starts there too, leaving entry
    // 0 unchecked.
    EXPECT_EQ(Node_Obj_List[1], all);
    for (size_t n = 1; n < Node_Obj_List.size(); n++) {
        const Obj_list_type& list = Node_Obj_List[n];
        EXPECT_TRUE(std::is_sorted(list.begin(), list.end())) << n;
        // Integer division gives the parent: nodes 6 and 7 both hang under 3. Empty entries may
        // lie under a leaf.
        if (n >= 2 && !list.empty()) {
            EXPECT_TRUE(NodeIsSplit(static_cast<int>(n / 2))) << "node " << n << " unreachable";
        }
        if (!NodeIsSplit(static_cast<int>(n))) continue;
        std::vector<int> joined = Node_Obj_List[2 * n];
        joined.insert(joined.end(), Node_Obj_List[2 * n + 1].begin(),
                      Node_Obj_List[2 * n + 1].end());
        std::sort(joined.begin(), joined.end());
        // Joining both children and sorting must give back the parent's list, so a series lost or
        // placed in both children fails here.
        EXPECT_EQ(joined, list) << n;
        const Shapelet& sh = Final_Sh[n];
        int near = 0, total = 0;
        // c_in and c_out hold one count per class. Their sum is the node's size, and c_in alone is
        // the size of child 2n, the near side.
        for (int k = 0; k < 3; k++) {
            near += sh.c_in[k];
            total += sh.c_in[k] + sh.c_out[k];
        }
        EXPECT_EQ(total, static_cast<int>(list.size())) << n;
        // The record counts what routing does.
        EXPECT_EQ(near, static_cast<int>(Node_Obj_List[2 * n].size())) << n;
        EXPECT_EQ(static_cast<int>(sh.ts.size()), sh.len) << n;
    }
}

}  // namespace

namespace {

// The tree file without its time lines.
std::string WithoutTimes(const std::string& text) {
    return testutil::MaskTimes(text);
}

TEST(GrowTree, GivesTheTrainersTreeFileOnEveryThread) {
    testutil::TempDir dir;
    const std::string text = testdata::ThreeShapes();
    dir.write("three.txt", text);
    ASSERT_EQ(
        testutil::RunTrainer({"three.txt", "3", "9", "12", "5", "1"}, dir.path(), "5").exit_code,
        0);
    const std::string expected = WithoutTimes(testutil::ReadFile(dir.file("tree.txt")));

    std::vector<std::vector<double>> series;
    std::vector<int> labels;
    std::istringstream in(text);
    kestrane::SeriesReader reader(in);
    int label = 0;
    std::vector<double> values;
    // Any status but kOk ends the loop. Labels and series grow together, so index i means the same
    // series in both.
    while (reader.Next(&label, &values) == kestrane::LineStatus::kOk) {
        labels.push_back(label);
        series.push_back(values);
    }
    RunParams p;
    // These must agree with the RunTrainer call above: 12, 5 and 1 are its last arguments, and the
    // seed equals the "5" passed after the directory.
    p.max_len = 12;
    p.min_len = 5;
    p.step = 1;
    p.seed = 5;
    const std::vector<std::string> command = {"kestrane", "three.txt", "3", "9", "12", "5", "1"};
    std::vector<std::string> texts(4);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++) {
        // Each thread writes only its own element of a vector sized beforehand, so no lock is
        // needed. t is captured by value because the loop goes on changing it.
        threads.emplace_back([&, t] {
            texts[t] = WithoutTimes(GrowTree(series, labels, 3, p, command, true).text);
        });
    }
    for (auto& thread : threads)
        thread.join();
    for (const auto& t : texts)
        EXPECT_EQ(t, expected);

    // The nodes, in the training set's ids.
    const GrownTree grown = GrowTree(series, labels, 3, p, command, true);
    ASSERT_FALSE(grown.nodes.empty());
    EXPECT_EQ(grown.labels, (std::vector<int>{-1, 0, 1}));
    for (const auto& node : grown.nodes) {
        if (node.leaf) continue;
        const std::vector<double>& source = series[node.source];
        // An exact comparison: the node's values are the source's own, not rescaled. With pos 3
        // and len 5 they are points 3 to 7.
        EXPECT_EQ(node.values, std::vector<double>(source.begin() + node.pos,
                                                   source.begin() + node.pos + node.len));
    }
    EXPECT_TRUE(Org_Data.empty());  // the run state is left empty
}

TEST(GrowTree, RefusesWhatTheReaderRefuses) {
    RunParams p;
    p.max_len = 6;
    p.min_len = 5;
    p.step = 1;
    struct Case {
        std::vector<std::vector<double>> series;
        std::vector<int> labels;
        int code;
        long long line;
    };
    const double nan = std::nan("");
    // The line is the series' place counted from 1, or 0 where the fault lies in the input as a
    // whole, such as three labels for two classes. 1e200 is refused although it is finite.
    const std::vector<Case> cases = {
        {{{1, 2, 3, 4, 5, 6}, {1, nan, 3, 4, 5, 6}}, {1, 2}, ERR_BAD_VALUE, 2},
        {{{1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 1e200}}, {1, 2}, ERR_BAD_VALUE, 2},
        {{{1, 2}, {1, 2}, {3, 4}}, {1, 2, 3}, ERR_TOO_MANY_CLASSES, 0},
        {{}, {}, ERR_NUM_INSTANCE, 0},
        {{{1, 2}}, {1, 2}, ERR_NUM_INSTANCE, 0},
    };
    for (const auto& c : cases) {
        try {
            GrowTree(c.series, c.labels, 2, p, {"kestrane"}, true);
            ADD_FAILURE() << "no error";
        } catch (const kestrane::Error& e) {
            EXPECT_EQ(e.code(), c.code);
            EXPECT_EQ(e.line(), c.line);
        }
    }
    // Trailing NaN is padding.
    const GrownTree grown = GrowTree({{1, 2, 3, 4, 5, 6, nan}, {6, 5, 4, 3, 2, 1, nan, nan}},
                                     {1, 2}, 2, p, {"kestrane"}, true);
    // Without the padding both series have six values, just max_len. A NaN between values, as in
    // the first case above, is still an error.
    EXPECT_FALSE(grown.text.empty());
}

}  // namespace
