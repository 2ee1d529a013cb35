// Kestrane: a shapelet decision-tree trainer for time-series classification.
//
// All data of a run live in the process-wide run state declared here; the
// stages are plain functions that read and write it. Two spaces of object ids
// are in use: a training object id indexes Org_Data / Org_Label (the position
// of the series in the training file, what Node_Obj_List holds); a node object
// id indexes Data / Label (the position in the current node's working set,
// what every SAX, scoring and evaluation structure and Shapelet::obj use).
#ifndef KESTRANE_H
#define KESTRANE_H

#include <cstdio>
#include <fstream>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "ClassShapelet.h"
#include "series_reader.h"

// ---- Type names ------------------------------------------------------------

typedef int SAX_word_type;  // 2 bits per symbol, first segment most significant
typedef std::vector<std::vector<double> > Data_type;
typedef std::unordered_set<int> Obj_set_type;
typedef std::unordered_map<int, int> Obj_count_type;
typedef std::vector<std::pair<int, int> > SAX_id_type;  // (node object id, start)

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
typedef std::vector<std::vector<int> > Node_Obj_set_type;

// ---- Run state ---------------------------------------------------------------

extern int MIN_OBJ_SPLIT;
extern int num_class;
extern int num_obj;  // series to read; later the size of the current node
extern int subseq_len;
extern Data_type Org_Data;
extern Data_type Data;
// Per series, its deviations from its mean when its offset would cancel the
// window statistics (see OffsetCancels), else empty: the training set, and
// the node's working set in the order of Data.
extern Data_type Org_Centered;
extern Data_type Centered;
extern std::vector<int> Org_Label;
extern std::vector<int> Label;
extern std::vector<int> Org_Class_Freq;
extern std::vector<int> Class_Freq;
extern USAX_Map_type USAX_Map;
extern Score_List_type Score_List;
extern double class_entropy;
extern Node_Obj_set_type Node_Obj_List;
extern int node_id;
extern Classify_type Classify_list;
extern std::unordered_map<int, int> Real_Class_Label;
extern std::vector<Shapelet> Final_Sh;

// Puts every run-state variable back to its start value (empty, 0).
void ResetRunState();
// The values by which series obj of the node is searched (word index and
// distance search): its deviations from its mean where Centered holds them,
// else its own values.
const std::vector<double>& SearchSeries(int obj);

// ---- Run control -------------------------------------------------------------

// Error codes; each prints its fixed text on standard output and ends the
// process with exit status 1.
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
};

// The text that error(type, line) prints; line is the line of the training
// file that the error names, where it names one.
std::string ErrorText(int type, long long line = 0);
[[noreturn]] void error(int type, long long line = 0);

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
};

// Decimal integer as the command line reads it: leading blanks and a sign,
// digits up to the first other character, 0 without digits; saturates at the
// limits of int.
int ParseInt(const char* text);
// Seed from KESTRANE_SEED (a whole decimal int) or the current time.
int ChooseSeed();
// The process clock in milliseconds.
double ClockMs();
// 2 to the power (ceil(log2 classes) + extra), 0 for classes below 1,
// saturated at the largest int.
int DepthFigure(int classes, int extra);

// Lengths up to this one are not searched.
constexpr int kMinSearchedLength = 4;
// The progress dot of a searched length; a line break after multiples of 50.
void PrintLengthDot(int len);
// Points per SAX symbol (w) and symbols per word (sax_len) of a length.
void SegmentShape(int subseq_len, int* w, int* sax_len);
// The whole program: parameters, header, training data, discovery loop.
int RunKestrane(int argc, char** argv);
// Searches and splits every node, then writes the summary and both files.
void DiscoveryLoop(const RunParams& p, int argc, char** argv);
// Writes the tree file and appends to the time file, all or nothing.
void WriteOutputFiles(const RunParams& p, int argc, char** argv, double run_ms);
void printCommand(FILE* fo, int argc, char** argv);
void printTime(FILE* fo, double* time_arr, int len);

// ---- Training data -------------------------------------------------------------

void ReadTrainData(const char* filename);

// ---- Candidate generation -------------------------------------------------------

SAX_word_type CreateSAXWord(const double* sum_segment, const int* elm_segment, double mean,
                            double std, int sax_len);
void CreateSAXList(int subseq_len, int sax_len, int w);
SAX_word_type CreateMaskWord(int num_mask, int word_len);
// Positions masked per round: ceil(percent_mask * sax_len).
int MaskCount(double percent_mask, int sax_len);
void RandomProjection(int R, double percent_mask, int sax_len);
// Takes from the generator exactly the draws RandomProjection would take, for
// a length that no series of the node can hold.
void SkipMaskDraws(int R, double percent_mask, int sax_len);
double CalScoreFromObjCount(std::vector<double> c_in, std::vector<double> c_out);
double CalScore(const USAX_elm_type& usax, int R);
void ScoreAllSAX(int R);
int sortScore(const Pair_score_type& a, const Pair_score_type& b);
// Total order of the score list: descending score, then ascending word.
bool ScoreListOrder(const Pair_score_type& a, const Pair_score_type& b);

// ---- Candidate evaluation --------------------------------------------------------

double EntropyArray(const std::vector<int>& A, int total);
double CalInfoGain2(const std::vector<int>& c_in, const std::vector<int>& c_out, int total_c_in,
                    int total_c_out);
// Judges every split point of a candidate's distance list (sorted, one entry
// per series of the node) and keeps in bsf_sh whatever ranks above it.
void ScanSplitPoints(const Dist_List_type& Dist, int q_obj, int q_pos, Shapelet* bsf_sh);
Shapelet FindBestSAX(int top_k);
int sortDist(const Pair_dist_type& a, const Pair_dist_type& b);
// Total order of the distance list: ascending distance, then ascending id.
bool DistListOrder(const Pair_dist_type& a, const Pair_dist_type& b);

// ---- Subsequence distance search ----------------------------------------------------

// A series whose mean exceeds this many standard deviations is searched as
// its deviations from the mean: with such an offset the running window
// statistics E[x^2] - mean^2 would cancel to noise.
constexpr double kOffsetRatio = 1000;
// True when the offset of s would cancel its window statistics: its mean (the
// mean first, then the mean of squared deviations) is more than kOffsetRatio
// standard deviations from 0, and the deviation is not 0. *mean is then set.
bool OffsetCancels(const std::vector<double>& s, double* mean);
// s less its mean when OffsetCancels(s), else an empty vector.
std::vector<double> CenteredCopy(const std::vector<double>& s);

struct Index {
    double value;
    int index;
};

// Smallest z-normalised Euclidean distance between query and any window of
// data of the query's length; 1e20 when there is none. With obj_id 0 the
// query is first normalised and reordered into Q and order (m entries each,
// owned by the caller); other ids reuse them.
double NearestNeighborSearch(const std::vector<double>& query, const std::vector<double>& data,
                             int obj_id, double* Q, int* order);
double distance(const double* Q, const int* order, const double* T, int j, int m, double mean,
                double std, double best_so_far);
int comp(const Index& a, const Index& b);

// ---- Decision tree ------------------------------------------------------------------

void SetCurData(int node_id);
void SetNextNodeObj(unsigned node_id, Shapelet sh);
// True when node n has been split (its child slots hold nodes).
bool NodeIsSplit(int n);
// Majority class id of the training series listed for node n (lowest id on ties).
int NodeMajorityClass(int n);
void printTree(FILE* fo, int argc, char** argv, int seed);
void printNodeSetList();

#endif
