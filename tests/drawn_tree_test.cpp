// Drawn trees: dilated window distances against a direct computation, the
// growth of a tree from drawn candidates, routing, and the tree's text.
#include "model/drawn_tree.h"

#include <cmath>
#include <limits>
#include <random>
#include <sstream>

#include "test_util.h"

namespace {

// The distance of window t of x (length and dilation of s) to s, directly:
// the window z-normalised by its population sd (all zeros when flat), then
// the sum of squared differences.
double DirectDistance(const std::vector<double>& x, const std::vector<double>& s, int d, size_t t) {
    const size_t l = s.size();
    std::vector<double> w(l);
    double mean = 0;
    for (size_t j = 0; j < l; j++) {
        w[j] = x[t + j * d];
        mean += w[j] / l;
    }
    double var = 0;
    for (double v : w)
        var += (v - mean) * (v - mean) / l;
    double sum = 0;
    for (size_t j = 0; j < l; j++) {
        const double z = var > 1e-20 * (mean * mean + 1e-300) ? (w[j] - mean) / std::sqrt(var) : 0;
        sum += (s[j] - z) * (s[j] - z);
    }
    return sum;
}

std::vector<double> ZNormalised(std::vector<double> v) {
    double mean = 0;
    for (double x : v)
        mean += x / v.size();
    double var = 0;
    for (double x : v)
        var += (x - mean) * (x - mean) / v.size();
    for (double& x : v)
        x = (x - mean) / std::sqrt(var);
    return v;
}

TEST(DilatedDistances, MatchDirectComputationWithinRounding) {
    std::mt19937 gen(7);
    std::normal_distribution<double> normal(0, 1);
    const struct {
        size_t size;
        size_t l;
        int d;
    } cases[] = {
        {10, 3, 1},    {11, 4, 3},  {9, 9, 1},      // one window
        {40, 7, 6},    {41, 7, 6},                  // even and odd lengths
        {200, 11, 19},                              // the largest dilation: (l - 1) d = size - 10
        {150, 9, 18},  {150, 9, 1}, {300, 2, 100},  // more than a block of windows
    };
    for (const auto& c : cases) {
        std::vector<double> x(c.size);
        for (double& v : x)
            v = 100 + normal(gen);  // an offset, as raw data often have
        // A flat stretch: windows wholly inside it are flat.
        for (size_t t = 0; t < c.size / 4; t++)
            x[t] = 100.5;
        std::vector<double> s(c.l);
        for (double& v : s)
            v = normal(gen);
        s = ZNormalised(s);
        std::vector<double> got;
        DilatedDistances(x.data(), x.size(), s, c.d, &got);
        // Every kernel gives the same distances, bit for bit.
        for (SearchKernel kernel : {SearchKernel::kPlain, SearchKernel::kAvx2}) {
            if (!UseDrawnDistanceKernel(kernel)) continue;
            std::vector<double> again;
            DilatedDistances(x.data(), x.size(), s, c.d, &again);
            EXPECT_EQ(again, got);
        }
        UseDrawnDistanceKernel(SearchKernel::kBest);
        const size_t windows = c.size - (c.l - 1) * c.d;
        ASSERT_EQ(got.size(), windows) << c.size << " " << c.l << " " << c.d;
        for (size_t t = 0; t < windows; t++) {
            const double want = DirectDistance(x, s, c.d, t);
            EXPECT_NEAR(got[t], want, 1e-9 * (1 + want))
                << c.size << " " << c.l << " " << c.d << " window " << t;
        }
        double smallest = 0;
        int within = 0;
        const double radius = got[windows / 2];
        DilatedFeatures(x.data(), x.size(), s, c.d, radius, &smallest, &within);
        EXPECT_EQ(smallest, *std::min_element(got.begin(), got.end()));
        EXPECT_EQ(within,
                  std::count_if(got.begin(), got.end(), [&](double g) { return g <= radius; }));
    }
}

TEST(DilatedDistances, NoWindowWhenTheSpanIsLongerThanTheSeries) {
    const std::vector<double> s = ZNormalised({1, 2, 4});
    for (const auto& c : std::vector<std::pair<size_t, int>>{{0, 1}, {2, 1}, {4, 2}, {6, 3}}) {
        std::vector<double> x(c.first, 1.0);
        std::vector<double> got = {1};
        DilatedDistances(x.data(), x.size(), s, c.second, &got);
        EXPECT_TRUE(got.empty()) << c.first << " " << c.second;
        double smallest = 0;
        int within = 7;
        DilatedFeatures(x.data(), x.size(), s, c.second, 1e9, &smallest, &within);
        EXPECT_EQ(smallest, std::numeric_limits<double>::infinity());
        EXPECT_EQ(within, 0);
        DrawnTest test;
        test.shapelet = s;
        test.dilation = c.second;
        EXPECT_EQ(test.Windows(c.first), 0u);
    }
    DrawnTest test;
    test.shapelet = s;
    test.dilation = 3;
    EXPECT_EQ(test.Windows(7), 1u);  // points 0, 3, 6
    EXPECT_EQ(test.Windows(10), 4u);
}

TEST(ChannelDifferences, EveryChannelLosesItsFirstPoint) {
    const SeriesChannels series = {{1, 4, 9}, {2}, {}, {5, 3}};
    const SeriesChannels want = {{3, 5}, {}, {}, {-2}};
    EXPECT_EQ(ChannelDifferences(series), want);
}

// ---- Growing ---------------------------------------------------------------------

// Series of channels; class 1's carry a bump in channel signal, class 2's
// none; every channel is noise otherwise.
struct BumpSet {
    std::vector<SeriesChannels> series;
    std::vector<int> labels;
    std::vector<int> sample;
};

BumpSet MakeBumpSet(int n, int channels, int signal, int length, unsigned seed) {
    std::mt19937 gen(seed);
    std::normal_distribution<double> noise(0, 0.3);
    std::uniform_int_distribution<int> at(5, length - 25);
    BumpSet set;
    for (int i = 0; i < n; i++) {
        const int label = i % 2 + 1;
        SeriesChannels s(channels, std::vector<double>(length));
        for (int c = 0; c < channels; c++) {
            for (double& v : s[c])
                v = noise(gen);
        }
        if (label == 1) {
            const int start = at(gen);
            for (int t = 0; t < 20; t++)
                s[signal][start + t] += 3 * std::sin(3.14159265 * t / 19);
        }
        set.series.push_back(s);
        set.labels.push_back(label);
        set.sample.push_back(i);
    }
    return set;
}

TEST(GrowDrawnTree, FindsTheChannelThatHoldsTheSignal) {
    const BumpSet set = MakeBumpSet(80, 5, 3, 80, 11);
    DrawnOptions options;
    options.candidates = 20;
    const DrawnTree tree = GrowDrawnTree(set.series, set.labels, {1, 2}, set.sample, options, 5);
    ASSERT_FALSE(tree.Nodes().empty());
    ASSERT_FALSE(tree.Nodes()[0].leaf);
    EXPECT_EQ(tree.Nodes()[0].test.channel, 3);
    EXPECT_EQ(tree.ChannelCount(), 5);
    // Every test's shapelet is the z-normalised window it says it was drawn
    // from.
    for (const DrawnNode& node : tree.Nodes()) {
        if (node.leaf) continue;
        const DrawnTest& t = node.test;
        const SeriesChannels& source = set.series[t.source];
        const std::vector<double> x =
            t.differences ? ChannelDifferences(source)[t.channel] : source[t.channel];
        std::vector<double> window;
        for (size_t j = 0; j < t.shapelet.size(); j++)
            window.push_back(x.at(t.start + j * t.dilation));
        window = ZNormalised(window);
        for (size_t j = 0; j < window.size(); j++)
            EXPECT_NEAR(t.shapelet[j], window[j], 1e-9);
    }
    // Fresh series of the same kind are classified by it.
    const BumpSet fresh = MakeBumpSet(40, 5, 3, 80, 12);
    int right = 0;
    for (size_t i = 0; i < fresh.series.size(); i++)
        right += tree.Classify(fresh.series[i]) == fresh.labels[i];
    EXPECT_GE(right, 28);  // one tree (a forest does better); chance is 20
    // Every training draw reaches a leaf of its own label where it is pure.
    for (size_t i = 0; i < set.series.size(); i++) {
        const SeriesChannels d = ChannelDifferences(set.series[i]);
        const std::vector<int> way = tree.Route(SeriesViews{&set.series[i], &d});
        ASSERT_FALSE(way.empty());
        EXPECT_TRUE(tree.Nodes()[way.back()].leaf);
    }
}

TEST(GrowDrawnTree, TheSameSeedGrowsTheSameTree) {
    const BumpSet set = MakeBumpSet(30, 2, 0, 60, 3);
    const DrawnOptions options;
    const std::string a =
        GrowDrawnTree(set.series, set.labels, {1, 2}, set.sample, options, 9).Text();
    const std::string b =
        GrowDrawnTree(set.series, set.labels, {1, 2}, set.sample, options, 9).Text();
    const std::string c =
        GrowDrawnTree(set.series, set.labels, {1, 2}, set.sample, options, 10).Text();
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
}

TEST(GrowDrawnTree, LeavesWhereNothingSplits) {
    DrawnOptions options;
    // One class, and two classes of identical series: a single leaf each.
    const std::vector<SeriesChannels> same = {
        {{1, 2, 3, 4, 5, 6, 7, 8}}, {{1, 2, 3, 4, 5, 6, 7, 8}}, {{1, 2, 3, 4, 5, 6, 7, 8}}};
    const DrawnTree pure = GrowDrawnTree(same, {4, 4, 4}, {4}, {0, 1, 2}, options, 1);
    ASSERT_EQ(pure.Nodes().size(), 1u);
    EXPECT_EQ(pure.Nodes()[0].label, 4);
    const DrawnTree tied = GrowDrawnTree(same, {4, 5, 5}, {5, 4}, {0, 1, 2}, options, 1);
    ASSERT_EQ(tied.Nodes().size(), 1u);
    EXPECT_EQ(tied.Nodes()[0].label, 5);
    // Series too short for any window, flat ones, and a class tie: a leaf of
    // the lowest class id.
    const std::vector<SeriesChannels> odd = {{{1}}, {{}}, {{2, 2, 2, 2, 2, 2, 2}}, {{3}}};
    const DrawnTree short_tree = GrowDrawnTree(odd, {1, 2, 1, 2}, {2, 1}, {0, 1, 2, 3}, options, 1);
    ASSERT_EQ(short_tree.Nodes().size(), 1u);
    EXPECT_EQ(short_tree.Nodes()[0].label, 2);
}

TEST(GrowDrawnTree, RefusesWhatItCannotGrowOn) {
    const BumpSet set = MakeBumpSet(4, 1, 0, 40, 1);
    DrawnOptions options;
    EXPECT_THROW(GrowDrawnTree(set.series, set.labels, {1, 2}, {0, 4}, options, 1), Error);
    EXPECT_THROW(GrowDrawnTree(set.series, set.labels, {1}, {0, 1}, options, 1), Error);
    options.lengths.clear();
    EXPECT_THROW(GrowDrawnTree(set.series, set.labels, {1, 2}, {0, 1}, options, 1), Error);
}

// ---- The text --------------------------------------------------------------------

bool ReadTree(const std::string& text, DrawnTree* tree, int* line, std::string* expected) {
    std::istringstream in(text);
    TextLines lines(in);
    return tree->Read(lines, line, expected);
}

TEST(DrawnTreeText, ReadsBackToTheSameTreeAndRoutes) {
    const BumpSet set = MakeBumpSet(40, 3, 1, 70, 21);
    DrawnOptions options;
    options.differences = 0.5;
    const DrawnTree tree = GrowDrawnTree(set.series, set.labels, {1, 2}, set.sample, options, 5);
    ASSERT_GT(tree.Nodes().size(), 1u);
    DrawnTree read;
    int line = 0;
    std::string expected;
    ASSERT_TRUE(ReadTree(tree.Text(), &read, &line, &expected)) << line << ": " << expected;
    EXPECT_EQ(read.Text(), tree.Text());
    EXPECT_EQ(read.ChannelCount(), 3);
    EXPECT_EQ(read.TrainingLengths().count, 40u);
    EXPECT_EQ(read.TrainingLengths().longest, 70u);
    const BumpSet fresh = MakeBumpSet(40, 3, 1, 70, 22);
    for (const SeriesChannels& s : fresh.series)
        EXPECT_EQ(read.Classify(s), tree.Classify(s));
}

TEST(DrawnTreeText, ASeriesWithoutAWindowOfATestOnItsWayIsTold) {
    // The root's shapelet spans 5 points (3, dilation 2); its low side is
    // a leaf, its high side a test on differences spanning 3.
    const std::string text =
        ";Drawn tree  nodes: 5  channels: 1  series: 4  lengths: 9 9\n"
        "0  split  label 1  series 4  low 1  high 2  channel 0  raw  dilation 2  from 0 0  "
        "occurrences 0.5  radius 1  shapelet -1 0 1\n"
        "1  leaf  label 1  series 2\n"
        "2  split  label 2  series 2  low 3  high 4  channel 0  differences  dilation 1  "
        "from 1 0  distance 0.5  shapelet -1 0 1\n"
        "3  leaf  label 2  series 1\n"
        "4  leaf  label 1  series 1\n";
    DrawnTree tree;
    int line = 0;
    std::string expected;
    ASSERT_TRUE(ReadTree(text, &tree, &line, &expected)) << line << expected;
    const struct {
        SeriesChannels series;
        bool shorter;
    } cases[] = {
        {{{1, 2, 3, 4, 5, 6, 7, 8, 9}}, false},  // windows at both tests
        {{{1, 2, 3, 4}}, true},                  // none at the root (count 0: low)
        {{{}}, true},
        {{{1, 2, 3, 4, 5}}, false},  // one window at the root, two at the second
    };
    for (const auto& c : cases) {
        bool shorter = false;
        tree.Classify(c.series, &shorter);
        EXPECT_EQ(shorter, c.shorter) << c.series[0].size();
    }
}

TEST(DrawnTreeText, RefusesMalformedTreesAtTheirLine) {
    const std::string head = ";Drawn tree  nodes: 3  channels: 2  series: 5  lengths: 10 10\n";
    const std::string split =
        "0  split  label 1  series 5  low 1  high 2  channel 1  raw  dilation 2  from 3 4  "
        "distance 1.5  "
        "shapelet -1 0 1\n";
    const std::string leaves = "1  leaf  label 1  series 3\n2  leaf  label 2  series 2\n";
    {
        DrawnTree tree;
        int line = 0;
        std::string expected;
        ASSERT_TRUE(ReadTree(head + split + leaves, &tree, &line, &expected)) << line << expected;
        EXPECT_EQ(tree.Text(), head + split + leaves);
    }
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = head + split + leaves;

        text.replace(text.find(from), from.size(), to);
        return text;
    };
    const struct {
        std::string text;
        int line;
    } cases[] = {
        {"", 1},
        {replaced("nodes: 3", "nodes: 0"), 1},
        {replaced("lengths: 10 10", "lengths: 10 9"), 1},
        {replaced("channel 1", "channel 2"), 2},  // no such channel
        {replaced("high 2", "high 0"), 2},        // a child before its parent
        {replaced("high 2", "high 1"), 2},        // both sides one node
        {replaced("high 2", "high 3"), 2},        // no such node
        {replaced("dilation 2", "dilation 0"), 2},
        {replaced("from 3 4", "from 3"), 2},
        {replaced("  raw", "  smooth"), 2},
        {replaced("distance 1.5", "distance x"), 2},
        {replaced("shapelet -1 0 1", "shapelet 1"), 2},    // a shapelet of one point
        {replaced("distance 1.5", "occurrences 1.5"), 2},  // no radius
        {replaced("1  leaf  label 1  series 3", "1  leaf  label 1  series 3  low 2"), 3},
        {head + split + "1  leaf  label 1  series 3\n", 4},  // a node missing
        {replaced("0  split", "1  split"), 2},
        // Node 2 is no node's child.
        {";Drawn tree  nodes: 4  channels: 2  series: 5  lengths: 10 10\n" +
             replaced("high 2", "high 3").substr(head.size()) + "3  leaf  label 2  series 0\n",
         5},
    };
    for (const auto& c : cases) {
        DrawnTree tree;
        int line = 0;
        std::string expected;
        EXPECT_FALSE(ReadTree(c.text, &tree, &line, &expected)) << c.text;
        EXPECT_EQ(line, c.line) << c.text;
        EXPECT_FALSE(expected.empty());
        EXPECT_TRUE(tree.Nodes().empty());
    }
}

}  // namespace
