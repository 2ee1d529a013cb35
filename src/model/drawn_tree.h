// Drawn trees: decision trees whose node tests are dilated shapelets drawn at
// random from the node's own series, many cheap candidates in place of one
// searched best.
//
// A test takes one channel of a series, raw or as its first differences, and
// a shapelet of l z-normalised values whose points stand d apart (its
// dilation). The series' windows of the same length and dilation,
// w_t = (y[t], y[t + d], ..., y[t + (l - 1) d]), are z-normalised and
// compared with the shapelet by their squared Euclidean distance. The test's
// feature is either the smallest of these distances or the number of windows
// within a radius of the shapelet; a series whose feature is at most the
// threshold goes to the node's low side, the others to its high side.
#ifndef KESTRANE_MODEL_DRAWN_TREE_H
#define KESTRANE_MODEL_DRAWN_TREE_H

#include <cstdint>
#include <string>
#include <vector>

#include "io/series_reader.h"
#include "model/tree_model.h"
#include "util/kernel_choice.h"

namespace kestrane {

// A series as a drawn test sees it: its channels raw and as their first
// differences (x[t + 1] - x[t]; none for a channel of fewer than 2 points).
struct SeriesViews {
    const SeriesChannels* raw = nullptr;
    const SeriesChannels* differences = nullptr;
};

// The first differences of every channel of a series.
SeriesChannels ChannelDifferences(const SeriesChannels& series);

// What a test on channel, raw or on its differences, measures of a series:
// that channel in that representation (none when the series lacks it).
const std::vector<double>& MeasuredChannel(const SeriesViews& series, int channel,
                                           bool differences);

// What a drawn test measures of a series.
enum class DrawnFeature {
    kDistance,     // the smallest distance of a window to the shapelet
    kOccurrences,  // the number of windows within the radius
};

struct DrawnTest {
    int channel = 0;
    bool differences = false;
    int dilation = 1;
    std::vector<double> shapelet;  // z-normalised; its length is the test's
    DrawnFeature feature = DrawnFeature::kDistance;
    double radius = 0;     // kOccurrences: a window within it counts
    double threshold = 0;  // feature at most this: the low side
    // Where the shapelet was drawn: the series (its index among the series
    // the tree was grown from) and the start of the window in its channel
    // and representation.
    int source = 0;
    int start = 0;

    // How many windows of length and dilation a series of size points has.
    size_t Windows(size_t size) const;
    // The test's feature of a series; a series with no window has distance
    // +infinity and no occurrence.
    double Feature(const SeriesViews& series) const;
};

// The distance of every window of values (length and dilation of the
// shapelet's, t = 0, 1, ...) to a z-normalised shapelet: the squared
// Euclidean distance of the window z-normalised (by its population standard
// deviation) to the shapelet; a flat window is all zeros z-normalised.
void DilatedDistances(const double* values, size_t size, const std::vector<double>& shapelet,
                      int dilation, std::vector<double>* out);

// The kernel DilatedDistances and DilatedFeatures use: the best the
// processor runs, or (for tests) another, which gives the same distances bit
// for bit; false when the processor lacks it.
bool UseDrawnDistanceKernel(SearchKernel kernel);

// The smallest of those distances (+infinity when there is no window), and
// how many are at most radius.
void DilatedFeatures(const double* values, size_t size, const std::vector<double>& shapelet,
                     int dilation, double radius, double* smallest, int* within);

struct DrawnNode {
    bool leaf = true;
    int label = 0;   // a leaf's label
    int series = 0;  // the training draws that reached the node
    DrawnTest test;  // a split's test
    int low = -1;    // a split's children, as node numbers
    int high = -1;
};

// How a drawn tree is grown.
struct DrawnOptions {
    int candidates = 20;                        // shapelets drawn per node
    std::vector<int> lengths = {7, 9, 11, 13};  // points of a shapelet, one drawn per candidate
    double differences = 0.5;                   // chance a candidate is drawn from differences
    int min_len = 1;                            // lengths raised to this
    int max_len = 1 << 30;                      // lengths, and the span (l - 1) d + 1, at most this
    std::vector<int> channels;                  // channels drawn from, ascending; empty: all
};

class DrawnTree {
  public:
    DrawnTree() = default;

    const std::vector<DrawnNode>& Nodes() const { return nodes_; }
    // The channels of the series it was grown on.
    int ChannelCount() const { return channels_; }
    const SeriesLengths& TrainingLengths() const { return lengths_; }

    // The node numbers a series passes, from the root to its leaf.
    std::vector<int> Route(const SeriesViews& series) const;
    // Its leaf's label; *shorter, when given, is set when a test on the way
    // found no window in the series (shorter, in the test's channel and
    // representation, than the shapelet's span), and left as it is otherwise.
    int Classify(const SeriesViews& series, bool* shorter = nullptr) const;
    int Classify(const SeriesChannels& series, bool* shorter = nullptr) const;

    // The tree's text, as a forest file holds it: a head line and a line per
    // node, every number in the shortest text that reads back the same.
    std::string Text() const;
    // Reads a tree from lines (the next line is its head); false on a
    // malformed tree, with *line and *expected set.
    bool Read(TextLines& lines, int* line, std::string* expected);

  private:
    friend DrawnTree GrowDrawnTree(const std::vector<SeriesChannels>&, const std::vector<int>&,
                                   const std::vector<int>&, const std::vector<int>&,
                                   const DrawnOptions&, uint64_t);
    std::vector<DrawnNode> nodes_;
    int channels_ = 1;
    SeriesLengths lengths_;
};

// Grows a drawn tree on the draws sample (series ids, repeats allowed) of
// series with their labels; classes holds the labels in class-id order (a
// leaf's label is its draws' most common, the lowest class id on ties). The
// draws come from a splitmix64 stream of seed. Leaves: a node whose draws are
// of one class or at most two, or where no candidate splits them with a
// positive information gain. Stops with the cancelled error when asked to.
DrawnTree GrowDrawnTree(const std::vector<SeriesChannels>& series, const std::vector<int>& labels,
                        const std::vector<int>& classes, const std::vector<int>& sample,
                        const DrawnOptions& options, uint64_t seed);

}  // namespace kestrane

#endif
