// A forest of shapelet trees: each grown by the trainer's own code on a
// bootstrap resample of the training series, some on the series' first
// differences, and the majority vote of them all.
//
// Everything that makes tree i (its seed, representation, length offset and
// resample) follows from the forest seed, i and the options alone (PlanTree),
// so that any front end that grows the trees one task each, in any order and
// on any number of threads, assembles the same forest.
#ifndef KESTRANE_MODEL_FOREST_H
#define KESTRANE_MODEL_FOREST_H

#include <deque>
#include <istream>
#include <string>
#include <vector>

#include "core/trainer.h"
#include "model/drawn_tree.h"
#include "model/tree_model.h"

namespace kestrane {

// How a tree sees a series: as it is (raw), as its first differences, or
// dilated: every dilation-th point from the phase-th on.
struct Representation {
    enum class Kind { kRaw, kDifferences, kDilation };
    Kind kind = Kind::kRaw;
    int dilation = 1;  // d, from 2 to kMaxDilation, for kDilation; 1 otherwise
    int phase = 0;     // p, from 0 to d - 1, for kDilation; 0 otherwise

    static const Representation kRaw;
    static const Representation kDifferences;
    // Dilation d phase p (not checked: ValidRepresentation says).
    static constexpr Representation Dilated(int d, int p) { return {Kind::kDilation, d, p}; }

    bool operator==(const Representation& o) const {
        return kind == o.kind && dilation == o.dilation && phase == o.phase;
    }
    bool operator!=(const Representation& o) const { return !(*this == o); }
};
inline constexpr Representation Representation::kRaw{};
inline constexpr Representation Representation::kDifferences{Representation::Kind::kDifferences, 1,
                                                             0};

// The largest dilation.
constexpr int kMaxDilation = 1000000;

// True for raw, differences, and dilation d phase p with 2 <= d <=
// kMaxDilation and 0 <= p < d.
bool ValidRepresentation(const Representation& representation);

// Its name, as the forest file and --representations write it: "raw",
// "differences", "dilation2-phase0" (d and p in decimal).
std::string RepresentationName(const Representation& representation);

// The representation of a name as RepresentationName writes it: false for
// anything else (another spelling, leading zeros, blanks, a dilation or
// phase out of range).
bool ParseRepresentation(const std::string& name, Representation* representation);

// The representations of a comma-separated list of names (at least one; no
// empty item); false when any item is no name.
bool ParseRepresentations(const std::string& list, std::vector<Representation>* representations);

// The series as a tree of that representation sees it: as it is; its n - 1
// successive differences x[t + 1] - x[t] (none for fewer than 2 points); or,
// at dilation d phase p, y[j] = x[p + d j] for j = 0 .. ceil((n - p) / d) - 1
// (none for n <= p).
std::vector<double> InRepresentation(const std::vector<double>& series,
                                     const Representation& representation);
// The same, channel by channel.
SeriesChannels InRepresentation(const SeriesChannels& series, const Representation& representation);

// Each representation of list, in order of first appearance, with the
// number of times it appears there.
std::vector<std::pair<Representation, int>> CountRepresentations(
    const std::vector<Representation>& list);

// The points of a series of length points in the representation.
size_t LengthIn(const Representation& representation, size_t points);

// A series in every representation asked of it, each made once: what the
// trees of a forest see of one series.
class SeenSeries {
  public:
    // series must outlive this.
    explicit SeenSeries(const SeriesChannels& series) : series_(series) {}
    const SeriesChannels& In(const Representation& representation);

