// A whole tree grown in-process on noisy random data: the node tables stay
// consistent with each other, with the training set and with routing.
#include <algorithm>
#include <random>

#include "test_util.h"

using testutil::CaptureOutput;
using testutil::TempDir;

namespace {

class TreeGrowthTest : public testutil::RunStateTest {};

TEST_F(TreeGrowthTest, ChildrenPartitionTheirParentAndCountsMatch) {
    TempDir dir;
    std::mt19937 gen(4);
    std::string text;
    for (int i = 0; i < 90; i++) {
        const int label = static_cast<int>(gen() % 3);
        text += std::to_string(label * 10);
        const int at = 5 + static_cast<int>(gen() % 20);
        double x = 0;
        for (int t = 0; t < 40; t++) {
            x += static_cast<double>(gen()) / 4294967296.0 - 0.5;
            double bump = (t >= at && t < at + 4) ? 3.0 * label : 0.0;
            text += " " + std::to_string(x + bump);
        }
        text += "\n";
    }
    const std::string train = dir.write("train.txt", text);

    num_class = 3;
    num_obj = 90;
    RunParams p;
    p.min_len = 5;
    p.max_len = 20;
    p.step = 3;
    p.seed = 1;
    std::srand(1);
    CaptureOutput([&] {
        ReadTrainData(train.c_str());
        DiscoveryLoop(p);
    });

    ASSERT_GE(Node_Obj_List.size(), 8u);  // at least two levels of splits
    EXPECT_EQ(Node_Obj_List.size(), Classify_list.size());
    std::vector<int> all(90);
    for (int i = 0; i < 90; i++)
        all[i] = i;
    EXPECT_EQ(Node_Obj_List[1], all);
    for (size_t n = 1; n < Node_Obj_List.size(); n++) {
        const Obj_list_type& list = Node_Obj_List[n];
        EXPECT_TRUE(std::is_sorted(list.begin(), list.end())) << n;
        if (n >= 2 && !list.empty()) {
            EXPECT_TRUE(NodeIsSplit(static_cast<int>(n / 2))) << "node " << n << " unreachable";
        }
        if (!NodeIsSplit(static_cast<int>(n))) continue;
        std::vector<int> joined = Node_Obj_List[2 * n];
        joined.insert(joined.end(), Node_Obj_List[2 * n + 1].begin(),
                      Node_Obj_List[2 * n + 1].end());
        std::sort(joined.begin(), joined.end());
        EXPECT_EQ(joined, list) << n;
        const Shapelet& sh = Final_Sh[n];
        int near = 0, total = 0;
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
