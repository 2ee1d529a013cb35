// The node working set, the node split with its leaf tests, and the tree
// file, on hand-made tables.
#include <cmath>
#include <cstdlib>

#include "test_util.h"

using testutil::CaptureOutput;

namespace {

// Series i holds the value i at both points, so a row in Data shows which training series it was
// copied from. Class 2 has no series at all: its share of zero must add nothing to the entropy,
// because 0 * log(0) would be NaN in floating point.
class WorkingSetTest : public testutil::RunStateTest {
  protected:
    void SetUp() override {
        RunStateTest::SetUp();
        num_class = 3;
        num_obj = 5;
        Org_Data = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}};
        Org_Label = {0, 1, 1, 0, 1};
        Org_Class_Freq = {2, 3, 0};
    }
};

// Node_Obj_List stays empty here: the root takes its data from the Org_ tables, not from a list,
// so SetCurData(1) has to work before any split has created slots.
TEST_F(WorkingSetTest, RootIsTheWholeTrainingSetAndKeepsNumObj) {
    num_obj = 5;
    std::string out = CaptureOutput([] { SetCurData(1); });
    EXPECT_EQ(out, "\n=== Node 1 ===\n");
    EXPECT_EQ(Data, Org_Data);
    EXPECT_EQ(Label, Org_Label);
    EXPECT_EQ(Class_Freq, Org_Class_Freq);
    EXPECT_EQ(num_obj, 5);
    // Natural logarithms over the shares 2/5 and 3/5, about 0.673.
    EXPECT_NEAR(class_entropy, -(0.4 * std::log(0.4) + 0.6 * std::log(0.6)), 1e-12);
    EXPECT_TRUE(Node_Obj_List.empty());
}

// The list is sized to 6 so that slot 5 exists. SetCurData(5) looks its members up by training id
// and packs them densely, so position in the list becomes the node object id.
TEST_F(WorkingSetTest, ChildTakesItsListedSeriesInListOrder) {
    Node_Obj_List.assign(6, {});
    Node_Obj_List[5] = {1, 3, 4};
    std::string out = CaptureOutput([] { SetCurData(5); });
    EXPECT_EQ(out, "\n=== Node 5 ===\n");
    EXPECT_EQ(Data, (Data_type{{1, 1}, {3, 3}, {4, 4}}));
    EXPECT_EQ(Label, (std::vector<int>{1, 0, 1}));
    EXPECT_EQ(Class_Freq, (std::vector<int>{1, 2, 0}));
    // num_obj is overwritten with the size of the current node. Code that runs after SetCurData on
    // a child sees 3 here, not the 5 training series.
    EXPECT_EQ(num_obj, 3);
    // With shares 1/3 and 2/3 the entropy is (1/3) ln 3 + (2/3)(ln 3 - ln 2), which simplifies to
    // ln 3 - (2/3) ln 2, about 0.637.
    EXPECT_NEAR(class_entropy, std::log(3.0) - (2.0 / 3.0) * std::log(2.0), 1e-12);
    // Node object id 1 is training object 3.
    EXPECT_EQ(Data[1], Org_Data[3]);
}

TEST_F(WorkingSetTest, SingleClassNodeHasZeroEntropy) {
    Node_Obj_List.assign(4, {});
    Node_Obj_List[2] = {1, 2, 4};
    CaptureOutput([] { SetCurData(2); });
    // An exact comparison works because the only share is 1 and log(1) is exactly 0. The two empty
    // classes must be skipped for the sum to stay a number.
    EXPECT_EQ(class_entropy, 0.0);
    EXPECT_EQ(Class_Freq, (std::vector<int>{0, 3, 0}));
}

// ---- Node split ----------------------------------------------------------------------

