// A shapelet tree read back from the tree file the trainer writes, and the
// classification of series with it.
#ifndef KESTRANE_MODEL_TREE_MODEL_H
#define KESTRANE_MODEL_TREE_MODEL_H

#include <cstddef>
#include <istream>
#include <map>
#include <string>
#include <vector>

#include "core/NN_ED.h"
#include "io/series_reader.h"
#include "util/errors.h"

namespace kestrane {

// Lines of a text, counted from 1, each without its line break and its
// trailing blanks and carriage returns.
class TextLines {
  public:
    explicit TextLines(std::istream& in) : in_(in) {}
    // False at the end of the text.
    bool next();
    const std::string& text() const { return text_; }
    int number() const { return number_; }

  private:
    std::istream& in_;
    std::string text_;
    int number_ = 0;
};

// How many series a tree was grown on, and the shortest and the longest of
// them (trailing NaN padding dropped); all zero when the file does not say.
struct SeriesLengths {
    size_t count = 0;
    size_t shortest = 0;
    size_t longest = 0;
};

// The tree file's rounded columns: thresholds with 4 decimals, shapelet
// values with 6, as the trainer writes them.
constexpr int kThresholdDecimals = 4;
constexpr int kValueDecimals = 6;
// value written with decimals decimals, as those columns write it, and read
// back.
double Rounded(double value, int decimals);

struct TreeNode {
    bool leaf = false;
    int label = 0;  // a leaf's label, as in the training file
    // An inner node's test: series at most dist_th away from ts go to 2n.
    // Both are the exact values where the file has them (ExactValues), else
    // its rounded columns.
    double dist_th = 0;
    int obj = 0;  // the source series among the node's own series, and the
    int pos = 0;  // start of the subsequence in it
    int len = 0;
    int channel = 0;               // the channel of a series the test measures, from 0
    std::vector<int> c_in, c_out;  // training series per class id, near / far
    std::vector<double> ts;
    PreparedQuery query;  // ts prepared once for the distance search
};

// The channels of a series as a tree's tests search them: each from its
// deviations where its offset would cancel the window statistics, else as it
// is; made ready the first time a test asks for it. A channel the series
// lacks is empty.
class SearchedChannels {
  public:
    SearchedChannels(const std::vector<double>* series, size_t count)
        : series_(series), count_(count), centered_(count), ready_(count, 0) {}
    const std::vector<double>& operator[](size_t c);

  private:
    const std::vector<double>* series_;
    size_t count_;
    std::vector<std::vector<double>> centered_;
    std::vector<char> ready_;
    const std::vector<double> none_;
};

class ShapeletTree {
  public:
    // Reads a tree file: one tree and nothing after it but empty lines. On a
    // malformed file returns false and sets *line (from 1) and *expected to
    // what that line should have held.
    bool Read(std::istream& in, int* line, std::string* expected);
    // Reads one tree from lines, up to and including its time line.
    bool Read(TextLines& lines, int* line, std::string* expected);

    // The label the tree gives a series. *shorter, when given, is set when the
    // series met a shapelet longer than itself on its way (it has no window of
    // that length, so it went to the node's far side).
    int Classify(const std::vector<double>& series, bool* shorter = nullptr) const;
    // The same for a series of channels: each test measures its own channel
    // (a channel the series lacks counts as empty, and goes far).
    int Classify(const SeriesChannels& series, bool* shorter = nullptr) const;

    // The training series per class id that decide the label of a series:
    // those of the side of the last inner node it is tested at (the leaf's
    // share of its parent), or, where no training series went that side, of
    // the whole node. Empty when the root was never split (or is a leaf).
    // *shorter as for Classify.
    std::vector<int> ReachedCounts(const std::vector<double>& series,
                                   bool* shorter = nullptr) const;
    std::vector<int> ReachedCounts(const SeriesChannels& series, bool* shorter = nullptr) const;

    // The way of a series from node 1: every inner node it is tested at, then
    // the leaf it reaches, or the id of the child without a row (no training
    // series went there) where it leaves the rows. Empty when the root was
    // never split. distances, when given, receives the distance at each inner
    // node of the way.
    std::vector<long long> Route(const std::vector<double>& series,
                                 std::vector<double>* distances = nullptr) const;
    std::vector<long long> Route(const SeriesChannels& series,
                                 std::vector<double>* distances = nullptr) const;
    // The label at the end of a way that Route gave.
    int LabelOfWay(const std::vector<long long>& way) const;
    // The channels of the series the tree was grown on: 1 for a file that
    // names none.
    int ChannelCount() const { return channels_; }

    // The labels of the class ids, in class-id order.
    const std::vector<int>& Labels() const { return real_labels_; }
    // The node rows by node id.
    const std::map<long long, TreeNode>& Nodes() const { return nodes_; }
    // The trainer's command line as the tree file gives it.
    const std::string& Command() const { return command_; }
    // True when the file holds the exact values block: every threshold and
    // shapelet value is the grown tree's own, so series route as they did in
    // training. Files of earlier versions have only the rounded columns.
    bool ExactValues() const { return exact_; }
    // The series the tree was grown on, as the exact values block gives
    // them; all zero without the block.
    const SeriesLengths& TrainingLengths() const { return training_; }

  private:
    void ReadHeader(TextLines& lines);
    std::vector<long long> ReadNodeRows(TextLines& lines);
    void ReadDataRows(TextLines& lines, const std::vector<long long>& inner);
    void ReadExactValues(TextLines& lines, const std::vector<long long>& inner);
    // Sets *shorter, when given, when an inner node of the way tests a
    // shapelet longer than its channel of the count channels of series.
    void NoteShorter(const std::vector<long long>& way, const std::vector<double>* series,
                     size_t count, bool* shorter) const;
    void ReadTrainingLengths(TextLines& lines);
    // After the training lengths: the channel count and each test's channel,
    // when the block holds them.
    void ReadChannels(TextLines& lines, const std::vector<long long>& inner);
    std::vector<long long> RouteOf(const std::vector<double>* series, size_t count,
                                   std::vector<double>* distances) const;
    int ClassifyOf(const std::vector<double>* series, size_t count, bool* shorter) const;
    std::vector<int> ReachedCountsOf(const std::vector<double>* series, size_t count,
                                     bool* shorter) const;

    std::vector<int> real_labels_;
    std::string command_;
    int tree_size_ = 0;
    std::map<long long, TreeNode> nodes_;
    bool exact_ = false;
    SeriesLengths training_;
    int channels_ = 1;
};

}  // namespace kestrane

#endif
