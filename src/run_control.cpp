// Run control: the run state, the error texts, the entry with its
// parameters, and the discovery loop over tree nodes and subsequence lengths.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <new>
#include <thread>

#include "Kestrane.h"
#include "output_files.h"

// ---- Run state -------------------------------------------------------------------

thread_local int MIN_OBJ_SPLIT = 0;
// The run state is thread_local: each thread has its own copy, and a thread started during a run
// does not see the values of the thread that started it.
thread_local int num_class = 0;
thread_local int num_obj = 0;
thread_local int subseq_len = 0;
thread_local Data_type Org_Data;
// The series of the node being searched. A Shapelet's obj is an index into this list, not into the
// training set; Node_Obj_List of the node turns it into the training index.
thread_local Data_type Data;
thread_local std::vector<int> Org_Label;
thread_local std::vector<int> Label;
thread_local std::vector<int> Org_Class_Freq;
thread_local std::vector<int> Class_Freq;
thread_local USAX_Map_type USAX_Map;
thread_local Score_List_type Score_List;
thread_local double class_entropy = 0;
// Indexed by node id, with the training indices of the node's series as entries. Ids start at 1,
// and an empty entry is an id without a node.
thread_local Node_Obj_set_type Node_Obj_List;
thread_local int node_id = 0;
// Indexed by node id. -1 marks a node that is still to be searched; a value from 0 up is the class
// index of a leaf.
thread_local Classify_type Classify_list;
// From the class index used inside the run to the label in the data.
thread_local std::unordered_map<int, int> Real_Class_Label;
thread_local std::vector<Shapelet> Final_Sh;

namespace kestrane {

thread_local Data_type Org_Centered;
// May be shorter than Data or hold empty entries; SearchSeries then falls back to Data.
thread_local Data_type Centered;

// GrowTree runs this before and after each tree. A new run state variable must be put back here as
// well, or one tree's values would reach the next tree grown on the same thread.
void ResetRunState() {
    MIN_OBJ_SPLIT = 0;
    num_class = 0;
    num_obj = 0;
    subseq_len = 0;
    Org_Data.clear();
    Data.clear();
    Org_Centered.clear();
    Centered.clear();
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

// obj must be an index into Data. The result is a reference into Centered or Data, so it holds
// only until that list is changed.
const std::vector<double>& SearchSeries(int obj) {
    const size_t i = static_cast<size_t>(obj);
    return i < Centered.size() && !Centered[i].empty() ? Centered[i] : Data[i];
}

// The caller must make sure that pos + len does not pass the end of the series. With pos 3 and len
// 4, the copy holds the points 3 to 6.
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

// line goes into the text of ERR_NOT_A_NUMBER and ERR_BAD_VALUE only; the other types ignore it.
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
        default:
            return "Error!! Unknown error.\n";
    }
}

// Does not return, and callers count on it: the catch in RunKestrane has no return value after it.
void RaiseError(int type, long long line) {
    throw Error(type, ErrorText(type, line), line);
}

// ---- Parameters --------------------------------------------------------------------

int ChooseSeed() {
    const char* env = std::getenv("KESTRANE_SEED");
    // The time is in whole seconds, so two runs started within the same second get the same seed.
    if (env == nullptr) return static_cast<int>(std::time(nullptr));
    long long v = 0;
    if (!ParseWholeNumber(env, INT_MIN, INT_MAX, &v)) RaiseError(ERR_SEED);
    return static_cast<int>(v);
}

int ChooseThreads() {
    const char* env = std::getenv("KESTRANE_THREADS");
    if (env == nullptr) {
        const unsigned hardware = std::thread::hardware_concurrency();
        // hardware_concurrency may give 0 when the number is not known, which becomes one thread.
        // The limit of 1024 holds for the detected number only, not for one set in
        // KESTRANE_THREADS.
        return hardware == 0 ? 1 : static_cast<int>(std::min(hardware, 1024u));
    }
    long long v = 0;
    if (!ParseWholeNumber(env, 1, INT_MAX, &v)) RaiseError(ERR_THREADS);
    return static_cast<int>(v);
}

// std::clock counts processor time of the whole process, so with several threads at work the
// figures can be larger than the time that passed.
double ClockMs() {
    return static_cast<double>(std::clock()) * 1000.0 / CLOCKS_PER_SEC;
}

// Two to the power of the rounded-up binary logarithm of classes plus extra. For 3 classes and
// extra 4, the logarithm 1.58 becomes 2 and the result is 2^6 = 64.
int DepthFigure(int classes, int extra) {
    if (classes < 1) return 0;
    double d = std::ceil(std::log(static_cast<double>(classes)) / std::log(2.0));
    double v = std::pow(2.0, d + extra);
    // Tested before the cast, because converting a double outside the range of int is undefined.
    if (!(v < 2147483648.0)) return INT_MAX;
    return static_cast<int>(v);
}

