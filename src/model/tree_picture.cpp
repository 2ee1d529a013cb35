// The SVG picture of a shapelet tree: the tree laid out by its heap numbering,
// one panel per inner node, a legend of class colours. Every number is written
// in a fixed format and nothing depends on the time or the machine, so the
// same description gives the same bytes.
#include "model/tree_picture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>

#include "model/tree_model.h"
#include "util/errors.h"

namespace kestrane {

namespace {

// Okabe and Ito's palette, darkest first where it matters on white.
const char* const kPalette[kPaletteSize] = {"#0072B2", "#E69F00", "#009E73", "#D55E00",
                                            "#CC79A7", "#56B4E9", "#F0E442", "#000000"};

// Layout, in pixels. Text is monospaced: a character is 0.6 of the font size.
constexpr double kMargin = 20;
constexpr double kCharWidth = 0.6;
constexpr double kFont = 12;
constexpr double kTitleFont = 15;
constexpr double kBoxPad = 8;
constexpr double kBoxMinWidth = 96;
constexpr double kInnerBoxHeight = 78;
constexpr double kLeafBoxHeight = 42;
constexpr double kLevelGap = 48;  // between the boxes of two levels, for the edge labels
constexpr double kSubtreeGap = 14;
constexpr double kSparkHeight = 20;
constexpr double kPanelWidth = 600;
constexpr double kPanelGap = 20;
constexpr double kPlotLeft = 60;  // within a panel; the gutter holds the axis labels
constexpr int kPlotColumns = 520;
constexpr int kSourceColumns = kPlotColumns / 5;  // a series thinned to five pixels a column
constexpr double kSeriesTop = 44;
constexpr double kSeriesHeight = 120;
constexpr double kLaneHeight = 20;
constexpr int kSubRows = 4;
constexpr double kDotRadius = 3.2;
constexpr double kNoWindowZone = 44;  // at the right of the order line
// Distances from here on mean "no window of this length" (the search gives 1e20).
constexpr double kNoWindow = 1e19;
// The colour of a series' way: apart from every class colour.
constexpr const char* kWayColour = "#C2185B";

// ---- Text --------------------------------------------------------------------------------

// The text as valid UTF-8 without control characters: every byte that does
// not start a well-formed character allowed in XML, and every control
// character, becomes '?'.
std::string CleanText(const std::string& text) {
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        size_t len = 0;
        unsigned long cp = 0, least = 0;
        if (c < 0x80) {
            len = 1, cp = c;
        } else if ((c >> 5) == 0x6) {
            len = 2, cp = c & 0x1F, least = 0x80;
        } else if ((c >> 4) == 0xE) {
            len = 3, cp = c & 0x0F, least = 0x800;
        } else if ((c >> 3) == 0x1E) {
            len = 4, cp = c & 0x07, least = 0x10000;
        }
        bool ok = len > 0 && i + len <= text.size();
        for (size_t k = 1; ok && k < len; k++) {
            const unsigned char d = static_cast<unsigned char>(text[i + k]);
            ok = (d >> 6) == 0x2;
            cp = (cp << 6) | (d & 0x3F);
        }
        ok = ok && cp >= least && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF) &&
             cp != 0xFFFE && cp != 0xFFFF && cp >= 0x20;
        if (ok) {
            out.append(text, i, len);
            i += len;
        } else {
            out += '?';
            i++;
        }
    }
    return out;
}

