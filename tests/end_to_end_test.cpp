// Whole training runs of the built program on small files, compared exactly.
#include <sstream>

#include "example_data.h"
#include "test_util.h"

using testutil::FileExists;
using testutil::MaskTimes;
using testutil::ReadFile;
using testutil::RunTrainer;
using testutil::TempDir;

namespace {

// Runs the built programs as child processes in temporary directories and judges them by exit
// code, console text and the files they leave. MaskTimes turns run times into T, so everything
// else can be compared byte for byte. The first tests pin whole outputs, framed by Start and
// kSummary; later ones compare runs with each other while thread count, input layout, lengths or
// output paths vary. Runs in one directory share tree.txt and time.txt, so a tree must be read
// before the next run replaces it.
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
    // The counts argument carries two fields, as in "2, num_obj=8", and is spliced in right after
    // num_class=. The seed is fixed at 7, so this text fits only runs that leave RunTrainer's seed
    // argument at its default.
    return "\nrand seed=7\nnum_class=" + counts +
           ", R=10, top_k=10, percent_mask=0.25, tree_depth=" + depth +
           "    tree_file=tree.txt  time_file=time.txt\n\nrelabel [new,real] => " + table + "\n";
}

// Two classes of four series are separated by one test. The printed gain is the full entropy of
// the root: an even split between two classes has entropy ln 2 = 0.69315, and both sides end pure
// with entropy 0.
TEST(WholeRun, RootSplitIntoTwoLeaves) {
    for (const char* threads : testutil::ThreadCounts()) {
        testutil::ScopedEnv env("KESTRANE_THREADS", threads);
        SCOPED_TRACE(threads);
        // A fresh directory for each thread count is needed because time.txt is appended to: in a
        // shared one the second pass would find two entries and fail the exact comparison below.
        TempDir dir;
        dir.write("two.txt", testdata::TwoShapes());
        // The arguments are positional: training file, number of classes, number of series,
        // longest length, shortest length, step. Here the lengths 6, 7 and 8 are searched, which
        // gives the three dots in the expected output.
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
        // Nodes are numbered so that node n has children 2n and 2n + 1, and TreeSize is one more
        // than the highest id: nodes 1 to 3 give 4. The rand() values differ from those of the
        // three-class run under the same seed, so they depend on the run as well as on the seed,
        // and a change in how random numbers are drawn can show up here.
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
                  ";Exact values: node id, threshold, shapelet values (shortest round-trip "
                  "decimals)\n"
                  ";Exact   1  1.4627452895485054  0.044 -0.088 -0.019 -0.052 0.066 4.948 4.967 "
                  "5.069\n"
                  ";Training series: 8, lengths 24 to 24\n"
                  "\n\n"
                  "; cmd = kestrane two.txt 2 8 8 6 1\n"
                  "; time => T\n");
        EXPECT_EQ(MaskTimes(ReadFile(dir.file("time.txt"))),
                  "; cmd = kestrane two.txt 2 8 8 6 1\n; time => T\n");
    }
}

// The root sends class -1 to one side and leaves two classes of three series for node 2. Its gain
// is ln 3 - 6/9 ln 2 = 1.09861 - 0.46210 = 0.63651. Node 2 then splits 3 against 3 for a gain of
// ln 2.
TEST(WholeRun, ThreeClassesWithAnInnerChild) {
    for (const char* threads : testutil::ThreadCounts()) {
        testutil::ScopedEnv env("KESTRANE_THREADS", threads);
        SCOPED_TRACE(threads);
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
        // Counts are listed by local class, with the left child before the slash. Node 1 has 0 3 3
        // on its left, so node 2 is an inner node, while 3 0 0 on its right makes leaf 3 of real
        // class -1. Local ids follow the real labels in ascending order, which is why negative
        // labels and 0 are part of the data.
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
                  ";Exact values: node id, threshold, shapelet values (shortest round-trip "
                  "decimals)\n"
                  ";Exact   1  1.3129740057141581  4.988 5.01 4.908 0.085 -0.085 -0.015 0.035\n"
                  ";Exact   2  1.2221860680500922  -0.096 0.037 4.938 5.058 4.947 -0.062 0.029 "
                  "0.049\n"
                  ";Training series: 9, lengths 24 to 24\n"
                  "\n\n"
                  "; cmd = kestrane three.txt 3 9 8 6 1\n"
                  "; time => T\n");
    }
}

