// kestrane._core: the library core for the Python package. Trees grow with
// the trainer's own code on the calling thread (the GIL released), tree files
// are read and applied with the classifier's, files with the converter's
// reader and pictures with kestrane-show's; every kestrane::Error becomes a
// Python exception in the estimators' words (PythonText), its code and line
// kept. Forests grow as kestrane-forest grows them: every tree planned from
// the forest seed and its index, grown by its own call (one joblib task), and
// assembled in index order.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "kestrane_core.h"

namespace py = pybind11;

namespace kestrane {
namespace {

// Series of channels: each series holds one channel or several.
using Series = std::vector<SeriesChannels>;

// A flag that stops the runs that hold it between two lengths: set by the
// package when the user interrupts a fit whose trees grow on other threads.
class Cancel {
  public:
    void set() { flag_.store(true); }
    bool is_set() const { return flag_.load(); }

  private:
    std::atomic<bool> flag_{false};
};

using DoubleArray = py::array_t<double, py::array::c_style | py::array::forcecast>;

// The values of a 1-D array (anything numpy turns into one).
std::vector<double> ToValues(const py::handle item) {
    const auto a = DoubleArray::ensure(item);
    if (!a || a.ndim() != 1) throw py::value_error("every channel must be a 1-D array");
    return std::vector<double>(a.data(), a.data() + a.shape(0));
}

// The series of a Python list: each item a 1-D array (a series of one
// channel), a 2-D array (a row per channel) or a list of 1-D arrays (its
// channels, each of its own length).
Series ToSeries(const py::list& list) {
    Series series;
    series.reserve(list.size());
    for (const py::handle item : list) {
        SeriesChannels channels;
        if (py::isinstance<py::list>(item) || py::isinstance<py::tuple>(item)) {
            for (const py::handle channel : item)
                channels.push_back(ToValues(channel));
        } else {
            const auto a = DoubleArray::ensure(item);
            if (!a || (a.ndim() != 1 && a.ndim() != 2)) {
                throw py::value_error("every series must be a 1-D or a 2-D array");
            }
            if (a.ndim() == 1) {
                channels.emplace_back(a.data(), a.data() + a.shape(0));
            } else {
                for (py::ssize_t c = 0; c < a.shape(0); c++)
                    channels.emplace_back(a.data() + c * a.shape(1),
                                          a.data() + (c + 1) * a.shape(1));
            }
        }
        series.push_back(std::move(channels));
    }
    return series;
}

// Drops every series' padding and refuses bad values, as the trainer does:
// the error names the series by its line, from 1.
void TrimAll(Series* series) {
    for (size_t i = 0; i < series->size(); i++) {
        for (std::vector<double>& channel : (*series)[i]) {
            if (!TrimSeries(&channel)) RaiseError(ERR_BAD_VALUE, static_cast<long long>(i) + 1);
        }
    }
}

py::array_t<double> ToArray(const std::vector<double>& values) {
    return py::array_t<double>(static_cast<py::ssize_t>(values.size()), values.data());
}

py::array_t<int> ToArray(const std::vector<int>& values) {
    return py::array_t<int>(static_cast<py::ssize_t>(values.size()), values.data());
}

// The row of X that a core error names by its line (series from 1), from 0.
std::string RowOf(const Error& e) {
    return "X row " + std::to_string(e.line() - 1);
}

// What a core error says to a Python caller. The core words its errors for
// the programs' command lines ("Error!! ", the trainer's argument names, a
// series by its line from 1); the series the bindings take are the rows of
// the estimators' X, and their arguments the estimators' parameters.
std::string PythonText(const Error& e) {
    switch (e.code()) {
        case ERR_BAD_VALUE:
            return RowOf(e) +
                   " has a missing or infinite value (NaN before its last value, inf, or a "
                   "magnitude of 1e154 or more)";
        case ERR_CHANNELS:
            return RowOf(e) + " has another number of channels than row 0";
        case ERR_MAX_BELOW_MIN:
            return "max_shapelet_length is below min_shapelet_length";
        case ERR_STEP:
            return "length_step must be at least 1";
        case ERR_NUM_INSTANCE:
            return "X must hold at least one series, and y a label for each";
        case ERR_TOO_MANY_CLASSES:
            return "y holds more classes than num_class";
        case ERR_MEMORY:
            return "not enough memory for the search";
        default:
            break;
    }
    std::string text = e.what();
    const std::string mark = "Error!! ";
    if (text.compare(0, mark.size(), mark) == 0) text.erase(0, mark.size());
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

// Sets the Python exception of type with text, and the core error's code
// and line as its attributes.
void SetPythonError(PyObject* type, const std::string& text, const Error& e) {
    py::object error = py::reinterpret_borrow<py::object>(type)(text);
    error.attr("code") = e.code();
    error.attr("line") = e.line();
    PyErr_SetObject(type, error.ptr());
}

// The Python exception of a core error: its PythonText, with the error's
// code and line as attributes.
void RaiseAsPython(const Error& e) {
    PyObject* type = PyExc_ValueError;
    if (e.code() == ERR_MEMORY || e.code() == ERR_MEMORY_BUDGET) type = PyExc_MemoryError;
    if (e.code() == kArchiveUnreadable) type = PyExc_OSError;
    if (e.code() == ERR_CANCELLED) type = PyExc_KeyboardInterrupt;
    SetPythonError(type, PythonText(e), e);
}

// True on the interpreter's main thread, the one that receives Ctrl-C.
bool OnMainThread() {
    const py::object threading = py::module_::import("threading");
    return threading.attr("current_thread")().is(threading.attr("main_thread")());
}

// Runs work with the GIL released. While it runs, it stops between lengths
// when cancel is set or, on the main thread, when a signal handler raises
// (Ctrl-C: KeyboardInterrupt), whose exception then propagates.
template <typename Work>
void RunCancellable(const Cancel* cancel, Work work) {
    const bool main_thread = OnMainThread();
    bool raised = false;
    {
        py::gil_scoped_release release;
        CancelCheck check([&] {
            if (cancel != nullptr && cancel->is_set()) return true;
            if (!main_thread) return false;
            py::gil_scoped_acquire acquire;
            raised = PyErr_CheckSignals() != 0;
            return raised;
        });
        try {
            work();
        } catch (const Error& e) {
            if (!raised || e.code() != ERR_CANCELLED) throw;
        }
    }
    if (raised) throw py::error_already_set();
}

py::dict NodeDict(const GrownTree::Node& node) {
    py::dict d;
    d["id"] = node.id;
    d["leaf"] = node.leaf;
    d["label"] = node.label;
    d["source"] = node.source;
    d["channel"] = node.channel;
    d["position"] = node.pos;
    d["length"] = node.len;
    d["threshold"] = node.threshold;
    d["near"] = ToArray(node.near);
    d["far"] = ToArray(node.far);
    d["values"] = ToArray(node.values);
    return d;
}

// One tree grown with the trainer's code, as a dict: the tree file's text,
// the labels of the class ids and the nodes.
py::dict GrowTreeForPython(const py::list& series_list, const std::vector<int>& labels,
                           int num_class, int max_len, int min_len, int step, int rounds, int top_k,
                           int seed, int threads, const std::vector<std::string>& command,
                           const Cancel* cancel) {
    Series series = ToSeries(series_list);
    RunParams p;
    p.max_len = max_len;
    p.min_len = min_len;
    p.step = step;
    p.R = rounds;
    p.top_k = top_k;
    p.seed = seed;
    p.threads = threads;
    p.memory_budget = ChooseMemoryBudget();
    GrownTree grown;
    RunCancellable(cancel, [&] { grown = GrowTree(series, labels, num_class, p, command, true); });
    py::dict out;
    out["text"] = grown.text;
    out["labels"] = grown.labels;
    out["threads"] = grown.threads;
    py::list nodes;
    for (const GrownTree::Node& node : grown.nodes)
        nodes.append(NodeDict(node));
    out["nodes"] = nodes;
    return out;
}

// Reads the text of a model file (a tree or forest file, what) as the
// programs read the file, with their error.
template <typename Model>
void ReadModelText(const std::string& text, const std::string& what, Model* model) {
    std::istringstream in(text);
    ReadModel(in, what, model);
}

// The label model gives each series of list (padding dropped, bad values
// refused), the GIL released; and how many of the series met a shapelet
// longer than themselves.
template <typename Model>
py::tuple ClassifyAll(const Model& model, const py::list& list) {
    Series series = ToSeries(list);
    std::vector<int> out(series.size());
    int shorter_series = 0;
    {
        py::gil_scoped_release release;
        TrimAll(&series);
        for (size_t i = 0; i < series.size(); i++) {
            bool shorter = false;
            out[i] = model.Classify(series[i], &shorter);
            shorter_series += shorter;
        }
    }
    return py::make_tuple(ToArray(out), shorter_series);
}

// A row of columns values per series of list: row(series, &shorter), then
// zeros where it is shorter (padding dropped, bad values refused, the GIL
// released); and how many of the series met a shapelet longer than
// themselves (row sets shorter).
template <typename T, typename Row>
py::tuple RowsOf(const py::list& list, size_t columns, Row row) {
    Series series = ToSeries(list);
    py::array_t<T> out(
        {static_cast<py::ssize_t>(series.size()), static_cast<py::ssize_t>(columns)});
    auto rows = out.template mutable_unchecked<2>();
    int shorter_series = 0;
    {
        py::gil_scoped_release release;
        TrimAll(&series);
        for (size_t i = 0; i < series.size(); i++) {
            bool shorter = false;
            const std::vector<T> values = row(series[i], &shorter);
            for (size_t c = 0; c < columns; c++)
                rows(i, c) = c < values.size() ? values[c] : T(0);
            shorter_series += shorter;
        }
    }
    return py::make_tuple(out, shorter_series);
}

// ---- Explanations -----------------------------------------------------------------

// A test of a way as a record (the --explain file's columns): node, channel,
// start (None: no window of the shapelet's length), distance, threshold,
// side ("near" or "far").
void AddTest(py::dict* d, const WayTest* test) {
    (*d)["node"] = test != nullptr ? py::object(py::int_(test->node)) : py::none();
    (*d)["channel"] = test != nullptr ? py::object(py::int_(test->channel)) : py::none();
    (*d)["start"] =
        test != nullptr && test->start >= 0 ? py::object(py::int_(test->start)) : py::none();
    (*d)["distance"] = test != nullptr ? py::object(py::float_(test->distance)) : py::none();
    (*d)["threshold"] = test != nullptr ? py::object(py::float_(test->threshold)) : py::none();
}

// The way of a series as records, one per node: its tests (label None),
// then its end (side "leaf" or "empty", the label; the test's other fields
// None).
py::list WayRecords(const SeriesWay& way) {
    py::list records;
    for (const WayTest& test : way.tests) {
        py::dict d;
        AddTest(&d, &test);
        d["side"] = test.near ? "near" : "far";
        d["label"] = py::none();
        records.append(d);
    }
    py::dict end;
    AddTest(&end, nullptr);
    end["node"] = way.end;
    end["side"] = way.leaf ? "leaf" : "empty";
    end["label"] = way.label;
    records.append(end);
    return records;
}

// A forest's votes on a series as records, one per tree: tree,
// representation, the deciding test (its fields None where the tree has
// none), leaf (the node the way ends at) and vote.
py::list VoteRecords(const std::vector<TreeVote>& votes) {
    py::list records;
    for (const TreeVote& vote : votes) {
        py::dict d;
        d["tree"] = vote.tree;
        d["representation"] = vote.drawn ? "drawn" : RepresentationName(vote.representation);
        const WayTest* last = vote.way.tests.empty() ? nullptr : &vote.way.tests.back();
        AddTest(&d, last);
        if (vote.drawn) {
            // What a drawn test measures: its representation, spacing and
            // feature, whose value (a distance or a count) is "value", as
            // kestrane-classify --explain's column.
            d["value"] = d.attr("pop")("distance");
            const bool any = last != nullptr;
            d["of"] = any ? py::object(py::str(last->differences ? "differences" : "raw"))
                          : py::object(py::none());
            d["dilation"] = any ? py::object(py::int_(last->dilation)) : py::object(py::none());
            d["feature"] = any ? py::object(py::str(last->occurrences ? "occurrences" : "distance"))
                               : py::object(py::none());
            d["radius"] = any && last->occurrences ? py::object(py::float_(last->radius))
                                                   : py::object(py::none());
        }
        d["side"] = last == nullptr ? py::object(py::none())
                                    : py::object(py::str(last->near ? "near" : "far"));
        d["leaf"] = vote.way.end;
        d["vote"] = vote.way.label;
        records.append(d);
    }
    return records;
}

// The records of each series of list (padding dropped, bad values refused),
// explain(series) giving those of one: a list per series.
template <typename Explain>
py::list ExplainAll(const py::list& list, Explain explain) {
    Series series = ToSeries(list);
    TrimAll(&series);
    py::list out;
    for (const SeriesChannels& s : series)
        out.append(explain(s));
    return out;
}

// A tree file read back: what predict, predict_proba and to_svg work on.
class TreeModel {
  public:
    explicit TreeModel(const std::string& text) { ReadModelText(text, "Tree", &tree_); }

    const std::vector<int>& labels() const { return tree_.Labels(); }
    int channels() const { return tree_.ChannelCount(); }
    const std::string& command() const { return tree_.Command(); }

    py::tuple Classify(const py::list& list) const { return ClassifyAll(tree_, list); }

    // Rows of class counts in class-id order; a row of zeros where the
    // tree holds none (a root that was never split).
    py::tuple Counts(const py::list& list) const {
        return RowsOf<int>(list, tree_.Labels().size(),
                           [this](const SeriesChannels& s, bool* shorter) {
                               return tree_.ReachedCounts(s, shorter);
                           });
    }

    // kestrane-show's picture of the tree over its training series (labels
    // as the tree file writes them), and its notes.
    // names, when not empty, are the classes' names in class-id order (the
    // estimator's labels), shown in place of the file's numbers.
    // way, when not None, is a list of one series whose way is marked (way_name
    // how the picture calls it).
    py::tuple Picture(const py::list& list, const std::vector<int>& labels,
                      const std::string& train_name, const std::vector<std::string>& names,
                      const py::object& way, const std::string& way_name) const {
        Series series = ToSeries(list);
        Series way_series;
        if (!way.is_none()) way_series = ToSeries(way.cast<py::list>());
        std::string svg;
        std::vector<std::string> notes;
        {
            py::gil_scoped_release release;
            TrimAll(&series);
            TreePicture picture = DescribeTree(tree_, labels, series, train_name, &notes);
            if (!names.empty()) NameClasses(&picture, names);
            if (!way_series.empty()) {
                TrimAll(&way_series);
                const int label = tree_.Classify(way_series[0]);
                int cls = -1;
                for (size_t c = 0; c < tree_.Labels().size(); c++) {
                    if (tree_.Labels()[c] == label) cls = static_cast<int>(c);
                }
                picture.way =
                    DescribeWay(tree_, way_series[0], way_name, cls,
                                cls >= 0 ? picture.class_labels[cls] : std::to_string(label));
            }
            svg = RenderTreePicture(picture);
        }
        return py::make_tuple(svg, notes);
    }

    py::list Explain(const py::list& list) const {
        return ExplainAll(
            list, [this](const SeriesChannels& s) { return WayRecords(ExplainSeries(tree_, s)); });
    }

    // The tree's tests, by node id: (id, channel, position, length, series
    // near, series far), as the file's rows count them.
    std::vector<std::tuple<long long, int, int, int, int, int>> Tests() const {
        std::vector<std::tuple<long long, int, int, int, int, int>> out;
        for (const auto& entry : tree_.Nodes()) {
            const TreeNode& node = entry.second;
            if (node.leaf) continue;
            auto total = [](const std::vector<int>& counts) {
                int n = 0;
                for (int c : counts)
                    n += c;
                return n;
            };
            out.emplace_back(entry.first, node.channel, node.pos, node.len, total(node.c_in),
                             total(node.c_out));
        }
        return out;
    }

  private:
    ShapeletTree tree_;
};

// ---- Forests -------------------------------------------------------------------

// A representation of its name; ValueError for any other text.
Representation RepresentationOf(const std::string& name) {
    Representation r;
    if (!ParseRepresentation(name, &r)) throw py::value_error("no representation " + name);
    return r;
}

std::vector<std::string> RepresentationNames(const std::vector<Representation>& list) {
    std::vector<std::string> names;
    for (const Representation& r : list)
        names.push_back(RepresentationName(r));
    return names;
}

// The state of a pickled TreePlan: every field, the representation as its
// name.
py::tuple PlanState(const TreePlan& plan) {
    return py::make_tuple(plan.index, plan.seed, RepresentationName(plan.representation),
                          plan.offset, plan.min_len, plan.max_len, plan.sample, plan.channels,
                          SearchName(plan.search));
}

TreePlan PlanOfState(const py::tuple& state) {
    TreePlan plan;
    plan.index = state[0].cast<int>();
    plan.seed = state[1].cast<int>();
    // A state pickled before dilated trees gives the representation as the
    // number 0 (raw) or 1 (differences).
    if (py::isinstance<py::int_>(state[2])) {
        plan.representation =
            state[2].cast<int>() == 1 ? Representation::kDifferences : Representation::kRaw;
    } else {
        plan.representation = RepresentationOf(state[2].cast<std::string>());
    }
    plan.offset = state[3].cast<int>();
    plan.min_len = state[4].cast<int>();
    plan.max_len = state[5].cast<int>();
    plan.sample = state[6].cast<std::vector<int>>();
    if (state.size() > 7) plan.channels = state[7].cast<std::vector<int>>();
    // A plan pickled before drawn trees is a searched tree's.
    plan.search = state.size() > 8 && state[8].cast<std::string>() == "drawn" ? Search::kDrawn
                                                                              : Search::kSearched;
    return plan;
}

py::tuple OptionsState(const ForestOptions& o) {
    return py::make_tuple(o.num_class, o.num_instance, o.max_len, o.min_len, o.trees, o.step,
                          o.rounds, o.top_k, o.differences, o.channels, o.channel_share,
                          RepresentationNames(o.representations), SearchName(o.search),
                          o.candidates, o.lengths);
}

// representations: names, as RepresentationName writes them (ValueError
// for any other).
ForestOptions OptionsOf(int num_class, int num_instance, int max_len, int min_len, int trees,
                        int step, int rounds, int top_k, double differences, int channels,
                        double channel_share, const std::vector<std::string>& representations,
                        const std::string& search, int candidates,
                        const std::vector<int>& lengths) {
    ForestOptions o;
    if (search != "drawn" && search != "searched") {
        throw py::value_error("no search " + search + ": drawn or searched");
    }
    o.search = search == "drawn" ? Search::kDrawn : Search::kSearched;
    o.candidates = candidates;
    o.lengths = lengths;
    o.num_class = num_class;
    o.num_instance = num_instance;
    o.max_len = max_len;
    o.min_len = min_len;
    o.trees = trees;
    o.step = step;
    o.rounds = rounds;
    o.top_k = top_k;
    o.differences = differences;
    o.channels = channels;
    o.channel_share = channel_share;
    for (const std::string& name : representations)
        o.representations.push_back(RepresentationOf(name));
    return o;
}

ForestOptions OptionsOfState(const py::tuple& s) {
    return OptionsOf(
        s[0].cast<int>(), s[1].cast<int>(), s[2].cast<int>(), s[3].cast<int>(), s[4].cast<int>(),
        s[5].cast<int>(), s[6].cast<int>(), s[7].cast<int>(), s[8].cast<double>(),
        s.size() > 9 ? s[9].cast<int>() : 1, s.size() > 10 ? s[10].cast<double>() : 1.0,
        s.size() > 11 ? s[11].cast<std::vector<std::string>>() : std::vector<std::string>(),
        // Options pickled before drawn trees are a searched forest's.
        s.size() > 12 ? s[12].cast<std::string>() : "searched",
        s.size() > 13 ? s[13].cast<int>() : ForestOptions().candidates,
        s.size() > 14 ? s[14].cast<std::vector<int>>() : ForestOptions().lengths);
}

// The tree of plan grown as kestrane-forest grows it (GrowPlannedTree, on
// this thread, the GIL released, stopped by cancel or Ctrl-C between
// lengths or nodes), and its out-of-bag votes: (the grown tree's text, as
// ForestTreeOfText takes it, the votes).
py::tuple GrowForestTreeForPython(const py::list& series_list, const std::vector<int>& labels,
                                  const ForestOptions& options, const TreePlan& plan,
                                  const Cancel* cancel) {
    Series series = ToSeries(series_list);
    std::string text;
    std::vector<int> votes;
    RunCancellable(cancel, [&] {
        TrimAll(&series);
        ForestTree tree;
        if (plan.search == Search::kDrawn) {
            tree = GrowDrawnForestTree(series, labels, options, plan);
            text = tree.text;
        } else {
            const GrownTree grown = GrowForestTree(series, labels, options, plan);
            tree = MakeForestTree(plan, grown);
            text = grown.text;
        }
        votes = OutOfBagVotes(tree, plan, ClassesOf(labels), series);
    });
    return py::make_tuple(text, votes);
}

// How many of want forest trees may grow at once on the series (without
// their padding) within the memory budget: (that number, the warning that
// says so when it is fewer than want, else ""). Throws the budget's error
// when not even one fits.
py::tuple TreesTheBudgetHoldsFor(const py::list& series_list, const ForestOptions& options,
                                 int want) {
    Series series = ToSeries(series_list);
    TrimAll(&series);
    std::string note;
    const int held = TreesTheBudgetHolds(series, options, ChooseMemoryBudget(), want, &note);
    return py::make_tuple(held, note);
}

// The forest's out-of-bag estimate from every tree's votes, as
// kestrane-forest makes it: (series judged right, series judged).
py::tuple ForestOutOfBagOf(const std::vector<std::vector<int>>& votes,
                           const std::vector<int>& labels) {
    const std::vector<int> classes = ClassesOf(labels);
    std::vector<int> truth;
    for (int label : labels)
        truth.push_back(ClassIdOf(classes, label));
    const OutOfBag oob = ForestOutOfBag(votes, truth, static_cast<int>(classes.size()));
    return py::make_tuple(oob.correct, oob.counted);
}

// CheckDifferences on the series without their padding.
void CheckDifferencesOf(const py::list& list) {
    Series series = ToSeries(list);
    TrimAll(&series);
    try {
        CheckDifferences(series);
    } catch (const Error& e) {
        if (e.code() != ERR_BAD_VALUE) throw;
        SetPythonError(PyExc_ValueError,
                       RowOf(e) +
                           " has two successive values that differ by 1e154 or more: too much "
                           "for the trees grown on first differences (differences=0 grows none)",
                       e);
        throw py::error_already_set();
    }
}

// The series and labels of a file kestrane-convert reads: each series a 1-D
// array, or with kAllDimensions a list of its channels' 1-D arrays.
py::tuple Load(const std::string& path, int dimension, bool fill_linear) {
    ArchiveOptions options;
    options.dimension = dimension;
    options.fill_linear = fill_linear;
    ArchiveData data;
    {
        py::gil_scoped_release release;
        data = LoadArchive(path, options);
    }
    py::list series;
    for (const SeriesChannels& s : data.series) {
        if (dimension != kAllDimensions) {
            series.append(ToArray(s[0]));
            continue;
        }
        py::list channels;
        for (const std::vector<double>& channel : s)
            channels.append(ToArray(channel));
        series.append(channels);
    }
    return py::make_tuple(series, data.labels);
}

// Every series' length without its padding; the error of a bad value.
std::vector<size_t> Lengths(const py::list& list) {
    Series series = ToSeries(list);
    TrimAll(&series);
    std::vector<size_t> lengths;
    for (const SeriesChannels& s : series) {
        size_t longest = 0;
        for (const std::vector<double>& channel : s)
            longest = std::max(longest, channel.size());
        lengths.push_back(longest);
    }
    return lengths;
}

py::object IntegerLabelOf(const std::string& text) {
    int value = 0;
    if (!IntegerLabel(text, &value)) return py::none();
    return py::int_(value);
}

// kestrane-show's picture of a forest over its training series (labels as
// the forest file writes them, series in training order): its summary, or,
// for a tree from 0, that tree over the series it drew; names, when not
// empty, the forest's classes' names in class-id order. And the notes.
py::tuple ForestPictureFor(const Forest& forest, const py::list& list,
                           const std::vector<int>& labels, const std::string& train_name,
                           const std::vector<std::string>& names, int tree) {
    Series series = ToSeries(list);
    std::string svg;
    std::vector<std::string> notes;
    {
        py::gil_scoped_release release;
        TrimAll(&series);
        const ForestOptions options = ForestOptionsOf(forest);
        // Every plan holds a draw per series: planned only for as many as
        // the forest was grown on.
        if (series.size() != static_cast<size_t>(options.num_instance)) {
            throw Error(1, "Error!! The forest was grown on " +
                               std::to_string(options.num_instance) + " series, not " +
                               std::to_string(series.size()) + ".\n");
        }
        const std::vector<TreePlan> plans = ForestPlans(forest, options);
        if (tree < 0) {
            svg = RenderForestPicture(forest, plans, labels, series, train_name, names);
        } else {
            if (static_cast<size_t>(tree) >= plans.size()) {
                throw Error(1, "Error!! The forest has no tree " + std::to_string(tree) + ".\n");
            }
            TreePicture picture =
                DescribeForestTree(forest, plans[tree], labels, series, train_name, &notes);
            if (!names.empty()) {
                // The tree's classes are the forest's, in the tree's own order:
                // a searched tree's labels, a drawn tree's draws' labels
                // ascending.
                const ForestTree& grown = forest.Trees()[tree];
                std::vector<int> drawn;
                for (int i : plans[tree].sample)
                    drawn.push_back(labels[i]);
                std::sort(drawn.begin(), drawn.end());
                drawn.erase(std::unique(drawn.begin(), drawn.end()), drawn.end());
                std::vector<std::string> named;
                for (int label : grown.search == Search::kDrawn ? drawn : grown.tree.Labels()) {
                    const int id = ClassIdOf(forest.Classes(), label);
                    named.push_back(id >= 0 && static_cast<size_t>(id) < names.size()
                                        ? names[id]
                                        : std::to_string(label));
                }
                NameClasses(&picture, named);
            }
            svg = RenderTreePicture(picture);
        }
    }
    return py::make_tuple(svg, notes);
}

}  // namespace
}  // namespace kestrane

PYBIND11_MODULE(_core, m) {
    using namespace kestrane;
    static const char kClassifyDoc[] =
        "(the label of each series; the series that met a shapelet longer than themselves on "
        "their way and went to its far side)";
    m.doc() = "The Kestrane library core: trees grown and applied in-process.";
    py::register_exception_translator([](std::exception_ptr p) {
        try {
            if (p) std::rethrow_exception(p);
        } catch (const Error& e) {
            RaiseAsPython(e);
        }
    });

    py::class_<Cancel>(m, "Cancel", "Stops the runs it is given between two lengths once set.")
        .def(py::init<>())
        .def("set", &Cancel::set)
        .def("is_set", &Cancel::is_set);

    m.def("grow_tree", &GrowTreeForPython, py::arg("series"), py::arg("labels"),
          py::arg("num_class"), py::arg("max_len"), py::arg("min_len"), py::arg("step"),
          py::arg("rounds"), py::arg("top_k"), py::arg("seed"), py::arg("threads"),
          py::arg("command"), py::arg("cancel") = nullptr,
          "Grows one tree with the trainer's code on this thread, the GIL released.");

    py::class_<TreeModel>(m, "TreeModel", "A tree file read back.")
        .def(py::init<const std::string&>())
        .def_property_readonly("labels", &TreeModel::labels)
        .def_property_readonly("channels", &TreeModel::channels)
        .def_property_readonly("command", &TreeModel::command)
        .def("classify", &TreeModel::Classify, kClassifyDoc)
        .def("counts", &TreeModel::Counts,
             "(the class counts of the side reached, per series; the series that met a "
             "shapelet longer than themselves)")
        .def("picture", &TreeModel::Picture, py::arg("series"), py::arg("labels"),
             py::arg("train_name"), py::arg("names") = std::vector<std::string>(),
             py::arg("way") = py::none(), py::arg("way_name") = std::string())
        .def("explain", &TreeModel::Explain,
             "(per series, the records of its way: a test per inner node, then its end)")
        .def_property_readonly("tests", &TreeModel::Tests);

    py::class_<ForestOptions>(m, "ForestOptions", "kestrane-forest's options and problem.")
        .def(py::init(&OptionsOf), py::kw_only(), py::arg("num_class"), py::arg("num_instance"),
             py::arg("max_len"), py::arg("min_len"), py::arg("trees"), py::arg("step"),
             py::arg("rounds"), py::arg("top_k"), py::arg("differences"), py::arg("channels") = 1,
             py::arg("channel_share") = 1.0,
             py::arg("representations") = std::vector<std::string>(),
             py::arg("search") = std::string("searched"),
             py::arg("candidates") = ForestOptions().candidates,
             py::arg("lengths") = ForestOptions().lengths)
        .def_readonly("num_class", &ForestOptions::num_class)
        .def_readonly("num_instance", &ForestOptions::num_instance)
        .def_readonly("max_len", &ForestOptions::max_len)
        .def_readonly("min_len", &ForestOptions::min_len)
        .def_readonly("trees", &ForestOptions::trees)
        .def_readonly("channels", &ForestOptions::channels)
        .def_readonly("channel_share", &ForestOptions::channel_share)
        .def_property_readonly("search",
                               [](const ForestOptions& o) { return SearchName(o.search); })
        .def_readonly("candidates", &ForestOptions::candidates)
        .def_readonly("lengths", &ForestOptions::lengths)
        .def_property_readonly(
            "representations",
            [](const ForestOptions& o) { return RepresentationNames(o.representations); })
        .def(py::pickle(&OptionsState, &OptionsOfState));
    m.def(
        "is_representation",
        [](const std::string& name) {
            Representation r;
            return ParseRepresentation(name, &r);
        },
        "True for a representation's name: raw, differences, dilationD-phaseP.");
    m.def("check_forest_options", &CheckForestOptions,
          "Raises the error of the first option out of its range.");

    py::class_<TreePlan>(m, "TreePlan", "What tree index of a forest is grown from.")
        .def_readonly("index", &TreePlan::index)
        .def_readonly("seed", &TreePlan::seed)
        .def_property_readonly(
            "representation",
            [](const TreePlan& p) { return RepresentationName(p.representation); })
        .def_readonly("offset", &TreePlan::offset)
        .def_property_readonly("search", [](const TreePlan& p) { return SearchName(p.search); })
        .def_property_readonly("sample", [](const TreePlan& p) { return ToArray(p.sample); })
        .def(py::pickle(&PlanState, &PlanOfState));
    m.def("plan_tree", &PlanTree, py::arg("forest_seed"), py::arg("index"), py::arg("options"),
          "The plan of tree index, from the forest seed, the index and the options alone.");
    m.def("check_differences", &CheckDifferencesOf,
          "Raises the error of the first series with a difference of 1e154 or more.");
    m.def("grow_forest_tree", &GrowForestTreeForPython, py::arg("series"), py::arg("labels"),
          py::arg("options"), py::arg("plan"), py::arg("cancel") = nullptr,
          "Grows the tree of plan on this thread, the GIL released: (its text, out-of-bag votes).");

    py::class_<ForestTree>(m, "ForestTree", "A tree of a forest, as the forest file holds it.")
        .def_readonly("index", &ForestTree::index)
        .def_readonly("seed", &ForestTree::seed)
        .def_property_readonly(
            "representation",
            [](const ForestTree& t) { return RepresentationName(t.representation); })
        .def_readonly("offset", &ForestTree::offset)
        .def_property_readonly("search", [](const ForestTree& t) { return SearchName(t.search); })
        .def_readonly("text", &ForestTree::text);
    m.def("make_forest_tree", &ForestTreeOfText, py::arg("plan"), py::arg("grown_text"));
    m.def(
        "drawn_tests",
        [](const std::string& text) {
            DrawnTree tree;
            std::istringstream in(text);
            TextLines lines(in);
            int line = 0;
            std::string expected;
            if (!tree.Read(lines, &line, &expected)) {
                throw py::value_error("a drawn tree malformed at line " + std::to_string(line) +
                                      ": expected " + expected);
            }
            py::list tests;
            for (const DrawnNode& node : tree.Nodes()) {
                if (node.leaf) continue;
                const DrawnTest& t = node.test;
                tests.append(py::make_tuple(t.differences ? "differences" : "raw", t.channel,
                                            t.start, t.shapelet.size(), t.dilation, node.series));
            }
            return tests;
        },
        py::arg("text"),
        "The tests of a drawn tree's text: (of, channel, start, points, dilation, series "
        "reaching it) for each split, in node order.");
    m.def("classes_of", &ClassesOf, "The labels of the class ids: in order of first appearance.");
    m.def("forest_out_of_bag", &ForestOutOfBagOf, py::arg("votes"), py::arg("labels"));

    py::class_<Forest>(m, "Forest", "A forest, assembled tree by tree or read from its file.")
        .def(py::init<std::vector<int>, std::string, int>(), py::arg("classes"), py::arg("command"),
             py::arg("seed"))
        .def_static("read",
                    [](const std::string& text) {
                        Forest forest;
                        ReadModelText(text, "Forest", &forest);
                        return forest;
                    })
        .def("add", [](Forest& forest, const ForestTree& tree) { forest.Add(tree); })
        .def_property_readonly("classes", &Forest::Classes)
        .def_property_readonly("channels", &Forest::ChannelCount)
        .def_property_readonly("trees", &Forest::Trees)
        .def("text", &Forest::Text)
        .def("picture", &ForestPictureFor, py::arg("series"), py::arg("labels"),
             py::arg("train_name"), py::arg("names"), py::arg("tree") = -1,
             "(kestrane-show's picture of the forest, or of one tree over the series it drew; "
             "the notes)")
        .def(
            "classify",
            [](const Forest& forest, const py::list& list) { return ClassifyAll(forest, list); },
            kClassifyDoc)
        .def(
            "vote_shares",
            [](const Forest& forest, const py::list& list) {
                return RowsOf<double>(list, forest.Classes().size(),
                                      [&forest](const SeriesChannels& s, bool* shorter) {
                                          return forest.VoteShares(s, shorter);
                                      });
            },
            "(the vote shares per series; the series that met a shapelet longer than "
            "themselves in some tree)")
        .def(
            "explain",
            [](const Forest& forest, const py::list& list) {
                return ExplainAll(list, [&forest](const SeriesChannels& s) {
                    return VoteRecords(ExplainVotes(forest, s));
                });
            },
            "(per series, a record per tree: its vote and the test that decided it)");

    m.def("load", &Load, py::arg("path"), py::arg("dimension") = 0, py::arg("fill_linear") = false);
    m.def("lengths", &Lengths,
          "Every series' length without its trailing NaN padding (of its longest channel).");
    m.def("integer_label", &IntegerLabelOf,
          "The int a label text stands for (`2`, `2.0`), else None.");
    m.def("choose_seed", &ChooseSeed, "KESTRANE_SEED, else the current time.");
    m.def("trees_the_budget_holds", &TreesTheBudgetHoldsFor, py::arg("series"), py::arg("options"),
          py::arg("want"),
          "(how many of want forest trees grow at once within the memory budget, the warning "
          "when fewer)");
    m.attr("MIN_SEARCHED_LENGTH") = kMinSearchedLength + 1;
    m.attr("MAX_OPTION") = kMaxForestOption;
    m.attr("MAX_DILATION") = kMaxDilation;
    m.attr("__version__") = Version();
}
