// The picture renderer on descriptions made by hand: thinning long series,
// dots on their side of the threshold whatever their distance, text that
// XML cannot take as it is, and descriptions that do not hold together.
#include "model/tree_picture.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "svg_summary.h"
#include "test_util.h"
#include "util/errors.h"

using kestrane::PictureNode;
using kestrane::PictureSeries;
using kestrane::RenderTreePicture;
using kestrane::ThinSeries;
using kestrane::TreePicture;
using testutil::SvgSummary;
using testutil::TempDir;

namespace {

// Checks first which points ThinSeries keeps, then what RenderTreePicture draws or refuses. The
// drawing tests start from the small tree of OneSplit or a single leaf, change a few fields, and
// read the picture back through Summary as plain text. The last test breaks one thing at a time in
// the description and expects an error with the exact message.
TEST(ThinSeries, KeepsEveryValueWhereThereIsRoom) {
    const std::vector<double> s = {3, 1, 4, 1, 5, 9, 2, 6, 5, 3};
    EXPECT_EQ(ThinSeries(s, 0, 10, 600), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    // The range leaves out its end, so 3 to 7 keeps four points.
    EXPECT_EQ(ThinSeries(s, 3, 7, 10), (std::vector<int>{3, 4, 5, 6}));
    // An end past the series is cut back to its size, here from 20 to 10.
    EXPECT_EQ(ThinSeries(s, 8, 20, 600), (std::vector<int>{8, 9}));
}

TEST(ThinSeries, KeepsTheExtremesOfEveryColumn) {
    std::mt19937 gen(3);
    std::vector<double> s = testutil::Walk(gen, 5000);
    s[2345] = 100;  // a spike of one point
    s[4001] = -100;
    const int columns = 600;
    // The second range starts and ends inside a column. Columns are counted over the whole series,
    // so point 2340 falls in column 280 (2340 * 600 / 5000 = 280.8), of which the range holds only
    // 2340 and 2341.
    for (const auto& range : {std::make_pair(0, 5000), std::make_pair(2340, 2412)}) {
        const std::vector<int> kept = ThinSeries(s, range.first, range.second, columns);
        std::map<long long, std::vector<int>> by_column;
        for (size_t k = 0; k < kept.size(); k++) {
            ASSERT_GE(kept[k], range.first);
            ASSERT_LT(kept[k], range.second);
            if (k > 0) {
                // Strictly rising indexes also rule out a point kept twice.
                ASSERT_LT(kept[k - 1], kept[k]);
            }
            // 600 and 5000 repeat the column count and the series length, and must change with
            // them. A column covers eight or nine points.
            by_column[kept[k] * 600LL / 5000].push_back(kept[k]);
        }
        // Each column of the range once or twice: its first smallest and
        // first largest value.
        std::map<long long, std::pair<int, int>> extremes;
        for (int i = range.first; i < range.second; i++) {
            // emplace adds the pair only for a new column and otherwise returns the one already
            // there, so the first point of a column starts as both its smallest and its largest.
            auto it = extremes.emplace(i * 600LL / 5000, std::make_pair(i, i)).first;
            // The strict comparisons keep the earliest index among equal values.
            if (s[i] < s[it->second.first]) it->second.first = i;
            if (s[i] > s[it->second.second]) it->second.second = i;
        }
        // Has to come before the loop, where by_column[...] would quietly add an empty entry for a
        // missing column.
        ASSERT_EQ(by_column.size(), extremes.size());
        for (const auto& e : extremes) {
            const int lo = e.second.first, hi = e.second.second;
            const std::vector<int> want =
                lo == hi ? std::vector<int>{lo}
                         : std::vector<int>{std::min(lo, hi), std::max(lo, hi)};
            EXPECT_EQ(by_column[e.first], want) << "column " << e.first;
        }
        // The shorter range stops before 4001, so both spikes can be looked for only in the full
        // one.
        if (range.first == 0) {
            EXPECT_NE(std::find(kept.begin(), kept.end(), 2345), kept.end());
            EXPECT_NE(std::find(kept.begin(), kept.end(), 4001), kept.end());
        }
    }
}

// One inner node over two leaves, class 0 near, class 1 far.
TreePicture OneSplit() {
    TreePicture p;
    p.title = "kestrane t.txt 2 4 3 3 1";
    p.class_labels = {"1", "2"};
    PictureNode root;
    root.id = 1;
    root.near_counts = {2, 0};
    root.far_counts = {0, 2};
    root.threshold = 0.5;
    root.length = 3;
    root.position = 1;
    // Position 1 and length 3 cover points 1 to 3 of these five, the values 0, 1, 0.
    root.source = {0, 0, 1, 0, 0};
    root.source_class = 0;
    root.source_name = "line 1";
    PictureNode near, far;
    near.id = 2, near.leaf = true, near.label = "1", near.cls = 0, near.reached = 2;
    far.id = 3, far.leaf = true, far.label = "2", far.cls = 1, far.reached = 2;
    // The order is not that of the ids, and the tests below index by it: nodes[0] is the far leaf
    // with id 3, nodes[1] the root, nodes[2] the near leaf with id 2.
    p.nodes = {far, root, near};
    return p;
}

std::string Summary(const TreePicture& p) {
    TempDir dir;
    // dir is a local, so the picture must be read back before this function returns.
    const std::string path = dir.write("p.svg", RenderTreePicture(p));
    return SvgSummary(path);
}

TEST(TreePicture, DotsKeepTheirSideAtAnyDistance) {
    TreePicture p = OneSplit();
    // At the threshold, a hair above it, no window at all, and far beyond.
    p.nodes[1].series = {{0, 0.5, "at"},         {1, 0.5 + 1e-12, "above"}, {1, 1e20, "none"},
                         {0, 0.0, "zero"},       {1, 7.25, "beyond"},       {0, 0.4999, "below"},
                         {1, 0.5000001, "close"}};
    // A distance equal to the threshold counts as near. The search is for the exact text, so the
    // order of the names is checked as well as their side.
    const std::string sides = "  near: at, zero, below\n  far: none, above, close, beyond\n";
    EXPECT_NE(Summary(p).find(sides), std::string::npos) << Summary(p);

    // A threshold between the last distance and the 1e20 of no window, as
    // the trainer makes it where some series are too short.
    p.nodes[1].threshold = 5e19;
    p.nodes[1].series = {{0, 3.5, "a"}, {0, 0.1, "b"}, {1, 1e20, "none"}};
    // Beside 5e19 the distances 3.5 and 0.1 hardly differ, yet both must still be listed as near.
    EXPECT_NE(Summary(p).find("  near: a, b\n  far: none\n"), std::string::npos) << Summary(p);

    // Every dot on one side.
    p.nodes[1].threshold = 0;
    p.nodes[1].series = {{0, 1e-300, "tiny"}, {1, 2, "two"}};
    // At threshold 0 even 1e-300 is far, and the near line stays, with no names on it.
    EXPECT_NE(Summary(p).find("  near: \n  far: two, tiny\n"), std::string::npos) << Summary(p);
}

TEST(TreePicture, TextThatXmlReservesOrRefuses) {
    TreePicture p = OneSplit();
    // Each byte that cannot be kept becomes one question mark: one for \x01, two for \xff\xfe,
    // three for \xED\xA0\x80, which encodes a surrogate. \xC3\xA9 is valid UTF-8 and stays. The
    // space after \x01 is needed, since the letters of "bad" are hex digits and would be read into
    // the escape.
    p.title = "kestrane <a&b> \"q\" 'x' \x01 bad\xff\xfe utf8 \xC3\xA9 \xED\xA0\x80 end";
    p.class_labels = {"<1>", "&2"};
    p.nodes[0].label = "&2";
    p.nodes[1].source_name = "line 1 of a<b>.txt";
    p.nodes[1].note = "a note with <tags> & more";
    p.nodes[1].series = {{0, 0.1, "line <1>"}};
    const std::string summary = Summary(p);
    EXPECT_EQ(summary.substr(0, summary.find('\n')),
              "title: kestrane <a&b> \"q\" 'x' ? bad?? utf8 \xC3\xA9 ??? end");
    // The label in brackets comes from source_class 0, so it shows the changed entry of
    // class_labels. The distance 0.1 is under the threshold 0.5, which puts the series on the near
    // line.
    EXPECT_NE(summary.find("; from line 1 of a<b>.txt (label <1>)\n  near: line <1>\n"),
              std::string::npos)
        << summary;
    EXPECT_NE(summary.find("  note: a note with <tags> & more\n"), std::string::npos) << summary;
    EXPECT_NE(summary.find("tree-node-3: label &2 | 2 series\n"), std::string::npos) << summary;
}

TEST(TreePicture, ASingleLeafAndTheSameBytesEachTime) {
    TreePicture p;
    p.title = "kestrane t.txt 1 4 3 3 1";
    p.class_labels = {"5"};
    PictureNode leaf;
    // The id is not set here; the summaries below expect the leaf to be node 1.
    leaf.leaf = true, leaf.label = "5", leaf.cls = 0, leaf.reached = 4;
    p.nodes = {leaf};
    EXPECT_EQ(Summary(p),
              "title: kestrane t.txt 1 4 3 3 1\nlegend: label 5\npanels: 0\n"
              "tree-node-1: label 5 | 4 series\n");
    // A class that nothing in the picture belongs to is not in the legend.
    p.class_labels = {"5", "-1", "6"};
    // The legend follows cls, an index into class_labels, while the node's line shows its own
    // label. So the legend says 6 and the leaf still says 5.
    p.nodes[0].cls = 2;
    EXPECT_EQ(Summary(p),
              "title: kestrane t.txt 1 4 3 3 1\nlegend: label 6\npanels: 0\n"
              "tree-node-1: label 5 | 4 series\n");
    const TreePicture split = OneSplit();
    EXPECT_EQ(RenderTreePicture(split), RenderTreePicture(split));
}

TEST(TreePicture, DescriptionsThatDoNotHoldTogether) {
    // name only marks a failure, and what is the middle of the expected message. change is a plain
    // function pointer, so the lambdas in the table cannot capture anything.
    struct Case {
        const char* name;
        void (*change)(TreePicture*);
        const char* what;
    };
    // The parent of a node is its id halved. Id 5 needs node 2, which is gone because it was the
    // one renamed; id 6 needs node 3, which is there but is a leaf. Position 3 with length 3 would
    // end at 6 in a source of five points.
    const std::vector<Case> cases = {
        {"id 0", [](TreePicture* p) { p->nodes[2].id = 0; }, "a node id below 1"},
        {"id twice", [](TreePicture* p) { p->nodes[2].id = 3; }, "node 3 is given twice"},
        {"orphan", [](TreePicture* p) { p->nodes[2].id = 5; }, "node 5 has no inner node above it"},
        {"under a leaf",
         [](TreePicture* p) { p->nodes.push_back(p->nodes[0]), p->nodes.back().id = 6; },
         "node 6 has no inner node above it"},
        {"leaf class", [](TreePicture* p) { p->nodes[0].cls = 2; },
         "node 3 has a class outside the legend"},
        {"counts", [](TreePicture* p) { p->nodes[1].far_counts.push_back(0); },
         "node 1 has counts for another number of classes"},
        {"span beyond", [](TreePicture* p) { p->nodes[1].position = 3; },
         "node 1 has a shapelet outside its source series"},
        {"no length", [](TreePicture* p) { p->nodes[1].length = 0; },
         "node 1 has a shapelet outside its source series"},
        {"infinite value", [](TreePicture* p) { p->nodes[1].source[4] = HUGE_VAL; },
         "node 1 has a source value that is not finite"},
        {"nan threshold", [](TreePicture* p) { p->nodes[1].threshold = NAN; },
         "node 1 has no threshold"},
        {"series class",
         [](TreePicture* p) {
             // The legend has two labels, so only classes 0 and 1 are valid.
             p->nodes[1].series = {{-1, 0.3, "x"}};
         },
         "node 1 has a series of a class outside the legend"},
        {"leaf counts",
         [](TreePicture* p) {
             p->nodes[0].counts = {1, 2, 3};
         },
         "node 3 has counts for another number of classes"},
        {"match beyond",
         [](TreePicture* p) {
             // The window would need points 2 to 4, and this series ends at 3.
             p->nodes[1].matches = {{{1, 2, 3, 4}, 2, 0.1, 0, "m"}};
         },
         "node 1 has a match outside its series"},
        {"match class",
         [](TreePicture* p) {
             // Here the window fits, 1 + 3 being the four points given, so the class 2 is the only
             // thing wrong.
             p->nodes[1].matches = {{{1, 2, 3, 4}, 1, 0.1, 2, "m"}};
         },
         "node 1 has a series of a class outside the legend"},
        {"match value",
         [](TreePicture* p) {
             // Position -1 goes with 1e20, the distance of no window. The message must be about
             // the NaN and not about the place.
             p->nodes[1].matches = {{{1, NAN, 3}, -1, 1e20, 1, "m"}};
         },
         "node 1 has a match value that is not finite"},
    };
    for (const auto& c : cases) {
        // A new tree for each case, so that one change does not carry over into the next.
        TreePicture p = OneSplit();
        c.change(&p);
        try {
            RenderTreePicture(p);
            ADD_FAILURE() << c.name << " was drawn";
        } catch (const kestrane::Error& e) {
            // The whole message is compared, with its opening words, final stop and line break, so
            // a change of wording in the renderer must be made here too.
            EXPECT_EQ(e.what(), "Error!! The picture's description is inconsistent: " +
                                    std::string(c.what) + ".\n")
                << c.name;
        }
    }
}

}  // namespace
