// Reading a tree file back, strictly: every line of the trainer's format in
// its place, so that a truncated or foreign file is reported, never guessed at.
#include "model/tree_model.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <fstream>

#include "core/trainer.h"
#include "util/numbers.h"

namespace kestrane {

namespace {

// A line that is not what the format holds there.
struct Malformed {
    int line;
    std::string expected;
};

[[noreturn]] void Fail(const TextLines& lines, const std::string& expected) {
    throw Malformed{lines.number(), expected};
}

std::vector<std::string> Tokens(const std::string& line) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r'))
            i++;
        size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r')
            i++;
        if (i > start) out.push_back(line.substr(start, i - start));
    }
    return out;
}

template <typename Int>
bool ToInt(const std::string& text, long long lo, long long hi, Int* out) {
    long long v = 0;
    if (!ParseWholeNumber(text, lo, hi, &v)) return false;
    *out = static_cast<Int>(v);
    return true;
}

// A finite number: a NaN or infinite threshold or value would route series
// at random.
bool ToDouble(const std::string& text, double* out) {
    return ParseNumberToken(text.data(), text.size(), out) && std::isfinite(*out);
}

bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

void ExpectLine(TextLines& lines, const std::string& prefix, const std::string& what) {
    if (!lines.next() || !StartsWith(lines.text(), prefix)) Fail(lines, what);
}

void ExpectEmpty(TextLines& lines) {
    if (!lines.next() || !lines.text().empty()) Fail(lines, "an empty line");
}

// The tokens of the next line; a failure naming what when there is none.
std::vector<std::string> NextTokens(TextLines& lines, const std::string& what) {
    if (!lines.next()) Fail(lines, what);
    return Tokens(lines.text());
}

// Reads k counts from tokens starting at *at.
bool ReadCounts(const std::vector<std::string>& tokens, size_t* at, int k, std::vector<int>* out) {
    out->assign(k, 0);
    for (int c = 0; c < k; c++, (*at)++) {
        if (*at >= tokens.size() || !ToInt(tokens[*at], 0, INT_MAX, &(*out)[c])) return false;
    }
    return true;
}

}  // namespace

bool TextLines::next() {
    number_++;
    if (!std::getline(in_, text_)) {
        text_.clear();
        return false;
    }
    while (!text_.empty() && (text_.back() == '\r' || text_.back() == ' '))
        text_.pop_back();
    return true;
}

// The title, seed, command and class lines, up to the size line.
void ShapeletTree::ReadHeader(TextLines& lines) {
    if (!lines.next() || lines.text() != ";Shapelet Tree") {
        Fail(lines, "the title \";Shapelet Tree\"");
    }
    ExpectEmpty(lines);
    ExpectLine(lines, ";random seed:", "the line \";random seed:...\"");
    ExpectLine(lines, ";command =", "the line \";command = ...\"");
    command_ = lines.text().substr(10);
    command_.erase(0, command_.find_first_not_of(' '));
    ExpectEmpty(lines);

    const char* local_what = "\";Local Class:\" and the class ids 0, 1, ...";
    std::vector<std::string> t = NextTokens(lines, local_what);
    if (t.size() < 3 || t[0] != ";Local" || t[1] != "Class:") Fail(lines, local_what);
    const int k = static_cast<int>(t.size()) - 2;
    for (int c = 0; c < k; c++) {
        int id = -1;
        if (!ToInt(t[2 + c], 0, INT_MAX, &id) || id != c) Fail(lines, local_what);
    }

    const std::string real_what =
        "\";Real  Class:\" and " + std::to_string(k) + " labels, one per class id";
    t = NextTokens(lines, real_what);
    if (static_cast<int>(t.size()) != k + 2 || t[0] != ";Real" || t[1] != "Class:") {
        Fail(lines, real_what);
    }
    real_labels_.assign(k, 0);
    for (int c = 0; c < k; c++) {
        if (!ToInt(t[2 + c], INT_MIN, INT_MAX, &real_labels_[c])) Fail(lines, real_what);
    }
    ExpectEmpty(lines);
    ExpectLine(lines, ";Node ID", "the node heading \";Node ID class   obj  pos  len  dist_th\"");

    const char* size_what = "\"TreeSize:\" and the number of node slots";
    t = NextTokens(lines, size_what);
    if (t.size() != 2 || t[0] != "TreeSize:" || !ToInt(t[1], 0, INT_MAX, &tree_size_)) {
        Fail(lines, size_what);
    }
}

// The node rows, in ascending id, up to an empty line; returns the ids of the
// inner nodes.
std::vector<long long> ShapeletTree::ReadNodeRows(TextLines& lines) {
    const int k = static_cast<int>(real_labels_.size());
    const std::string row_what = "a node row (\"NonL\" with " + std::to_string(k) +
                                 " counts on each side of \"/\", or \"Leaf\" and a label) in "
                                 "ascending id below the tree size, or an empty line";
    std::vector<long long> inner;
    long long last_id = 0;
    while (true) {
        if (!lines.next()) Fail(lines, row_what);
        if (lines.text().empty()) break;
        const std::vector<std::string> t = Tokens(lines.text());
        long long id = 0;
        if (t.size() < 2 || !ToInt(t[1], last_id + 1, tree_size_ - 1LL, &id)) {
            Fail(lines, row_what);
        }
        TreeNode node;
        if (t[0] == "Leaf") {
            if (t.size() != 3 || !ToInt(t[2], INT_MIN, INT_MAX, &node.label)) {
                Fail(lines, row_what);
            }
            node.leaf = true;
        } else if (t[0] == "NonL") {
            size_t at = 8;
            if (t.size() != 9 + 2 * static_cast<size_t>(k) || t[2] != "--" ||
                !ToInt(t[3], 0, INT_MAX, &node.obj) || !ToInt(t[4], 0, INT_MAX, &node.pos) ||
                !ToInt(t[5], 1, INT_MAX, &node.len) || !ToDouble(t[6], &node.dist_th) ||
                t[7] != "==>" || !ReadCounts(t, &at, k, &node.c_in) || t[at++] != "/" ||
                !ReadCounts(t, &at, k, &node.c_out)) {
                Fail(lines, row_what);
            }
            inner.push_back(id);
        } else {
            Fail(lines, row_what);
        }
        nodes_[id] = node;
        last_id = id;
    }
    if (tree_size_ > 0 && nodes_.count(1) == 0) Fail(lines, "the row of node 1");
    return inner;
}

