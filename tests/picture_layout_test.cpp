// What the tree picture shows a reader and where: a large tree opens with
// its root and the way down on the first screen, every box links to its
// panel and back; classes in sorted order with their names, bars of counts,
// leaf purity, tests of length said as such, the best match of a test's
// shapelet on a series of each side.
#include <algorithm>
#include <random>
#include <sstream>

#include "model/tree_picture.h"
#include "svg_summary.h"
#include "test_util.h"
#include "util/errors.h"

using kestrane::BestMatchStart;
using kestrane::ClassDisplayOrder;
using kestrane::PictureMatch;
using kestrane::PictureNode;
using kestrane::RenderTreePicture;
using kestrane::TreePicture;
using testutil::ReadFile;
using testutil::RunProgram;
using testutil::SvgSummary;
using testutil::TempDir;

namespace {

// The geometry of the first screen and the links, read back as XML: the
// picture's width, then for every box "id x y right bottom -> link" and for
// every panel "id -> link", and the links that lead nowhere.
const char kLinksScript[] = R"PY(
import sys
import xml.etree.ElementTree as E
ns = '{http://www.w3.org/2000/svg}'
root = E.parse(sys.argv[1]).getroot()
print('width', root.get('width'))
ids = {el.get('id') for el in root.iter() if el.get('id')}
def link(g):
    a = g.find(ns + 'a')
    return 'none' if a is None else a.get('href')
for g in root.iter(ns + 'g'):
    kind = (g.get('class') or '').split()
    if 'inner' in kind or 'leaf' in kind:
        r = g.find('.//' + ns + 'rect')
        x, y = float(r.get('x')), float(r.get('y'))
        print(g.get('id'), x, y, x + float(r.get('width')), y + float(r.get('height')), '->', link(g))
    if 'panel' in kind:
        print(g.get('id'), '->', link(g))
for el in root.iter():
    href = el.get('href')
    if href is not None and href[1:] not in ids:
        print('nowhere', href)
    if href is not None and el.get('{http://www.w3.org/1999/xlink}href') != href:
        print('xlink differs', href)
)PY";

struct Box {
    double x = 0, y = 0, right = 0, bottom = 0;
    std::string link;
};

struct Layout {
    double width = 0;
    std::map<std::string, Box> boxes;
    std::map<std::string, std::string> panels;  // id -> link
    std::vector<std::string> problems;
};

Layout ReadLayout(const TreePicture& p) {
    TempDir dir;
    const std::string path = dir.write("p.svg", RenderTreePicture(p));
    const auto r = RunProgram("/usr/bin/python3", {"-c", kLinksScript, path}, ".");
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    Layout out;
    std::istringstream lines(r.out);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream w(line);
        std::string first, arrow;
        w >> first;
        if (first == "width") {
            w >> out.width;
        } else if (first == "nowhere" || first == "xlink") {
            out.problems.push_back(line);
        } else if (first.rfind("panel-", 0) == 0) {
            w >> arrow >> out.panels[first];
        } else {
            Box& b = out.boxes[first];
            w >> b.x >> b.y >> b.right >> b.bottom >> arrow >> b.link;
        }
    }
    return out;
}

// A complete tree of the given depth over three classes named by text: the
// inner nodes cut a walk, the leaves alternate their labels.
TreePicture Complete(int depth, int series_length) {
    TreePicture p;
    p.title = "a tree of depth " + std::to_string(depth);
    p.class_labels = {"setosa", "virginica", "versicolor"};
    std::mt19937 gen(5);
    const long long leaves = 1LL << depth;
    for (long long id = 1; id < 2 * leaves; id++) {
        PictureNode n;
        n.id = id;
        if (id >= leaves) {
            n.leaf = true;
            n.cls = static_cast<int>(id % 3);
            n.label = p.class_labels[n.cls];
            n.reached = 5;
            n.counts = {0, 0, 0};
            n.counts[n.cls] = 4;
            n.counts[(n.cls + 1) % 3] = 1;
        } else {
            n.near_counts = {3, 1, 2};
            n.far_counts = {1, 4, 0};
            n.threshold = 0.75;
            n.length = 12;
            n.position = static_cast<int>(id % 20);
            n.source = testutil::Walk(gen, series_length);
            n.source_class = 1;
            n.source_name = "line " + std::to_string(id);
            for (int i = 0; i < 6; i++)
                n.series.push_back({i % 3, 0.25 * i, "line " + std::to_string(i + 1)});
        }
        p.nodes.push_back(n);
    }
    return p;
}

