// Series of several channels: the line layout, the search over every
// channel, the tree and forest files that name a test's channel, and the
// programs on them.
#include <algorithm>
#include <random>
#include <sstream>
#include <thread>

#include "model/forest.h"
#include "model/model_file.h"
#include "model/tree_model.h"
#include "model/tree_picture.h"
#include "run_util.h"
#include "test_util.h"

using testutil::MaskTimes;
using testutil::ReadFile;
using testutil::RunProgram;
using testutil::ScopedEnv;
using testutil::TempDir;

namespace {

// ---- The line layout ---------------------------------------------------------------

TEST(ChannelsLine, ReadsEveryChannelWithItsOwnLengthAndPadding) {
    // A colon starts a new channel, with or without blanks around it; blanks, tabs, commas and a
    // closing carriage return all pass as spacing. NaNs at the end of a channel are padding and
    // are dropped, so "2 1 2 NaN NaN : 4 5 6 NaN" gives lengths 2 and 3. A colon with nothing
    // before or after it still counts, giving an empty channel rather than none.
    const struct {
        const char* line;
        int label;
        SeriesChannels channels;
    } cases[] = {
        {"3 1 2 3", 3, {{1, 2, 3}}},
        {"3 1 2 3 : 4 5 6", 3, {{1, 2, 3}, {4, 5, 6}}},
        {"3 1 2 3:4 5 6", 3, {{1, 2, 3}, {4, 5, 6}}},
        {"-1,1,2:4,5,6,7:8", -1, {{1, 2}, {4, 5, 6, 7}, {8}}},
        {"2 1 2 NaN NaN : 4 5 6 NaN", 2, {{1, 2}, {4, 5, 6}}},
        {"2 : 1 2", 2, {{}, {1, 2}}},
        {"2 1 2 :", 2, {{1, 2}, {}}},
        {"\t5 1e3\t: -2.5 \r", 5, {{1000}, {-2.5}}},
    };
    for (const auto& c : cases) {
        // Both are declared inside the loop, so a case cannot pass on what an earlier one left
        // behind.
        int label = 0;
        SeriesChannels channels;
        EXPECT_EQ(ParseChannelsLine(c.line, &label, &channels), LineStatus::kOk) << c.line;
        EXPECT_EQ(label, c.label) << c.line;
        EXPECT_EQ(channels, c.channels) << c.line;
    }
}

TEST(ChannelsLine, RefusesWhatNoChannelHolds) {
    // Only the status is compared here, so what a refused line leaves in the label and the
    // channels is not pinned down. The label 1e300 is a valid number but far too large for an int,
    // hence kBadLabel and not kNotANumber.
    const struct {
        const char* line;
        LineStatus status;
    } cases[] = {
        {": 1 2 3", LineStatus::kNotANumber},        // a separator before the label
        {"1 2 x : 3", LineStatus::kNotANumber},      // a word
        {"1 2 :: 3", LineStatus::kOk},               // an empty channel between
        {"1 2 NaN 3 : 4", LineStatus::kBadValue},    // a NaN inside a channel
        {"1 2 3 : 4 NaN 5", LineStatus::kBadValue},  // in a later channel
        {"1 2 : inf", LineStatus::kBadValue},
        {"1e300 2 : 3", LineStatus::kBadLabel},
        {"   ", LineStatus::kNoLabel},
    };
    for (const auto& c : cases) {
        int label = 0;
        SeriesChannels channels;
        EXPECT_EQ(ParseChannelsLine(c.line, &label, &channels), c.status) << c.line;
    }
    // A reader of one channel refuses the separator as a token that is not
    // a number, as before.
    int label = 0;
    std::vector<double> values;
    EXPECT_EQ(ParseSeriesLine("1 2 3 : 4", &label, &values), LineStatus::kNotANumber);
}

// ---- Data ---------------------------------------------------------------------------

// count series of channels channels of length points, labels 1 and 2 in
// turn; a series of label 2 holds a bump of 8 points (up then down) at a
// random place in channel signal only; every channel is noise otherwise.
// Lengths vary by series and channel when ragged.
std::vector<SeriesChannels> BumpSeries(int count, int channels, int length, int signal,
                                       unsigned seed, bool ragged = false) {
    // One generator supplies the noise, the ragged lengths and the bump positions in turn, so
    // adding, dropping or reordering a draw changes all the data that follows it for a given seed.
    std::mt19937 gen(seed);
    std::normal_distribution<double> noise(0, 1);
    std::vector<SeriesChannels> out;
    for (int i = 0; i < count; i++) {
        SeriesChannels s(channels);
        for (int c = 0; c < channels; c++) {
            // Ragged lengths run from length - 9 to length: 31 to 40 points for a length of 40.
            const int n = ragged ? length - static_cast<int>(gen() % 10) : length;
            for (int t = 0; t < n; t++)
                s[c].push_back(noise(gen));
        }
        // Odd indices get the bump, which has to agree with the labels of BumpLabels: index 1 is
        // label 2, index 2 is label 1 again.
        if (i % 2 == 1) {
            // The bump keeps clear of both ends: with 40 points it starts at 3 to 30 and so ends
            // at 37 at the latest, leaving two points after it. The signal channel must have more
            // than 12 points, as the size is unsigned and 12 would make the modulus zero.
            const int at = 3 + static_cast<int>(gen() % (s[signal].size() - 12));
            for (int k = 0; k < 8; k++)
                s[signal][at + k] += k < 4 ? 4 : -4;
        }
        out.push_back(s);
    }
    return out;
}

std::vector<int> BumpLabels(int count) {
    std::vector<int> labels;
    // Alternating labels keep the two classes equal in size for an even count.
    for (int i = 0; i < count; i++)
        labels.push_back(1 + i % 2);
    return labels;
}

std::string Line(int label, const SeriesChannels& s) {
    std::ostringstream out;
    // Seventeen significant digits bring a double back exactly when it is read, so a program
    // reading the file works on the same values as a test using the series in memory.
    out.precision(17);
    out << label;
    // The separator goes before every channel but the first, and no NaN padding is written, so
    // ragged channels keep their own lengths: label 1 with {1, 2} and {3} becomes "1 1 2 : 3".
    for (size_t c = 0; c < s.size(); c++) {
        if (c > 0) out << " :";
        for (double v : s[c])
            out << " " << v;
    }
    return out.str() + "\n";
}

std::string FileOf(const std::vector<SeriesChannels>& series, const std::vector<int>& labels) {
    std::string text;
    // The labels are matched to the series by index, so there must be at least as many of them.
    for (size_t i = 0; i < series.size(); i++)
        text += Line(labels[i], series[i]);
    return text;
}

RunParams Params(int min_len, int max_len, int seed) {
    // Lengths and seed are what the tests vary; a test that needs a thread count or a choice of
    // channels sets it on the result.
    RunParams p;
    p.min_len = min_len;
    p.max_len = max_len;
    p.step = 1;
    p.R = 10;
    p.top_k = 10;
    p.seed = seed;
    return p;
}

std::string WithoutTime(const std::string& text) {
    // The run time differs from run to run, so the text is cut at its last time mark before it is
    // compared. Text without the mark comes back whole, since substr accepts npos as a length.
    return text.substr(0, text.rfind("; time =>"));
}

const GrownTree::Node& Root(const GrownTree& grown) {
    // The reference points into the tree passed in: use it while that tree lives, or within the
    // same expression when the tree is a temporary.
    return grown.nodes.at(0);
}

// ---- The search ---------------------------------------------------------------------

TEST(ChannelsSearch, FindsTheSignalInTheOnlyChannelThatHoldsIt) {
    // The first, an inner and the last of the five channels, so a search that skips either end or
    // stops early is caught.
    for (int signal : {0, 3, 4}) {
        const std::vector<SeriesChannels> series = BumpSeries(40, 5, 40, signal, 11);
        const GrownTree grown =
            GrowTree(series, BumpLabels(40), 2, Params(6, 12, 3), {"kestrane"}, true);
        // A leaf has no shapelet, so the checks on channel, source and position below need an
        // inner root.
        ASSERT_FALSE(Root(grown).leaf);
        EXPECT_EQ(Root(grown).channel, signal);
        // The shapelet is cut from that channel of its source series.
        const std::vector<double>& from = series[Root(grown).source][signal];
        // The doubles are compared exactly: the node must hold the raw points from pos up to pos +
        // len, not a rescaled copy.
        EXPECT_EQ(Root(grown).values,
                  std::vector<double>(from.begin() + Root(grown).pos,
                                      from.begin() + Root(grown).pos + Root(grown).len));
    }
}

TEST(ChannelsSearch, OneChannelGrowsTheTreeOfTheSeriesThemselves) {
    std::vector<SeriesChannels> channels = BumpSeries(30, 1, 35, 0, 5);
    std::vector<std::vector<double>> plain;
    for (const SeriesChannels& s : channels)
        plain.push_back(s[0]);
    const RunParams p = Params(5, 20, 9);
    // The same parameters and seed go to both forms of GrowTree, so their texts may differ only in
    // the time.
    const std::string one = GrowTree(channels, BumpLabels(30), 2, p, {"kestrane"}, true).text;
    EXPECT_EQ(WithoutTime(one),
              WithoutTime(GrowTree(plain, BumpLabels(30), 2, p, {"kestrane"}, true).text));
    // This prefix covers both the ";Channels:" count and the ";Channel" line of a node; a
    // one-channel tree has neither.
    EXPECT_EQ(one.find(";Channel"), std::string::npos);
}

TEST(ChannelsSearch, TiesBetweenChannelsGoToTheFirst) {
    // Channels 1 and 2 are copies of the signal channel 0: every test of
    // theirs ties with channel 0's.
    std::vector<SeriesChannels> series = BumpSeries(30, 3, 30, 0, 8);
    for (SeriesChannels& s : series)
        s[1] = s[2] = s[0];
    const GrownTree grown =
        GrowTree(series, BumpLabels(30), 2, Params(5, 15, 4), {"kestrane"}, true);
    // Without this flag a tree made of a single leaf would pass, as the loop would compare
    // nothing.
    bool any = false;
    for (const auto& node : grown.nodes) {
        if (node.leaf) continue;
        any = true;
        EXPECT_EQ(node.channel, 0) << "node " << node.id;
    }
    EXPECT_TRUE(any);
}

TEST(ChannelsSearch, SameTreeOnAnyNumberOfThreads) {
    // Ragged series give the threads work of uneven size, which makes a result that depends on
    // finishing order more likely to show.
    const std::vector<SeriesChannels> series = BumpSeries(36, 4, 30, 2, 21, true);
    std::string first;
    for (int threads : {1, 2, 7}) {
        RunParams p = Params(5, 14, 6);
        p.threads = threads;
        const std::string text =
            WithoutTime(GrowTree(series, BumpLabels(36), 2, p, {"kestrane"}, true).text);
        // The run on one thread sets the text the others must match.
        if (first.empty()) first = text;
        EXPECT_EQ(text, first) << threads << " threads";
    }
}

TEST(ChannelsSearch, SeriesOfAnotherChannelCountAreRefusedByRow) {
    std::vector<SeriesChannels> series = BumpSeries(10, 3, 20, 0, 2);
    // Index 6 loses a channel, and the error is expected to name row 7, because rows count from 1.
    series[6].pop_back();
    try {
        GrowTree(series, BumpLabels(10), 2, Params(5, 10, 1), {"kestrane"}, true);
        // Reached only if GrowTree returns; an exception of another type is not caught here and
        // fails the test as well.
        FAIL() << "grew a tree on series of 3 and 2 channels";
    } catch (const Error& e) {
        EXPECT_EQ(e.code(), ERR_CHANNELS);
        EXPECT_EQ(e.line(), 7);
    }
}

TEST(ChannelsSearch, OnlyTheChannelsAskedForAreSearched) {
    // The signal lives in channel 0, which the search is kept from.
    const std::vector<SeriesChannels> series = BumpSeries(30, 4, 30, 0, 12);
    RunParams p = Params(6, 12, 3);
    p.channels = {1, 3};
    const GrownTree grown = GrowTree(series, BumpLabels(30), 2, p, {"kestrane"}, true);
    for (const auto& node : grown.nodes) {
        if (node.leaf) continue;
        // A node names the channel by its number in the whole series, not by its place in the
        // list: the second entry of {1, 3} is reported as 3.
        EXPECT_TRUE(node.channel == 1 || node.channel == 3) << node.channel;
    }
    // The counterpart: allowed only channel 0, the search must split the root there.
    p.channels = {0};
    EXPECT_EQ(Root(GrowTree(series, BumpLabels(30), 2, p, {"kestrane"}, true)).channel, 0);
}

TEST(ChannelsForest, ATreeDrawsItsShareOfTheChannelsAfterItsResample) {
    ForestOptions o;
    o.search = Search::kSearched;  // these trees are the trainer's
    o.num_class = 2;
    o.num_instance = 30;
    o.min_len = 5;
    o.max_len = 20;
    const TreePlan all = PlanTree(9, 4, o);
    // An empty list stands for no restriction, so a share of 1 gives an empty list too and not all
    // six numbers.
    EXPECT_TRUE(all.channels.empty());
    o.channels = 6;
    const TreePlan six = PlanTree(9, 4, o);  // a share of 1: every channel
    EXPECT_TRUE(six.channels.empty());
    // The share times six is rounded to the nearest count, with one as the least: 0.34 gives 2.04
    // and so 2, 0.99 gives 5.94 and so 6, and 0.01 gives 0.06, raised to 1.
    const struct {
        double share;
        size_t count;
    } cases[] = {{0.5, 3}, {0.34, 2}, {0.01, 1}, {0.99, 6}};
    for (const auto& c : cases) {
        o.channel_share = c.share;
        const TreePlan plan = PlanTree(9, 4, o);
        // The draws before the channels' are the plan's without them.
        EXPECT_EQ(plan.sample, all.sample);
        // Drawing the channels must not shift the earlier random draws, or changing the share
        // would also change each tree's resample and seed.
        EXPECT_EQ(plan.offset, all.offset);
        EXPECT_EQ(plan.seed, all.seed);
        // An assertion rather than an expectation, because front() and back() below need a list
        // that is not empty.
        ASSERT_EQ(plan.channels.size(), c.count) << c.share;
        EXPECT_TRUE(std::is_sorted(plan.channels.begin(), plan.channels.end()));
        // Equal neighbours are the only duplicates possible once the list is sorted, so this shows
        // that no channel is drawn twice.
        EXPECT_EQ(std::adjacent_find(plan.channels.begin(), plan.channels.end()),
                  plan.channels.end());
        // In a sorted list the two ends bound everything between them, so checking them covers the
        // range 0 to 5.
        EXPECT_GE(plan.channels.front(), 0);
        EXPECT_LT(plan.channels.back(), 6);
        // Planning the same tree again must give the same channels.
        EXPECT_EQ(PlanTree(9, 4, o).channels, plan.channels);
    }
    // Trees differ in their channels.
    o.channel_share = 0.34;
    std::vector<std::vector<int>> drawn;
    for (int i = 0; i < 8; i++)
        drawn.push_back(PlanTree(9, i, o).channels);
    // std::unique removes only neighbouring duplicates, hence the sort. Eight trees each draw two
    // of six channels, and at least three different pairs must appear.
    std::sort(drawn.begin(), drawn.end());
    EXPECT_GT(std::unique(drawn.begin(), drawn.end()) - drawn.begin(), 2);
    // NaN is listed because every ordered comparison with it is false, so a check written as
    // "below or above the limits" would let it through.
    for (double bad : {0.0, -0.5, 1.5, std::nan("")}) {
        o.channel_share = bad;
        EXPECT_THROW(CheckForestOptions(o), Error) << bad;
    }
}

// ---- Files and programs ------------------------------------------------------------

class ChannelsProgramsTest : public testing::Test {
  protected:
    void SetUp() override {
        // Both sets have the bump in channel 2 and differ only in their seed, so the test series
        // are new to the model but follow the same pattern.
        train_ = BumpSeries(40, 4, 40, 2, 31, true);
        test_ = BumpSeries(40, 4, 40, 2, 32, true);
        dir_.write("train.txt", FileOf(train_, BumpLabels(40)));
        dir_.write("test.txt", FileOf(test_, BumpLabels(40)));
    }

