// The picture of a shapelet tree as one standalone SVG file: the tree with
// its counts and thresholds, and for every inner node its shapelet over the
// series it was cut from and the distances of the node's series on an order
// line. The input is a plain description, so that any front end that knows
// the tree and its training series (the tree file and the training file, or
// a fitted model in memory) can draw the same picture.
#ifndef KESTRANE_MODEL_TREE_PICTURE_H
#define KESTRANE_MODEL_TREE_PICTURE_H

#include <string>
#include <vector>

#include "io/series_reader.h"

namespace kestrane {

// One training series at an inner node: its class and its distance to the
// node's shapelet (1e20 or more: the series has no window of that length).
struct PictureSeries {
    int cls = 0;  // index into TreePicture::class_labels
    double distance = 0;
    std::string name;  // how the series is called in its tooltip, e.g. "line 4"
};

// A training series drawn under a test's panel with the shapelet's best match
// on it: its values (in the test's channel), the start of its nearest window
// (-1: it has no window of the shapelet's length) and its distance.
struct PictureMatch {
    std::vector<double> values;
    int start = -1;
    double distance = 0;
    int cls = 0;       // index into TreePicture::class_labels
    std::string name;  // e.g. "line 4"
};

struct PictureNode {
    long long id = 1;  // heap numbering: the root is 1, the children of n are 2n and 2n + 1
    bool leaf = false;

    // A leaf: the label it gives, its class (-1 when the label is no class
    // of the legend) and the training series that reach it, in all and per
    // class (empty when unknown; the leaf then shows no purity).
    std::string label;
    int cls = -1;
    long long reached = 0;
    std::vector<int> counts;

    // An inner node: the class counts of its near side (distance at most the
    // threshold) and its far side, its threshold, and the shapelet: length
    // values from position of the source series.
    std::vector<int> near_counts, far_counts;
    double threshold = 0;
    int length = 0;
    int position = 0;
    std::vector<double> source;
    // The spacing of the shapelet's points: it is source[position + j *
    // dilation] for j < length (1: contiguous), and so is every window
    // matched to it.
    int dilation = 1;
    // An occurrence test: a series' feature (its distance in series, matches
    // and the way) is the number of its windows within radius of the
    // shapelet, and the near side holds those with at most threshold of
    // them. Otherwise the feature is the distance of the nearest window.
    bool occurrences = false;
    double radius = 0;
    int source_class = -1;    // -1 when unknown
    std::string source_name;  // e.g. "line 4 of GunPoint_TRAIN"
    // In a tree of several channels: the channel the test measures (from 0;
    // -1 in a tree of one), and the source series' other channels, drawn
    // faintly behind it, in channel order.
    int channel = -1;
    std::vector<std::vector<double>> other_channels;
    std::vector<PictureSeries> series;
    // The best match on one series of the near side and one of the far side
    // (either may be missing), near first.
    std::vector<PictureMatch> matches;

    // Shown under the node's panel when not empty.
    std::string note;
};

// One series drawn along its way through the tree: the nodes it takes from
// the root (the last may be a child that is no node of the picture: no
// training series went there), and at each inner node of them, in the same
// order, the series in the test's channel with its nearest window.
struct PictureWay {
    std::string name;   // how the series is called, e.g. "series 3 of GunPoint_TEST"
    std::string label;  // the label the tree gives it
    int cls = -1;       // the class of that label, -1 when it is none of the legend's
    std::vector<long long> nodes;
    std::vector<PictureMatch> matches;  // their cls: the way's
};

struct TreePicture {
    std::string title;                      // e.g. the trainer's command line
    std::vector<std::string> class_labels;  // the label of each class, in class order
    std::vector<PictureNode> nodes;         // in any order
    // A series whose way is highlighted (the nodes and edges it takes, its
    // windows in the panels of its tests); none when its nodes are empty.
    PictureWay way;
};

// Most classes told apart by colour alone; further classes reuse the colours
// with another marker shape.
constexpr int kPaletteSize = 8;

// The colour of a class, from a palette that stays distinct under the common
// forms of colour blindness ("#0072B2", ...).
const char* ClassColour(int cls);

// At most one point per pixel column: values[0, n) drawn across columns
// pixel columns, value i in column i * columns / n. Where several values of
// [begin, end) share a column only the smallest and the largest of them are
// kept (in the order they come; the first of equal ones), so that spikes
// survive the thinning. Returns the indices of the kept values in ascending
// order; with n <= columns every index of [begin, end).
std::vector<int> ThinSeries(const std::vector<double>& values, int begin, int end, int columns);

// Classes are shown in the sorted order of their labels (as numbers when
// every label is one, else as text); returns the class indices in that order.
std::vector<int> ClassDisplayOrder(const std::vector<std::string>& labels);

// The best match of values[position, position + length) of source in series:
// the start of the window nearest to it in z-normalised Euclidean distance
// (the first of equal ones), -1 when series is shorter than length.
int BestMatchStart(const std::vector<double>& source, int position, int length,
                   const std::vector<double>& series);

// The SVG text of the picture. Throws Error when the description does not
// hold together: ids below 1 or twice, a class index outside class_labels,
// counts of the wrong number of classes, a dilation below 1, a shapelet or a
// match outside its source series, or values that are not finite; a way that
// does not start at the root, leaves its nodes' edges, or has no match for
// each inner node of it.
std::string RenderTreePicture(const TreePicture& picture);

class ShapeletTree;

// The description of the picture of tree over its training series (labels
// as in the training file, series in file order, train_name how the file is
// called in the picture). Routes every series through the tree and finds the
// source series of every shapelet: the node's obj-th routed series when its
// window at pos equals the shapelet (exactly, where the tree file holds its
// exact values; else to the data row's printed precision), else the first
// training series whose window at pos does. Every node whose routed
// class counts differ from its row gets a note, also added to notes. Throws
// Error "Error!! Train file  does not match the tree at node N." when a
// shapelet is found in no series, or a label is none of the tree's (node 1).
TreePicture DescribeTree(const ShapeletTree& tree, const std::vector<int>& labels,
                         const std::vector<std::vector<double>>& series,
                         const std::string& train_name, std::vector<std::string>* notes);
// The same over series of channels: a shapelet is looked for in the channel
// its test measures.
TreePicture DescribeTree(const ShapeletTree& tree, const std::vector<int>& labels,
                         const std::vector<SeriesChannels>& series, const std::string& train_name,
                         std::vector<std::string>* notes);

// Gives the classes the names of names (one per class, in class order), in
// the legend and on the leaves. Throws Error when the number differs.
void NameClasses(TreePicture* picture, const std::vector<std::string>& names);

// ---- What the other pictures draw alike -----------------------------------------------

// text fit for an SVG text or attribute value: every byte that starts no
// well-formed character, and every control character, as '?'; the
// characters XML reserves as entities.
std::string SvgText(const std::string& text);
// A coordinate to a tenth of a pixel, without a trailing ".0" (never "-0").
std::string SvgNumber(double v);
// A path element through values drawn over width pixels from left, between
// the heights top and top + height (its lowest value at the bottom), a point
// per pixel column at most (ThinSeries); attrs go into the element.
std::string SvgSeriesLine(const std::vector<double>& values, double left, double top, double width,
                          double height, const std::string& attrs);

// The picture file's default name: the tree file's with ".svg" in place of
// its extension.
std::string DefaultPicturePath(const std::string& tree_path);

}  // namespace kestrane

#endif
