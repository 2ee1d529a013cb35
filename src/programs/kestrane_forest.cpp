// kestrane-forest: grows a forest of shapelet trees on a training file on all
// cores, reports each tree and the out-of-bag estimate, and writes the forest
// file. The program: options, the training file, the trees grown side by
// side on all cores and reported in tree order, the out-of-bag estimate and
// the forest file, written whole or not at all.
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "kestrane_core.h"
#include "programs/boundary.h"

namespace kestrane {

namespace {

const char kForestHelp[] =
    " == Syntax ==\n"
    " kestrane-forest  [options]  Train_Data  Number_of_Class  Number_of_Instance  Max_Length  "
    "Min_Length  [output_forest_file]\n\n"
    " == Options ==\n"
    " --trees N          trees in the forest (200; 50 with --search searched)\n"
    " --search S         drawn: each node's test the best of --candidates dilated shapelets\n"
    "                    drawn from its series (the default); searched: the trainer's search\n"
    "                    of every length from each tree's offset (the forest before drawn trees)\n"
    " --candidates N     drawn: shapelets drawn at each node (20)\n"
    " --lengths LIST     drawn: a shapelet's points, one of LIST drawn for each (7,9,11,13)\n"
    " --differences X    drawn: the chance that a shapelet is drawn from the first differences;\n"
    "                    searched: the share of the trees grown on first differences (0.5)\n"
    " --step N           searched: step between the lengths a tree searches, from its offset (5)\n"
    " --rounds N         searched: masking rounds per length (5)\n"
    " --top-k N          searched: best-scored words measured exactly per length (5)\n"
    " --representations LIST\n"
    "                    searched: tree i grown on the i-th name of LIST, cyclically, in place\n"
    "                    of --differences: raw, differences, dilationD-phaseP (every D-th\n"
    "                    point from the P-th), comma-separated\n"
    " --channels X       share of the channels each tree searches, above 0 to 1 (1: all)\n"
    " --quiet            no progress: neither the status line nor a line per tree\n"
    " --help, -h         this text\n"
    " --version          the version\n\n"
    " Options may stand anywhere before \"--\". The forest has no Step argument: the\n"
    " trainer's sixth argument is --step here. A status line with the trees grown, the time\n"
    " and the time left is shown on standard error when it is a terminal. Interrupted\n"
    " (Ctrl-C), the program writes the trees it finished to output_forest_file.partial.\n\n"
    " == Examples ==\n"
    " kestrane-forest  GunPoint_TRAIN  2  50  150  5\n"
    " kestrane-forest  --trees 500  ECG200_TRAIN  2  100  96  5  forest_ECG.txt\n"
    " kestrane-forest  --search searched  ECG200_TRAIN  2  100  96  5  forest_ECG.txt  --step 1\n"
    " kestrane-forest  --search searched  --representations raw,dilation2-phase0,dilation2-phase1"
    "  GunPoint_TRAIN  2  50  150  5\n"
    "\n";

[[noreturn]] void Fail(const std::string& text) {
    throw Error(1, text);
}

struct Arguments {
    ForestOptions options;
    std::string train_file;
    std::string forest_file = "forest.txt";
    std::string command;  // the words of the command line, blank-separated
    bool quiet = false;   // --quiet
};

// A positional count, or 0 (refused by CheckForestOptions with its text)
// when it is not a whole number in the range of int.
int Count(const std::string& text) {
    long long v = 0;
    return ParseWholeNumber(text, INT_MIN, INT_MAX, &v) ? static_cast<int>(v) : 0;
}

Arguments ParseArguments(int argc, char** argv) {
    Arguments a;
    // As the forest file writes it: escaped, so that a name with a line break
    // cannot break the file's lines.
    for (int i = 0; i < argc; i++)
        a.command += (i > 0 ? " " : "") + Escaped(argv[i]);
    const CommandLine line = ParseCommandLine(argc, argv,
                                              {{"--trees", true},
                                               {"--step", true},
                                               {"--rounds", true},
                                               {"--top-k", true},
                                               {"--differences", true},
                                               {"--representations", true},
                                               {"--channels", true},
                                               {"--search", true},
                                               {"--candidates", true},
                                               {"--lengths", true},
                                               {"--quiet", false}},
                                              "kestrane-forest");
    ForestOptions& o = a.options;
    bool differences_given = false, representations_given = false, trees_given = false;
    std::vector<std::string> searched_only, drawn_only;  // the options given of either search
    for (const auto& option : line.options) {
        const std::string& arg = option.first;
        const std::string& value = option.second;
        if (arg == "--quiet") {
            a.quiet = true;
            continue;
        }
        if (arg == "--step" || arg == "--rounds" || arg == "--top-k" ||
            arg == "--representations") {
            searched_only.push_back(arg);
        }
        if (arg == "--candidates" || arg == "--lengths") drawn_only.push_back(arg);
        if (arg == "--search") {
            if (value != "drawn" && value != "searched") Fail(ForestOptionText(arg));
            o.search = value == "drawn" ? Search::kDrawn : Search::kSearched;
            continue;
        }
        if (arg == "--lengths") {
            if (!ParseLengths(value, &o.lengths)) Fail(ForestOptionText(arg));
            continue;
        }
        differences_given = differences_given || arg == "--differences";
        trees_given = trees_given || arg == "--trees";
        if (arg == "--representations") {
            representations_given = true;
            if (!ParseRepresentations(value, &o.representations)) Fail(ForestOptionText(arg));
            continue;
        }
        int* whole = arg == "--trees"        ? &o.trees
                     : arg == "--step"       ? &o.step
                     : arg == "--rounds"     ? &o.rounds
                     : arg == "--top-k"      ? &o.top_k
                     : arg == "--candidates" ? &o.candidates
                                             : nullptr;
        double* share = arg == "--differences" ? &o.differences : &o.channel_share;
        long long v = 0;
        if (whole != nullptr) {
            if (!ParseWholeNumber(value, INT_MIN, INT_MAX, &v)) Fail(ForestOptionText(arg));
            *whole = static_cast<int>(v);
        } else if (!ParseNumberToken(value.data(), value.size(), share)) {
            Fail(ForestOptionText(arg));
        }
    }
    if (differences_given && representations_given) {
        Fail(
            "Error!! --differences and --representations can't both be given: "
            "--representations names the representation of every tree.\n");
    }
    if (!trees_given) o.trees = DefaultTrees(o.search);
    // An option of the other search would be ignored: it is refused.
    const std::vector<std::string>& other = o.search == Search::kDrawn ? searched_only : drawn_only;
    if (!other.empty()) {
        Fail("Error!! " + other[0] + " sets " +
             (o.search == Search::kDrawn
                  ? "searched trees; the trees are drawn (the default): add --search searched "
                    "for searched trees.\n"
                  : "drawn trees; the trees are searched (--search searched): leave it out, "
                    "or leave out --search searched.\n"));
    }
    const std::vector<std::string>& positional = line.positional;
    if (positional.size() < 5 || positional.size() > 6) {
        Fail(std::string(kUsageMistake) + kForestHelp);
    }
    a.train_file = positional[0];
    a.options.num_class = Count(positional[1]);
    a.options.num_instance = Count(positional[2]);
    a.options.max_len = Count(positional[3]);
    a.options.min_len = Count(positional[4]);
    if (positional.size() > 5) {
        // The trainer's sixth argument is its Step: a number here is that
        // mistake, not the name of a forest file.
        long long v = 0;
        if (ParseWholeNumber(positional[5], LLONG_MIN, LLONG_MAX, &v)) {
            Fail("Error!! The forest file's name " + positional[5] +
                 " is a number: kestrane-forest has no Step argument (the trainer's sixth); "
                 "give the step as --step " +
                 positional[5] + ", and the forest file's name, if any, after Min_Length.\n");
        }
        a.forest_file = positional[5];
    }
    CheckForestOptions(a.options);
    return a;
}

// Set by SIGINT: the trees stop growing and those finished are written to
// the partial forest file.
std::atomic<bool> g_interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free, "a signal handler sets it");
// SIGINT's action before the one below: a second SIGINT takes it (the
// program ends at once, its temporary files removed).
struct sigaction g_former_interrupt;

extern "C" void StopOnInterrupt(int) {
    g_interrupted = true;
    sigaction(SIGINT, &g_former_interrupt, nullptr);
}

// From now on, SIGINT stops the growing of trees (a second one ends the
// program).
void StopWhenInterrupted() {
    HandleInterrupt(StopOnInterrupt, 0, &g_former_interrupt);
}

// The status line of a run on a terminal, rewritten in place on standard
// error: "tree 47/200 · 8.0 s · about 26 s left". Off when standard error is
// not a terminal or the run is quiet.
class StatusLine {
  public:
    StatusLine(int total, bool on) : total_(total), on_(on), start_(Clock::now()) {}
    ~StatusLine() { Clear(); }

