// Reading a tree file back, strictly: every line of the trainer's format in
// its place, so that a truncated or foreign file is reported, never guessed at.
#include "tree_model.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "Kestrane.h"
#include "errors.h"

namespace {

// Parses a tree file line by line into numbered nodes, then sends series down them. Read pulls its
// lines through one Lines object, whose count names the line in an error, and splits them with
// Tokens before the strict number parsers see them. The children of node n are 2n and 2n+1, and
// Route, Classify and the row checks all rest on that numbering. Read must have returned true
// before a series is routed, because its last step prepares the Q and order buffers that the
// distance search in Route uses.
std::vector<std::string> Tokens(const std::string& line) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r'))
            i++;
        size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r')
            i++;
        // Trailing blanks leave start at the end of the line, and this test keeps them from adding
        // an empty token.
        if (i > start) out.push_back(line.substr(start, i - start));
    }
    return out;
}

// Accepts a token only if all of it is a decimal number within lo and hi, both included; on
// failure *out is left alone.
bool ToInt(const std::string& text, long long lo, long long hi, long long* out) {
    // strtoll would turn empty text into 0 with end on the terminator, which the test below would
    // accept.
    if (text.empty()) return false;
    // strtoll sets errno on overflow but does not reset it, so an old ERANGE would reject a good
    // number.
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(text.c_str(), &end, 10);
    if (*end != '\0' || errno == ERANGE || v < lo || v > hi) return false;
    *out = v;
    return true;
}

// The cast loses nothing as long as lo and hi lie within int, which callers must see to.
bool ToInt(const std::string& text, long long lo, long long hi, int* out) {
    long long v = 0;
    if (!ToInt(text, lo, hi, &v)) return false;
    *out = static_cast<int>(v);
    return true;
}

// A finite number: a NaN or infinite threshold or value would route series
// at random.
bool ToDouble(const std::string& text, double* out) {
    return kestrane::ParseNumberToken(text.data(), text.size(), out) && std::isfinite(*out);
}

bool StartsWith(const std::string& text, const std::string& prefix) {
    // A text shorter than the prefix compares unequal, so no length test is needed.
    return text.compare(0, prefix.size(), prefix) == 0;
}

// Lines of the file, counted from 1, without their line break.
class Lines {
  public:
    explicit Lines(std::istream& in) : in_(in) {}
    // False at the end of the file.
    bool next() {
        number_++;
        if (!std::getline(in_, text_)) {
            text_.clear();
            return false;
        }
        // With carriage returns and trailing blanks gone, a line of blanks counts as empty and
        // Windows line breaks pass.
        while (!text_.empty() && (text_.back() == '\r' || text_.back() == ' '))
            text_.pop_back();
        return true;
    }
    const std::string& text() const { return text_; }
    int number() const { return number_; }

  private:
    std::istream& in_;
    std::string text_;
    int number_ = 0;
};

// Reads k counts from tokens starting at *at.
bool ReadCounts(const std::vector<std::string>& tokens, size_t* at, int k, std::vector<int>* out) {
    out->assign(k, 0);
    for (int c = 0; c < k; c++, (*at)++) {
        if (*at >= tokens.size() || !ToInt(tokens[*at], 0, INT_MAX, &(*out)[c])) return false;
    }
    return true;
}

}  // namespace

