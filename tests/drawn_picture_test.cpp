// The picture and the explanations of a drawn tree, on a tree written out
// by hand over random series: each test's feature computed here directly
// (its windows' points d apart, z-normalised one by one), the counts of each
// side, the source's spaced points, the words of both kinds of test, where
// the rendered picture puts the shapelet's points, and a series' way.
#include "model/drawn_picture.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <sstream>

#include "model/explain.h"
#include "test_util.h"
#include "util/errors.h"
#include "util/numbers.h"

namespace {

// The window of x at t of l points d apart, z-normalised (its population
// deviation).
std::vector<double> Window(const std::vector<double>& x, size_t t, size_t l, size_t d) {
    std::vector<double> w;
    for (size_t j = 0; j < l; j++)
        w.push_back(x.at(t + j * d));
    double mean = 0;
    for (double v : w)
        mean += v;
    mean /= l;
    double var = 0;
    for (double v : w)
        var += (v - mean) * (v - mean);
    var /= l;
    for (double& v : w)
        v = (v - mean) / std::sqrt(var);
    return w;
}

// Every window's squared distance to s.
std::vector<double> Profile(const std::vector<double>& x, const std::vector<double>& s, size_t d) {
    std::vector<double> out;
    for (size_t t = 0; t + (s.size() - 1) * d < x.size(); t++) {
        const std::vector<double> w = Window(x, t, s.size(), d);
        double sum = 0;
        for (size_t j = 0; j < s.size(); j++)
            sum += (w[j] - s[j]) * (w[j] - s[j]);
        out.push_back(sum);
    }
    return out;
}

// One test as written into the tree's text, and what it measures.
struct Measure {
    int channel;
    bool differences;
    size_t dilation;
    int source;
    size_t start;
    size_t length;
    bool occurrences;
    std::vector<double> shapelet;
    double radius = 0, threshold = 0;

    const std::vector<double>& Of(const SeriesChannels& raw, const SeriesChannels& diff) const {
        return (differences ? diff : raw)[channel];
    }
    // The feature of a series and its nearest window.
    double Feature(const SeriesChannels& raw, const SeriesChannels& diff, int* nearest) const {
        const std::vector<double> p = Profile(Of(raw, diff), shapelet, dilation);
        *nearest = static_cast<int>(std::min_element(p.begin(), p.end()) - p.begin());
        if (!occurrences) return *std::min_element(p.begin(), p.end());
        return static_cast<double>(
            std::count_if(p.begin(), p.end(), [&](double v) { return v <= radius; }));
    }
};

// Nine series of two channels, three classes, and a tree of two tests: the
// root on channel 1 as it is, 5 points 3 apart, by distance; its low side on
// the differences of channel 0, 4 points 2 apart, by occurrences. Node
// numbers 0 .. 4 are heap ids 1 .. 5.
struct DrawnSet {
    std::vector<SeriesChannels> series, differences;
    std::vector<int> labels;
    Measure root{1, false, 3, 2, 4, 5, false, {}};
    Measure low{0, true, 2, 0, 3, 4, true, {}};
    std::vector<size_t> low_side;  // the series the root sends low
    DrawnTree tree;
    std::string text;