    // Shows done trees of the total.
    void Show(int done) {
        if (!on_) return;
        const double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
        char text[128];
        int n = snprintf(text, sizeof text, "\rtree %d/%d \xC2\xB7 %.1f s", done, total_, seconds);
        if (done > 0 && done < total_ && n > 0 && static_cast<size_t>(n) < sizeof text) {
            const double left = seconds / done * (total_ - done);
            snprintf(text + n, sizeof text - n, " \xC2\xB7 about %.0f s left", left);
        }
        fputs(text, stderr);
        fputs("\x1b[K", stderr);
        fflush(stderr);
        shown_ = true;
    }
    // Takes the line away, so that other output starts on a clean line.
    void Clear() {
        if (!shown_) return;
        fputs("\r\x1b[K", stderr);
        fflush(stderr);
        shown_ = false;
    }

  private:
    using Clock = std::chrono::steady_clock;
    const int total_;
    const bool on_;
    const Clock::time_point start_;
    bool shown_ = false;
};

// The CPU time of the calling thread, in seconds.
double ThreadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The training data the trees are grown on.
struct Training {
    std::vector<SeriesChannels> series;
    std::vector<int> labels;
    std::vector<int> classes;  // labels of the class ids
    std::vector<int> truth;    // class id of every series
};

// What growing one tree gave.
struct Slot {
    bool done = false;
    std::exception_ptr error;
    ForestTree tree;
    std::vector<int> votes;  // out-of-bag votes
    double seconds = 0;
};

bool IsCancelled(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const Error& e) {
        return e.code() == ERR_CANCELLED;
    } catch (...) {
        return false;
    }
}

