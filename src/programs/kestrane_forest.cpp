// kestrane-forest: grows a forest of shapelet trees on a training file on all
// cores, reports each tree and the out-of-bag estimate, and writes the forest
// file. The program: options, the training file, the trees grown side by
// side on all cores and reported in tree order, the out-of-bag estimate and
// the forest file, written whole or not at all.
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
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

const char kForestUsage[] =
    " Please check the input parameters.\n\n"
    " == Syntax ==\n"
    " kestrane-forest  [options]  Train_Data  Number_of_Class  Number_of_Instance  Max_Length  "
    "Min_Length  [output_forest_file]\n\n"
    " == Options ==\n"
    " --trees N          trees in the forest (50)\n"
    " --step N           step between the lengths a tree searches, from its own offset (5)\n"
    " --rounds N         masking rounds per length (5)\n"
    " --top-k N          best-scored words measured exactly per length (5)\n"
    " --differences X    share of the trees grown on first differences, 0 to 1 (0.5)\n\n"
    " == Examples ==\n"
    " kestrane-forest  GunPoint_TRAIN  2  50  150  5\n"
    " kestrane-forest  --trees 100  ECG200_TRAIN  2  100  96  5  forest_ECG.txt\n"
    "\n";

[[noreturn]] void Fail(const std::string& text) {
    throw Error(1, text);
}

struct Arguments {
    ForestOptions options;
    std::string train_file;
    std::string forest_file = "forest.txt";
    std::string command;  // the words of the command line, blank-separated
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
    std::vector<std::string> positional;
    for (int i = 1; i < argc; i++) {
        const std::string arg = argv[i];
        if (arg.compare(0, 2, "--") != 0) {
            positional.push_back(arg);
            continue;
        }
        ForestOptions& o = a.options;
        int* whole = arg == "--trees"    ? &o.trees
                     : arg == "--step"   ? &o.step
                     : arg == "--rounds" ? &o.rounds
                     : arg == "--top-k"  ? &o.top_k
                                         : nullptr;
        if (whole == nullptr && arg != "--differences") {
            Fail("Error!! Unknown option " + arg + ".\n");
        }
        if (i + 1 >= argc) Fail(ForestOptionText(arg));
        const std::string value = argv[++i];
        long long v = 0;
        if (whole != nullptr) {
            if (!ParseWholeNumber(value, INT_MIN, INT_MAX, &v)) Fail(ForestOptionText(arg));
            *whole = static_cast<int>(v);
        } else if (!ParseNumberToken(value.data(), value.size(), &o.differences)) {
            Fail(ForestOptionText(arg));
        }
    }
    if (positional.size() < 5 || positional.size() > 6) Fail(kForestUsage);
    a.train_file = positional[0];
    a.options.num_class = Count(positional[1]);
    a.options.num_instance = Count(positional[2]);
    a.options.max_len = Count(positional[3]);
    a.options.min_len = Count(positional[4]);
    if (positional.size() > 5) a.forest_file = positional[5];
    CheckForestOptions(a.options);
    return a;
}

// The CPU time of the calling thread, in seconds.
double ThreadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

std::string Estimate(const OutOfBag& oob) {
    if (oob.counted == 0) return "- (0/0)";
    char text[64];
    snprintf(text, sizeof text, "%.4f (%d/%d)", static_cast<double>(oob.correct) / oob.counted,
             oob.correct, oob.counted);
    return text;
}

// The training data the trees are grown on.
struct Training {
    std::vector<std::vector<double>> series;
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
    Grower(const Arguments& a, int seed, const Training& data) : a_(a), seed_(seed), data_(data) {}