// With lengths 1 to 4 every candidate length is skipped, so no shapelet is found. This still
// counts as a finished run: the exit code is 0, and both output files are written, with a tree of
// size 0 and no node rows.
TEST(WholeRun, NoSearchableLengthLeavesTheRootUnsplit) {
    for (const char* threads : testutil::ThreadCounts()) {
        testutil::ScopedEnv env("KESTRANE_THREADS", threads);
        SCOPED_TRACE(threads);
        TempDir dir;
        dir.write("two.txt", testdata::TwoShapes());
        auto r = RunTrainer({"two.txt", "2", "8", "4", "1", "1"}, dir.path());
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(MaskTimes(r.out),
                  Start("2, num_obj=8", "32", "[0,1]  [1,2]  ") +
                      "\n=== Node 1 ===\n"
                      "Error!! bsf_sh is empty  at node_id=1 \n"
                      "\n"
                      "num_class=2, num_obj=8, R=10, top_k=10, percent_mask=0.25 \n" +
                      kSummary);
        std::string tree = MaskTimes(ReadFile(dir.file("tree.txt")));
        // Only the part from the node table to the end is matched, so the seed and rand() lines
        // above it are left open here.
        EXPECT_NE(tree.find(";Node ID class   obj  pos  len  dist_th \n"
                            "TreeSize: 0 \n"
                            "\n"
                            ";Shapelet id   <data>\n"
                            ";Exact values: node id, threshold, shapelet values (shortest "
                            "round-trip decimals)\n"
                            ";Training series: 8, lengths 24 to 24\n"
                            "\n\n"
                            "; cmd = kestrane two.txt 2 8 4 1 1\n"
                            "; time => T\n"),
                  std::string::npos);
        EXPECT_TRUE(FileExists(dir.file("time.txt")));
    }
}

TEST(WholeRun, LengthsFollowTheStepAndSkipFourOrLess) {
    TempDir dir;
    dir.write("two.txt", testdata::TwoShapes());
    // Lengths 3 (skipped), 6 and 9: two dots.
    auto r = RunTrainer({"two.txt", "2", "8", "10", "3", "3"}, dir.path());
    // The newline on either side of the dots makes their count exact: a dot for length 3, or for a
    // length 12 past the limit of 10, would break the match.
    EXPECT_NE(r.out.find("=== Node 1 ===\n..\nLen="), std::string::npos);
}

// Work may be divided among threads in different ways, but neither the output nor the tree may
// depend on that. The run uses its own generated training file of 24 series in 3 classes, because
// the generator has to write train.txt before the trainer can read it.
TEST(WholeRun, EveryThreadCountGivesTheSameBytes) {
    TempDir dir;
    ASSERT_EQ(
        testutil::RunProgram(KESTRANE_CBF_BIN, {"train.txt", "test.txt", "8", "1", "4"}, dir.path())
            .exit_code,
        0);
    std::string first_out, first_tree;
    for (const char* threads : {"1", "2", "3", "7", "16"}) {
        testutil::ScopedEnv env("KESTRANE_THREADS", threads);
        auto r = RunTrainer({"train.txt", "3", "24", "128", "5", "1", "6", "4"}, dir.path(), "3");
        ASSERT_EQ(r.exit_code, 0);
        const std::string tree = MaskTimes(ReadFile(dir.file("tree.txt")));
        // The run with one thread comes first and becomes the reference; the runs after it are
        // compared with it.
        if (first_out.empty()) {
            first_out = MaskTimes(r.out);
            first_tree = tree;
            // Without a split at node 2 the comparison would cover little more than the root
            // search, so the reference must have an inner node below the root.
            ASSERT_NE(first_tree.find("NonL  2"), std::string::npos);
        }
        EXPECT_EQ(MaskTimes(r.out), first_out) << threads;
        EXPECT_EQ(tree, first_tree) << threads;
    }
}

TEST(WholeRun, SameSeedSameRun) {
    TempDir dir;
    dir.write("three.txt", testdata::ThreeShapes());
    const std::vector<std::string> args = {"three.txt", "3", "9", "12", "5", "1", "4", "3"};
    auto first = RunTrainer(args, dir.path(), "99");
    // The second run replaces tree.txt, so the first tree has to be read before it starts. Both
    // runs use the same arguments, so even the command lines inside the two trees must agree.
    std::string first_tree = ReadFile(dir.file("tree.txt"));
    auto second = RunTrainer(args, dir.path(), "99");
    EXPECT_EQ(MaskTimes(first.out), MaskTimes(second.out));
    EXPECT_EQ(MaskTimes(first_tree), MaskTimes(ReadFile(dir.file("tree.txt"))));
}

