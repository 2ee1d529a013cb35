// The picture program: reads the tree file and its training file, routes the
// training series through the tree, finds every shapelet in the series it was
// cut from, and writes the picture whole or not at all.
#include "show.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <new>
#include <sstream>

#include "Kestrane.h"
#include "errors.h"
#include "output_files.h"
#include "series_reader.h"

namespace kestrane {

namespace {

// Turns a tree file and its training series into one SVG text and a list of notes. RunShow wraps
// Show, which loads the tree, reads the series and hands both to DescribeTree. That function first
// routes the series and records the inner nodes they pass, then goes through the node rows and
// fills a drawable node from each. Routing has to be complete before that second pass, since the
// counts and the search for a shapelet's source both read the recorded visits. Failures travel as
// Error up to RunShow, while differing counts only become notes.
const char kShowUsage[] =
    " Please check the input parameters.\n\n"
    " == Syntax ==\n"
    " kestrane-show  Tree_File  Train_Data  [Number_of_Instance] [output_svg_file]\n\n"
    " == Examples ==\n"
    " kestrane-show  tree.txt  GunPoint_TRAIN\n"
    " kestrane-show  tree.txt  GunPoint_TRAIN  50  tree.svg\n"
    "\n";

Error Mismatch(long long node) {
    return Error(
        1, "Error!! Train file  does not match the tree at node " + std::to_string(node) + ".\n");
}

// True when value, written as the tree file writes a subsequence value
// ("%9.6f"), reads back as printed.
bool SameToPrintedPrecision(double value, double printed) {
    if (value == printed) return true;
    char text[400];  // values below 1e154 have at most 155 digits before the point
    snprintf(text, sizeof text, "%.6f", value);
    return std::strtod(text, nullptr) == printed;
}

bool WindowMatches(const std::vector<double>& series, const TreeNode& node) {
    // Adding as size_t keeps a large pos plus the length from overflowing int, and the test must
    // come before the loop, which indexes without checks.
    if (static_cast<size_t>(node.pos) + node.ts.size() > series.size()) return false;
    for (size_t i = 0; i < node.ts.size(); i++) {
        if (!SameToPrintedPrecision(series[node.pos + i], node.ts[i])) return false;
    }
    return true;
}

// Counts stand in class-id order: {3, 0} and {1, 4} give "near 3 0 / far 1 4".
std::string CountsText(const std::vector<int>& near, const std::vector<int>& far) {
    std::string out = "near";
    for (int c : near)
        out += " " + std::to_string(c);
    out += " / far";
    for (int c : far)
        out += " " + std::to_string(c);
    return out;
}

// A training series at an inner node and its distance there.
struct Visit {
    size_t series;
    double distance;
};

// Number_of_Instance as the trainer read it from its command line.
int CountFromCommand(const std::string& command) {
    std::istringstream words(command);
    std::string word;
    for (int i = 0; i < 4; i++) {
        // A failed extraction at the end of the text leaves the previous word in place; without
        // the clear, "a b 50" would pass its third word off as the count.
        if (!(words >> word)) word.clear();
    }
    const int count = word.empty() ? 0 : ParseInt(word.c_str());
    if (count < 1) {
        throw Error(1, "Error!! Tree file  gives no Number_of_Instance in its command line.\n");
    }
    return count;
}

int Show(int argc, char** argv) {
    if (argc < 3) throw Error(1, kShowUsage);
    ShapeletTree tree;
    LoadTreeFile(argv[1], &tree);
    int count = 0;
    if (argc > 3) {
        count = ParseInt(argv[3]);
        if (count < 1) throw Error(1, "Error!! Number_of_Instance must be at least 1.\n");
    } else {
        count = CountFromCommand(tree.Command());
    }
    // This path is settled and compared with both inputs before any of the reading work starts.
    const std::string output = argc > 4 ? argv[4] : DefaultPicturePath(argv[1]);
    // The picture never takes the place of its inputs.
    if (output.empty() || SameFile(output, argv[1]) || SameFile(output, argv[2])) {
        throw Error(1, "Error!! Output file  can't be opened.\n");
    }

    std::vector<int> labels;
    std::vector<std::vector<double>> series;
    ReadSeriesFile(argv[2], "Train", count, &labels, &series);
    std::vector<std::string> notes;
    // The picture is built completely in memory before the output is opened, so a mismatch thrown
    // here leaves the output untouched.
    const std::string svg = RenderTreePicture(DescribeTree(tree, labels, series, argv[2], &notes));

    ReplacementFile out;
    if (!out.Open(output)) throw Error(1, "Error!! Output file  can't be opened.\n");
    const bool written = fwrite(svg.data(), 1, svg.size(), out.stream()) == svg.size();
    // The order matters: Commit is reached only after a full write and a successful Finish, and a
    // failure at any of the three steps goes to Discard.
    if (!written || !out.Finish() || !out.Commit()) {
        out.Discard();
        throw Error(1, "Error!! Output file  can't be written.\n");
    }
    // Notes are printed only once the picture is committed, so a failed run shows its error alone.
    for (const std::string& note : notes)
        printf("Note: %s\n", note.c_str());
    printf("Picture written to %s (%zu bytes).\n", output.c_str(), svg.size());
    return 0;
}

}  // namespace

// Only the last extension is replaced: "a.b.txt" becomes "a.b.svg", and a name without one gains
// ".svg".
std::string DefaultPicturePath(const std::string& tree_path) {
    return std::filesystem::path(tree_path).replace_extension(".svg").string();
}

TreePicture DescribeTree(ShapeletTree& tree, const std::vector<int>& labels,
                         const std::vector<std::vector<double>>& series,
                         const std::string& train_name, std::vector<std::string>* notes) {
    TreePicture picture;
    picture.title = tree.Command();
    std::map<int, int> class_of_label;
    for (size_t c = 0; c < tree.Labels().size(); c++) {
        picture.class_labels.push_back(std::to_string(tree.Labels()[c]));
        // emplace keeps the first entry, so a label listed twice maps to its lowest class id.
        class_of_label.emplace(tree.Labels()[c], static_cast<int>(c));
    }
    std::vector<int> cls(labels.size());
    for (size_t i = 0; i < labels.size(); i++) {
        auto it = class_of_label.find(labels[i]);
        // A label the tree does not know is reported at node 1, where every series starts.
        if (it == class_of_label.end()) throw Mismatch(1);
        cls[i] = it->second;
    }

    // Every series' way through the tree.
    std::map<long long, std::vector<Visit>> visits;
    std::map<long long, long long> reached;
    std::vector<double> distances;
    for (size_t i = 0; i < series.size(); i++) {
        // A way that is not empty holds one id more than distances, the leaf or rowless child at
        // its end, so way[k] is the inner node where distances[k] was measured.
        const std::vector<long long> way = tree.Route(series[i], &distances);
        for (size_t k = 0; k < distances.size(); k++)
            visits[way[k]].push_back({i, distances[k]});
        // A series that leaves the rows is counted under an id that has no row, and the loop over
        // the rows below never reads that entry.
        reached[way.empty() ? 1 : way.back()]++;
    }

    if (tree.Nodes().empty()) {
        // A root that was never split answers with the first label.
        PictureNode root;
        root.leaf = true;
        root.label = picture.class_labels.at(0);
        root.cls = 0;
        root.reached = static_cast<long long>(series.size());
        picture.nodes.push_back(root);
        return picture;
    }

    for (const auto& entry : tree.Nodes()) {
        const long long id = entry.first;
        const TreeNode& node = entry.second;
        PictureNode drawn;
        drawn.id = id;
        drawn.leaf = node.leaf;
        if (node.leaf) {
            drawn.label = std::to_string(node.label);
            auto it = class_of_label.find(node.label);
            drawn.cls = it == class_of_label.end() ? -1 : it->second;
            drawn.reached = reached[id];
            picture.nodes.push_back(drawn);
            continue;
        }
        const std::vector<Visit>& here = visits[id];
        const size_t k = tree.Labels().size();
        // The comparison must stay the same as in Route, with equality going near, or the counts
        // would disagree with the ways.
        std::vector<int> near(k, 0), far(k, 0);
        for (const Visit& v : here)
            (v.distance <= node.dist_th ? near : far)[cls[v.series]]++;
        // A difference is noted, not fatal, and the drawn counts remain those of the row.
        if (near != node.c_in || far != node.c_out) {
            const std::string note = "node " + std::to_string(id) + ": the training series route " +
                                     CountsText(near, far) + ", its row counts " +
                                     CountsText(node.c_in, node.c_out) +
                                     " (the tree file keeps thresholds to 4 decimals).";
            notes->push_back(note);
            drawn.note = note;
        }

        // series.size() stands for "not found yet". The row's obj is tried first, among the series
        // that reached this node.
        size_t source = series.size();
        if (static_cast<size_t>(node.obj) < here.size() &&
            WindowMatches(series[here[node.obj].series], node)) {
            source = here[node.obj].series;
        }
        // Routing may have shifted obj, so the whole training set is searched next; the lowest
        // index wins when several series hold the same window.
        for (size_t i = 0; i < series.size() && source == series.size(); i++) {
            if (WindowMatches(series[i], node)) source = i;
        }
        if (source == series.size()) throw Mismatch(id);

        drawn.near_counts = node.c_in;
        drawn.far_counts = node.c_out;
        drawn.threshold = node.dist_th;
        drawn.length = node.len;
        drawn.position = node.pos;
        drawn.source = series[source];
        drawn.source_class = cls[source];
        drawn.source_name = "line " + std::to_string(source + 1) + " of " + train_name;
        for (const Visit& v : here) {
            drawn.series.push_back(
                {cls[v.series], v.distance, "line " + std::to_string(v.series + 1)});
        }
        picture.nodes.push_back(drawn);
    }
    return picture;
}

// The usage text also arrives as an Error, so a call with too few arguments ends here with status
// 1.
int RunShow(int argc, char** argv) {
    try {
        return Show(argc, argv);
    } catch (const Error& e) {
        fputs(e.what(), stdout);
    } catch (const std::bad_alloc&) {
        fputs(ErrorText(ERR_MEMORY).c_str(), stdout);
    }
    fflush(stdout);
    return 1;
}

}  // namespace kestrane