// A single forward pass in which each section relies on the ones before: k from the class line
// sizes the node rows, and len from a node row sizes its data row. A failed read leaves the part
// parsed so far in the tree.
bool ShapeletTree::Read(std::istream& in, int* line, std::string* expected) {
    Lines lines(in);
    // Always returns false, so a check can record its line and expectation and leave Read in one
    // statement.
    auto fail = [&](const std::string& what) {
        *line = lines.number();
        *expected = what;
        return false;
    };
    auto expect_line = [&](const std::string& prefix, const std::string& what) {
        return lines.next() && StartsWith(lines.text(), prefix) ? true : fail(what);
    };
    auto expect_empty = [&]() {
        return lines.next() && lines.text().empty() ? true : fail("an empty line");
    };

    nodes_.clear();
    real_labels_.clear();
    if (!(lines.next() && lines.text() == ";Shapelet Tree")) {
        return fail("the title \";Shapelet Tree\"");
    }
    if (!expect_empty()) return false;
    if (!expect_line(";random seed:", "the line \";random seed:...\"")) return false;
    if (!expect_line(";command =", "the line \";command = ...\"")) return false;
    // The prefix ";command =" is 10 characters long. If only blanks follow, the search below gives
    // npos and erase empties the string.
    command_ = lines.text().substr(10);
    command_.erase(0, command_.find_first_not_of(' '));
    if (!expect_empty()) return false;

    const char* local_what = "\";Local Class:\" and the class ids 0, 1, ...";
    if (!lines.next()) return fail(local_what);
    std::vector<std::string> t = Tokens(lines.text());
    // At least three tokens means at least one class, which lets Classify use real_labels_[0]
    // without a check.
    if (t.size() < 3 || t[0] != ";Local" || t[1] != "Class:") return fail(local_what);
    // ";Local Class: 0 1 2" has five tokens, so k is 3.
    const int k = static_cast<int>(t.size()) - 2;
    for (int c = 0; c < k; c++) {
        int id = -1;
        // Requiring the ids 0, 1, ... in order makes a column's position the class id in the
        // labels and in both count lists.
        if (!ToInt(t[2 + c], 0, INT_MAX, &id) || id != c) return fail(local_what);
    }

    const std::string real_what =
        "\";Real  Class:\" and " + std::to_string(k) + " labels, one per class id";
    if (!lines.next()) return fail(real_what);
    t = Tokens(lines.text());
    if (static_cast<int>(t.size()) != k + 2 || t[0] != ";Real" || t[1] != "Class:") {
        return fail(real_what);
    }
    real_labels_.assign(k, 0);
    for (int c = 0; c < k; c++) {
        if (!ToInt(t[2 + c], INT_MIN, INT_MAX, &real_labels_[c])) return fail(real_what);
    }
    if (!expect_empty()) return false;
    if (!expect_line(";Node ID", "the node heading \";Node ID class   obj  pos  len  dist_th\"")) {
        return false;
    }

    const char* size_what = "\"TreeSize:\" and the number of node slots";
    if (!lines.next()) return fail(size_what);
    t = Tokens(lines.text());
    if (t.size() != 2 || t[0] != "TreeSize:" || !ToInt(t[1], 0, INT_MAX, &tree_size_)) {
        return fail(size_what);
    }

    // Node rows, in ascending id, up to an empty line.
    const std::string row_what = "a node row (\"NonL\" with " + std::to_string(k) +
                                 " counts on each side of \"/\", or \"Leaf\" and a label) in "
                                 "ascending id below the tree size, or an empty line";
    // Inner ids in row order; the data rows further down must come in this same order.
    std::vector<long long> inner;
    long long last_id = 0;
    while (true) {
        if (!lines.next()) return fail(row_what);
        if (lines.text().empty()) break;
        t = Tokens(lines.text());
        long long id = 0;
        // The lower bound makes ids ascend without duplicates from 1 up. With a tree size of 8 the
        // last id allowed is 7, and with 0 no row is accepted.
        if (t.size() < 2 || !ToInt(t[1], last_id + 1, tree_size_ - 1LL, &id)) return fail(row_what);
        TreeNode node;
        if (t[0] == "Leaf") {
            if (t.size() != 3 || !ToInt(t[2], INT_MIN, INT_MAX, &node.label)) return fail(row_what);
            node.leaf = true;
        } else if (t[0] == "NonL") {
            size_t at = 8;
            // For k = 2 a row has 13 tokens: near counts at 8 and 9, "/" at 10, far counts at 11
            // and 12. The size test must come first because the later ones index t directly, and
            // at advances from left to right through the last three.
            if (t.size() != 9 + 2 * static_cast<size_t>(k) || t[2] != "--" ||
                !ToInt(t[3], 0, INT_MAX, &node.obj) || !ToInt(t[4], 0, INT_MAX, &node.pos) ||
                !ToInt(t[5], 1, INT_MAX, &node.len) || !ToDouble(t[6], &node.dist_th) ||
                t[7] != "==>" || !ReadCounts(t, &at, k, &node.c_in) || t[at++] != "/" ||
                !ReadCounts(t, &at, k, &node.c_out)) {
                return fail(row_what);
            }
            inner.push_back(id);
        } else {
            return fail(row_what);
        }
        nodes_[id] = node;
        last_id = id;
    }
    // Route starts at node 1 and takes its absence to mean a root that was never split, so a tree
    // with slots must have that row.
    if (tree_size_ > 0 && nodes_.count(1) == 0) return fail("the row of node 1");

    if (!expect_line(";Shapelet id", "the data heading \";Shapelet id   <data>\"")) return false;
    for (long long id : inner) {
        TreeNode& node = nodes_[id];
        const std::string data_what = "the data row \"Shapelet " + std::to_string(id) + "\" with " +
                                      std::to_string(node.len) + " values";
        if (!lines.next()) return fail(data_what);
        t = Tokens(lines.text());
        long long row_id = 0;
        // The sum is made in long long because len may be as large as INT_MAX. Checking it here
        // also means ts is resized only when the line really holds that many values.
        if (static_cast<long long>(t.size()) != 2LL + node.len || t[0] != "Shapelet" ||
            !ToInt(t[1], 0, LLONG_MAX, &row_id) || row_id != id) {
            return fail(data_what);
        }
        node.ts.resize(node.len);
        for (int i = 0; i < node.len; i++) {
            if (!ToDouble(t[2 + i], &node.ts[i])) return fail(data_what);
        }
    }
    if (!expect_empty() || !expect_empty()) return false;
    if (!expect_line("; cmd =", "the line \"; cmd = ...\"")) return false;
    if (!expect_line("; time =>", "the line \"; time => ...\"")) return false;
    while (lines.next()) {
        if (!lines.text().empty()) return fail("the end of the file");
    }

    // Each test subsequence is normalised and ordered once, for every series.
    for (auto& entry : nodes_) {
        TreeNode& node = entry.second;
        if (node.leaf) continue;
        node.Q.resize(node.len);
        node.order.resize(node.len);
        // The returned distance is ignored; the call is made for what it writes to Q and order,
        // which need room for len entries beforehand.
        NearestNeighborSearch(node.ts, node.ts, 0, node.Q.data(), node.order.data());
    }
    return true;
}