// The two output files are treated differently: the time file grows by a command line and a time
// line with each run, while the tree file is replaced. The second run's extra argument 5 tells the
// two commands apart.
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
    // The newline in the searched text matters. The first command is a prefix of the second, which
    // goes on with " 5", so without the newline the search would also match the latest run.
    EXPECT_EQ(tree.find("; cmd = kestrane two.txt 2 8 8 6 1\n"), std::string::npos);
}

// If one of the two files cannot be opened, the other must stay as it was: not created if it was
// absent, and neither emptied nor extended if it existed. The directory "no" does not exist, so a
// path inside it cannot be opened.
TEST(OutputFiles, UnopenableFileWritesNeither) {
    TempDir dir;
    dir.write("two.txt", testdata::TwoShapes());
    const std::string error = "Error!! Output file  can't be opened.\n";

    // The two 10s repeat the default values of R and top_k; they are needed only because the
    // output paths come after them in the argument list.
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
    // Here the paths swap roles: the tree path is usable and the time path is not, so the old tree
    // is what could be lost.
    r = RunTrainer({"two.txt", "2", "8", "8", "6", "1", "10", "10", "tree.txt", "no/time.txt"},
                   dir.path());
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out.substr(r.out.size() - error.size()), error);
    EXPECT_EQ(ReadFile(dir.file("tree.txt")), "old tree\n");
}

TEST(OutputFiles, FailedWriteIsReported) {
    TempDir dir;
    dir.write("two.txt", testdata::TwoShapes());
    // On Linux /dev/full can be opened, but writes to it fail for lack of space. That reaches the
    // "can't be written" message, where a bad path would give "can't be opened".
    auto r = RunTrainer({"two.txt", "2", "8", "8", "6", "1", "10", "10", "/dev/full"}, dir.path());
    EXPECT_EQ(r.exit_code, 1);
    const std::string error = "Error!! Output file  can't be written.\n";
    // The sizes are unsigned, so with an output shorter than the message the subtraction would
    // wrap and substr would throw. Asserting the length first gives a plain test failure instead.
    ASSERT_GE(r.out.size(), error.size());
    EXPECT_EQ(r.out.substr(r.out.size() - error.size()), error);
}

}  // namespace

