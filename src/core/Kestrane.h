// Kestrane: a shapelet decision-tree trainer for time-series classification.
//
// All data of a run live in the process-wide run state declared here; the
// stages are plain functions that read and write it. Two spaces of object ids
// are in use: a training object id indexes Org_Data / Org_Label (the position
// of the series in the training file, what Node_Obj_List holds); a node object
// id indexes Data / Label (the position in the current node's working set,
// what every SAX, scoring and evaluation structure and Shapelet::obj use).
//
// The stages report failures by throwing kestrane::Error; only a program's
// main prints them (error) and ends the process.
//
// This header is the trainer's own: code outside the trainer's stages calls
// the trainer through core/trainer.h.
#ifndef KESTRANE_CORE_KESTRANE_H
#define KESTRANE_CORE_KESTRANE_H

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <istream>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/ClassShapelet.h"
#include "core/NN_ED.h"
#include "core/masking.h"
#include "core/thread_state.h"
#include "core/trainer.h"
#include "core/word_index.h"
#include "io/series_reader.h"
#include "util/errors.h"
#include "util/numbers.h"
#include "util/thread_team.h"

namespace kestrane {

// ---- Type names ------------------------------------------------------------

typedef std::vector<std::vector<double>> Data_type;
typedef std::unordered_set<int> Obj_set_type;
typedef std::unordered_map<int, int> Obj_count_type;
typedef std::vector<std::pair<int, int>> SAX_id_type;  // (node object id, start)

// One distinct SAX word of the current node and length.
struct USAX_elm_type {
    Obj_set_type obj_set;      // objects with at least one window of this word
    SAX_id_type sax_id;        // occurrences, ordered by object, then start
    Obj_count_type obj_count;  // object -> rounds in which it collided with the word
};

typedef std::unordered_map<int, USAX_elm_type> USAX_Map_type;
typedef std::unordered_map<int, Obj_set_type> Hash_Mark_type;
typedef std::pair<int, double> Pair_score_type;  // (SAX word, score)
typedef std::vector<Pair_score_type> Score_List_type;
typedef std::pair<int, double> Pair_dist_type;  // (node object id, distance)
typedef std::vector<Pair_dist_type> Dist_List_type;
typedef std::vector<int> Obj_list_type;
typedef std::vector<int> Classify_type;
typedef std::vector<std::vector<int>> Node_Obj_set_type;

// ---- Run state ---------------------------------------------------------------

// Each thread has a run state of its own, so that trees can grow side by side
// (a forest, a program that embeds the trainer); a run keeps to one thread,
// but for the searches of a node's lengths, which read it and write nothing.

inline thread_local int MIN_OBJ_SPLIT = 0;
inline thread_local int num_class = 0;
inline thread_local int num_obj = 0;  // series to read; later the size of the current node
inline thread_local int subseq_len = 0;
inline thread_local Data_type Org_Data;
inline thread_local Data_type Data;
inline thread_local std::vector<int> Org_Label;
inline thread_local std::vector<int> Label;
inline thread_local std::vector<int> Org_Class_Freq;
inline thread_local std::vector<int> Class_Freq;
inline thread_local USAX_Map_type USAX_Map;
inline thread_local Score_List_type Score_List;
inline thread_local double class_entropy = 0;
inline thread_local Node_Obj_set_type Node_Obj_List;
inline thread_local int node_id = 0;
inline thread_local Classify_type Classify_list;
inline thread_local std::unordered_map<int, int> Real_Class_Label;
inline thread_local std::vector<Shapelet> Final_Sh;

// Per series, its deviations from its mean when its offset would cancel the
// window statistics (see OffsetCancels), else empty: the training set, and
// the node's working set in the order of Data.
inline thread_local Data_type Org_Centered;
inline thread_local Data_type Centered;

// A training set of several channels: Org_Data holds the first channel of
// every series, Org_Extra[c - 1] channel c (with Org_Extra_Centered as
// Org_Centered); Extra and Extra_Centered the node's, in the order of Data.
// Empty for a set of one channel.
inline thread_local std::vector<Data_type> Org_Extra;
inline thread_local std::vector<Data_type> Org_Extra_Centered;
inline thread_local std::vector<Data_type> Extra;
inline thread_local std::vector<Data_type> Extra_Centered;
// The channels of the training set (1 for a set of one channel).
inline int ChannelCount() {
    return 1 + static_cast<int>(Org_Extra.size());
}
// Channel c of the training set, and of the node's working set.
inline const Data_type& OrgChannel(int c) {
    return c == 0 ? Org_Data : Org_Extra[static_cast<size_t>(c) - 1];
}
inline const Data_type& NodeChannel(int c) {
    return c == 0 ? Data : Extra[static_cast<size_t>(c) - 1];
}
inline const Data_type& NodeChannelCentered(int c) {
    return c == 0 ? Centered : Extra_Centered[static_cast<size_t>(c) - 1];
}

// Puts every run-state variable back to its start value (empty, 0).
void ResetRunState();
// Starts a run on this thread's run state, empty and with progress quiet or
// not; puts the run state back to empty and progress back on, however the
// run ends.
class RunStateGuard {
  public:
    explicit RunStateGuard(bool quiet) {
        ResetRunState();
        SetProgressQuiet(quiet);
    }
    ~RunStateGuard() {
        ResetRunState();
        SetProgressQuiet(false);
    }
    RunStateGuard(const RunStateGuard&) = delete;
    RunStateGuard& operator=(const RunStateGuard&) = delete;
};
// The values by which series obj of the node is searched (word index and
// distance search): its deviations from its mean where Centered holds them,
// else its own values; in channel c of the node.
const std::vector<double>& SearchSeries(int obj);
const std::vector<double>& SearchSeries(int channel, int obj);

struct GainBoundTables;

// The node being searched, as the searches of its lengths read it, on any
// thread: the run state of the thread that grows the tree, which does not
// change while they run.
struct NodeView {
    const Data_type* data = nullptr;
    const Data_type* centered = nullptr;
    const std::vector<int>* label = nullptr;
    const std::vector<int>* class_freq = nullptr;
    int num_class = 0;  // as the run gives it
    int classes = 0;    // the width of class_freq, at most ClassCount()
    // The class ids the node's series hold are below this (at most classes):
    // the width of the search's tables by class, which grow with the labels
    // found, not with the classes asked for.
    int labels = 0;
    int num_obj = 0;
    double class_entropy = 0;
    std::vector<uint64_t> class_bits;  // per class below labels, the bit set of its series
    // The transform filter's tables of the node's series (SearchSeries), when
    // its lengths reach kTransformFrom; null otherwise.
    const Fft* fft = nullptr;
    const std::vector<SeriesSpectrum>* spectra = nullptr;
    long long longest = 0;  // the longest series of the node
    // The gain bound's tables of the node (PrepareGainBound), when it
    // applies; null otherwise, and no candidate is dropped.
    const GainBoundTables* bound = nullptr;

