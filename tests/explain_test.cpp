// Explaining a prediction: the window nearest a shapelet and its distance,
// the way of series through a hand-made tree (sides, ends, windows, and the
// distances Route gives), a forest's votes tree by tree, the --explain file
// of kestrane-classify, and the way drawn over the picture (by
// RenderTreePicture and by kestrane-show --series).
#include <cmath>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <sstream>

#include "example_data.h"
#include "kestrane_core.h"
#include "test_util.h"

using testutil::ReadFile;
using testutil::RunProgram;
using testutil::TempDir;

namespace kestrane {
namespace {

// Node 1 tests for a step (0 0 1 1) at 0: near goes on to node 2, far to the
// leaf 3 of label 9. Node 2 tests for a peak (0 1 0) at 0.5: near the leaf 4
// of label 7; its far child 5 has no row (its side's majority is label 8).
const char kRows[] =
    "NonL  1    --      0    3    4   0.0000 ==>   2   3   0  /   0   0   4 \n"
    "NonL  2    --      0    7    3   0.5000 ==>   2   0   0  /   0   3   0 \n"
    "Leaf  3     9    \nLeaf  4     7    \n";
// Z-normalised, the step becomes -1 -1 1 1 and the peak about -0.707 1.414 -0.707, so a window
// matches by form whatever its offset or scale. In 3 2 1 0 0 1 1 0 1 0 the step fits exactly at 3
// and the peak at 7, both at distance 0.
const char kShapelets[] =
    "Shapelet   1   0.000000  0.000000  1.000000  1.000000 \n"
    "Shapelet   2   0.000000  1.000000  0.000000 \n";
const std::string kTree =
    testutil::TreeFileText("kestrane train.txt 3 9 10 3 1", {7, 8, 9}, 6, kRows, kShapelets);

// A tree file's text read as the programs read it (its error thrown).
ShapeletTree Load(const std::string& text) {
    std::istringstream in(text);
    ShapeletTree tree;
    ReadModel(in, "Tree", &tree);
    return tree;
}

// The z-normalised Euclidean distance of series[start, start + m) to query,
// written out plainly (two passes, a flat window all zeros), for checking
// the search's arithmetic against.
double PlainDistance(const std::vector<double>& query, const std::vector<double>& series,
                     int start) {
    const size_t m = query.size();
    // Uses the population deviation (divided by m, not m - 1), which is what gives the step the
    // round values -1 and 1.
    auto normal = [m](const double* v) {
        double mean = 0, sq = 0;
        for (size_t i = 0; i < m; i++)
            mean += v[i];
        mean /= m;
        for (size_t i = 0; i < m; i++)
            sq += (v[i] - mean) * (v[i] - mean);
        const double sd = std::sqrt(sq / m);
        std::vector<double> out(m, 0.0);
        // With sd 0 the loop never runs, so a flat window such as 1 1 1 stays 0 0 0 instead of
        // dividing by zero. Its distance to the peak is then the peak's own length, sqrt(3).
        for (size_t i = 0; i < m && sd > 0; i++)
            out[i] = (v[i] - mean) / sd;
        return out;
    };
    // Nothing checks the range here: the caller must pass a start from 0 with start + m within the
    // series.
    const std::vector<double> q = normal(query.data()), w = normal(series.data() + start);
    double d = 0;
    for (size_t i = 0; i < m; i++)
        d += (q[i] - w[i]) * (q[i] - w[i]);
    return std::sqrt(d);
}

TEST(NearestWindow, GivesTheSearchsDistanceAtTheFirstNearestWindow) {
    unsigned state = 99;
    // A fixed seed and wrapping unsigned arithmetic repeat the same numbers on every run. Values
    // lie from -10.00 to 9.99 in steps of 0.01.
    auto next = [&state] {
        state = state * 1103515245u + 12345u;
        return static_cast<double>((state >> 8) % 2000) / 100.0 - 10;
    };
    for (int m : {3, 7, 20, 33}) {
        // The lengths start at the edges: n = m leaves one window and n = m + 1 leaves two. No n
        // is below m, so a window must be found in every round.
        for (int n : {m, m + 1, 60, 257}) {
            std::vector<double> query(m), series(n);
            for (double& v : query)
                v = next();
            for (double& v : series)
                v = next();
            const WindowMatch found = NearestWindow(PreparedQuery(query), series);
            SCOPED_TRACE("m " + std::to_string(m) + ", n " + std::to_string(n));
            // Bit for bit the search's value, and a window that holds it.
            EXPECT_EQ(found.distance, NearestNeighborSearch(PreparedQuery(query), series));
            // Asserted rather than expected, since a start of -1 would make PlainDistance read
            // before the series.
            ASSERT_GE(found.start, 0);
            EXPECT_NEAR(PlainDistance(query, series, found.start), found.distance, 1e-9);
            // Tries each window that fits, so a nearer one missed by the search would show. The
            // 1e-9 allows for the two calculations rounding differently. This does not prove that
            // the first of equal windows was taken; the fixed series below do.
            for (int w = 0; w + m <= n; w++)
                EXPECT_GT(PlainDistance(query, series, w), found.distance - 1e-9) << w;
        }
    }
    // Equal windows: the first; no window of the length: none.
    EXPECT_EQ(NearestWindow(PreparedQuery({0, 1, 0}), {0, 1, 0, 1, 0, 1}).start, 0);
    // The window at 0 is 1 0 1, the peak upside down, and the one at 1 is an exact peak, so the
    // answer here is not simply the first window.
    EXPECT_EQ(NearestWindow(PreparedQuery({0, 1, 0}), {1, 0, 1, 0, 1}).start, 1);
    // Two values hold no window of three. The result is then start -1 with kNoMatchDistance, a
    // pair that sends a series far in the tree tests below.
    const WindowMatch none = NearestWindow(PreparedQuery({0, 1, 0}), {1, 2});
    EXPECT_EQ(none.start, -1);
    EXPECT_EQ(none.distance, kNoMatchDistance);
}

// Checks the same walk from three sides: against ways worked out by hand, against Route and
// Classify of the tree itself, and against PlainDistance at the window reported.
TEST(ExplainSeries, WaysThroughAHandMadeTree) {
    const ShapeletTree tree = Load(kTree);
    struct Step {
        long long node;
        int start;  // -1: no window of the length
        bool near;
    };
    // When leaf is false the way ended at a child that has no row, and label is then the majority
    // label of that side rather than the label of a leaf.
    struct Case {
        const char* name;
        std::vector<double> series;
        std::vector<Step> tests;
        long long end;
        bool leaf;
        int label;
    };
    // Squares of values near 1e9 are about 1e18, past the 2^53 up to which a double holds every
    // whole number, so differences of 1 vanish in plain sums of squares. The last case is the
    // first one shifted by g and must take the same way.
    const double g = 1e9;  // an offset that would cancel the window statistics
    // The near child of node n is 2n and the far child 2n + 1, and a distance equal to the
    // threshold goes near; otherwise the exact step, at distance 0 against threshold 0, would go
    // far. In 0 0 1 1 1 1 the peak's distances are 3 at window 0 and sqrt(3) at 1, 2 and 3, so the
    // first of the equal ones, 1, is expected, and sqrt(3) > 0.5 leads to node 5.
    const std::vector<Case> cases = {
        {"the step at 3, the peak at 7",
         {3, 2, 1, 0, 0, 1, 1, 0, 1, 0},
         {{1, 3, true}, {2, 7, true}},
         4,
         true,
         7},
        {"the step, no peak: the empty child",
         {0, 0, 1, 1, 1, 1},
         {{1, 0, true}, {2, 1, false}},
         5,
         false,
         8},
        {"no step", {0, 1, 0, 1, 0, 1}, {{1, 0, false}}, 3, true, 9},
        {"shorter than the shapelet", {1}, {{1, -1, false}}, 3, true, 9},
        {"far above 0",
         {g + 3, g + 2, g + 1, g, g, g + 1, g + 1, g, g + 1, g},
         {{1, 3, true}, {2, 7, true}},
         4,
         true,
         7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SeriesWay way = ExplainSeries(tree, {c.series});
        std::vector<double> distances;
        // Route lists the nodes passed including the end, so its entry k is the node of test k and
        // its last entry is where the way ends.
        const std::vector<long long> route = tree.Route(c.series, &distances);
        // Stops the case when the counts differ, because the loop below indexes both lists by the
        // expected count.
        ASSERT_EQ(way.tests.size(), c.tests.size());
        for (size_t k = 0; k < c.tests.size(); k++) {
            const WayTest& t = way.tests[k];
            const TreeNode& node = tree.Nodes().at(t.node);
            EXPECT_EQ(t.node, c.tests[k].node);
            EXPECT_EQ(t.start, c.tests[k].start);
            EXPECT_EQ(t.near, c.tests[k].near);
            EXPECT_EQ(t.threshold, node.dist_th);
            EXPECT_EQ(t.channel, 0);
            // Route's distance, which the window found holds.
            EXPECT_EQ(t.node, route[k]);
            EXPECT_EQ(t.distance, distances[k]);
            if (t.start >= 0) {
                // Looser than the 1e-9 used for the search: near 1e9 doubles lie about 1.2e-7
                // apart, so a mean such as 1e9 + 1/3 is already rounded before PlainDistance
                // subtracts it.
                EXPECT_NEAR(PlainDistance(node.ts, c.series, t.start), t.distance, 1e-6);
            } else {
                EXPECT_EQ(t.distance, kNoMatchDistance);
            }
        }
        EXPECT_EQ(way.end, c.end);
        EXPECT_EQ(way.end, route.back());
        EXPECT_EQ(way.leaf, c.leaf);
        EXPECT_EQ(way.label, c.label);
        EXPECT_EQ(way.label, tree.Classify(c.series));
    }
    // A root never split: no test, node 1 a leaf of the first label.
    const ShapeletTree unsplit =
        Load(testutil::TreeFileText("kestrane train.txt 2 4 5 3 1", {5, 6}, 0, "", ""));
    const SeriesWay root = ExplainSeries(unsplit, {{1, 2, 3}});
    EXPECT_TRUE(root.tests.empty());
    EXPECT_EQ(root.end, 1);
    EXPECT_TRUE(root.leaf);
    EXPECT_EQ(root.label, 5);
}

// A forest of five trees grown on rises, falls and spikes, and its votes on
// series of each kind and on a short one.
TEST(ExplainVotes, EachTreesVoteIsItsOwnAndTheyAddUpToTheForestsVotes) {
    std::istringstream lines(testdata::ThreeShapes());
    std::vector<SeriesChannels> series;
    std::vector<int> labels;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        int label = 0;
        words >> label;
        std::vector<double> values;
        // Reading stops when the line's own stream runs out, so each series takes exactly the
        // values of its line after the label.
        for (double v; words >> v;)
            values.push_back(v);
        labels.push_back(label);
        series.push_back({values});
    }
    ForestOptions options;
    options.search = Search::kSearched;  // these trees are the trainer's
    // The counts and the length must agree with the data read above: three labels (-1, 0 and 1),
    // nine series and 24 points in each.
    options.num_class = 3;
    options.num_instance = static_cast<int>(series.size());
    options.max_len = 24;
    options.min_len = 3;
    options.trees = 5;
    Forest forest(ClassesOf(labels), "test forest", 3);
    for (int i = 0; i < options.trees; i++) {
        const TreePlan plan = PlanTree(3, i, options);
        forest.Add(MakeForestTree(plan, GrowForestTree(series, labels, options, plan)));
    }
    std::vector<SeriesChannels> tested = series;
    // Two points are fewer than min_len, so no shapelet fits, yet every tree still has to cast a
    // vote on this series.
    tested.push_back({{1, 2}});
    for (size_t s = 0; s < tested.size(); s++) {
        SCOPED_TRACE("series " + std::to_string(s));
        const std::vector<TreeVote> votes = ExplainVotes(forest, tested[s]);
        ASSERT_EQ(votes.size(), forest.Trees().size());
        std::vector<int> counted(forest.Classes().size(), 0);
        for (size_t i = 0; i < votes.size(); i++) {
            const ForestTree& t = forest.Trees()[i];
            const TreeVote& vote = votes[i];
            EXPECT_EQ(vote.tree, t.index);
            EXPECT_EQ(vote.representation, t.representation);
            EXPECT_EQ(vote.way.label, t.Classify(tested[s]));
            // The deciding test leads to the end.
            ASSERT_FALSE(vote.way.tests.empty());
            const WayTest& last = vote.way.tests.back();
            // The same numbering as in the hand-made tree: a last test at node 2 that goes far
            // must end at 2 * 2 + 1 = 5.
            EXPECT_EQ(2 * last.node + (last.near ? 0 : 1), vote.way.end);
            // The id is the label's place in the forest's classes, which puts counted in the same
            // order as Votes. A negative id, for a label that is not among them, adds no vote.
            const int id = ClassIdOf(forest.Classes(), vote.way.label);
            if (id >= 0) counted[id]++;
        }
        EXPECT_EQ(counted, forest.Votes(tested[s]));
    }
}

// ---- The --explain file --------------------------------------------------------------------

const char kTest[] =
    "7 3 2 1 0 0 1 1 0 1 0\n"
    "8 0 0 1 1 1 1\n"
    "9 0 1 0 1 0 1\n"
    "9 1\n";

// The tree of kTree as tree 0 of a forest, and a tree never split as tree 1.
std::string ForestOfTheTree() {
    // Tree 1 was never split, so it votes for the first label of its own list, 9, whatever the
    // series. Its list is ordered 9 7 8 for that reason: in the forest's order it would vote 7.
    return std::string(kForestFileTitle) +
           " version 1  seed: 7  command = kestrane-forest train.txt 3 9 10 3\n"
           ";Classes: 7 8 9\n;Trees: 2\n\n"
           ";Tree 0  seed: 11  representation: raw  offset: 0\n" +
           kTree + "\n;Tree 1  seed: 12  representation: differences  offset: 1\n" +
           testutil::TreeFileText("kestrane train.txt 3 9 9 4 1", {9, 7, 8}, 0, "", "") + "\n";
}

// The model is run with and without --explain on the same input. The printed report must be
// identical in both runs, and the ways must match the expected file byte for byte.
TEST(ExplainFile, LinesOfATreeAndOfAForestAndTheReportUnchanged) {
    TempDir dir;
    dir.write("tree.txt", kTree);
    dir.write("forest.txt", ForestOfTheTree());
    dir.write("test.txt", kTest);
    dir.write("names.labels", "7\tstep\n8\tflat\n9\tother\n");
    struct Case {
        const char* model;
        std::vector<std::string> more;
        std::string lines;
    };
    // Series count from 1 but window starts from 0. A tree writes a line for each test and one for
    // the end, so series 2 takes three lines; a forest writes one line per tree, holding just the
    // deciding test. Series 3 is 0 1 0 1 0 1: its first window becomes -1 1 -1 1, which differs
    // from the step by 2 in two places, giving sqrt(8) = 2.828. Only the forest run passes
    // --labels, so the tree's lines keep the numbers.
    const std::vector<Case> cases = {
        {"tree.txt",
         {},
         "series\tnode\tstart\tdistance\tthreshold\tside\tlabel\n"
         "1\t1\t3\t0\t0\tnear\t-\n"
         "1\t2\t7\t0\t0.5\tnear\t-\n"
         "1\t4\t-\t-\t-\tleaf\t7\n"
         "2\t1\t0\t0\t0\tnear\t-\n"
         "2\t2\t1\t1.7320508075688772\t0.5\tfar\t-\n"
         "2\t5\t-\t-\t-\tempty\t8\n"
         "3\t1\t0\t2.8284271247461903\t0\tfar\t-\n"
         "3\t3\t-\t-\t-\tleaf\t9\n"
         "4\t1\tnone\t1e+20\t0\tfar\t-\n"
         "4\t3\t-\t-\t-\tleaf\t9\n"},
        {"forest.txt",
         {"--labels", "names.labels"},
         "series\ttree\trepresentation\tnode\tstart\tdistance\tthreshold\tside\tleaf\tvote\n"
         "1\t0\traw\t2\t7\t0\t0.5\tnear\t4\tstep\n"
         "1\t1\tdifferences\t-\t-\t-\t-\t-\t1\tother\n"
         "2\t0\traw\t2\t1\t1.7320508075688772\t0.5\tfar\t5\tflat\n"
         "2\t1\tdifferences\t-\t-\t-\t-\t-\t1\tother\n"
         "3\t0\traw\t1\t0\t2.8284271247461903\t0\tfar\t3\tother\n"
         "3\t1\tdifferences\t-\t-\t-\t-\t-\t1\tother\n"
         "4\t0\traw\t1\tnone\t1e+20\t0\tfar\t3\tother\n"
         "4\t1\tdifferences\t-\t-\t-\t-\t-\t1\tother\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        std::vector<std::string> args = {c.model, "test.txt"};
        args.insert(args.end(), c.more.begin(), c.more.end());
        const auto plain = RunProgram(KESTRANE_CLASSIFY_BIN, args, dir.path());
        // Put in front only after the plain run, which uses the same argument list.
        args.insert(args.begin(), {"--explain", "ways.txt"});
        const auto explained = RunProgram(KESTRANE_CLASSIFY_BIN, args, dir.path());
        ASSERT_EQ(explained.exit_code, 0) << explained.err;
        EXPECT_EQ(explained.out, plain.out);
        EXPECT_EQ(ReadFile(dir.file("ways.txt")), c.lines);
    }
}

TEST(ExplainFile, TreesOfSeveralChannelsNameTheChannel) {
    SeriesWay way;
    // The values stand for node, channel, start, distance, threshold and near. The second test has
    // no window, so its start is written as none while its channel is still named.
    way.tests = {{1, 1, 4, 0.25, 0.5, true}, {2, 0, -1, kNoMatchDistance, 0.125, false}};
    way.end = 5;
    way.leaf = false;
    way.label = 3;
    // The 2 is the number of channels, and above one it adds the channel column. The heading and
    // the lines must be given the same count or their columns part. An empty LabelMap leaves
    // labels as numbers.
    EXPECT_EQ(ExplainHeading(false, 2) + ExplainLines(9, way, 2, LabelMap()),
              "series\tnode\tchannel\tstart\tdistance\tthreshold\tside\tlabel\n"
              "9\t1\t1\t4\t0.25\t0.5\tnear\t-\n"
              "9\t2\t0\tnone\t1e+20\t0.125\tfar\t-\n"
              "9\t5\t-\t-\t-\t-\tempty\t3\n");
    // The fields left alone show the defaults: representation raw, no tests and an end at node 1,
    // which is how an unsplit tree is written.
    TreeVote leaf;
    leaf.tree = 1;
    leaf.way.label = 4;
    TreeVote tested{0, Representation::kDifferences, way};
    EXPECT_EQ(ExplainHeading(true, 2) + ExplainLines(2, {tested, leaf}, 2, LabelMap()),
              "series\ttree\trepresentation\tnode\tchannel\tstart\tdistance\tthreshold\tside\t"
              "leaf\tvote\n"
              "2\t0\tdifferences\t2\t0\tnone\t1e+20\t0.125\tfar\t5\t3\n"
              "2\t1\traw\t-\t-\t-\t-\t-\t-\t1\t4\n");

    // A forest of drawn trees names what each test measures: its
    // representation, dilation, feature and radius; a searched tree among
    // them measures raw distances, contiguous.
    SeriesWay counted;
    // These fields are set because their defaults describe a searched test: the row of tested
    // below shows raw, dilation 1, feature distance and no radius.
    counted.tests.resize(1);
    counted.tests[0].node = 3;
    counted.tests[0].channel = 1;
    counted.tests[0].start = 7;
    counted.tests[0].distance = 4;
    counted.tests[0].threshold = 2.5;
    counted.tests[0].near = false;
    counted.tests[0].dilation = 6;
    counted.tests[0].differences = true;
    counted.tests[0].occurrences = true;
    counted.tests[0].radius = 0.75;
    // Node 8 is not a child of node 3 by the doubling rule; the end is written as it is given, not
    // worked out from the last test.
    counted.end = 8;
    counted.leaf = true;
    counted.label = 3;
    // The last value, true, makes the representation column say drawn in place of the name of the
    // representation.
    TreeVote drawn{2, Representation::kRaw, counted, true};
    TreeVote single{3, Representation::kRaw, SeriesWay(), true};
    // A way ends at node 1 by default, so an end at node 0 has to be set.
    single.way.end = 0;
    single.way.label = 4;
    EXPECT_EQ(ExplainHeading(true, 2, true) +
                  ExplainLines(2, {tested, drawn, single}, 2, LabelMap(), true),
              "series\ttree\trepresentation\tnode\tchannel\tof\tdilation\tstart\tfeature\tvalue\t"
              "threshold\tradius\tside\tleaf\tvote\n"
              "2\t0\tdifferences\t2\t0\traw\t1\tnone\tdistance\t1e+20\t0.125\t-\tfar\t5\t3\n"
              "2\t2\tdrawn\t3\t1\tdifferences\t6\t7\toccurrences\t4\t2.5\t0.75\tfar\t8\t3\n"
              "2\t3\tdrawn\t-\t-\t-\t-\t-\t-\t-\t-\t-\t-\t0\t4\n");
    EXPECT_EQ(ExplainHeading(true, 1, true),
              "series\ttree\trepresentation\tnode\tof\tdilation\tstart\tfeature\tvalue\t"
              "threshold\tradius\tside\tleaf\tvote\n");
}

// Both files in the folder are read again after every run, so a run that fails must leave the
// earlier output and the test file as they were.
TEST(ExplainFile, RefusedBeforeTheWorkAndKeptWhenTheRunFails) {
    TempDir dir;
    dir.write("tree.txt", kTree);
    dir.write("test.txt", kTest);
    dir.write("ways.txt", "earlier\n");
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    // The order of the checks shows in the message: missing.txt does not exist either, so reading
    // the model first would give another error. The second case names the test file as the output,
    // which would destroy the input if it were opened for writing.
    const std::vector<Case> cases = {
        // Checked before the model is read (there is none).
        {{"--explain", "no/ways.txt", "missing.txt", "test.txt"},
         "Error!! Output file no/ways.txt can't be opened: the folder no does not exist.\n"},
        {{"--explain", "test.txt", "tree.txt", "test.txt"},
         "Error!! Output file test.txt is the test file.\n"},
        {{"--explain"}, "Error!! --explain needs a value.\n"},
        // A test file the tree cannot read: the old file stays.
        {{"--explain", "ways.txt", "tree.txt", "tree.txt"}, "Error!!"},
    };
    for (const Case& c : cases) {
        const auto r = RunProgram(KESTRANE_CLASSIFY_BIN, c.args, dir.path());
        EXPECT_EQ(r.exit_code, 1) << c.args[1];
        // Searches for the text instead of comparing all of it, because the last case fixes just
        // the start of its message.
        EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
        EXPECT_EQ(ReadFile(dir.file("ways.txt")), "earlier\n");
        EXPECT_EQ(ReadFile(dir.file("test.txt")), kTest);
    }
}

// ---- The way in the picture ----------------------------------------------------------------

// The training series of kTree: steps with and without the peak, and others.
const char kTrain[] =
    "7 3 2 1 0 0 1 1 0 1 0\n"
    "7 0 0 0 0 1 1 0 1 0 0\n"
    "8 0 0 1 1 1 1 1 0 0 0\n"
    "8 1 0 0 1 1 3 3 3 3 3\n"
    "8 5 4 4 5 5 5 6 6 7 7\n"
    "9 0 1 0 1 0 1 0 1 0 1\n"
    "9 0 1 2 3 4 5 6 7 8 9\n"
    "9 9 8 7 6 5 4 3 2 1 0\n"
    "9 1 3 1 3 1 3 1 3 1 3\n";

// What a picture marks as the way: the node boxes, the edges, and the
// panels with the way's plot (the plot's text by panel).
struct Marked {
    std::set<long long> nodes;
    std::map<long long, std::string> plots;
    size_t edges = 0;
};

// Works on the SVG as plain text, so it depends on the exact spelling and order of the attributes.
// If the renderer writes a class differently, nodes, edges or plots are silently not counted and
// the tests fail on the totals.
Marked MarkedIn(const std::string& svg) {
    Marked marked;
    const std::string digits = "0123456789";
    for (const char* kind : {"inner", "leaf"}) {
        for (const testutil::Occurrence& x : testutil::Occurrences(
                 svg, std::string("<g class=\"") + kind + " way\" id=\"tree-node-", digits)) {
            if (!x.after.empty()) marked.nodes.insert(std::stoll(x.after));
        }
    }
    const std::string plot = " way\">";
    const std::string panel = "<g class=\"panel\" id=\"panel-";
    for (const testutil::Occurrence& x : testutil::Occurrences(svg, panel, digits)) {
        // The digits must be followed directly by the closing quote and bracket; an id that goes
        // on after the number is passed over.
        const size_t close = x.at + panel.size() + x.after.size();
        if (x.after.empty() || svg.compare(close, 2, "\">") != 0) continue;
        const long long current = std::stoll(x.after);
        const size_t from = x.at;
        const size_t to = svg.find("<g class=\"panel\"", from + 1);
        // Cut at the next panel, so that a plot belonging to a later panel is not credited to this
        // one.
        const std::string body =
            svg.substr(from, to == std::string::npos ? std::string::npos : to - from);
        const size_t at = body.find(plot);
        if (at != std::string::npos)
            marked.plots[current] = body.substr(at, body.find("</g>", at) - at);
    }
    // Counts both sides together, so a near edge marked as far would not show in this total.
    marked.edges = testutil::Occurrences(svg, "<g class=\"edge near way\">").size() +
                   testutil::Occurrences(svg, "<g class=\"edge far way\">").size();
    return marked;
}

// The picture of tree over kTrain, without a way.
TreePicture PlainPicture(const ShapeletTree& tree) {
    TempDir dir;
    const std::string train = dir.write("train.txt", kTrain);
    std::vector<int> labels;
    std::vector<SeriesChannels> series;
    // The 9 is the number of series in kTrain, the same count that is given to kestrane-show
    // further down.
    ReadSeriesFile(train.c_str(), "Train", 9, &labels, &series);
    std::vector<std::string> notes;
    return DescribeTree(tree, labels, series, "train.txt", &notes);
}

TEST(WayPicture, MarksExactlyTheNodesEdgesAndPanelsOfTheWay) {
    const ShapeletTree tree = Load(kTree);
    const TreePicture plain = PlainPicture(tree);
    struct Case {
        std::vector<double> series;
        std::set<long long> nodes;
        // Texts of the way's plot by panel.
        std::vector<std::pair<long long, std::string>> plots;
        size_t edges;
    };
    // The marked edges are one fewer than the marked nodes. In the second case the way goes on to
    // node 5, which has no box, so that last step marks neither node nor edge and appears just in
    // the text of panel 2. The greater-than sign is looked for in its escaped form, as SVG text
    // holds it.
    const std::vector<Case> cases = {
        {{3, 2, 1, 0, 0, 1, 1, 0, 1, 0},
         {1, 2, 4},
         {{1, "goes near to node 2"}, {2, "goes near to node 4, label 7"}},
         2},
        // The empty child 5 is no node of the picture.
        {{0, 0, 1, 1, 1, 1},
         {1, 2},
         {{1, "0.0000 \xE2\x89\xA4 0.0000"},
          {2, "to node 5 (no training series went there), label 7"},
          {2, "1.7321 &gt; 0.5000"}},
         1},
        {{0, 1, 0, 1, 0, 1}, {1, 3}, {{1, "goes far to node 3, label 7"}}, 1},
    };
    for (const Case& c : cases) {
        TreePicture picture = plain;
        // Class 0 and label 7 are handed in for every case, so the plots say label 7 even where
        // the tree itself would answer 8 or 9. The expected texts follow the label passed, not the
        // tree's.
        picture.way = DescribeWay(tree, {c.series}, "the series", 0, "7");
        const std::string svg = RenderTreePicture(picture);
        Marked marked = MarkedIn(svg);
        EXPECT_EQ(marked.nodes, c.nodes);
        // A set, because a panel may be listed with several texts: the second case has three texts
        // but two panels.
        std::set<long long> panels;
        for (const auto& plot : c.plots) {
            panels.insert(plot.first);
            // A panel without a plot yields an empty string here, which fails the search below.
            // The comparison of sizes afterwards catches plots in panels that should have none.
            const std::string& text = marked.plots[plot.first];
            EXPECT_NE(text.find(plot.second), std::string::npos) << plot.first << ": " << text;
        }
        EXPECT_EQ(marked.plots.size(), panels.size());
        EXPECT_EQ(marked.edges, c.edges);
        EXPECT_NE(svg.find("the way of the series: node 1"), std::string::npos);
    }
    // Without a way, nothing is marked.
    const Marked none = MarkedIn(RenderTreePicture(plain));
    EXPECT_TRUE(none.nodes.empty() && none.edges == 0 && none.plots.empty());
}

TEST(WayPicture, MarkedInTheOutlineOfAWideTree) {
    // A full tree of five levels of tests is drawn as an outline.
    TreePicture picture;
    picture.class_labels = {"a", "b"};
    // Ids 1 to 31 are the tests of the five levels and 32 to 63 the leaves, so every child 2n or
    // 2n + 1 of a test exists.
    for (long long id = 1; id < 64; id++) {
        PictureNode node;
        node.id = id;
        node.leaf = id >= 32;
        node.label = "a";
        node.cls = 0;
        node.near_counts = node.far_counts = {1, 1};
        node.threshold = 1;
        node.length = 3;
        node.source = {0, 1, 0, 1};
        picture.nodes.push_back(node);
    }
    picture.way.name = "s";
    picture.way.label = "a";
    // Turns near, far, near, far, near: 1 to 2, 2 to 5, 5 to 10, 10 to 21, 21 to 42. The last is a
    // leaf, since 42 is at least 32.
    picture.way.nodes = {1, 2, 5, 10, 21, 42};
    // One match for each of the five tests and none for the leaf. A window of length 3 at start 1
    // just fits in the four values.
    picture.way.matches.assign(5, PictureMatch{{0, 1, 0, 1}, 1, 0.5, 0, "s"});
    const std::string svg = RenderTreePicture(picture);
    // Asserted first, because in the other layout the checks below would say nothing about the
    // outline.
    ASSERT_NE(svg.find("<g class=\"tree outline\">"), std::string::npos);
    Marked marked = MarkedIn(svg);
    EXPECT_EQ(marked.nodes, (std::set<long long>{1, 2, 5, 10, 21, 42}));
    EXPECT_EQ(marked.edges, 5u);
    EXPECT_EQ(marked.plots.size(), 5u);
    EXPECT_NE(marked.plots[21].find("goes near to node 42, label a"), std::string::npos);
}

TEST(WayPicture, AWayThatDoesNotHoldTogetherIsRefused) {
    const ShapeletTree tree = Load(kTree);
    const TreePicture plain = PlainPicture(tree);
    const PictureWay good = DescribeWay(tree, {{3, 2, 1, 0, 0, 1, 1, 0, 1, 0}}, "s", 0, "7");
    struct Case {
        const char* name;
        std::function<void(PictureWay*)> change;
    };
    // The good way is 1, 2, 4 with two matches, and each change breaks one rule. Putting 3 in the
    // middle fails because 4 is not a child of 3. A window of length 3 in ten values can start at
    // 7 at the latest, so 8 runs past the end, and three classes have ids 0 to 2, so 3 is outside.
    const std::vector<Case> cases = {
        {"not from the root", [](PictureWay* w) { w->nodes.erase(w->nodes.begin()); }},
        {"off the edges", [](PictureWay* w) { w->nodes[1] = 3; }},
        {"past a leaf", [](PictureWay* w) { w->nodes.push_back(8); }},
        {"short of a leaf", [](PictureWay* w) { w->nodes.pop_back(); }},
        {"a match short", [](PictureWay* w) { w->matches.pop_back(); }},
        {"a match outside", [](PictureWay* w) { w->matches[1].start = 8; }},
        {"a class outside", [](PictureWay* w) { w->cls = 3; }},
    };
    for (const Case& c : cases) {
        TreePicture picture = plain;
        picture.way = good;
        c.change(&picture.way);
        EXPECT_THROW(RenderTreePicture(picture), Error) << c.name;
    }
    // The unchanged way must still draw, which shows that the errors above come from the changes
    // and not from the way they started from.
    TreePicture picture = plain;
    picture.way = good;
    EXPECT_NO_THROW(RenderTreePicture(picture));
}

TEST(ShowSeries, DrawsTheWayOfASeriesOfTheTestOrTheTrainingFile) {
    TempDir dir;
    dir.write("tree.txt", kTree);
    dir.write("train.txt", kTrain);
    dir.write("test.txt", kTest);
    struct Case {
        std::vector<std::string> args;
        std::string way;
    };
    // Without --test the number counts in the training file. Here the label comes from the tree's
    // own answer, so the way to the empty child 5 says label 8. The two cases also cover both
    // spellings, with a space and with an equals sign.
    const std::vector<Case> cases = {
        {{"--series", "2", "--test", "test.txt"},
         "the way of series 2 of test.txt: node 1 \xE2\x86\x92 2 \xE2\x86\x92 5, label 8"},
        {{"--series=6"}, "the way of series 6 of train.txt: node 1 \xE2\x86\x92 3, label 9"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"tree.txt", "train.txt", "9", "way.svg"});
        const auto r = RunProgram(KESTRANE_SHOW_BIN, args, dir.path());
        ASSERT_EQ(r.exit_code, 0) << r.err;
        const std::string svg = ReadFile(dir.file("way.svg"));
        EXPECT_NE(svg.find(c.way), std::string::npos) << c.way;
    }
    // Errors: a series number outside the file, --test without --series.
    const std::vector<std::pair<std::vector<std::string>, std::string>> errors = {
        {{"--series", "5", "--test", "test.txt"}, "Error!! --series 5: test.txt holds 4 series.\n"},
        {{"--series", "0"}, "Error!! --series must be a whole number from 1.\n"},
        {{"--test", "test.txt"}, "Error!! --test needs --series.\n"},
        {{"--series", "1", "--", "forest.txt"},
         "Error!! --series draws the way of a series through a tree file; forest.txt is a "
         "forest file.\n"},
    };
    dir.write("forest.txt", ForestOfTheTree());
    for (const auto& e : errors) {
        std::vector<std::string> args = e.first;
        // The last case already names its model; the others still need one before the training
        // file, the count and the output.
        if (args.back() != "forest.txt") args.push_back("tree.txt");
        args.insert(args.end(), {"train.txt", "9", "bad.svg"});
        const auto r = RunProgram(KESTRANE_SHOW_BIN, args, dir.path());
        EXPECT_EQ(r.exit_code, 1);
        // The whole error output is compared, so a failing run may print nothing besides this
        // message.
        EXPECT_EQ(r.err, e.second);
        EXPECT_FALSE(testutil::FileExists(dir.file("bad.svg")));
    }
}

}  // namespace
}  // namespace kestrane