namespace {

// ---- Input files as the archive writes them ----------------------------------------

// The lines of text with every run of blanks replaced by sep, and extra
// appended to every line.
std::string Rejoined(const std::string& text, const std::string& sep, const std::string& extra) {
    std::istringstream in(text);
    std::string line, out;
    while (std::getline(in, line)) {
        std::istringstream tokens(line);
        std::string token, joined;
        // Extraction with >> drops blanks at both ends of the line, so sep only ever stands
        // between tokens. With sep "," and extra ",nan" the line "1 0.5  0.7" becomes
        // "1,0.5,0.7,nan".
        while (tokens >> token)
            joined += (joined.empty() ? "" : sep) + token;
        out += joined + extra + "\n";
    }
    return out;
}

// The tree file without its command lines, which name the training file.
std::string TreeWithoutCommand(const std::string& path) {
    std::istringstream in(MaskTimes(ReadFile(path)));
    std::string line, out;
    while (std::getline(in, line)) {
        // Calling rfind with position 0 tests for a prefix, as it can match only at the start of
        // the line. The seed and rand() lines are kept, so trees count as equal only if these
        // agree too.
        if (line.rfind(";command =", 0) == 0 || line.rfind("; cmd =", 0) == 0) continue;
        out += line + "\n";
    }
    return out;
}

// Tabs, commas, mixed separators, carriage returns and trailing NaN padding must be read as the
// same series as plain blanks. Padding taken for data points would already show in the tree's line
// of training lengths.
TEST(ArchiveLayouts, SeparatorsAndPaddingGiveTheSameTree) {
    TempDir dir;
    dir.write("blanks.txt", testdata::ThreeShapes());
    ASSERT_EQ(RunTrainer({"blanks.txt", "3", "9", "12", "5", "1"}, dir.path()).exit_code, 0);
    const std::string expected = TreeWithoutCommand(dir.file("tree.txt"));
    ASSERT_NE(expected.find("NonL  2"), std::string::npos);  // a tree with a few tests

    const std::vector<std::pair<std::string, std::string>> layouts = {
        {"\t", ""}, {",", ""}, {" ,\t", "\r"}, {"\t", "\tNaN\tNaN"}, {",", ",nan,NaN,-nan"}};
    for (const auto& layout : layouts) {
        // Each variant also starts with the UTF-8 byte order mark, which must not become part of
        // the first label.
        dir.write("other.txt",
                  "\xEF\xBB\xBF" + Rejoined(testdata::ThreeShapes(), layout.first, layout.second));
        auto r = RunTrainer({"other.txt", "3", "9", "12", "5", "1"}, dir.path());
        EXPECT_EQ(r.exit_code, 0) << r.out;
        EXPECT_EQ(TreeWithoutCommand(dir.file("tree.txt")), expected)
            << "separator '" << layout.first << "' ending '" << layout.second << "'";
    }
}

// Node rows without their thresholds: obj, pos, len and counts.
std::vector<std::string> TestsOfTree(const std::string& tree) {
    std::istringstream in(tree);
    std::string line;
    std::vector<std::string> rows;
    while (std::getline(in, line)) {
        if (line.rfind("NonL", 0) != 0 && line.rfind("Leaf", 0) != 0) continue;
        std::istringstream tokens(line);
        std::string token, row;
        for (int i = 0; tokens >> token; i++) {
            // In an inner node's row the tokens are NonL, id, --, obj, pos, len, threshold, so
            // index 6 is the threshold. "NonL 1 -- 3 4 7 1.3130 ==> 0 3 3 / 3 0 0" loses only
            // 1.3130. Leaf rows have no such column and are kept whole.
            if (!(line.rfind("NonL", 0) == 0 && i == 6)) row += token + " ";
        }
        rows.push_back(row);
    }
    return rows;
}

// Adding a constant to a series should not change which shapelets are chosen. Near 1e8
// neighbouring doubles are about 1.5e-8 apart, so the shifted values lose their lowest digits and
// thresholds may differ slightly; TestsOfTree leaves those out and compares the rest exactly.
TEST(ArchiveLayouts, AnOffsetOfOneHundredMillionGrowsTheSameTests) {
    TempDir dir;
    std::mt19937 gen(3);
    std::string plain, shifted;
    // Two classes of random walks, one with a bump.
    for (int i = 0; i < 16; i++) {
        std::vector<double> s = testutil::Walk(gen, 60);
        const int label = 1 + i % 2;
        if (label == 2) {
            for (int t = 20; t < 30; t++)
                s[t] += 4;
        }
        plain += std::to_string(label);
        shifted += std::to_string(label);
        for (double v : s) {
            char buf[64];
            // Seventeen significant digits bring a double back exactly when read, so the text adds
            // no rounding of its own, and the two files differ only by the offset and the rounding
            // of that addition.
            snprintf(buf, sizeof buf, " %.17g", v);
            plain += buf;
            snprintf(buf, sizeof buf, " %.17g", v + 1e8);
            shifted += buf;
        }
        plain += "\n";
        shifted += "\n";
    }
    dir.write("plain.txt", plain);
    dir.write("shifted.txt", shifted);
    ASSERT_EQ(RunTrainer({"plain.txt", "2", "16", "30", "5", "1"}, dir.path()).exit_code, 0);
    const std::vector<std::string> expected = TestsOfTree(ReadFile(dir.file("tree.txt")));
    // Three rows are one split with two leaves. Without this check two trees that never split
    // would compare as equal and the test would show nothing.
    ASSERT_GE(expected.size(), 3u);
    ASSERT_EQ(RunTrainer({"shifted.txt", "2", "16", "30", "5", "1"}, dir.path()).exit_code, 0);
    EXPECT_EQ(TestsOfTree(ReadFile(dir.file("tree.txt"))), expected);
}

TEST(ArchiveLayouts, ClassSortedSeriesWithAFlatStretchSplitByTheirData) {
    // Ten walks per class, sorted by class; class 1 ends in 15 zeros, so the
    // long lengths find no window of deviation above 0 in class 1.
    TempDir dir;
    std::mt19937 gen(5);
    std::string text;
    // The label is the outer loop, so the file holds all of class 1 before the first series of
    // class 2. The order of the series is part of what is tested here.
    for (int label = 1; label <= 2; label++) {
        for (int k = 0; k < 10; k++) {
            std::vector<double> s = testutil::Walk(gen, 30);
            if (label == 1) std::fill(s.begin() + 15, s.end(), 0.0);
            text += std::to_string(label);
            for (double v : s)
                text += " " + std::to_string(v);
            text += "\n";
        }
    }
    dir.write("flat.txt", text);
    auto r = RunTrainer({"flat.txt", "2", "20", "20", "10", "1"}, dir.path());
    ASSERT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out.find("d_th=100000000000000000000"), std::string::npos) << r.out;
    // The tree's counts are what routing does: its own training series all
    // reach leaves of their label.
    auto own = testutil::RunProgram(KESTRANE_CLASSIFY_BIN, {"tree.txt", "flat.txt"}, dir.path());
    EXPECT_NE(own.out.find("Accuracy = 100% (20/20)"), std::string::npos)
        << own.out << ReadFile(dir.file("tree.txt"));
}