// Clean text with the characters XML reserves written as entities.
std::string Escape(const std::string& clean) {
    std::string out;
    for (char c : clean) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// Characters of clean text (UTF-8 lead bytes).
size_t Chars(const std::string& clean) {
    size_t n = 0;
    for (char c : clean)
        n += (static_cast<unsigned char>(c) >> 6) != 0x2;
    return n;
}

double TextWidth(const std::string& clean, double font) {
    return static_cast<double>(Chars(clean)) * kCharWidth * font;
}

// Clean text in lines of at most width characters, broken at blanks where
// it can be and inside a word where a word alone is longer.
std::vector<std::string> Wrap(const std::string& clean, size_t width) {
    width = std::max<size_t>(width, 8);
    std::vector<std::string> lines;
    std::string line;
    size_t line_chars = 0;
    size_t i = 0;
    while (i < clean.size()) {
        size_t end = clean.find(' ', i);
        if (end == std::string::npos) end = clean.size();
        std::string word = clean.substr(i, end - i);
        i = end + 1;
        while (Chars(word) > width) {
            if (line_chars > 0) lines.push_back(line), line.clear(), line_chars = 0;
            size_t cut = 0, n = 0;
            while (cut < word.size() &&
                   (n < width || (static_cast<unsigned char>(word[cut]) >> 6) == 0x2)) {
                n += (static_cast<unsigned char>(word[cut]) >> 6) != 0x2;
                cut++;
            }
            lines.push_back(word.substr(0, cut));
            word.erase(0, cut);
        }
        const size_t n = Chars(word);
        if (line_chars > 0 && line_chars + 1 + n > width) {
            lines.push_back(line), line.clear(), line_chars = 0;
        }
        if (line_chars > 0) line += ' ', line_chars++;
        line += word, line_chars += n;
    }
    if (line_chars > 0 || lines.empty()) lines.push_back(line);
    return lines;
}

// ---- Numbers -----------------------------------------------------------------------------

// Coordinates: a tenth of a pixel, never "-0.0".
double Snap(double v) {
    const double s = std::round(v * 10) / 10;
    return s == 0 ? 0.0 : s;
}

// A coordinate to a tenth, without a trailing ".0".
std::string Num(double v) {
    char buf[64];
    snprintf(buf, sizeof buf, "%.1f", Snap(v));
    std::string out = buf;
    if (out.size() > 2 && out.compare(out.size() - 2, 2, ".0") == 0) out.resize(out.size() - 2);
    return out;
}

std::string Format(const char* format, double v) {
    char buf[64];
    snprintf(buf, sizeof buf, format, v == 0 ? 0.0 : v);
    return buf;
}

// A threshold or distance as the tree file writes it, short where it is large.
std::string Distance(double d) {
    if (!(d < kNoWindow)) return "no window";
    return Format(std::fabs(d) < 1e6 ? "%.4f" : "%.4g", d);
}

std::string Threshold(double d) {
    return Format(std::fabs(d) < 1e6 ? "%.4f" : "%.4g", d);
}

// The points a shapelet's window covers, from its first to its last: its
// length when contiguous.
long long Span(const PictureNode& node) {
    return static_cast<long long>(node.length - 1) * node.dilation + 1;
}

// What a series' feature at an occurrence test is: its count of windows.
std::string Occurrences(double count) {
    return Format("%.0f", count) + (count == 1 ? " window" : " windows");
}

// A series' feature at the node, as its tooltips say it.
std::string FeatureText(const PictureNode& node, double feature) {
    return node.occurrences ? Occurrences(feature) : Distance(feature);
}

// The counts of an occurrence test's sides: at most floor(threshold)
// windows near, at least one more far.
std::string CountBound(const PictureNode& node, int side) {
    const double most = std::floor(node.threshold);
    if (!std::isfinite(most)) return (side == 0 ? "at most " : "more than ") + Threshold(most);
    return side == 0 ? "at most " + Format("%.0f", most) : "at least " + Format("%.0f", most + 1);
}

// The shape of a window: "length 9", or spaced "9 points 4 apart".
std::string WindowShape(const PictureNode& node) {
    if (node.dilation == 1) return "length " + std::to_string(node.length);
    return std::to_string(node.length) + " points " + std::to_string(node.dilation) + " apart";
}

// ---- Elements ----------------------------------------------------------------------------

// The text styles the picture uses most, as classes of its style sheet: a
// text with one of these attribute lists names its class instead, which
// keeps large pictures small.
const char* const kTextStyles[] = {
    "font-size=\"11\" fill=\"#444444\"",
    "font-size=\"10\" fill=\"#666666\" text-anchor=\"end\"",
    "font-size=\"11\" text-anchor=\"end\"",
    "font-weight=\"bold\"",
    "font-size=\"11\"",
    "font-size=\"11\" text-anchor=\"end\" fill=\"#444444\"",
    "font-size=\"10\" fill=\"#666666\"",
    "font-size=\"10\" fill=\"#333333\"",
    "font-size=\"13\" font-weight=\"bold\"",
    "font-size=\"10\" font-weight=\"bold\" fill=\"#222222\"",
};

// The style sheet of kTextStyles: class kp-N for the style of index N.
std::string TextStyleSheet() {
    std::string out = "<style>";
    for (size_t i = 0; i < sizeof kTextStyles / sizeof *kTextStyles; i++) {
        out += ".kp-" + std::to_string(i) + "{";
        const std::string attrs = kTextStyles[i];
        size_t at = 0;
        while (at < attrs.size()) {
            const size_t eq = attrs.find('=', at), end = attrs.find('"', eq + 2);
            const std::string name = attrs.substr(at, eq - at);
            out += name + ":" + attrs.substr(eq + 2, end - eq - 2) +
                   (name == "font-size" ? "px;" : ";");
            at = end + 2;
        }
        out.back() = '}';
    }
    return out + "</style>\n";
}

std::string TextElement(double x, double y, const std::string& clean, const std::string& attrs) {
    std::string style = attrs;
    for (size_t i = 0; i < sizeof kTextStyles / sizeof *kTextStyles; i++) {
        if (attrs == kTextStyles[i]) style = "class=\"kp-" + std::to_string(i) + "\"";
    }
    return "<text x=\"" + Num(x) + "\" y=\"" + Num(y) + "\"" + (style.empty() ? "" : " ") + style +
           ">" + Escape(clean) + "</text>\n";
}

// The marker of a class: a circle for the first colours, then a square, then
// a diamond. inner is put inside the element (a tooltip). Without fill the
// marker takes its colour from the group it is in.
std::string Marker(int cls, double x, double y, double r, const std::string& attrs,
                   const std::string& inner, bool fill = true) {
    const char* colour = cls >= 0 ? ClassColour(cls) : "#777777";
    const int shape = cls >= 0 ? (cls / kPaletteSize) % 3 : 0;
    std::string head;
    if (shape == 0) {
        head = "<circle cx=\"" + Num(x) + "\" cy=\"" + Num(y) + "\" r=\"" + Num(r) + "\"";
    } else if (shape == 1) {
        head = "<rect x=\"" + Num(x - r) + "\" y=\"" + Num(y - r) + "\" width=\"" + Num(2 * r) +
               "\" height=\"" + Num(2 * r) + "\"";
    } else {
        const double q = r * 1.3;
        head = "<polygon points=\"" + Num(x) + "," + Num(y - q) + " " + Num(x + q) + "," + Num(y) +
               " " + Num(x) + "," + Num(y + q) + " " + Num(x - q) + "," + Num(y) + "\"";
    }
    if (fill) head += std::string(" fill=\"") + colour + "\"";
    head += (attrs.empty() ? "" : " ") + attrs;
    if (inner.empty()) return head + "/>\n";
    const std::string tag = shape == 0 ? "circle" : shape == 1 ? "rect" : "polygon";
    return head + ">" + inner + "</" + tag + ">\n";
}

// The path data of a line through values[begin, end) of a series of n values
// drawn over width pixels from left, thinned to columns columns, between the
// heights top and top + height for the values lo .. hi: each value at its own
// place, on whole pixels, each point after the first relative to the one
// before, which keeps long series small.
std::string SeriesPath(const std::vector<double>& values, int begin, int end, double left,
                       double width, int columns, double top, double height, double lo, double hi) {
    const std::vector<int> kept = ThinSeries(values, begin, end, columns);
    const double n = static_cast<double>(values.size());
    std::string d;
    long long px = 0, py = 0;
    auto number = [&d](long long v, bool first) {
        if (!first && v >= 0) d += ' ';
        d += std::to_string(v);
    };
    for (size_t k = 0; k < kept.size(); k++) {
        const int i = kept[k];
        const double y =
            hi > lo ? top + height - (values[i] - lo) / (hi - lo) * height : top + height / 2;
        const long long x_px = std::llround(left + (i + 0.5) * width / n), y_px = std::llround(y);
        if (k == 0) {
            d += "M" + std::to_string(x_px) + " " + std::to_string(y_px);
        } else {
            if (k == 1) d += "l";
            number(x_px - px, k == 1);
            number(y_px - py, false);
        }
        px = x_px, py = y_px;
    }
    return d;
}

// The same line as a path element.
std::string SeriesLine(const std::vector<double>& values, int begin, int end, double left,
                       double width, int columns, double top, double height, double lo, double hi,
                       const std::string& attrs) {
    return "<path d=\"" +
           SeriesPath(values, begin, end, left, width, columns, top, height, lo, hi) +
           "\" fill=\"none\" " + attrs + "/>\n";
}

// ---- Validation --------------------------------------------------------------------------

[[noreturn]] void Invalid(const std::string& what) {
    throw Error(1, "Error!! The picture's description is inconsistent: " + what + ".\n");
}

// A way from the root along the edges of the picture's nodes, ending at a
// leaf or at a child the picture lacks, with a match inside its series for
// each inner node.
void ValidateWay(const PictureWay& way, const std::map<long long, const PictureNode*>& by_id,
                 bool class_ok) {
    if (way.nodes.empty()) return;
    if (!class_ok) Invalid("the way has a class outside the legend");
    std::vector<const PictureNode*> inner;
    for (size_t i = 0; i < way.nodes.size(); i++) {
        const long long id = way.nodes[i];
        if (i == 0 ? id != 1 : id / 2 != way.nodes[i - 1]) {
            Invalid("the way leaves the tree's edges at node " + std::to_string(id));
        }
        const auto it = by_id.find(id);
        const bool last = i + 1 == way.nodes.size();
        if (it == by_id.end() ? !last || i == 0 : it->second->leaf != last) {
            Invalid("the way does not end where it reaches a leaf (node " + std::to_string(id) +
                    ")");
        }
        if (it != by_id.end() && !it->second->leaf) inner.push_back(it->second);
    }
    if (way.matches.size() != inner.size()) Invalid("the way has not one match per test");
    for (size_t i = 0; i < inner.size(); i++) {
        const PictureMatch& m = way.matches[i];
        if (m.start < -1 || (m.start >= 0 && static_cast<long long>(m.start) + Span(*inner[i]) >
                                                 static_cast<long long>(m.values.size()))) {
            Invalid("the way has a match outside its series at node " +
                    std::to_string(inner[i]->id));
        }
        for (double v : m.values) {
            if (!std::isfinite(v)) Invalid("the way has a value that is not finite");
        }
    }
}

void Validate(const TreePicture& picture, const std::map<long long, const PictureNode*>& by_id) {
    const int k = static_cast<int>(picture.class_labels.size());
    auto class_ok = [k](int cls, bool may_be_none) {
        return (cls >= 0 && cls < k) || (may_be_none && cls == -1);
    };
    for (const auto& entry : by_id) {
        const PictureNode& node = *entry.second;
        const std::string name = "node " + std::to_string(node.id);
        if (node.id > 1) {
            auto parent = by_id.find(node.id / 2);
            if (parent == by_id.end() || parent->second->leaf) {
                Invalid(name + " has no inner node above it");
            }
        }
        if (node.leaf) {
            if (!class_ok(node.cls, true)) Invalid(name + " has a class outside the legend");
            if (!node.counts.empty() && static_cast<int>(node.counts.size()) != k) {
                Invalid(name + " has counts for another number of classes");
            }
            continue;
        }
        if (static_cast<int>(node.near_counts.size()) != k ||
            static_cast<int>(node.far_counts.size()) != k) {
            Invalid(name + " has counts for another number of classes");
        }
        if (node.dilation < 1) Invalid(name + " has a dilation below 1");
        if (node.length < 1 || node.position < 0 ||
            static_cast<long long>(node.position) + Span(node) >
                static_cast<long long>(node.source.size())) {
            Invalid(name + " has a shapelet outside its source series");
        }
        for (double v : node.source) {
            if (!std::isfinite(v)) Invalid(name + " has a source value that is not finite");
        }
        for (const std::vector<double>& channel : node.other_channels) {
            for (double v : channel) {
                if (!std::isfinite(v)) Invalid(name + " has a channel value that is not finite");
            }
        }
        if (std::isnan(node.threshold)) Invalid(name + " has no threshold");
        if (node.occurrences && std::isnan(node.radius)) Invalid(name + " has no radius");
        if (!class_ok(node.source_class, true)) Invalid(name + " has a class outside the legend");
        for (const PictureSeries& s : node.series) {
            if (!class_ok(s.cls, false))
                Invalid(name + " has a series of a class outside the legend");
        }
        for (const PictureMatch& m : node.matches) {
            if (!class_ok(m.cls, false))
                Invalid(name + " has a series of a class outside the legend");
            if (m.start < -1 || (m.start >= 0 && static_cast<long long>(m.start) + Span(node) >
                                                     static_cast<long long>(m.values.size()))) {
                Invalid(name + " has a match outside its series");
            }
            for (double v : m.values) {
                if (!std::isfinite(v)) Invalid(name + " has a match value that is not finite");
            }
        }
    }
    ValidateWay(picture.way, by_id, class_ok(picture.way.cls, true));
}

// ---- Classes -----------------------------------------------------------------------------

// The picture with its classes renumbered into display order, so that the
// legend, the lanes, the bars and the colours all follow it.
TreePicture InDisplayOrder(const TreePicture& picture) {
    const std::vector<int> order = ClassDisplayOrder(picture.class_labels);
    std::vector<int> rank(order.size());
    for (size_t i = 0; i < order.size(); i++)
        rank[order[i]] = static_cast<int>(i);
    auto to_rank = [&rank](int cls) { return cls >= 0 ? rank[cls] : cls; };
    auto permuted = [&order](const std::vector<int>& counts) {
        if (counts.size() != order.size()) return counts;
        std::vector<int> out(counts.size());
        for (size_t i = 0; i < order.size(); i++)
            out[i] = counts[order[i]];
        return out;
    };
    TreePicture out = picture;
    for (size_t i = 0; i < order.size(); i++)
        out.class_labels[i] = picture.class_labels[order[i]];
    for (PictureNode& node : out.nodes) {
        node.cls = to_rank(node.cls);
        node.source_class = to_rank(node.source_class);
        node.near_counts = permuted(node.near_counts);
        node.far_counts = permuted(node.far_counts);
        node.counts = permuted(node.counts);
        for (PictureSeries& s : node.series)
            s.cls = to_rank(s.cls);
        for (PictureMatch& m : node.matches)
            m.cls = to_rank(m.cls);
    }
    out.way.cls = to_rank(out.way.cls);
    for (PictureMatch& m : out.way.matches)
        m.cls = to_rank(m.cls);
    return out;
}

// A test on the series' length: the trainer puts the threshold between the
// last real distance and the no-window distance, so that every series with
// a window of the shapelet's length goes near.
bool LengthTest(const PictureNode& node) {
    return !node.occurrences && !(node.threshold < kNoWindow);
}

// What a side of a test means, as its edge says it.
std::string SideText(const PictureNode& node, int side) {
    if (LengthTest(node)) {
        return side == 0 ? "has a window of " + WindowShape(node)
                         : "shorter than " + std::to_string(Span(node));
    }
    if (node.occurrences) return CountBound(node, side) + " windows";
    return (side == 0 ? "\xE2\x89\xA4 " : "> ") + Threshold(node.threshold);
}

// Counts as a bar of w pixels for scale series: one segment per class in
// class order, in the class's colour, on a light track; the labels and
// counts are the bar's tooltip.
std::string Bars(const TreePicture& picture, const std::vector<int>& counts, double x, double y,
                 double w, double h, long long scale) {
    std::string tip;
    for (size_t c = 0; c < counts.size(); c++) {
        if (counts[c] <= 0) continue;
        tip += (tip.empty() ? "label " : ", label ") + Escape(CleanText(picture.class_labels[c])) +
               ": " + std::to_string(counts[c]);
    }
    auto segment = [&](double at, double seg) {
        return "<path d=\"M" + Num(at) + " " + Num(y) + "h" + Num(seg) + "v" + Num(h) + "h" +
               Num(-seg) + "z\" fill=\"";
    };
    std::string out = "<g class=\"bars\"><title>" + (tip.empty() ? "none" : tip) + "</title>" +
                      segment(x, w) + "#e8e8e8\"/>";
    double at = x;
    for (size_t c = 0; c < counts.size(); c++) {
        if (counts[c] <= 0 || scale <= 0) continue;
        const double seg = w * counts[c] / static_cast<double>(scale);
        out += segment(at, seg) + ClassColour(static_cast<int>(c)) + "\"/>";
        at += seg;
    }
    return out + "</g>\n";
}

long long Total(const std::vector<int>& counts) {
    long long n = 0;
    for (int c : counts)
        n += c;
    return n;
}

// A leaf's purity: the series of its own class among those that reach it.
std::string Purity(const PictureNode& leaf) {
    if (leaf.cls < 0 || leaf.counts.empty()) return std::to_string(leaf.reached) + " series";
    return std::to_string(leaf.counts[leaf.cls]) + " / " + std::to_string(leaf.reached);
}

// ---- The tree ----------------------------------------------------------------------------

int Depth(long long id) {
    int d = 0;
    while (id > 1)
        id /= 2, d++;
    return d;
}

// The widest the tree and the panel grid are drawn: with the margins and a
// scroll bar, the first screen of a common laptop (1,280 pixels).
constexpr double kReadableWidth = 1220;
constexpr double kBarWidth = 56;
constexpr double kRowHeight = 26;  // a row of the outline
constexpr double kRowGap = 4;

struct Box {
    double width = 0, height = 0;
    double subtree = 0;   // width of the subtree below, the box included
    double x = 0, y = 0;  // centre, top (the outline: left, top)
};

// The tree as a diagram, root on top, where it fits the readable width; else
// as an outline, one row per node from the root down (near before far),
// indented by depth. Either way every inner node's box links to its panel,
// and a leaf's to the panel of the test above it.
class TreeLayout {
  public:
    TreeLayout(const TreePicture& picture, const std::map<long long, const PictureNode*>& by_id)
        : picture_(picture),
          by_id_(by_id),
          way_(picture.way.nodes.begin(), picture.way.nodes.end()) {
        for (const auto& entry : by_id_) {
            const PictureNode& node = *entry.second;
            Box box;
            double w = kBoxMinWidth;
            if (node.leaf) {
                w = std::max({w, TextWidth("label " + CleanText(node.label), kFont) + 30,
                              TextWidth(Purity(node), 11) + kBarWidth + 3 * kBoxPad});
                box.height = kLeafBoxHeight;
            } else {
                w = std::max({w, TextWidth("node " + std::to_string(node.id), kFont),
                              14 + kBarWidth + 4 +
                                  TextWidth(std::to_string(Total(node.near_counts) +
                                                           Total(node.far_counts)),
                                            11)}) +
                    2 * kBoxPad;
                box.height = kInnerBoxHeight;
            }
            box.width = w;
            boxes_[node.id] = box;
        }
        if (boxes_.empty()) return;
        Measure(1);
        Place(1, 0);
        outline_ = boxes_.at(1).subtree > kReadableWidth;
        if (outline_) PlaceOutline();
    }

    bool outline() const { return outline_; }
    double width() const {
        return boxes_.empty() ? 0 : outline_ ? outline_w_ : boxes_.at(1).subtree;
    }
    double height() const {
        double bottom = 0;
        for (const auto& entry : boxes_)
            bottom = std::max(bottom, entry.second.y + entry.second.height);
        return bottom;
    }

    // The tree with its top left corner at (left, top).
    std::string Draw(double left, double top) const {
        std::string edges, nodes;
        for (const auto& entry : boxes_) {
            const Box& box = entry.second;
            const PictureNode& node = *by_id_.at(entry.first);
            edges += Edges(node, box, left, top);
            nodes += outline_ ? OutlineRow(node, box, left + box.x, top + box.y)
                              : NodeBox(node, box, left + box.x, top + box.y);
        }
        return std::string("<g class=\"tree") + (outline_ ? " outline" : "") + "\">\n" + edges +
               nodes + "</g>\n";
    }

  private:
    bool HasChild(long long id, int side) const {
        return id < (1LL << 60) && boxes_.count(2 * id + side) > 0;
    }

    void Measure(long long id) {
        Box& box = boxes_.at(id);
        const PictureNode& node = *by_id_.at(id);
        int n = 0;
        for (int side = 0; side < 2; side++) {
            if (HasChild(id, side)) Measure(2 * id + side), n++;
        }
        // The edge labels sit 0.65 of the way down to the children, so the
        // children's middles lie far enough apart for both labels.
        if (n == 2) {
            const double labels =
                TextWidth(SideText(node, 0), 11) + TextWidth(SideText(node, 1), 11) + 2 * 6 + 10;
            for (int side = 0; side < 2; side++) {
                double& child = boxes_.at(2 * id + side).subtree;
                child = std::max(child, labels / 0.65 / 2);
            }
        }
        double children = n == 2 ? kSubtreeGap : 0;
        for (int side = 0; side < 2; side++) {
            if (HasChild(id, side)) children += boxes_.at(2 * id + side).subtree;
        }
        box.subtree = std::max(box.width + kSubtreeGap, children);
    }

    // Each subtree keeps to its own interval [x0, x0 + subtree), so boxes of
    // one level never overlap; a box sits over the middle of its children.
    void Place(long long id, double x0) {
        Box& box = boxes_.at(id);
        box.y = Depth(id) * (kInnerBoxHeight + kLevelGap);
        double children = 0;
        int n = 0;
        for (int side = 0; side < 2; side++) {
            if (HasChild(id, side)) children += boxes_.at(2 * id + side).subtree, n++;
        }
        if (n == 2) children += kSubtreeGap;
        double x = x0 + (box.subtree - children) / 2;
        double first = 0, last = 0;
        for (int side = 0; side < 2; side++) {
            if (!HasChild(id, side)) continue;
            Place(2 * id + side, x);
            last = boxes_.at(2 * id + side).x;
            if (side == 0 || n == 1) first = last;
            x += boxes_.at(2 * id + side).subtree + kSubtreeGap;
        }
        const double half = (box.width + kSubtreeGap) / 2;
        const double centre = n > 0 ? (first + last) / 2 : x0 + box.subtree / 2;
        box.x = std::min(std::max(centre, x0 + half), x0 + box.subtree - half);
    }

    // The outline: rows in depth-first order; the indent shrinks for deep
    // trees so that the deepest row still fits the readable width.
    void PlaceOutline() {
        int deepest = 0;
        for (const auto& entry : boxes_)
            deepest = std::max(deepest, Depth(entry.first));
        side_w_ = 14;  // the side's sign before a child
        double widest = 0;
        for (auto& entry : boxes_) {
            const PictureNode& node = *by_id_.at(entry.first);
            entry.second.width = node.leaf
                                     ? 30 + TextWidth("label " + CleanText(node.label), kFont) +
                                           TextWidth(Purity(node), 11) + kBarWidth + 24
                                     : kInnerRowWidth;
            widest = std::max(widest, entry.second.width);
        }
        indent_ = deepest > 0 ? std::clamp((kReadableWidth - side_w_ - widest) / deepest, 6.0, 24.0)
                              : 24.0;
        double y = 0;
        outline_w_ = 0;
        Row(1, &y);
    }
    static constexpr double kInnerRowWidth = 92 + 52 + 2 * (8 + kBarWidth + 40) + 8;

    // The sides' texts in an outline row.
    static std::string NearText(const PictureNode& node) {
        return node.occurrences ? "\xE2\x89\xA4 " + Format("%.0f", std::floor(node.threshold))
                                : SideText(node, 0);
    }
    static std::string FarText(const PictureNode& node) {
        if (node.occurrences) {
            return "\xE2\x89\xA5 " + Format("%.0f", std::floor(node.threshold) + 1);
        }
        return LengthTest(node) ? SideText(node, 1) : std::string(">");
    }

    void Row(long long id, double* y) {
        Box& box = boxes_.at(id);
        box.x = Depth(id) * indent_ + side_w_;
        box.y = *y;
        box.height = by_id_.at(id)->leaf ? kRowHeight - 4 : kRowHeight;
        outline_w_ = std::max(outline_w_, box.x + box.width);
        *y += box.height + kRowGap;
        for (int side = 0; side < 2; side++) {
            if (HasChild(id, side)) Row(2 * id + side, y);
        }
    }

    // The edges into node from above (the diagram's lines from its test to
    // its children; the outline's elbow from its parent) and its box.
    std::string Edges(const PictureNode& node, const Box& box, double left, double top) const {
        std::string out;
        const long long id = node.id;
        if (outline_) {
            if (id == 1) return out;
            const Box& parent = boxes_.at(id / 2);
            const double x = left + box.x, mid = top + box.y + box.height / 2;
            const double px = left + parent.x + 8;
            const int side = static_cast<int>(id % 2);
            const bool way = OnWay(id);
            return std::string("<g class=\"edge ") + (side == 0 ? "near" : "far") +
                   (way ? " way" : "") + "\"><path d=\"M" + Num(px) + " " +
                   Num(top + parent.y + parent.height) + "V" + Num(mid) + "H" + Num(x) +
                   "\" fill=\"none\" stroke=\"" + (way ? kWayColour : "#888888") +
                   "\" stroke-width=\"" + (way ? "2.5" : "1") + "\"/>\n" +
                   TextElement(x - 2, mid - 3, side == 0 ? "\xE2\x89\xA4" : ">",
                               "font-size=\"11\" text-anchor=\"end\" fill=\"#444444\"") +
                   "<title>" + Escape(SideText(*by_id_.at(id / 2), side)) + "</title></g>\n";
        }
        for (int side = 0; side < 2 && !node.leaf; side++) {
            auto child = boxes_.find(2 * id + side);
            if (child == boxes_.end()) continue;
            out += Edge(left + box.x, top + box.y + box.height, left + child->second.x,
                        top + child->second.y, SideText(node, side), side == 0 ? "near" : "far",
                        OnWay(2 * id + side));
        }
        return out;
    }

    static std::string Edge(double x1, double y1, double x2, double y2, const std::string& label,
                            const char* side, bool way) {
        // Nearer the child than the parent, where sibling edges lie apart.
        const double mx = x1 + 0.65 * (x2 - x1), my = y1 + 0.65 * (y2 - y1);
        const double w = TextWidth(label, 11) + 6;
        return std::string("<g class=\"edge ") + side + (way ? " way" : "") + "\"><line x1=\"" +
               Num(x1) + "\" y1=\"" + Num(y1) + "\" x2=\"" + Num(x2) + "\" y2=\"" + Num(y2) +
               "\" stroke=\"" + (way ? kWayColour : "#555555") + "\" stroke-width=\"" +
               (way ? "3" : "1.2") + "\"/>\n<rect x=\"" + Num(mx - w / 2) + "\" y=\"" +
               Num(my - 8) + "\" width=\"" + Num(w) +
               "\" height=\"15\" fill=\"#ffffff\" fill-opacity=\"0.9\"/>\n" +
               TextElement(mx, my + 4, label, "font-size=\"11\" text-anchor=\"middle\"") + "</g>\n";
    }

    // Where a node's box leads: its panel, or for a leaf its test's.
    static std::string Link(const PictureNode& node) {
        const long long panel = node.leaf ? node.id / 2 : node.id;
        if (panel < 1) return "";
        return "<a href=\"#panel-" + std::to_string(panel) + "\" xlink:href=\"#panel-" +
               std::to_string(panel) + "\">\n";
    }

    // A node of the way is marked by its group's class and a ring around its
    // box.
    bool OnWay(long long id) const { return way_.count(id) > 0; }
    std::string Open(const PictureNode& node) const {
        return "<g class=\"" + std::string(node.leaf ? "leaf" : "inner") +
               (OnWay(node.id) ? " way" : "") + "\" id=\"tree-node-" + std::to_string(node.id) +
               "\">\n" + Link(node);
    }
    std::string WayRing(const PictureNode& node, double x, double y, const Box& box) const {
        if (!OnWay(node.id)) return "";
        // Within the outline's gap between rows.
        const double d = outline_ ? 1.5 : 3;
        return "<rect class=\"way-ring\" x=\"" + Num(x - d) + "\" y=\"" + Num(y - d) +
               "\" width=\"" + Num(box.width + 2 * d) + "\" height=\"" + Num(box.height + 2 * d) +
               "\" rx=\"6\" fill=\"none\" stroke=\"" + kWayColour + "\" stroke-width=\"2.5\"/>\n";
    }
    static std::string Close(const PictureNode& node) {
        return std::string(node.leaf && node.id < 2 ? "" : "</a>\n") + "</g>\n";
    }

    std::string Sparkline(const PictureNode& node, double x, double y, double w, double h) const {
        std::vector<double> shapelet;
        for (long long j = 0; j < node.length; j++)
            shapelet.push_back(node.source[node.position + j * node.dilation]);
        const auto range = std::minmax_element(shapelet.begin(), shapelet.end());
        const char* colour = node.source_class >= 0 ? ClassColour(node.source_class) : "#333333";
        return SeriesLine(
            shapelet, 0, node.length, x, w, static_cast<int>(w), y, h, *range.first, *range.second,
            std::string("class=\"sparkline\" stroke=\"") + colour + "\" stroke-width=\"1.5\"");
    }

    // The near and far bars of a test, one above the other, each with its
    // total, scaled to the node's series.
    std::string SideBars(const PictureNode& node, double x, double y, double gap) const {
        const long long all = Total(node.near_counts) + Total(node.far_counts);
        std::string out;
        for (int side = 0; side < 2; side++) {
            const std::vector<int>& counts = side == 0 ? node.near_counts : node.far_counts;
            const double row = y + gap * side;
            out += TextElement(x, row + 8, side == 0 ? "\xE2\x89\xA4" : ">",
                               "font-size=\"11\" fill=\"#444444\"");
            out += Bars(picture_, counts, x + 12, row, kBarWidth, 9, all);
            out += TextElement(x + 16 + kBarWidth, row + 8, std::to_string(Total(counts)),
                               "font-size=\"11\"");
        }
        return out;
    }

    // A node's box: a leaf's white in its class's colour, a test's grey.
    static std::string BoxRect(const PictureNode& node, double x, double y, const Box& box,
                               bool outline) {
        const char* stroke = !node.leaf      ? "#555555"
                             : node.cls >= 0 ? ClassColour(node.cls)
                                             : "#777777";
        return "<rect x=\"" + Num(x) + "\" y=\"" + Num(y) + "\" width=\"" + Num(box.width) +
               "\" height=\"" + Num(box.height) + "\" rx=\"" + (outline ? "3" : "4") +
               "\" fill=\"" + (node.leaf ? "#ffffff" : "#f3f3f3") + "\" stroke=\"" + stroke +
               "\" stroke-width=\"" +
               (node.leaf ? (outline ? "2" : "2.5") : (outline ? "1" : "1.2")) + "\"/>\n";
    }

    std::string NodeBox(const PictureNode& node, const Box& box, double cx, double y) const {
        const double x = cx - box.width / 2;
        std::string out = Open(node) + WayRing(node, x, y, box) + BoxRect(node, x, y, box, false);
        if (node.leaf) {
            out += Marker(node.cls, x + 12, y + 15, 4.5, "", "");
            out += TextElement(x + 22, y + 19, "label " + CleanText(node.label),
                               "font-weight=\"bold\"");
            out += LeafPurity(node, x + kBoxPad, y + 28);
        } else {
            out += TextElement(x + kBoxPad, y + 16, "node " + std::to_string(node.id),
                               "font-weight=\"bold\"");
            out += Sparkline(node, x + kBoxPad, y + 22, box.width - 2 * kBoxPad, kSparkHeight);
            out += SideBars(node, x + kBoxPad, y + 48, 14);
        }
        return out + Close(node);
    }

    // "52 / 54" and a bar of the leaf's classes.
    std::string LeafPurity(const PictureNode& node, double x, double y) const {
        const std::string text = Purity(node);
        std::string out = "<text class=\"purity\" x=\"" + Num(x) + "\" y=\"" + Num(y + 9) +
                          "\" font-size=\"11\">" + Escape(text) + "<title>" +
                          (node.counts.empty() || node.cls < 0
                               ? Escape(text) + " reach this leaf"
                               : Escape(text) + " training series here are of label " +
                                     Escape(CleanText(node.label))) +
                          "</title></text>\n";
        if (!node.counts.empty()) {
            out += Bars(picture_, node.counts, x + TextWidth(text, 11) + 6, y + 1, kBarWidth, 9,
                        node.reached);
        }
        return out;
    }

    std::string OutlineRow(const PictureNode& node, const Box& box, double x, double y) const {
        std::string out = Open(node) + WayRing(node, x, y, box) + BoxRect(node, x, y, box, true);
        if (node.leaf) {
            out += Marker(node.cls, x + 10, y + box.height / 2, 4, "", "");
            const std::string label = "label " + CleanText(node.label);
            out += TextElement(x + 20, y + 15, label, "font-weight=\"bold\"");
            out += LeafPurity(node, x + 28 + TextWidth(label, kFont), y + 6);
        } else {
            out += TextElement(x + 6, y + 17, "node " + std::to_string(node.id),
                               "font-weight=\"bold\"");
            out += Sparkline(node, x + 92, y + 4, 48, box.height - 8);
            const long long all = Total(node.near_counts) + Total(node.far_counts);
            double bx = x + 148;
            for (int side = 0; side < 2; side++) {
                const std::vector<int>& counts = side == 0 ? node.near_counts : node.far_counts;
                const std::string label = side == 0 ? NearText(node) : FarText(node);
                out += TextElement(bx, y + 17, label, "font-size=\"11\" fill=\"#444444\"");
                bx += TextWidth(label, 11) + 5;
                out += Bars(picture_, counts, bx, y + 8, kBarWidth, 10, all);
                out += TextElement(bx + 4 + kBarWidth, y + 17, std::to_string(Total(counts)),
                                   "font-size=\"11\"");
                bx += kBarWidth + 44;
            }
        }
        return out + Close(node);
    }

    const TreePicture& picture_;
    const std::map<long long, const PictureNode*>& by_id_;
    std::map<long long, Box> boxes_;
    std::set<long long> way_;  // the nodes of the way drawn, if any
    bool outline_ = false;
    double side_w_ = 0, indent_ = 24, outline_w_ = 0;
};

// ---- Panels ------------------------------------------------------------------------------

// The points of a dilated shapelet, or of its fit to a window:
// values[first + j * step] for j < count, each where SeriesPath puts value i
// of the values.size() values drawn over width pixels from left (to a tenth
// of a pixel, unthinned), between the heights top and top + height for lo ..
// hi; a thin line through them in colour, and a dot on each, its radius
// shrinking where the points stand close. name is the line's class; the
// dots' group has name + "-points".
std::string SpacedPoints(const std::vector<double>& values, long long first, long long count,
                         long long step, double left, double width, double top, double height,
                         double lo, double hi, const char* colour, const std::string& name) {
    const double n = static_cast<double>(values.size());
    const double apart = static_cast<double>(step) * width / n;
    const double r = std::min(std::max(0.38 * apart, 1.6), 3.4);
    std::string d, dots;
    for (long long j = 0; j < count; j++) {
        const long long i = first + j * step;
        const double x = left + (static_cast<double>(i) + 0.5) * width / n;
        const double y =
            hi > lo ? top + height - (values[i] - lo) / (hi - lo) * height : top + height / 2;
        d += (j == 0 ? "M" : " L") + Num(x) + " " + Num(y);
        dots += "<circle cx=\"" + Num(x) + "\" cy=\"" + Num(y) + "\" r=\"" + Num(r) + "\"/>";
    }
    return "<path class=\"" + name + "\" d=\"" + d + "\" fill=\"none\" stroke=\"" + colour +
           "\" stroke-width=\"1.3\" stroke-linejoin=\"round\"/>\n<g class=\"" + name +
           "-points\" fill=\"" + colour + "\" stroke=\"#ffffff\" stroke-width=\"0.8\">" + dots +
           "</g>\n";
}

constexpr double kMatchHeight = 64;
constexpr double kMatchGap = 20;
constexpr int kMatchColumns = 36;  // seven pixels a column

class Panel {
  public:
    Panel(const TreePicture& picture, const PictureNode& node) : picture_(picture), node_(node) {
        std::set<int> present;
        for (const PictureSeries& s : node.series)
            present.insert(s.cls);
        lanes_.assign(present.begin(), present.end());
        if (lanes_.empty()) lanes_.push_back(-1);
        lanes_top_ = kSeriesTop + kSeriesHeight + 40;
        axis_y_ = lanes_top_ + kLaneHeight * static_cast<double>(lanes_.size()) + 4;
        matches_y_ = axis_y_ + (node.matches.empty() ? 0 : 46);
        notes_y_ = matches_y_ + (node.matches.empty() ? 0 : kMatchHeight - 18);
        // The way's series at a test of its way: a plot of its own under the
        // others, as wide as the panel's plots.
        const PictureWay& way = picture.way;
        for (size_t i = 0; i < way.nodes.size() && i < way.matches.size(); i++) {
            if (way.nodes[i] != node.id) continue;
            way_match_ = &way.matches[i];
            if (i + 1 < way.nodes.size()) next_ = way.nodes[i + 1];
        }
        for (const PictureNode& other : picture.nodes)
            next_empty_ = next_empty_ && other.id != next_;
        if (way_match_ != nullptr) {
            way_y_ = notes_y_ + (node.matches.empty() ? 0 : 18) + 46;
            notes_y_ = way_y_ + kMatchHeight - 18;
        }
        if (!node.note.empty()) {
            note_ = Wrap(CleanText(node.note),
                         static_cast<size_t>((kPanelWidth - 30) / (kCharWidth * 11)));
        }
    }

    double height() const { return notes_y_ + 34 + 14 * static_cast<double>(note_.size()); }

    std::string Draw(double left, double top) const {
        std::string out = "<g class=\"panel\" id=\"panel-" + std::to_string(node_.id) +
                          "\">\n<rect x=\"" + Num(left) + "\" y=\"" + Num(top) + "\" width=\"" +
                          Num(kPanelWidth) + "\" height=\"" + Num(height()) +
                          "\" rx=\"6\" fill=\"#ffffff\" stroke=\"" +
                          (way_match_ != nullptr ? std::string(kWayColour) + "\" stroke-width=\"2"
                                                 : std::string("#cccccc")) +
                          "\"/>\n";
        out += Heading(left, top);
        const std::string back = "#tree-node-" + std::to_string(node_.id);
        out += "<a class=\"back\" href=\"" + back + "\" xlink:href=\"" + back + "\">" +
               TextElement(left + kPanelWidth - 12, top + 18, "\xE2\x86\x91 the tree",
                           "font-size=\"11\" fill=\"#0060A0\" text-anchor=\"end\"") +
               "</a>\n";
        out += SourcePlot(left + kPlotLeft, top + kSeriesTop);
        out += OrderLine(left, top);
        for (size_t i = 0; i < node_.matches.size() && i < 2; i++) {
            const double w = (kPlotColumns - kMatchGap) / 2;
            out += MatchPlot(node_.matches[i], left + kPlotLeft + i * (w + kMatchGap),
                             top + matches_y_, w);
        }
        if (way_match_ != nullptr) {
            out += MatchPlot(*way_match_, left + kPlotLeft, top + way_y_, kPlotColumns, true);
        }
        for (size_t i = 0; i < note_.size(); i++) {
            out += TextElement(left + 15, top + notes_y_ + 36 + 14 * static_cast<double>(i),
                               note_[i], "class=\"note\" font-size=\"11\" fill=\"#A03000\"");
        }
        return out + "</g>\n";
    }

  private:
    std::string LabelOf(int cls) const {
        return cls >= 0 ? CleanText(picture_.class_labels[cls]) : std::string("?");
    }

    std::string Heading(double left, double top) const {
        std::string from = "from " + CleanText(node_.source_name);
        if (node_.source_class >= 0) from += " (label " + LabelOf(node_.source_class) + ")";
        return TextElement(left + 15, top + 18,
                           "node " + std::to_string(node_.id) + ": shapelet of " +
                               WindowShape(node_) + " at position " +
                               std::to_string(node_.position) +
                               (node_.channel >= 0 ? " in channel " + std::to_string(node_.channel)
                                                   : std::string()),
                           "font-size=\"13\" font-weight=\"bold\"") +
               TextElement(left + 15, top + 34, from, "font-size=\"11\" fill=\"#444444\"");
    }

    // The source series in grey, the shapelet's span over it in colour.
    std::string SourcePlot(double x, double y) const {
        const std::vector<double>& s = node_.source;
        const auto range = std::minmax_element(s.begin(), s.end());
        const double lo = *range.first, hi = *range.second;
        const double pad = 6, w = kPlotColumns;
        const double inner_top = y + pad, inner_h = kSeriesHeight - 2 * pad;
        const long long n = static_cast<long long>(s.size());
        const double cw = w / kSourceColumns;
        auto column_left = [&](long long i) {
            return n <= kSourceColumns ? x + static_cast<double>(i) * w / static_cast<double>(n)
                                       : x + static_cast<double>(i * kSourceColumns / n) * cw;
        };
        const char* colour = node_.source_class >= 0 ? ClassColour(node_.source_class) : "#333333";
        const long long span = Span(node_);
        const double band_left = column_left(node_.position);
        const double band_right = n <= kSourceColumns ? column_left(node_.position + span)
                                                      : column_left(node_.position + span - 1) + cw;
        std::string out = "<rect x=\"" + Num(x) + "\" y=\"" + Num(y) + "\" width=\"" + Num(w) +
                          "\" height=\"" + Num(kSeriesHeight) +
                          "\" fill=\"#fafafa\" stroke=\"#dddddd\"/>\n";
        out += "<rect class=\"span\" x=\"" + Num(band_left) + "\" y=\"" + Num(y) + "\" width=\"" +
               Num(band_right - band_left) + "\" height=\"" + Num(kSeriesHeight) + "\" fill=\"" +
               colour + "\" fill-opacity=\"0.12\"/>\n";
        // The other channels faintly, each over the panel's height.
        for (const std::vector<double>& other : node_.other_channels) {
            if (other.empty()) continue;
            const auto span = std::minmax_element(other.begin(), other.end());
            out += SeriesLine(other, 0, static_cast<int>(other.size()), x, w, kSourceColumns,
                              inner_top, inner_h, *span.first, *span.second,
                              "class=\"channel\" stroke=\"#d6d6d6\" stroke-width=\"0.8\"");
        }
        if (node_.dilation > 1) {
            // The whole source in grey, and the shapelet's spaced points
            // on it.
            out += SeriesLine(s, 0, static_cast<int>(n), x, w, kSourceColumns, inner_top, inner_h,
                              lo, hi, "class=\"source\" stroke=\"#9a9a9a\" stroke-width=\"1.2\"");
            out += SpacedPoints(s, node_.position, node_.length, node_.dilation, x, w, inner_top,
                                inner_h, lo, hi, colour, "shapelet");
        } else {
            // The source in grey up to the shapelet and after it, each part
            // meeting the shapelet at its end value.
            const int last = static_cast<int>(n) - 1, span_end = node_.position + node_.length - 1;
            std::string d = SeriesPath(s, 0, node_.position + 1, x, w, kSourceColumns, inner_top,
                                       inner_h, lo, hi);
            if (span_end < last) {
                d += SeriesPath(s, span_end, last + 1, x, w, kSourceColumns, inner_top, inner_h, lo,
                                hi);
            }
            out += "<path d=\"" + d +
                   "\" fill=\"none\" class=\"source\" stroke=\"#9a9a9a\" stroke-width=\"1.2\"/>\n";

            out += SeriesLine(s, node_.position, node_.position + node_.length, x, w,
                              kSourceColumns, inner_top, inner_h, lo, hi,
                              std::string("class=\"shapelet\" stroke=\"") + colour +
                                  "\" stroke-width=\"2.6\" stroke-linejoin=\"round\"");
        }
        const std::string small = "font-size=\"10\" fill=\"#666666\"";
        out += TextElement(x - 4, y + pad + 4, Format("%.3g", hi), small + " text-anchor=\"end\"");
        out += TextElement(x - 4, y + kSeriesHeight - pad + 3, Format("%.3g", lo),
                           small + " text-anchor=\"end\"");
        out += TextElement(x, y + kSeriesHeight + 12, "0", small);
        out += TextElement(x + w, y + kSeriesHeight + 12, std::to_string(n - 1),
                           small + " text-anchor=\"end\"");
        return out;
    }

    // Every series of the node as a dot at its distance, one lane per class,
    // and the threshold as a vertical line; a dot is always on its own side.
    std::string OrderLine(double left, double top) const {
        const double x0 = left + kPlotLeft;
        bool any_none = !(node_.threshold < kNoWindow);
        double top_distance = node_.threshold < kNoWindow ? std::max(node_.threshold, 0.0) : 0;
        for (const PictureSeries& s : node_.series) {
            if (s.distance < kNoWindow) {
                top_distance = std::max(top_distance, s.distance);
            } else {
                any_none = true;
            }
        }
        top_distance = top_distance > 0 ? top_distance * 1.04 : 1;
        // Counts end on a whole one.
        if (node_.occurrences) top_distance = std::ceil(top_distance);
        const double x1 = x0 + kPlotColumns - (any_none ? kNoWindowZone : 0);
        const double none_x = x1 + kNoWindowZone / 2 + 6;
        auto place = [&](double d) {
            if (!(d < kNoWindow)) return none_x;
            return x0 + std::min(std::max(d, 0.0) / top_distance, 1.0) * (x1 - x0);
        };
        const double th_x =
            std::round(node_.threshold < kNoWindow ? place(node_.threshold) : x1 + 6);
        const double lanes_top = top + lanes_top_, axis = top + axis_y_;

        std::string out = "<g class=\"order\">\n";
        std::string caption;
        if (node_.occurrences) {
            caption = "windows within " + Threshold(node_.radius) + " of the shapelet (near " +
                      CountBound(node_, 0) + ", far " + CountBound(node_, 1) + ")";
        } else if (LengthTest(node_)) {
            caption =
                "a test of length: near has a window of " + WindowShape(node_) + ", far is shorter";
        } else {
            caption = "distance to the shapelet (near \xE2\x89\xA4 " + Threshold(node_.threshold) +
                      " < far)";
        }
        out += TextElement(x0, lanes_top - 10, caption, "font-size=\"11\" fill=\"#444444\"");
        out += "<line class=\"axis\" x1=\"" + Num(x0) + "\" y1=\"" + Num(axis) + "\" x2=\"" +
               Num(x1) + "\" y2=\"" + Num(axis) + "\" stroke=\"#555555\"/>\n";
        for (size_t l = 0; l < lanes_.size(); l++) {
            const double y = lanes_top + kLaneHeight * static_cast<double>(l);
            if (l % 2 == 1) {
                out += "<rect x=\"" + Num(x0) + "\" y=\"" + Num(y) + "\" width=\"" +
                       Num(kPlotColumns) + "\" height=\"" + Num(kLaneHeight) +
                       "\" fill=\"#f4f4f4\"/>\n";
            }
            if (lanes_[l] >= 0) {
                std::string label = LabelOf(lanes_[l]);
                if (Chars(label) > 7) label = label.substr(0, 6) + "~";
                out += TextElement(x0 - 6, y + kLaneHeight / 2 + 4, label,
                                   "font-size=\"11\" text-anchor=\"end\"");
            }
        }
        const std::string small = "font-size=\"10\" fill=\"#666666\"";
        if (any_none) {
            out += TextElement(none_x, axis + 13, "none", small + " text-anchor=\"middle\"");
        }

        // The ticks below the axis: the threshold, and the ends where they
        // leave it room.
        const std::string th_text = LengthTest(node_)   ? std::string("window | none")
                                    : node_.occurrences ? Format("%.4g", node_.threshold)
                                                        : Threshold(node_.threshold);
        const double th_w = TextWidth(th_text, 10);
        const double th_left = std::min(std::max(th_x - th_w / 2, x0), x1 - th_w);
        out += TextElement(th_left, axis + 13, th_text,
                           "font-size=\"10\" font-weight=\"bold\" fill=\"#222222\"");
        if (th_left > x0 + TextWidth("0", 10) + 4) out += TextElement(x0, axis + 13, "0", small);
        const std::string far_text = Format("%.3g", top_distance);
        if (th_left + th_w + 4 < x1 - TextWidth(far_text, 10)) {
            out += TextElement(x1, axis + 13, far_text, small + " text-anchor=\"end\"");
        }

        // The dots, by lane; within a lane by distance, each in the first
        // sub-row where it does not cover the dot before it.
        for (size_t l = 0; l < lanes_.size(); l++) {
            std::vector<std::pair<double, size_t>> dots;
            for (size_t i = 0; i < node_.series.size(); i++) {
                const PictureSeries& s = node_.series[i];
                if (s.cls != lanes_[l]) continue;
                double x = std::round(place(s.distance));
                if (s.distance <= node_.threshold) {
                    x = std::min(x, th_x);
                } else if (x <= th_x) {
                    x = th_x + 1;
                }
                dots.push_back({x, i});
            }
            std::stable_sort(dots.begin(), dots.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
            std::vector<double> last(kSubRows, -1e300);
            const double lane_top = lanes_top + kLaneHeight * static_cast<double>(l);
            const char* colour = lanes_[l] >= 0 ? ClassColour(lanes_[l]) : "#777777";
            const int shape = lanes_[l] >= 0 ? (lanes_[l] / kPaletteSize) % 3 : 0;
            // Circles and squares as the round or square caps of empty
            // strokes, one path a lane, whose tooltip lists the lane's
            // series in the order of its dots; diamonds one element each.
            std::string d, tips;
            long long px = 0, py = 0;
            if (shape == 2) {
                out += std::string("<g class=\"dots\" fill=\"") + colour +
                       "\" fill-opacity=\"0.85\" stroke=\"#333333\" stroke-width=\"0.5\">\n";
            }
            for (const auto& dot : dots) {
                int row = 0;
                while (row < kSubRows && last[row] > dot.first - 2 * kDotRadius)
                    row++;
                if (row == kSubRows) {
                    row =
                        static_cast<int>(std::min_element(last.begin(), last.end()) - last.begin());
                }
                last[row] = dot.first;
                const PictureSeries& s = node_.series[dot.second];
                const long long x = std::llround(dot.first);
                const long long y =
                    std::llround(lane_top + 4 + (kLaneHeight - 8) * row / (kSubRows - 1));
                const std::string tip =
                    Escape(CleanText(s.name)) + ": " + FeatureText(node_, s.distance);
                if (shape == 2) {
                    out += Marker(lanes_[l], static_cast<double>(x), static_cast<double>(y),
                                  kDotRadius, "", "<title>" + tip + "</title>", false);
                    continue;
                }
                d += d.empty() ? "M" + std::to_string(x) + " " + std::to_string(y)
                               : "m" + std::to_string(x - px) + " " + std::to_string(y - py);
                d += "h0";
                px = x, py = y;
                tips += (tips.empty() ? "" : "\n") + tip;
            }
            if (shape == 2) {
                out += "</g>\n";
            } else if (!d.empty()) {
                out += "<path class=\"dots\" d=\"" + d + "\" stroke=\"" + colour +
                       "\" stroke-opacity=\"0.85\" stroke-width=\"" + Num(2 * kDotRadius) +
                       "\" stroke-linecap=\"" + (shape == 0 ? "round" : "square") + "\"><title>" +
                       tips + "</title></path>\n";
            }
        }
        if (way_match_ != nullptr) {
            // The way's series as a triangle on the axis, on its own side.
            const double d = way_match_->distance;
            double x = std::round(place(d));
            x = d <= node_.threshold ? std::min(x, th_x) : std::max(x, th_x + 1);
            out += "<path class=\"way-mark\" d=\"M" + Num(x) + " " + Num(axis) +
                   "l-5 9h10z\" fill=\"" + kWayColour + "\"><title>" +
                   Escape(CleanText(way_match_->name)) + ": " + FeatureText(node_, d) +
                   "</title></path>\n";
        }
        out += "<line class=\"threshold\" x1=\"" + Num(th_x) + "\" y1=\"" + Num(lanes_top - 4) +
               "\" x2=\"" + Num(th_x) + "\" y2=\"" + Num(axis + 3) +
               "\" stroke=\"#222222\" stroke-width=\"1.5\" stroke-dasharray=\"4,3\"/>\n";
        return out + "</g>\n";
    }

    // A series with the shapelet's best match on it: the series in grey, the
    // matched window as a band in the series' class colour, the shapelet
    // fitted to the window's mean and deviation over it in its own colour,
    // the distance against the threshold above.
    // The way's series (way) is drawn over more columns, in the way's
    // colour, headed by where it goes on to.
    std::string MatchPlot(const PictureMatch& m, double x, double y, double w,
                          bool way = false) const {
        const bool near = m.distance <= node_.threshold;
        const int columns = way ? 2 * kMatchColumns : kMatchColumns;
        // Which series, then its distance against the threshold.
        std::string head = std::string(near ? "near: " : "far: ") + CleanText(m.name) + " (label " +
                           LabelOf(m.cls) + ")";
        if (way) {
            const PictureWay& drawn = picture_.way;
            head = "this series: " + CleanText(m.name) + ", goes " + (near ? "near" : "far") +
                   " to node " + std::to_string(next_);
            if (next_ == drawn.nodes.back()) {
                head += (next_empty_ ? " (no training series went there), label " : ", label ") +
                        CleanText(drawn.label);
            }
        }
        std::string distance;
        if (m.start < 0) {
            distance = "shorter than " + std::to_string(Span(node_));
        } else if (node_.occurrences) {
            distance = Occurrences(m.distance) + " within " + Threshold(node_.radius) + ", " +
                       CountBound(node_, near ? 0 : 1);
        } else {
            distance = LengthTest(node_)
                           ? Distance(m.distance) + ", a window of " + WindowShape(node_)
                           : Distance(m.distance) + (near ? " \xE2\x89\xA4 " : " > ") +
                                 Threshold(node_.threshold);
        }
        std::string out = "<g class=\"match " + std::string(near ? "near" : "far") +
                          (way ? " way" : "") + "\">\n";
        out += TextElement(x, y - 18, head, "font-size=\"10\" fill=\"#333333\"");
        out += TextElement(x, y - 6, distance, "font-size=\"10\" fill=\"#333333\"");
        out += "<rect x=\"" + Num(x) + "\" y=\"" + Num(y) + "\" width=\"" + Num(w) +
               "\" height=\"" + Num(kMatchHeight) + "\" fill=\"#fafafa\" stroke=\"#dddddd\"/>\n";
        if (m.values.empty()) return out + "</g>\n";
        auto range = std::minmax_element(m.values.begin(), m.values.end());
        double lo = *range.first, hi = *range.second;
        // The fitted shapelet: z-normalised, then scaled to the window.
        std::vector<double> fitted;
        if (m.start >= 0) {
            const int len = node_.length;
            const long long d = node_.dilation;
            double mean = 0, sq = 0, smean = 0, ssq = 0;
            for (int i = 0; i < len; i++) {
                const double v = m.values[m.start + i * d],
                             s = node_.source[node_.position + i * d];
                mean += v, sq += v * v, smean += s, ssq += s * s;
            }
            mean /= len, smean /= len;
            const double sd = std::sqrt(std::max(sq / len - mean * mean, 0.0));
            const double ssd = std::sqrt(std::max(ssq / len - smean * smean, 0.0));
            fitted.assign(m.values.size(), 0);
            for (int i = 0; i < len; i++) {
                const double z = ssd > 0 ? (node_.source[node_.position + i * d] - smean) / ssd : 0;
                fitted[m.start + i * d] = mean + z * sd;
                lo = std::min(lo, fitted[m.start + i * d]);
                hi = std::max(hi, fitted[m.start + i * d]);
            }
        }
        const int n = static_cast<int>(m.values.size());
        const double pad = 5;
        if (m.start >= 0) {
            // The matched window as a band in the series' class colour.
            const double cw = w / columns;
            auto column_left = [&](long long i) {
                return n <= columns ? x + static_cast<double>(i) * w / n
                                    : x + static_cast<double>(i * columns / n) * cw;
            };
            const double band_left = column_left(m.start);
            const long long span = Span(node_);
            const double band_right =
                n <= columns ? column_left(m.start + span) : column_left(m.start + span - 1) + cw;
            out += "<rect class=\"window\" x=\"" + Num(band_left) + "\" y=\"" + Num(y) +
                   "\" width=\"" + Num(band_right - band_left) + "\" height=\"" +
                   Num(kMatchHeight) + "\" fill=\"" + (way ? kWayColour : ClassColour(m.cls)) +
                   "\" fill-opacity=\"0.15\"/>\n";
        }
        out += SeriesLine(m.values, 0, n, x, w, columns, y + pad, kMatchHeight - 2 * pad, lo, hi,
                          "class=\"match-series\" stroke=\"#8a8a8a\" stroke-width=\"1\"");
        if (m.start >= 0) {
            const char* colour =
                node_.source_class >= 0 ? ClassColour(node_.source_class) : "#333333";
            if (node_.dilation > 1) {
                out += SpacedPoints(fitted, m.start, node_.length, node_.dilation, x, w, y + pad,
                                    kMatchHeight - 2 * pad, lo, hi, colour, "fitted");
            } else {
                out += SeriesLine(
                    fitted, m.start, m.start + node_.length, x, w, columns, y + pad,
                    kMatchHeight - 2 * pad, lo, hi,
                    std::string("class=\"fitted\" stroke=\"") + colour + "\" stroke-width=\"1.8\"");
            }
        }
        return out + "</g>\n";
    }

    const TreePicture& picture_;
    const PictureNode& node_;
    std::vector<int> lanes_;  // the classes present at the node, in class order
    double lanes_top_ = 0, axis_y_ = 0, matches_y_ = 0, notes_y_ = 0;
    std::vector<std::string> note_;
    const PictureMatch* way_match_ = nullptr;  // the way's series here, if it passes
    long long next_ = 0;                       // the node it goes on to
    bool next_empty_ = true;                   // one the picture lacks
    double way_y_ = 0;
};

}  // namespace

const char* ClassColour(int cls) {
    return kPalette[(cls < 0 ? 0 : cls) % kPaletteSize];
}

std::vector<int> ThinSeries(const std::vector<double>& values, int begin, int end, int columns) {
    std::vector<int> kept;
    const long long n = static_cast<long long>(values.size());
    begin = std::max(begin, 0);
    end = static_cast<int>(std::min<long long>(end, n));
    columns = std::max(columns, 1);
    if (n <= columns) {
        for (int i = begin; i < end; i++)
            kept.push_back(i);
        return kept;
    }
    int i = begin;
    while (i < end) {
        const long long column = static_cast<long long>(i) * columns / n;
        int lo = i, hi = i, j = i + 1;
        for (; j < end && static_cast<long long>(j) * columns / n == column; j++) {
            if (values[j] < values[lo]) lo = j;
            if (values[j] > values[hi]) hi = j;
        }
        kept.push_back(std::min(lo, hi));
        if (lo != hi) kept.push_back(std::max(lo, hi));
        i = j;
    }
    return kept;
}

namespace {

std::string Render(const TreePicture& picture) {
    std::map<long long, const PictureNode*> by_id;
    for (const PictureNode& node : picture.nodes)
        by_id.emplace(node.id, &node);
    const TreeLayout tree(picture, by_id);
    std::vector<Panel> panels;
    for (const auto& entry : by_id) {
        if (!entry.second->leaf) panels.emplace_back(picture, *entry.second);
    }
    // As many panel columns as the readable width holds.
    const int columns = static_cast<int>(std::min<double>(
        static_cast<double>(panels.size()),
        std::max(1.0, std::floor((kReadableWidth + kPanelGap) / (kPanelWidth + kPanelGap)))));
    const double grid_w =
        columns > 0 ? columns * kPanelWidth + (columns - 1) * kPanelGap : kPanelWidth;
    const double content_w = std::max({tree.width(), grid_w, 600.0});

    // Title and legend.
    std::string body;
    double y = kMargin;
    for (const std::string& line :
         Wrap(CleanText(picture.title),
              static_cast<size_t>(content_w / (kCharWidth * kTitleFont)))) {
        y += kTitleFont + 4;
        body +=
            TextElement(kMargin, y, line, "class=\"title\" font-size=\"15\" font-weight=\"bold\"");
    }
    y += 12;
    body += "<g class=\"legend\">\n";
    double x = kMargin;
    y += 14;
    // The classes the picture uses: a class id that no series received has
    // nothing to explain.
    std::vector<bool> used(picture.class_labels.size(), false);
    for (const PictureNode& node : picture.nodes) {
        if (node.leaf && node.cls >= 0) used[node.cls] = true;
        if (node.source_class >= 0) used[node.source_class] = true;
        for (const PictureSeries& s : node.series)
            used[s.cls] = true;
    }
    for (size_t c = 0; c < picture.class_labels.size(); c++) {
        if (!used[c]) continue;
        const std::string label = "label " + CleanText(picture.class_labels[c]);
        const double w = 16 + TextWidth(label, kFont) + 22;
        if (x > kMargin && x + w > kMargin + content_w) x = kMargin, y += 20;
        body += Marker(static_cast<int>(c), x + 6, y - 4, 5.5, "", "");
        body += TextElement(x + 16, y, label, "");
        x += w;
    }
    body += "</g>\n";
    y += 24;
    if (!picture.way.nodes.empty()) {
        // Which series the marked way is, and where it leads.
        std::string way = "the way of " + CleanText(picture.way.name) + ":";
        for (size_t i = 0; i < picture.way.nodes.size(); i++)
            way += (i == 0 ? " node " : " \xE2\x86\x92 ") + std::to_string(picture.way.nodes[i]);
        way += ", label " + CleanText(picture.way.label);
        body += TextElement(
            kMargin, y - 4, way,
            std::string("class=\"way\" font-weight=\"bold\" fill=\"") + kWayColour + "\"");
        y += 20;
    }

    body += tree.Draw(kMargin + (tree.outline() ? 0 : (content_w - tree.width()) / 2), y);
    y += tree.height() + (panels.empty() ? 0 : 34);

    // The panels in ascending id, row by row.
    for (size_t first = 0; first < panels.size(); first += columns) {
        double row_h = 0;
        for (size_t i = first; i < panels.size() && i < first + columns; i++) {
            const double px = kMargin + static_cast<double>(i - first) * (kPanelWidth + kPanelGap);
            body += panels[i].Draw(px, y);
            row_h = std::max(row_h, panels[i].height());
        }
        y += row_h + kPanelGap;
    }
    if (panels.empty()) y += kMargin;

    const double width = std::ceil(content_w + 2 * kMargin);
    const double height = std::ceil(y);
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<svg xmlns=\"http://www.w3.org/2000/svg\" "
           "xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"" +
           Format("%.0f", width) + "\" height=\"" + Format("%.0f", height) + "\" viewBox=\"0 0 " +
           Format("%.0f", width) + " " + Format("%.0f", height) +
           "\" font-family=\"DejaVu Sans Mono, Menlo, Consolas, monospace\" font-size=\"12\">\n" +
           TextStyleSheet() + "<title>" + Escape(CleanText(picture.title)) +
           "</title>\n<rect width=\"" + Format("%.0f", width) + "\" height=\"" +
           Format("%.0f", height) + "\" fill=\"#ffffff\"/>\n" + body + "</svg>\n";
}

}  // namespace

std::vector<int> ClassDisplayOrder(const std::vector<std::string>& labels) {
    std::vector<double> numbers;
    for (const std::string& label : labels) {
        char* end = nullptr;
        const double v = label.empty() ? NAN : std::strtod(label.c_str(), &end);
        if (!std::isfinite(v) || *end != '\0') break;
        numbers.push_back(v);
    }
    const bool numeric = numbers.size() == labels.size();
    std::vector<int> order(labels.size());
    for (size_t i = 0; i < order.size(); i++)
        order[i] = static_cast<int>(i);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return numeric ? numbers[a] < numbers[b] : labels[a] < labels[b];
    });
    return order;
}

