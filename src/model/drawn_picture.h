// The picture and the explanations of a drawn tree, in the shapes the
// searched trees' use: the TreePicture description that RenderTreePicture
// draws (a dilated shapelet as its spaced points, an occurrence test with its
// radius and counts), and the way of a series through the tree, test by test.
//
// A drawn tree numbers its nodes 0, 1, ... breadth first; the picture and
// the ways number them as a heap: the root 1, the low child of node n 2n (the
// "near" side: distance or count at most the threshold), the high one 2n + 1.
#ifndef KESTRANE_MODEL_DRAWN_PICTURE_H
#define KESTRANE_MODEL_DRAWN_PICTURE_H

#include <string>
#include <vector>

#include "io/series_reader.h"
#include "model/drawn_tree.h"
#include "model/explain.h"
#include "model/tree_picture.h"

namespace kestrane {

// The deepest a drawn node is numbered as a heap (the picture draws no
// children below it).
constexpr int kDeepestDrawnNode = 60;

// The heap id of each node of tree, in node order; 0 for a node deeper than
// kDeepestDrawnNode.
std::vector<long long> DrawnHeapIds(const DrawnTree& tree);

// The way of a series through a drawn tree: at each test, its node's
// number (from 0, as the forest file numbers it), the channel, the start of
// the window nearest the shapelet in the test's representation (-1: the
// series has no window of the shapelet's span), the test's feature (the
// smallest distance, or the number of windows within the radius), the
// threshold, the side taken (near: the low one), and the shapelet's dilation
// and representation; then the leaf it ends at and its label. A tree of any
// depth explains.
SeriesWay ExplainSeries(const DrawnTree& tree, const SeriesChannels& series);

// The description of the picture of tree over the series it was grown on
// (labels as in the training file, series in file order: a test's source
// indexes them; train_name how the file is called in the picture). Routes
// every series through the tree: the class counts of each side of a test
// and the order line are of the series that reach it. A test's panel shows
// the channel of its source series in the test's representation (first
// differences x[t + 1] - x[t] where it takes them) with the shapelet's
// points; the best matches are the nearest windows of a typical series of
// each side. When the routed series are not as many as the draws the tree
// was grown from, the root gets a note, also added to notes. Throws Error
// when labels and series differ in number, the tree has no nodes or a node
// deeper than kDeepestDrawnNode, or a test's shapelet is not the
// z-normalised window of its source series at its start.
//
// With sample (series ids, repeats allowed: the draws the tree was grown
// from), the series routed are series[sample[k]], each as often as drawn,
// and the title calls them sample_name; sources still index series, named
// in train_name. Throws Error when an id is none of the series'.
TreePicture DescribeDrawnTree(const DrawnTree& tree, const std::vector<int>& labels,
                              const std::vector<SeriesChannels>& series,
                              const std::string& train_name, std::vector<std::string>* notes,
                              const std::vector<int>* sample = nullptr,
                              const std::string& sample_name = "");

// The way of series through tree as the picture draws it over its panels
// (each match in its test's channel and representation): name how the series
// is called, cls its class among the picture's classes (-1: none), label the
// text of the label it gets.
PictureWay DescribeDrawnWay(const DrawnTree& tree, const SeriesChannels& series,
                            const std::string& name, int cls, const std::string& label);

}  // namespace kestrane

#endif