class SplitTest : public testutil::RunStateTest {
  protected:
    void SetUp() override {
        RunStateTest::SetUp();
        num_class = 2;
        Org_Data = {{0, 1, 2, 3, 2, 1, 0, 1},
                    {5, 6, 7, 6, 5, 4, 3, 2},
                    {3, 1, 4, 1, 5, 9, 2, 6},
                    {1, 1, 2, 1, 1.5, 2, 1, 1}};
        Org_Label = {0, 0, 1, 1};
        Org_Class_Freq = {2, 2};
        num_obj = 4;
        // Comes last because it fills the working set from the Org_ tables set above. Dist() reads
        // Data, so it depends on this call too.
        CaptureOutput([] { SetCurData(1); });
    }
    // A test cut from series 0 at position 1, length 5.
    Shapelet Test(double dist_th, std::vector<int> c_in, std::vector<int> c_out) {
        Shapelet sh;
        // The third argument is the distance threshold, followed by source series, start position
        // and length. The last two are the class counts of the near and far side. They are passed
        // in by hand and need not agree with where the series really fall.
        sh.setValueAll(0.5, 0.1, dist_th, 0, 1, 5, 0, c_in, c_out);
        return sh;
    }
    // Distance from points 1 to 5 of series 0 to the best window of the given series. The first
    // call is made for what it leaves in Q and order, and its result is dropped; the second passes
    // 1 and reuses both buffers. The argument is a node object id, which equals the training id
    // only while the root is loaded.
    double Dist(int series) {
        std::vector<double> query(Data[0].begin() + 1, Data[0].begin() + 6);
        std::vector<double> Q(5);
        std::vector<int> order(5);
        NearestNeighborSearch(query, Data[0], 0, Q.data(), order.data());
        return NearestNeighborSearch(query, Data[series], 1, Q.data(), order.data());
    }
};

TEST_F(SplitTest, RootSplitCreatesSlotsZeroToThreeAndRoutesByDistance) {
    const double d3 = Dist(3);
    // Guards the premise of the test: series 2 must be farther than series 3, or a threshold of d3
    // would not separate them.
    ASSERT_GT(Dist(2), d3);
    // Series 1 starts with 5 6 7 6 5, which is the query 1 2 3 2 1 raised by 4. The distance is
    // near zero because windows are compared after normalisation.
    ASSERT_LT(Dist(1), 1e-6);
    SetNextNodeObj(1, Test(d3, {2, 1}, {0, 1}));
    // The children of node id are 2 * id and 2 * id + 1, so splitting node 1 needs slots up to 3.
    // Slot 0 belongs to no node, which keeps this numbering simple. In Classify_list, -2 marks an
    // unused slot, -1 a node that is not a leaf, and a value from 0 up the class of a leaf.
    ASSERT_EQ(Node_Obj_List.size(), 4u);
    EXPECT_TRUE(Node_Obj_List[0].empty());
    EXPECT_EQ(Classify_list[0], -2);
    EXPECT_EQ(Node_Obj_List[1], (Obj_list_type{0, 1, 2, 3}));
    EXPECT_EQ(Classify_list[1], -1);
    // Series 3 lies exactly at the threshold: near side.
    EXPECT_EQ(Node_Obj_List[2], (Obj_list_type{0, 1, 3}));
    EXPECT_EQ(Node_Obj_List[3], (Obj_list_type{2}));
    EXPECT_EQ(Final_Sh.size(), 4u);
    // Compared exactly: a threshold altered even in its last bit could move series 3, which lies
    // right on it, to the other side.
    EXPECT_EQ(Final_Sh[1].dist_th, d3);
    EXPECT_EQ(Final_Sh[1].c_in, (std::vector<int>{2, 1}));
}

