// The fuzz targets' bodies.
#include "fuzz_targets.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <sstream>
#include <string>

#include "kestrane_core.h"

namespace kestrane {

namespace {

// A finding that no sanitizer reports: a property of the output broke.
void Check(bool property) {
    if (!property) __builtin_trap();
}

// Reads the bytes as a training file of three classes, as many series as
// the text has lines; false when the reader refuses it.
bool ReadTrainingBytes(const uint8_t* data, size_t size, TrainingSet* set) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    int lines = text.empty() || text.back() != '\n' ? 1 : 0;
    for (char c : text)
        lines += c == '\n';
    if (lines < 1) lines = 1;
    std::istringstream in(text);
    try {
        *set = ReadTrainingSet(in, 3, lines);
    } catch (const Error& e) {
        Check(e.code() != ERR_USAGE && !ErrorText(e.code(), e.line()).empty());
        return false;
    }
    Check(static_cast<int>(set->series.size()) == lines);
    return true;
}

// Series to classify with whatever model the bytes give.
const std::vector<std::vector<double>> kProbes = {
    {}, {1}, {1, 2, 3, 2, 1}, {5, 5, 5, 5, 5, 5}, {1e8, 1e8 + 1, 1e8 - 1, 1e8, 1e8 + 2}};

// Reads the bytes as a model file (a tree, a forest); false when they are
// malformed, which must be said with a line and what it should hold.
template <typename Model>
bool ReadModelBytes(const uint8_t* data, size_t size, Model* model) {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    int line = 0;
    std::string expected;
    if (model->Read(in, &line, &expected)) return true;
    Check(line >= 1 && !expected.empty());
    return false;
}

// A file of this process for the readers that take a path, written anew for
// every input and removed when the process ends.
class ScratchFile {
  public:
    explicit ScratchFile(const char* name) {
        const char* folder = getenv("TMPDIR");
        path_ = std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") +
                "/kestrane-fuzz-" + std::to_string(getpid()) + "-" + name;
    }
    ~ScratchFile() { std::remove(path_.c_str()); }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    const std::string& path() const { return path_; }
    void Write(const uint8_t* data, size_t size) const {
        FILE* f = fopen(path_.c_str(), "wb");
        Check(f != nullptr);
        const bool written = fwrite(data, 1, size, f) == size;
        Check(fclose(f) == 0 && written);
    }

