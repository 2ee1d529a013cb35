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
#ifndef KESTRANE_H
#define KESTRANE_H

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

#include "ClassShapelet.h"
#include "NN_ED.h"
#include "errors.h"
#include "numbers.h"
#include "series_reader.h"
#include "thread_state.h"

// ---- Type names ------------------------------------------------------------

typedef int SAX_word_type;  // 2 bits per symbol, first segment most significant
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

namespace kestrane {

// Per series, its deviations from its mean when its offset would cancel the
// window statistics (see OffsetCancels), else empty: the training set, and
// the node's working set in the order of Data.
inline thread_local Data_type Org_Centered;
inline thread_local Data_type Centered;

// Puts every run-state variable back to its start value (empty, 0).
void ResetRunState();
// The values by which series obj of the node is searched (word index and
// distance search): its deviations from its mean where Centered holds them,
// else its own values.
const std::vector<double>& SearchSeries(int obj);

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
    int classes = 0;    // ClassCount()
    int num_obj = 0;
    double class_entropy = 0;
    std::vector<uint64_t> class_bits;  // per class, the bit set of its series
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
// The node of this thread's run state.
NodeView CurrentNode();
// num_class, or 0 when it is negative: the length of every per-class table.
inline int ClassCount() {
    return num_class > 0 ? num_class : 0;
}
// The len values of series from pos.
std::vector<double> Subsequence(const std::vector<double>& series, int pos, int len);

// ---- Run control -------------------------------------------------------------

// Error codes of the trainer; ErrorText gives the text each prints.
enum ErrorCode {
    ERR_USAGE = 0,
    ERR_INPUT_NOT_FOUND = 1,
    ERR_TOO_MANY_CLASSES = 2,
    ERR_MEMORY = 3,
    ERR_MAX_BELOW_MIN = 5,
    ERR_STEP = 6,
    ERR_NUM_INSTANCE = 7,
    ERR_FEW_LINES = 8,
    ERR_NO_LABEL = 9,
    ERR_OUTPUT_FILE = 10,
    ERR_SEED = 11,
    ERR_LABEL_RANGE = 12,
    ERR_OUTPUT_WRITE = 13,
    ERR_NOT_A_NUMBER = 14,
    ERR_BAD_VALUE = 15,
    ERR_THREADS = 16,
    ERR_CANCELLED = 17,
};

// The text of an error code; line is the line of the training file that the
// error names, where it names one.
std::string ErrorText(int type, long long line = 0);
// Throws the kestrane::Error of a code.
[[noreturn]] void RaiseError(int type, long long line = 0);

// Run parameters of one training run.
struct RunParams {
    std::string train_file_name;
    int max_len = 0;
    int min_len = 0;
    int step = 0;
    int R = 10;
    int top_k = 10;
    double percent_mask = 0.25;
    std::string result_file_name = "tree.txt";
    std::string time_file_name = "time.txt";
    int seed = 0;
    double t0 = 0;
    int threads = 1;  // threads that search a node's lengths side by side
};

// Seed from KESTRANE_SEED (a whole decimal int) or the current time.
int ChooseSeed();
// Threads from KESTRANE_THREADS (a whole number from 1 up), else the
// machine's hardware threads.
int ChooseThreads();
// Elapsed (steady) time in milliseconds since the first reading.
double ClockMs();
// 2 to the power (ceil(log2 classes) + extra), 0 for classes below 1,
// saturated at the largest int.
int DepthFigure(int classes, int extra);

// Lengths up to this one are not searched.
constexpr int kMinSearchedLength = 4;
// The most symbols of a SAX word.
constexpr int kMaxSaxSymbols = 15;
// Progress dots of lengths that are multiples of this end a line.
constexpr int kDotsPerLine = 50;
// The progress dot of a searched length.
void PrintLengthDot(int len);
// Points per SAX symbol (w) and symbols per word (sax_len) of a length.
void SegmentShape(int subseq_len, int* w, int* sax_len);

// The whole trainer: parameters, header, training data, discovery loop,
// output files. Returns 0; a failure is thrown as a kestrane::Error (an
// allocation failure as the memory error).
int RunKestrane(int argc, char** argv);
// Searches and splits every node, then prints the summary; returns the run
// time in milliseconds from p.t0.
double DiscoveryLoop(const RunParams& p);
// A tree grown in-process, by GrowTree.
struct GrownTree {
    // The tree file's text, as the trainer writes it for the same series in
    // the same order, seed and numbers (its time line holds this run's time).
    std::string text;
    // The labels of the class ids, as the series were labelled.
    std::vector<int> labels;
    struct Node {
        long long id = 0;  // heap numbering: the root is 1, its children 2 and 3
        bool leaf = false;
        int label = 0;  // a leaf's label
        // An inner node's test: the len values of series source (its index
        // in the training set) from pos; series at most threshold away go
        // to 2 id, the others to 2 id + 1.
        int source = 0;
        int pos = 0;
        int len = 0;
        double threshold = 0;
        std::vector<int> near, far;  // training series per class id
        std::vector<double> values;
    };
    std::vector<Node> nodes;  // the nodes that received series, in ascending id
};

// Grows one tree on series labelled labels, with the trainer's rules and
// arithmetic, on the calling thread's own run state and generator (seeded
// with p.seed), so that several may grow side by side. command gives the
// words of the tree file's command lines. Progress goes to standard output
// unless quiet. A series' trailing NaN values are padding; any other NaN, an
// infinite or overflowing value, a label set larger than num_class, or bad
// numbers in p are thrown as the trainer's errors (line: the series, from 1).
GrownTree GrowTree(const std::vector<std::vector<double>>& series, const std::vector<int>& labels,
                   int num_class, const RunParams& p, const std::vector<std::string>& command,
                   bool quiet);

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
    // Appends a series of class cid.
    void Add(int cid, std::vector<double> values);
    // Sets the labels of the class ids and prints the relabelling table.
    void Finish();

