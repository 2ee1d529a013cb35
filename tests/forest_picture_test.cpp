// The pictures of a forest: the options read back from a forest file's
// command line, kestrane-show's summary of a forest kestrane-forest grew
// (read back as XML: its figures, the out-of-bag estimate the forest printed
// and the tests that decide the most series, against a count made here),
// a tree drawn as its own text over the series it drew, and the errors.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <tuple>

#include "example_data.h"
#include "kestrane_core.h"
#include "test_util.h"

using namespace kestrane;
using testutil::FileExists;
using testutil::ReadFile;
using testutil::RunProgram;
using testutil::TempDir;
using testutil::WriteFile;

namespace {

// Rises (label 4), falls (label 6) and spikes (label 9), five of each, at
// places of their own.
std::string Training() {
    testdata::ShapeMaker make;
    std::string text;
    for (int k = 0; k < 5; k++) {
        text += make.line(4, "rise", 5 + 2 * k);
        text += make.line(6, "fall", 6 + 2 * k);
        text += make.line(9, "spike", 4 + 3 * k);
    }
    return text;
}

// Must equal the lines Training() writes, five rounds of three, and the "15" of kForestArgs. A
// resample holds as many series, so the file of a tree's draws is read with this count too.
constexpr int kSeries = 15;

// The options of the forest the tests grow, as its command line gives them.
ForestOptions Options() {
    // Has to agree with kForestArgs value by value. PlanTree draws from these options, and a
    // differing step, length or count would plan other trees than the program grew. What
    // kForestArgs leaves out stays at its default here too.
    ForestOptions o;
    o.search = Search::kSearched;  // these trees are the trainer's
    o.num_class = 3;
    o.num_instance = kSeries;
    // The command line gives the longest length before the shortest, 12 and then 3, so the two are
    // easily swapped when this is kept in step with kForestArgs.
    o.max_len = 12;
    o.min_len = 3;
    o.trees = 6;
    o.step = 2;
    return o;
}

// The forest file carries these arguments as its command line. The edited.txt case looks for the
// text "--step 2" in it, so the option must stay spelt with a blank and the value 2.
const std::vector<std::string> kForestArgs = {"--search", "searched", "--trees",   "6",
                                              "--step",   "2",        "train.txt", "3",
                                              "15",       "12",       "3",         "forest.txt"};

// The text of every <text> element of the SVG file at path, one a line, or
// "not XML" when python3's parser refuses the file.
std::string Texts(const std::string& path, const std::string& dir) {
    // ElementTree names an element by its namespace in braces, so a bare "text" would match
    // nothing. itertext() joins the text of nested elements into the one line. A parse error exits
    // with 0 and leaves "not XML" as the only output.
    const char script[] =
        "import sys, xml.etree.ElementTree as E\n"
        "try:\n"
        "    root = E.parse(sys.argv[1]).getroot()\n"
        "except E.ParseError:\n"
        "    print('not XML')\n"
        "    sys.exit(0)\n"
        "for t in root.iter('{http://www.w3.org/2000/svg}text'):\n"
        "    print(''.join(t.itertext()))\n";
    return RunProgram("/usr/bin/python3", {"-c", script, path}, dir).out;
}

// A forest grown by kestrane-forest in a folder of its own, and read back.
class ForestPictureTest : public testing::Test {
  protected:
    // The steps depend on each other: the program needs train.txt, and the forest file exists only
    // once it has run. A failed assertion here keeps the test's body from running on an empty
    // forest.
    void SetUp() override {
        WriteFile(dir_.path() + "/train.txt", Training());
        // The whole run is kept, not just its exit code, since the summary test takes the printed
        // out-of-bag estimate from its output.
        grown_ = RunProgram(KESTRANE_FOREST_BIN, kForestArgs, dir_.path());
        ASSERT_EQ(grown_.exit_code, 0) << grown_.err;
        std::istringstream in(ReadFile(dir_.path() + "/forest.txt"));
        ReadModel(in, "Forest", &forest_);
        std::vector<std::vector<double>> series;
        // Labels and series keep the order of the file's lines, so the indices in a plan's sample
        // address labels_ and series_ directly.
        ReadSeriesFile((dir_.path() + "/train.txt").c_str(), "Train", kSeries, &labels_, &series);
        // Routes and pictures take series as lists of channels; these have one each, so every
        // series is wrapped as its own channel 0.
        for (const auto& s : series)
            series_.push_back({s});
    }