  private:
    std::string path_;
};

// An error says what is wrong in a line of its own: its text starts with
// opening, ends with ".\n" and holds no other control character; with
// names_line, the line it gives stands in it ("line 7: ...").
void CheckErrorText(const Error& e, const std::string& opening, bool names_line) {
    const std::string text = e.what();
    Check(text.size() > opening.size() + 2 && text.compare(0, opening.size(), opening) == 0);
    Check(text.compare(text.size() - 2, 2, ".\n") == 0);
    for (size_t i = 0; i + 1 < text.size(); i++)
        Check(static_cast<unsigned char>(text[i]) >= 0x20 && text[i] != 0x7f);
    if (names_line && e.line() > 0) {
        Check(text.find(" line " + std::to_string(e.line()) + ": ") != std::string::npos);
    }
}

// True when strtod reads the whole text as v.
bool ReadsAs(const std::string& text, double v) {
    char* end = nullptr;
    const double read = std::strtod(text.c_str(), &end);
    return !text.empty() && end == text.c_str() + text.size() && read == v;
}

// What the archive reader promises of every record: as many texts and marks
// as values, each value finite and below the largest magnitude, its text
// reading back as it, filled only with fill_linear and never at a channel's
// end; the channels one after the other, their texts joined as the whole,
// their padding adding up; a label without tab or line break.
void CheckRecord(const ArchiveRecord& record, const ArchiveOptions& options) {
    const size_t n = record.values.size();
    Check(record.texts.size() == n && record.filled.size() == n);
    Check(!record.label.empty() && record.label.find_first_of("\t\n") == std::string::npos);
    for (size_t i = 0; i < n; i++) {
        Check(std::fabs(record.values[i]) < kLargestMagnitude);
        Check(ReadsAs(record.texts[i], record.values[i]));
        Check(!record.filled[i] || options.fill_linear);
    }
    const size_t channels = record.texts.channels();
    Check(channels >= 1 && record.channel_padding.size() == channels);
    std::string joined;
    size_t padding = 0;
    for (size_t c = 0; c < channels; c++) {
        const size_t begin = record.texts.channel_begin(c), end = record.texts.channel_end(c);
        Check(begin <= end && (c + 1 < channels || end == n));
        Check(begin == end || !record.filled[end - 1]);
        const std::string_view texts = record.texts.channel(c);
        Check((texts.empty()) == (begin == end));
        if (!texts.empty()) joined += (joined.empty() ? "" : " ") + std::string(texts);
        padding += record.channel_padding[c];
    }
    Check(joined == record.texts.joined() && padding == record.padding);
}

// ThinSeries' promise: ascending indices of [begin, end) within the series,
// in every pixel column that the range touches one or two, among them one of
// the column's smallest and one of its largest values.
void CheckThinning(const std::vector<double>& values, int begin, int end, int columns) {
    const std::vector<int> kept = ThinSeries(values, begin, end, columns);
    const long long n = static_cast<long long>(values.size());
    const long long c = std::max(columns, 1);
    const long long to = std::min<long long>(end, n);
    size_t k = 0;
    for (long long i = std::max(begin, 0); i < to;) {
        const long long column = i * c / n;
        long long j = i;
        double lo = values[i], hi = values[i];
        for (; j < to && j * c / n == column; j++)
            lo = std::min(lo, values[j]), hi = std::max(hi, values[j]);
        bool has_lo = false, has_hi = false;
        const size_t first = k;
        for (; k < kept.size() && kept[k] < j; k++) {
            Check(kept[k] >= i && (k == first || kept[k] > kept[k - 1]));
            has_lo = has_lo || values[kept[k]] == lo;
            has_hi = has_hi || values[kept[k]] == hi;
        }
        Check(k - first >= 1 && k - first <= 2 && has_lo && has_hi);
        i = j;
    }
    Check(k == kept.size());
}

// ThinSeries on a series cut as the picture cuts it and in ways it does
// not: whole and in part, beyond its ends and reversed, over few and many
// columns, and over as many as its label says.
void CheckThinnings(const std::vector<double>& values, int label) {
    const int n = static_cast<int>(values.size());
    const int cases[][3] = {{0, n, 1},         {0, n, 2},         {0, n, 7},
                            {1, n - 1, n / 2}, {n / 3, n, 5},     {-3, n + 3, n - 1},
                            {0, n, n},         {0, n, label},     {n / 2, n / 2 + 9, 3},
                            {n, 0, 4},         {0, n, 2 * n + 1}, {label % 97, n, 600}};
    for (const auto& c : cases)
        CheckThinning(values, c[0], c[1], c[2]);
}

// One character of well-formed UTF-8 at s[i] that XML allows; its length,
// 0 when there is none.
size_t Utf8Char(const std::string& s, size_t i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) return c >= 0x20 || c == '\n' ? 1 : 0;
    const size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
    if (len == 0 || c > 0xF4 || i + len > s.size()) return 0;
    unsigned long cp = c & (0x3F >> (len - 1));
    for (size_t k = 1; k < len; k++) {
        const unsigned char d = static_cast<unsigned char>(s[i + k]);
        if ((d & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (d & 0x3F);
    }
    const unsigned long least[] = {0, 0, 0x80, 0x800, 0x10000};
    const bool ok = cp >= least[len] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF) &&
                    cp != 0xFFFE && cp != 0xFFFF;
    return ok ? len : 0;
}

// The length of the entity reference at s[i] ('&'), 0 when it is none the
// picture writes.
size_t Entity(const std::string& s, size_t i) {
    for (const char* e : {"&amp;", "&lt;", "&gt;", "&quot;", "&#39;"}) {
        if (s.compare(i, std::char_traits<char>::length(e), e) == 0) {
            return std::char_traits<char>::length(e);
        }
    }
    return 0;
}

// The picture as a browser takes it: the XML declaration, then one svg
// element in which every element is closed in order, attribute values are
// quoted, '<' and '&' stand only for markup and entities, and every
// character is well-formed UTF-8 without control characters; a line break
// at the end.
bool WellFormedSvg(const std::string& svg) {
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    const std::string tail = "</svg>\n";
    if (svg.size() < head.size() + tail.size() || svg.compare(0, head.size(), head) != 0 ||
        svg.compare(head.size(), 5, "<svg ") != 0 ||
        svg.compare(svg.size() - tail.size(), tail.size(), tail) != 0) {
        return false;
    }
    auto is_name = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '-' || c == ':';
    };
    std::vector<std::string> open;
    size_t i = head.size();
    const size_t n = svg.size();
    while (i < n) {
        if (svg[i] == '&') {
            const size_t len = Entity(svg, i);
            if (len == 0) return false;
            i += len;
            continue;
        }
        if (svg[i] != '<') {
            const size_t len = Utf8Char(svg, i);
            if (len == 0 || (open.empty() && svg[i] != '\n')) return false;
            i += len;
            continue;
        }
        const bool closing = i + 1 < n && svg[i + 1] == '/';
        size_t j = i + (closing ? 2 : 1);
        const size_t name_start = j;
        while (j < n && is_name(svg[j]))
            j++;
        const std::string name = svg.substr(name_start, j - name_start);
        if (name.empty()) return false;
        if (closing) {
            if (j >= n || svg[j] != '>' || open.empty() || open.back() != name) return false;
            open.pop_back();
            i = j + 1;
            continue;
        }
        // One root element; then its attributes.
        if (open.empty() && i != head.size()) return false;
        for (;;) {
            while (j < n && svg[j] == ' ')
                j++;
            if (j + 1 < n && svg[j] == '/' && svg[j + 1] == '>') {
                j += 2;
                break;
            }
            if (j < n && svg[j] == '>') {
                open.push_back(name);
                j++;
                break;
            }
            const size_t attr = j;
            while (j < n && is_name(svg[j]))
                j++;
            if (j == attr || j + 1 >= n || svg[j] != '=' || svg[j + 1] != '"') return false;
            for (j += 2; j < n && svg[j] != '"';) {
                const size_t len = svg[j] == '&'   ? Entity(svg, j)
                                   : svg[j] == '<' ? 0
                                                   : Utf8Char(svg, j);
                if (len == 0 || svg[j] == '\n') return false;
                j += len;
            }
            if (j >= n) return false;
            j++;
        }
        i = j;
    }
    return open.empty();
}

}  // namespace