  private:
    std::unordered_map<int, int> relabel_;  // label in the file -> class id
    std::vector<int> label_of_class_;
};

// ---- Candidate generation -------------------------------------------------------

// The SAX breakpoints of the four symbols.
constexpr double kSaxBreakpoints[3] = {-0.67, 0, 0.67};

// Ids 0, 1, ... for keys (never negative) in order of first appearance: open
// addressing over one flat array, kept from use to use.
class IdTable {
  public:
    // Empties the table for about keys keys.
    void Reset(size_t keys);
    // The id of key, a new one for a new key.
    int Id(int key) {
        const size_t mask = slots_.size() - 1;
        size_t h = Slot(key);
        while (slots_[h].key != -1 && slots_[h].key != key)
            h = (h + 1) & mask;
        if (slots_[h].key != -1) return slots_[h].id;
        slots_[h] = {key, count_++};
        // At most half full, so that a lookup stays a probe or two.
        if (2 * static_cast<size_t>(count_) > slots_.size()) Grow();
        return count_ - 1;
    }
    // The ids of keys[0 .. n - 1] into ids, as n calls of Id would give them.
    void Ids(const int* keys, size_t n, int* ids);
    // The id of key, -1 when it has none.
    int Find(int key) const;
    int count() const { return count_; }

  private:
    struct Entry {
        int key;  // -1 marks a free slot
        int id;
    };
    size_t Slot(int key) const {
        // The word's bits mixed before the top bits are taken: masked words
        // differ in few bits.
        uint64_t h = static_cast<uint32_t>(key);
        h ^= h >> 15;
        h *= 0x9E3779B97F4A7C15ull;
        return static_cast<size_t>(h >> (64 - bits_));
    }
    void Grow();
    std::vector<Entry> slots_;
    int bits_ = 4;
    int count_ = 0;
};

// The most 64-bit words of a bit set of series that a word index keeps per
// word; beyond it (nodes of more series) the series of a word are a list.
constexpr int kDenseBitWords = 4;

// The distinct SAX words of one length of the node, flat: word ids in order
// of first appearance, each word's first window (the candidate it stands
// for), the series that hold it, and every run of a word (a series' windows
// with that word one after another) in window order. The series of a word
// are a bit set (dense) while a bit set of the node's series takes at most
// kDenseBitWords words, else a list in ascending order: most words of a large
// node are held by one or two series.
struct WordIndex {
    int series = 0;     // series of the node
    int bit_words = 0;  // 64-bit words per bit set of series
    bool dense = true;
    std::vector<SAX_word_type> words;
    std::vector<int> first_obj, first_pos;
    std::vector<uint64_t> objects;  // dense: bit_words per word
    // Lists, after Finish: word w's series are series_ids[series_start[w]]
    // up to series_ids[series_start[w + 1]], each once, ascending.
    std::vector<int> series_start, series_ids;
    std::vector<int> mark_word, mark_obj;  // lists: the marks Finish reads
    std::vector<int> run_word, run_obj, run_pos;
    IdTable table;
    std::vector<SAX_word_type> window_word;             // scratch: one series' words by window
    std::vector<double> window_moments, window_points;  // scratch
    std::vector<int> run_start;                         // scratch