    DrawnSet() {
        std::mt19937 gen(17);
        std::normal_distribution<double> step(0, 1);
        for (int i = 0; i < 9; i++) {
            SeriesChannels s(2);
            for (auto& channel : s) {
                double v = 10;
                for (int t = 0; t < 40; t++)
                    channel.push_back(v += step(gen));
            }
            series.push_back(s);
            differences.push_back(ChannelDifferences(s));
            labels.push_back(i % 3 + 1);
        }
        root.shapelet = Window(root.Of(series[2], differences[2]), 4, 5, 3);
        low.shapelet = Window(low.Of(series[0], differences[0]), 3, 4, 2);
        // Thresholds between the features, four series low at the root.
        int start = 0;
        std::vector<double> f;
        for (size_t i = 0; i < 9; i++)
            f.push_back(root.Feature(series[i], differences[i], &start));
        std::vector<double> sorted = f;
        std::sort(sorted.begin(), sorted.end());
        root.threshold = (sorted[3] + sorted[4]) / 2;
        std::vector<double> pooled;
        for (size_t i = 0; i < 9; i++) {
            if (f[i] > root.threshold) continue;
            low_side.push_back(i);
            const std::vector<double> p =
                Profile(low.Of(series[i], differences[i]), low.shapelet, 2);
            pooled.insert(pooled.end(), p.begin(), p.end());
        }
        std::sort(pooled.begin(), pooled.end());
        const size_t q = pooled.size() / 4;
        low.radius = (pooled[q] + pooled[q + 1]) / 2;
        std::vector<double> counts;
        for (size_t i : low_side)
            counts.push_back(low.Feature(series[i], differences[i], &start));
        const auto range = std::minmax_element(counts.begin(), counts.end());
        low.threshold = std::floor((*range.first + *range.second) / 2) + 0.5;

        auto split = [](const Measure& t, int low_child, int high_child) {
            std::string line = "  low " + std::to_string(low_child) + "  high " +
                               std::to_string(high_child) + "  channel " +
                               std::to_string(t.channel) +
                               (t.differences ? "  differences" : "  raw") + "  dilation " +
                               std::to_string(t.dilation) + "  from " + std::to_string(t.source) +
                               " " + std::to_string(t.start);
            line += t.occurrences ? "  occurrences " + ShortestText(t.threshold) + "  radius " +
                                        ShortestText(t.radius)
                                  : "  distance " + ShortestText(t.threshold);
            line += "  shapelet";
            for (double v : t.shapelet)
                line += " " + ShortestText(v);
            return line + "\n";
        };
        text =
            ";Drawn tree  nodes: 5  channels: 2  series: 9  lengths: 40 40\n"
            "0  split  label 1  series 9" +
            split(root, 1, 2) + "1  split  label 1  series 4" + split(low, 3, 4) +
            "2  leaf  label 2  series 5\n3  leaf  label 1  series 2\n4  leaf  label 3  series 2\n";
        Read(text, &tree);
    }