TEST(PictureLayout, ADeepTreeOpensWithItsRootAndTheWayDownAndLinksBoxesAndPanels) {
    for (int depth : {2, 7}) {
        const Layout layout = ReadLayout(Complete(depth, 427));
        SCOPED_TRACE("depth " + std::to_string(depth));
        EXPECT_LE(layout.width, 1280);
        EXPECT_TRUE(layout.problems.empty()) << layout.problems.front();
        const long long leaves = 1LL << depth;
        ASSERT_EQ(layout.boxes.size(), static_cast<size_t>(2 * leaves - 1));
        ASSERT_EQ(layout.panels.size(), static_cast<size_t>(leaves - 1));
        // The root and the near way down to a leaf, whole on the first
        // screen (1,280 by 900 pixels).
        for (long long id = 1; id < 2 * leaves; id *= 2) {
            const Box& b = layout.boxes.at("tree-node-" + std::to_string(id));
            EXPECT_GE(b.x, 0) << id;
            EXPECT_LE(b.right, 1280) << id;
            EXPECT_LE(b.bottom, 900) << id;
        }
        // Inner boxes lead to their panels, leaves to their test's, and
        // every panel back to its box.
        for (const auto& entry : layout.boxes) {
            const long long id = std::stoll(entry.first.substr(10));
            EXPECT_EQ(entry.second.link, "#panel-" + std::to_string(id < leaves ? id : id / 2))
                << entry.first;
            if (id < leaves) {
                EXPECT_EQ(layout.panels.at("panel-" + std::to_string(id)), "#" + entry.first);
            }
        }
    }
}

TEST(PictureLayout, StaysModestForALargeTree) {
    // OSULeaf's shape: 200 series of 427 points over 6 classes, half of a
    // node's series at each child, through 4 levels of tests (15 of them;
    // OSULeaf's own tree has 19).
    TreePicture p = Complete(4, 427);
    p.class_labels = {"1", "2", "3", "4", "5", "6"};
    std::mt19937 gen(9);
    for (PictureNode& n : p.nodes) {
        if (n.leaf) {
            n.cls %= 6, n.counts.assign(6, 0), n.counts[n.cls] = 5;
            continue;
        }
        n.near_counts.assign(6, 20), n.far_counts.assign(6, 14);
        n.series.clear();
        int depth = 0;
        for (long long id = n.id; id > 1; id /= 2)
            depth++;
        for (int i = 0; i < 200 >> depth; i++) {
            n.series.push_back({i % 6, std::uniform_real_distribution<double>(0, 2)(gen),
                                "line " + std::to_string(i + 1)});
        }
        for (int side = 0; side < 2; side++) {
            PictureMatch m;
            m.values = testutil::Walk(gen, 427);
            m.start = 100 + side;
            m.distance = side == 0 ? 0.5 : 1.5;
            m.cls = side;
            m.name = "line " + std::to_string(side + 1);
            n.matches.push_back(m);
        }
    }
    // 133 KB as drawn now; OSULeaf's own tree of 19 tests draws in 152 KB.
    EXPECT_LT(RenderTreePicture(p).size(), 140000u);
}

