// The forest: the vote of hand-made trees, a differences tree on its own
// representation, the plans of the trees, the forest file and its malformed
// forms, the out-of-bag estimate, whole runs of kestrane-forest, and forests
// of trees on a list of representations (--representations).
#include "model/forest.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <sstream>

#include "example_data.h"
#include "model/explain.h"
#include "model/forest_picture.h"
#include "model/model_file.h"
#include "test_util.h"
#include "util/splitmix.h"

using testutil::MaskTimes;
using testutil::ReadFile;
using testutil::RunProgram;
using testutil::TempDir;

namespace {

// ---- A forest of hand-made trees ----------------------------------------------------

// Tree 0 (raw) tests for a sharp step (0 0 1 1): near 7, far 8. Tree 1
// (differences) tests for a spike (0 1 0), which a step is in differences:
// near 9, far 8. Tree 2 was never split and gives its first label, 9. The
// forest's class ids order the labels 9, 7, 8, so that the lowest class id
// of a tie is not the smallest label.
// A tree of one test: series at most threshold away from the shapelet
// (values, blank-separated, as the tree file writes them) go to a leaf of
// label near, the others to a leaf of label far.
std::string OneTestTree(const std::string& command, int near, int far, const std::string& len,
                        const std::string& threshold, const std::string& values) {
    const std::string n = std::to_string(near), f = std::to_string(far);
    // Node 1 is the only test, with leaves 2 and 3 for its near and far side. Its row counts three
    // series of near on the one side and three of far on the other, in the order of the class
    // labels given here.
    return testutil::TreeFileText(command, {near, far}, 4,
                                  "NonL  1    --      0    0    " + len + "   " + threshold +
                                      " ==>   3   0  /   0   3 \n" + "Leaf  2     " + n +
                                      "    \nLeaf  3     " + f + "    \n",
                                  "Shapelet   1   " + values + " \n");
}

// At threshold 0 only an exact match goes near. The window 5 5 6 6 of kStep is one for 0 0 1 1, so
// windows are compared without regard to their level.
const std::string kStepTree = OneTestTree("kestrane-forest-tree 0 raw 3 6 5 4 1 5 5", 7, 8, "4",
                                          "0.0000", "0.000000  0.000000  1.000000  1.000000");
// The differences of kStep, 0 1 0 -1, hold the spike exactly and go near. Those of kBend, 1 2 3 4
// 5, only rise and go far.
const std::string kSpikeTree = OneTestTree("kestrane-forest-tree 1 differences 3 6 4 3 1 5 5", 9, 8,
                                           "3", "0.5000", "0.000000  1.000000  0.000000");
// It has no node rows and no shapelets, only its class line, and 9 stands first there.
const std::string kUnsplitTree =
    testutil::TreeFileText("kestrane-forest-tree 2 raw 3 6 5 4 1 5 5", {9, 7, 8}, 0, "", "");

std::string ForestText(const std::vector<std::string>& trees) {
    // One name for each of the three hand-made trees, so ForestText takes at most three, in this
    // order.
    const char* kinds[] = {"raw", "differences", "raw"};
    std::string text =
        ";Kestrane forest version 1  seed: 7  command = kestrane-forest train.txt 3 6 5 4\n"
        ";Classes: 9 7 8\n;Trees: " +
        std::to_string(trees.size()) + "\n\n";
    // Seeds count from 11 and offsets from 0, all different, so a reader that mixed up trees or
    // fields would show. Tree 1 gets seed 12, differences and offset 1.
    for (size_t i = 0; i < trees.size(); i++) {
        text += ";Tree " + std::to_string(i) + "  seed: " + std::to_string(11 + i) +
                "  representation: " + kinds[i] + "  offset: " + std::to_string(i) + "\n" +
                trees[i] + "\n";
    }
    return text;
}

// The malformed cases name lines of this text by number, and an added or removed line in any of
// the trees moves them.
const std::string kForest = ForestText({kStepTree, kSpikeTree, kUnsplitTree});

// A function that returns a value cannot use ASSERT, so a failed read is reported with its line
// and the forest is returned as it stands.
Forest Load(const std::string& text) {
    std::istringstream in(text);
    Forest forest;
    int line = 0;
    std::string expected;
    EXPECT_TRUE(forest.Read(in, &line, &expected)) << line << ": " << expected;
    return forest;
}

const std::vector<double> kStep = {5, 5, 6, 6, 5};       // 7, 9, 9: 9
const std::vector<double> kBend = {0, 1, 3, 6, 10, 15};  // 8, 8, 9: 8
// Two points are fewer than the step's four, and their one difference is fewer than the spike's
// three, so both tests send it to their far side.
const std::vector<double> kShort = {1, 2};               // 8, 8, 9: 8, too short

// Follows votes from the trees to the label. Votes and shares are indexed by class id, which is
// the place of a label in the file's ";Classes:" line: 0 is 9, 1 is 7 and 2 is 8.
TEST(ForestVote, MajorityOfTheTreesEachInItsRepresentation) {
    const Forest forest = Load(kForest);
    EXPECT_EQ(forest.Classes(), (std::vector<int>{9, 7, 8}));
    EXPECT_EQ(forest.Seed(), 7);
    EXPECT_EQ(forest.Command(), "kestrane-forest train.txt 3 6 5 4");
    ASSERT_EQ(forest.Trees().size(), 3u);

    // Tree 0 gives 7, trees 1 and 2 give 9: two votes at id 0 and one at id 1.
    EXPECT_EQ(forest.Votes(kStep), (std::vector<int>{2, 1, 0}));
    EXPECT_EQ(forest.Classify(kStep), 9);
    EXPECT_EQ(forest.Votes(kBend), (std::vector<int>{1, 0, 2}));
    EXPECT_EQ(forest.Classify(kBend), 8);
    const std::vector<double> shares = forest.VoteShares(kStep);
    ASSERT_EQ(shares.size(), 3u);
    EXPECT_DOUBLE_EQ(shares[0], 2.0 / 3);
    EXPECT_DOUBLE_EQ(shares[1], 1.0 / 3);
    EXPECT_DOUBLE_EQ(shares[2], 0);

    // One vote each for 7 and 9: the lowest class id, 9, not the smallest
    // label.
    const Forest two = Load(ForestText({kStepTree, kSpikeTree}));
    EXPECT_EQ(two.Votes(kStep), (std::vector<int>{1, 1, 0}));
    EXPECT_EQ(two.Classify(kStep), 9);

    bool shorter = false;
    // Five points and four differences are long enough for both shapelets, so the flag stays down.
    // For kShort it goes up although the label is still given.
    EXPECT_EQ(forest.Classify(kStep, &shorter), 9);
    EXPECT_FALSE(shorter);
    EXPECT_EQ(forest.Classify(kShort, &shorter), 8);
    EXPECT_TRUE(shorter);
}

TEST(ForestVote, ADifferencesTreeSeesTheDifferences) {
    // Five points have four differences, each the later point less the earlier one. A single point
    // has none and gives an empty series, not an error.
    EXPECT_EQ(InRepresentation(kStep, Representation::kDifferences),
              (std::vector<double>{0, 1, 0, -1}));
    EXPECT_EQ(InRepresentation(std::vector<double>{3}, Representation::kDifferences),
              std::vector<double>());
    EXPECT_EQ(InRepresentation(kStep, Representation::kRaw), kStep);

    const Forest forest = Load(kForest);
    // The forest's tree turns a series into its representation before classifying, while the tree
    // inside it takes the values as they come. The same raw series therefore gets two different
    // labels here.
    const ForestTree& spike = forest.Trees()[1];
    EXPECT_EQ(spike.representation, Representation::kDifferences);
    // The raw step holds no spike; its differences do.
    EXPECT_EQ(spike.tree.Classify(kStep), 8);
    EXPECT_EQ(spike.Classify(kStep), 9);
    // Four points have three differences, as long as the spike.
    bool shorter = false;
    // 5 5 6 6 becomes 0 1 0, just the three points of the spike. 5 6 6 becomes 1 0, which is too
    // short, goes far and raises the flag.
    EXPECT_EQ(spike.Classify({5, 5, 6, 6}, &shorter), 9);
    EXPECT_FALSE(shorter);
    EXPECT_EQ(spike.Classify({5, 6, 6}, &shorter), 8);
    EXPECT_TRUE(shorter);
}

// ---- The forest file -----------------------------------------------------------------

TEST(ForestFile, ReadsBackWhatItWrites) {
    // The text has to come back character by character, so spacing and number formats are part of
    // what is checked.
    const Forest forest = Load(kForest);
    EXPECT_EQ(forest.Text(), kForest);
    // The values ForestText gave out, 11 + 1 and the tree's own index 2. The command below is the
    // one from the tree's text, not that of the forest.
    EXPECT_EQ(forest.Trees()[1].seed, 12);
    EXPECT_EQ(forest.Trees()[2].offset, 2);
    EXPECT_EQ(forest.Trees()[0].tree.Command(), "kestrane-forest-tree 0 raw 3 6 5 4 1 5 5");
    // Trees of the format without the exact values block say nothing of
    // their series.
    EXPECT_FALSE(forest.Trees()[0].tree.ExactValues());
    EXPECT_EQ(forest.TrainingLengths().count, 0u);
    // Empty lines may follow the last tree; carriage returns end lines.
    Load(kForest + "\n\n");
    // Every newline is given a carriage return before it, as files saved on Windows have.
    std::string crlf;
    for (char c : kForest)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    EXPECT_EQ(Load(crlf).Classify(kBend), 8);
}

std::string Replaced(const std::string& what, const std::string& with) {
    return testutil::ReplacedIn(kForest, what, with);
}

// Lines of kForest: the header 1 to 4; tree 0's heading 5, its tree 6 to 25
// (class labels on 12, node rows from 16); tree 1's heading 27, its tree 28
// to 47; tree 2's heading 49, its tree 50 to 65; an empty line after each.
TEST(ForestFile, MalformedFilesNameTheirLine) {
    const std::vector<testutil::MalformedCase> cases = {
        {"empty file", "", 1},
        {"a tree file", kStepTree, 1},
        {"another version", Replaced("version 1", "version 3"), 1},
        {"a version written otherwise", Replaced("version 1", "version 01"), 1},
        {"a dilated tree in version 1",
         Replaced("representation: differences", "representation: dilation2-phase0"), 27},
        {"no command", Replaced("  command = kestrane-forest train.txt 3 6 5 4", ""), 1},
        {"seed that is not a number", Replaced("seed: 7 ", "seed: x "), 1},
        {"a label twice", Replaced(";Classes: 9 7 8", ";Classes: 9 7 9"), 2},
        {"no labels", Replaced(";Classes: 9 7 8", ";Classes:"), 2},
        {"no trees", Replaced(";Trees: 3", ";Trees: 0"), 3},
        {"no empty line after the header", Replaced(";Trees: 3\n\n", ";Trees: 3\n"), 4},
        {"a tree out of order", Replaced(";Tree 1 ", ";Tree 2 "), 27},
        {"an unknown representation",
         Replaced("representation: differences", "representation: log"), 27},
        {"a negative offset", Replaced("offset: 1", "offset: -1"), 27},
        {"a tree cut short", kForest.substr(0, kForest.find("; cmd = kestrane-forest-tree 1")), 46},
        {"a tree label that is no class", Replaced("Real  Class:   7  8", "Real  Class:   7  5"),
         12},
        {"a leaf label that is no class", Replaced("Leaf  3     8", "Leaf  3     5"), 18},
        {"no empty line between trees",
         Replaced("; time =>    0.001 \n\n;Tree 1", "; time =>    0.001 \n;Tree 1"), 26},
        {"fewer trees than announced", Replaced(";Trees: 3", ";Trees: 4"), 67},
        {"text after the last tree", kForest + "\nmore\n", 68},
    };
    // A failed read must leave no trees behind, not even those read before the bad line.
    testutil::ExpectMalformed<Forest>(cases,
                                      [](const Forest& forest, const testutil::MalformedCase& c) {
                                          EXPECT_TRUE(forest.Trees().empty()) << c.name;
                                      });

    // The same error by way of a file: the message gives the line in words and line() as a number.
    // A version 1 file is told of raw and differences only, the two kinds it can hold.
    TempDir dir;
    dir.write("bad.txt", Replaced(";Tree 1 ", ";Tree 2 "));
    try {
        LoadModelFile(dir.file("bad.txt").c_str());
        ADD_FAILURE() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Error!! Forest file  is malformed at line 27: expected \";Tree 1  seed: N  "
                  "representation: raw or differences  offset: N\".\n");
        EXPECT_EQ(e.line(), 27);
    }
    // Told apart by the first line: a tree file is read as a tree, and a
    // file that cannot be opened is called a tree file.
    dir.write("tree.txt", kStepTree);
    EXPECT_FALSE(LoadModelFile(dir.file("tree.txt").c_str()).is_forest);
    dir.write("forest.txt", kForest);
    EXPECT_TRUE(LoadModelFile(dir.file("forest.txt").c_str()).is_forest);
    try {
        LoadModelFile(dir.file("none.txt").c_str());
        ADD_FAILURE() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), "Error!! Tree file  can't be opened.\n");
    }
}