    static void Read(const std::string& text, DrawnTree* tree) {
        std::istringstream in(text);
        TextLines lines(in);
        int line = 0;
        std::string expected;
        if (!tree->Read(lines, &line, &expected)) {
            ADD_FAILURE() << "line " << line << ": " << expected << "\n" << text;
        }
    }
};

const PictureNode& NodeOf(const TreePicture& p, long long id) {
    for (const PictureNode& n : p.nodes) {
        if (n.id == id) return n;
    }
    throw std::runtime_error("no node " + std::to_string(id));
}

TEST(DescribeDrawnTree, CountsSidesAndShowsEachShapeletOnItsSource) {
    const DrawnSet set;
    ASSERT_EQ(set.tree.Nodes().size(), 5u);
    std::vector<std::string> notes;
    const TreePicture p = DescribeDrawnTree(set.tree, set.labels, set.series, "train.txt", &notes);
    EXPECT_TRUE(notes.empty());
    EXPECT_EQ(p.class_labels, (std::vector<std::string>{"1", "2", "3"}));
    ASSERT_EQ(p.nodes.size(), 5u);
    for (long long id : {1, 2}) {
        EXPECT_FALSE(NodeOf(p, id).leaf);
    }
    for (long long id : {3, 4, 5}) {
        EXPECT_TRUE(NodeOf(p, id).leaf);
    }
    EXPECT_EQ(NodeOf(p, 3).label, "2");
    EXPECT_EQ(NodeOf(p, 5).label, "3");

    // The sides, the order line and the leaves by the features computed
    // here: near is the low side (distance or count at most the threshold).
    std::vector<int> near1(3), far1(3), near2(3), far2(3), leaf4(3), leaf5(3);
    for (size_t i = 0; i < 9; i++) {
        const int c = set.labels[i] - 1;
        int start = 0;
        const double f = set.root.Feature(set.series[i], set.differences[i], &start);
        if (f > set.root.threshold) {
            far1[c]++;
            continue;
        }
        near1[c]++;
        const double n = set.low.Feature(set.series[i], set.differences[i], &start);
        (n <= set.low.threshold ? near2 : far2)[c]++;
        (n <= set.low.threshold ? leaf4 : leaf5)[c]++;
        // The count is that of the windows within the radius.
        bool found = false;
        for (const PictureSeries& s : NodeOf(p, 2).series) {
            if (s.name != "line " + std::to_string(i + 1)) continue;
            found = true;
            EXPECT_EQ(s.distance, n) << s.name;
            EXPECT_EQ(s.cls, c);
        }
        EXPECT_TRUE(found) << i;
    }
    EXPECT_EQ(NodeOf(p, 1).near_counts, near1);
    EXPECT_EQ(NodeOf(p, 1).far_counts, far1);
    EXPECT_EQ(NodeOf(p, 2).near_counts, near2);
    EXPECT_EQ(NodeOf(p, 2).far_counts, far2);
    EXPECT_EQ(NodeOf(p, 4).counts, leaf4);
    EXPECT_EQ(NodeOf(p, 5).counts, leaf5);
    EXPECT_EQ(NodeOf(p, 1).series.size(), 9u);
    EXPECT_GT(near2[0] + near2[1] + near2[2], 0);
    EXPECT_GT(far2[0] + far2[1] + far2[2], 0);

    // Each test's source: its channel in its representation, the shapelet
    // its points d apart from the start.
    for (const auto& c : {std::make_pair(1LL, &set.root), std::make_pair(2LL, &set.low)}) {
        const PictureNode& node = NodeOf(p, c.first);
        const Measure& t = *c.second;
        EXPECT_EQ(node.source, t.Of(set.series[t.source], set.differences[t.source]));
        EXPECT_EQ(node.position, static_cast<int>(t.start));
        EXPECT_EQ(node.length, static_cast<int>(t.length));
        EXPECT_EQ(node.dilation, static_cast<int>(t.dilation));
        EXPECT_EQ(node.channel, t.channel);
        EXPECT_EQ(node.source_class, set.labels[t.source] - 1);
        EXPECT_EQ(node.occurrences, t.occurrences);
        EXPECT_EQ(node.threshold, t.threshold);
        const std::vector<double> points = Window(node.source, t.start, t.length, t.dilation);
        for (size_t j = 0; j < t.length; j++)
            EXPECT_NEAR(points[j], t.shapelet[j], 1e-12) << c.first << " point " << j;
        // The other channel behind it, in the same representation.
        ASSERT_EQ(node.other_channels.size(), 1u);
        EXPECT_EQ(node.other_channels[0],
                  (t.differences ? set.differences : set.series)[t.source][1 - t.channel]);
        // A match on each side, at its nearest window.
        ASSERT_EQ(node.matches.size(), 2u);
        for (const PictureMatch& m : node.matches) {
            const size_t i = std::stoul(m.name.substr(5)) - 1;
            int nearest = -1;
            EXPECT_NEAR(m.distance, t.Feature(set.series[i], set.differences[i], &nearest), 1e-9);
            EXPECT_EQ(m.start, nearest) << m.name;
            EXPECT_EQ(m.values, t.Of(set.series[i], set.differences[i]));
        }
        EXPECT_LE(node.matches[0].distance, t.threshold);
        EXPECT_GT(node.matches[1].distance, t.threshold);
    }
    EXPECT_EQ(NodeOf(p, 1).source_name, "line 3 of train.txt");
    EXPECT_EQ(NodeOf(p, 2).source_name, "the differences of line 1 of train.txt");
    EXPECT_EQ(NodeOf(p, 2).radius, set.low.radius);
}

TEST(DescribeDrawnTree, RefusesSeriesThatDoNotMatchTheTree) {
    const DrawnSet set;
    std::vector<std::string> notes;
    // The root's shapelet is no window of line 3 any more.
    std::vector<SeriesChannels> moved = set.series;
    moved[2][1][7] += 0.5;
    EXPECT_THROW(DescribeDrawnTree(set.tree, set.labels, moved, "t", &notes), Error);
    // A source beyond the series.
    std::vector<SeriesChannels> fewer(set.series.begin(), set.series.begin() + 2);
    EXPECT_THROW(DescribeDrawnTree(set.tree, {1, 2}, fewer, "t", &notes), Error);
    EXPECT_THROW(DescribeDrawnTree(set.tree, {1, 2}, set.series, "t", &notes), Error);
    EXPECT_THROW(DescribeDrawnTree(DrawnTree(), {}, {}, "t", &notes), Error);
    // More series than the tree was grown from: a note at the root.
    std::vector<SeriesChannels> more = set.series;
    std::vector<int> labels = set.labels;
    more.push_back(set.series[4]);
    labels.push_back(2);
    const TreePicture p = DescribeDrawnTree(set.tree, labels, more, "t", &notes);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].find("9 draws"), std::string::npos) << notes[0];
    EXPECT_EQ(NodeOf(p, 1).note, notes[0]);
}