TEST_F(SplitTest, LeafChildGetsNoSlotsAndSplitChildGetsFourToSeven) {
    // Lowering the threshold by 1e-9 is enough to push series 3 to the far side, leaving {0, 1} of
    // class 0 near and {2, 3} of class 1 far.
    SetNextNodeObj(1, Test(Dist(3) - 1e-9, {2, 0}, {0, 2}));
    // Both sides pure: both leaves.
    EXPECT_EQ(Classify_list, (Classify_type{-2, -1, 0, 1}));
    EXPECT_EQ(Node_Obj_List[2], (Obj_list_type{0, 1}));
    EXPECT_EQ(Node_Obj_List[3], (Obj_list_type{2, 3}));

    // Pretend node 3 still needs a test and split it.
    Classify_list[3] = -1;
    // Loads series 2 and 3 as node objects 0 and 1. The split routes the working set, so the node
    // must be made current before SetNextNodeObj is called for it.
    CaptureOutput([] { SetCurData(3); });
    Shapelet sh;
    // A threshold of 1e9 sends everything near, so node 7 receives no series. It still becomes a
    // leaf of class 1, because the class is read from the counts {0, 1} given here and not from
    // the routed series.
    sh.setValueAll(0.5, 0.1, 1e9, 0, 0, 5, 0, {0, 1}, {0, 1});
    SetNextNodeObj(3, sh);
    ASSERT_EQ(Node_Obj_List.size(), 8u);
    EXPECT_TRUE(Node_Obj_List[4].empty());
    EXPECT_TRUE(Node_Obj_List[5].empty());
    // Slots 4 and 5 would be the children of leaf 2. They exist only because the lists are indexed
    // by node id, and they keep -2.
    EXPECT_EQ(Classify_list, (Classify_type{-2, -1, 0, -1, -2, -2, 1, 1}));
    // Node object ids of node 3 map back to training ids 2 and 3.
    EXPECT_EQ(Node_Obj_List[6], (Obj_list_type{2, 3}));
    EXPECT_TRUE(Node_Obj_List[7].empty());
}

struct LeafCase {
    const char* name;
    int series;  // size of the node being split
    int classes;
    std::vector<int> c_in, c_out;
    // Expected MIN_OBJ_SPLIT after the split. The values in the table agree with a tenth of the
    // series per class, rounded up: 101 series in 2 classes give 5.05, so 6, and 30 in 3 classes
    // give 1.
    int min_obj_split;
    // Expected Classify_list entries of nodes 2 and 3: a class for a leaf, -1 for a child still to
    // be split.
    int left, right;
};

TEST_F(SplitTest, LeafTestsComeFromTheRecordsCounts) {
    // A side is a leaf when its largest share is above 0.9 or its count is at most the limit. So
    // 9/10 goes on, while 10/11 (about 0.909) stops. With the limit at 6, {4, 2} stops and {3, 4},
    // 7 series with a share of 0.57, goes on. On a tie such as {3, 3} the lower class wins.
    const std::vector<LeafCase> cases = {
        {"share exactly 0.9 is no leaf", 20, 2, {9, 1}, {1, 9}, 1, -1, -1},
        {"share above 0.9 is a leaf", 20, 2, {10, 1}, {1, 10}, 1, 0, 1},
        {"small side is a leaf", 200, 2, {9, 1}, {3, 3}, 10, 0, 0},
        {"at the size limit is a leaf, one above is not", 101, 2, {4, 2}, {3, 4}, 6, 0, -1},
        {"all-zero counts are a leaf of class 0", 20, 2, {0, 0}, {1, 5}, 1, 0, -1},
        {"three classes", 30, 3, {0, 12, 1}, {2, 2, 2}, 1, 1, -1},
    };
    for (const auto& c : cases) {
        ResetRunState();
        num_class = c.classes;
        num_obj = c.series;
        Org_Data.assign(c.series, {1, 2, 3, 4, 5, 6});
        // All series are alike and of class 0, so the data contradict the counts on purpose. The
        // three-class case still expects class 1 on the left, which can come only from c_in.
        Org_Label.assign(c.series, 0);
        Org_Class_Freq.assign(c.classes, 0);
        Org_Class_Freq[0] = c.series;
        CaptureOutput([] { SetCurData(1); });
        Shapelet sh;
        sh.setValueAll(0.5, 0.1, 1.0, 0, 0, 5, 0, c.c_in, c.c_out);
        SetNextNodeObj(1, sh);
        EXPECT_EQ(MIN_OBJ_SPLIT, c.min_obj_split) << c.name;
        EXPECT_EQ(Classify_list[2], c.left) << c.name;
        EXPECT_EQ(Classify_list[3], c.right) << c.name;
    }
}

