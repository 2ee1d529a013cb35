// Reading a tree file back, strictly: every line of the trainer's format in
// its place, so that a truncated or foreign file is reported, never guessed at.
#include "model/tree_model.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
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

double Rounded(double value, int decimals) {
    char text[400];  // a finite double has at most 309 digits before the point
    snprintf(text, sizeof text, "%.*f", decimals, value);
    return std::strtod(text, nullptr);
}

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
        // A series reaches a node only through its parent's test: a row
        // below a leaf or below a node without a row is no node of the tree.
        if (id > 1 && nodes_.count(1) != 0) {
            const auto parent = nodes_.find(id / 2);
            if (parent == nodes_.end() || parent->second.leaf) {
                Fail(lines, "the row of a node whose parent node " + std::to_string(id / 2) +
                                " is an inner node with a row");
            }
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
    }
}

// After the data rows: the exact values block when the next line opens it,
// then the first of the two empty lines. A file of an earlier version has
// none, and keeps the rounded columns.
void ShapeletTree::ReadExactValues(TextLines& lines, const std::vector<long long>& inner) {
    if (!lines.next()) Fail(lines, "an empty line");
    if (!StartsWith(lines.text(), ";Exact values:")) {
        if (!lines.text().empty()) Fail(lines, "an empty line");
        return;
    }
    for (long long id : inner) {
        TreeNode& node = nodes_[id];
        const std::string what = "the exact values of node " + std::to_string(id) + " (\";Exact " +
                                 std::to_string(id) + "\", its threshold and " +
                                 std::to_string(node.len) +
                                 " values, finite and as its rows give them rounded)";
        const std::vector<std::string> t = NextTokens(lines, what);
        long long row_id = 0;
        if (static_cast<long long>(t.size()) != 3LL + node.len || t[0] != ";Exact" ||
            !ToInt(t[1], 0, LLONG_MAX, &row_id) || row_id != id) {
            Fail(lines, what);
        }
        // The rounded columns must be these values rounded: a block that
        // does not belong to its rows is refused, never mixed with them.
        double threshold = 0;
        if (!ToDouble(t[2], &threshold) || Rounded(threshold, kThresholdDecimals) != node.dist_th) {
            Fail(lines, what);
        }
        std::vector<double> values(node.len);
        for (int i = 0; i < node.len; i++) {
            if (!ToDouble(t[3 + i], &values[i]) ||
                Rounded(values[i], kValueDecimals) != node.ts[i]) {
                Fail(lines, what);
            }
        }
        node.dist_th = threshold;
        node.ts = std::move(values);
    }
    ReadTrainingLengths(lines);
    exact_ = true;
    ReadChannels(lines, inner);
}

// A tree of several channels: ";Channels: C", then one ";Channel id c" line
// per inner node in ascending id (c from 0 to C - 1); then the first empty
// line. A tree of one channel goes straight to the empty line.
void ShapeletTree::ReadChannels(TextLines& lines, const std::vector<long long>& inner) {
    const char* count_what = "an empty line, or \";Channels: C\" (C from 2)";
    if (!lines.next()) Fail(lines, count_what);
    if (lines.text().empty()) return;
    std::vector<std::string> t = Tokens(lines.text());
    if (t.size() != 2 || t[0] != ";Channels:" || !ToInt(t[1], 2, INT_MAX, &channels_)) {
        Fail(lines, count_what);
    }
    for (long long id : inner) {
        const std::string what = "the line \";Channel " + std::to_string(id) +
                                 " c\" (c the channel of its test, 0 to " +
                                 std::to_string(channels_ - 1) + ")";
        t = NextTokens(lines, what);
        long long row_id = 0;
        TreeNode& node = nodes_[id];
        if (t.size() != 3 || t[0] != ";Channel" || !ToInt(t[1], 0, LLONG_MAX, &row_id) ||
            row_id != id || !ToInt(t[2], 0, channels_ - 1LL, &node.channel)) {
            Fail(lines, what);
        }
    }
    ExpectEmpty(lines);
}

// The last line of the exact values block: the count of the training series
// (those of node 1) and their shortest and longest length (at least every
// shapelet's).
void ShapeletTree::ReadTrainingLengths(TextLines& lines) {
    const char* what =
        "the line \";Training series: N, lengths A to B\" (N the series of node 1, A at most B, "
        "no shapelet longer than B)";
    const std::vector<std::string> t = NextTokens(lines, what);
    long long count = 0, shortest = 0, longest = 0;
    if (t.size() != 7 || t[0] != ";Training" || t[1] != "series:" || t[2].back() != ',' ||
        !ToInt(t[2].substr(0, t[2].size() - 1), 1, LLONG_MAX, &count) || t[3] != "lengths" ||
        !ToInt(t[4], 0, LLONG_MAX, &shortest) || t[5] != "to" ||
        !ToInt(t[6], shortest, LLONG_MAX, &longest)) {
        Fail(lines, what);
    }
    for (const auto& entry : nodes_) {
        const TreeNode& node = entry.second;
        if (node.leaf) continue;
        if (node.len > longest) Fail(lines, what);
        if (entry.first == 1) {
            long long root = 0;
            for (size_t c = 0; c < node.c_in.size(); c++)
                root += static_cast<long long>(node.c_in[c]) + node.c_out[c];
            if (root != count) Fail(lines, what);
        }
    }
    training_.count = static_cast<size_t>(count);
    training_.shortest = static_cast<size_t>(shortest);
    training_.longest = static_cast<size_t>(longest);
}