int BestMatchStart(const std::vector<double>& source, int position, int length,
                   const std::vector<double>& series) {
    const int n = static_cast<int>(series.size());
    if (length < 1 || position < 0 || static_cast<size_t>(position) + length > source.size() ||
        n < length) {
        return -1;
    }
    // Both sides z-normalised; a flat window or shapelet is all zeros.
    auto normalised = [length](const double* v, std::vector<double>* out) {
        double mean = 0, sq = 0;
        for (int i = 0; i < length; i++)
            mean += v[i], sq += v[i] * v[i];
        mean /= length;
        const double sd = std::sqrt(std::max(sq / length - mean * mean, 0.0));
        out->resize(length);
        for (int i = 0; i < length; i++)
            (*out)[i] = sd > 1e-12 * std::max(1.0, std::fabs(mean)) ? (v[i] - mean) / sd : 0.0;
    };
    std::vector<double> q, w;
    normalised(source.data() + position, &q);
    int best = 0;
    double best_d = HUGE_VAL;
    for (int start = 0; start + length <= n; start++) {
        normalised(series.data() + start, &w);
        double d = 0;
        for (int i = 0; i < length && d < best_d; i++)
            d += (w[i] - q[i]) * (w[i] - q[i]);
        if (d < best_d) best_d = d, best = start;
    }
    return best;
}