    // Runs in the test's folder, so file names are given without a path and pictures with default
    // names land beside the forest file.
    testutil::RunResult Show(const std::vector<std::string>& args) {
        return RunProgram(KESTRANE_SHOW_BIN, args, dir_.path());
    }

    TempDir dir_;
    testutil::RunResult grown_;
    Forest forest_;
    std::vector<int> labels_;
    std::vector<SeriesChannels> series_;
};

// Compares the picture's text with figures worked out again from forest_ and series_. The picture
// is read through an XML parser, so the test depends on the text and its order and not on the
// markup.
TEST_F(ForestPictureTest, SummaryGivesTheTreesTheEstimateAndTheTestsThatDecideMost) {
    // Neither the number of series nor a picture name is given: the count comes from the forest
    // and the picture is named after the forest file, forest.svg.
    const auto shown = Show({"forest.txt", "train.txt"});
    ASSERT_EQ(shown.exit_code, 0) << shown.err;
    const std::string svg = ReadFile(dir_.path() + "/forest.svg");
    EXPECT_EQ(shown.out,
              "Picture written to forest.svg (" + std::to_string(svg.size()) + " bytes).\n");
    const std::string texts = Texts("forest.svg", dir_.path());
    ASSERT_EQ(texts.find("not XML"), std::string::npos);

    // Trees take the two representations in turn at the default share of a half, so three of the
    // six are raw. The count is still taken from the forest read back.
    int raw = 0;
    for (const ForestTree& t : forest_.Trees())
        raw += t.representation == Representation::kRaw;
    // Both kinds must occur, or the line of counts below would be checked with a zero in it and
    // say nothing of how the picture tells the kinds apart.
    ASSERT_GT(raw, 0);
    ASSERT_LT(raw, 6);
    EXPECT_NE(texts.find("6 trees: " + std::to_string(raw) + " raw, " + std::to_string(6 - raw) +
                         " differences · 3 classes: 4, 6, 9 · seed 7\n"),
              std::string::npos)
        << texts;
    // The estimate as the forest printed it.
    const std::string mark = "Forest out-of-bag accuracy = ";
    const size_t at = grown_.out.find(mark);
    ASSERT_NE(at, std::string::npos) << grown_.out;
    const size_t from = at + mark.size();
    // Takes what follows the mark up to a semicolon or the end of the line, count included: from
    // "= 1.0000 (15/15)" it keeps "1.0000 (15/15)". The picture must repeat that text, not a
    // figure rounded anew.
    const std::string estimate =
        grown_.out.substr(from, grown_.out.find_first_of(";\n", from) - from);
    EXPECT_NE(texts.find("out-of-bag accuracy " + estimate + " over train.txt"), std::string::npos)
        << estimate << "\n"
        << texts;

    // The tests that decide the most series: each series' last test on its
    // way through each tree, counted here.
    std::vector<std::tuple<int, int, long long, int>> decided;  // -count, tree, node, count
    // Keyed by tree and node id together, as node ids start again in each tree.
    std::map<std::pair<int, long long>, int> count;
    for (size_t t = 0; t < forest_.Trees().size(); t++) {
        const ForestTree& tree = forest_.Trees()[t];
        for (const SeriesChannels& s : series_) {
            // A route lists the node ids from the root to the leaf reached. The tree knows nothing
            // of its representation, so the series must be converted first; routed raw, it would
            // go astray in a differences tree.
            const std::vector<long long> way =
                tree.tree.Route(InRepresentation(s, tree.representation));
            // The entry before the leaf is the test that decided: a way of 1, 3, 6 counts for node
            // 3. A tree that is a single leaf gives a way of one entry and has no such test.
            if (way.size() >= 2) count[{static_cast<int>(t), way[way.size() - 2]}]++;
        }
        for (const auto& node : tree.tree.Nodes()) {
            if (node.second.leaf) continue;
            // Indexing the map makes a zero for a node no series ended under, so tests that decide
            // nothing are listed too, behind the others.
            const int n = count[{static_cast<int>(t), node.first}];
            decided.emplace_back(-n, static_cast<int>(t), node.first, n);
        }
    }
    // Tuples compare from their first member. The negated count puts the largest first, and equal
    // counts fall back to the lower tree and then the lower node, which is the order the picture
    // must show.
    std::stable_sort(decided.begin(), decided.end());
    // The loop below indexes decided without looking at its size, and only a list longer than the
    // picture's shows that the picture cuts it at the right place.
    ASSERT_GT(decided.size(), 8u) << "the fixture should hold more tests than are listed";
    std::string expected, listed;
    // Builds two lines a test, the heading as the picture words it and a shortened second line.
    // The loop after it cuts the picture's second line to the same shape.
    for (int k = 0; k < kTopTests; k++) {
        const auto& d = decided[k];
        const ForestTree& tree = forest_.Trees()[std::get<1>(d)];
        const TreeNode& node = tree.tree.Nodes().at(std::get<2>(d));
        expected += "#" + std::to_string(k + 1) + "  tree " + std::to_string(std::get<1>(d)) +
                    " node " + std::to_string(std::get<2>(d)) + " (" +
                    RepresentationName(tree.representation) + ")\nlength " +
                    std::to_string(node.len) + " at " + std::to_string(node.pos) + " decides " +
                    std::to_string(std::get<3>(d)) + "\n";
    }
    std::istringstream lines(texts);
    std::string line;
    // Only headings and lines starting with "length " are kept, in the picture's order, so a wrong
    // order fails as a wrong figure does. The compare at position 0 also holds for empty lines.
    while (std::getline(lines, line)) {
        if (line.compare(0, 1, "#") == 0) listed += line + "\n";
        if (line.compare(0, 7, "length ") == 0) {
            // "length L at P · threshold T · decides N series, ..."
            const size_t threshold = line.find(" · threshold");
            // The 8 below is the length of "decides ". From "length 4 at 2 · threshold 0.5 ·
            // decides 7 series" the two cuts give "length 4 at 2" and "7", joined as "length 4 at
            // 2 decides 7".
            const size_t decides = line.find("decides ");
            listed += line.substr(0, threshold) + " decides " +
                      line.substr(decides + 8, line.find(' ', decides + 8) - decides - 8) + "\n";
        }
    }
    EXPECT_EQ(listed, expected);
}

// Draws each tree twice, once from the forest with --tree and once as a tree file over a file of
// its draws, and expects the same bytes. The second way needs no forest, so it checks the
// replanning and the conversion of the first.
TEST_F(ForestPictureTest, ATreeIsItsOwnTextDrawnOverTheSeriesItDrew) {
    // A raw tree and a differences tree.
    for (int index : {0, 1}) {
        // Names the tree in every failure message of this round.
        SCOPED_TRACE(index);
        const ForestTree& tree = forest_.Trees()[index];
        ASSERT_EQ(tree.representation,
                  index == 0 ? Representation::kRaw : Representation::kDifferences);
        const auto shown = Show({"--tree", std::to_string(index), "forest.txt", "train.txt"});
        ASSERT_EQ(shown.exit_code, 0) << shown.err;
        // Without a picture name, --tree adds "-tree-" and the index to the forest file's name.
        const std::string picture = "forest-tree-" + std::to_string(index) + ".svg";
        ASSERT_TRUE(FileExists(dir_.path() + "/" + picture));

        // The tree file cut out of the forest file, and the series its plan
        // drew in its representation, every value exact.
        const std::string tree_file = "tree" + std::to_string(index) + ".txt";
        WriteFile(dir_.path() + "/" + tree_file, tree.text);
        // Planned again from seed 7, the one the forest's summary names, and not read from the
        // file: the forest file gives a tree's seed and offset but the sample follows only from
        // the plan.
        const TreePlan plan = PlanTree(7, index, Options());
        std::string drawn;
        // A sample may hold an index more than once. Such a series is written once for each draw,
        // which keeps the class counts those the tree was grown on.
        for (int i : plan.sample) {
            drawn += std::to_string(labels_[i]);
            for (double v : InRepresentation(series_[i][0], tree.representation)) {
                char buf[40];
                // 17 significant digits bring any double back exactly. With the blank, sign, point
                // and a three-digit exponent that is at most 25 characters, well within buf.
                snprintf(buf, sizeof buf, " %.17g", v);
                drawn += buf;
            }
            drawn += "\n";
        }
        // The file takes the name the program itself gives to a tree's draws, so wherever a
        // picture names its series the two read alike. An ordinary name could break the comparison
        // of bytes.
        const std::string draws = DrawsName(index, "train.txt");
        WriteFile(dir_.path() + "/" + draws, drawn);
        const auto alone = Show(
            {tree_file, draws, std::to_string(kSeries), "alone" + std::to_string(index) + ".svg"});
        ASSERT_EQ(alone.exit_code, 0) << alone.err;
        EXPECT_EQ(ReadFile(dir_.path() + "/" + picture),
                  ReadFile(dir_.path() + "/alone" + std::to_string(index) + ".svg"));
        // Looks from the last "Picture written" on, so notes printed before it do not matter here;
        // the summary test holds the whole output to that one line.
        EXPECT_EQ(shown.out.substr(shown.out.rfind("Picture written")),
                  "Picture written to " + picture + " (" +
                      std::to_string(ReadFile(dir_.path() + "/" + picture).size()) + " bytes).\n");
    }
}

// Each case pairs arguments with the exact error. The files made first are a bare tree, a forest
// whose command line was changed after growing, and training data with a label the forest lacks.
TEST_F(ForestPictureTest, RefusesWhatDoesNotHoldTogether) {
    WriteFile(dir_.path() + "/tree.txt", forest_.Trees()[0].text);
    // The trees stay as grown and only the recorded command changes. Replanning with step 3 then
    // contradicts tree 0, which is how the program notices.
    WriteFile(dir_.path() + "/edited.txt",
              testutil::ReplacedIn(ReadFile(dir_.path() + "/forest.txt"), "--step 2", "--step 3"));
    WriteFile(dir_.path() + "/relabelled.txt", testutil::ReplacedIn(Training(), "\n6 ", "\n7 "));
    // Six trees make 5 the last index, so 6 and -1 stand just outside the range on either side. An
    // empty value gets the message without an upper bound.
    const std::vector<testutil::FailingRun> cases = {
        {{"--tree", "6", "forest.txt", "train.txt"},
         "Error!! --tree must be a tree of the forest, a whole number from 0 to 5, not 6.\n"},
        {{"--tree", "-1", "forest.txt", "train.txt"},
         "Error!! --tree must be a tree of the forest, a whole number from 0 to 5, not -1.\n"},
        {{"--tree=one", "forest.txt", "train.txt"},
         "Error!! --tree must be a tree of the forest, a whole number from 0 to 5, not one.\n"},
        {{"--tree=", "forest.txt", "train.txt"},
         "Error!! --tree must be a tree of the forest, a whole number from 0.\n"},
        {{"--tree", "0", "tree.txt", "train.txt", "15"},
         "Error!! --tree draws a tree of a forest file; tree.txt is a tree file: leave --tree "
         "out.\n"},
        {{"forest.txt", "train.txt", "14"},
         "Error!! The forest was grown on 15 series: Number_of_Instance must be 15 or left "
         "out.\n"},
        {{"edited.txt", "train.txt", "15", "edited.svg"},
         "Error!! Forest file edited.txt does not say how its trees were planned: its command "
         "line plans tree 0 otherwise than the tree was grown.\n"},
        {{"forest.txt", "relabelled.txt"},
         "Error!! Train file relabelled.txt does not match the forest: the label 7 of line 2 is "
         "none of its classes.\n"},
    };
    testutil::ExpectFailures(KESTRANE_SHOW_BIN, cases, dir_.path(), "", [&](const auto& c) {
        // The names a picture would have had if a case were wrongly accepted: the default names
        // for 6, -1 and tree.txt, and the one given outright. The message prints the second
        // argument, so every case needs at least two.
        for (const char* name : {"forest.svg", "forest-tree-6.svg", "forest-tree--1.svg",
                                 "edited.svg", "tree-tree-0.svg"}) {
            EXPECT_FALSE(FileExists(dir_.path() + "/" + name)) << name << " " << c.args[1];
        }
    });
}

// A forest of drawn trees (kestrane-forest's default search) on the same
// series, read back.
class DrawnForestPictureTest : public testing::Test {
  protected:
    // Also written out as "12 trees: 12 drawn" in the summary test, which has to change with it.
    static constexpr int kTrees = 12;