void FuzzTreeFile(const uint8_t* data, size_t size) {
    ShapeletTree tree;
    if (!ReadModelBytes(data, size, &tree)) return;
    for (const auto& s : kProbes) {
        const int label = tree.Classify(s);
        bool known = false;
        for (int l : tree.Labels())
            known = known || l == label;
        for (const auto& node : tree.Nodes())
            known = known || (node.second.leaf && node.second.label == label);
        Check(known);
    }
}

void FuzzForestFile(const uint8_t* data, size_t size) {
    Forest forest;
    if (!ReadModelBytes(data, size, &forest)) return;
    for (const auto& s : kProbes) {
        const int label = forest.Classify(s);
        Check(ClassIdOf(forest.Classes(), label) >= 0);
    }
    const std::string text = forest.Text();
    Forest again;
    Check(ReadModelBytes(reinterpret_cast<const uint8_t*>(text.data()), text.size(), &again) &&
          again.Text() == text);
}

void FuzzTrainingFile(const uint8_t* data, size_t size) {
    TrainingSet set;
    ReadTrainingBytes(data, size, &set);
}

void FuzzTrainingRun(const uint8_t* data, size_t size) {
    // Small inputs keep a run short; the reader is fuzzed on its own.
    TrainingSet set;
    if (size > 4096 || !ReadTrainingBytes(data, size, &set)) return;
    RunParams p;
    p.min_len = 3;
    p.max_len = 12;
    p.step = 1;
    p.R = 3;
    p.top_k = 3;
    p.seed = 1;
    const GrownTree grown = GrowTree(set.series, set.labels, 3, p, {"kestrane"}, true);

    // The tree it grew reads back, and routes the training series.
    std::istringstream in(grown.text);
    ShapeletTree tree;
    int line = 0;
    std::string expected;
    Check(tree.Read(in, &line, &expected));
    for (const auto& s : set.series)
        tree.Classify(s);
}