// ---- Entry -------------------------------------------------------------------------

static int RunKestraneUnguarded(int argc, char** argv) {
    RunParams p;
    p.t0 = ClockMs();
    // Seed and threads come before the argument count, so a bad KESTRANE_SEED is reported even
    // when arguments are missing.
    p.seed = ChooseSeed();
    p.threads = ChooseThreads();
    std::srand(static_cast<unsigned>(p.seed));

    // argc includes the program name, so six required parameters make at least 7.
    if (argc <= 6) RaiseError(ERR_USAGE);
    p.train_file_name = argv[1];
    num_class = ParseInt(argv[2]);
    num_obj = ParseInt(argv[3]);
    p.max_len = ParseInt(argv[4]);
    p.min_len = ParseInt(argv[5]);
    p.step = ParseInt(argv[6]);
    // The optional parameters go by position: a tree file can be named only after R and top_k.
    // Those left out keep the defaults of RunParams.
    if (argc > 7) p.R = ParseInt(argv[7]);
    if (argc > 8) p.top_k = ParseInt(argv[8]);
    if (argc > 9) p.result_file_name = argv[9];
    if (argc > 10) p.time_file_name = argv[10];

    if (p.max_len < p.min_len) RaiseError(ERR_MAX_BELOW_MIN);
    if (p.step < 1) RaiseError(ERR_STEP);
    if (num_obj < 1) RaiseError(ERR_NUM_INSTANCE);
    // Checked again when the files are written; here it spares a run.
    if (SameFile(p.result_file_name, p.time_file_name)) RaiseError(ERR_OUTPUT_FILE);

    kestrane::Progress("\nrand seed=%d\n", p.seed);
    kestrane::Progress(
        "num_class=%d, num_obj=%d, R=%d, top_k=%d, percent_mask=%.2f, tree_depth=%d    "
        "tree_file=%s  time_file=%s\n\n",
        num_class, num_obj, p.R, p.top_k, p.percent_mask, DepthFigure(num_class, 4),
        p.result_file_name.c_str(), p.time_file_name.c_str());

    // num_class and num_obj must be set by now, since the reader is handed nothing but the file
    // name.
    ReadTrainData(p.train_file_name.c_str());
    const double run_ms = DiscoveryLoop(p);
    WriteOutputFiles(p, argc, argv, run_ms);
    return 0;
}

// Turns a failed allocation anywhere in the run into the program's own memory error; other
// exceptions pass through unchanged.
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
        // Rounds up to the number of steps that first passes the limit. If the limit were 4,
        // min_len 1 and step 3 would give (5 - 1 + 2) / 3 = 2 steps and the length 7, the first of
        // 1, 4, 7 above 4. The step must be at least 1, which both entries check.
        const long long steps = (kMinSearchedLength + 1 - len + p.step - 1) / p.step;
        len += steps * p.step;
    }
    return len;
}

void PrintLengthDot(int len) {
    kestrane::Progress(".");
    // The line breaks by the length itself, not by the number of dots printed, so a larger step
    // changes how many dots a line holds.
    if (len % kDotsPerLine == 0) kestrane::Progress("\n");
}

// Searches every length of the current node and returns the best shapelet.
static Shapelet SearchNode(const RunParams& p, double s[4]) {
    // Stays empty, with a len of 0 or less, when no length yields a shapelet; DiscoveryLoop tests
    // for that. s collects the milliseconds of the four phases over all nodes.
    Shapelet bsf_sh;
    size_t longest = 0;
    for (const auto& series : Data)
        longest = std::max(longest, series.size());
    // A long long counter: min_len + k * step must not overflow near INT_MAX.
    for (long long len = FirstLength(p); len <= p.max_len; len += p.step) {
        subseq_len = static_cast<int>(len);
        int w = 0, sax_len = 0;
        // w is the number of points per symbol and sax_len the number of symbols, both rounded up,
        // so sax_len stays within kMaxSaxSymbols. If that were 15, length 40 would give w = 3 and
        // sax_len = 14.
        SegmentShape(subseq_len, &w, &sax_len);
        if (static_cast<unsigned long long>(len) > longest) {
            // No series of the node has a window this long: nothing to search,
            // but the masks are drawn all the same, so that later draws do not
            // depend on the data.
            SkipMaskDraws(p.R, p.percent_mask, sax_len);
            PrintLengthDot(subseq_len);
            // This path does little work, so it asks for a cancel only at multiples of 65536; a
            // searched length asks every time.
            if (len % 65536 == 0 && CancelRequested()) RaiseError(ERR_CANCELLED);
            continue;
        }
        if (CancelRequested()) RaiseError(ERR_CANCELLED);

        double t1 = ClockMs();
        // The phases pass their results on through the run state and not as return values, so
        // their order is fixed.
        CreateSAXList(subseq_len, sax_len, w);
        double t2 = ClockMs();
        s[0] += t2 - t1;
        RandomProjection(p.R, p.percent_mask, sax_len);
        double t3 = ClockMs();
        s[1] += t3 - t2;
        ScoreAllSAX(p.R);
        double t4 = ClockMs();
        s[2] += t4 - t3;
        Shapelet sh = FindBestSAX(p.top_k);
        double t5 = ClockMs();
        s[3] += t5 - t4;

        // Only a shapelet that compares as better takes the place of the best so far; on a tie the
        // shorter length stays.
        if (bsf_sh < sh) bsf_sh = sh;
        // Emptied so that the next length does not mix its words and scores with these.
        USAX_Map.clear();
        Score_List.clear();
    }
    return bsf_sh;
}