// ---- The plans of the trees --------------------------------------------------------

ForestOptions SmallOptions() {
    // The nine series and three classes of ThreeShapes. Step, rounds and top_k stay at their
    // default of 5, so a tree's shortest length is 5 plus an offset from 0 to 4. Tests change
    // copies of this.
    ForestOptions o;
    o.search = Search::kSearched;  // these trees are the trainer's
    o.num_class = 3;
    o.num_instance = 9;
    o.max_len = 12;
    o.min_len = 5;
    return o;
}

TEST(ForestPlan, RepresentationsTakeTurnsByTheirShare) {
    struct Case {
        double share;
        std::string kinds;  // d: differences, r: raw
    };
    // The strings fit this rule: tree i is on differences when (i + 1) times the share reaches a
    // new whole number. At 0.75 the products 0.75, 1.5, 2.25 and 3 give r, d, d, d.
    const std::vector<Case> cases = {
        {0.5, "rdrdrdrd"},
        {0, "rrrrrrrr"},
        {1, "dddddddd"},
        {0.25, "rrrdrrrd"},
        {0.75,
         "rddd"
         "rddd"},
    };
    for (const auto& c : cases) {
        ForestOptions o = SmallOptions();
        o.differences = c.share;
        std::string kinds;
        // Eight trees take the longest pattern, that of a quarter, through twice. The forest's
        // number of trees plays no part in the turns.
        for (int i = 0; i < 8; i++) {
            const TreePlan plan = PlanTree(1, i, o);
            kinds += plan.representation == Representation::kDifferences ? 'd' : 'r';
            // The function that tells a tree's kind without a plan has to agree with the plan,
            // whose letter was just added at the end of kinds.
            EXPECT_EQ(IsDifferencesTree(i, c.share), kinds.back() == 'd');
        }
        EXPECT_EQ(kinds, c.kinds) << c.share;
    }
}

TEST(ForestPlan, FollowsFromTheSeedTheIndexAndTheOptionsAlone) {
    ForestOptions o = SmallOptions();
    const TreePlan plan = PlanTree(1, 0, o);
    // Pinned: another front end must grow the same trees from the same seed.
    EXPECT_EQ(plan.seed, 1645620493);
    // A plan may not depend on how many trees are grown, or a longer forest would not begin with
    // the trees of a shorter one. A change of the index or of the forest's seed must give another
    // tree.
    ForestOptions more = o;
    more.trees = 7;
    const TreePlan again = PlanTree(1, 3, more);
    EXPECT_EQ(again.sample, PlanTree(1, 3, o).sample);
    EXPECT_EQ(again.seed, PlanTree(1, 3, o).seed);
    EXPECT_NE(PlanTree(1, 4, o).seed, again.seed);
    EXPECT_NE(PlanTree(2, 3, o).seed, again.seed);
    // A negative seed is a seed of its own.
    EXPECT_NE(PlanTree(-1, 0, o).seed, PlanTree(1, 0, o).seed);

    std::set<int> offsets;
    for (int i = 0; i < 40; i++) {
        const TreePlan p = PlanTree(5, i, o);
        EXPECT_EQ(p.index, i);
        EXPECT_GE(p.seed, 0);
        offsets.insert(p.offset);
        // The offset raises the shortest length only. The longest is the series' 12 points or, on
        // differences, the 11 that are left of them.
        EXPECT_EQ(p.min_len, o.min_len + p.offset);
        EXPECT_EQ(p.max_len, p.representation == Representation::kDifferences ? 11 : 12);
        // Fatal, because front() and back() below may not be called on an empty sample.
        ASSERT_EQ(p.sample.size(), 9u);
        // Samples come in file order. The out-of-bag test further down relies on it when it takes
        // the first entry as the first series of the tree's training data.
        EXPECT_TRUE(std::is_sorted(p.sample.begin(), p.sample.end()));
        EXPECT_GE(p.sample.front(), 0);
        EXPECT_LE(p.sample.back(), 8);
        // Draws with replacement: some series twice, some never.
        EXPECT_LT(std::set<int>(p.sample.begin(), p.sample.end()).size(), 9u);
    }
    // Every offset of the step, so that the forest covers every length.
    EXPECT_EQ(offsets, (std::set<int>{0, 1, 2, 3, 4}));

    // No offset beyond the longest length; a differences tree of a single
    // length keeps it.
    o.max_len = 6;
    o.differences = 1;
    for (int i = 0; i < 20; i++) {
        const TreePlan p = PlanTree(5, i, o);
        EXPECT_EQ(p.offset, 0);
        EXPECT_EQ(p.max_len, 5);
    }
}

