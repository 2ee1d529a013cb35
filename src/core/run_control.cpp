// Run control: the run state, the error texts, the entry with its
// parameters, and the discovery loop over tree nodes and subsequence lengths.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "core/Kestrane.h"
#include "core/memory.h"
#include "io/output_files.h"
#include "util/output_path.h"
#include "util/text.h"

namespace kestrane {

void ResetRunState() {
    MIN_OBJ_SPLIT = 0;
    num_class = 0;
    num_obj = 0;
    subseq_len = 0;
    Org_Data.clear();
    Data.clear();
    Org_Centered.clear();
    Centered.clear();
    Org_Extra.clear();
    Org_Extra_Centered.clear();
    Extra.clear();
    Extra_Centered.clear();
    Org_Label.clear();
    Label.clear();
    Org_Class_Freq.clear();
    Class_Freq.clear();
    USAX_Map.clear();
    Score_List.clear();
    class_entropy = 0;
    Node_Obj_List.clear();
    node_id = 0;
    Classify_list.clear();
    Real_Class_Label.clear();
    Final_Sh.clear();
}

namespace {

const std::vector<double>& SearchOf(const Data_type& data, const Data_type& centered, int obj) {
    const size_t i = static_cast<size_t>(obj);
    return i < centered.size() && !centered[i].empty() ? centered[i] : data[i];
}

}  // namespace

const std::vector<double>& SearchSeries(int obj) {
    return SearchOf(Data, Centered, obj);
}

const std::vector<double>& SearchSeries(int channel, int obj) {
    return SearchOf(NodeChannel(channel), NodeChannelCentered(channel), obj);
}

const std::vector<double>& NodeView::Search(int obj) const {
    return SearchOf(*data, *centered, obj);
}

NodeView CurrentNode() {
    return CurrentNode(0);
}

NodeView CurrentNode(int channel) {
    NodeView node;
    node.data = &NodeChannel(channel);
    node.centered = &NodeChannelCentered(channel);
    node.label = &Label;
    node.class_freq = &Class_Freq;
    node.num_class = num_class;
    node.classes = std::min(ClassCount(), static_cast<int>(Class_Freq.size()));
    node.num_obj = num_obj;
    node.class_entropy = class_entropy;
    const size_t series = Data.size();
    for (size_t i = 0; i < series && i < Label.size(); i++) {
        if (Label[i] >= node.labels && Label[i] < node.classes) node.labels = Label[i] + 1;
    }
    const size_t bit_words = (series + 63) / 64;
    node.class_bits.assign(static_cast<size_t>(node.labels) * bit_words, 0);
    for (size_t i = 0; i < series && i < Label.size(); i++) {
        const int c = Label[i];
        if (c >= 0 && c < node.labels) {
            node.class_bits[c * bit_words + i / 64] |= uint64_t{1} << (i % 64);
        }
    }
    return node;
}

std::vector<double> Subsequence(const std::vector<double>& series, int pos, int len) {
    return std::vector<double>(series.begin() + pos, series.begin() + pos + len);
}

// ---- Errors ----------------------------------------------------------------------

const char kUsageText[] =
    " Please check the input parameters.\n\n"
    " == Syntax ==\n"
    " kestrane.exe  Train_Data   Number_of_Class  Number_of_Instance  Max_Length  Min_Length  "
    "Step [R] [top_k] [output_tree_file] [output_time_file]\n\n"
    " == Examples ==\n"
    " kestrane.exe  ECG200_TRAIN  2  100  96  1  1  \n"
    " kestrane.exe  ECG200_TRAIN  2  100  96  1  1 10  \n"
    " kestrane.exe  ECG200_TRAIN  2  10   30  20 1 10  tree_ECG.txt  time_ECG.txt\n"
    "\n";

std::string ErrorText(int type, long long line) {
    switch (type) {
        case ERR_USAGE:
            return kUsageText;
        case ERR_INPUT_NOT_FOUND:
            return "Error!! Input file  not found.";
        case ERR_TOO_MANY_CLASSES:
            return "Error!! The input Dataset has more class than define. Please check.\n";
        case ERR_MEMORY:
            return "Error!! Memory can't be allocated!!!\n\n";
        case ERR_MAX_BELOW_MIN:
            return "Error!! Max_Length < Min_Length.\n";
        case ERR_STEP:
            return "Error!! Step must be at least 1.\n";
        case ERR_NUM_INSTANCE:
            return "Error!! Number_of_Instance must be at least 1.\n";
        case ERR_FEW_LINES:
            return "Error!! Input file  has fewer than Number_of_Instance series.\n";
        case ERR_NO_LABEL:
            return "Error!! Input file  has a line without a label.\n";
        case ERR_OUTPUT_FILE:
            return "Error!! Output file  can't be opened.\n";
        case ERR_SEED:
            return "Error!! KESTRANE_SEED must be an integer.\n";
        case ERR_LABEL_RANGE:
            return "Error!! Input file  has a label that is not an integer in range.\n";
        case ERR_OUTPUT_WRITE:
            return "Error!! Output file  can't be written.\n";
        case ERR_NOT_A_NUMBER:
            return "Error!! Input file  has a token that is not a number at line " +
                   std::to_string(line) + ".\n";
        case ERR_BAD_VALUE:
            return "Error!! Input file  has a missing or infinite value at line " +
                   std::to_string(line) + ".\n";
        case ERR_THREADS:
            return "Error!! KESTRANE_THREADS must be a whole number from 1 up.\n";
        case ERR_CANCELLED:
            return "Error!! The run was cancelled.\n";
        case ERR_OUTPUT_IS_INPUT:
            return "Error!! An output file is the training file.\n";
        case ERR_CHANNELS:
            return "Error!! Input file  has a series of another number of channels than the "
                   "first at line " +
                   std::to_string(line) + ".\n";
        case ERR_MEMORY_SETTING:
            return "Error!! KESTRANE_MEMORY must be a size such as 512M or 4G.\n";
        case ERR_MEMORY_BUDGET:
            return "Error!! The search needs more memory than the budget holds, even on one "
                   "thread.\n";
        default:
            return "Error!! Unknown error.\n";
    }
}

void RaiseError(int type, long long line) {
    throw Error(type, ErrorText(type, line), line);
}

// ---- Parameters --------------------------------------------------------------------

int ChooseSeed() {
    const char* env = std::getenv("KESTRANE_SEED");
    if (env == nullptr) return static_cast<int>(std::time(nullptr));
    long long v = 0;
    if (!ParseWholeNumber(env, INT_MIN, INT_MAX, &v)) RaiseError(ERR_SEED);
    return static_cast<int>(v);
}

int ChooseThreads() {
    const char* env = std::getenv("KESTRANE_THREADS");
    if (env == nullptr) {
        const unsigned hardware = std::thread::hardware_concurrency();
        return hardware == 0 ? 1 : static_cast<int>(std::min(hardware, 1024u));
    }
    long long v = 0;
    if (!ParseWholeNumber(env, 1, INT_MAX, &v)) RaiseError(ERR_THREADS);
    return static_cast<int>(v);
}

double ClockMs() {
    // Elapsed time: with threads, the process's CPU time says nothing of how
    // long a run took.
    using Clock = std::chrono::steady_clock;
    static const Clock::time_point start = Clock::now();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

int DepthFigure(int classes, int extra) {
    if (classes < 1) return 0;
    double d = std::ceil(std::log(static_cast<double>(classes)) / std::log(2.0));
    double v = std::pow(2.0, d + extra);
    if (!(v < 2147483648.0)) return INT_MAX;
    return static_cast<int>(v);
}

// ---- Entry -------------------------------------------------------------------------

namespace {

// The words of a command line as the output files write them: escaped, so
// that a name with a line break or another control character cannot break
// the file's lines.
class CommandWords {
  public:
    CommandWords(int argc, char** argv) {
        for (int i = 0; i < argc; i++)
            words_.push_back(Escaped(argv[i]));
        for (std::string& w : words_)
            argv_.push_back(&w[0]);
        argv_.push_back(nullptr);
    }
    char** argv() { return argv_.data(); }

  private:
    std::vector<std::string> words_;
    std::vector<char*> argv_;
};

// The tree file and the time file are never the training file.
void CheckNotTheTrainingFile(const RunParams& p) {
    if (SameFile(p.result_file_name, p.train_file_name) ||
        SameFile(p.time_file_name, p.train_file_name)) {
        RaiseError(ERR_OUTPUT_IS_INPUT);
    }
}

// Warns of arguments that can only be a mistake, without changing what they
// mean: a number that is not written as one (a file name where R or top_k
// belong, say), and rounds or candidates that leave the search nothing to do.
void WarnOfArguments(int argc, char** argv, const RunParams& p) {
    static const char* const kNames[] = {
        "Number_of_Class", "Number_of_Instance", "Max_Length", "Min_Length", "Step", "R", "top_k"};
    for (int i = 2; i < argc && i <= 8; i++) {
        long long value = 0;
        if (!ParseWholeNumber(argv[i], INT_MIN, INT_MAX, &value)) {
            Warning("%s \"%s\" is not a whole number; it is read as %d.\n", kNames[i - 2],
                    Escaped(argv[i]).c_str(), ParseInt(argv[i]));
        }
    }
    if (p.top_k == 0) {
        Warning("top_k is 0: no candidate is measured, so the tree will be empty.\n");
    }
    if (p.R <= 0) {
        Warning(
            "R is %d: no masking round is run, so every word scores 0 and the lowest SAX "
            "words are measured.\n",
            p.R);
    }
}

// Warns when Number_of_Class is above the labels the training file holds:
// the tree is grown for that many classes all the same.
void WarnOfUnusedClasses() {
    const long long labels =
        std::count_if(Org_Class_Freq.begin(), Org_Class_Freq.end(), [](int n) { return n > 0; });
    if (labels < num_class) {
        Warning(
            "Number_of_Class is %d, but the training file holds %lld labels; the tree is grown "
            "for %d classes.\n",
            num_class, labels, num_class);
    }
}

}  // namespace

static int RunKestraneUnguarded(int argc, char** argv) {
    // Every line of progress is written as soon as it is complete, so that a
    // run into a file can be followed and a killed run leaves what it did.
    setvbuf(stdout, nullptr, _IOLBF, 0);
    RunParams p;
    p.t0 = ClockMs();
    p.seed = ChooseSeed();
    p.threads = ChooseThreads();
    p.memory_budget = ChooseMemoryBudget();
    p.status_line = isatty(fileno(stderr)) == 1;
    std::srand(static_cast<unsigned>(p.seed));

    if (argc <= 6) RaiseError(ERR_USAGE);
    p.train_file_name = argv[1];
    num_class = ParseInt(argv[2]);
    num_obj = ParseInt(argv[3]);
    p.max_len = ParseInt(argv[4]);
    p.min_len = ParseInt(argv[5]);
    p.step = ParseInt(argv[6]);
    if (argc > 7) p.R = ParseInt(argv[7]);
    if (argc > 8) p.top_k = ParseInt(argv[8]);
    if (argc > 9) p.result_file_name = argv[9];
    if (argc > 10) p.time_file_name = argv[10];

    if (p.max_len < p.min_len) RaiseError(ERR_MAX_BELOW_MIN);
    if (p.step < 1) RaiseError(ERR_STEP);
    if (num_obj < 1) RaiseError(ERR_NUM_INSTANCE);
    // Checked again when the files are written; here it spares a run.
    if (SameFile(p.result_file_name, p.time_file_name)) RaiseError(ERR_OUTPUT_FILE);
    CheckNotTheTrainingFile(p);
    // An output that cannot be made is refused before the search, not after
    // it; nothing is created until the run has succeeded.
    if (!OutputPathProblem(p.result_file_name).empty() ||
        !OutputPathProblem(p.time_file_name, true).empty()) {
        RaiseError(ERR_OUTPUT_FILE);
    }
    WarnOfArguments(argc, argv, p);

    Progress("\nrand seed=%d\n", p.seed);
    Progress(
        "num_class=%d, num_obj=%d, R=%d, top_k=%d, percent_mask=%.2f, tree_depth=%d    "
        "tree_file=%s  time_file=%s\n\n",
        num_class, num_obj, p.R, p.top_k, p.percent_mask, DepthFigure(num_class, 4),
        Escaped(p.result_file_name).c_str(), Escaped(p.time_file_name).c_str());

    ReadTrainData(p.train_file_name.c_str());
    WarnOfUnusedClasses();
    const double run_ms = DiscoveryLoop(p);
    WriteOutputFiles(p, argc, argv, run_ms);
    return 0;
}

int RunKestrane(int argc, char** argv) {
    try {
        return RunKestraneUnguarded(argc, argv);
    } catch (const std::bad_alloc&) {
        RaiseError(ERR_MEMORY);
    }
}

// ---- Discovery loop ----------------------------------------------------------------

void SegmentShape(int subseq_len, int* w, int* sax_len) {
    *w = static_cast<int>(std::ceil(subseq_len / static_cast<double>(kMaxSaxSymbols)));
    *sax_len = static_cast<int>(std::ceil(static_cast<double>(subseq_len) / *w));
}

// The first searched length: min_len, or the first length of its sequence
// above kMinSearchedLength when min_len is not.
static long long FirstLength(const RunParams& p) {
    long long len = p.min_len;
    if (len <= kMinSearchedLength) {
        const long long steps = (kMinSearchedLength + 1 - len + p.step - 1) / p.step;
        len += steps * p.step;
    }
    return len;
}

void PrintLengthDot(int len) {
    Progress(".");
    if (len % kDotsPerLine == 0) Progress("\n");
}

namespace {

// The lengths drawn and searched at a time: their masks are all held at
// once.
constexpr size_t kLengthBatch = 1024;

// The working tables of one length's search, kept by a thread from length to
// length, and the team its loops run on.
struct LengthWork {
    ThreadTeam team;
    WordIndex index;
    std::vector<double> sums;
    MaskWork mask;
    Score_List_type scores;
    std::vector<int> q_obj, q_pos;
    EvaluationWork eval;
};

// One length of the node: its masks, drawn in length order before the
// search; its best record and the time of each stage.
struct LengthTask {
    int channel = 0;
    int len = 0;
    bool searched = false;
    std::vector<int> masks;
    Shapelet best;
    double times[4] = {0, 0, 0, 0};
};

// Searches one length: the word index, the masking rounds, the scores, and
// the exact evaluation of the leading words. Reads only node and task.
void SearchLength(const NodeView& node, const RunParams& p, const std::atomic<double>* floor,
                  LengthTask* task, LengthWork* work) {
    const int len = task->len;
    int w = 0, sax_len = 0;
    SegmentShape(len, &w, &sax_len);
    const double t1 = ClockMs();
    BuildWordIndex(node, len, sax_len, w, &work->index, &work->sums, &work->team);
    if (!work->index.dense) work->index.ReleaseRuns();
    work->index.ReleaseLargeScratch();
    const double t2 = ClockMs();
    // The words' counts are scored as they are made, and only the words to
    // measure are kept. A word's score counts the classes asked for that it
    // does not meet, though no table holds them.
    work->mask.chunk_positions = p.chunk_positions;
    ScoreCollisions(work->index, task->masks, node.class_bits, node.labels,
                    std::max(node.num_class, 0), p.R, p.top_k, &work->mask, &work->scores,
                    &work->team);
    const double t3 = ClockMs();
    const long long n = static_cast<long long>(work->scores.size());
    work->q_obj.clear();
    work->q_pos.clear();
    for (long long k = 0; k < n; k++) {
        const int id = work->index.Find(work->scores[k].first);
        work->q_obj.push_back(work->index.first_obj[id]);
        work->q_pos.push_back(work->index.first_pos[id]);
    }
    const double t4 = ClockMs();
    EvaluateCandidates(node, len, work->q_obj, work->q_pos, &work->eval, &task->best, floor,
                       &work->team);
    task->best.channel = task->channel;
    ReleaseLargeScratch(&work->eval);
#if defined(__GLIBC__)
    // A team's threads leave what they freed in their own heaps, which the
    // process keeps unless asked: given back after each large length, so
    // that it does not pile up from length to length.
    if (work->team.members() > 1) malloc_trim(0);
#endif
    const double t5 = ClockMs();
    task->times[0] = t2 - t1;
    task->times[1] = t3 - t2;
    task->times[2] = t4 - t3;
    task->times[3] = t5 - t4;
}

// Raises floor to the gain of record when that is higher.
void RaiseFloor(const Shapelet& record, std::atomic<double>* floor) {
    if (record.len <= 0 || !std::isfinite(record.gain)) return;  // no record
    double seen = floor->load(std::memory_order_relaxed);
    while (record.gain > seen &&
           !floor->compare_exchange_weak(seen, record.gain, std::memory_order_relaxed)) {
    }
}

// Searches the tasks marked searched, each in the node of its channel in
// nodes, on threads threads; each thread takes
// the next task and keeps its tables. Each task's best raises floor, the
// gain below which a candidate of a later task cannot be the node's best.
// finished(task) is called on this thread for every task in order, as soon
// as it and all before it are done (so that progress shows while the others
// work). Returns true when a cancel was requested (this thread asks after
// each of its tasks; no task is begun after it), with the tasks from the
// first one not done left unreported. The first error of any task is thrown
// once all are done.
bool SearchTasks(const std::vector<NodeView>& nodes, const RunParams& p,
                 std::vector<LengthTask>* tasks, std::vector<LengthWork>* works, int threads,
                 std::atomic<double>* floor, const std::function<void(LengthTask&)>& finished) {
    const size_t n = tasks->size();
    std::atomic<size_t> next(0);
    std::atomic<bool> stop(false);
    std::unique_ptr<std::atomic<bool>[]> done(new std::atomic<bool>[n]);
    for (size_t i = 0; i < n; i++)
        done[i].store(!(*tasks)[i].searched, std::memory_order_relaxed);
    size_t reported = 0;
    bool cancelled = false;
    auto report = [&]() {
        while (reported < n && done[reported].load(std::memory_order_acquire))
            finished((*tasks)[reported++]);
    };
    std::exception_ptr failure;
    std::mutex failure_lock;
    auto run = [&](LengthWork* work, bool main) {
        try {
            for (size_t i = next++; i < n && !stop.load(std::memory_order_relaxed); i = next++) {
                if ((*tasks)[i].searched) {
                    LengthTask& task = (*tasks)[i];
                    SearchLength(nodes[static_cast<size_t>(task.channel)], p, floor, &task, work);
                    RaiseFloor((*tasks)[i].best, floor);
                    done[i].store(true, std::memory_order_release);
                }
                if (main) {
                    report();
                    if (CancelRequested()) {
                        cancelled = true;
                        stop = true;
                    }
                }
            }
        } catch (...) {
            std::lock_guard<std::mutex> hold(failure_lock);
            if (!failure) failure = std::current_exception();
            stop = true;
        }
    };
    if (threads <= 1) {
        run(&(*works)[0], true);
    } else {
        std::vector<std::thread> pool;
        for (int t = 1; t < threads; t++)
            pool.emplace_back(run, &(*works)[t], false);
        run(&(*works)[0], true);
        for (auto& thread : pool)
            thread.join();
    }
    if (failure) std::rethrow_exception(failure);
    report();
    return cancelled;
}

}  // namespace

void AttachTransformTables(size_t longest, std::unique_ptr<Fft>* fft,
                           std::vector<SeriesSpectrum>* spectra, NodeView* node, int channel) {
    int log2_size = 1;
    while ((size_t{1} << log2_size) < longest)
        log2_size++;
    fft->reset(new Fft(log2_size));
    const size_t series = NodeChannel(channel).size();
    spectra->resize(series);
    for (size_t i = 0; i < series; i++)
        (*spectra)[i].Compute(SearchSeries(channel, static_cast<int>(i)), **fft);
    node->fft = fft->get();
    node->spectra = spectra;
}

// What the memory budget did so far in a run: held fewer threads than it
// has at a node, and said so; the fewest threads a node was searched on.
struct BudgetState {
    bool bound = false;
    bool warned = false;
    int fewest = 0;
};

// The bytes of the run's series and the node's tables that the search
// reads: the training set, the node's working set and their centred copies
// in every channel, with room for the program itself.
size_t NodeDataBytes() {
    size_t bytes = size_t{32} << 20;
    for (const Data_type* set : {&Org_Data, &Data, &Org_Centered, &Centered})
        bytes += SeriesBytes(*set);
    for (const auto* sets : {&Org_Extra, &Extra, &Org_Extra_Centered, &Extra_Centered}) {
        for (const Data_type& set : *sets)
            bytes += SeriesBytes(set);
    }
    return bytes;
}

// The length whose search stands for the node's largest: the words of a
// length grow with its SAX symbols, its windows with its shortness, so the
// shortest length of the most symbols; 0 when the node searches none.
int LargestLength(const NodeView& node, const RunParams& p) {
    const long long first = FirstLength(p);
    if (first > p.max_len || first > node.longest) return 0;
    int len = static_cast<int>(first);
    int most_symbols = 0;
    for (long long l = first; l <= p.max_len && l <= node.longest; l += p.step) {
        int w = 0, symbols = 0;
        SegmentShape(static_cast<int>(l), &w, &symbols);
        if (symbols > most_symbols) {
            most_symbols = symbols;
            len = static_cast<int>(l);
        }
        if (symbols == kMaxSaxSymbols) break;
    }
    return len;
}

// The windows of length len in the node's series.
size_t NodeWindows(const NodeView& node, int len) {
    size_t windows = 0;
    for (int i = 0; i < node.num_obj && i < static_cast<int>(node.data->size()); i++) {
        const size_t n = node.Search(i).size();
        if (len > 0 && n >= static_cast<size_t>(len)) windows += n - len + 1;
    }
    return windows;
}

// The most one length's search of node can take, whatever the data: every
// window a word of its own.
size_t LengthSearchBound(const NodeView& node, const RunParams& p) {
    const size_t windows = NodeWindows(node, LargestLength(node, p));
    return LengthSearchBytes(windows, windows, static_cast<size_t>(node.longest), node.data->size(),
                             node.labels, p.R, p.top_k);
}

// What one search of a length of node takes, about, when threads
// lengths are searched at once beside fixed bytes: each length's search
// takes about what its largest length does, and a thread keeps the tables
// of the largest it searched. That is bounded first by the most any data can
// take; where that does not fit, by the word index of the largest length,
// made on work (whose tables its thread keeps). 0 when the budget does not
// bound the search.
size_t ThreadSearchBytes(const NodeView& node, const RunParams& p, int threads, size_t fixed,
                         LengthWork* work) {
    const int len = LargestLength(node, p);
    if (p.memory_budget == kNoMemoryBudget || len == 0) return 0;
    const size_t windows = NodeWindows(node, len);
    const size_t longest = static_cast<size_t>(node.longest);
    const size_t series = node.data->size();
    size_t each = LengthSearchBytes(windows, windows, longest, series, node.labels, p.R, p.top_k);
    if (ThreadsThatFit(p.memory_budget, fixed, each, threads) == threads) return each;
    int w = 0, sax_len = 0;
    SegmentShape(len, &w, &sax_len);
    BuildWordIndex(node, len, sax_len, w, &work->index, &work->sums);
    const WordIndex& index = work->index;
    each = LengthSearchBytes(index.words.size(), index.run_word.size(), longest, series,
                             node.labels, p.R, p.top_k);
    if (index.dense) each += index.objects.size() * sizeof(uint64_t);
    each += each / 4;  // other lengths may hold more words
    return each;
}

// How the threads search the current node: at most at_once lengths side by
// side, and a length of many windows (teams) on a team of its share of the
// threads.
struct SearchPlan {
    int at_once = 1;
    bool teams = false;
    bool budget_bound = false;  // the budget held fewer lengths at once
};

// The plan for the node's search, in each of its channels searched (the
// views of nodes that have data), on threads threads beside fixed bytes: as
// many lengths at once as the threads, the tables' bound (tables_at_once)
// and the memory budget hold for the channel of the largest search. Stops
// with the budget's error, with its figures, when not even one length fits;
// warns, once a run, when the budget holds fewer lengths at once than the
// threads would search.
SearchPlan PlanSearch(const std::vector<NodeView>& nodes, const RunParams& p, int threads,
                      size_t fixed, LengthWork* work, bool* warned) {
    SearchPlan plan;
    size_t bound = 0, windows = 0;
    for (const NodeView& node : nodes) {
        if (node.data == nullptr) continue;
        bound = std::max(bound, LengthSearchBound(node, p));
        windows = std::max(windows, NodeWindows(node, LargestLength(node, p)));
    }
    // A team's threads cost about a millisecond a length to start; a length
    // of the default team_windows takes tens of milliseconds.
    plan.teams = windows >= p.team_windows;
    const size_t by_tables =
        bound == 0 ? static_cast<size_t>(threads) : p.tables_at_once / std::max<size_t>(bound, 1);
    const int wanted = plan.teams ? static_cast<int>(std::max<size_t>(
                                        1, std::min(by_tables, static_cast<size_t>(threads))))
                                  : threads;
    size_t each = 0;
    for (const NodeView& node : nodes) {
        if (node.data != nullptr)
            each = std::max(each, ThreadSearchBytes(node, p, wanted, fixed, work));
    }
    plan.at_once = wanted;
    if (each == 0) return plan;
    if (plan.teams) {
        // What a team's members take of their own for the series they work
        // on, at most (the team's loops hold fewer at once beyond it).
        long long longest = 0;
        for (const NodeView& node : nodes) {
            if (node.data != nullptr) longest = std::max(longest, node.longest);
        }
        each += static_cast<size_t>(
            std::min<long long>(kTeamScratch, 256LL * threads * std::max<long long>(longest, 1)));
    }
    const int held = ThreadsThatFit(p.memory_budget, fixed, each, wanted);
    if (held < 1) RaiseBudgetError("a length's search", each, fixed, p.memory_budget);
    if (held < wanted && !*warned) {
        Warning(
            "the memory budget of %s holds %d searches of a length at once, of the %d threads "
            "(about %s each, beside %s of series): from node %d on, a node searches as many "
            "lengths at a time as it holds%s.\n",
            MemoryText(p.memory_budget).c_str(), held, threads, MemoryText(each).c_str(),
            MemoryText(fixed).c_str(), node_id,
            plan.teams ? ", each on a team of the threads" : "");
        *warned = true;
    }
    plan.at_once = held;
    plan.budget_bound = held < wanted;
    return plan;
}

// One channel of the node being searched: its view and the transform
// filter's tables of its series.
struct ChannelSearch {
    NodeView node;
    std::unique_ptr<Fft> fft;
    std::vector<SeriesSpectrum> spectra;
};

// Searches every length of every channel of the current node and returns
// the best shapelet. The (channel, length) tasks are independent once their
// masks are drawn: the masks are drawn channel by channel in length order,
// the tasks searched side by side, and their records folded in that order
// with the one comparison, so that ties keep the earlier channel, then the
// earlier length, and nothing depends on the number of threads. One thread
// searches on each of works, the tables it keeps.
static Shapelet SearchNode(const RunParams& p, std::vector<LengthWork>* works, double s[4],
                           BudgetState* budget) {
    Shapelet bsf_sh;
    const int channels = ChannelCount();
    // The channels searched, in ascending order.
    std::vector<int> searched_channels;
    for (int c = 0; c < channels; c++) {
        if (p.channels.empty() || std::binary_search(p.channels.begin(), p.channels.end(), c)) {
            searched_channels.push_back(c);
        }
    }
    std::vector<ChannelSearch> searches(static_cast<size_t>(channels));
    // Every channel's view, indexed by channel; those not searched stay
    // empty.
    std::vector<NodeView> nodes(static_cast<size_t>(channels));
    // The gain bound's tables hold the node's labels only: one for every
    // channel.
    GainBoundTables bound;
    bool bound_ready = false;
    for (int c : searched_channels) {
        ChannelSearch& search = searches[static_cast<size_t>(c)];
        size_t longest = 0;
        for (const auto& series : NodeChannel(c))
            longest = std::max(longest, series.size());
        search.node = CurrentNode(c);
        search.node.longest = static_cast<long long>(longest);
        // The transform filter's tables, once a node, for its long lengths.
        if (p.max_len >= kTransformFrom && longest >= static_cast<size_t>(kTransformFrom)) {
            AttachTransformTables(longest, &search.fft, &search.spectra, &search.node, c);
        }
        if (c == searched_channels[0]) bound_ready = PrepareGainBound(search.node, &bound);
        if (bound_ready) search.node.bound = &bound;
        nodes[static_cast<size_t>(c)] = search.node;
    }
    // The data the search reads beside its tables: the series and the
    // transform filter's spectra.
    size_t fixed = NodeDataBytes();
    for (const ChannelSearch& search : searches) {
        for (const SeriesSpectrum& spectrum : search.spectra)
            fixed += spectrum.X.capacity() * sizeof(spectrum.X[0]);
    }
    // Once the budget has held fewer threads than the run has, the threads'
    // tables are let go from node to node: a thread keeps the tables of the
    // largest length it searched, which a node of more threads would not
    // count.
    if (budget->bound) works->assign(works->size(), LengthWork());
    const int all_threads = static_cast<int>(works->size());
    const SearchPlan plan = PlanSearch(nodes, p, all_threads, fixed, &(*works)[0], &budget->warned);
    const int threads = plan.teams ? all_threads : plan.at_once;
    if (plan.budget_bound) budget->bound = true;
    budget->fewest = budget->fewest == 0 ? threads : std::min(budget->fewest, threads);
    // The threads not searching a length of their own keep no tables.
    for (size_t t = static_cast<size_t>(plan.at_once); t < works->size(); t++)
        (*works)[t] = LengthWork();
    // Lengths are drawn and searched kLengthBatch at a time, so that the
    // masks held at once stay bounded; each length is reported as soon as it
    // and those before it are done.
    std::vector<LengthTask> tasks;
    size_t searched = 0;
    // The best gain of the tasks searched so far: the node's best is at
    // least as good, so a candidate sure to stay below it need not be judged.
    std::atomic<double> floor(-std::numeric_limits<double>::infinity());
    auto finished = [&](LengthTask& task) {
        if (task.searched) {
            for (int k = 0; k < 4; k++)
                s[k] += task.times[k];
            if (bsf_sh < task.best) bsf_sh = task.best;
        }
        PrintLengthDot(task.len);
    };
    auto flush = [&]() {
        // The lengths side by side, and the threads of each one's team.
        const int side = std::max(1, std::min<int>(plan.at_once, static_cast<int>(searched)));
        for (int t = 0; t < side; t++) {
            (*works)[static_cast<size_t>(t)].team =
                ThreadTeam(plan.teams ? threads / side + (t < threads % side ? 1 : 0) : 1);
        }
        const bool cancelled = SearchTasks(nodes, p, &tasks, works, side, &floor, finished);
        tasks.clear();
        searched = 0;
        if (cancelled || CancelRequested()) RaiseError(ERR_CANCELLED);
    };
    for (int c : searched_channels) {
        const unsigned long long longest =
            static_cast<unsigned long long>(nodes[static_cast<size_t>(c)].longest);
        // A long long counter: min_len + k * step must not overflow near
        // INT_MAX.
        for (long long len = FirstLength(p); len <= p.max_len; len += p.step) {
            subseq_len = static_cast<int>(len);
            int w = 0, sax_len = 0;
            SegmentShape(subseq_len, &w, &sax_len);
            tasks.emplace_back();
            LengthTask& task = tasks.back();
            task.channel = c;
            task.len = subseq_len;
            if (static_cast<unsigned long long>(len) > longest) {
                // No series of the node has a window this long in the
                // channel: nothing to search, but the masks are drawn all the
                // same, so that later draws do not depend on the data.
                SkipMaskDraws(p.R, p.percent_mask, sax_len);
            } else {
                task.searched = true;
                DrawMasks(p.R, p.percent_mask, sax_len, &task.masks);
                searched++;
            }
            if (searched == kLengthBatch || tasks.size() >= kLengthBatch * 16) flush();
        }
    }
    flush();
    return bsf_sh;
}

// The status line before node node_id's search: the node, the nodes that
// wait for theirs, and the time since the run began.
static void ShowNodeStatus(const RunParams& p) {
    int queued = 0;
    for (size_t n = static_cast<size_t>(node_id) + 1; n < Node_Obj_List.size(); n++)
        queued += !Node_Obj_List[n].empty() && Classify_list[n] == -1;
    fprintf(stderr, "\rnode %d (%d queued) \xC2\xB7 %.1f s\x1b[K", node_id, queued,
            (ClockMs() - p.t0) / 1000.0);
    fflush(stderr);
}

// While the root is searched its working set is a copy of the whole
// training set: the training set's own copy is let go for that time and
// taken back from the working set before the next node takes its series
// (or when the search ends, or fails), so that the series are held twice,
// not four times, beside the root's tables. Nothing reads the training set
// meanwhile, and the root's working set is only read.
class RootLoan {
  public:
    RootLoan() = default;
    RootLoan(const RootLoan&) = delete;
    RootLoan& operator=(const RootLoan&) = delete;
    ~RootLoan() { Return(); }
    void Lend() {
        Data_type().swap(Org_Data);
        Data_type().swap(Org_Centered);
        for (Data_type& set : Org_Extra)
            Data_type().swap(set);
        for (Data_type& set : Org_Extra_Centered)
            Data_type().swap(set);
        lent_ = true;
    }
    void Return() {
        if (!lent_) return;
        lent_ = false;
        Org_Data = std::move(Data);
        Org_Centered = std::move(Centered);
        Data.clear();
        Centered.clear();
        for (size_t c = 0; c < Org_Extra.size() && c < Extra.size(); c++)
            Org_Extra[c] = std::move(Extra[c]);
        for (size_t c = 0; c < Org_Extra_Centered.size() && c < Extra_Centered.size(); c++)
            Org_Extra_Centered[c] = std::move(Extra_Centered[c]);
        Extra.assign(Org_Extra.size(), Data_type());
        Extra_Centered.assign(Org_Extra_Centered.size(), Data_type());
    }

  private:
    bool lent_ = false;
};

double DiscoveryLoop(const RunParams& p, int* fewest_threads) {
    double s[4] = {0, 0, 0, 0};
    // Each thread's tables, kept from node to node.
    std::vector<LengthWork> works(std::max(1, p.threads));
    BudgetState budget;
    RootLoan loan;
    node_id = 1;
    do {
        if (node_id <= 1 || Classify_list[node_id] == -1) {
            if (p.status_line) ShowNodeStatus(p);
            loan.Return();
            SetCurData(node_id);
            if (node_id == 1) loan.Lend();
            Shapelet bsf_sh = SearchNode(p, &works, s, &budget);
            if (bsf_sh.len <= 0) {
                Progress("Error!! bsf_sh is empty  at node_id=%d \n", node_id);
            } else {
                bsf_sh.setTS(
                    Subsequence(NodeChannel(bsf_sh.channel)[bsf_sh.obj], bsf_sh.pos, bsf_sh.len));
                // The split stores the record at the node's id; this appended
                // copy lands on a slot that no node of the tree file reads.
                Final_Sh.push_back(bsf_sh);
                bsf_sh.printLong(num_class, ChannelCount() > 1);
                SetNextNodeObj(static_cast<unsigned>(node_id), bsf_sh);
            }
        }
        node_id++;
    } while (node_id < static_cast<int>(Node_Obj_List.size()));
    loan.Return();

    if (p.status_line) fputs("\r\x1b[K", stderr);
    double t6 = ClockMs();
    Progress("\n");
    Progress("num_class=%d, num_obj=%d, R=%d, top_k=%d, percent_mask=%.2f \n", num_class, num_obj,
             p.R, p.top_k, p.percent_mask);
    Progress("  Time Create SAX   = %8.2f sec\n", s[0] / 1000.0);
    Progress("  Time Rand Project = %8.2f sec\n", s[1] / 1000.0);
    Progress("  Time Score Matrix = %8.2f sec\n", s[2] / 1000.0);
    Progress("  Time Compute Gain = %8.2f sec\n", s[3] / 1000.0);
    Progress("Running  Time for this Shapelet= %8.2f sec <<\n", (t6 - p.t0) / 1000.0);
    Progress("\n\nTotal Running  Time = %8.2f sec <<\n", (t6 - p.t0) / 1000.0);
    fflush(stdout);
    if (fewest_threads != nullptr) *fewest_threads = budget.fewest;
    return t6 - p.t0;
}

void WriteOutputFiles(const RunParams& p, int argc, char** argv, double run_ms) {
    if (SameFile(p.result_file_name, p.time_file_name)) RaiseError(ERR_OUTPUT_FILE);
    CheckNotTheTrainingFile(p);
    // The words of the command line as the files hold them, each on its line.
    CommandWords words(argc, argv);
    argv = words.argv();
    // Another run writing the same files waits until this one has written
    // both, and this one until the other has.
    OutputLock lock({p.result_file_name, p.time_file_name});
    // The time file first, then the tree file; if either cannot be opened,
    // neither is written. Until the end, leaving this function by an error
    // cuts the time file back and removes the new tree.
    AppendedFile time_file;
    ReplacementFile tree_file;
    if (!time_file.Open(p.time_file_name) || !tree_file.Open(p.result_file_name)) {
        RaiseError(ERR_OUTPUT_FILE);
    }
    FILE* f_tree = tree_file.stream();
    FILE* f_time = time_file.stream();
    printTree(f_tree, argc, argv, p.seed);
    double time_arr[5] = {run_ms, 0, 0, 0, 0};
    printCommand(f_time, argc, argv);
    printCommand(f_tree, argc, argv);
    printTime(f_time, time_arr, 1);
    printTime(f_tree, time_arr, 1);
    // The new tree replaces the old one only when both files and standard
    // output were written whole.
    bool ok = tree_file.Finish();
    ok = time_file.Finish() && ok;
    ok = fflush(stdout) == 0 && ferror(stdout) == 0 && ok;
    if (!ok || !tree_file.Commit()) RaiseError(ERR_OUTPUT_WRITE);
    time_file.Keep();
}

// ---- A tree in-process -------------------------------------------------------------

namespace {

// The text of a FILE written in memory.
std::string WrittenText(const std::function<void(FILE*)>& write) {
    char* buffer = nullptr;
    size_t size = 0;
    FILE* f = open_memstream(&buffer, &size);
    if (f == nullptr) throw std::bad_alloc();
    write(f);
    fclose(f);
    std::string text(buffer, size);
    free(buffer);
    return text;
}

}  // namespace

namespace {

// GrowTree on count series, series(i) giving the channels of series i.
GrownTree GrowTreeOf(size_t count, const std::function<SeriesChannels(size_t)>& series,
                     const std::vector<int>& labels, int classes, const RunParams& p,
                     const std::vector<std::string>& command, bool quiet) {
    RunStateGuard guard(quiet);
    DrawStream draws(static_cast<unsigned>(p.seed));
    RunParams run = p;
    run.t0 = ClockMs();
    if (run.max_len < run.min_len) RaiseError(ERR_MAX_BELOW_MIN);
    if (run.step < 1) RaiseError(ERR_STEP);
    if (count == 0 || count != labels.size() || count > INT_MAX) RaiseError(ERR_NUM_INSTANCE);
    num_class = classes;
    num_obj = static_cast<int>(count);

    TrainingSetBuilder set;
    size_t first_channels = 0;
    for (size_t i = 0; i < count; i++) {
        const int cid = set.ClassOf(labels[i]);
        SeriesChannels channels = series(i);
        for (std::vector<double>& values : channels) {
            if (!TrimSeries(&values)) RaiseError(ERR_BAD_VALUE, i + 1);
        }
        if (i == 0) first_channels = channels.size();
        if (channels.size() != first_channels || channels.empty()) {
            RaiseError(ERR_CHANNELS, i + 1);
        }
        set.Add(cid, std::move(channels));
    }
    set.Finish();
    GrownTree grown;
    const double run_ms = DiscoveryLoop(run, &grown.threads);

    std::vector<char*> given;
    for (const std::string& w : command)
        given.push_back(const_cast<char*>(w.c_str()));
    const int argc = static_cast<int>(given.size());
    CommandWords words(argc, given.data());
    char** argv = words.argv();
    grown.text = WrittenText([&](FILE* f) {
        printTree(f, argc, argv, run.seed);
        double time_arr[5] = {run_ms, 0, 0, 0, 0};
        printCommand(f, argc, argv);
        printTime(f, time_arr, 1);
    });
    for (size_t k = 0; k < Org_Class_Freq.size(); k++)
        grown.labels.push_back(Real_Class_Label[static_cast<int>(k)]);
    for (int n = 1; n < static_cast<int>(Node_Obj_List.size()); n++) {
        if (Node_Obj_List[n].empty()) continue;
        GrownTree::Node node;
        node.id = n;
        if (WrittenAsInnerNode(n)) {
            const Shapelet& sh = Final_Sh[n];
            node.source = Node_Obj_List[n][sh.obj];
            node.channel = sh.channel;
            node.pos = sh.pos;
            node.len = sh.len;
            node.threshold = sh.dist_th;
            node.near = sh.c_in;
            node.far = sh.c_out;
            node.values = sh.ts;
        } else {
            node.leaf = true;
            const int cls = Classify_list[n] >= 0 ? Classify_list[n] : NodeMajorityClass(n);
            node.label = grown.labels[cls];
        }
        grown.nodes.push_back(node);
    }
    return grown;
}

}  // namespace

GrownTree GrowTree(const std::vector<std::vector<double>>& series, const std::vector<int>& labels,
                   int classes, const RunParams& p, const std::vector<std::string>& command,
                   bool quiet) {
    return GrowTreeOf(
        series.size(), [&](size_t i) { return SeriesChannels{series[i]}; }, labels, classes, p,
        command, quiet);
}

GrownTree GrowTree(const std::vector<SeriesChannels>& series, const std::vector<int>& labels,
                   int classes, const RunParams& p, const std::vector<std::string>& command,
                   bool quiet) {
    return GrowTreeOf(
        series.size(), [&](size_t i) { return series[i]; }, labels, classes, p, command, quiet);
}

// ---- Output lines ------------------------------------------------------------------

void printCommand(FILE* fo, int argc, char** argv) {
    fprintf(fo, "; cmd =");
    for (int i = 0; i < argc; i++)
        fprintf(fo, " %s", argv[i]);
    fprintf(fo, "\n");
}

void printTime(FILE* fo, double* time_arr, int len) {
    fprintf(fo, "; time =>  ");
    for (int i = 0; i < len; i++)
        fprintf(fo, "%7.3f ", time_arr[i] / 1000.0);
    fprintf(fo, "\n");
}

}  // namespace kestrane