    // As SearchSeries.
    const std::vector<double>& Search(int obj) const;
};
// The node of this thread's run state, in its first channel or in channel
// c.
NodeView CurrentNode();
NodeView CurrentNode(int channel);
// num_class, or 0 when it is negative: the length of every per-class table.
inline int ClassCount() {
    return num_class > 0 ? num_class : 0;
}
// The len values of series from pos.
std::vector<double> Subsequence(const std::vector<double>& series, int pos, int len);

// ---- Run control -------------------------------------------------------------

// Elapsed (steady) time in milliseconds since the first reading.
double ClockMs();
// 2 to the power (ceil(log2 classes) + extra), 0 for classes below 1,
// saturated at the largest int.
int DepthFigure(int classes, int extra);

// The most symbols of a SAX word.
constexpr int kMaxSaxSymbols = 15;
// Progress dots of lengths that are multiples of this end a line.
constexpr int kDotsPerLine = 50;
// The progress dot of a searched length.
void PrintLengthDot(int len);
// Points per SAX symbol (w) and symbols per word (sax_len) of a length.
void SegmentShape(int subseq_len, int* w, int* sax_len);

// Searches and splits every node, then prints the summary; returns the run
// time in milliseconds from p.t0, and the fewest threads a node was searched
// on in fewest_threads when given.
double DiscoveryLoop(const RunParams& p, int* fewest_threads = nullptr);
// Writes the tree file and appends to the time file, all or nothing.
void WriteOutputFiles(const RunParams& p, int argc, char** argv, double run_ms);

// ---- Training data -------------------------------------------------------------

// Fills the training set of the run state series by series, as the training
// file's reader does: labels get class ids in order of first appearance.
class TrainingSetBuilder {
  public:
    // Empties the class counts; num_class must be set.
    TrainingSetBuilder();
    // The class id of a label, a new one for a new label; the error of too
    // many classes when there is no id left.
    int ClassOf(int label);
    // Appends a series of class cid, of one channel or of channels (every
    // series of a set has as many).
    void Add(int cid, std::vector<double> values);
    void Add(int cid, std::vector<std::vector<double>> channels);
    // Sets the labels of the class ids and prints the relabelling table.
    void Finish();