TEST(ForestPlan, OptionsOutOfRangeAreRefused) {
    struct Case {
        // A plain function pointer is enough since the changes capture nothing. Each sets one
        // field of fresh SmallOptions, so the error can come from that field alone.
        void (*change)(ForestOptions*);
        std::string text;
    };
    // Not-a-number compares false with everything, so a check that only looked for values below 0
    // or above 1 would let it pass. Max_Length 4 lies one below SmallOptions' shortest length of
    // 5.
    const std::vector<Case> cases = {
        {[](ForestOptions* o) { o->trees = 0; },
         "Error!! --trees must be a whole number from 1 to 1000000.\n"},
        {[](ForestOptions* o) { o->step = 1000001; },
         "Error!! --step must be a whole number from 1 to 1000000.\n"},
        {[](ForestOptions* o) { o->rounds = -5; },
         "Error!! --rounds must be a whole number from 1 to 1000000.\n"},
        {[](ForestOptions* o) { o->top_k = 0; },
         "Error!! --top-k must be a whole number from 1 to 1000000.\n"},
        {[](ForestOptions* o) { o->differences = 1.5; },
         "Error!! --differences must be a number from 0 to 1.\n"},
        {[](ForestOptions* o) { o->differences = std::nan(""); },
         "Error!! --differences must be a number from 0 to 1.\n"},
        {[](ForestOptions* o) { o->num_class = 0; },
         "Error!! Number_of_Class must be at least 1.\n"},
        {[](ForestOptions* o) { o->num_instance = 0; },
         "Error!! Number_of_Instance must be at least 1.\n"},
        {[](ForestOptions* o) { o->min_len = 0; }, "Error!! Min_Length must be at least 1.\n"},
        {[](ForestOptions* o) { o->max_len = 4; }, "Error!! Max_Length < Min_Length.\n"},
    };
    for (const auto& c : cases) {
        ForestOptions o = SmallOptions();
        c.change(&o);
        try {
            PlanTree(1, 0, o);
            ADD_FAILURE() << c.text;
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()), c.text);
        }
    }
}

TEST(SplitMix, GivesTheKnownStream) {
    // splitmix64's published outputs for seed 0: the example data and the
    // forest plans rest on them.
    Random r(0);
    // Successive outputs of one generator, so the order of the three calls is part of the check.
    EXPECT_EQ(r.next(), 0xE220A8397B1DCDAFull);
    EXPECT_EQ(r.next(), 0x6E789E6AA1B965F4ull);
    EXPECT_EQ(r.next(), 0x06C45D188009454Full);
}

// ---- Trees grown for a forest -------------------------------------------------------

std::vector<std::vector<double>> Series(const std::string& text, std::vector<int>* labels) {
    // Reading ends at the first answer that is not kOk, whether the text is used up or a line does
    // not read. The test data is expected to read through.
    std::istringstream in(text);
    SeriesReader reader(in);
    std::vector<std::vector<double>> series;
    int label = 0;
    std::vector<double> values;
    while (reader.Next(&label, &values) == LineStatus::kOk) {
        // Labels are appended to the caller's list. Series i goes with label i only if that list
        // was empty at the start.
        labels->push_back(label);
        series.push_back(values);
    }
    return series;
}

// Grows a tree in this process and with the trainer program on a file of its draws, and expects
// the same text. Trees 0 and 1 are a raw tree and a differences tree.
TEST(ForestTreeGrowth, IsTheTrainersTreeOnTheDrawnSeries) {
    std::vector<int> labels;
    const auto series = Series(testdata::ThreeShapes(), &labels);
    const ForestOptions o = SmallOptions();
    TempDir dir;
    for (int i : {0, 1}) {
        const TreePlan plan = PlanTree(3, i, o);
        const ForestTree tree = MakeForestTree(plan, GrowForestTree(series, labels, o, plan));
        // The drawn series, in the tree's representation, as a training file.
        std::string file;
        // A series drawn twice is written twice, as the tree in the forest counts it twice. The
        // values are written with 17 digits so that the trainer reads the very same doubles.
        for (int s : plan.sample) {
            file += std::to_string(labels[s]);
            for (double v : InRepresentation(series[s], plan.representation)) {
                char buf[40];
                snprintf(buf, sizeof buf, " %.17g", v);
                file += buf;
            }
            file += "\n";
        }
        dir.write("drawn.txt", file);
        // The lengths come from the plan, the offset already added, and the three fives match the
        // step, rounds and top_k of SmallOptions. The seed is the tree's own, not the forest's 3.
        const auto run = testutil::RunTrainer({"drawn.txt", "3", "9", std::to_string(plan.max_len),
                                               std::to_string(plan.min_len), "5", "5", "5"},
                                              dir.path(), std::to_string(plan.seed).c_str());
        ASSERT_EQ(run.exit_code, 0);
        // The same tree but for its command and its time.
        auto strip = [](std::string text) {
            // Drops the two command lines and the time line, which differ by nature, and keeps
            // everything else. Asking rfind for position 0 matches the start of a line only.
            std::istringstream in(text);
            std::string line, out;
            while (std::getline(in, line)) {
                if (line.rfind(";command =", 0) != 0 && line.rfind("; cmd =", 0) != 0 &&
                    line.rfind("; time =>", 0) != 0) {
                    out += line + "\n";
                }
            }
            return out;
        };
        EXPECT_EQ(strip(tree.text), strip(ReadFile(dir.file("tree.txt")))) << i;
        EXPECT_NE(
            tree.text.find(std::string(";command = kestrane-forest-tree ") + std::to_string(i) +
                           " " + RepresentationName(plan.representation) + " 3 9 "),
            std::string::npos);
        // The 11 characters are the newline, the nine of "; time =>" and the last newline. A tree
        // in a forest carries no time, so that growing the forest again gives the same file.
        EXPECT_EQ(tree.text.substr(tree.text.size() - 11), "\n; time =>\n");
    }
}

// ---- The out-of-bag estimate -------------------------------------------------------

TEST(OutOfBagEstimate, CountsTheVotesOfTheTreesThatDidNotDrawASeries) {
    // Three series of classes 0, 1, 1; four trees.
    const std::vector<int> truth = {0, 1, 1};
    const std::vector<std::vector<int>> votes = {
        {kInBag, 1, 1},
        {0, kInBag, 0},
        {1, 0, kInBag},
        {0, kInBag, -1},
    };
    // Tree 0 drew series 0 and is right on the other two. Its in-bag entry counts neither as right
    // nor as wrong.
    EXPECT_EQ(TreeOutOfBag(votes[0], truth).correct, 2);
    EXPECT_EQ(TreeOutOfBag(votes[0], truth).counted, 2);
    // A vote for no class is wrong.
    EXPECT_EQ(TreeOutOfBag(votes[3], truth).correct, 1);
    EXPECT_EQ(TreeOutOfBag(votes[3], truth).counted, 2);
    // Series 0: 0, 1, 0: right. Series 1: 1, 0: a tie, class 0: wrong.
    // Series 2: 1, 0, none: a tie, wrong.
    OutOfBag oob = ForestOutOfBag(votes, truth, 2);
    EXPECT_EQ(oob.correct, 1);
    EXPECT_EQ(oob.counted, 3);
    // A series every tree drew is not counted.
    oob = ForestOutOfBag({{kInBag, 1, 1}, {kInBag, 1, 1}}, truth, 2);
    EXPECT_EQ(oob.correct, 2);
    EXPECT_EQ(oob.counted, 2);
}

// Twelve equal series, labelled 1 and 2 in turn: no tree can split them, so
// each answers with the label of its first drawn series (the first class of
// its class lines); the estimate follows from the plans alone.
TEST(OutOfBagEstimate, OnSeriesNoTreeCanTellApart) {
    // Enough trees for a series to be left out by several of them, and few enough series to plan
    // everything again below.
    const int n = 12, trees = 15;
    std::string text;
    for (int i = 0; i < n; i++)
        text += std::to_string(1 + i % 2) + " 1 2 3 2 1 2 3 2\n";
    TempDir dir;
    dir.write("same.txt", text);
    // The last argument is the seed, and the plans below must be drawn with the same 4.
    const auto run = RunProgram(
        KESTRANE_FOREST_BIN,
        {"--search", "searched", "--trees", std::to_string(trees), "same.txt", "2", "12", "8", "5"},
        dir.path(), "4");
    ASSERT_EQ(run.exit_code, 0) << run.out;

    // Repeats the program's arguments. Step, rounds and top_k are given in neither place and so
    // keep the same defaults.
    ForestOptions o;
    o.search = Search::kSearched;  // these trees are the trainer's
    o.num_class = 2;
    o.num_instance = n;
    o.max_len = 8;
    o.min_len = 5;
    o.trees = trees;
    int correct = 0, counted = 0;
    for (int i = 0; i < n; i++) {
        int votes[2] = {0, 0};  // for labels 1 and 2 (class ids 0 and 1)
        bool drawn_by_all = true;
        for (int t = 0; t < trees; t++) {
            const TreePlan plan = PlanTree(4, t, o);
            // A tree votes only on series it did not draw, so one that has i in its sample is
            // passed over.
            if (std::count(plan.sample.begin(), plan.sample.end(), i) > 0) continue;
            drawn_by_all = false;
            // The sample is sorted, so its front is the tree's first series. Series i has label 1
            // + i % 2 and so class id i % 2: a front of 3 means label 2 and a vote for id 1.
            votes[plan.sample.front() % 2]++;
        }
        if (drawn_by_all) continue;
        counted++;
        // Class 1 needs strictly more votes, so a tie goes to class 0. With votes 3 and 3, series
        // 0 is counted right and series 1 wrong.
        correct += (votes[1] > votes[0] ? 1 : 0) == i % 2;
    }
    char expected[80];
    // The cast makes the division one of doubles; as whole numbers, anything short of all right
    // would print 0.0000.
    snprintf(expected, sizeof expected, "Forest out-of-bag accuracy = %.4f (%d/%d)\n",
             static_cast<double>(correct) / counted, correct, counted);
    EXPECT_NE(run.out.find(expected), std::string::npos) << expected << run.out;
}