void NameClasses(TreePicture* picture, const std::vector<std::string>& names) {
    if (names.size() != picture->class_labels.size()) {
        throw Error(1, "Error!! " + std::to_string(names.size()) + " class names for " +
                           std::to_string(picture->class_labels.size()) + " classes.\n");
    }
    picture->class_labels = names;
    for (PictureNode& node : picture->nodes) {
        if (node.leaf && node.cls >= 0 && static_cast<size_t>(node.cls) < names.size()) {
            node.label = names[node.cls];
        }
    }
}

std::string SvgText(const std::string& text) {
    return Escape(CleanText(text));
}

std::string SvgNumber(double v) {
    return Num(v);
}

std::string SvgSeriesLine(const std::vector<double>& values, double left, double top, double width,
                          double height, const std::string& attrs) {
    double lo = 0, hi = 0;
    if (!values.empty()) {
        lo = *std::min_element(values.begin(), values.end());
        hi = *std::max_element(values.begin(), values.end());
    }
    return SeriesLine(values, 0, static_cast<int>(values.size()), left, width,
                      static_cast<int>(width), top, height, lo, hi, attrs);
}

std::string RenderTreePicture(const TreePicture& picture) {
    std::map<long long, const PictureNode*> by_id;
    for (const PictureNode& node : picture.nodes) {
        if (node.id < 1) Invalid("a node id below 1");
        if (!by_id.emplace(node.id, &node).second) {
            Invalid("node " + std::to_string(node.id) + " is given twice");
        }
    }
    Validate(picture, by_id);
    return Render(InDisplayOrder(picture));
}