    void SetUp() override {
        WriteFile(dir_.path() + "/train.txt", Training());
        grown_ = RunProgram(
            KESTRANE_FOREST_BIN,
            {"--trees", std::to_string(kTrees), "train.txt", "3", "15", "24", "3", "forest.txt"},
            dir_.path());
        ASSERT_EQ(grown_.exit_code, 0) << grown_.err;
        std::istringstream in(ReadFile(dir_.path() + "/forest.txt"));
        ReadModel(in, "Forest", &forest_);
        ASSERT_EQ(forest_.Trees().size(), static_cast<size_t>(kTrees));
        // No --search is given above, so this also pins drawn trees as the program's default; the
        // tests below read t.drawn and would find nothing in a searched tree.
        for (const ForestTree& t : forest_.Trees())
            ASSERT_EQ(t.search, Search::kDrawn);
        std::vector<std::vector<double>> series;
        ReadSeriesFile((dir_.path() + "/train.txt").c_str(), "Train", kSeries, &labels_, &series);
        for (const auto& s : series)
            series_.push_back({s});
        // Taken from the forest's own command line once it is read, so the plans follow the
        // arguments in SetUp without a second copy of them.
        options_ = ForestOptionsOf(forest_);
    }

    TreePlan Plan(int index) const { return PlanTree(7, index, options_); }