TEST(OutOfBagEstimate, IsExactWhereEveryTreeIsRight) {
    // Rises against falls, 20 of each: every resample holds both, and one
    // test tells them apart.
    testdata::ShapeMaker make;
    std::string text;
    // Twenty lines in all, ten rises with label 1 and ten falls with label 2. k / 2 gives a rise
    // and the fall after it the same place, from 6 to 15, so the place says nothing of the class.
    for (int k = 0; k < 20; k++)
        text += make.line(1 + k % 2, k % 2 == 0 ? "rise" : "fall", 6 + k / 2);
    TempDir dir;
    dir.write("two.txt", text);
    const auto run = RunProgram(
        KESTRANE_FOREST_BIN, {"--trees", "20", "two.txt", "2", "20", "24", "5"}, dir.path(), "2");
    ASSERT_EQ(run.exit_code, 0) << run.out;
    // 20 of 20 also says that every series was left out by at least one tree, as a series drawn by
    // all of them is not counted.
    EXPECT_NE(run.out.find("Forest out-of-bag accuracy = 1.0000 (20/20)\n"), std::string::npos)
        << run.out;
}

// ---- The program -------------------------------------------------------------------

testutil::RunResult Grow(const std::vector<std::string>& args, const std::string& cwd,
                         const char* threads = nullptr) {
    // The program inherits the variable from this process, so it is set before the run and removed
    // after it. Left in place it would also reach the later tests.
    if (threads != nullptr) setenv("KESTRANE_THREADS", threads, 1);
    auto r = RunProgram(KESTRANE_FOREST_BIN, args, cwd);
    unsetenv("KESTRANE_THREADS");
    return r;
}

// Grows the forest of args in cwd on 1, 3 and 16 threads, expecting the same
// forest file and report (times masked) each time: *file and *out are
// those.
void GrowOnThreadCounts(const std::vector<std::string>& args, const std::string& cwd,
                        std::string* file, std::string* out) {
    // The run on one thread is what the others are held to. A failed ASSERT in a helper ends the
    // helper alone, so callers wrap the call in ASSERT_NO_FATAL_FAILURE.
    const auto one = Grow(args, cwd, "1");
    ASSERT_EQ(one.exit_code, 0) << one.out << one.err;
    *file = ReadFile(cwd + "/forest.txt");
    *out = MaskTimes(one.out);
    // Both callers grow twelve trees, which three threads have to share and sixteen cannot all be
    // busy with.
    for (const char* threads : {"3", "16"}) {
        const auto many = Grow(args, cwd, threads);
        ASSERT_EQ(many.exit_code, 0);
        // Each run writes over the same forest.txt, so the file is read right after its own run.
        EXPECT_EQ(ReadFile(cwd + "/forest.txt"), *file) << threads;
        EXPECT_EQ(MaskTimes(many.out), *out) << threads;
    }
}

// Checks three things of one set of arguments: the same file on any number of threads, the same
// forest from plans made in this process, and another forest from another seed.
TEST(ForestProgram, RepeatsFromItsSeedOnAnyNumberOfThreads) {
    TempDir dir;
    dir.write("three.txt", testdata::ThreeShapes());
    const std::vector<std::string> args = {"--search", "searched", "--trees", "12", "three.txt",
                                           "3",        "9",        "12",      "5"};
    std::string forest, out;
    ASSERT_NO_FATAL_FAILURE(GrowOnThreadCounts(args, dir.path(), &forest, &out));
    // The part before the first tree's line. With twelve trees the numbers are two wide, hence the
    // two blanks in "Tree  0".
    EXPECT_EQ(out.substr(0, out.find("Tree  0")),
              "kestrane-forest: 12 trees, seed 7\n"
              "Training file three.txt: 9 series, 3 classes\n"
              "Each tree: 9 series drawn with replacement; lengths from 5 + offset to 12 at step "
              "5 (to 11 on differences); R 5, top_k 5; 6 of the 12 on first differences\n");
    // Tree 11 has an odd index and so is a differences tree at the default share of a half.
    EXPECT_NE(out.find("Tree 11  differences  "), std::string::npos) << out;
    EXPECT_NE(out.find("\nForest of 12 trees written to forest.txt\nTotal time = T\n"),
              std::string::npos)
        << out;
    // Read back, the forest is the one grown in-process from the same plans.
    std::vector<int> labels;
    const auto series = Series(testdata::ThreeShapes(), &labels);
    ForestOptions o = SmallOptions();
    o.trees = 12;
    // The command must be spelt as the program records it, its arguments joined by single blanks,
    // and the seed is the 7 of the report. Both stand in the first line of the text compared.
    Forest grown(ClassesOf(labels),
                 "kestrane-forest --search searched --trees 12 three.txt 3 9 12 5", 7);
    for (int i = 0; i < 12; i++) {
        const TreePlan plan = PlanTree(7, i, o);
        grown.Add(MakeForestTree(plan, GrowForestTree(series, labels, o, plan)));
    }
    EXPECT_EQ(grown.Text(), forest);

    // This run with seed 8 writes over forest.txt; the first forest is still held as text.
    const auto other = RunProgram(KESTRANE_FOREST_BIN, args, dir.path(), "8");
    ASSERT_EQ(other.exit_code, 0);
    EXPECT_NE(ReadFile(dir.file("forest.txt")), forest);
}

