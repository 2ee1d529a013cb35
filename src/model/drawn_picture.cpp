// The picture and the explanations of a drawn tree: every series routed
// through it with the window its tests matched, the tree's nodes as the
// picture's heap, and each test's shapelet found on its source series.
#include "model/drawn_picture.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>

#include "util/errors.h"

namespace kestrane {

namespace {

// Routes series through a DrawnTree and turns what happens on the way into picture data. WayOf is
// the shared step: it follows the nodes Route gives and measures each test's windows again to find
// the best match. ExplainSeries and DescribeDrawnWay apply it to one series, DescribeDrawnTree to
// many, gathering visits and arrivals by heap id before it builds the picture's nodes. Heap ids
// come from DrawnHeapIds, where 0 means that a node got no number; such a node ends the work with
// the error made here.
Error TooDeep(size_t node) {
    return Error(1, "Error!! The drawn tree's node " + std::to_string(node) + " lies deeper than " +
                        std::to_string(kDeepestDrawnNode) + " tests: too deep to number.\n");
}

// The channel of a series that a test measures, in its representation.
const std::vector<double>& Measured(const DrawnTest& test, const SeriesViews& views) {
    return MeasuredChannel(views, test.channel, test.differences);
}

// The way of a series through tree, its nodes named by heap, their heap
// ids, or without it by their own numbers (as the forest file numbers them,
// from 0, which numbers a tree of any depth). Each test's windows
// are measured by DilatedDistances, the arithmetic Route's features come
// from, so the feature is the very value Route compared.
SeriesWay WayOf(const DrawnTree& tree, const SeriesViews& views,
                const std::vector<long long>* heap) {
    // The end, leaf and label are overwritten at every node passed, so after the loop they
    // describe the last one reached.
    SeriesWay way;
    way.label = -1;
    const std::vector<int> route = tree.Route(views);
    std::vector<double> distances;
    for (size_t k = 0; k < route.size(); k++) {
        const long long id = heap == nullptr ? route[k] : (*heap)[route[k]];
        if (heap != nullptr && id == 0) throw TooDeep(route[k]);
        const DrawnNode& node = tree.Nodes()[route[k]];
        way.end = id;
        way.leaf = node.leaf;
        way.label = node.label;
        if (node.leaf) break;
        const DrawnTest& t = node.test;
        const std::vector<double>& x = Measured(t, views);
        DilatedDistances(x.data(), x.size(), t.shapelet, t.dilation, &distances);
        WayTest test;
        test.node = id;
        test.channel = t.channel;
        test.dilation = t.dilation;
        test.differences = t.differences;
        test.occurrences = t.feature == DrawnFeature::kOccurrences;
        // The radius is recorded only for a test that counts occurrences; one on the smallest
        // distance does not use it.
        if (test.occurrences) test.radius = t.radius;
        double smallest = std::numeric_limits<double>::infinity();
        int within = 0;
        // Both features are gathered in one pass. Distances {0.9, 0.4, 0.4} with radius 0.5 give
        // smallest 0.4, start 1 and within 2.
        for (size_t w = 0; w < distances.size(); w++) {
            // The comma keeps both assignments under the if. The strict comparison keeps the first
            // of equally near windows.
            if (distances[w] < smallest) smallest = distances[w], test.start = static_cast<int>(w);
            within += distances[w] <= t.radius;
        }
        // Despite its name, distance holds the number of windows within the radius for an
        // occurrence test. With no windows at all the smallest distance stays infinite.
        test.distance = test.occurrences ? within : smallest;
        test.threshold = t.threshold;
        // The side is read from the route, not by comparing with the threshold again, so it cannot
        // differ from the way the series really went. Near means the low child.
        test.near = k + 1 < route.size() && route[k + 1] == node.low;
        way.tests.push_back(test);
    }
    return way;
}

// True when the test's shapelet is the window of x at its start,
// z-normalised (to rounding).
bool DrawnFrom(const DrawnTest& t, const std::vector<double>& x) {
    const size_t l = t.shapelet.size();
    const size_t d = static_cast<size_t>(t.dilation);
    // The empty shapelet is ruled out first because l - 1 would wrap around, and a negative start
    // before its cast. With start 3, length 4 and dilation 2 the last value read is at 3 + 3 * 2 =
    // 9, so x needs at least 10 values.
    if (l == 0 || t.start < 0 || static_cast<size_t>(t.start) + (l - 1) * d >= x.size()) {
        return false;
    }
    std::vector<double> w(l);
    double mean = 0;
    for (size_t j = 0; j < l; j++)
        mean += w[j] = x[t.start + j * d];
    mean /= static_cast<double>(l);
    double sq = 0;
    for (double& v : w)
        v -= mean, sq += v * v;
    // Divides by l, not l - 1: the window {1, 3} has mean 2 and deviation 1 and becomes {-1, 1}.
    // The shapelet must have been normalised the same way to match.
    const double sd = std::sqrt(sq / static_cast<double>(l));
    // A constant window has no deviation to divide by; the negated form also refuses NaN.
    if (!(sd > 0)) return false;
    for (size_t j = 0; j < l; j++) {
        // The tolerance is absolute near zero and grows with the shapelet's value: 1e-9 at 0, 2e-9
        // at 1. A NaN on either side fails.
        if (!(std::fabs(w[j] / sd - t.shapelet[j]) <= 1e-9 * (1 + std::fabs(t.shapelet[j])))) {
            return false;
        }
    }
    return true;
}

// A training series at an inner node: its feature there and nearest window.
struct Visit {
    // An index into the series given to DescribeDrawnTree. A series drawn several times has one
    // visit for each draw.
    size_t series;
    double feature;
    int start;
    bool near;
};

// The series drawn with its best match on each side: of the side's visits
// (on the near side other than the source, where it has others), the one of
// median feature.
std::vector<const Visit*> Typical(const std::vector<Visit>& here, size_t source) {
    // The pointers refer into here, which must not change while they are used.
    std::vector<const Visit*> out;
    // Side 0 is the near side and comes first. A side without visits adds nothing, so there are at
    // most two results.
    for (int side = 0; side < 2; side++) {
        std::vector<const Visit*> on_side;
        for (const Visit& v : here) {
            if (v.near == (side == 0) && !(side == 0 && v.series == source)) on_side.push_back(&v);
        }
        // Only the source itself may have gone to the near side; it is then drawn after all.
        if (on_side.empty() && side == 0) {
            for (const Visit& v : here) {
                if (v.near) on_side.push_back(&v);
            }
        }
        if (on_side.empty()) continue;
        std::stable_sort(on_side.begin(), on_side.end(),
                         [](const Visit* a, const Visit* b) { return a->feature < b->feature; });
        // The lower median: index 1 of four visits, index 2 of five. The stable sort keeps visits
        // of equal feature in routing order, so the choice is repeatable.
        out.push_back(on_side[(on_side.size() - 1) / 2]);
    }
    return out;
}

}  // namespace

// Numbers the root 1 and the children of node i as 2i (low) and 2i + 1 (high), so the low child of
// the root's high child is 6. Nodes too deep, or not linked from a numbered parent, keep 0.
std::vector<long long> DrawnHeapIds(const DrawnTree& tree) {
    const std::vector<DrawnNode>& nodes = tree.Nodes();
    std::vector<long long> ids(nodes.size(), 0);
    if (!ids.empty()) ids[0] = 1;
    // Children come after their parent.
    for (size_t i = 0; i < nodes.size(); i++) {
        const DrawnNode& n = nodes[i];
        // Nodes at depth d have ids from 2^d up to 2^(d + 1) - 1, so this stops below depth
        // kDeepestDrawnNode and keeps the doubling within range. A parent without a number passes
        // none on.
        if (n.leaf || ids[i] == 0 || ids[i] >= (1LL << kDeepestDrawnNode)) continue;
        for (int side = 0; side < 2; side++) {
            const int child = side == 0 ? n.low : n.high;
            // One forward pass is enough only if a child has a higher index than its parent; a
            // link backwards or out of range is not followed.
            if (child > static_cast<int>(i) && static_cast<size_t>(child) < nodes.size()) {
                ids[child] = 2 * ids[i] + side;
            }
        }
    }
    return ids;
}

// Passes no heap ids, so nodes keep their own numbers and a tree too deep for the picture can
// still be explained.
SeriesWay ExplainSeries(const DrawnTree& tree, const SeriesChannels& series) {
    const SeriesChannels differences = ChannelDifferences(series);
    return WayOf(tree, SeriesViews{&series, &differences}, nullptr);
}

PictureWay DescribeDrawnWay(const DrawnTree& tree, const SeriesChannels& series,
                            const std::string& name, int cls, const std::string& label) {
    // The views only point to series and differences, so both must live until DescribeWay has
    // returned.
    const SeriesChannels differences = ChannelDifferences(series);
    const SeriesViews views{&series, &differences};
    // Unlike ExplainSeries, this throws when the series passes a node too deep to have a heap id.
    const std::vector<long long> heap = DrawnHeapIds(tree);
    return DescribeWay(
        WayOf(tree, views, &heap),
        [&](const WayTest& test) -> const std::vector<double>& {
            return MeasuredChannel(views, test.channel, test.differences);
        },
        name, cls, label);
}

TreePicture DescribeDrawnTree(const DrawnTree& tree, const std::vector<int>& labels,
                              const std::vector<SeriesChannels>& series,
                              const std::string& train_name, std::vector<std::string>* notes,
                              const std::vector<int>* sample, const std::string& sample_name) {
    if (labels.size() != series.size()) {
        throw Error(1, "Error!! " + std::to_string(labels.size()) + " labels for " +
                           std::to_string(series.size()) + " series.\n");
    }
    // The series routed, by their index in series.
    std::vector<size_t> routed;
    // Without a sample each series is routed once; with one, once for each time it is drawn, and
    // it counts that often in the numbers shown.
    for (size_t k = 0; k < (sample == nullptr ? series.size() : sample->size()); k++) {
        const int i = sample == nullptr ? static_cast<int>(k) : (*sample)[k];
        if (i < 0 || static_cast<size_t>(i) >= series.size()) {
            throw Error(1, "Error!! The drawn tree's draws name series " + std::to_string(i + 1) +
                               " of " + std::to_string(series.size()) + ".\n");
        }
        routed.push_back(static_cast<size_t>(i));
    }
    const std::vector<DrawnNode>& nodes = tree.Nodes();
    if (nodes.empty()) throw Error(1, "Error!! The drawn tree has no nodes.\n");
    const std::vector<long long> ids = DrawnHeapIds(tree);
    // All nodes are checked before any routing, so a node too deep is refused even if no series
    // would reach it.
    for (size_t i = 0; i < ids.size(); i++) {
        if (ids[i] == 0) throw TooDeep(i);
    }

    // The classes: the labels of the series, ascending.
    TreePicture picture;
    picture.title = "a drawn tree of " + std::to_string(nodes.size()) + " nodes over " +
                    (sample == nullptr ? train_name : sample_name);
    // The set removes duplicates and sorts: the labels 5, -1, 5 give class 0 for "-1" and class 1
    // for "5".
    std::set<int> routed_labels;
    for (size_t i : routed)
        routed_labels.insert(labels[i]);
    std::map<int, int> class_of_label;
    for (int label : routed_labels) {
        class_of_label.emplace(label, static_cast<int>(picture.class_labels.size()));
        picture.class_labels.push_back(std::to_string(label));
    }
    const size_t k = picture.class_labels.size();
    // A series no draw is (a source) has no class among the picture's.
    std::vector<int> cls(labels.size(), -1);
    for (size_t i : routed)
        cls[i] = class_of_label.at(labels[i]);

    // Every series' way.
    std::vector<SeriesChannels> differences(series.size());
    std::map<long long, std::vector<Visit>> visits;
    std::map<long long, std::vector<int>> reached;
    // Computed for every series, not just the routed ones, since a test's source may be a series
    // that was not drawn.
    for (size_t i = 0; i < series.size(); i++)
        differences[i] = ChannelDifferences(series[i]);
    for (size_t i : routed) {
        const SeriesWay way = WayOf(tree, SeriesViews{&series[i], &differences[i]}, &ids);
        for (const WayTest& test : way.tests)
            visits[test.node].push_back({i, test.distance, test.start, test.near});
        std::vector<int>& counts = reached[way.end];
        // The first arrival at a node makes its row of zeros; later ones leave the counts as they
        // are.
        counts.resize(k, 0);
        counts[cls[i]]++;
    }

    for (size_t at = 0; at < nodes.size(); at++) {
        const DrawnNode& node = nodes[at];
        PictureNode drawn;
        drawn.id = ids[at];
        drawn.leaf = node.leaf;
        if (node.leaf) {
            drawn.label = std::to_string(node.label);
            const auto it = class_of_label.find(node.label);
            // A leaf may carry a label that no routed series has; it then gets class -1.
            drawn.cls = it == class_of_label.end() ? -1 : it->second;
            // A leaf no series reached gets an empty row here, which the resize fills with zeros.
            drawn.counts = reached[drawn.id];
            drawn.counts.resize(k, 0);
            for (int c : drawn.counts)
                drawn.reached += c;
            picture.nodes.push_back(drawn);
            continue;
        }
        const DrawnTest& t = node.test;
        const size_t source = static_cast<size_t>(t.source);
        auto measured = [&](size_t i) -> const std::vector<double>& {
            return Measured(t, SeriesViews{&series[i], &differences[i]});
        };
        // The range is checked before measured(source) reads the series, and the uses of source
        // below rely on it. DrawnFrom then catches a training file other than the one the tree was
        // grown from.
        if (t.source < 0 || source >= series.size() || !DrawnFrom(t, measured(source))) {
            throw Error(1, "Error!! The training series do not match the drawn tree at node " +
                               std::to_string(drawn.id) + ": its shapelet is no window of line " +
                               std::to_string(static_cast<long long>(t.source) + 1) + ".\n");
        }
        const std::vector<Visit>& here = visits[drawn.id];
        drawn.near_counts.assign(k, 0);
        drawn.far_counts.assign(k, 0);
        // Every visit comes from a routed series, so its class is never -1 and can serve as an
        // index.
        for (const Visit& v : here)
            (v.near ? drawn.near_counts : drawn.far_counts)[cls[v.series]]++;
        drawn.threshold = t.threshold;
        drawn.length = static_cast<int>(t.shapelet.size());
        drawn.position = t.start;
        drawn.dilation = t.dilation;
        drawn.occurrences = t.feature == DrawnFeature::kOccurrences;
        drawn.radius = t.radius;
        drawn.source = measured(source);
        // With a single channel there are no others to show. Otherwise they are taken in the
        // representation the test measures, differences or plain values.
        if (tree.ChannelCount() > 1) {
            drawn.channel = t.channel;
            const SeriesChannels& all = t.differences ? differences[source] : series[source];
            for (size_t c = 0; c < all.size(); c++) {
                if (c != static_cast<size_t>(t.channel)) drawn.other_channels.push_back(all[c]);
            }
        }
        // This is -1 when the source is not among the routed series.
        drawn.source_class = cls[source];
        drawn.source_name = std::string(t.differences ? "the differences of " : "") + "line " +
                            std::to_string(source + 1) + " of " + train_name;
        for (const Visit& v : here)
            drawn.series.push_back(
                {cls[v.series], v.feature, "line " + std::to_string(v.series + 1)});
        for (const Visit* v : Typical(here, source)) {
            PictureMatch match;
            match.values = measured(v->series);
            match.start = v->start;
            // For an occurrence test this is the count of windows within the radius, while start
            // still marks the nearest window.
            match.distance = v->feature;
            match.cls = cls[v->series];
            match.name = "line " + std::to_string(v->series + 1);
            drawn.matches.push_back(match);
        }
        // Every routed series passes the root, so its visits are the number routed. A root grown
        // from 100 draws but visited by 80 series gets the note; a root that is a leaf was dealt
        // with above and gets none.
        if (at == 0 && static_cast<long long>(here.size()) != node.series) {
            drawn.note = "The tree was grown from " + std::to_string(node.series) +
                         " draws of the training series; the picture routes each of the " +
                         std::to_string(here.size()) + " series once.";
            notes->push_back(drawn.note);
        }
        picture.nodes.push_back(drawn);
    }
    return picture;
}

}  // namespace kestrane