  private:
    const SeriesChannels& series_;
    std::deque<std::pair<Representation, SeriesChannels>> made_;
};

// The most of any whole-number forest option (trees, step, rounds, top_k).
constexpr int kMaxForestOption = 1000000;

// How a forest's trees find their node tests: searched by the trainer's own
// code (the best shapelet of the lengths a tree searches), or drawn (the best
// of a few dilated shapelets drawn at random at each node).
enum class Search { kSearched, kDrawn };

// "searched" or "drawn", as the forest file and --search name them.
const char* SearchName(Search search);

struct ForestOptions {
    // The training problem, as for the trainer.
    int num_class = 0;
    int num_instance = 0;  // series read; also the draws of every resample
    int max_len = 0;
    int min_len = 0;
    // The forest.
    int trees = 200;
    int step = 5;  // tree lengths min_len + o, min_len + o + step, ..., o in 0 .. step - 1
    int rounds = 5;
    int top_k = 5;
    double differences = 0.5;  // the share of trees grown on first differences
    // When not empty, tree i is grown on representations[i mod size] (and
    // differences is not used).
    std::vector<Representation> representations;
    // The channels of the training series, and the share of them each tree
    // searches (drawn per tree; at least one): 1 searches them all.
    int channels = 1;
    double channel_share = 1;
    // The search of the trees' tests. Searched trees use step, rounds,
    // top_k and representations; drawn trees candidates and lengths, and
    // differences as the chance that a candidate is drawn from the first
    // differences.
    Search search = Search::kDrawn;
    int candidates = 20;
    std::vector<int> lengths = {7, 9, 11, 13};
};

// The trees of a forest when --trees does not say: 200 drawn, 50 searched.
int DefaultTrees(Search search);

// The most points of a drawn shapelet.
constexpr int kMaxDrawnLength = 1000000;

// The lengths of a comma-separated list of whole numbers from 2 to
// kMaxDrawnLength (at least one; no empty item); false for anything else.
bool ParseLengths(const std::string& list, std::vector<int>* lengths);

// The error text of an option outside its range: "Error!! --trees must be a
// whole number from 1 to 1000000." (a share: "a number from 0 to 1").
std::string ForestOptionText(const std::string& name);

// Throws the error of the first value of options out of its range: the
// options' texts (ForestOptionText; --representations for an invalid
// representation), then Number_of_Class, Number_of_Instance,
// Min_Length and Max_Length below 1, Max_Length < Min_Length.
void CheckForestOptions(const ForestOptions& options);

// True when tree index of a forest whose share of differences trees is share
// grows on differences: the trees are assigned in order, so that the first
// n trees hold floor(n * share) of them (0.5: raw, differences, raw, ...).
bool IsDifferencesTree(int index, double share);

// The representation of tree index: representations[index mod size], or
// without them differences or raw by IsDifferencesTree.
Representation TreeRepresentation(int index, const ForestOptions& options);

// The longest length a tree of that representation searches: Max_Length
// raw; otherwise the points a series of Max_Length points has in the
// representation (Max_Length - 1 on differences, ceil((Max_Length - p) / d)
// at dilation d phase p), but not below Min_Length.
int TreeMaxLength(const ForestOptions& options, const Representation& representation);

// What tree index of a forest is grown from.
struct TreePlan {
    int index = 0;
    int seed = 0;  // its resample, its offset and its masks
    Representation representation = Representation::kRaw;
    int offset = 0;   // its lengths start at min_len + offset
    int min_len = 0;  // the lengths it searches: min_len, min_len + step, ... up to max_len
    int max_len = 0;
    // num_instance draws with replacement from the series ids 0, 1, ...,
    // sorted ascending: the tree's training set, in this order.
    std::vector<int> sample;
    // The channels it searches, ascending; empty: every channel.
    std::vector<int> channels;
    Search search = Search::kSearched;  // a drawn tree: raw, offset 0, min_len as given
};

// The plan of tree index, from the forest seed, the index and the options
// alone. The tree's seed (0 to 2^31 - 1) comes from a splitmix64 stream keyed
// by the forest seed and the index; a stream seeded with the tree's seed
// gives its offset (0 to step - 1, no further than its longest length allows)
// and then its draws: the resample, then, where the series have several
// channels and a tree searches a share of them, round(share * channels) (at
// least 1) distinct channels. Its representation is TreeRepresentation's, its
// longest length TreeMaxLength's. Throws CheckForestOptions's errors.
TreePlan PlanTree(int forest_seed, int index, const ForestOptions& options);

// The words of the command line that the tree file of the tree of plan
// holds: "kestrane-forest-tree", its index, its representation and the
// trainer's arguments it is grown with.
std::vector<std::string> TreeCommand(const ForestOptions& options, const TreePlan& plan);

// Throws the bad-value error (code 15, line: the series, from 1) for the
// first series of which a first difference (in any channel) is of magnitude
// 1e154 or more, which a differences tree would refuse.
void CheckDifferences(const std::vector<SeriesChannels>& series);

// Grows the tree of plan: GrowTree, quiet and on one thread, on the series
// the plan draws (in its representation), with the options' step, rounds and
// top_k and the plan's seed and lengths, on every channel of the series.
// series and labels hold at least options.num_instance series. Throws
// GrowTree's errors.
GrownTree GrowForestTree(const std::vector<SeriesChannels>& series, const std::vector<int>& labels,
                         const ForestOptions& options, const TreePlan& plan);
GrownTree GrowForestTree(const std::vector<std::vector<double>>& series,
                         const std::vector<int>& labels, const ForestOptions& options,
                         const TreePlan& plan);

// The most one tree of options takes while it grows on a resample of
// series: its copies of the drawn series and the search of its shortest
// length, as though every window were a word of its own.
size_t ForestTreeBytes(const std::vector<SeriesChannels>& series, const ForestOptions& options);

// How many of want trees may grow at once on series within the memory
// budget (ForestTreeBytes each, beside the series); *note gets the warning
// that says so when that is fewer than want, and is emptied otherwise.
// Throws the budget's error when not even one fits.
int TreesTheBudgetHolds(const std::vector<SeriesChannels>& series, const ForestOptions& options,
                        size_t budget, int want, std::string* note);

// One tree of a forest: its plan's header and the tree.
struct ForestTree {
    int index = 0;
    int seed = 0;
    Representation representation = Representation::kRaw;
    int offset = 0;
    Search search = Search::kSearched;
    // Its text as the forest file holds it: a searched tree's tree file as
    // the trainer wrote it, its time line without the time (so that a forest
    // depends on its seed alone); a drawn tree's text.
    std::string text;
    ShapeletTree tree;  // a searched tree: text read back, so routes as the file routes
    DrawnTree drawn;    // a drawn tree