// The data heading and one data row per inner node, in the same order.
void ShapeletTree::ReadDataRows(TextLines& lines, const std::vector<long long>& inner) {
    ExpectLine(lines, ";Shapelet id", "the data heading \";Shapelet id   <data>\"");
    for (long long id : inner) {
        TreeNode& node = nodes_[id];
        const std::string data_what = "the data row \"Shapelet " + std::to_string(id) + "\" with " +
                                      std::to_string(node.len) + " values";
        const std::vector<std::string> t = NextTokens(lines, data_what);
        long long row_id = 0;
        if (static_cast<long long>(t.size()) != 2LL + node.len || t[0] != "Shapelet" ||
            !ToInt(t[1], 0, LLONG_MAX, &row_id) || row_id != id) {
            Fail(lines, data_what);
        }
        node.ts.resize(node.len);
        for (int i = 0; i < node.len; i++) {
            if (!ToDouble(t[2 + i], &node.ts[i])) Fail(lines, data_what);
        }
        // Normalised and ordered once, for every series.
        node.query.Prepare(node.ts);
    }
}

bool ShapeletTree::Read(TextLines& lines, int* line, std::string* expected) {
    nodes_.clear();
    real_labels_.clear();
    try {
        ReadHeader(lines);
        ReadDataRows(lines, ReadNodeRows(lines));
        ExpectEmpty(lines);
        ExpectEmpty(lines);
        ExpectLine(lines, "; cmd =", "the line \"; cmd = ...\"");
        ExpectLine(lines, "; time =>", "the line \"; time => ...\"");
    } catch (const Malformed& m) {
        *line = m.line;
        *expected = m.expected;
        return false;
    }
    return true;
}

bool ShapeletTree::Read(std::istream& in, int* line, std::string* expected) {
    TextLines lines(in);
    if (!Read(lines, line, expected)) return false;
    while (lines.next()) {
        if (!lines.text().empty()) {
            *line = lines.number();
            *expected = "the end of the file";
            return false;
        }
    }
    return true;
}

std::vector<long long> ShapeletTree::Route(const std::vector<double>& series,
                                           std::vector<double>* distances) const {
    std::vector<long long> way;
    if (distances != nullptr) distances->clear();
    long long id = 1;
    auto it = nodes_.find(id);
    if (it == nodes_.end()) return way;  // the root was never split
    // Searched as the trainer searches its series: from its deviations when
    // its offset would cancel the window statistics.
    const std::vector<double> centered = CenteredCopy(series);
    const std::vector<double>& searched = centered.empty() ? series : centered;
    while (true) {
        way.push_back(id);
        if (it->second.leaf) break;
        const TreeNode& node = it->second;
        const double dist = NearestNeighborSearch(node.query, searched);
        if (distances != nullptr) distances->push_back(dist);
        id = 2 * id + (dist <= node.dist_th ? 0 : 1);
        it = nodes_.find(id);
        if (it == nodes_.end()) {
            way.push_back(id);
            break;
        }
    }
    return way;
}

namespace {

// The counts of the side of node parent that child lies on, or of the whole
// node where that side counted none.
std::vector<int> SideCounts(const TreeNode& parent, long long child) {
    const std::vector<int>& side = child % 2 == 0 ? parent.c_in : parent.c_out;
    std::vector<int> counts = side;
    if (std::all_of(side.begin(), side.end(), [](int c) { return c == 0; })) {
        for (size_t c = 0; c < counts.size(); c++)
            counts[c] = parent.c_in[c] + parent.c_out[c];
    }
    return counts;
}

}  // namespace

int ShapeletTree::Classify(const std::vector<double>& series, bool* shorter) const {
    const std::vector<long long> way = Route(series);
    if (shorter != nullptr) {
        for (long long id : way) {
            auto node = nodes_.find(id);
            if (node != nodes_.end() && !node->second.leaf &&
                static_cast<size_t>(node->second.len) > series.size()) {
                *shorter = true;
            }
        }
    }
    if (way.empty()) return real_labels_[0];  // the root was never split
    auto it = nodes_.find(way.back());
    if (it != nodes_.end()) return it->second.label;
    // No training series went this way: the majority of this side, else,
    // where that side counted none, of the whole node.
    const std::vector<int> counts = SideCounts(nodes_.at(way.back() / 2), way.back());
    const int cls = MajorityClass(counts, static_cast<int>(real_labels_.size()));
    return real_labels_[cls < 0 ? 0 : cls];
}

std::vector<int> ShapeletTree::ReachedCounts(const std::vector<double>& series) const {
    const std::vector<long long> way = Route(series);
    // The trainer never writes the root as a leaf (a root that found no
    // test leaves no rows), so a root reached as a leaf has no counts.
    if (way.empty() || way.back() == 1) return {};
    return SideCounts(nodes_.at(way.back() / 2), way.back());
}

}  // namespace kestrane