// ---- The rendered picture ---------------------------------------------------------

// The text of the panel of node id.
std::string Panel(const std::string& svg, long long id) {
    const size_t at = svg.find("<g class=\"panel\" id=\"panel-" + std::to_string(id) + "\"");
    if (at == std::string::npos) return "";
    return svg.substr(at, svg.find("<g class=\"panel\"", at + 1) - at);
}

// The (x, y) of every circle of the group of that class in text, in order.
std::vector<std::pair<double, double>> Points(const std::string& text, const std::string& cls,
                                              size_t from = 0) {
    std::vector<std::pair<double, double>> out;
    const size_t at = text.find("<g class=\"" + cls + "\"", from);
    if (at == std::string::npos) return out;
    const std::string group = text.substr(at, text.find("</g>", at) - at);
    const std::string number = "-0123456789.";
    const std::string cx = "<circle cx=\"", cy = "\" cy=\"";
    for (const testutil::Occurrence& x : testutil::Occurrences(group, cx, number)) {
        const size_t y = x.at + cx.size() + x.after.size();
        if (x.after.empty() || group.compare(y, cy.size(), cy) != 0) continue;
        const std::string y_text = group.substr(
            y + cy.size(), group.find_first_not_of(number, y + cy.size()) - y - cy.size());
        if (!y_text.empty()) out.push_back({std::stod(x.after), std::stod(y_text)});
    }
    return out;
}

// The attribute name of the first element of text from at that has it.
double Attribute(const std::string& text, size_t at, const std::string& name) {
    const size_t a = text.find(" " + name + "=\"", at) + name.size() + 3;
    return std::stod(text.substr(a, text.find('"', a) - a));
}