  private:
    std::unordered_map<int, int> relabel_;  // label in the file -> class id
    std::vector<int> label_of_class_;
};

// ---- Candidate scoring -------------------------------------------------------------

// The class-separation score of near and far counts per class.
double ScoreOfClassCounts(const double* c_in, const double* c_out, int classes);
// Every word's score from its collision counts, as CalScore gives it, in the
// counts' order of entries.
void ScoreWords(const WordIndex& index, const CollisionCounts& counts, int classes, int R,
                Score_List_type* scores);
// ClassCollisions, ScoreWords and SelectCandidates at once, holding neither
// the counts nor the scores: each word's counts are made, scored and let go,
// and only the words SelectCandidates would take for top_k are kept, in its
// order, in chosen. labels as the classes of ClassCollisions, classes and R
// as for ScoreWords. The words' counts are made on the members of team (one
// thread without it), which changes nothing chosen.
void ScoreCollisions(const WordIndex& index, const std::vector<int>& masks,
                     const std::vector<uint64_t>& class_bits, int labels, int classes, int R,
                     int top_k, MaskWork* work, Score_List_type* chosen,
                     const ThreadTeam* team = nullptr);
// Orders the words to evaluate first: with top_k > 0 the |top_k| best-scored
// (ScoreListOrder), with top_k < 0 the |top_k| lowest words, at the front of
// the list in that order (the whole list sorted when whole_list). Returns how
// many are taken.
long long SelectCandidates(Score_List_type* list, int top_k, bool whole_list);
// SelectCandidates word by word, holding only the words it takes: offer
// every word's score, then take those it would put at the front of the
// list, in its order.
class CandidateChoice {
  public:
    explicit CandidateChoice(int top_k, Score_List_type* chosen);
    void Offer(const Pair_score_type& word) {
        if (wanted_ == 0) return;
        if (static_cast<long long>(chosen_->size()) < wanted_) {
            chosen_->push_back(word);
            std::push_heap(chosen_->begin(), chosen_->end(), before_);
        } else if (before_(word, chosen_->front())) {
            std::pop_heap(chosen_->begin(), chosen_->end(), before_);
            chosen_->back() = word;
            std::push_heap(chosen_->begin(), chosen_->end(), before_);
        }
    }
    // The words taken, in the order SelectCandidates gives them.
    void Finish() { std::sort_heap(chosen_->begin(), chosen_->end(), before_); }