    // The trainer on train.txt, writing tree.txt.
    testutil::RunResult Train() const {
        // File names are relative to the directory passed along, and each call overwrites
        // tree.txt.
        return testutil::RunTrainer(
            {"train.txt", "2", "40", "14", "6", "1", "10", "10", "tree.txt", "time.txt"},
            dir_.path(), "4");
    }

    // The framework builds a new fixture for each test, so no tree carries over and a test must
    // call Train() before it reads tree.txt.
    TempDir dir_;
    std::vector<SeriesChannels> train_, test_;
};

TEST_F(ChannelsProgramsTest, TheTrainerWritesTheChannelsAndAnyThreadCountAgrees) {
    std::string out, tree;
    for (const char* threads : testutil::ThreadCounts()) {
        ScopedEnv env("KESTRANE_THREADS", threads);
        const auto r = Train();
        ASSERT_EQ(r.exit_code, 0) << r.out;
        // The first thread count sets the output and the tree that the later ones must reproduce.
        if (out.empty()) {
            out = MaskTimes(r.out);
            tree = WithoutTime(ReadFile(dir_.file("tree.txt")));
        }
        EXPECT_EQ(MaskTimes(r.out), out) << threads;
        EXPECT_EQ(WithoutTime(ReadFile(dir_.file("tree.txt"))), tree) << threads;
    }
    EXPECT_NE(out.find(" channel=2 ==> "), std::string::npos) << out;
    // Node 1, the root, is on channel 2, where the bump is. Checking the first run's tree is
    // enough, as the loop has compared the others with it.
    EXPECT_NE(tree.find(";Channels: 4\n;Channel   1  2\n"), std::string::npos) << tree;
}

TEST_F(ChannelsProgramsTest, TreesAndForestsClassifyAsTheyRouteInProcess) {
    ASSERT_EQ(Train().exit_code, 0);
    ASSERT_EQ(RunProgram(KESTRANE_FOREST_BIN,
                         {"--trees", "9", "train.txt", "2", "40", "14", "6", "forest.txt"},
                         dir_.path(), "4")
                  .exit_code,
              0);
    for (const char* file : {"tree.txt", "forest.txt"}) {
        // The model is loaded from the same file the program is given, so a mismatch in the labels
        // points at the program's reading or routing and not at the training.
        const Model model = LoadModelFile(dir_.file(file).c_str());
        EXPECT_EQ(model.ChannelCount(), 4) << file;
        std::string expected;
        int right = 0;
        for (size_t i = 0; i < test_.size(); i++) {
            const int label = model.Classify(test_[i]);
            expected += std::to_string(label) + "\n";
            right += label == BumpLabels(40)[i];
        }
        // At least 36 of 40 must be right, well above the 20 that guessing one class would give.
        EXPECT_GE(right, 36) << file;  // the bump tells the classes apart
        const auto r =
            RunProgram(KESTRANE_CLASSIFY_BIN, {file, "test.txt", "all", "pred.txt"}, dir_.path());
        EXPECT_EQ(r.exit_code, 0) << r.out;
        // The predictions are expected one label to a line, in the order of the test file.
        EXPECT_EQ(ReadFile(dir_.file("pred.txt")), expected) << file;
    }
    // A test file of another channel count is refused, naming both.
    std::vector<SeriesChannels> three = test_;
    // This drops channel 3 and keeps the signal in channel 2, so the channel count is what makes
    // the file unfit.
    for (SeriesChannels& s : three)
        s.pop_back();
    dir_.write("three.txt", FileOf(three, BumpLabels(40)));
    for (const char* file : {"tree.txt", "forest.txt"}) {
        const auto r = testutil::RunProgramWithError(
            KESTRANE_CLASSIFY_BIN, {file, "three.txt", "all"}, dir_.path(), dir_.file("err.txt"));
        EXPECT_EQ(r.exit_code, 1) << file;
        // On either stream: the programs' errors are moving to standard error.
        const std::string said = r.out + ReadFile(dir_.file("err.txt"));
        EXPECT_NE(said.find("series of 3 channels; the model was grown on series of 4"),
                  std::string::npos)
            << said;
    }
}

TEST_F(ChannelsProgramsTest, ThePictureNamesTheChannelAndShowsTheOthersFaintly) {
    ASSERT_EQ(Train().exit_code, 0);
    const auto r =
        RunProgram(KESTRANE_SHOW_BIN, {"tree.txt", "train.txt", "40", "tree.svg"}, dir_.path());
    ASSERT_EQ(r.exit_code, 0) << r.out;
    const std::string svg = ReadFile(dir_.file("tree.svg"));
    EXPECT_NE(svg.find("node 1: shapelet of length"), std::string::npos);
    // The "<" that follows ends the number, so a channel such as 20 would not match.
    EXPECT_NE(svg.find(" in channel 2<"), std::string::npos);
    const size_t faint = testutil::Occurrences(svg, "class=\"channel\"").size();
    ShapeletTree tree;
    LoadTreeFile(dir_.file("tree.txt").c_str(), &tree);
    size_t inner = 0;
    // Counts the nodes that are not leaves, each of which has a panel in the picture.
    for (const auto& node : tree.Nodes())
        inner += !node.second.leaf;
    // Four channels less the shapelet's own leave three to a panel, so a tree with two inner nodes
    // needs six.
    EXPECT_EQ(faint, 3 * inner);  // the three other channels of every panel
}

TEST(ChannelsTreeFile, RefusesChannelLinesThatDoNotBelong) {
    // A grown tree of two channels, and the lines of its block broken.
    const std::vector<SeriesChannels> series = BumpSeries(20, 2, 24, 1, 3);
    const std::string text =
        GrowTree(series, BumpLabels(20), 2, Params(5, 10, 2), {"kestrane"}, true).text;
    ShapeletTree good;
    int line = 0;
    std::string expected;
    std::istringstream in(text);
    // The unbroken text must load first; only then does a refusal below come from the edit.
    ASSERT_TRUE(good.Read(in, &line, &expected)) << line << ": " << expected;
    ASSERT_EQ(good.ChannelCount(), 2);
    // The cases below replace the literal lines for two channels and for node 1 on channel 1, so
    // the grown tree has to have exactly those.
    ASSERT_EQ(good.Nodes().at(1).channel, 1);
    // With two channels the valid numbers are 0 and 1, so 2 and -1 lie just outside on either
    // side.
    const struct {
        const char* from;
        const char* to;
    } cases[] = {
        {";Channels: 2\n", ";Channels: 1\n"},  // one channel is never named
        {";Channels: 2\n", ";Channels: x\n"},
        {";Channel   1  1\n", ";Channel   1  2\n"},  // no such channel
        {";Channel   1  1\n", ";Channel   1  -1\n"},
        {";Channel   1  1\n", ";Channel   2  1\n"},  // another node's
        {";Channel   1  1\n", ""},                   // missing
        {";Channel   1  1\n", ";Channel   1  1 0\n"},
    };
    for (const auto& c : cases) {
        const std::string broken = testutil::ReplacedIn(text, c.from, c.to);
        // Guards against a pattern that matches nothing, which would leave the text whole and test
        // no broken file.
        ASSERT_NE(broken, text) << c.from;
        ShapeletTree tree;
        std::istringstream bad(broken);
        EXPECT_FALSE(tree.Read(bad, &line, &expected)) << c.to;
    }
}

}  // namespace