// Each side holds 20 series split 10 to 10, so neither purity nor size makes a leaf, and only the
// depth bound is left to do so. Node 7 is the last node two levels below the root and node 8 the
// first one three levels below. The tie gives class 0.
TEST_F(SplitTest, DepthBoundMakesLeavesBelowNodeEightWithTwoClasses) {
    for (unsigned id : {7u, 8u}) {
        ResetRunState();
        num_class = 2;
        num_obj = 40;
        Org_Data.assign(40, {1, 2, 3, 4, 5, 6});
        Org_Label.assign(40, 0);
        for (int i = 20; i < 40; i++)
            Org_Label[i] = 1;
        Org_Class_Freq = {20, 20};
        // Builds just enough state to split node id directly, without splitting its ancestors: all
        // three lists must reach index id.
        Node_Obj_List.assign(id + 1, {});
        Classify_list.assign(id + 1, -2);
        Final_Sh.assign(id + 1, Shapelet());
        for (int i = 0; i < 40; i++)
            Node_Obj_List[id].push_back(i);
        Classify_list[id] = -1;
        CaptureOutput([id] { SetCurData(static_cast<int>(id)); });
        Shapelet sh;
        sh.setValueAll(0.1, 0.1, 1.0, 0, 0, 5, 0, {10, 10}, {10, 10});
        SetNextNodeObj(id, sh);
        const int expected = id >= 8 ? 0 : -1;
        EXPECT_EQ(Classify_list[2 * id], expected) << id;
        EXPECT_EQ(Classify_list[2 * id + 1], expected) << id;
    }
}

// ---- Tree file -----------------------------------------------------------------------

using testutil::kExactValuesHeading;

class TreeFileTest : public testutil::RunStateTest {
  protected:
    void SetUp() override {
        RunStateTest::SetUp();
        num_class = 2;
        // Maps local classes to the labels of the data: 0 to -1 and 1 to 1. Leaf lines show the
        // mapped label, while the lists in these tests hold local classes.
        Real_Class_Label = {{0, -1}, {1, 1}};
        Org_Label = {0, 0, 1, 1, 0};
        Org_Data = {{1, 2, 3, 4}, {1, 2, 3}, {1, 2, 3, 4, 5, 6, 7}, {1, 2, 3}, {1, 2, 3, 4, 5}};
    }
    // Seeds the generator right before printing because the header contains two rand() values.
    // Head() reseeds in the same way, so the two can be evaluated in either order within one
    // expectation.
    std::string Write(int seed) {
        std::srand(static_cast<unsigned>(seed));
        char prog[] = "kestrane";
        char arg[] = "train.txt";
        char* argv[] = {prog, arg, nullptr};
        return testutil::PrintedText([&](FILE* f) { printTree(f, 2, argv, seed); });
    }
    // Expected header for two classes labelled -1 and 1. The draws go into named variables because
    // their order matters: the header shows the second draw first.
    std::string Head(int seed) {
        std::srand(static_cast<unsigned>(seed));
        int first = std::rand();
        int second = std::rand();
        return ";Shapelet Tree \n\n;random seed:" + std::to_string(seed) +
               ", rand()=" + std::to_string(second) + ", rand()=" + std::to_string(first) +
               "\n;command = kestrane train.txt \n\n;Local Class:   0  1 \n;Real  Class:  -1  1 "
               "\n\n;Node ID class   obj  pos  len  dist_th \n";
    }
    // Keeps the three lists the same length, as they share the node id as index. Existing slots
    // are left alone and new ones start as unused.
    void AddSlots(size_t n) {
        Node_Obj_List.resize(n);
        Classify_list.resize(n, -2);
        Final_Sh.resize(n);
    }
    // The root split, node 2 a leaf of class 0 and node 3 of class 1.
    void SplitRoot() {
        AddSlots(4);
        Node_Obj_List[1] = {0, 1, 2, 3, 4};
        Node_Obj_List[2] = {0, 1, 4};
        Node_Obj_List[3] = {2, 3};
        Classify_list = {-2, -1, 0, 1};
    }
    Shapelet Test(std::vector<double> ts) {
        Shapelet sh;
        sh.setValueAll(0.4, 0.1, 1.25, 2, 7, static_cast<int>(ts.size()), 1, {3, 0}, {0, 2});
        sh.setTS(ts);
        return sh;
    }
};