// Visits the nodes by rising id, starting at the root, 1, and splits those that still need it.
// Returns the milliseconds since p.t0, which the caller must have set.
double DiscoveryLoop(const RunParams& p) {
    double s[4] = {0, 0, 0, 0};
    node_id = 1;
    do {
        // The root is tested first so that Classify_list is not read for it.
        if (node_id <= 1 || Classify_list[node_id] == -1) {
            SetCurData(node_id);
            Shapelet bsf_sh = SearchNode(p, s);
            // A node without a shapelet is not split, and the loop goes on with the next one.
            if (bsf_sh.len <= 0) {
                kestrane::Progress("Error!! bsf_sh is empty  at node_id=%d \n", node_id);
            } else {
                // The values are copied while Data still holds this node's series; the next
                // SetCurData changes what obj refers to.
                bsf_sh.setTS(Subsequence(Data[bsf_sh.obj], bsf_sh.pos, bsf_sh.len));
                // The split stores the record at the node's id; this appended
                // copy lands on a slot that no node of the tree file reads.
                Final_Sh.push_back(bsf_sh);
                bsf_sh.printLong();
                SetNextNodeObj(static_cast<unsigned>(node_id), bsf_sh);
            }
        }
        // The size of Node_Obj_List is read again after every node, so nodes added by a split are
        // reached in the same loop.
        node_id++;
    } while (node_id < static_cast<int>(Node_Obj_List.size()));

    double t6 = ClockMs();
    kestrane::Progress("\n");
    kestrane::Progress("num_class=%d, num_obj=%d, R=%d, top_k=%d, percent_mask=%.2f \n", num_class,
                       num_obj, p.R, p.top_k, p.percent_mask);
    kestrane::Progress("  Time Create SAX   = %8.2f sec\n", s[0] / 1000.0);
    kestrane::Progress("  Time Rand Project = %8.2f sec\n", s[1] / 1000.0);
    kestrane::Progress("  Time Score Matrix = %8.2f sec\n", s[2] / 1000.0);
    kestrane::Progress("  Time Compute Gain = %8.2f sec\n", s[3] / 1000.0);
    kestrane::Progress("Running  Time for this Shapelet= %8.2f sec <<\n", (t6 - p.t0) / 1000.0);
    kestrane::Progress("\n\nTotal Running  Time = %8.2f sec <<\n", (t6 - p.t0) / 1000.0);
    fflush(stdout);
    return t6 - p.t0;
}

void WriteOutputFiles(const RunParams& p, int argc, char** argv, double run_ms) {
    if (SameFile(p.result_file_name, p.time_file_name)) RaiseError(ERR_OUTPUT_FILE);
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
    // Only the first entry is written, since printTime is called with a length of 1.
    double time_arr[5] = {run_ms, 0, 0, 0, 0};
    printCommand(f_time, argc, argv);
    printCommand(f_tree, argc, argv);
    printTime(f_time, time_arr, 1);
    printTime(f_tree, time_arr, 1);
    // The new tree replaces the old one only when both files and standard
    // output were written whole.
    bool ok = tree_file.Finish();
    // Finish stands before ok so that the time file is finished even when the tree file has
    // failed.
    ok = time_file.Finish() && ok;
    ok = fflush(stdout) == 0 && ferror(stdout) == 0 && ok;
    if (!ok || !tree_file.Commit()) RaiseError(ERR_OUTPUT_WRITE);
    // Comes after Commit, so that a failed replacement still cuts the time file back.
    time_file.Keep();
}

// ---- A tree in-process -------------------------------------------------------------

namespace {

// Puts the run state back to empty and progress back on, however the
// growing ends.
struct RunStateGuard {
    ~RunStateGuard() {
        ResetRunState();
        SetProgressQuiet(false);
    }
};

// The text of a FILE written in memory.
std::string WrittenText(const std::function<void(FILE*)>& write) {
    char* buffer = nullptr;
    size_t size = 0;
    FILE* f = open_memstream(&buffer, &size);
    if (f == nullptr) throw std::bad_alloc();
    write(f);
    // The buffer and size of open_memstream are sure to be current only after a flush or close, so
    // they are read after this. The buffer then belongs to the caller and has to be freed.
    fclose(f);
    std::string text(buffer, size);
    free(buffer);
    return text;
}

}  // namespace