// Grows the trees on threads threads, each tree the next one not yet taken,
// and hands them to report in tree order. A failure stops the other trees;
// the failure of the lowest tree that was not merely cancelled is thrown.
class Grower {
  public:
    Grower(const Arguments& a, int seed, const Training& data) : a_(a), seed_(seed), data_(data) {
        // The representations' column: as wide as "differences", or the
        // longest name of --representations; "drawn" for drawn trees.
        if (a.options.search == Search::kDrawn) name_width_ = 5;
        for (const Representation& r : a.options.representations)
            name_width_ = std::max(name_width_, static_cast<int>(RepresentationName(r).size()));
    }

    // Grows the trees into forest and votes; false when SIGINT stopped it
    // (forest then holds the trees finished in tree order before the first
    // that was not).
    bool Run(int threads, Forest* forest, std::vector<std::vector<int>>* votes) {
        const int n = a_.options.trees;
        slots_.assign(n, Slot());
        std::vector<std::thread> pool;
        // However this ends, the threads stop and are joined first.
        struct Joiner {
            std::vector<std::thread>& pool;
            std::atomic<bool>& stop;
            ~Joiner() {
                stop = true;
                for (auto& t : pool)
                    if (t.joinable()) t.join();
            }
        } joiner{pool, stop_};
        for (int t = 0; t < std::min(threads, n); t++) {
            SetActive(+1);
            try {
                pool.emplace_back([this] { Work(); });
            } catch (const std::system_error&) {
                SetActive(-1);
                break;
            }
        }
        if (pool.empty()) Fail("Error!! Threads can't be started.\n");
        StatusLine status(n, !a_.quiet && isatty(2) == 1);
        for (int i = 0; i < n && !g_interrupted; i++) {
            Slot slot;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                // Woken now and then to show the time and to see SIGINT.
                while (!ready_.wait_for(lock, std::chrono::milliseconds(200), [&] {
                    return slots_[i].done || active_ == 0 || g_interrupted;
                })) {
                    lock.unlock();
                    status.Show(i);
                    lock.lock();
                }
                if (!slots_[i].done) break;  // stopped by a failure or SIGINT
                slot = std::move(slots_[i]);
                slots_[i].done = true;
            }
            if (slot.error) {
                slots_[i].error = slot.error;
                break;
            }
            if (!a_.quiet) {
                status.Clear();
                const bool drawn = slot.tree.search == Search::kDrawn;
                printf("Tree %*d  %-*s  %3zu nodes  out-of-bag %s  time = %.2f sec\n",
                       static_cast<int>(std::to_string(n - 1).size()), i, name_width_,
                       drawn ? "drawn" : RepresentationName(slot.tree.representation).c_str(),
                       drawn ? slot.tree.drawn.Nodes().size() : slot.tree.tree.Nodes().size(),
                       EstimateText(TreeOutOfBag(slot.votes, data_.truth)).c_str(), slot.seconds);
                fflush(stdout);
            }
            status.Show(i + 1);
            forest->Add(std::move(slot.tree));
            votes->push_back(std::move(slot.votes));
        }
        if (static_cast<int>(votes->size()) == n) return true;
        stop_ = true;
        for (auto& t : pool)
            t.join();
        if (g_interrupted) return false;
        std::exception_ptr first;
        for (const Slot& s : slots_) {
            if (!s.error) continue;
            if (!IsCancelled(s.error)) std::rethrow_exception(s.error);
            if (!first) first = s.error;
        }
        if (first) std::rethrow_exception(first);
        Fail("Error!! The run was cancelled.\n");
    }

  private:
    void Work() {
        CancelCheck cancel([this] { return stop_ || g_interrupted; });
        while (!stop_) {
            const int i = next_++;
            if (i >= a_.options.trees) break;
            Slot slot;
            try {
                const double t0 = ThreadSeconds();
                const TreePlan plan = PlanTree(seed_, i, a_.options);
                slot.tree = GrowPlannedTree(data_.series, data_.labels, a_.options, plan);
                slot.votes = OutOfBagVotes(slot.tree, plan, data_.classes, data_.series);
                slot.seconds = ThreadSeconds() - t0;
            } catch (...) {
                slot.error = std::current_exception();
                stop_ = true;
            }
            std::lock_guard<std::mutex> lock(mutex_);
            slots_[i] = std::move(slot);
            slots_[i].done = true;
            ready_.notify_all();
        }
        SetActive(-1);
    }

    void SetActive(int change) {
        std::lock_guard<std::mutex> lock(mutex_);
        active_ += change;
        ready_.notify_all();
    }

    const Arguments& a_;
    const int seed_;
    const Training& data_;
    std::vector<Slot> slots_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::atomic<int> next_{0};
    std::atomic<bool> stop_{false};
    int active_ = 0;  // threads still taking trees
    int name_width_ = 11;
};