    // The label the tree gives a series, which it sees in its representation;
    // *shorter, when given, is set when the series met a shapelet longer than
    // it is (and so went to that node's far side).
    int Classify(const SeriesChannels& series, bool* shorter = nullptr) const;
    int Classify(const std::vector<double>& series, bool* shorter = nullptr) const;
};

// The forest tree of a grown tree and its plan.
ForestTree MakeForestTree(const TreePlan& plan, const GrownTree& grown);

// Grows the drawn tree of plan (GrowDrawnTree on the plan's draws and
// channels, with the options' candidates, lengths, differences and length
// range, from a stream keyed by the plan's seed). series and labels hold at
// least options.num_instance series.
ForestTree GrowDrawnForestTree(const std::vector<SeriesChannels>& series,
                               const std::vector<int>& labels, const ForestOptions& options,
                               const TreePlan& plan);
// The tree of plan, searched or drawn as its plan says.
ForestTree GrowPlannedTree(const std::vector<SeriesChannels>& series,
                           const std::vector<int>& labels, const ForestOptions& options,
                           const TreePlan& plan);
// The forest tree of plan from its text: a searched tree's grown text (as
// GrownTree::text) or a drawn tree's (as ForestTree::text). Throws when it
// does not read.
ForestTree ForestTreeOfText(const TreePlan& plan, const std::string& text);

// The labels of a training set's classes, in order of first appearance: the
// class ids of the forest, as the trainer numbers them.
std::vector<int> ClassesOf(const std::vector<int>& labels);
// The class id of a label among classes; -1 when it is none of them.
int ClassIdOf(const std::vector<int>& classes, int label);

class Forest {
  public:
    Forest() = default;
    // An empty forest of the given classes (labels in class-id order, at
    // least one), for the trees grown by command from seed.
    Forest(std::vector<int> classes, std::string command, int seed);