TEST(DrawnPicture, DrawsTheShapeletsPointsDilationApartOnTheSource) {
    const DrawnSet set;
    std::vector<std::string> notes;
    TreePicture p = DescribeDrawnTree(set.tree, set.labels, set.series, "train.txt", &notes);
    const std::string svg = RenderTreePicture(p);
    for (long long id : {1, 2}) {
        const PictureNode& node = NodeOf(p, id);
        const std::string panel = Panel(svg, id);
        ASSERT_FALSE(panel.empty()) << id;
        // The source plot's frame, then its points: at point i of the n,
        // x + (i + 0.5) w / n; y over the frame less its padding of 6.
        const size_t frame = panel.find("<rect", panel.find("</text>"));
        const double x = Attribute(panel, frame, "x"), y = Attribute(panel, frame, "y");
        const double w = Attribute(panel, frame, "width"), h = Attribute(panel, frame, "height");
        const std::vector<std::pair<double, double>> points = Points(panel, "shapelet-points");
        ASSERT_EQ(points.size(), static_cast<size_t>(node.length)) << id;
        const auto range = std::minmax_element(node.source.begin(), node.source.end());
        const double n = static_cast<double>(node.source.size());
        for (int j = 0; j < node.length; j++) {
            const size_t i = node.position + static_cast<size_t>(j) * node.dilation;
            const double v = node.source[i];
            EXPECT_NEAR(points[j].first, x + (i + 0.5) * w / n, 0.051) << id << " point " << j;
            EXPECT_NEAR(points[j].second,
                        y + h - 6 - (v - *range.first) / (*range.second - *range.first) * (h - 12),
                        0.051)
                << id << " point " << j;
        }
        // The span band over the first to the last point.
        const size_t band = panel.find("<rect class=\"span\"");
        ASSERT_NE(band, std::string::npos);
        EXPECT_LT(Attribute(panel, band, "x"), points.front().first);
        EXPECT_GT(Attribute(panel, band, "x") + Attribute(panel, band, "width"),
                  points.back().first);
        // Each best match: the fitted shapelet's points on its window, as
        // far apart.
        size_t from = 0;
        for (const PictureMatch& m : node.matches) {
            from = panel.find("<g class=\"match", from + 1);
            ASSERT_NE(from, std::string::npos);
            const std::vector<std::pair<double, double>> fitted =
                Points(panel, "fitted-points", from);
            ASSERT_EQ(fitted.size(), static_cast<size_t>(node.length)) << m.name;
            const size_t mframe = panel.find("<rect x=", from);
            const double mx = Attribute(panel, mframe, "x"), mw = Attribute(panel, mframe, "width");
            const double mn = static_cast<double>(m.values.size());
            for (int j = 0; j < node.length; j++) {
                const double i = m.start + j * node.dilation;
                EXPECT_NEAR(fitted[j].first, mx + (i + 0.5) * mw / mn, 0.051) << m.name << " " << j;
            }
            // Its heights the shapelet's values scaled: y = a + b s, to the
            // tenth of a pixel they are written to.
            const std::vector<double> z =
                Window(node.source, node.position, node.length, node.dilation);
            const double b = (fitted[1].second - fitted[0].second) / (z[1] - z[0]);
            EXPECT_LT(b, 0) << m.name;  // higher values higher up
            for (int j = 0; j < node.length; j++) {
                EXPECT_NEAR(fitted[j].second, fitted[0].second + b * (z[j] - z[0]),
                            0.1 + 0.1 * std::fabs((z[j] - z[0]) / (z[1] - z[0])))
                    << m.name << " " << j;
            }
        }
    }

    // What each test is, in words.
    const std::string root = Panel(svg, 1), low = Panel(svg, 2);
    EXPECT_NE(root.find("node 1: shapelet of 5 points 3 apart at position 4 in channel 1"),
              std::string::npos);
    EXPECT_NE(root.find("from line 3 of train.txt (label 3)"), std::string::npos);
    EXPECT_NE(root.find("distance to the shapelet (near \xE2\x89\xA4 "), std::string::npos);
    const long long most = static_cast<long long>(std::floor(set.low.threshold));
    char r[32];
    snprintf(r, sizeof r, "%.4f", set.low.radius);
    EXPECT_NE(low.find("node 2: shapelet of 4 points 2 apart at position 3 in channel 0"),
              std::string::npos);
    EXPECT_NE(low.find("from the differences of line 1 of train.txt (label 1)"), std::string::npos);
    EXPECT_NE(low.find(std::string("windows within ") + r + " of the shapelet (near at most " +
                       std::to_string(most) + ", far at least " + std::to_string(most + 1) + ")"),
              std::string::npos)
        << low;
    // The order line's tooltips and the edges give counts.
    int start = 0;
    const size_t i = set.low_side[0];
    const double count = set.low.Feature(set.series[i], set.differences[i], &start);
    EXPECT_NE(low.find("line " + std::to_string(i + 1) + ": " + std::to_string(int(count)) +
                       (count == 1 ? " window" : " windows")),
              std::string::npos);
    EXPECT_NE(svg.find(">at most " + std::to_string(most) + " windows</text>"), std::string::npos);
    EXPECT_NE(svg.find(">at least " + std::to_string(most + 1) + " windows</text>"),
              std::string::npos);

    // A dilation below 1, or points beyond the source, hold no picture.
    PictureNode& node = p.nodes[0];
    ASSERT_EQ(node.id, 1);
    const std::vector<PictureMatch> matches = node.matches;
    node.matches.clear();
    node.dilation = 0;
    EXPECT_THROW(RenderTreePicture(p), Error);
    node.dilation = 9;  // 4 + 4 * 9 = 40: one past the last point
    EXPECT_THROW(RenderTreePicture(p), Error);
    node.dilation = 3;
    EXPECT_NO_THROW(RenderTreePicture(p));
    // A match, or the way's, one past the end of its series.
    node.matches = matches;
    const int past = static_cast<int>(matches[0].values.size()) - 12;
    node.matches[0].start = past;
    EXPECT_THROW(RenderTreePicture(p), Error);
    node.matches = matches;
    p.way = DescribeDrawnWay(set.tree, set.series[0], "s", 0, "1");
    EXPECT_NO_THROW(RenderTreePicture(p));
    p.way.matches[0].start = past;
    EXPECT_THROW(RenderTreePicture(p), Error);
}