void FuzzArchiveFile(const uint8_t* data, size_t size) {
    static const ScratchFile file("archive");
    ArchiveOptions options;
    if (size > 0) {
        options.dimension = (data[0] & 8) != 0 ? kAllDimensions : data[0] & 3;
        options.fill_linear = (data[0] & 4) != 0;
        data++, size--;
    }
    file.Write(data, size);
    try {
        ArchiveReader reader(file.path(), options);
        ArchiveRecord record;
        long long line = 0;
        while (reader.Next(&record)) {
            Check(record.line > line);
            line = record.line;
            CheckRecord(record, options);
            Check(reader.dimensions() >= std::max(options.dimension, 1) &&
                  (options.dimension != 0 || reader.dimensions() == 1));
            const bool all = options.dimension == kAllDimensions;
            Check(record.texts.channels() == (all ? static_cast<size_t>(reader.dimensions()) : 1));
        }
        Check(line > 0);
    } catch (const Error& e) {
        Check(e.code() == kArchiveMalformed || e.code() == kArchiveUnreadable);
        CheckErrorText(e, "Error!! Input file " + file.path() + " ", true);
    }
}

void FuzzLabelMap(const uint8_t* data, size_t size) {
    static const ScratchFile file("labels"), copy("labels-again");
    file.Write(data, size);
    LabelMap map;
    try {
        map = ReadLabelMap(file.path());
    } catch (const Error& e) {
        Check(e.code() == kLabelMapError);
        CheckErrorText(e, "Error!! Label map " + file.path() + " ", true);
        return;
    }
    ReplacementFile out;
    WriteLabelMap(map, copy.path(), &out);
    Check(out.Commit());
    try {
        Check(ReadLabelMap(copy.path()).entries() == map.entries());
    } catch (const Error&) {
        Check(false);
    }
}

void FuzzPicture(const uint8_t* data, size_t size) {
    static const ScratchFile train("train");
    const std::string text(reinterpret_cast<const char*>(data), size);
    const size_t marker = text.find("\n--\n");
    const size_t tree_end = marker == std::string::npos ? text.size() : marker + 1;
    ShapeletTree tree;
    if (!ReadModelBytes(data, tree_end, &tree)) return;

    std::vector<int> labels;
    std::vector<std::vector<double>> series;
    if (marker != std::string::npos) {
        train.Write(data + marker + 4, size - marker - 4);
        try {
            ReadSeriesFile(train.path().c_str(), "Train", 0, &labels, &series);
        } catch (const Error& e) {
            CheckErrorText(e, "Error!! Train file  ", false);
            return;
        }
    }
    for (size_t i = 0; i < series.size(); i++)
        CheckThinnings(series[i], labels[i]);

    std::vector<std::string> notes;
    TreePicture picture;
    try {
        picture = DescribeTree(tree, labels, series, "<train & 'file'>", &notes);
    } catch (const Error& e) {
        CheckErrorText(e, "Error!! Train file  does not match the tree at node ", false);
        return;
    }
    std::string svg;
    try {
        svg = RenderTreePicture(picture);
    } catch (const Error&) {
        Check(false);
    }
    Check(WellFormedSvg(svg));
}

}  // namespace kestrane