    // Empties the index for a node of series_count series; lists only when
    // allowed and the bit sets would be larger.
    void Reset(int series_count, size_t expected_words, bool allow_lists = true);
    // The id of word, entering it with its first window when it is new.
    int Enter(SAX_word_type word, int obj, int pos);
    // Marks series obj as holding word id.
    void Mark(int id, int obj) {
        if (dense) {
            objects[static_cast<size_t>(id) * bit_words + obj / 64] |= uint64_t{1} << (obj % 64);
        } else {
            mark_word.push_back(id);
            mark_obj.push_back(obj);
        }
    }
    // The runs of series obj in window order: run r of word[r] starts at
    // window pos[r]. Enters each new word with its first run and marks obj.
    void AddRuns(const SAX_word_type* word, const int* pos, int runs, int obj);
    // Makes the lists from the marks and runs (nothing to do for bit sets);
    // after the last AddRuns or Mark.
    void Finish();
};

// The word index of one length of the node's series (NodeView::Search), in
// the arithmetic of CreateSAXList; sum_buffer is scratch.
void BuildWordIndex(const NodeView& node, int subseq_len, int sax_len, int w, WordIndex* index,
                    std::vector<double>* sum_buffer);

// The arithmetic of the word index's SAX words: every kernel gives the words
// of CreateSAXWord; UseSaxWordKernel (for tests) picks one, false when the
// processor lacks it (kSse2 has no kernel of its own here).
bool UseSaxWordKernel(SearchKernel kernel);
// The entries of the segment arrays SaxWord reads: sax_len rounded up to
// four lanes at most; those from sax_len on are read and their symbols
// dropped, so they may hold anything.
constexpr int kSaxWordRead = 16;
// CreateSAXWord with the segment sizes as doubles, by the kernel in use;
// sum_segment and elm_segment hold kSaxWordRead entries.
SAX_word_type SaxWord(const double* sum_segment, const double* elm_segment, double mean, double std,
                      int sax_len);

// Positions masked per round: ceil(percent_mask * sax_len).
int MaskCount(double percent_mask, int sax_len);
// The R masks of one length, drawn as RandomProjection draws them.
void DrawMasks(int R, double percent_mask, int sax_len, std::vector<int>* masks);

// Scratch of the masking rounds: each word's group (masked word) and the
// union of the series of each group's words.
// ClassCollisions groups the words of a bucket of at most kCompareBucket
// words by comparing every masked form with every other, without a table.
constexpr int kCompareBucket = 64;

struct MaskWork {
    IdTable groups;
    std::vector<int> word_group;
    std::vector<int> masked;       // each word's masked form
    std::vector<uint64_t> unions;  // MaskRound's; ClassCollisions: kept words' series
    // ClassCollisions: the words in buckets that can share a group (order,
    // bucket_word, bucket_start; widest, the largest bucket; single, the
    // words alone in theirs), the rounds shared by position, a bucket's table
    // of masked forms (each slot's form and last position; each position's
    // previous one of its group; the slots of two or more), a round's groups
    // of two or more, and on bit sets the series ever collided by position; on lists
    // also class ids, own class counts, and the words of each shared group.
    std::vector<int> order, bucket_word, bucket_start, single, shared_rounds;
    int widest = 0;
    std::vector<int> slot_key, slot_last, previous, shared_slot, shared, shared_start;
    uint64_t equal[kCompareBucket];
    std::vector<uint64_t> ever;
    std::vector<int> label, group_start, cursor, union_start;
    std::vector<int> shared_word, share_start, shares, own;
    std::vector<long long> stamp, met;
    std::vector<uint64_t> group_bits;    // bit sets: a shared group's union
    std::vector<long long> group_class;  // and its class counts
};
// The comparison of masked forms in ClassCollisions: every kernel gives the
// same groups; UseMaskingKernel (for tests) picks one, false when the
// processor lacks it (kSse2 has no kernel of its own here).
bool UseMaskingKernel(SearchKernel kernel);
// One masking round over the index: the group of every word and the union
// of the series of each group's words.
void MaskRound(const WordIndex& index, int mask_word, MaskWork* work);