    // Appends a tree; its index must be the number of trees before it.
    void Add(ForestTree tree);

    const std::vector<int>& Classes() const { return classes_; }
    const std::string& Command() const { return command_; }
    int Seed() const { return seed_; }
    const std::vector<ForestTree>& Trees() const { return trees_; }

    // The votes per class id of the trees, each on the series in its own
    // representation; a tree whose label is none of the classes gives none.
    // *shorter as for ForestTree::Classify, over every tree.
    std::vector<int> Votes(const SeriesChannels& series, bool* shorter = nullptr) const;
    // The label with the most votes, the lowest class id on ties.
    int Classify(const SeriesChannels& series, bool* shorter = nullptr) const;
    // The votes as shares of the trees, per class id; *shorter as for
    // Votes.
    std::vector<double> VoteShares(const SeriesChannels& series, bool* shorter = nullptr) const;
    // The same for a series of one channel.
    std::vector<int> Votes(const std::vector<double>& series, bool* shorter = nullptr) const;
    int Classify(const std::vector<double>& series, bool* shorter = nullptr) const;
    std::vector<double> VoteShares(const std::vector<double>& series,
                                   bool* shorter = nullptr) const;
    // The channels of the series the trees were grown on (those of its first
    // tree; 1 for an empty forest).
    int ChannelCount() const;

    // The raw series the trees were grown on, from their exact values
    // blocks: the shortest and the longest length over all trees and the
    // most series any tree drew; all zero when a tree's file does not say.
    // A tree's lengths are taken back to the raw series' widest: a
    // differences tree's with the point its differences lose added back, a
    // dilation d phase p tree's length L from d (L - 1) + p + 1 (its
    // shortest; 0 for L = 0) to d L + p (its longest), the raw lengths that
    // give L.
    SeriesLengths TrainingLengths() const;

    // The version of the forest file Text writes: 1 when every tree is raw
    // or differences (the file as it was before dilated trees), else 2.
    int FileVersion() const;
    // The forest file's text.
    std::string Text() const;
    // Reads a forest file, strictly: on a malformed file returns false and
    // sets *line (from 1) and *expected to what that line should have held.
    bool Read(std::istream& in, int* line, std::string* expected);

  private:
    std::vector<int> classes_;
    std::string command_;
    int seed_ = 0;
    std::vector<ForestTree> trees_;
};

// The first line of every forest file starts so.
extern const char kForestFileTitle[];

// ---- The out-of-bag estimate ---------------------------------------------------

// Series a vote was counted for, and of those, the ones it got right.
struct OutOfBag {
    int correct = 0;
    int counted = 0;
};

// The vote of a series that the tree's resample drew.
constexpr int kInBag = -2;

// Per training series, the class id the tree gives it (-1: none of classes),
// or kInBag for the series its plan drew.
std::vector<int> OutOfBagVotes(const ForestTree& tree, const TreePlan& plan,
                               const std::vector<int>& classes,
                               const std::vector<SeriesChannels>& series);
// An estimate as the programs write it: "0.9500 (38/40)", "- (0/0)" when
// no series was counted.
std::string EstimateText(const OutOfBag& oob);
// One tree's estimate from its OutOfBagVotes and the true class ids.
OutOfBag TreeOutOfBag(const std::vector<int>& votes, const std::vector<int>& truth);
// The forest's: every series is judged by the majority vote (lowest class id
// on ties) of the trees that did not draw it; a series every tree drew is not
// counted. votes holds each tree's OutOfBagVotes.
OutOfBag ForestOutOfBag(const std::vector<std::vector<int>>& votes, const std::vector<int>& truth,
                        int classes);

}  // namespace kestrane

#endif