// ---- Explanations -----------------------------------------------------------------

TEST(ExplainDrawnTree, EachTestsFeatureWindowAndSide) {
    const DrawnSet set;
    for (size_t i = 0; i < 9; i++) {
        const SeriesWay way = ExplainSeries(set.tree, set.series[i]);
        int start = 0;
        const double f = set.root.Feature(set.series[i], set.differences[i], &start);
        const bool low = f <= set.root.threshold;
        ASSERT_EQ(way.tests.size(), low ? 2u : 1u) << i;
        const struct {
            const Measure* test;
            long long node;
        } steps[] = {{&set.root, 0}, {&set.low, 1}};  // as the forest file numbers them
        for (size_t k = 0; k < way.tests.size(); k++) {
            const WayTest& got = way.tests[k];
            const Measure& t = *steps[k].test;
            int nearest = -1;
            const double want = t.Feature(set.series[i], set.differences[i], &nearest);
            EXPECT_EQ(got.node, steps[k].node);
            EXPECT_EQ(got.channel, t.channel);
            EXPECT_EQ(got.start, nearest) << i << " node " << got.node;
            EXPECT_NEAR(got.distance, want, 1e-9) << i << " node " << got.node;
            EXPECT_EQ(got.threshold, t.threshold);
            EXPECT_EQ(got.near, want <= t.threshold);
            EXPECT_EQ(got.dilation, static_cast<int>(t.dilation));
            EXPECT_EQ(got.differences, t.differences);
            EXPECT_EQ(got.occurrences, t.occurrences);
            EXPECT_EQ(got.radius, t.radius);
        }
        EXPECT_TRUE(way.leaf);
        EXPECT_EQ(way.label, set.tree.Classify(set.series[i]));
        const long long end = !low ? 2 : way.tests[1].near ? 3 : 4;
        EXPECT_EQ(way.end, end) << i;

        // The way drawn over the picture: its windows in each test's
        // representation.
        const PictureWay drawn = DescribeDrawnWay(set.tree, set.series[i], "s", 0, "1");
        ASSERT_EQ(drawn.matches.size(), way.tests.size());
        EXPECT_EQ(drawn.nodes.back(), !low ? 3 : way.tests[1].near ? 4 : 5);  // heap ids
        EXPECT_EQ(drawn.matches[0].values, set.series[i][1]);
        if (low) {
            EXPECT_EQ(drawn.matches[1].values, set.differences[i][0]);
        }
        std::vector<std::string> notes;
        TreePicture p = DescribeDrawnTree(set.tree, set.labels, set.series, "t", &notes);
        p.way = drawn;
        EXPECT_NO_THROW(RenderTreePicture(p));
    }
    // Of equally near windows, the first: a channel that repeats every 10
    // points.
    SeriesChannels periodic = set.series[2];
    for (size_t t = 10; t < periodic[1].size(); t++)
        periodic[1][t] = periodic[1][t - 10];
    const SeriesChannels differences = ChannelDifferences(periodic);
    int nearest = -1;
    const double want = set.root.Feature(periodic, differences, &nearest);
    const SeriesWay way = ExplainSeries(set.tree, periodic);
    ASSERT_FALSE(way.tests.empty());
    EXPECT_EQ(way.tests[0].start, nearest);
    EXPECT_LT(nearest, 10);
    EXPECT_NEAR(way.tests[0].distance, want, 1e-9);
}