// Without slots the tree size is 0, yet the headings and the training line are still written.
TEST_F(TreeFileTest, RootNeverSplit) {
    EXPECT_EQ(Write(11), Head(11) + "TreeSize: 0 \n\n;Shapelet id   <data>\n" +
                             kExactValuesHeading + ";Training series: 5, lengths 3 to 7\n\n\n");
}

TEST_F(TreeFileTest, RootSplitIntoTwoLeaves) {
    SplitRoot();
    Final_Sh[1] = Test({1.5, -0.25, 3});
    // TreeSize counts slots, including the unused slot 0, so three nodes give 4.
    EXPECT_EQ(Write(3), Head(3) +
                            "TreeSize: 4 \n"
                            "NonL  1    --      2    7    3   1.2500 ==>   3   0  /   0   2 \n"
                            "Leaf  2    -1    \n"
                            "Leaf  3     1    \n"
                            "\n;Shapelet id   <data>\n"
                            "Shapelet   1   1.500000 -0.250000  3.000000 \n" +
                            kExactValuesHeading +
                            ";Exact   1  1.25  1.5 -0.25 3\n"
                            ";Training series: 5, lengths 3 to 7\n\n\n");
}

TEST_F(TreeFileTest, InnerChildSplitAgainAndEmptySlotsSkipped) {
    AddSlots(8);
    Node_Obj_List[1] = {0, 1, 2, 3, 4};
    Node_Obj_List[2] = {0, 1};
    Node_Obj_List[3] = {2, 3, 4};
    Node_Obj_List[6] = {2, 3, 4};  // node 7 received nothing
    // Node 7 has a class but an empty list, and gets no line. Slots 4 and 5 are skipped too, while
    // TreeSize stays 8.
    Classify_list = {-2, -1, 0, -1, -2, -2, 1, 0};
    Final_Sh[1] = Test({1});
    Final_Sh[3] = Test({2, 3});
    EXPECT_EQ(Write(5), Head(5) +
                            "TreeSize: 8 \n"
                            "NonL  1    --      2    7    1   1.2500 ==>   3   0  /   0   2 \n"
                            "Leaf  2    -1    \n"
                            "NonL  3    --      2    7    2   1.2500 ==>   3   0  /   0   2 \n"
                            "Leaf  6     1    \n"
                            "\n;Shapelet id   <data>\n"
                            "Shapelet   1   1.000000 \n"
                            "Shapelet   3   2.000000  3.000000 \n" +
                            kExactValuesHeading +
                            ";Exact   1  1.25  1\n"
                            ";Exact   3  1.25  2 3\n"
                            ";Training series: 5, lengths 3 to 7\n\n\n");
}

TEST_F(TreeFileTest, InnerNodeWithoutATestIsWrittenAsItsMajorityLeaf) {
    AddSlots(4);
    Node_Obj_List[1] = {0, 1, 2, 3, 4};
    Node_Obj_List[2] = {0, 1};
    Node_Obj_List[3] = {2, 3, 4};  // classes 1, 1, 0: majority 1
    // Node 3 is marked as not a leaf, but its children would be 6 and 7 and there are only four
    // slots, so it was never split. Its entry in Final_Sh must then appear neither as a Shapelet
    // line nor as an Exact line.
    Classify_list = {-2, -1, 0, -1};
    Final_Sh[1] = Test({1});
    Final_Sh[3] = Test({9});  // not a test of node 3
    EXPECT_EQ(Write(5), Head(5) +
                            "TreeSize: 4 \n"
                            "NonL  1    --      2    7    1   1.2500 ==>   3   0  /   0   2 \n"
                            "Leaf  2    -1    \n"
                            "Leaf  3     1    \n"
                            "\n;Shapelet id   <data>\n"
                            "Shapelet   1   1.000000 \n" +
                            kExactValuesHeading +
                            ";Exact   1  1.25  1\n"
                            ";Training series: 5, lengths 3 to 7\n\n\n");
}