int ShapeletTree::MajorityClass(const std::vector<int>& counts) const {
    int best = -1, best_count = 0;
    for (size_t c = 0; c < counts.size() && c < real_labels_.size(); c++) {
        // The strict comparison keeps the lowest id on a tie and skips zero counts: {2, 5, 5}
        // gives 1, {0, 0} gives -1.
        if (counts[c] > best_count) {
            best_count = counts[c];
            best = static_cast<int>(c);
        }
    }
    return best;
}

std::vector<long long> ShapeletTree::Route(const std::vector<double>& series,
                                           std::vector<double>* distances) {
    std::vector<long long> way;
    // Cleared before the early return, so a vector reused between calls never keeps distances of
    // an earlier series.
    if (distances != nullptr) distances->clear();
    long long id = 1;
    auto it = nodes_.find(id);
    if (it == nodes_.end()) return way;  // the root was never split
    // Searched as the trainer searches its series: from its deviations when
    // its offset would cancel the window statistics.
    const std::vector<double> centered = CenteredCopy(series);
    // Both choices are existing vectors, so this binds a reference without copying the series.
    const std::vector<double>& searched = centered.empty() ? series : centered;
    while (true) {
        way.push_back(id);
        if (it->second.leaf) break;
        TreeNode& node = it->second;
        const double dist =
            NearestNeighborSearch(node.ts, searched, 1, node.Q.data(), node.order.data());
        if (distances != nullptr) distances->push_back(dist);
        // From node 3 a distance equal to the threshold leads to 6, a larger one to 7. The id at
        // least doubles at each step while rows stay below the tree size, so the loop ends.
        id = 2 * id + (dist <= node.dist_th ? 0 : 1);
        it = nodes_.find(id);
        if (it == nodes_.end()) {
            // The id is kept although it has no row, since Classify reads the parent and the side
            // from it.
            way.push_back(id);
            break;
        }
    }
    return way;
}

// Returns a label as the training file writes it: a leaf stores one directly, while a class id
// from MajorityClass is first mapped through real_labels_.
int ShapeletTree::Classify(const std::vector<double>& series) {
    const std::vector<long long> way = Route(series);
    if (way.empty()) return real_labels_[0];  // the root was never split
    auto it = nodes_.find(way.back());
    if (it != nodes_.end()) return it->second.label;
    // No training series went this way: the majority of this side, else of
    // the whole node.
    const TreeNode& node = nodes_.at(way.back() / 2);
    const bool near = way.back() % 2 == 0;
    int cls = MajorityClass(near ? node.c_in : node.c_out);
    // This side has no counts at all, so the near and far counts are added class by class and the
    // larger sum decides.
    if (cls < 0) {
        std::vector<int> both(node.c_in.size());
        for (size_t c = 0; c < both.size(); c++)
            both[c] = node.c_in[c] + node.c_out[c];
        cls = MajorityClass(both);
    }
    // Class 0 is the last resort when both sides of the row hold only zeros.
    return real_labels_[cls < 0 ? 0 : cls];
}

namespace kestrane {

// Turns the line and expectation from Read into the printed text, and also passes the line number
// on in the Error so that callers need not parse the message.
void LoadTreeFile(const char* path, ShapeletTree* tree) {
    std::ifstream in;
    if (!OpenInputFile(path, &in)) throw Error(1, "Error!! Tree file  can't be opened.\n");
    int line = 0;
    std::string expected;
    if (!tree->Read(in, &line, &expected)) {
        throw Error(1,
                    "Error!! Tree file  is malformed at line " + std::to_string(line) +
                        ": expected " + expected + ".\n",
                    line);
    }
}

}  // namespace kestrane