TEST(PictureText, SaysWhatItShows) {
    // A length test at the root, a distance test below it, text labels given
    // out of order; a leaf that is not pure.
    TreePicture p;
    p.title = "t";
    p.class_labels = {"emu", "cat", "dog"};
    PictureNode root, test, a, b, c;
    root.id = 1, root.threshold = 5e19, root.length = 3, root.position = 0;
    root.source = {0, 1, 0, 1}, root.source_class = 0, root.source_name = "line 1";
    root.near_counts = {1, 2, 0}, root.far_counts = {0, 0, 2};
    root.series = {{0, 0.0, "line 1"},
                   {1, 0.3, "line 2"},
                   {1, 0.4, "line 3"},
                   {2, 1e20, "line 4"},
                   {2, 1e20, "line 5"}};
    root.matches = {PictureMatch{{5, 0, 1, 0, 9}, 1, 0.3, 1, "line 2"},
                    PictureMatch{{1, 2}, -1, 1e20, 2, "line 4"}};
    test.id = 2, test.threshold = 0.5, test.length = 2, test.position = 1;
    test.source = {3, 1, 2}, test.source_class = 1, test.source_name = "line 2";
    test.near_counts = {1, 1, 0}, test.far_counts = {0, 1, 0};
    test.series = {{0, 0.1, "line 1"}, {1, 0.2, "line 2"}, {1, 0.9, "line 3"}};
    a.id = 4, a.leaf = true, a.label = "cat", a.cls = 1, a.reached = 2, a.counts = {1, 1, 0};
    b.id = 5, b.leaf = true, b.label = "cat", b.cls = 1, b.reached = 1, b.counts = {0, 1, 0};
    c.id = 3, c.leaf = true, c.label = "dog", c.cls = 2, c.reached = 2, c.counts = {0, 0, 2};
    p.nodes = {root, test, a, b, c};
    TempDir dir;
    const std::string summary = SvgSummary(dir.write("p.svg", RenderTreePicture(p)), true);
    for (const char* line : {
             "legend: label cat, label dog, label emu\n",
             // The near side of the length test holds every series with a
             // window; the match on a series too short to have one says so.
             "panel-1: span 3 at 0 of 4; from line 1 (label emu)\n"
             "  near: line 1, line 2, line 3\n  far: line 4, line 5\n  back: #tree-node-1\n"
             "  match near: near: line 2 (label cat) 0.3000, a window of length 3; start 1\n"
             "  match far: far: line 4 (label dog) shorter than 3; start none\n",
             "tree-node-4: label cat | 1 / 2 -> #panel-2\n",
             "tree-node-3: label dog | 2 / 2 -> #panel-1\n",
             // Bars by side in the sorted order of the classes.
             "tree-node-1: label cat: 2, label emu: 1 | label dog: 2 -> #panel-1\n",
             "tree-node-2: label cat: 1, label emu: 1 | label cat: 1 -> #panel-2\n",
             "edge near: has a window of length 3\nedge far: shorter than 3\n",
             "edge near: \xE2\x89\xA4 0.5000\nedge far: > 0.5000\n",
         }) {
        EXPECT_NE(summary.find(line), std::string::npos) << line << "\nin\n" << summary;
    }
    // Without the counts of its classes a leaf says how many series reach it.
    p.nodes[2].counts.clear();
    EXPECT_NE(SvgSummary(dir.write("q.svg", RenderTreePicture(p)), true)
                  .find("tree-node-4: label cat | 2 series -> #panel-2\n"),
              std::string::npos);
}

TEST(PictureText, ClassesInSortedOrderAndNamed) {
    struct Case {
        std::vector<std::string> labels;
        std::vector<int> order;
    };
    for (const Case& c : std::vector<Case>{
             {{"10", "9", "-1", "2.5"}, {2, 3, 1, 0}},  // as numbers
             {{"b", "10", "a", "9"}, {1, 3, 2, 0}},     // as text when one is not a number
             {{"x", "x", "a"}, {2, 0, 1}},              // equal ones in class order
             {{"10", "inf", "9"}, {0, 2, 1}},           // "inf" is no finite number: as text
             {{}, {}},
         }) {
        EXPECT_EQ(ClassDisplayOrder(c.labels), c.order) << c.labels.size();
    }

    TreePicture p;
    p.class_labels = {"7", "8"};
    PictureNode leaf;
    leaf.leaf = true, leaf.label = "8", leaf.cls = 1, leaf.reached = 3;
    p.nodes = {leaf};
    kestrane::NameClasses(&p, {"pear", "fig"});
    EXPECT_EQ(p.class_labels, (std::vector<std::string>{"pear", "fig"}));
    EXPECT_EQ(p.nodes[0].label, "fig");
    try {
        kestrane::NameClasses(&p, {"one"});
        ADD_FAILURE() << "one name for two classes";
    } catch (const kestrane::Error& e) {
        EXPECT_STREQ(e.what(), "Error!! 1 class names for 2 classes.\n");
    }
}