// Runs the same discovery as RunKestrane on series in memory, and returns the tree both as the
// text of a tree file and as a list of nodes. The words of command are only written into that
// text; the parameters come from p.
GrownTree GrowTree(const std::vector<std::vector<double>>& series, const std::vector<int>& labels,
                   int classes, const RunParams& p, const std::vector<std::string>& command,
                   bool quiet) {
    // Declared before anything that can throw, so that every error below also leaves the run state
    // empty.
    RunStateGuard guard;
    ResetRunState();
    SetProgressQuiet(quiet);
    DrawStream draws(static_cast<unsigned>(p.seed));
    // Copied because p is const and the clock has to start here.
    RunParams run = p;
    run.t0 = ClockMs();
    if (run.max_len < run.min_len) RaiseError(ERR_MAX_BELOW_MIN);
    if (run.step < 1) RaiseError(ERR_STEP);
    // The upper limit is there because num_obj is an int.
    if (series.empty() || series.size() != labels.size() || series.size() > INT_MAX) {
        RaiseError(ERR_NUM_INSTANCE);
    }
    num_class = classes;
    num_obj = static_cast<int>(series.size());

    TrainingSetBuilder set;
    for (size_t i = 0; i < series.size(); i++) {
        const int cid = set.ClassOf(labels[i]);
        // TrimSeries changes the values in place, so it works on a copy and the caller's series
        // stay as they are. A refused series is reported by its number from 1.
        std::vector<double> values = series[i];
        if (!TrimSeries(&values)) RaiseError(ERR_BAD_VALUE, i + 1);
        set.Add(cid, std::move(values));
    }
    set.Finish();
    const double run_ms = DiscoveryLoop(run);

    // The print functions take char**, so the words are copied into strings that can be changed.
    // argv points into these strings, so words must not be altered while argv is in use.
    std::vector<std::string> words = command;
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(&w[0]);
    // Ends the list as main's argv ends; argc is taken from words and does not count it.
    argv.push_back(nullptr);
    const int argc = static_cast<int>(words.size());
    GrownTree grown;
    grown.text = WrittenText([&](FILE* f) {
        printTree(f, argc, argv.data(), run.seed);
        double time_arr[5] = {run_ms, 0, 0, 0, 0};
        printCommand(f, argc, argv.data());
        printTime(f, time_arr, 1);
    });
    for (int k = 0; k < num_class; k++) {
        auto it = Real_Class_Label.find(k);
        // A class index that no label was assigned to gets -1, as happens when classes is larger
        // than the number of labels found.
        grown.labels.push_back(it == Real_Class_Label.end() ? -1 : it->second);
    }
    for (int n = 1; n < static_cast<int>(Node_Obj_List.size()); n++) {
        if (Node_Obj_List[n].empty()) continue;
        GrownTree::Node node;
        node.id = n;
        if (WrittenAsInnerNode(n)) {
            const Shapelet& sh = Final_Sh[n];
            // Turns the position within the node into an index of series: with the node's list 4,
            // 9, 12 and obj 1, the source is 9.
            node.source = Node_Obj_List[n][sh.obj];
            node.pos = sh.pos;
            node.len = sh.len;
            node.threshold = sh.dist_th;
            node.near = sh.c_in;
            node.far = sh.c_out;
            node.values = sh.ts;
        } else {
            node.leaf = true;
            // A node that was searched but not split still has -1 here and takes the majority
            // class of its series. The index is then turned into a label through grown.labels,
            // which must be filled before this loop.
            const int cls = Classify_list[n] >= 0 ? Classify_list[n] : NodeMajorityClass(n);
            node.label = grown.labels[cls];
        }
        grown.nodes.push_back(node);
    }
    return grown;
}

}  // namespace kestrane

// ---- Output lines ------------------------------------------------------------------

void printCommand(FILE* fo, int argc, char** argv) {
    // kestrane-show takes Number_of_Instance from the fourth word of this command, so the program
    // name must stay first and the words separated by spaces.
    fprintf(fo, "; cmd =");
    for (int i = 0; i < argc; i++)
        fprintf(fo, " %s", argv[i]);
    fprintf(fo, "\n");
}

// Takes milliseconds and writes seconds: 1500 becomes 1.500.
void printTime(FILE* fo, double* time_arr, int len) {
    fprintf(fo, "; time =>  ");
    for (int i = 0; i < len; i++)
        fprintf(fo, "%7.3f ", time_arr[i] / 1000.0);
    fprintf(fo, "\n");
}