// Per word: per class, the rounds in which each series of the class collided
// with it, summed; and the series of the class that collided at least once.
// Entry e is the word word[e]'s; every word has one entry, in an order of
// ClassCollisions's choosing.
struct CollisionCounts {
    std::vector<int> word;
    std::vector<long long> rounds;    // entries x classes
    std::vector<long long> collided;  // entries x classes
};
// The collision counts of the masking rounds; class_bits holds per class the
// bit set of its series.
void ClassCollisions(const WordIndex& index, const std::vector<int>& masks,
                     const std::vector<uint64_t>& class_bits, int classes, MaskWork* work,
                     CollisionCounts* counts);

// The class-separation score of near and far counts per class.
double ScoreOfClassCounts(const double* c_in, const double* c_out, int classes);
// Every word's score from its collision counts, as CalScore gives it, in the
// counts' order of entries.
void ScoreWords(const WordIndex& index, const CollisionCounts& counts, int classes, int R,
                Score_List_type* scores);
// Orders the words to evaluate first: with top_k > 0 the |top_k| best-scored
// (ScoreListOrder), with top_k < 0 the |top_k| lowest words, at the front of
// the list in that order (the whole list sorted when whole_list). Returns how
// many are taken.
long long SelectCandidates(Score_List_type* list, int top_k, bool whole_list);
// Takes from the generator exactly the draws RandomProjection would take, for
// a length that no series of the node can hold.
void SkipMaskDraws(int R, double percent_mask, int sax_len);
// Total order of the score list: descending score, then ascending word.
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

// Makes the transform filter's tables of the current node's series (the
// longest of them longest points) and attaches them to node.
void AttachTransformTables(size_t longest, std::unique_ptr<Fft>* fft,
                           std::vector<SeriesSpectrum>* spectra, NodeView* node);

// Scratch of EvaluateCandidates, kept from length to length.
struct EvaluationWork {
    std::vector<PreparedQuery> queries;
    std::vector<QuerySpectrum> spectra;
    std::vector<double> mean_b, std_b;
    WindowTerms terms_a, terms_b;
    PairWork pair;
    std::vector<double> dist;  // candidates x series
    std::vector<double> mean, std;
    std::vector<SegmentQuery> segment_queries;
    SegmentTerms segments;
    Dist_List_type list;
    // The candidates still measured, and the gain bound's scratch.
    std::vector<char> alive;
    std::vector<int> known_count, unknown_count, left;
};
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
void EvaluateCandidates(const NodeView& node, int len, const std::vector<int>& q_obj,
                        const std::vector<int>& q_pos, EvaluationWork* work, Shapelet* bsf_sh,
                        const std::atomic<double>* floor = nullptr);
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

// The class id with the most series among the first classes counts, the
// lowest id on ties (so 0 when all are 0); -1 when there is no class.
int MajorityClass(const std::vector<int>& counts, int classes);
// True when node n has been split (its child slots hold nodes).
bool NodeIsSplit(int n);
// True when node n is written as an inner node: it holds series, is marked
// inner and was split.
bool WrittenAsInnerNode(int n);
// Majority class id of the training series listed for node n.
int NodeMajorityClass(int n);

}  // namespace kestrane

// ---- Run control -------------------------------------------------------------

// Prints the text of an error code and ends the process with status 1: the
// trainer's boundary, defined beside its main and called only there.
[[noreturn]] void error(int type, long long line = 0);
void printCommand(FILE* fo, int argc, char** argv);
void printTime(FILE* fo, double* time_arr, int len);

// ---- Training data -------------------------------------------------------------

void ReadTrainData(const char* filename);
// Reads num_obj series from in, as ReadTrainData reads its file.
void ReadTrainData(std::istream& in);

// ---- Candidate generation -------------------------------------------------------

SAX_word_type CreateSAXWord(const double* sum_segment, const int* elm_segment, double mean,
                            double std, int sax_len);
void CreateSAXList(int subseq_len, int sax_len, int w);
SAX_word_type CreateMaskWord(int num_mask, int word_len);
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

#endif