TEST(ExplainDrawnTree, AForestsDrawnTreeExplainsItsVote) {
    const DrawnSet set;
    Forest forest({1, 2, 3}, "kestrane-forest train.txt 3 9 40 5", 1);
    ForestTree tree;
    tree.search = Search::kDrawn;
    tree.drawn = set.tree;
    tree.text = set.tree.Text();
    forest.Add(tree);
    for (size_t i = 0; i < 9; i++) {
        const std::vector<TreeVote> votes = ExplainVotes(forest, set.series[i]);
        ASSERT_EQ(votes.size(), 1u);
        const SeriesWay& got = votes[0].way;
        const SeriesWay want = ExplainSeries(set.tree, set.series[i]);
        ASSERT_EQ(got.tests.size(), want.tests.size());
        const WayTest& last = got.tests.back();
        EXPECT_EQ(last.node, want.tests.back().node);
        EXPECT_EQ(last.start, want.tests.back().start);
        EXPECT_EQ(last.distance, want.tests.back().distance);
        EXPECT_EQ(got.end, want.end);
        EXPECT_EQ(got.label, set.tree.Classify(set.series[i]));
        // The --explain file's line: the deciding test, and what it measures.
        EXPECT_EQ(HasDrawnTrees(forest), true);
        EXPECT_EQ(ExplainLines(i + 1, votes, 2, LabelMap(), true),
                  std::to_string(i + 1) + "\t0\tdrawn\t" + std::to_string(last.node) + "\t" +
                      std::to_string(last.channel) + "\t" +
                      (last.differences ? "differences" : "raw") + "\t" +
                      std::to_string(last.dilation) + "\t" + std::to_string(last.start) + "\t" +
                      (last.occurrences ? "occurrences" : "distance") + "\t" +
                      ShortestText(last.distance) + "\t" + ShortestText(last.threshold) + "\t" +
                      (last.occurrences ? ShortestText(last.radius) : std::string("-")) + "\t" +
                      (last.near ? "near" : "far") + "\t" + std::to_string(got.end) + "\t" +
                      std::to_string(got.label) + "\n");
    }
}

TEST(ExplainDrawnTree, AnyDepthExplainsButPicturesStopAtTheirDeepest) {
    // A chain of splits, each sending every series on to the next one on
    // one side (no distance is below -1 or above 1e300); its last leaf at
    // depth splits.
    auto chain = [](int splits, bool low) {
        std::string text = ";Drawn tree  nodes: " + std::to_string(2 * splits + 1) +
                           "  channels: 1  series: 1  lengths: 8 8\n";
        for (int s = 0; s < splits; s++) {
            const std::string next = std::to_string(2 * s + 2), leaf = std::to_string(2 * s + 1);
            text += std::to_string(2 * s) + "  split  label 1  series 1  low " +
                    (low ? next : leaf) + "  high " + (low ? leaf : next) +
                    "  channel 0  raw  dilation 1  from 0 0  distance " + (low ? "1e300" : "-1") +
                    "  shapelet -1 1\n" + leaf + "  leaf  label 2  series 0\n";
        }
        text += std::to_string(2 * splits) + "  leaf  label 1  series 1\n";
        DrawnTree tree;
        DrawnSet::Read(text, &tree);
        return tree;
    };
    const SeriesChannels series = {{0, 1, 0, 1, 0, 1, 0, 1}};
    std::vector<std::string> notes;
    for (bool low : {true, false}) {
        // The deepest leaf: 2^60 all the way low, 2^61 - 1 all the way high.
        const DrawnTree deepest = chain(kDeepestDrawnNode, low);
        const long long end =
            (1LL << kDeepestDrawnNode) + (low ? 0 : (1LL << kDeepestDrawnNode) - 1);
        EXPECT_EQ(DrawnHeapIds(deepest).back(), end);
        const SeriesWay way = ExplainSeries(deepest, series);
        EXPECT_EQ(way.tests.size(), static_cast<size_t>(kDeepestDrawnNode));
        EXPECT_EQ(way.end, 2 * kDeepestDrawnNode);  // the last node's number
        EXPECT_EQ(DescribeDrawnWay(deepest, series, "s", 0, "1").nodes.back(), end);
        EXPECT_NO_THROW(RenderTreePicture(DescribeDrawnTree(deepest, {1}, {series}, "t", &notes)));
        const DrawnTree deeper = chain(kDeepestDrawnNode + 1, low);
        EXPECT_EQ(DrawnHeapIds(deeper).back(), 0);
        // The explanation names nodes by their numbers, at any depth; the
        // picture numbers them as a heap, and stops.
        const SeriesWay deep_way = ExplainSeries(deeper, series);
        EXPECT_EQ(deep_way.tests.size(), static_cast<size_t>(kDeepestDrawnNode + 1));
        EXPECT_EQ(deep_way.end, 2 * kDeepestDrawnNode + 2);
        EXPECT_THROW(DescribeDrawnWay(deeper, series, "s", 0, "1"), Error);
        EXPECT_THROW(DescribeDrawnTree(deeper, {1}, {series}, "t", &notes), Error);
    }
}

}  // namespace