bool ShapeletTree::Read(TextLines& lines, int* line, std::string* expected) {
    nodes_.clear();
    real_labels_.clear();
    exact_ = false;
    training_ = SeriesLengths();
    channels_ = 1;
    try {
        ReadHeader(lines);
        const std::vector<long long> inner = ReadNodeRows(lines);
        ReadDataRows(lines, inner);
        ReadExactValues(lines, inner);
        ExpectEmpty(lines);
        ExpectLine(lines, "; cmd =", "the line \"; cmd = ...\"");
        ExpectLine(lines, "; time =>", "the line \"; time => ...\"");
        // Normalised and ordered once, for every series.
        for (long long id : inner)
            nodes_[id].query.Prepare(nodes_[id].ts);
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

const std::vector<double>& SearchedChannels::operator[](size_t c) {
    if (c >= count_) return none_;
    if (!ready_[c]) {
        centered_[c] = CenteredCopy(series_[c]);
        ready_[c] = 1;
    }
    return centered_[c].empty() ? series_[c] : centered_[c];
}

std::vector<long long> ShapeletTree::Route(const std::vector<double>& series,
                                           std::vector<double>* distances) const {
    return RouteOf(&series, 1, distances);
}

std::vector<long long> ShapeletTree::Route(const SeriesChannels& series,
                                           std::vector<double>* distances) const {
    return RouteOf(series.data(), series.size(), distances);
}

std::vector<long long> ShapeletTree::RouteOf(const std::vector<double>* series, size_t count,
                                             std::vector<double>* distances) const {
    std::vector<long long> way;
    if (distances != nullptr) distances->clear();
    long long id = 1;
    auto it = nodes_.find(id);
    if (it == nodes_.end()) return way;  // the root was never split
    // Searched as the trainer searches its series.
    SearchedChannels searched(series, count);
    while (true) {
        way.push_back(id);
        if (it->second.leaf) break;
        const TreeNode& node = it->second;
        const double dist =
            NearestNeighborSearch(node.query, searched[static_cast<size_t>(node.channel)]);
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

void ShapeletTree::NoteShorter(const std::vector<long long>& way, const std::vector<double>* series,
                               size_t count, bool* shorter) const {
    if (shorter == nullptr) return;
    for (long long id : way) {
        auto node = nodes_.find(id);
        if (node == nodes_.end() || node->second.leaf) continue;
        const size_t c = static_cast<size_t>(node->second.channel);
        const size_t length = c < count ? series[c].size() : 0;
        if (static_cast<size_t>(node->second.len) > length) *shorter = true;
    }
}

int ShapeletTree::Classify(const std::vector<double>& series, bool* shorter) const {
    return ClassifyOf(&series, 1, shorter);
}

int ShapeletTree::Classify(const SeriesChannels& series, bool* shorter) const {
    return ClassifyOf(series.data(), series.size(), shorter);
}

int ShapeletTree::ClassifyOf(const std::vector<double>* series, size_t count, bool* shorter) const {
    const std::vector<long long> way = RouteOf(series, count, nullptr);
    NoteShorter(way, series, count, shorter);
    return LabelOfWay(way);
}

int ShapeletTree::LabelOfWay(const std::vector<long long>& way) const {
    if (way.empty()) return real_labels_[0];  // the root was never split
    auto it = nodes_.find(way.back());
    if (it != nodes_.end()) return it->second.label;
    // No training series went this way: the majority of this side, else,
    // where that side counted none, of the whole node.
    const std::vector<int> counts = SideCounts(nodes_.at(way.back() / 2), way.back());
    const int cls = MajorityClass(counts, static_cast<int>(real_labels_.size()));
    return real_labels_[cls < 0 ? 0 : cls];
}

std::vector<int> ShapeletTree::ReachedCounts(const std::vector<double>& series,
                                             bool* shorter) const {
    return ReachedCountsOf(&series, 1, shorter);
}

std::vector<int> ShapeletTree::ReachedCounts(const SeriesChannels& series, bool* shorter) const {
    return ReachedCountsOf(series.data(), series.size(), shorter);
}

std::vector<int> ShapeletTree::ReachedCountsOf(const std::vector<double>* series, size_t count,
                                               bool* shorter) const {
    const std::vector<long long> way = RouteOf(series, count, nullptr);
    NoteShorter(way, series, count, shorter);
    // The trainer never writes the root as a leaf (a root that found no
    // test leaves no rows), so a root reached as a leaf has no counts.
    if (way.empty() || way.back() == 1) return {};
    return SideCounts(nodes_.at(way.back() / 2), way.back());
}

}  // namespace kestrane