TEST(ForestProgram, Errors) {
    TempDir dir;
    dir.write("three.txt", testdata::ThreeShapes());
    dir.write("old.txt", "old\n");
    // The two cases with no error text give too few and too many arguments. Where none.txt is
    // named, an error about an option shows that the check came first, as that file does not
    // exist. "9x" must be refused whole and not read as 9.
    const std::vector<testutil::FailingRun> cases = {
        {{"three.txt", "3", "9", "12"}, ""},
        {{"three.txt", "3", "9", "12", "5", "f.txt", "more"}, ""},
        // Options are checked before the training file is read.
        {{"--trees", "0", "none.txt", "3", "9", "12", "5"},
         "Error!! --trees must be a whole number from 1 to 1000000.\n"},
        {{"--search", "searched", "none.txt", "3", "9", "12", "5", "--step", "2x"},
         "Error!! --step must be a whole number from 1 to 1000000.\n"},
        {{"--rounds", "1000001", "--search=searched", "none.txt", "3", "9", "12", "5"},
         "Error!! --rounds must be a whole number from 1 to 1000000.\n"},
        {{"none.txt", "3", "9", "12", "5", "--top-k"}, "Error!! --top-k needs a value.\n"},
        // The options of drawn trees, and those of one search given to the other.
        {{"--search", "random", "none.txt", "3", "9", "12", "5"},
         "Error!! --search must be drawn or searched.\n"},
        {{"--candidates", "0", "none.txt", "3", "9", "12", "5"},
         "Error!! --candidates must be a whole number from 1 to 1000000.\n"},
        {{"--lengths", "7,1", "none.txt", "3", "9", "12", "5"},
         "Error!! --lengths must be a comma-separated list of whole numbers from 2 to "
         "1000000.\n"},
        {{"--lengths", "7,,9", "none.txt", "3", "9", "12", "5"},
         "Error!! --lengths must be a comma-separated list of whole numbers from 2 to "
         "1000000.\n"},
        {{"--step", "2", "none.txt", "3", "9", "12", "5"},
         "Error!! --step sets searched trees; the trees are drawn (the default): add --search "
         "searched for searched trees.\n"},
        {{"--search", "searched", "--lengths", "9", "none.txt", "3", "9", "12", "5"},
         "Error!! --lengths sets drawn trees; the trees are searched (--search searched): leave "
         "it out, or leave out --search searched.\n"},
        {{"--differences", "-0.1", "none.txt", "3", "9", "12", "5"},
         "Error!! --differences must be a number from 0 to 1.\n"},
        {{"--differences", "half", "none.txt", "3", "9", "12", "5"},
         "Error!! --differences must be a number from 0 to 1.\n"},
        {{"--tree", "5", "none.txt", "3", "9", "12", "5"},
         "Error!! Unknown option --tree.\nkestrane-forest --help lists the options.\n"},
        {{"none.txt", "x", "9", "12", "5"}, "Error!! Number_of_Class must be at least 1.\n"},
        {{"none.txt", "3", "9x", "12", "5"}, "Error!! Number_of_Instance must be at least 1.\n"},
        {{"none.txt", "3", "9", "4", "5"}, "Error!! Max_Length < Min_Length.\n"},
        {{"none.txt", "3", "9", "12", "5"}, "Error!! Train file none.txt can't be opened.\n"},
        {{"three.txt", "3", "10", "12", "5"},
         "Error!! Train file three.txt has fewer than Number_of_Instance series.\n"},
        {{"three.txt", "2", "9", "12", "5"},
         "Error!! The input Dataset has more class than define. Please check.\n"},
        {{"three.txt", "3", "9", "12", "5", "no/forest.txt"},
         "Error!! Output file no/forest.txt can't be opened: the folder no does not exist.\n"},
        {{"three.txt", "3", "9", "12", "5", "three.txt"},
         "Error!! Output file three.txt is the training file.\n"},
    };
    testutil::ExpectFailures(KESTRANE_FOREST_BIN, cases, dir.path(),
                             " == Syntax ==\n kestrane-forest  [options]  Train_Data");
    // After all cases the other files are as they were, the training file too although one case
    // names it as output, and no forest was begun.
    EXPECT_EQ(ReadFile(dir.file("old.txt")), "old\n");
    EXPECT_EQ(ReadFile(dir.file("three.txt")), testdata::ThreeShapes());
    EXPECT_FALSE(testutil::FileExists(dir.file("forest.txt")));

    // A forest that cannot be written: the trees grew, the file is not there.
    auto r = Grow({"three.txt", "3", "9", "12", "5", "/dev/full"}, dir.path());
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "Error!! Output file /dev/full can't be written.\n");
    EXPECT_NE(r.out.find("\nForest out-of-bag accuracy = "), std::string::npos);

    // Values whose differences overflow are refused before any tree grows,
    // unless no tree sees differences.
    dir.write("huge.txt", "1 1 2 3 4 5 6\n2 9e153 -9e153 1 2 3 4\n");
    // old.txt is given as the output file, so its unchanged text shows that the refusal came
    // before anything was written.
    r = Grow({"huge.txt", "2", "2", "6", "5", "old.txt"}, dir.path());
    EXPECT_EQ(r.err, "Error!! Train file huge.txt has a difference too large at line 2.\n");
    EXPECT_EQ(ReadFile(dir.file("old.txt")), "old\n");
    // The same file is accepted when the share of differences is 0, and this run does write over
    // old.txt.
    r = Grow({"--differences", "0", "huge.txt", "2", "2", "6", "5", "old.txt"}, dir.path());
    EXPECT_EQ(r.exit_code, 0) << r.out;

    r = Grow({"three.txt", "3", "9", "12", "5"}, dir.path(), "0");
    EXPECT_EQ(r.err, "Error!! KESTRANE_THREADS must be a whole number from 1 up.\n");
}

// The forest beats one tree on Cylinder-Bell-Funnel data where one tree errs
// by its variance.
TEST(ForestProgram, BeatsOneTreeOnCylinderBellFunnel) {
    TempDir dir;
    // Ten training and a hundred test series of each of the three classes, which gives the 30 told
    // to the trainer and the 300 in the accuracies below.
    ASSERT_EQ(RunProgram(KESTRANE_CBF_BIN, {"train.txt", "test.txt", "10", "100", "3"}, dir.path())
                  .exit_code,
              0);
    // Trainer and forest both run with seed 1, as exact counts are expected and they hold for
    // these seeds only.
    ASSERT_EQ(
        testutil::RunTrainer({"train.txt", "3", "30", "128", "5", "1"}, dir.path(), "1").exit_code,
        0);
    // The default forest: 200 drawn trees.
    const auto grown =
        RunProgram(KESTRANE_FOREST_BIN, {"train.txt", "3", "30", "128", "5"}, dir.path(), "1");
    ASSERT_EQ(grown.exit_code, 0) << grown.out;
    const auto tree = RunProgram(KESTRANE_CLASSIFY_BIN, {"tree.txt", "test.txt"}, dir.path());
    const auto forest = RunProgram(KESTRANE_CLASSIFY_BIN, {"forest.txt", "test.txt"}, dir.path());
    // The counts are pinned, 40 errors for the tree and 4 for the forest, so any change to how
    // trees grow or vote shows here even if the forest still wins.
    EXPECT_NE(tree.out.find("Accuracy = 86.6667% (260/300)"), std::string::npos) << tree.out;
    EXPECT_NE(forest.out.find("Accuracy = 98.6667% (296/300)"), std::string::npos) << forest.out;
    // 50 searched trees, the default before drawn trees.
    ASSERT_EQ(RunProgram(KESTRANE_FOREST_BIN,
                         {"--search", "searched", "train.txt", "3", "30", "128", "5", "f50.txt"},
                         dir.path(), "1")
                  .exit_code,
              0);
    const auto searched = RunProgram(KESTRANE_CLASSIFY_BIN, {"f50.txt", "test.txt"}, dir.path());
    EXPECT_NE(searched.out.find("Accuracy = 97% (291/300)"), std::string::npos) << searched.out;
}

// ---- Forests of drawn trees ---------------------------------------------------------

// The three shapes' series, of one channel each, and their labels.
std::vector<SeriesChannels> ThreeShapesSeries(std::vector<int>* labels) {
    // Drawn trees take series as lists of channels, so each is wrapped as one channel. The labels
    // are added to the caller's list in the same order.
    std::vector<SeriesChannels> series;
    for (const auto& s : Series(testdata::ThreeShapes(), labels))
        series.push_back({s});
    return series;
}

// SmallOptions for drawn trees.
ForestOptions DrawnSmallOptions() {
    ForestOptions o = SmallOptions();
    o.search = Search::kDrawn;
    return o;
}

// The drawn counterpart of the checks on searched forests, on one file: it repeats, equals the
// forest grown in this process, reads back, votes and is classified with, and names its line once
// damaged.
TEST(DrawnForest, RepeatsOnAnyThreadsReadsBackAndClassifiesAsGrown) {
    TempDir dir;
    dir.write("three.txt", testdata::ThreeShapes());
    const std::vector<std::string> args = {"--trees", "12", "three.txt", "3", "9", "12", "5"};
    std::string file, out;
    ASSERT_NO_FATAL_FAILURE(GrowOnThreadCounts(args, dir.path(), &file, &out));
    EXPECT_EQ(out.substr(0, out.find("Tree  0")),
              "kestrane-forest: 12 trees, seed 7\n"
              "Training file three.txt: 9 series, 3 classes\n"
              "Each tree: 9 series drawn with replacement; at each node the best of 20 shapelets "
              "drawn from its series, of 7, 9, 11, 13 points (within 5 to 12), dilated, on first "
              "differences with chance 0.5\n");
    EXPECT_NE(out.find("\nTree 11  drawn  "), std::string::npos) << out;
    // A find from the right that may only start at 0 asks whether the file begins with this text.
    // Drawn trees make it a version 2 file.
    EXPECT_EQ(
        file.rfind(";Kestrane forest version 2  seed: 7  command = kestrane-forest --trees 12 "
                   "three.txt 3 9 12 5\n",
                   0),
        0u);

    // The file is the forest grown in-process from the same plans, and reads
    // back to the same text.
    std::vector<int> labels;
    const std::vector<SeriesChannels> series = ThreeShapesSeries(&labels);
    ForestOptions o = DrawnSmallOptions();
    o.trees = 12;
    Forest grown(ClassesOf(labels), "kestrane-forest --trees 12 three.txt 3 9 12 5", 7);
    for (int i = 0; i < 12; i++) {
        const TreePlan plan = PlanTree(7, i, o);
        EXPECT_EQ(plan.search, Search::kDrawn);
        // Growing a planned tree goes by the search named in the plan, checked just above. Trees
        // are added in index order, which is their order in the file.
        grown.Add(GrowPlannedTree(series, labels, o, plan));
    }
    EXPECT_EQ(grown.Text(), file);
    Forest read;
    std::istringstream in(file);
    ASSERT_NO_THROW(ReadModel(in, "Forest", &read));
    EXPECT_EQ(read.Text(), file);
    // The series have 24 points. The forest can say so only if its trees carry the lengths of
    // their training series through the file.
    EXPECT_EQ(read.TrainingLengths().longest, 24u);
    // The vote counts each tree's own label of the series (each drawn tree
    // taking the differences of it itself).
    for (const SeriesChannels& s : series) {
        // Counts the votes again tree by tree. A tree answers with a label, which has to be turned
        // into a class id, its place in Classes(), before it can index votes.
        std::vector<int> votes(read.Classes().size(), 0);
        for (const ForestTree& t : read.Trees())
            votes[ClassIdOf(read.Classes(), t.drawn.Classify(s))]++;
        EXPECT_EQ(read.Votes(s), votes);
    }

    // kestrane-classify gives each series the forest's vote.
    dir.write("test.txt", testdata::ThreeShapes());
    const auto classified = RunProgram(KESTRANE_CLASSIFY_BIN,
                                       {"forest.txt", "test.txt", "all", "pred.txt"}, dir.path());
    ASSERT_EQ(classified.exit_code, 0) << classified.err;
    std::string predicted;
    for (const SeriesChannels& s : series)
        predicted += std::to_string(read.Classify(s)) + "\n";
    EXPECT_EQ(ReadFile(dir.file("pred.txt")), predicted);
    EXPECT_NE(classified.out.find("Accuracy = 100% (9/9)"), std::string::npos) << classified.out;
    // A series too short for a test it meets is told of, in the drawn
    // tests' words.
    dir.write("short.txt", "0 5 5 6 6\n");
    const auto short_run =
        RunProgram(KESTRANE_CLASSIFY_BIN, {"forest.txt", "short.txt"}, dir.path());
    ASSERT_EQ(short_run.exit_code, 0) << short_run.err;
    EXPECT_EQ(short_run.out.rfind("Note: 1 of the 1 test series met a shapelet that spans more "
                                  "points than the series itself, and went on without a window of "
                                  "it (no distance, no occurrence).\n",
                                  0),
              0u)
        << short_run.out;

    // A drawn tree's line that does not read is named by its line.
    std::string bad = file;
    // The first dilation in the file. The search text is 11 characters long, and an x in front of
    // the number makes it unreadable without moving any line.
    const size_t at = bad.find("  dilation ");
    bad.replace(at, 11, "  dilation x");
    dir.write("bad.txt", bad);
    const auto refused = RunProgram(KESTRANE_CLASSIFY_BIN, {"bad.txt", "test.txt"}, dir.path());
    EXPECT_EQ(refused.exit_code, 1);
    // The damaged line is not at a fixed number, so it is worked out: the newlines before the
    // place, plus one.
    const int line = static_cast<int>(std::count(bad.begin(), bad.begin() + at, '\n')) + 1;
    EXPECT_NE(refused.err.find("is malformed at line " + std::to_string(line) + ": expected node"),
              std::string::npos)
        << refused.err;
}