// After SIGINT: the trees finished, in tree order up to the first that was
// not, are written as a forest file of their own beside the forest file,
// which stays as it was; the run ends with status 1, saying so.
[[noreturn]] void StopInterrupted(const Arguments& a, const Forest& forest) {
    const size_t done = forest.Trees().size();
    const std::string partial = a.forest_file + ".partial";
    if (done == 0) {
        Fail("Interrupted: no tree was finished; nothing is written.\n");
    }
    ReplacementFile out;
    const std::string text = forest.Text();
    const bool written =
        out.Open(partial) && fputs(text.c_str(), out.stream()) >= 0 && out.Finish() && out.Commit();
    if (!written) {
        Fail("Interrupted: the " + std::to_string(done) + " trees finished can't be written to " +
             Escaped(partial) + ".\n");
    }
    Fail("Interrupted: the " + std::to_string(done) + " of " + std::to_string(a.options.trees) +
         " trees finished first (0 to " + std::to_string(done - 1) + ") are written to " +
         Escaped(partial) + ", a forest file of their own; " + Escaped(a.forest_file) +
         " is as it was.\n");
}

// The searched trees' part of the header line: their lengths, the
// masking's options and the trees per representation.
void PrintSearchedTrees(const ForestOptions& o,
                        const std::vector<std::pair<Representation, int>>& used,
                        int on_differences) {
    printf("lengths from %d + offset to %d at step %d", o.min_len, o.max_len, o.step);
    std::string others, counts;
    for (const auto& u : used) {
        const std::string name = RepresentationName(u.first);
        if (u.first != Representation::kRaw) {
            others += (others.empty() ? "" : ", ") + std::string("to ") +
                      std::to_string(TreeMaxLength(o, u.first)) + " on " + name;
        }
        counts += (counts.empty() ? "" : ", ") + std::to_string(u.second) + " " + name;
    }
    if (!others.empty()) printf(" (%s)", others.c_str());
    printf("; R %d, top_k %d", o.rounds, o.top_k);
    if (o.representations.empty()) {
        printf("; %d of the %d on first differences", on_differences, o.trees);
    } else {
        printf("; trees by representation: %s", counts.c_str());
    }
}

