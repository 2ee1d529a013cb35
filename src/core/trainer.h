// The trainer as other code calls it: the run parameters, a whole run of the
// trainer's command line, a tree grown in-process, the training file read as
// the trainer reads it, the error codes with their texts, and the version.
// The run state and the stages behind it are the trainer's own
// (core/Kestrane.h).
#ifndef KESTRANE_CORE_TRAINER_H
#define KESTRANE_CORE_TRAINER_H

#include <istream>
#include <string>
#include <vector>

#include "core/thread_state.h"
#include "io/series_reader.h"
#include "util/errors.h"

namespace kestrane {

// The version of the programs, the library and the Python package.
const char* Version();

// ---- Errors ------------------------------------------------------------------------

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
    ERR_OUTPUT_IS_INPUT = 18,
    ERR_MEMORY_SETTING = 19,
    ERR_MEMORY_BUDGET = 22,  // 20 and 21 are the archive reader's
    ERR_CHANNELS = 23,
};

// The text of an error code; line is the line of the training file that the
// error names, where it names one.
std::string ErrorText(int type, long long line = 0);
// Throws the kestrane::Error of a code.
[[noreturn]] void RaiseError(int type, long long line = 0);

// ---- Parameters --------------------------------------------------------------------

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
    int threads = 1;  // threads that search a node's lengths
    // The memory the search may take (kNoMemoryBudget: no bound); with less,
    // a node's lengths are searched fewer at once.
    size_t memory_budget = static_cast<size_t>(-1);
    // A length of at least team_windows windows is searched on a team of
    // threads when the node has more threads than lengths searched at once;
    // the lengths searched at once take at most about tables_at_once bytes
    // of tables together (by their bound for any data), beyond one length's.
    // A length's masking rounds go a chunk of about chunk_positions of its
    // words at a time (the chunks of a team side by side). None of the three
    // changes what the search finds.
    size_t team_windows = size_t{1} << 16;
    size_t tables_at_once = size_t{1} << 30;
    int chunk_positions = 1 << 15;
    // The channels a node's search covers, ascending, from 0; empty: every
    // channel.
    std::vector<int> channels;
    // A status line on standard error, rewritten in place before each node's
    // search ("node 5 (3 queued) · 12.1 s") and taken away at the end: for
    // a terminal.
    bool status_line = false;
};

// Seed from KESTRANE_SEED (a whole decimal int) or the current time.
int ChooseSeed();
// Threads from KESTRANE_THREADS (a whole number from 1 up), else the
// machine's hardware threads.
int ChooseThreads();

// Lengths up to this one are not searched.
constexpr int kMinSearchedLength = 4;

// ---- Runs --------------------------------------------------------------------------

// The whole trainer: parameters, header, training data, discovery loop,
// output files. Returns 0; a failure is thrown as a kestrane::Error (an
// allocation failure as the memory error).
int RunKestrane(int argc, char** argv);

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
        int channel = 0;  // the channel of the series the test is cut from and measured in
        int pos = 0;
        int len = 0;
        double threshold = 0;
        std::vector<int> near, far;  // training series per class id
        std::vector<double> values;
    };
    std::vector<Node> nodes;  // the nodes that received series, in ascending id
    // The fewest threads a node was searched on: fewer than asked for where
    // the memory budget held fewer.
    int threads = 0;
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
// The same on series of several channels: every series has as many as the
// first (else the error of a series of another number of channels), and the
// search covers them all.
GrownTree GrowTree(const std::vector<SeriesChannels>& series, const std::vector<int>& labels,
                   int num_class, const RunParams& p, const std::vector<std::string>& command,
                   bool quiet);

// The label of a leaf, as a class id: the one with the most series among the
// first classes counts, the lowest id on ties (so 0 when all are 0); -1 when
// there is no class.
int MajorityClass(const std::vector<int>& counts, int classes);

// The series of a training file with their labels.
struct TrainingSet {
    std::vector<std::vector<double>> series;
    std::vector<int> labels;
};

// Reads num_instance series from in as the trainer reads its training file
// (at most num_class labels), quietly, on the calling thread's run state,
// which it leaves empty. Throws the trainer's errors.
TrainingSet ReadTrainingSet(std::istream& in, int num_class, int num_instance);

}  // namespace kestrane

#endif