TEST(PictureText, BestMatchIsTheNearestWindowAfterNormalising) {
    const std::vector<double> source = {0, 0, 1, 3, 2, 0};  // the shapelet 1 3 2 at 2
    struct Case {
        const char* name;
        std::vector<double> series;
        int start;
    };
    for (const Case& c : std::vector<Case>{
             {"the same values", {9, 9, 9, 1, 3, 2, 9}, 3},
             {"scaled and shifted", {0, 0, 10, 30, 20, 5, 5}, 2},
             {"near but not equal", {5, 4, 1, 3.1, 2.2, 0, 3, 1}, 2},
             {"the first of two", {1, 3, 2, 1, 3, 2}, 0},
             {"exactly as long", {2, 6, 4}, 0},
             {"shorter", {1, 3}, -1},
             {"empty", {}, -1},
         }) {
        EXPECT_EQ(BestMatchStart(source, 2, 3, c.series), c.start) << c.name;
    }
    EXPECT_EQ(BestMatchStart(source, 4, 3, {1, 2, 3}), -1);  // outside its source
}

TEST(PictureText, TheProgramDrawsMatchesAndPurityAsTheTrainingSeriesRoute) {
    TempDir dir;
    for (const auto& run : std::vector<std::vector<std::string>>{
             {KESTRANE_CBF_BIN, "train.txt", "test.txt", "10", "1", "3"},
             {KESTRANE_BIN, "train.txt", "3", "30", "128", "10", "3"},
             {KESTRANE_SHOW_BIN, "tree.txt", "train.txt", "30", "t.svg"},
         }) {
        const auto r = RunProgram(run[0], {run.begin() + 1, run.end()}, dir.path(), "7");
        ASSERT_EQ(r.exit_code, 0) << run[0] << ": " << r.out << r.err;
    }
    const std::string summary = SvgSummary(dir.file("t.svg"), true);
    std::istringstream lines(summary);
    std::string line;
    int panels = 0, matches = 0, reached = 0, in_panel = 0;
    std::vector<std::string> near, far;
    while (std::getline(lines, line)) {
        if (line.rfind("panel-", 0) == 0) panels++, in_panel = 0;
        auto list = [&line](size_t from) {
            std::vector<std::string> names;
            std::istringstream w(line.substr(from));
            std::string name;
            while (std::getline(w, name, ',')) {
                names.push_back(name.substr(name.find_first_not_of(' ')));
            }
            return names;
        };
        if (line.rfind("  near: ", 0) == 0) near = list(8);
        if (line.rfind("  far: ", 0) == 0) far = list(7);
        // Each side's match is one of its own series, matched somewhere.
        if (line.rfind("  match ", 0) == 0) {
            matches++;
            const bool is_near = line.rfind("  match near: ", 0) == 0;
            const std::string name = line.substr(line.find(": ", 14) + 2);
            const std::string series = name.substr(0, name.find(" (label"));
            const auto& side = is_near ? near : far;
            // The near side's first, when it has series.
            EXPECT_EQ(is_near, in_panel++ == 0 && !near.empty()) << line;
            EXPECT_NE(std::find(side.begin(), side.end(), series), side.end()) << line;
            EXPECT_EQ(line.find("; start none"), std::string::npos) << line;
        }
        // Leaves: "label L | k / n", k of n the leaf's own.
        if (line.rfind("tree-node-", 0) == 0 && line.find(" | ") != std::string::npos &&
            line.find(" / ") != std::string::npos) {
            std::istringstream w(line.substr(line.find(" | ") + 3));
            int own = 0, all = 0;
            char slash = 0;
            w >> own >> slash >> all;
            EXPECT_LE(own, all) << line;
            EXPECT_GT(own, 0) << line;
            reached += all;
        }
    }
    EXPECT_GT(panels, 1);
    EXPECT_EQ(matches, 2 * panels) << summary;
    EXPECT_EQ(reached, 30) << summary;
}

}  // namespace