int RunForest(int argc, char** argv) {
    const auto wall0 = std::chrono::steady_clock::now();
    const int seed = ChooseSeed();
    int threads = ChooseThreads();
    const size_t budget = ChooseMemoryBudget();
    Arguments a = ParseArguments(argc, argv);
    const ForestOptions& o = a.options;
    // A forest that could not be written is refused before it is grown.
    RefuseOutputsThatAreInputs({{a.train_file, "the training file"}},
                               {{a.forest_file, "the forest file"}}, 1);
    CheckOutputPath(a.forest_file);

    Training data;
    ReadingFile(a.train_file, Holds::kSeries, [&] {
        ReadSeriesFile(a.train_file.c_str(), "Train", o.num_instance, &data.labels, &data.series);
    });
    a.options.channels = static_cast<int>(data.series[0].size());
    data.classes = ClassesOf(data.labels);
    if (static_cast<int>(data.classes.size()) > o.num_class) RaiseError(ERR_TOO_MANY_CLASSES);
    if (static_cast<int>(data.classes.size()) < o.num_class) {
        Warning(
            "Number_of_Class is %d, but the training file holds %zu labels; the trees are grown "
            "for %d classes.\n",
            o.num_class, data.classes.size(), o.num_class);
    }
    for (int label : data.labels)
        data.truth.push_back(ClassIdOf(data.classes, label));
    // The representations of the trees, in order of first use, and their
    // trees.
    std::vector<Representation> planned;
    for (int i = 0; i < o.trees; i++)
        planned.push_back(TreeRepresentation(i, o));
    const std::vector<std::pair<Representation, int>> used = CountRepresentations(planned);
    int on_differences = 0;
    for (const auto& u : used) {
        if (u.first == Representation::kDifferences) on_differences = u.second;
    }
    const bool drawn = o.search == Search::kDrawn;
    if (drawn ? o.differences > 0 : on_differences > 0) {
        ReadingFile(a.train_file, Holds::kSeries, [&] { CheckDifferences(data.series); });
    }
    std::string note;
    threads = TreesTheBudgetHolds(data.series, o, budget, threads, &note);
    if (!note.empty()) Warning("%s", note.c_str());

    // From before the temporary file is made, SIGINT stops the trees (a
    // SIGINT between its making and the trees' start would otherwise end the
    // program by the signal, not by the interrupted stop).
    StopWhenInterrupted();
    // Opened before the trees grow, so that a forest is not grown in vain;
    // it replaces the old file only once it is whole.
    ReplacementFile out;
    if (!out.Open(a.forest_file)) Fail(NamingFile(ErrorText(ERR_OUTPUT_FILE), a.forest_file));

    printf("kestrane-forest: %d trees, seed %d\n", o.trees, seed);
    printf("Training file %s: %d series, %zu classes", Escaped(a.train_file).c_str(),
           o.num_instance, data.classes.size());
    if (data.series[0].size() > 1) printf(", %zu channels", data.series[0].size());
    printf("\n");
    printf("Each tree: %d series drawn with replacement; ", o.num_instance);
    if (o.search == Search::kDrawn) {
        std::string lengths;
        for (int l : o.lengths)
            lengths += (lengths.empty() ? "" : ", ") + std::to_string(l);
        printf(
            "at each node the best of %d shapelets drawn from its series, of %s points "
            "(within %d to %d), dilated, on first differences with chance %s",
            o.candidates, lengths.c_str(), o.min_len, o.max_len,
            ShortestText(o.differences).c_str());
    } else {
        PrintSearchedTrees(o, used, on_differences);
    }
    if (o.channels > 1) {
        const TreePlan first = PlanTree(seed, 0, o);
        const size_t each =
            first.channels.empty() ? static_cast<size_t>(o.channels) : first.channels.size();
        printf("; each searches %zu of the %d channels", each, o.channels);
    }
    printf("\n");
    fflush(stdout);

    Forest forest(data.classes, a.command, seed);
    std::vector<std::vector<int>> votes;
    if (!Grower(a, seed, data).Run(threads, &forest, &votes)) StopInterrupted(a, forest);

    const OutOfBag oob = ForestOutOfBag(votes, data.truth, static_cast<int>(data.classes.size()));
    printf("Forest out-of-bag accuracy = %s", EstimateText(oob).c_str());
    if (oob.counted < o.num_instance) {
        printf("; %d series drawn by every tree not counted", o.num_instance - oob.counted);
    }
    printf("\n");

    const std::string text = forest.Text();
    bool ok = fputs(text.c_str(), out.stream()) >= 0;
    ok = out.Finish() && ok;
    const std::string unwritten = NamingFile(ErrorText(ERR_OUTPUT_WRITE), a.forest_file);
    if (!ok) Fail(unwritten);
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    printf("Forest of %d trees written to %s\n", o.trees, Escaped(a.forest_file).c_str());
    printf("Total time = %.2f sec wall, %.2f sec CPU, %d thread%s\n", wall,
           static_cast<double>(std::clock()) / CLOCKS_PER_SEC, threads, threads == 1 ? "" : "s");
    // The forest replaces what was there only once the report is out.
    if (fflush(stdout) != 0 || ferror(stdout)) Fail("Error!! Standard output can't be written.\n");
    if (!out.Commit()) Fail(unwritten);
    return 0;
}

}  // namespace

}  // namespace kestrane

int main(int argc, char** argv) {
    return kestrane::RunAtBoundary("kestrane-forest", kestrane::kForestHelp, kestrane::RunForest,
                                   argc, argv);
}