// ---- Lengths ------------------------------------------------------------------------

TEST(Lengths, ThoseNoSeriesCanHoldOrTooShortCostNothing) {
    TempDir dir;
    dir.write("two.txt", testdata::TwoShapes());
    auto five = RunTrainer({"two.txt", "2", "8", "30", "5", "1"}, dir.path());
    // The lengths 4 and less are stepped over in one jump.
    auto lowest = RunTrainer({"two.txt", "2", "8", "30", "-2147483648", "1"}, dir.path());
    // Console output does not name the length limits, so runs with different limits can be
    // compared by it. The tree file repeats the command line and would differ.
    EXPECT_EQ(MaskTimes(lowest.out), MaskTimes(five.out));
    // -6, -2 and 2 are stepped over: the first length searched is 6.
    auto stepped = RunTrainer({"two.txt", "2", "8", "30", "-6", "4"}, dir.path());
    // Skipping must keep to the step: from -6 by 4 the lengths are -6, -2, 2, 6, 10 and so on.
    // Starting at 5, the lowest length searched, would shift every later length.
    EXPECT_EQ(MaskTimes(stepped.out),
              MaskTimes(RunTrainer({"two.txt", "2", "8", "30", "6", "4"}, dir.path()).out));

    // A million lengths on series of 24 points: a dot each, no search.
    auto longest = RunTrainer({"two.txt", "2", "8", "1000000", "5", "1"}, dir.path());
    EXPECT_EQ(longest.exit_code, 0);
    // The 15 is the length of the node heading with its newline, so counting begins at the first
    // dot. It stops at the L of "Len=", before the decimal points of the result line could be
    // counted as well.
    size_t first = longest.out.find("=== Node 1 ===\n") + 15;
    size_t dots = 0;
    for (size_t i = first; i < longest.out.size() && longest.out[i] != 'L'; i++)
        dots += longest.out[i] == '.';
    // Lengths 5 to 1000000 each print a dot, those longer than the series included, which makes
    // 999996.
    EXPECT_EQ(dots, 1000000u - 4u);
}

// ---- Output files -------------------------------------------------------------------

TEST(OutputFiles, TreeAndTimeFileNamingOneFileAreRefused) {
    // Two outputs written to one file would destroy each other. The pairs cover equal names,
    // different spellings of one path that does not exist yet, and two hard links to one existing
    // file, which no comparison of path text could detect.
    TempDir dir;
    dir.write("two.txt", testdata::TwoShapes());
    dir.write("kept.txt", "kept\n");
    std::filesystem::create_hard_link(dir.file("kept.txt"), dir.file("link.txt"));
    const std::vector<std::pair<std::string, std::string>> pairs = {
        {"new.txt", "new.txt"}, {"new.txt", "./new.txt"}, {"kept.txt", "link.txt"}};
    for (const auto& names : pairs) {
        auto r =
            RunTrainer({"two.txt", "2", "8", "8", "6", "1", "10", "10", names.first, names.second},
                       dir.path());
        EXPECT_EQ(r.exit_code, 1) << names.second;
        // The error is the entire output, so the refusal comes before the run prints its header.
        EXPECT_EQ(r.out, "Error!! Output file  can't be opened.\n") << names.second;
    }
    EXPECT_FALSE(FileExists(dir.file("new.txt")));
    EXPECT_EQ(ReadFile(dir.file("kept.txt")), "kept\n");
}