// Values the rounded columns lose (below their last decimal, or beyond 17
// digits) are written in the block in their shortest form that reads back as
// the same double.
TEST_F(TreeFileTest, ExactValuesAreTheShortestTextThatReadsBack) {
    SplitRoot();
    // Covers tiny values that round to zero, a negative one that keeps its sign as -0.000000, a
    // sum that needs 17 digits, negative zero and a very small exponent.
    const std::vector<double> values = {1e-7, -2.5e-7, 0.1 + 0.2, 123456.789,
                                        -0.0, 1.0 / 3, 4e-300};
    Final_Sh[1].setValueAll(0.4, 0.1, 0.1 + 0.2, 2, 7, 7, 1, {3, 0}, {0, 2});
    Final_Sh[1].setTS(values);
    const std::string text = Write(3);
    EXPECT_NE(text.find("NonL  1    --      2    7    7   0.3000 ==>"), std::string::npos);
    EXPECT_NE(text.find("Shapelet   1   0.000000 -0.000000  0.300000 123456.789000 -0.000000  "
                        "0.333333  0.000000 \n" +
                        kExactValuesHeading +
                        ";Exact   1  0.30000000000000004  1e-07 -2.5e-07 0.30000000000000004 "
                        "123456.789 -0 0.3333333333333333 4e-300\n"
                        ";Training series: 5, lengths 3 to 7\n\n\n"),
              std::string::npos)
        << text;
}

TEST_F(TreeFileTest, ThreeClassesPrintThreeCountsEachSide) {
    // Head() is written for two classes, so this test searches for the class lines and node lines
    // instead of comparing the whole text.
    num_class = 3;
    Real_Class_Label = {{0, 4}, {1, 5}, {2, 6}};
    AddSlots(4);
    Node_Obj_List[1] = {0, 1, 2};
    Node_Obj_List[2] = {0};
    Node_Obj_List[3] = {1, 2};
    Classify_list = {-2, -1, 2, 1};
    Final_Sh[1].setValueAll(0.4, 0.1, 0.5, 0, 0, 1, 1, {1, 0, 0}, {0, 1, 1});
    Final_Sh[1].setTS({0.5});
    std::string text = Write(1);
    EXPECT_NE(text.find(";Local Class:   0  1  2 \n;Real  Class:   4  5  6 \n"), std::string::npos);
    EXPECT_NE(text.find("NonL  1    --      0    0    1   0.5000 ==>   1   0   0  /   0   1   1 \n"
                        "Leaf  2     6    \nLeaf  3     5    \n"),
              std::string::npos);
}

// On stdout the output ends after the leaf lines: no shapelet values, exact values or training
// line follow.
TEST_F(TreeFileTest, StandardOutputHasNoDataSection) {
    SplitRoot();
    Final_Sh[1] = Test({1});
    char prog[] = "kestrane";
    char arg[] = "train.txt";
    char* argv[] = {prog, arg, nullptr};
    std::srand(9);
    std::string out = CaptureOutput([&] { printTree(stdout, 2, argv, 9); });
    EXPECT_EQ(out, Head(9) +
                       "TreeSize: 4 \n"
                       "NonL  1    --      2    7    1   1.2500 ==>   3   0  /   0   2 \n"
                       "Leaf  2    -1    \n"
                       "Leaf  3     1    \n\n");
}

TEST_F(TreeFileTest, NodeSetList) {
    AddSlots(4);
    Node_Obj_List[1] = {0, 1, 2};
    Node_Obj_List[3] = {2};
    // Node 2 is left empty and is missing from the output, although it has class 0. The list shows
    // local classes, and the second bracket holds the number of series.
    Classify_list = {-2, -1, 0, 1};
    EXPECT_EQ(CaptureOutput([] { printNodeSetList(); }),
              "\n Node Set List ==> \n Node  1 : [c:-1] : [ 3] 0 1 2 \n"
              " Node  3 : [c: 1] : [ 1] 2 \n");
}

}  // namespace