// ---- The picture of a tree file over its training series --------------------------

namespace {

Error Mismatch(long long node) {
    return Error(
        1, "Error!! Train file  does not match the tree at node " + std::to_string(node) + ".\n");
}

// True when value is the shapelet value the tree file gives: that value
// itself where the file has it exactly, else one that reads back as the
// file's data row prints it (six decimals).
bool SameShapeletValue(double value, double given, bool exact) {
    return value == given || (!exact && Rounded(value, kValueDecimals) == given);
}

bool WindowMatches(const std::vector<double>& series, const TreeNode& node, bool exact) {
    if (static_cast<size_t>(node.pos) + node.ts.size() > series.size()) return false;
    for (size_t i = 0; i < node.ts.size(); i++) {
        if (!SameShapeletValue(series[node.pos + i], node.ts[i], exact)) return false;
    }
    return true;
}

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

}  // namespace

std::string DefaultPicturePath(const std::string& tree_path) {
    return std::filesystem::path(tree_path).replace_extension(".svg").string();
}

TreePicture DescribeTree(const ShapeletTree& tree, const std::vector<int>& labels,
                         const std::vector<std::vector<double>>& series,
                         const std::string& train_name, std::vector<std::string>* notes) {
    return DescribeTree(tree, labels, OneChannelEach(series), train_name, notes);
}

