// Why a tree or a forest gives a series its label: the way of the series
// through a tree, test by test (the window of the series nearest each
// shapelet, its distance, the threshold and the side taken), and for a forest
// each tree's vote with the test that decided it. Also the text of
// kestrane-classify's --explain file, and the way as a picture draws it.
#ifndef KESTRANE_MODEL_EXPLAIN_H
#define KESTRANE_MODEL_EXPLAIN_H

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "core/NN_ED.h"
#include "io/label_map.h"
#include "io/series_reader.h"
#include "model/forest.h"
#include "model/tree_model.h"
#include "model/tree_picture.h"

namespace kestrane {

// The window of a series nearest a prepared query: its start (the first of
// equal ones) and its z-normalised Euclidean distance, by the same
// arithmetic as NearestNeighborSearch, so the distance is the very value the
// search gives. start is -1 and the distance kNoMatchDistance when the series
// has no window of the query's length (or none nearer than that).
struct WindowMatch {
    int start = -1;
    double distance = kNoMatchDistance;
};
WindowMatch NearestWindow(const PreparedQuery& query, const std::vector<double>& series);

// One test of a series' way: the inner node, the channel it measures, the
// start of the series' window nearest its shapelet (-1: none of its length),
// the distance (ShapeletTree::Route's), the threshold and the side taken.
struct WayTest {
    long long node = 1;
    int channel = 0;
    int start = -1;
    double distance = 0;
    double threshold = 0;
    bool near = false;
    // A drawn tree's test (a searched tree's is contiguous, on the series as
    // it is, a distance): the spacing of the shapelet's points, whether start
    // counts in the channel's first differences, and whether distance holds
    // the number of windows within radius of the shapelet.
    int dilation = 1;
    bool differences = false;
    bool occurrences = false;
    double radius = 0;
};

// The way of a series through a tree: its tests from the root, then the node
// it ends at, a leaf, or a child that no training series reached (leaf
// false; it answers with the majority of its side), and the label it gets.
// A tree whose root was never split has no tests and ends at node 1, a leaf.
struct SeriesWay {
    std::vector<WayTest> tests;
    long long end = 1;
    bool leaf = true;
    int label = 0;
};

SeriesWay ExplainSeries(const ShapeletTree& tree, const SeriesChannels& series);

// One tree's vote on a series: the tree's index and representation and the
// way of the series (in that representation) through it, searched or drawn
// (drawn_picture.h's ExplainSeries: heap ids, each test's dilation and
// feature); its label is the vote, its last test the one that decided it.
struct TreeVote {
    int tree = 0;
    Representation representation = Representation::kRaw;
    SeriesWay way;
    bool drawn = false;  // a drawn tree (its representation raw)
};

std::vector<TreeVote> ExplainVotes(const Forest& forest, const SeriesChannels& series);

// The --explain file, tab-separated, a heading first. For a tree, one line
// per node of each series' way:
//   series node [channel] start distance threshold side label
// an inner node's side "near" or "far" and label "-"; the end's side "leaf"
// (or "empty": no training series went there), its start, distance and
// threshold "-", and its label the one the series gets. The channel column
// only for a tree of several channels. For a forest, one line per tree:
//   series tree representation node [channel] start distance threshold side
//   leaf vote
// with the deciding test (the tree's last inner node of the way; "-" in each
// of its columns when the tree has none), the node the way ends at and the
// tree's vote. series counts from 1 in file order; start "none" where the
// series has no window of the shapelet's length; numbers in their shortest
// exact text (a distance of 1e+20: no window); labels as names gives them.
// A forest that holds drawn trees (drawn) writes instead
//   series tree representation node [channel] of dilation start feature value
//   threshold radius side leaf vote
// its representation "drawn" for a drawn tree; of "raw" or "differences", what
// the test measures (start counts in it); dilation the shapelet's spacing;
// feature "distance" (value the smallest, inf with no window) or
// "occurrences" (value the windows within radius; radius "-" for a
// distance); a drawn tree's nodes numbered as the forest file numbers them.
bool HasDrawnTrees(const Forest& forest);
std::string ExplainHeading(bool forest, int channels, bool drawn = false);
std::string ExplainLines(size_t series, const SeriesWay& way, int channels, const LabelMap& names);
std::string ExplainLines(size_t series, const std::vector<TreeVote>& votes, int channels,
                         const LabelMap& names, bool drawn = false);

// The way of series through tree as the picture draws it over its panels:
// name how the series is called, cls its class among the picture's classes
// (-1: none), label the text of the label it gets.
PictureWay DescribeWay(const ShapeletTree& tree, const SeriesChannels& series,
                       const std::string& name, int cls, const std::string& label);
// The same of a way found already, measured(test) giving the values the
// test measured of the series (its channel, in the test's representation).
PictureWay DescribeWay(const SeriesWay& way,
                       const std::function<const std::vector<double>&(const WayTest&)>& measured,
                       const std::string& name, int cls, const std::string& label);

}  // namespace kestrane

#endif