  private:
    long long wanted_;
    bool (*before_)(const Pair_score_type&, const Pair_score_type&);
    Score_List_type* chosen_;
};
bool ScoreListOrder(const Pair_score_type& a, const Pair_score_type& b);

// ---- Candidate evaluation --------------------------------------------------------

// The entropy of the first classes of size counts, as EntropyArray; and the
// information gain of a split of the node, as CalInfoGain2.
double Entropy(const int* A, int size, int total, int classes);
double InfoGain(const NodeView& node, const std::vector<int>& c_in, const std::vector<int>& c_out,
                int total_c_in, int total_c_out);
// Judges every split point of a candidate's distance list (sorted, one entry
// per series of the node) and keeps in bsf_sh whatever ranks above it.
void ScanSplitPoints(const NodeView& node, const Dist_List_type& Dist, int q_obj, int q_pos,
                     int len, Shapelet* bsf_sh);
// Candidates are measured through the transform filter from this query
// length on, where the exact search of a series' windows would cost more than
// the transforms (TransformPays).
constexpr int kTransformFrom = 32;
// True when the filter is the cheaper way for queries of len points over
// series of at most longest points and transforms of size fft_size: the
// exact search costs about len / 2 terms a window, the filter a transform of
// fft_size log2(fft_size) for every two series (measured on this code).
inline bool TransformPays(int len, long long longest, int fft_size, int log2_size) {
    const long long windows = longest - len + 1;
    return len >= kTransformFrom && windows > 0 &&
           static_cast<long long>(len) * windows >= 4LL * fft_size * log2_size;
}

// Makes the transform filter's tables of the current node's series in
// channel (the longest of them longest points) and attaches them to node.
void AttachTransformTables(size_t longest, std::unique_ptr<Fft>* fft,
                           std::vector<SeriesSpectrum>* spectra, NodeView* node, int channel = 0);

// Scratch of EvaluateCandidates, kept from length to length.
// What measuring one series (or a pair) takes of its own: its windows'
// statistics and terms.
struct SeriesScratch {
    std::vector<double> mean, std, mean_b, std_b;
    WindowTerms terms_a, terms_b;
    PairWork pair;
    SegmentTerms segments;
};
struct EvaluationWork {
    std::vector<PreparedQuery> queries;
    std::vector<QuerySpectrum> spectra;
    std::vector<SeriesScratch> scratch;  // one per member of the team that measures
    std::vector<double> dist;            // candidates x series
    std::vector<SegmentQuery> segment_queries;
    Dist_List_type list;
    // The candidates still measured, and the gain bound's scratch.
    std::vector<char> alive;
    std::vector<int> known_count, unknown_count, left;
};
// Lets go of the scratch of work that a series of millions of points made
// large.
void ReleaseLargeScratch(EvaluationWork* work);
// The gain bound's tables of one node, the same for all its lengths: the
// node's series in the order they are measured (the classes taking turns,
// so that the measured part soon holds every class and the bound bites) and
// x ln x from 0 to the node's series.
struct GainBoundTables {
    std::vector<int> order;
    std::vector<double> xlogx;
};
// Makes the tables of node; false when the bound does not apply (labels
// outside the classes, or class counts other than the node's).
bool PrepareGainBound(const NodeView& node, GainBoundTables* tables);
// x ln x for x from 0 to n (0 for 0).
void XLogXTable(int n, std::vector<double>* table);
// Measures each candidate (the window of length len at q_pos[c] of series
// q_obj[c]) against every series of the node and judges its split points in
// candidate order, keeping the best record in bsf_sh.
//
// floor, when given with the node's gain bound tables, holds the gain of a
// record that the node's search will compare the length's best with
// (another length's best, or -infinity). A candidate whose every split point
// is shown, part-way through, to have a gain below it is measured no further
// and not judged: it could not be the node's best, so the node's result is
// the same.
//
// The series are measured on the members of team (one thread without it),
// which changes nothing measured or chosen.
void EvaluateCandidates(const NodeView& node, int len, const std::vector<int>& q_obj,
                        const std::vector<int>& q_pos, EvaluationWork* work, Shapelet* bsf_sh,
                        const std::atomic<double>* floor = nullptr,
                        const ThreadTeam* team = nullptr);
// The largest gain any split point of a candidate can reach once the series
// known[0 .. k - 1] (sorted by DistListOrder) are measured: the others may
// fall anywhere. known_count holds the measured series per class,
// unknown_count the others; xlogx holds x ln x from 0 to the node's series.
// A bound in real numbers, from the computed terms; GainBoundMargin covers
// its rounding and that of the gains it bounds.
double GainBound(const NodeView& node, const Pair_dist_type* known, int k,
                 const std::vector<int>& known_count, const std::vector<int>& unknown_count,
                 const std::vector<double>& xlogx, std::vector<int>* left);
double GainBoundMargin(int series, int classes);
// Total order of the distance list: ascending distance, then ascending id.
bool DistListOrder(const Pair_dist_type& a, const Pair_dist_type& b);

// ---- Decision tree ------------------------------------------------------------------

// True when node n has been split (its child slots hold nodes).
bool NodeIsSplit(int n);
// True when node n is written as an inner node: it holds series, is marked
// inner and was split.
bool WrittenAsInnerNode(int n);
// Majority class id of the training series listed for node n.
int NodeMajorityClass(int n);

// ---- The stages on the run state's word map and score list; the output lines -----

// ---- Run control -------------------------------------------------------------

void printCommand(FILE* fo, int argc, char** argv);
void printTime(FILE* fo, double* time_arr, int len);

// ---- Training data -------------------------------------------------------------

void ReadTrainData(const char* filename);
// Reads num_obj series from in, as ReadTrainData reads its file.
void ReadTrainData(std::istream& in);

// ---- Candidate generation -------------------------------------------------------

void CreateSAXList(int subseq_len, int sax_len, int w);
void RandomProjection(int R, double percent_mask, int sax_len);
double CalScoreFromObjCount(std::vector<double> c_in, std::vector<double> c_out);
double CalScore(const USAX_elm_type& usax, int R);
void ScoreAllSAX(int R);
int sortScore(const Pair_score_type& a, const Pair_score_type& b);

// ---- Candidate evaluation --------------------------------------------------------

double EntropyArray(const std::vector<int>& A, int total);
double CalInfoGain2(const std::vector<int>& c_in, const std::vector<int>& c_out, int total_c_in,
                    int total_c_out);
Shapelet FindBestSAX(int top_k);
int sortDist(const Pair_dist_type& a, const Pair_dist_type& b);

// ---- Decision tree ------------------------------------------------------------------

void SetCurData(int node_id);
void SetNextNodeObj(unsigned node_id, Shapelet sh);
void printTree(FILE* fo, int argc, char** argv, int seed);
void printNodeSetList();

}  // namespace kestrane

#endif