TreePicture DescribeTree(const ShapeletTree& tree, const std::vector<int>& labels,
                         const std::vector<SeriesChannels>& series, const std::string& train_name,
                         std::vector<std::string>* notes) {
    TreePicture picture;
    picture.title = tree.Command();
    std::map<int, int> class_of_label;
    for (size_t c = 0; c < tree.Labels().size(); c++) {
        picture.class_labels.push_back(std::to_string(tree.Labels()[c]));
        class_of_label.emplace(tree.Labels()[c], static_cast<int>(c));
    }
    std::vector<int> cls(labels.size());
    for (size_t i = 0; i < labels.size(); i++) {
        auto it = class_of_label.find(labels[i]);
        if (it == class_of_label.end()) throw Mismatch(1);
        cls[i] = it->second;
    }

    // Every series' way through the tree.
    std::map<long long, std::vector<Visit>> visits;
    std::map<long long, long long> reached;
    std::map<long long, std::vector<int>> reached_counts;
    std::vector<double> distances;
    for (size_t i = 0; i < series.size(); i++) {
        const std::vector<long long> way = tree.Route(series[i], &distances);
        for (size_t k = 0; k < distances.size(); k++)
            visits[way[k]].push_back({i, distances[k]});
        const long long end = way.empty() ? 1 : way.back();
        reached[end]++;
        std::vector<int>& counts = reached_counts[end];
        counts.resize(tree.Labels().size(), 0);
        counts[cls[i]]++;
    }

    if (tree.Nodes().empty()) {
        // A root that was never split answers with the first label.
        PictureNode root;
        root.leaf = true;
        root.label = picture.class_labels.at(0);
        root.cls = 0;
        root.reached = static_cast<long long>(series.size());
        root.counts = reached_counts[1];
        root.counts.resize(tree.Labels().size(), 0);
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
            drawn.counts = reached_counts[id];
            drawn.counts.resize(tree.Labels().size(), 0);
            picture.nodes.push_back(drawn);
            continue;
        }
        const std::vector<Visit>& here = visits[id];
        const size_t k = tree.Labels().size();
        std::vector<int> near(k, 0), far(k, 0);
        for (const Visit& v : here)
            (v.distance <= node.dist_th ? near : far)[cls[v.series]]++;
        const bool exact = tree.ExactValues();
        if (near != node.c_in || far != node.c_out) {
            // Rounded thresholds explain a series close to one; exact ones
            // route the series that grew the tree as they went then.
            const char* why = exact ? " (its thresholds are exact: the series are not those the "
                                      "tree was grown on)."
                                    : " (the tree file keeps thresholds to 4 decimals).";
            const std::string note = "node " + std::to_string(id) + ": the training series route " +
                                     CountsText(near, far) + ", its row counts " +
                                     CountsText(node.c_in, node.c_out) + why;
            notes->push_back(note);
            drawn.note = note;
        }

        // The channel the test measures; a series without it has no window.
        const size_t channel = static_cast<size_t>(node.channel);
        const std::vector<double> none;
        auto measured = [&](size_t i) -> const std::vector<double>& {
            return channel < series[i].size() ? series[i][channel] : none;
        };
        size_t source = series.size();
        if (static_cast<size_t>(node.obj) < here.size() &&
            WindowMatches(measured(here[node.obj].series), node, exact)) {
            source = here[node.obj].series;
        }
        for (size_t i = 0; i < series.size() && source == series.size(); i++) {
            if (WindowMatches(measured(i), node, exact)) source = i;
        }
        if (source == series.size()) throw Mismatch(id);

        drawn.near_counts = node.c_in;
        drawn.far_counts = node.c_out;
        drawn.threshold = node.dist_th;
        drawn.length = node.len;
        drawn.position = node.pos;
        drawn.source = measured(source);
        if (tree.ChannelCount() > 1) {
            drawn.channel = node.channel;
            for (size_t c = 0; c < series[source].size(); c++) {
                if (c != channel) drawn.other_channels.push_back(series[source][c]);
            }
        }
        drawn.source_class = cls[source];
        drawn.source_name = "line " + std::to_string(source + 1) + " of " + train_name;
        for (const Visit& v : here) {
            drawn.series.push_back(
                {cls[v.series], v.distance, "line " + std::to_string(v.series + 1)});
        }
        // The best match on a typical series of each side: the one of median
        // distance there (the near side's other than the source, where it
        // has others).
        for (int side = 0; side < 2; side++) {
            std::vector<Visit> on_side;
            for (const Visit& v : here) {
                if ((v.distance <= node.dist_th) == (side == 0) &&
                    !(side == 0 && v.series == source)) {
                    on_side.push_back(v);
                }
            }
            if (on_side.empty() && side == 0) {
                for (const Visit& v : here) {
                    if (v.distance <= node.dist_th) on_side.push_back(v);
                }
            }
            if (on_side.empty()) continue;
            std::stable_sort(on_side.begin(), on_side.end(), [](const Visit& a, const Visit& b) {
                return a.distance < b.distance;
            });
            const Visit& v = on_side[(on_side.size() - 1) / 2];
            PictureMatch match;
            match.values = measured(v.series);
            match.start = v.distance < kNoWindow
                              ? BestMatchStart(drawn.source, node.pos, node.len, match.values)
                              : -1;
            match.distance = v.distance;
            match.cls = cls[v.series];
            match.name = "line " + std::to_string(v.series + 1);
            drawn.matches.push_back(match);
        }
        picture.nodes.push_back(drawn);
    }
    return picture;
}

}  // namespace kestrane