    TempDir dir_;
    testutil::RunResult grown_;
    Forest forest_;
    ForestOptions options_;
    std::vector<int> labels_;
    std::vector<SeriesChannels> series_;
};

// The precision comes from the argument: Fixed(2.0 / 3, 4) gives "0.6667" and Fixed(3, 0) gives
// "3". It has to round as the picture does, since the texts are compared whole.
std::string Fixed(double v, int decimals) {
    char buf[64];
    snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

TEST_F(DrawnForestPictureTest, SummaryCountsTheDrawnTreesAndNamesTheTestsThatDecideMost) {
    const auto shown = RunProgram(KESTRANE_SHOW_BIN, {"forest.txt", "train.txt"}, dir_.path());
    ASSERT_EQ(shown.exit_code, 0) << shown.err;
    const std::string texts = Texts("forest.svg", dir_.path());
    ASSERT_EQ(texts.find("not XML"), std::string::npos);

    // Every inner node of every tree, in tree and node order, with the
    // series it decides: the last test on their way, routed here.
    struct Decided {
        // node is the index in the tree's node list, while the picture shows the id DrawnHeapIds
        // gives for that index. right counts those of count whose leaf has their own label.
        int tree;
        size_t node;
        int count = 0;
        int right = 0;
    };
    std::vector<Decided> tests;
    int on_differences = 0;
    for (int t = 0; t < kTrees; t++) {
        const DrawnTree& tree = forest_.Trees()[t].drawn;
        // Leads from a node's index in this tree to its entry in tests, which runs on through all
        // trees. It starts empty for each tree because node indices do.
        std::map<size_t, size_t> at;
        for (size_t n = 0; n < tree.Nodes().size(); n++) {
            if (tree.Nodes()[n].leaf) continue;
            at[n] = tests.size();
            tests.push_back({t, n});
            on_differences += tree.Nodes()[n].test.differences;
        }
        for (size_t i = 0; i < series_.size(); i++) {
            // One drawn tree can test both the raw values and the differences, so the route is
            // given both. SeriesViews points to them, hence the named variable that lives until
            // Route returns.
            const SeriesChannels differences = ChannelDifferences(series_[i]);
            const std::vector<int> way = tree.Route(SeriesViews{&series_[i], &differences});
            if (way.size() < 2) continue;
            Decided& d = tests[at.at(way[way.size() - 2])];
            d.count++;
            // The comparison binds tighter than the addition, so this adds 1 when the leaf's label
            // is the series' own and 0 otherwise.
            d.right += tree.Nodes()[way.back()].label == labels_[i];
        }
    }
    const int total = static_cast<int>(tests.size());
    // With both kinds of tests present, raw and differences counts that were swapped or lumped
    // together have a chance to show in the line below.
    ASSERT_GT(on_differences, 0);
    ASSERT_LT(on_differences, total);
    EXPECT_NE(texts.find("12 trees: 12 drawn (" + std::to_string(total) +
                         " tests: " + std::to_string(total - on_differences) + " raw, " +
                         std::to_string(on_differences) +
                         " differences) · 3 classes: 4, 6, 9 · seed 7\n"),
              std::string::npos)
        << texts;
    // The newlines on both sides require the words to be a text of their own and not part of a
    // longer one.
    EXPECT_NE(texts.find("\ndrawn (random dilated shapelets)\n"), std::string::npos);
    // The estimate as the forest printed it.
    const std::string mark = "Forest out-of-bag accuracy = ";
    const size_t at = grown_.out.find(mark);
    ASSERT_NE(at, std::string::npos) << grown_.out;
    const size_t from = at + mark.size();
    EXPECT_NE(
        texts.find("out-of-bag accuracy " +
                   grown_.out.substr(from, grown_.out.find('\n', from) - from) + " over train.txt"),
        std::string::npos)
        << texts;

    // Compares the counts alone. The stable sort keeps ties in the tree and node order they were
    // added in, which is the picture's order; a plain sort could mix them.
    std::stable_sort(tests.begin(), tests.end(),
                     [](const Decided& a, const Decided& b) { return a.count > b.count; });
    ASSERT_GT(tests.size(), static_cast<size_t>(kTopTests));
    std::string expected, listed;
    for (int k = 0; k < kTopTests; k++) {
        const Decided& d = tests[k];
        const DrawnTree& tree = forest_.Trees()[d.tree].drawn;
        const DrawnTest& test = tree.Nodes()[d.node].test;
        const std::string l = std::to_string(test.shapelet.size());
        // A shapelet of 7 points at dilation 1 reads "length 7", at dilation 3 "7 points 3 apart".
        // The source is an index, one less than its line in the file. An occurrence count is
        // compared with a threshold, so thresholds 2 and 2.5 both read "at least 3 windows": the
        // floor plus one.
        expected +=
            "#" + std::to_string(k + 1) + "  tree " + std::to_string(d.tree) + " node " +
            std::to_string(DrawnHeapIds(tree)[d.node]) + " (drawn, " +
            (test.differences ? "differences" : "raw") + ")\n" +
            (test.dilation == 1 ? "length " + l
                                : l + " points " + std::to_string(test.dilation) + " apart") +
            " at " + std::to_string(test.start) + " of line " + std::to_string(test.source + 1) +
            " · " +
            (test.feature == DrawnFeature::kDistance
                 ? "distance \xE2\x89\xA4 " + Fixed(test.threshold, 4)
                 : "at least " + Fixed(std::floor(test.threshold) + 1, 0) + " windows within " +
                       Fixed(test.radius, 4)) +
            " · decides " + std::to_string(d.count) + " series, " + std::to_string(d.right) +
            " labelled right\n";
    }
    std::istringstream lines(texts);
    std::string line;
    bool next = false;
    while (std::getline(lines, line)) {
        // The flag still speaks of the line before, so a heading's second line is taken here, and
        // only then is the flag set for the current line. Unlike the searched forest's test this
        // keeps the second line whole.
        if (next) listed += line + "\n";
        next = line.compare(0, 1, "#") == 0;
        if (next) listed += line + "\n";
    }
    EXPECT_EQ(listed, expected);
}

TEST_F(DrawnForestPictureTest, ATreeIsDrawnOverItsDrawsWithItsSourcesInTheTrainingFile) {
    // A tree whose draws' classes are not the file's five of each: routing
    // every series once would count otherwise.
    int index = -1;
    // In the order of labels 4, 6, 9, which is checked against the picture's class labels before
    // the counts are compared.
    std::vector<int> drawn_counts;
    for (int t = 0; t < kTrees && index < 0; t++) {
        std::map<int, int> by_label;
        for (int i : Plan(t).sample)
            by_label[labels_[i]]++;
        // A sample of seven 4s, three 6s and five 9s gives {7, 3, 5}, where each series routed
        // once gives {5, 5, 5}. More than one node means the root has a test, whose two sides are
        // added up below.
        if (by_label[4] != 5 && forest_.Trees()[t].drawn.Nodes().size() > 1) {
            index = t;
            drawn_counts = {by_label[4], by_label[6], by_label[9]};
        }
    }
    ASSERT_GE(index, 0);
    const auto shown =
        RunProgram(KESTRANE_SHOW_BIN, {"--tree", std::to_string(index), "forest.txt", "train.txt"},
                   dir_.path());
    ASSERT_EQ(shown.exit_code, 0) << shown.err;
    const std::string picture = "forest-tree-" + std::to_string(index) + ".svg";
    const std::string svg = ReadFile(dir_.path() + "/" + picture);
    EXPECT_EQ(shown.out,
              "Picture written to " + picture + " (" + std::to_string(svg.size()) + " bytes).\n");

    // The picture is the description, whose root counts the draws by class.
    std::vector<std::string> notes;
    // Describes the same tree in this process from the plan, labels and series, so the numbers
    // behind the picture can be checked directly; rendering it must give the very bytes the
    // program wrote.
    const TreePicture described =
        DescribeForestTree(forest_, Plan(index), labels_, series_, "train.txt", &notes);
    EXPECT_EQ(RenderTreePicture(described), svg);
    EXPECT_TRUE(notes.empty());
    const PictureNode& root = described.nodes.at(0);
    ASSERT_EQ(root.id, 1);
    ASSERT_EQ(described.class_labels, (std::vector<std::string>{"4", "6", "9"}));
    std::vector<int> root_counts;
    // Every draw reaching the root goes to its near or its far side, so the two counts of a class
    // add up to that class's draws.
    for (size_t c = 0; c < 3; c++)
        root_counts.push_back(root.near_counts[c] + root.far_counts[c]);
    EXPECT_EQ(root_counts, drawn_counts);

    // Its title names the draws, each test's source a line of the file.
    const std::string texts = Texts(picture, dir_.path());
    const DrawnTree& tree = forest_.Trees()[index].drawn;
    // The title is the first text of the picture, so it is all that stands before the first
    // newline.
    EXPECT_EQ(texts.substr(0, texts.find('\n')),
              "a drawn tree of " + std::to_string(tree.Nodes().size()) +
                  " nodes over the draws of tree " + std::to_string(index) + " from train.txt");
    for (const DrawnNode& node : tree.Nodes()) {
        if (node.leaf) continue;
        const int source = node.test.source;
        EXPECT_NE(texts.find(std::string("\nfrom ") +
                             (node.test.differences ? "the differences of " : "") + "line " +
                             std::to_string(source + 1) + " of train.txt (label " +
                             std::to_string(labels_[source]) + ")\n"),
                  std::string::npos)
            << texts;
    }
}

// A forest of two empty trees whose file holds command.
Forest TwoTrees(const std::string& command) {
    // The trees hold nothing but their index, as reading the options needs only the command line
    // and the number of trees. That number is two, so a command has to say --trees 2 to be
    // accepted.
    Forest forest({1, 2}, command, 3);
    for (int i = 0; i < 2; i++) {
        ForestTree t;
        t.index = i;
        forest.Add(t);
    }
    return forest;
}

TEST(ForestOptionsOf, ReadsTheOptionsAsTheForestProgramTakesThem) {
    struct Case {
        std::string command;
        // trees step rounds top_k | differences channels | class instance max min
        std::vector<int> whole;
        std::vector<double> shares;
    };
    // The first case shows the defaults: step, rounds and top_k 5, differences 0.5 and channels 1.
    // The others put options after the numbers, join a value with "=", start with another
    // program's name, and use "--" so that a file name may begin with dashes.
    const Case cases[] = {
        {"kestrane-forest --trees 2 train.txt 3 18 24 5", {2, 5, 5, 5, 3, 18, 24, 5}, {0.5, 1}},
        {"kestrane-forest train.txt 3 18 24 5 out.txt --trees=2 --step 3 --differences 0.25 "
         "--quiet",
         {2, 3, 5, 5, 3, 18, 24, 5},
         {0.25, 1}},
        {"kestrane.ShapeletForestClassifier X 2 9 30 4 --trees 2 --step 5 --rounds 4 --top-k 6 "
         "--differences 0.5 --channels 0.5",
         {2, 5, 4, 6, 2, 9, 30, 4},
         {0.5, 0.5}},
        {"kestrane-forest --trees 2 -- --odd-name 3 18 24 5", {2, 5, 5, 5, 3, 18, 24, 5}, {0.5, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        const ForestOptions o = ForestOptionsOf(TwoTrees(c.command));
        // The values are listed in the order of the comment on whole, so a failure shows at which
        // place the two lists part.
        EXPECT_EQ((std::vector<int>{o.trees, o.step, o.rounds, o.top_k, o.num_class, o.num_instance,
                                    o.max_len, o.min_len}),
                  c.whole);
        EXPECT_EQ((std::vector<double>{o.differences, o.channel_share}), c.shares);
    }
}

TEST(ForestOptionsOf, RefusesACommandLineThatGivesNoPlans) {
    // A forest built in memory has no file name, which leaves two blanks after "file".
    const std::string head = "Error!! Forest file  does not say how its trees were planned: ";
    // Without --trees the command asks for 50 trees, set against the two held. Every other case
    // says --trees 2, so that its own error is the one reported.
    const std::pair<std::string, std::string> cases[] = {
        {"kestrane-forest train.txt 3 18 24 5", "its command line asks for 50 trees, it holds 2"},
        {"kestrane-forest --trees 2 --depth 3 train.txt 3 18 24 5",
         "its command line has the option --depth"},
        {"kestrane-forest --trees 2 train.txt 3 18 24",
         "its command line does not give the training problem's four numbers"},
        {"kestrane-forest --trees 2 train.txt 3 x 24 5",
         "its command line gives Number_of_Instance as x"},
        {"kestrane-forest --trees 2 --differences half train.txt 3 18 24 5",
         "its command line gives --differences as half"},
        {"kestrane-forest --trees 2 --step 0 train.txt 3 18 24 5",
         "by its command line, --step must be a whole number from 1 to 1000000"},
    };
    for (const auto& c : cases) {
        try {
            // The options are of no interest here. The next line is reached only if nothing was
            // thrown, and then names the command that was let through.
            ForestOptionsOf(TwoTrees(c.first));
            ADD_FAILURE() << c.first;
        } catch (const Error& e) {
            EXPECT_EQ(e.what(), head + c.second + ".\n");
        }
    }
}

}  // namespace