// Three failing runs share one directory, each failing at a different output. The files are
// checked once at the end, so a trace left by any of the three runs fails the test.
TEST(OutputFiles, AFailedRunKeepsTheOldTreeAndCutsTheTimeFileBack) {
    TempDir dir;
    dir.write("two.txt", testdata::TwoShapes());
    dir.write("tree.txt", "old tree\n");
    dir.write("time.txt", "earlier line\n");
    const std::vector<std::string> args = {"two.txt", "2", "8", "8", "6", "1"};

    // Standard output cannot be written.
    auto r = testutil::RunProgram(KESTRANE_BIN, args, dir.path(), "7", "/dev/full");
    EXPECT_EQ(r.exit_code, 1);
    // The tree file cannot be written, after the time file was.
    auto full_tree = args;
    full_tree.insert(full_tree.end(), {"10", "10", "/dev/full", "time.txt"});
    r = RunTrainer(full_tree, dir.path());
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.out.find("Error!! Output file  can't be written.\n"), std::string::npos);
    // The time file cannot be written.
    auto full_time = args;
    // The tree path is good here and only the time file fails. As the old tree must survive, the
    // new one may take its place only once the time file has been written.
    full_time.insert(full_time.end(), {"10", "10", "tree.txt", "/dev/full"});
    r = RunTrainer(full_time, dir.path());
    EXPECT_EQ(r.exit_code, 1);

    EXPECT_EQ(ReadFile(dir.file("tree.txt")), "old tree\n");
    EXPECT_EQ(ReadFile(dir.file("time.txt")), "earlier line\n");
    // No temporary file is left behind.
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        (void)entry;
        files++;
    }
    // The three files are two.txt, tree.txt and time.txt.
    EXPECT_EQ(files, 3u);
}

TEST(OutputFiles, TheTreeFileIsReplacedWholeKeepingItsPermissions) {
    TempDir dir;
    dir.write("two.txt", testdata::TwoShapes());
    dir.write("tree.txt", "old tree\n");
    // Mode 0640 lets the owner read and write and the group read. A newly created file would
    // commonly get 0644, so finding 0640 afterwards shows that the old file's mode was carried
    // over.
    std::filesystem::permissions(dir.file("tree.txt"), std::filesystem::perms(0640));
    // A second name of the old file keeps the old content: the new tree is a
    // new file renamed into place, never the old one rewritten.
    std::filesystem::create_hard_link(dir.file("tree.txt"), dir.file("before.txt"));
    ASSERT_EQ(RunTrainer({"two.txt", "2", "8", "8", "6", "1"}, dir.path()).exit_code, 0);
    EXPECT_EQ(ReadFile(dir.file("before.txt")), "old tree\n");
    EXPECT_EQ(ReadFile(dir.file("tree.txt")).rfind(";Shapelet Tree \n", 0), 0u);
    EXPECT_EQ(std::filesystem::status(dir.file("tree.txt")).permissions(),
              std::filesystem::perms(0640));
}

}  // namespace

// Every program prints its name and the one version for "--version" alone,
// and exits 0; the trainer prints it wherever --version stands before "--",
// and keeps its usage text for any other short list.
TEST(Programs, VersionAloneIsTheOneVersion) {
    TempDir dir;
    const std::string version = Version();
    ASSERT_FALSE(version.empty());
    // Each binary is paired with the name it must print, which for the CBF generator is
    // kestrane-make-cbf.
    const std::vector<std::pair<const char*, const char*>> programs = {
        {KESTRANE_BIN, "kestrane"},
        {KESTRANE_CLASSIFY_BIN, "kestrane-classify"},
        {KESTRANE_CONVERT_BIN, "kestrane-convert"},
        {KESTRANE_FOREST_BIN, "kestrane-forest"},
        {KESTRANE_SHOW_BIN, "kestrane-show"},
        {KESTRANE_CBF_BIN, "kestrane-make-cbf"}};
    for (const auto& p : programs) {
        auto r = testutil::RunProgram(p.first, {"--version"}, dir.path());
        EXPECT_EQ(r.exit_code, 0) << p.second;
        EXPECT_EQ(r.out, std::string(p.second) + " " + version + "\n");
    }
    // The trainer accepts --version before or after another argument, and it wins over the usage
    // error that so short a list would otherwise bring.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--version", "x"}, std::vector<std::string>{"x", "--version"}}) {
        auto r = RunTrainer(args, dir.path());
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.out, "kestrane " + version + "\n");
    }
    // After "--" the word --version is an ordinary argument, so the list is merely too short: the
    // usage text is printed and the exit code is 1, just as for "x" alone.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"x"}, std::vector<std::string>{"--", "--version"}}) {
        auto r = RunTrainer(args, dir.path());
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.out, ErrorText(ERR_USAGE));
    }
}
