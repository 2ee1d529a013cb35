// kestrane._core: the library core for the Python package. Trees grow with
// the trainer's own code on the calling thread (the GIL released), tree files
// are read and applied with the classifier's, files with the converter's
// reader and pictures with kestrane-show's; every kestrane::Error becomes a
// Python exception with the core's text.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <atomic>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Kestrane.h"
#include "archive_reader.h"
#include "errors.h"
#include "series_reader.h"
#include "thread_state.h"
#include "tree_model.h"
#include "tree_picture.h"

namespace py = pybind11;

namespace kestrane {
namespace {

using Series = std::vector<std::vector<double>>;

// A flag that stops the runs that hold it between two lengths: set by the
// package when the user interrupts a fit whose trees grow on other threads.
class Cancel {
  public:
    void set() { flag_.store(true); }
    bool is_set() const { return flag_.load(); }

  private:
    std::atomic<bool> flag_{false};
};

// The series of a Python list of 1-D arrays (anything numpy turns into one).
Series ToSeries(const py::list& list) {
    Series series;
    series.reserve(list.size());
    for (const py::handle item : list) {
        const auto a = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(item);
        if (!a || a.ndim() != 1) throw py::value_error("every series must be a 1-D array");
        series.emplace_back(a.data(), a.data() + a.shape(0));
    }
    return series;
}

// Drops every series' padding and refuses bad values, as the trainer does:
// the error names the series by its line, from 1.
void TrimAll(Series* series) {
    for (size_t i = 0; i < series->size(); i++) {
        if (!TrimSeries(&(*series)[i])) RaiseError(ERR_BAD_VALUE, static_cast<long long>(i) + 1);
    }
}

py::array_t<double> ToArray(const std::vector<double>& values) {
    return py::array_t<double>(static_cast<py::ssize_t>(values.size()), values.data());
}

py::array_t<int> ToArray(const std::vector<int>& values) {
    return py::array_t<int>(static_cast<py::ssize_t>(values.size()), values.data());
}

// The Python exception of a core error: the core's text without its line
// break, with the error's code and line as attributes.
void RaiseAsPython(const Error& e) {
    PyObject* type = PyExc_ValueError;
    if (e.code() == ERR_MEMORY) type = PyExc_MemoryError;
    if (e.code() == kArchiveUnreadable) type = PyExc_OSError;
    if (e.code() == ERR_CANCELLED) type = PyExc_KeyboardInterrupt;
    std::string text = e.what();
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    py::object error = py::reinterpret_borrow<py::object>(type)(text);
    error.attr("code") = e.code();
    error.attr("line") = e.line();
    PyErr_SetObject(type, error.ptr());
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
    GrownTree grown;
    RunCancellable(cancel, [&] { grown = GrowTree(series, labels, num_class, p, command, true); });
    py::dict out;
    out["text"] = grown.text;
    out["labels"] = grown.labels;
    py::list nodes;
    for (const GrownTree::Node& node : grown.nodes)
        nodes.append(NodeDict(node));
    out["nodes"] = nodes;
    return out;
}

// A tree file read back: what predict, predict_proba and to_svg work on.
class TreeModel {
  public:
    explicit TreeModel(const std::string& text) {
        std::istringstream in(text);
        int line = 0;
        std::string expected;
        if (!tree_.Read(in, &line, &expected)) {
            throw Error(1,
                        "Error!! Tree file  is malformed at line " + std::to_string(line) +
                            ": expected " + expected + ".",
                        line);
        }
    }

    const std::vector<int>& labels() const { return tree_.Labels(); }
    const std::string& command() const { return tree_.Command(); }

    py::array_t<int> Classify(const py::list& list) const {
        Series series = ToSeries(list);
        std::vector<int> out(series.size());
        {
            py::gil_scoped_release release;
            TrimAll(&series);
            for (size_t i = 0; i < series.size(); i++)
                out[i] = tree_.Classify(series[i]);
        }
        return ToArray(out);
    }

    // Rows of class counts in class-id order; a row of zeros where the
    // tree holds none (a root that was never split).
    py::array_t<int> Counts(const py::list& list) const {
        Series series = ToSeries(list);
        const size_t classes = tree_.Labels().size();
        py::array_t<int> out(
            {static_cast<py::ssize_t>(series.size()), static_cast<py::ssize_t>(classes)});
        auto rows = out.mutable_unchecked<2>();
        {
            py::gil_scoped_release release;
            TrimAll(&series);
            for (size_t i = 0; i < series.size(); i++) {
                const std::vector<int> counts = tree_.ReachedCounts(series[i]);
                for (size_t c = 0; c < classes; c++)
                    rows(i, c) = c < counts.size() ? counts[c] : 0;
            }
        }
        return out;
    }

    // kestrane-show's picture of the tree over its training series (labels
    // as the tree file writes them), and its notes.
    py::tuple Picture(const py::list& list, const std::vector<int>& labels,
                      const std::string& train_name) const {
        Series series = ToSeries(list);
        std::string svg;
        std::vector<std::string> notes;
        {
            py::gil_scoped_release release;
            TrimAll(&series);
            svg = RenderTreePicture(DescribeTree(tree_, labels, series, train_name, &notes));
        }
        return py::make_tuple(svg, notes);
    }

  private:
    ShapeletTree tree_;
};

// The series and labels of a file kestrane-convert reads.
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
    for (const auto& s : data.series)
        series.append(ToArray(s));
    return py::make_tuple(series, data.labels);
}

// Every series' length without its padding; the error of a bad value.
std::vector<size_t> Lengths(const py::list& list) {
    Series series = ToSeries(list);
    TrimAll(&series);
    std::vector<size_t> lengths;
    for (const auto& s : series)
        lengths.push_back(s.size());
    return lengths;
}

py::object IntegerLabelOf(const std::string& text) {
    int value = 0;
    if (!IntegerLabel(text, &value)) return py::none();
    return py::int_(value);
}

}  // namespace
}  // namespace kestrane

PYBIND11_MODULE(_core, m) {
    using namespace kestrane;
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
        .def_property_readonly("command", &TreeModel::command)
        .def("classify", &TreeModel::Classify)
        .def("counts", &TreeModel::Counts)
        .def("picture", &TreeModel::Picture);

    m.def("load", &Load, py::arg("path"), py::arg("dimension") = 0, py::arg("fill_linear") = false);
    m.def("lengths", &Lengths, "Every series' length without its trailing NaN padding.");
    m.def("integer_label", &IntegerLabelOf,
          "The int a label text stands for (`2`, `2.0`), else None.");
    m.def("choose_seed", &ChooseSeed, "KESTRANE_SEED, else the current time.");
    m.def("choose_threads", &ChooseThreads, "KESTRANE_THREADS, else the hardware threads.");
    m.attr("MIN_SEARCHED_LENGTH") = kMinSearchedLength + 1;
}