TEST(DrawnForest, TheOptionsReachEveryTest) {
    std::vector<int> labels;
    const std::vector<SeriesChannels> series = ThreeShapesSeries(&labels);
    ForestOptions o = DrawnSmallOptions();
    o.candidates = 3;
    o.lengths = {5, 30};  // 30 is cut to the series' 24 points
    // A share of 0 turns differences off for the candidates of every node, and the second half of
    // the test sets it to 1 for the opposite.
    o.differences = 0;
    int tests = 0;
    for (int i = 0; i < 8; i++) {
        const ForestTree t = GrowPlannedTree(series, labels, o, PlanTree(3, i, o));
        for (const DrawnNode& node : t.drawn.Nodes()) {
            if (node.leaf) continue;
            tests++;
            EXPECT_FALSE(node.test.differences);
            const size_t l = node.test.shapelet.size();
            EXPECT_TRUE(l == 5 || l == 12) << l;  // Max_Length 12 cuts 24 further
            // A shapelet of l points spans (l - 1) * dilation + 1 points of the series. Five
            // points reach 9 at dilation 2 but 13 at dilation 3, so 2 is the most they may have,
            // and twelve points leave only dilation 1.
            EXPECT_LE((l - 1) * node.test.dilation + 1, 12u);
        }
    }
    // The checks in the loop pass over leaves, so trees without a single test would satisfy them
    // all.
    EXPECT_GT(tests, 0);
    // Every candidate from the differences: every test on them.
    o.differences = 1;
    const ForestTree t = GrowPlannedTree(series, labels, o, PlanTree(3, 0, o));
    for (const DrawnNode& node : t.drawn.Nodes())
        EXPECT_TRUE(node.leaf || node.test.differences);
}

// ---- kestrane-classify with a forest -------------------------------------------------

TEST(ClassifyWithAForest, ReportPredictionsAndVotes) {
    TempDir dir;
    dir.write("forest.txt", kForest);
    // The lines are kStep, kBend and kShort under labels 9, 8 and 7, so the votes are those worked
    // out above. The empty line is not a series and gets no prediction.
    dir.write("test.txt", "9 5 5 6 6 5\n8 0 1 3 6 10 15\n\n7 1 2\n");
    auto r = RunProgram(KESTRANE_CLASSIFY_BIN,
                        {"--votes", "votes.txt", "forest.txt", "test.txt", "all", "pred.txt"},
                        dir.path());
    EXPECT_EQ(r.exit_code, 0);
    // Rows and columns go by ascending label, unlike the votes file, which keeps the forest's
    // order 9, 7, 8. kShort is labelled 7 and predicted 8, the one error of the three.
    EXPECT_EQ(r.out,
              "Note: 1 of the 3 test series met a shapelet longer than the series itself and went "
              "to its far side.\n"
              "Confusion matrix (rows: true label, columns: predicted label)\n"
              "           7     8     9\n"
              "     7     0     1     0\n"
              "     8     0     1     0\n"
              "     9     0     0     1\n"
              "Accuracy = 66.6667% (2/3) (classification)\n");
    EXPECT_EQ(ReadFile(dir.file("pred.txt")), "9\n8\n8\n");
    // The shares are votes out of three trees with four decimals: 2/3 is 0.6667 and 1/3 is 0.3333.
    EXPECT_EQ(ReadFile(dir.file("votes.txt")),
              "predicted\t9\t7\t8\n"
              "9\t0.6667\t0.3333\t0.0000\n"
              "8\t0.3333\t0.0000\t0.6667\n"
              "8\t0.3333\t0.0000\t0.6667\n");

    // Label names from a map, in the votes file too.
    dir.write("map.txt", "7\tseven\n8\teight\n9\tnine\n");
    r = RunProgram(KESTRANE_CLASSIFY_BIN,
                   {"--labels", "map.txt", "--votes", "votes.txt", "forest.txt", "test.txt"},
                   dir.path());
    EXPECT_EQ(r.exit_code, 0);
    // The first 34 characters are the heading with its three names and the start of the first row
    // up to "0.", enough to show the names in both places.
    EXPECT_EQ(ReadFile(dir.file("votes.txt")).substr(0, 34),
              "predicted\tnine\tseven\teight\nnine\t0.");

    // "al" is not the word "all" and so is taken for a number of series and refused. One case
    // gives the votes and the predictions the same file, where one would write over the other.
    const std::vector<testutil::FailingRun> cases = {
        {{"--votes"}, "Error!! --votes needs a value.\n"},
        {{"--votes", "v.txt", "tree.txt", "test.txt"},
         "Error!! --votes needs a forest file; tree.txt is a tree file (kestrane-forest grows "
         "forests).\n"},
        {{"--votes", "pred.txt", "forest.txt", "test.txt", "all", "pred.txt"},
         "Error!! Output file pred.txt is the predictions file.\n"},
        {{"--votes", "no/v.txt", "forest.txt", "test.txt"},
         "Error!! Output file no/v.txt can't be opened: the folder no does not exist.\n"},
        {{"--votes", "/dev/full", "forest.txt", "test.txt"},
         "Error!! Output file /dev/full can't be written.\n"},
        {{"forest.txt", "test.txt", "al"}, "Error!! Number_of_Instance must be at least 1.\n"},
        {{"bad.txt", "test.txt"},
         "Error!! Forest file bad.txt is malformed at line 3: expected \";Trees:\" and their "
         "number, 1 "
         "to 1000000.\n"},
    };
    dir.write("tree.txt", kStepTree);
    dir.write("bad.txt", kForest.substr(0, kForest.find(";Trees")));
    testutil::ExpectFailures(KESTRANE_CLASSIFY_BIN, cases, dir.path(),
                             " == Syntax ==\n kestrane-classify  [options]  Model_File  Test_Data");
    // Still the predictions of the first run: no refused case had touched the file.
    EXPECT_EQ(ReadFile(dir.file("pred.txt")), "9\n8\n8\n");
}

// A single tree gives the same note as a forest. Of the three series the second has three points
// and the third two, both fewer than the step's four, so both go far and get 8.
TEST(ClassifyWithATree, CountAllAndTheNoteOnShortSeries) {
    TempDir dir;
    dir.write("tree.txt", kStepTree);
    dir.write("test.txt", "7 5 5 6 6 5\n8 1 2 3\n8 3 2\n");
    auto r =
        RunProgram(KESTRANE_CLASSIFY_BIN, {"tree.txt", "test.txt", "all", "pred.txt"}, dir.path());
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out.substr(0, r.out.find("Confusion")),
              "Note: 2 of the 3 test series met a shapelet longer than the series itself and went "
              "to its far side.\n");
    EXPECT_EQ(ReadFile(dir.file("pred.txt")), "7\n8\n8\n");
    // Without such series, no note.
    r = RunProgram(KESTRANE_CLASSIFY_BIN, {"tree.txt", "test.txt", "1"}, dir.path());
    EXPECT_EQ(r.out.find("Note"), std::string::npos) << r.out;
}

