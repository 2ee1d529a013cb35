// Whole training runs of the built program on small files, compared exactly.
#include "example_data.h"
#include "test_util.h"

using testutil::FileExists;
using testutil::MaskTimes;
using testutil::ReadFile;
using testutil::RunTrainer;
using testutil::TempDir;

namespace {

const char kSummary[] =
    "  Time Create SAX   = T\n"
    "  Time Rand Project = T\n"
    "  Time Score Matrix = T\n"
    "  Time Compute Gain = T\n"
    "Running  Time for this Shapelet= T\n"
    "\n"
    "\n"
    "Total Running  Time = T\n";

// The header and relabelling lines of a run with the default parameters.
std::string Start(const std::string& counts, const std::string& depth, const std::string& table) {
    return "\nrand seed=7\nnum_class=" + counts +
           ", R=10, top_k=10, percent_mask=0.25, tree_depth=" + depth +
           "    tree_file=tree.txt  time_file=time.txt\n\nrelabel [new,real] => " + table + "\n";
}

TEST(WholeRun, RootSplitIntoTwoLeaves) {
    TempDir dir;
    dir.write("two.txt", testdata::TwoShapes());
    auto r = RunTrainer({"two.txt", "2", "8", "8", "6", "1"}, dir.path());
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(MaskTimes(r.out),
              Start("2, num_obj=8", "32", "[0,1]  [1,2]  ") +
                  "\n=== Node 1 ===\n"
                  "...\n"
                  "Len=8    @[  0,  1]  d_th= 1.46 gap=0.495002 gain= 0.69315 (0  )==>   "
                  "4   0  /   0   4 \n"
                  "\n"
                  "num_class=2, num_obj=8, R=10, top_k=10, percent_mask=0.25 \n" +
                  kSummary);
    EXPECT_EQ(MaskTimes(ReadFile(dir.file("tree.txt"))),
              ";Shapelet Tree \n"
              "\n"
              ";random seed:7, rand()=1108627893, rand()=75257048\n"
              ";command = kestrane two.txt 2 8 8 6 1 \n"
              "\n"
              ";Local Class:   0  1 \n"
              ";Real  Class:   1  2 \n"
              "\n"
              ";Node ID class   obj  pos  len  dist_th \n"
              "TreeSize: 4 \n"
              "NonL  1    --      0    1    8   1.4627 ==>   4   0  /   0   4 \n"
              "Leaf  2     1    \n"
              "Leaf  3     2    \n"
              "\n"
              ";Shapelet id   <data>\n"
              "Shapelet   1   0.044000 -0.088000 -0.019000 -0.052000  0.066000  4.948000  "
              "4.967000  5.069000 \n"
              "\n\n"
              "; cmd = kestrane two.txt 2 8 8 6 1\n"
              "; time => T\n");
    EXPECT_EQ(MaskTimes(ReadFile(dir.file("time.txt"))),
              "; cmd = kestrane two.txt 2 8 8 6 1\n; time => T\n");
}

TEST(WholeRun, ThreeClassesWithAnInnerChild) {
    TempDir dir;
    dir.write("three.txt", testdata::ThreeShapes());
    auto r = RunTrainer({"three.txt", "3", "9", "8", "6", "1"}, dir.path());
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(MaskTimes(r.out),
              Start("3, num_obj=9", "64", "[0,-1]  [1,0]  [2,1]  ") +
                  "\n=== Node 1 ===\n"
                  "...\n"
                  "Len=7    @[  3,  4]  d_th= 1.31 gap=0.455667 gain= 0.63651 (3  )==>   "
                  "0   3   3  /   3   0   0 \n"
                  "\n=== Node 2 ===\n"
                  "...\n"
                  "Len=8    @[  3,  3]  d_th= 1.22 gap=0.396102 gain= 0.69315 (0  )==>   "
                  "0   0   3  /   0   3   0 \n"
                  "\n"
                  // The size of the last node searched, not of the file.
                  "num_class=3, num_obj=6, R=10, top_k=10, percent_mask=0.25 \n" +
                  kSummary);
    EXPECT_EQ(MaskTimes(ReadFile(dir.file("tree.txt"))),
              ";Shapelet Tree \n"
              "\n"
              ";random seed:7, rand()=2109065305, rand()=197372185\n"
              ";command = kestrane three.txt 3 9 8 6 1 \n"
              "\n"
              ";Local Class:   0  1  2 \n"
              ";Real  Class:  -1  0  1 \n"
              "\n"
              ";Node ID class   obj  pos  len  dist_th \n"
              "TreeSize: 6 \n"
              "NonL  1    --      3    4    7   1.3130 ==>   0   3   3  /   3   0   0 \n"
              "NonL  2    --      3    3    8   1.2222 ==>   0   0   3  /   0   3   0 \n"
              "Leaf  3    -1    \n"
              "Leaf  4     1    \n"
              "Leaf  5     0    \n"
              "\n"
              ";Shapelet id   <data>\n"
              "Shapelet   1   4.988000  5.010000  4.908000  0.085000 -0.085000 -0.015000  "
              "0.035000 \n"
              "Shapelet   2  -0.096000  0.037000  4.938000  5.058000  4.947000 -0.062000  "
              "0.029000  0.049000 \n"
              "\n\n"
              "; cmd = kestrane three.txt 3 9 8 6 1\n"
              "; time => T\n");
}

TEST(WholeRun, NoSearchableLengthLeavesTheRootUnsplit) {
    TempDir dir;
    dir.write("two.txt", testdata::TwoShapes());
    auto r = RunTrainer({"two.txt", "2", "8", "4", "1", "1"}, dir.path());
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(MaskTimes(r.out), Start("2, num_obj=8", "32", "[0,1]  [1,2]  ") +
                                    "\n=== Node 1 ===\n"
                                    "Error!! bsf_sh is empty  at node_id=1 \n"
                                    "\n"
                                    "num_class=2, num_obj=8, R=10, top_k=10, percent_mask=0.25 \n" +
                                    kSummary);
    std::string tree = MaskTimes(ReadFile(dir.file("tree.txt")));
    EXPECT_NE(tree.find(";Node ID class   obj  pos  len  dist_th \n"
                        "TreeSize: 0 \n"
                        "\n"
                        ";Shapelet id   <data>\n"
                        "\n\n"
                        "; cmd = kestrane two.txt 2 8 4 1 1\n"
                        "; time => T\n"),
              std::string::npos);
    EXPECT_TRUE(FileExists(dir.file("time.txt")));
}

TEST(WholeRun, LengthsFollowTheStepAndSkipFourOrLess) {
    TempDir dir;
    dir.write("two.txt", testdata::TwoShapes());
    // Lengths 3 (skipped), 6 and 9: two dots.
    auto r = RunTrainer({"two.txt", "2", "8", "10", "3", "3"}, dir.path());
    EXPECT_NE(r.out.find("=== Node 1 ===\n..\nLen="), std::string::npos);
}

TEST(WholeRun, SameSeedSameRun) {
    TempDir dir;
    dir.write("three.txt", testdata::ThreeShapes());
    const std::vector<std::string> args = {"three.txt", "3", "9", "12", "5", "1", "4", "3"};
    auto first = RunTrainer(args, dir.path(), "99");
    std::string first_tree = ReadFile(dir.file("tree.txt"));
    auto second = RunTrainer(args, dir.path(), "99");
    EXPECT_EQ(MaskTimes(first.out), MaskTimes(second.out));
    EXPECT_EQ(MaskTimes(first_tree), MaskTimes(ReadFile(dir.file("tree.txt"))));
}

TEST(OutputFiles, TimeFileKeepsEarlierLinesAndGainsTwo) {
    TempDir dir;
    dir.write("two.txt", testdata::TwoShapes());
    dir.write("time.txt", "earlier line\n");
    dir.write("tree.txt", "old tree\n");
    RunTrainer({"two.txt", "2", "8", "8", "6", "1"}, dir.path());
    RunTrainer({"two.txt", "2", "8", "8", "6", "1", "5"}, dir.path());
    EXPECT_EQ(MaskTimes(ReadFile(dir.file("time.txt"))),
              "earlier line\n"
              "; cmd = kestrane two.txt 2 8 8 6 1\n; time => T\n"
              "; cmd = kestrane two.txt 2 8 8 6 1 5\n; time => T\n");
    // The tree file holds only the latest run.
    std::string tree = ReadFile(dir.file("tree.txt"));
    EXPECT_EQ(tree.find("old tree"), std::string::npos);
    EXPECT_EQ(tree.find("; cmd = kestrane two.txt 2 8 8 6 1\n"), std::string::npos);
}

TEST(OutputFiles, UnopenableFileWritesNeither) {
    TempDir dir;
    dir.write("two.txt", testdata::TwoShapes());
    const std::string error = "Error!! Output file  can't be opened.\n";

    auto r =
        RunTrainer({"two.txt", "2", "8", "8", "6", "1", "10", "10", "no/tree.txt"}, dir.path());
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out.substr(r.out.size() - error.size()), error);
    EXPECT_FALSE(FileExists(dir.file("time.txt")));

    dir.write("time.txt", "kept\n");
    r = RunTrainer({"two.txt", "2", "8", "8", "6", "1", "10", "10", "no/tree.txt"}, dir.path());
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(ReadFile(dir.file("time.txt")), "kept\n");

    dir.write("tree.txt", "old tree\n");
    r = RunTrainer({"two.txt", "2", "8", "8", "6", "1", "10", "10", "tree.txt", "no/time.txt"},
                   dir.path());
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out.substr(r.out.size() - error.size()), error);
    EXPECT_EQ(ReadFile(dir.file("tree.txt")), "old tree\n");
}

TEST(OutputFiles, FailedWriteIsReported) {
    TempDir dir;
    dir.write("two.txt", testdata::TwoShapes());
    auto r = RunTrainer({"two.txt", "2", "8", "8", "6", "1", "10", "10", "/dev/full"}, dir.path());
    EXPECT_EQ(r.exit_code, 1);
    const std::string error = "Error!! Output file  can't be written.\n";
    ASSERT_GE(r.out.size(), error.size());
    EXPECT_EQ(r.out.substr(r.out.size() - error.size()), error);
}

}  // namespace
