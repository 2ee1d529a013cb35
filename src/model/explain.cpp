// The way of a series through a tree, with the window each test matched,
// and the --explain file's lines.
#include "model/explain.h"

#include "model/drawn_picture.h"
#include "util/numbers.h"

namespace kestrane {

// The smallest distance found so far is handed to distance() as its limit, so later windows can be
// given up early. The windows must therefore be visited in order, with best kept up to date
// between calls.
WindowMatch NearestWindow(const PreparedQuery& query, const std::vector<double>& series) {
    WindowMatch best;
    const int m = static_cast<int>(query.Q.size());
    const int n = static_cast<int>(series.size());
    // An empty query or a series shorter than it leaves the default match, start -1. The return
    // must come before the vectors below, whose size n - m + 1 would not be positive for such a
    // series.
    if (m == 0 || n < m) return best;
    // The window statistics and the sum of each window as the search makes
    // them; a window it abandons is no nearer than the best so far.
    std::vector<double> mean(n - m + 1), sd(n - m + 1);
    WindowStatistics(series.data(), n, m, mean.data(), sd.data());
    for (int w = 0; w + m <= n; w++) {
        const double d = distance(query.Q.data(), query.order.data(), series.data(), w, m, mean[w],
                                  sd[w], best.distance);
        // The strict comparison keeps the first of equal windows: with distances 3, 2, 2 at starts
        // 0, 1, 2 the result is start 1.
        if (d < best.distance) best.start = w, best.distance = d;
    }
    return best;
}

// Route gives the inner nodes passed followed by the end node, and one distance per test, so
// ids[k] belongs to distances[k] and the last id is where the way stops. The decisions come from
// Route; the second search here adds the window starts.
SeriesWay ExplainSeries(const ShapeletTree& tree, const SeriesChannels& series) {
    SeriesWay way;
    std::vector<double> distances;
    const std::vector<long long> ids = tree.Route(series, &distances);
    // The channels searched as Route searches them (the windows start where
    // they do in the series).
    SearchedChannels searched(series.data(), series.size());
    for (size_t k = 0; k < distances.size(); k++) {
        const TreeNode& node = tree.Nodes().at(ids[k]);
        WayTest test;
        test.node = ids[k];
        test.channel = node.channel;
        test.distance = distances[k];
        test.threshold = node.dist_th;
        // A distance equal to the threshold counts as near: 2.5 against a threshold of 2.5 takes
        // the near side.
        test.near = distances[k] <= node.dist_th;
        // Just the start is taken from this search. The distance shown stays Route's own, so the
        // line agrees with the side taken.
        test.start = NearestWindow(node.query, searched[static_cast<size_t>(node.channel)]).start;
        way.tests.push_back(test);
    }
    way.end = ids.empty() ? 1 : ids.back();
    const auto end = tree.Nodes().find(way.end);
    // An end id that is missing from Nodes() is a child without a node of its own, so leaf becomes
    // false and the file shows "empty". An empty route is the unsplit root, which counts as a
    // leaf.
    way.leaf = ids.empty() || (end != tree.Nodes().end() && end->second.leaf);
    way.label = tree.LabelOfWay(ids);
    return way;
}

// One SeenSeries serves the whole forest, so trees that share a representation also share its
// converted copy. The votes keep the order of forest.Trees().
std::vector<TreeVote> ExplainVotes(const Forest& forest, const SeriesChannels& series) {
    std::vector<TreeVote> votes;
    SeenSeries seen(series);
    for (const ForestTree& t : forest.Trees()) {
        TreeVote vote;
        vote.tree = t.index;
        vote.representation = t.representation;
        vote.drawn = t.search == Search::kDrawn;
        const SeriesChannels& seen_in = seen.In(t.representation);
        vote.way = t.search == Search::kDrawn ? ExplainSeries(t.drawn, seen_in)
                                              : ExplainSeries(t.tree, seen_in);
        votes.push_back(vote);
    }
    return votes;
}

namespace {

// The columns of a test: [channel] start distance threshold side.
std::string TestColumns(const WayTest& test, int channels) {
    std::string out;
    // The channel column depends on the same condition as in ExplainHeading; the two must change
    // together or the columns shift under their headings.
    if (channels > 1) out += std::to_string(test.channel) + "\t";
    return out + (test.start < 0 ? std::string("none") : std::to_string(test.start)) + "\t" +
           ShortestText(test.distance) + "\t" + ShortestText(test.threshold) + "\t" +
           (test.near ? "near" : "far");
}

// The columns of a test in a forest of drawn trees: [channel] of dilation
// start feature value threshold radius side.
std::string DrawnTestColumns(const WayTest& test, int channels) {
    std::string out;
    if (channels > 1) out += std::to_string(test.channel) + "\t";
    // A searched tree's test in a mixed forest also passes through here. ExplainSeries above
    // leaves its drawn fields at their defaults, so it prints as raw, dilation 1 and distance,
    // with "-" for the radius.
    return out + (test.differences ? "differences" : "raw") + "\t" + std::to_string(test.dilation) +
           "\t" + (test.start < 0 ? std::string("none") : std::to_string(test.start)) + "\t" +
           (test.occurrences ? "occurrences" : "distance") + "\t" + ShortestText(test.distance) +
           "\t" + ShortestText(test.threshold) + "\t" +
           (test.occurrences ? ShortestText(test.radius) : std::string("-")) + "\t" +
           (test.near ? "near" : "far");
}

}  // namespace

// A single drawn tree is enough to switch the whole file to the wider layout. The answer has to
// reach both ExplainHeading and ExplainLines as drawn.
bool HasDrawnTrees(const Forest& forest) {
    for (const ForestTree& t : forest.Trees()) {
        if (t.search == Search::kDrawn) return true;
    }
    return false;
}

std::string ExplainHeading(bool forest, int channels, bool drawn) {
    const std::string channel = channels > 1 ? "channel\t" : "";
    if (forest && drawn) {
        return "series\ttree\trepresentation\tnode\t" + channel +
               "of\tdilation\tstart\tfeature\tvalue\tthreshold\tradius\tside\tleaf\tvote\n";
    }
    if (forest) {
        return "series\ttree\trepresentation\tnode\t" + channel +
               "start\tdistance\tthreshold\tside\tleaf\tvote\n";
    }
    return "series\tnode\t" + channel + "start\tdistance\tthreshold\tside\tlabel\n";
}

std::string ExplainLines(size_t series, const SeriesWay& way, int channels, const LabelMap& names) {
    const std::string number = std::to_string(series);
    std::string out;
    for (const WayTest& test : way.tests)
        out += number + "\t" + std::to_string(test.node) + "\t" + TestColumns(test, channels) +
               "\t-\n";
    // The end line has as many columns as a test line. With one channel these are series, node,
    // three "-", the side and the label, seven in total.
    out += number + "\t" + std::to_string(way.end) + "\t" + (channels > 1 ? "-\t" : "") +
           "-\t-\t-\t" + (way.leaf ? "leaf" : "empty") + "\t" + LabelText(names, way.label) + "\n";
    return out;
}

std::string ExplainLines(size_t series, const std::vector<TreeVote>& votes, int channels,
                         const LabelMap& names, bool drawn) {
    const std::string number = std::to_string(series);
    std::string out;
    for (const TreeVote& vote : votes) {
        out += number + "\t" + std::to_string(vote.tree) + "\t" +
               (vote.drawn ? std::string("drawn") : RepresentationName(vote.representation)) + "\t";
        // The node and the test's columns, "-" each where the tree has none.
        const int columns = (drawn ? 9 : 5) + (channels > 1 ? 1 : 0);
        // The fill covers the node and the test's columns: 1 + 4 for a searched layout, 1 + 8 for
        // a drawn one, and one more for the channel. A forest with drawn trees and 3 channels thus
        // gets ten "-" here.
        if (vote.way.tests.empty()) {
            for (int c = 0; c < columns; c++)
                out += "-\t";
        } else {
            const WayTest& last = vote.way.tests.back();
            out += std::to_string(last.node) + "\t" +
                   (drawn ? DrawnTestColumns(last, channels) : TestColumns(last, channels)) + "\t";
        }
        out += std::to_string(vote.way.end) + "\t" + LabelText(names, vote.way.label) + "\n";
    }
    return out;
}

PictureWay DescribeWay(const ShapeletTree& tree, const SeriesChannels& series,
                       const std::string& name, int cls, const std::string& label) {
    // The lambda returns a reference, so the empty channel needs a named vector that lives until
    // the inner DescribeWay has returned.
    const std::vector<double> none;
    return DescribeWay(
        ExplainSeries(tree, series),
        [&](const WayTest& test) -> const std::vector<double>& {
            const size_t c = static_cast<size_t>(test.channel);
            return c < series.size() ? series[c] : none;
        },
        name, cls, label);
}

// Each test adds one node and one match in the same order, so nodes[k] goes with matches[k]. The
// end node is added last without a match, which leaves nodes one longer than matches.
PictureWay DescribeWay(const SeriesWay& way,
                       const std::function<const std::vector<double>&(const WayTest&)>& measured,
                       const std::string& name, int cls, const std::string& label) {
    PictureWay drawn;
    drawn.name = name;
    drawn.label = label;
    drawn.cls = cls;
    for (const WayTest& test : way.tests) {
        drawn.nodes.push_back(test.node);
        PictureMatch match;
        match.values = measured(test);
        match.start = test.start;
        match.distance = test.distance;
        match.cls = cls;
        match.name = name;
        drawn.matches.push_back(match);
    }
    drawn.nodes.push_back(way.end);
    return drawn;
}

}  // namespace kestrane