// ---- Trees on a list of representations -------------------------------------------

const char kFourKinds[] = "raw,differences,dilation2-phase0,dilation2-phase1";

// With a list, tree i takes entry i modulo its length. All else in the plan has to stay as it is
// without a list.
TEST(ForestRepresentations, TreesTakeTheListInTurnEachWithItsLongestLength) {
    ForestOptions o = SmallOptions();  // lengths 5 to 12
    ASSERT_TRUE(ParseRepresentations(std::string(kFourKinds) + ",dilation3-phase2,dilation4-phase0",
                                     &o.representations));
    // A series of 12 points has 11 differences, 6 points at dilation 2
    // (either phase), 4 at dilation 3 phase 2 and 3 at dilation 4: those
    // below Min_Length search it alone.
    const int longest[] = {12, 11, 6, 6, 5, 5};
    const ForestOptions plain = SmallOptions();
    // Fourteen trees go through the six entries twice and begin a third round.
    for (int i = 0; i < 14; i++) {
        const TreePlan p = PlanTree(1, i, o);
        EXPECT_EQ(p.representation, o.representations[i % 6]) << i;
        EXPECT_EQ(TreeRepresentation(i, o), p.representation) << i;
        EXPECT_EQ(p.max_len, longest[i % 6]) << i;
        EXPECT_EQ(p.max_len, TreeMaxLength(o, p.representation)) << i;
        EXPECT_LE(p.min_len, p.max_len) << i;
        // The list changes the representation and the lengths alone.
        EXPECT_EQ(p.seed, PlanTree(1, i, plain).seed) << i;
        EXPECT_EQ(p.sample, PlanTree(1, i, plain).sample) << i;
    }
    // With a list, --differences is not used.
    o.representations = {Representation::kRaw};
    o.differences = 1;
    // Tree 3 is one that a share of 1 would put on differences; it stays raw because the list says
    // so.
    EXPECT_EQ(PlanTree(1, 3, o).representation, Representation::kRaw);
    // A representation out of range is refused.
    for (const Representation& r : {Representation::Dilated(1, 0), Representation::Dilated(3, 3),
                                    Representation::Dilated(1000001, 0)}) {
        // The bad entry comes second while tree 0 is planned, which would take the first. The
        // error shows that the whole list is checked for any tree.
        o.representations = {Representation::kRaw, r};
        try {
            PlanTree(1, 0, o);
            ADD_FAILURE() << RepresentationName(r);
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()), ForestOptionText("--representations"));
        }
    }
}

// The forest of options on ThreeShapes, grown in-process as kestrane-forest
// grows it from seed 7.
Forest GrownInProcess(const ForestOptions& o, const std::string& command,
                      std::vector<std::vector<double>>* series, std::vector<int>* labels) {
    *series = Series(testdata::ThreeShapes(), labels);
    // The forest's seed and the seed of the plans below must be the same 7, as the file records
    // the one and its trees follow from the other.
    Forest forest(ClassesOf(*labels), command, 7);
    for (int i = 0; i < o.trees; i++) {
        const TreePlan plan = PlanTree(7, i, o);
        // A plan is made from the index alone, so the trees can be grown one after the other here
        // and on several threads in the program with the same result.
        forest.Add(MakeForestTree(plan, GrowForestTree(*series, *labels, o, plan)));
    }
    return forest;
}

// Takes one forest with dilated trees through the whole way: grown twice, compared with plans made
// here, read back, voted with, explained, classified with and drawn.
TEST(ForestRepresentations, AForestOfFourKindsRepeatsReadsBackAndClassifies) {
    TempDir dir;
    dir.write("three.txt", testdata::ThreeShapes());
    const std::vector<std::string> args = {
        "--search", "searched", "--trees", "8", "--representations", kFourKinds, "three.txt",
        "3",        "9",        "12",      "5"};
    const auto one = Grow(args, dir.path(), "1");
    ASSERT_EQ(one.exit_code, 0) << one.err;
    // Read before the next run writes the same name again. Eight trees on seven threads leave one
    // that has to wait for a free thread.
    const std::string file = ReadFile(dir.file("forest.txt"));
    const auto seven = Grow(args, dir.path(), "7");
    ASSERT_EQ(seven.exit_code, 0);
    EXPECT_EQ(ReadFile(dir.file("forest.txt")), file);
    EXPECT_EQ(MaskTimes(seven.out), MaskTimes(one.out));
    const std::string out = MaskTimes(one.out);
    // Eight trees need one digit, so "Tree 0" has a single blank here. Each representation's
    // longest length is named: twelve points leave 11 differences and 6 points at dilation 2.
    EXPECT_EQ(out.substr(0, out.find("Tree 0")),
              "kestrane-forest: 8 trees, seed 7\n"
              "Training file three.txt: 9 series, 3 classes\n"
              "Each tree: 9 series drawn with replacement; lengths from 5 + offset to 12 at step "
              "5 (to 11 on differences, to 6 on dilation2-phase0, to 6 on dilation2-phase1); R 5, "
              "top_k 5; trees by representation: 2 raw, 2 differences, 2 dilation2-phase0, 2 "
              "dilation2-phase1\n");
    // The representations' column is as wide as the longest name.
    EXPECT_NE(out.find("\nTree 1  differences        "), std::string::npos) << out;
    EXPECT_NE(out.find("\nTree 7  dilation2-phase1  "), std::string::npos) << out;

    // The file is the forest grown in-process from the same plans, in
    // version 2.
    ForestOptions o = SmallOptions();
    // The options repeat the program's arguments. The command passed below is the text the file
    // records, and both are needed for the texts to be equal.
    o.trees = 8;
    ASSERT_TRUE(ParseRepresentations(kFourKinds, &o.representations));
    std::vector<std::vector<double>> series;
    std::vector<int> labels;
    const Forest grown =
        GrownInProcess(o,
                       "kestrane-forest --search searched --trees 8 --representations " +
                           std::string(kFourKinds) + " three.txt 3 9 12 5",
                       &series, &labels);
    // A representation other than raw and differences calls for version 2, which the last lines of
    // the test set against a forest without one.
    EXPECT_EQ(grown.FileVersion(), 2);
    EXPECT_EQ(grown.Text(), file);
    EXPECT_EQ(file.rfind(";Kestrane forest version 2  seed: 7  command = ", 0), 0u);
    const Forest read = Load(file);
    EXPECT_EQ(read.Text(), file);
    std::string predictions;
    for (size_t i = 0; i < series.size(); i++) {
        const SeriesChannels s = {series[i]};
        EXPECT_EQ(read.Votes(s), grown.Votes(s)) << i;
        // Each tree votes on the series in its own representation, and
        // explains the vote it gives.
        std::vector<int> votes(3, 0);
        const std::vector<TreeVote> explained = ExplainVotes(read, s);
        for (size_t t = 0; t < read.Trees().size(); t++) {
            const ForestTree& tree = read.Trees()[t];
            EXPECT_EQ(tree.representation, o.representations[t % 4]);
            // Converts the series and asks the inner tree itself, so that the forest's votes are
            // checked against a count that does not use the forest's own conversion.
            const int label = tree.tree.Classify(InRepresentation(s, tree.representation));
            votes[ClassIdOf(read.Classes(), label)]++;
            // The explanation has to end at the label the tree votes for, and name the
            // representation it looked at.
            EXPECT_EQ(explained[t].way.label, label) << i << " " << t;
            EXPECT_EQ(explained[t].representation, tree.representation);
        }
        EXPECT_EQ(read.Votes(s), votes) << i;
        predictions += std::to_string(read.Classify(s)) + "\n";
    }

    // kestrane-classify applies it, with no warning of the training
    // series' lengths; kestrane-show plans its trees again and draws them.
    const auto classified = RunProgram(KESTRANE_CLASSIFY_BIN,
                                       {"forest.txt", "three.txt", "all", "pred.txt"}, dir.path());
    EXPECT_EQ(classified.exit_code, 0) << classified.err;
    // Warnings about lengths would appear here. The trees on other representations saw shorter
    // series than the file holds, and that must not be taken for a mismatch.
    EXPECT_EQ(classified.err, "");
    EXPECT_EQ(ReadFile(dir.file("pred.txt")), predictions);
    // Shows that the list survives the way through the recorded command line; without it the trees
    // could not be planned again for a picture.
    const ForestOptions planned = ForestOptionsOf(read);
    EXPECT_EQ(planned.representations, o.representations);
    const std::vector<TreePlan> plans = ForestPlans(read, planned);
    // Six modulo four is 2, the third entry of the list.
    EXPECT_EQ(plans[6].representation, Representation::Dilated(2, 0));
    const std::string svg =
        RenderForestPicture(read, plans, labels, OneChannelEach(series), "three.txt", {});
    EXPECT_NE(svg.find("8 trees: 2 raw, 2 differences, 2 dilation2-phase0, 2 dilation2-phase1 "),
              std::string::npos);
    const auto shown =
        RunProgram(KESTRANE_SHOW_BIN, {"--tree", "3", "forest.txt", "three.txt"}, dir.path());
    EXPECT_EQ(shown.exit_code, 0) << shown.err;

    // A forest of raw and differences trees alone is of version 1.
    ForestOptions two = o;
    // The first two entries are raw and differences, so two trees need only version 1. The third
    // tree is the first dilated one and lifts the file to version 2.
    two.trees = 2;
    EXPECT_EQ(GrownInProcess(two, "c", &series, &labels).FileVersion(), 1);
    two.trees = 3;
    EXPECT_EQ(GrownInProcess(two, "c", &series, &labels).FileVersion(), 2);
}