    void Run(int threads, Forest* forest, std::vector<std::vector<int>>* votes) {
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
        for (int i = 0; i < n; i++) {
            Slot slot;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                ready_.wait(lock, [&] { return slots_[i].done || active_ == 0; });
                if (!slots_[i].done) break;  // stopped by a failure
                slot = std::move(slots_[i]);
                slots_[i].done = true;
            }
            if (slot.error) {
                slots_[i].error = slot.error;
                break;
            }
            printf("Tree %*d  %-11s  %3zu nodes  out-of-bag %s  time = %.2f sec\n",
                   static_cast<int>(std::to_string(n - 1).size()), i,
                   RepresentationName(slot.tree.representation), slot.tree.tree.Nodes().size(),
                   Estimate(TreeOutOfBag(slot.votes, data_.truth)).c_str(), slot.seconds);
            fflush(stdout);
            forest->Add(std::move(slot.tree));
            votes->push_back(std::move(slot.votes));
        }
        if (static_cast<int>(votes->size()) == n) return;
        stop_ = true;
        for (auto& t : pool)
            t.join();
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
        CancelCheck cancel([this] { return stop_.load(); });
        while (!stop_) {
            const int i = next_++;
            if (i >= a_.options.trees) break;
            Slot slot;
            try {
                const double t0 = ThreadSeconds();
                const TreePlan plan = PlanTree(seed_, i, a_.options);
                slot.tree = MakeForestTree(
                    plan, GrowForestTree(data_.series, data_.labels, a_.options, plan));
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
};

int RunForest(int argc, char** argv) {
    const auto wall0 = std::chrono::steady_clock::now();
    const int seed = ChooseSeed();
    int threads = ChooseThreads();
    const size_t budget = ChooseMemoryBudget();
    const Arguments a = ParseArguments(argc, argv);
    const ForestOptions& o = a.options;

    Training data;
    ReadSeriesFile(a.train_file.c_str(), "Train", o.num_instance, &data.labels, &data.series);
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
    int on_differences = 0;
    for (int i = 0; i < o.trees; i++)
        on_differences += IsDifferencesTree(i, o.differences);
    if (on_differences > 0) CheckDifferences(data.series);
    std::string note;
    threads = TreesTheBudgetHolds(data.series, o, budget, threads, &note);
    if (!note.empty()) Warning("%s", note.c_str());

    // Opened before the trees grow, so that a forest is not grown in vain;
    // it replaces the old file only once it is whole.
    ReplacementFile out;
    if (SameFile(a.forest_file, a.train_file) || !out.Open(a.forest_file)) {
        RaiseError(ERR_OUTPUT_FILE);
    }

    printf("kestrane-forest: %d trees, seed %d\n", o.trees, seed);
    printf("Training file %s: %d series, %zu classes\n", Escaped(a.train_file).c_str(),
           o.num_instance, data.classes.size());
    printf("Each tree: %d series drawn with replacement; lengths from %d + offset to %d at step %d",
           o.num_instance, o.min_len, o.max_len, o.step);
    if (on_differences > 0) {
        printf(" (to %d on differences)", std::max(o.max_len - 1, o.min_len));
    }
    printf("; R %d, top_k %d; %d of the %d on first differences\n", o.rounds, o.top_k,
           on_differences, o.trees);
    fflush(stdout);

    Forest forest(data.classes, a.command, seed);
    std::vector<std::vector<int>> votes;
    Grower(a, seed, data).Run(threads, &forest, &votes);

    const OutOfBag oob = ForestOutOfBag(votes, data.truth, static_cast<int>(data.classes.size()));
    printf("Forest out-of-bag accuracy = %s", Estimate(oob).c_str());
    if (oob.counted < o.num_instance) {
        printf("; %d series drawn by every tree not counted", o.num_instance - oob.counted);
    }
    printf("\n");

    const std::string text = forest.Text();
    bool ok = fputs(text.c_str(), out.stream()) >= 0;
    ok = out.Finish() && ok;
    if (!ok) RaiseError(ERR_OUTPUT_WRITE);
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    printf("Forest of %d trees written to %s\n", o.trees, Escaped(a.forest_file).c_str());
    printf("Total time = %.2f sec wall, %.2f sec CPU, %d thread%s\n", wall,
           static_cast<double>(std::clock()) / CLOCKS_PER_SEC, threads, threads == 1 ? "" : "s");
    // The forest replaces what was there only once the report is out.
    if (fflush(stdout) != 0 || ferror(stdout) || !out.Commit()) RaiseError(ERR_OUTPUT_WRITE);
    return 0;
}

}  // namespace

}  // namespace kestrane

int main(int argc, char** argv) {
    return kestrane::RunAtBoundary("kestrane-forest", kestrane::RunForest, argc, argv);
}