// Builds version 2 files by replacing text in kForest. The lines keep their numbers, so tree 1's
// heading is still on 27.
TEST(ForestRepresentations, Version2FilesHoldAnyRepresentation) {
    // kForest as version 2, its tree 1 dilated: read back as it is.
    const std::string v2 =
        testutil::ReplacedIn(testutil::ReplacedIn(kForest, "version 1", "version 2"),
                             "representation: differences", "representation: dilation2-phase1");
    const Forest forest = Load(v2);
    EXPECT_EQ(forest.Trees()[1].representation, Representation::Dilated(2, 1));
    EXPECT_EQ(forest.FileVersion(), 2);
    EXPECT_EQ(forest.Text(), v2);
    // The spike tree sees every second point of 5 5 6 6 5 5 0 9 from the
    // second: 5 6 5 9, a spike in its first three.
    EXPECT_EQ(forest.Trees()[1].Classify({5, 5, 6, 6, 5, 5, 0, 9}), 9);
    EXPECT_EQ(forest.Trees()[1].Classify({5, 6, 6}), 8);  // 6 alone: too short

    TempDir dir;
    // A phase of 2 is out of range at dilation 2, whose phases are 0 and 1. The message lists the
    // headings version 2 allows, drawn trees among them.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {testutil::ReplacedIn(kForest, "version 1", "version 3"),
         "Error!! Forest file  is malformed at line 1: expected the title \";Kestrane forest "
         "version 1 or 2  seed: N  command = ...\".\n"},
        {testutil::ReplacedIn(v2, "dilation2-phase1", "dilation2-phase2"),
         "Error!! Forest file  is malformed at line 27: expected \";Tree 1  seed: N  "
         "representation: raw, differences or dilationD-phaseP  offset: N\" or \";Tree 1  "
         "seed: N  search: drawn\".\n"},
    };
    for (const auto& c : cases) {
        dir.write("bad.txt", c.first);
        try {
            LoadModelFile(dir.file("bad.txt").c_str());
            ADD_FAILURE() << c.second;
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()), c.second);
        }
    }
}

TEST(ForestRepresentations, TrainingLengthsHoldEveryRawLengthOfTheSeenLengths) {
    // ThreeShapes cut to 16 to 24 points; one tree at dilation 3 phase 1.
    std::vector<int> labels;
    std::vector<std::vector<double>> series = Series(testdata::ThreeShapes(), &labels);
    // Series i keeps its first 16 + i points, so the nine have nine different lengths from 16 to
    // 24.
    for (size_t i = 0; i < series.size(); i++)
        series[i].resize(16 + i);
    ForestOptions o = SmallOptions();
    o.max_len = 7;
    o.trees = 1;
    o.representations = {Representation::Dilated(3, 1)};
    const TreePlan plan = PlanTree(2, 0, o);
    Forest forest(ClassesOf(labels), "c", 2);
    forest.Add(MakeForestTree(plan, GrowForestTree(series, labels, o, plan)));
    const SeriesLengths seen = forest.Trees()[0].tree.TrainingLengths();
    ASSERT_GT(seen.count, 0u);
    size_t lo = 100, hi = 0;
    // Only drawn series count, as the tree never saw the others. At dilation 3 phase 1 a series of
    // 16 points leaves 5, at positions 1, 4, 7, 10 and 13 counted from 0, and one of 24 leaves 8.
    for (int i : plan.sample) {
        lo = std::min(lo, LengthIn(o.representations[0], series[i].size()));
        hi = std::max(hi, LengthIn(o.representations[0], series[i].size()));
    }
    EXPECT_EQ(seen.shortest, lo);
    EXPECT_EQ(seen.longest, hi);
    // Exactly the raw lengths the tree may have seen so.
    const SeriesLengths raw = forest.TrainingLengths();
    EXPECT_EQ(raw.count, seen.count);
    // Several raw lengths leave the same number of points: 14, 15 and 16 all leave 5. The tree
    // records only the 5, so the raw range must take in all three and stop at 13, which leaves 4.
    for (size_t n = 0; n < 40; n++) {
        const size_t points = LengthIn(o.representations[0], n);
        EXPECT_EQ(points >= lo && points <= hi, n >= raw.shortest && n <= raw.longest) << n;
    }
}

TEST(ForestRepresentations, TheProgramsOptions) {
    TempDir dir;
    dir.write("three.txt", testdata::ThreeShapes());
    const std::string both =
        "Error!! --differences and --representations can't both be given: --representations "
        "names the representation of every tree.\n";
    // The pair of options is refused in either order, with either way of giving a value, and even
    // for a share of 0, which is still a value given.
    const std::vector<testutil::FailingRun> cases = {
        {{"--search", "searched", "--representations", "raw,log", "three.txt", "3", "9", "12", "5"},
         ForestOptionText("--representations")},
        {{"three.txt", "3", "9", "12", "5", "--representations="},
         ForestOptionText("--representations")},
        {{"--search", "searched", "--representations", "dilation2-phase2", "three.txt", "3", "9",
          "12", "5"},
         ForestOptionText("--representations")},
        {{"--search", "searched", "--representations", "raw", "--differences", "0.5", "three.txt",
          "3", "9", "12", "5"},
         both},
        {{"--differences=0", "--search=searched", "three.txt", "3", "9", "12", "5",
          "--representations", "raw"},
         both},
    };
    testutil::ExpectFailures(KESTRANE_FOREST_BIN, cases, dir.path(), "");
    EXPECT_EQ(ForestOptionText("--representations"),
              "Error!! --representations must be a comma-separated list of raw, differences and "
              "dilationD-phaseP (D from 2 to 1000000, P from 0 to D - 1).\n");
    EXPECT_FALSE(testutil::FileExists(dir.file("forest.txt")));

    // Differences too large are refused only when a tree is on differences.
    dir.write("huge.txt", "1 1 2 3 4 5 6\n2 9e153 -9e153 1 2 3 4\n");
    // Neither representation in this list takes differences, so the large step in the second
    // series does not matter.
    auto r = Grow({"--search", "searched", "--representations", "raw,dilation2-phase1", "huge.txt",
                   "2", "2", "6", "5"},
                  dir.path());
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // Tree 0 of raw,differences is raw; tree 1 is on differences.
    for (const char* trees : {"1", "2"}) {
        r = Grow({"--search", "searched", "--representations", "raw,differences", "--trees", trees,
                  "huge.txt", "2", "2", "6", "5"},
                 dir.path());
        EXPECT_EQ(r.err, trees[0] == '1' ? ""
                                         : "Error!! Train file huge.txt has a difference too "
                                           "large at line 2.\n");
    }
}

// kestrane-show has only the recorded command to plan from, so a command that the forest program
// itself would refuse must end in an error here too.
TEST(ForestRepresentations, APictureNeedsACommandLineThatPlansTheTrees) {
    // Both commands say --trees 3, the number kForest holds, so the error about the number of
    // trees does not come in the way.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"kestrane-forest --trees 3 --representations raw,log train.txt 3 6 5 4",
         "its command line gives --representations as raw,log"},
        {"kestrane-forest --trees 3 --differences 0.5 --representations raw train.txt 3 6 5 4",
         "its command line gives both --differences and --representations"},
    };
    for (const auto& c : cases) {
        // The replaced text stands in the forest's title line alone, since the commands of the
        // trees start with kestrane-forest-tree. The forest must still load, because the command
        // is only text until its options are asked for.
        const Forest forest =
            Load(testutil::ReplacedIn(kForest, "kestrane-forest train.txt 3 6 5 4", c.first));
        try {
            ForestOptionsOf(forest);
            ADD_FAILURE() << c.first;
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()),
                      "Error!! Forest file  does not say how its trees were planned: " + c.second +
                          ".\n");
        }
    }
}

}  // namespace
