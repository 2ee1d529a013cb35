// The forest's pictures. The summary is laid out in fixed bands from the top:
// the title and the figures, a tile per tree, the histogram of shapelet
// lengths beside the strips of positions, and the list of the tests that
// decide the most series. Every number is written in a fixed format, so the
// same forest and series give the same bytes.
#include "model/forest_picture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iomanip>
#include <locale>
#include <map>
#include <sstream>

#include "model/drawn_picture.h"
#include "util/errors.h"
#include "util/numbers.h"
#include "util/text.h"

namespace kestrane {

namespace {

// The margin stands on both sides of the content, so the picture is 1000 + 2 x 20 = 1040 units
// wide.
constexpr double kMargin = 20;
constexpr double kWidth = 1000;  // the content's width

// The legend, tiles, histogram, strips and test rows share these colours, so a change here keeps
// them in step.
const char kRawColour[] = "#0072B2";
const char kDifferencesColour[] = "#D55E00";
const char kDilatedColour[] = "#009E73";  // every dilation and phase
const char kDrawnColour[] = "#CC79A7";    // a drawn tree, whatever its tests see

bool IsDilated(const Representation& r) {
    return r.kind == Representation::Kind::kDilation;
}

// The dilation is asked first, so one colour covers each dilation and phase. What is neither
// dilated nor differences takes the raw colour.
const char* ColourOf(const Representation& r) {
    return IsDilated(r)                        ? kDilatedColour
           : r == Representation::kDifferences ? kDifferencesColour
                                               : kRawColour;
}

// Callers count on this not returning: they go on to use a value or pointer that the failed check
// has just ruled out. The reason is passed without a final period, since the period and the
// newline are added here.
[[noreturn]] void Unplanned(const std::string& why) {
    throw Error(1, "Error!! Forest file  does not say how its trees were planned: " + why + ".\n");
}

// The parse is bounded to the 32-bit range, which makes the narrowing cast below lossless. A word
// that fails is reported with the name of what it was meant to be.
int WholeWord(const std::string& word, const std::string& what) {
    long long v = 0;
    if (!ParseWholeNumber(word, INT32_MIN, INT32_MAX, &v)) {
        Unplanned("its command line gives " + what + " as " + word);
    }
    return static_cast<int>(v);
}

// v with decimals decimals, or, with significant, in that many significant
// digits (as printf's %g); never "-0".
std::string Decimals(double v, int decimals, bool significant = false) {
    std::ostringstream out;
    // The classic locale gives a point for the decimals and no grouping of digits, whatever the
    // program's global locale, so the bytes do not depend on the machine's settings.
    out.imbue(std::locale::classic());
    // Without the fixed format the precision counts significant digits: 1234567 with 4 becomes
    // 1.235e+06, while fixed with 2 writes 0.5 as 0.50.
    if (!significant) out << std::fixed;
    out << std::setprecision(decimals) << (v == 0 ? 0.0 : v);
    return out.str();
}

// The text goes through SvgText, but attrs is written as it stands and must be ready-made
// attributes. In SVG, y is the baseline of the text, not its top.
std::string TextAt(double x, double y, const std::string& text, const std::string& attrs = "") {
    return "<text x=\"" + SvgNumber(x) + "\" y=\"" + SvgNumber(y) + "\"" +
           (attrs.empty() ? "" : " " + attrs) + ">" + SvgText(text) + "</text>\n";
}

std::string Rect(double x, double y, double w, double h, const std::string& attrs) {
    return "<rect x=\"" + SvgNumber(x) + "\" y=\"" + SvgNumber(y) + "\" width=\"" + SvgNumber(w) +
           "\" height=\"" + SvgNumber(h) + "\" " + attrs + "/>\n";
}

// Nodes are numbered as in a heap, the root 1 and the children of n being 2n and 2n + 1, so each
// halving climbs one level. Node 5 goes to 2 and then 1, a depth of 2; an id of 1 or less gives 0.
int DepthOf(long long id) {
    int depth = 0;
    for (; id > 1; id /= 2)
        depth++;
    return depth;
}

// A test of a tree, and the training series it decides.
struct Test {
    int tree = 0;
    // For a drawn test this may be zero or less, when the node lies too deep to have a number;
    // DrawnRow then says so in words.
    long long node = 0;                // as the tree's picture numbers it
    // One of row and drawn is set and the other stays null, and TopTests picks the layout of a row
    // by it. Both point into the forest, which must outlive the test.
    const TreeNode* row = nullptr;     // a searched tree's test
    const DrawnTest* drawn = nullptr;  // a drawn tree's
    // A series is counted at one test of a tree, the last on its way to a leaf, not at each test
    // it passes.
    int decided = 0;
    int right = 0;  // of those, the series the tree labels right
    // What it looks at in the representation it sees: the points from
    // position on, length of them (a drawn test's span, (l - 1) d + 1).
    Representation representation = Representation::kRaw;
    // Counted in the points of the test's own representation, so positions in different
    // representations do not compare; Charts gives each its own strip.
    int position = 0;
    int length = 0;
};

// What the summary shows of one tree.
struct TreeFigures {
    int tests = 0;
    // The number of tests on the longest way down: a lone root test gives 1, a tree that is a
    // single leaf gives 0.
    int depth = 0;
    int differences = 0;  // of a drawn tree's tests, those on differences
    OutOfBag oob;
};

// The shape of a drawn test's window: "length 9", or "9 points 4 apart".
std::string DrawnShape(const DrawnTest& test) {
    // The shapelet holds only the compared values, not the points skipped between them, so its
    // size is l and not the span.
    const std::string l = std::to_string(test.shapelet.size());
    return test.dilation == 1 ? "length " + l
                              : l + " points " + std::to_string(test.dilation) + " apart";
}

// What a drawn test asks of a series: its nearest window's distance at most
// the threshold, or at least k windows within the radius (the far side).
std::string DrawnQuestion(const DrawnTest& test) {
    if (test.feature == DrawnFeature::kDistance) {
        // From a million up, four significant digits replace four decimals, so 12345678 is written
        // 1.235e+07 and the row stays short.
        return "distance \xE2\x89\xA4 " +
               Decimals(test.threshold, 4, std::fabs(test.threshold) >= 1e6);
    }
    // The count has to exceed the threshold, and the least whole number above it is the floor plus
    // one: a threshold of 2.5 asks for 3 windows, and so does a threshold of 2.
    const double k = std::floor(test.threshold) + 1;
    return "at least " + Decimals(k, 0, std::fabs(k) >= 1e6) + " windows within " +
           Decimals(test.radius, 4, std::fabs(test.radius) >= 1e6);
}

}  // namespace

// The options are read back from the command line kept in the forest, in three steps: the words
// are sorted into options and positional arguments, the defaults that depend on other options are
// settled, and the result is checked against the trees held and by CheckForestOptions. Whatever
// does not fit ends in Unplanned.
ForestOptions ForestOptionsOf(const Forest& forest) {
    ForestOptions o;
    const std::vector<std::string> words = Words(forest.Command());
    struct Named {
        // In each entry exactly one of whole and share is set, and that decides how the value is
        // parsed.
        const char* name;
        int* whole;
        double* share;
    };
    // The entries point into o, so a parsed value lands directly in the options. An option that is
    // not given leaves the default of ForestOptions, except for the number of trees, settled after
    // the loop.
    const Named named[] = {{"--trees", &o.trees, nullptr},
                           {"--step", &o.step, nullptr},
                           {"--rounds", &o.rounds, nullptr},
                           {"--top-k", &o.top_k, nullptr},
                           {"--differences", nullptr, &o.differences},
                           {"--channels", nullptr, &o.channel_share},
                           {"--candidates", &o.candidates, nullptr}};
    std::vector<std::string> positional;
    // These remember that an option was given at all, which its value cannot tell once a default
    // stands in the same field.
    bool options_end = false, differences = false, representations = false, trees = false;
    // Without --search, the search is the trees' own (the default of the
    // program that grew them: older forests hold searched trees alone).
    if (!forest.Trees().empty()) o.search = forest.Trees()[0].search;
    // The count starts at 1 because the first word of the command is the program itself.
    for (size_t i = 1; i < words.size(); i++) {
        std::string word = words[i];
        // The bare "--" is too short to be an option, and a word with a single dash, such as -5,
        // counts as positional.
        const bool is_option = word.size() > 2 && word.compare(0, 2, "--") == 0;
        // Only the first "--" is dropped. After it all words are positional, a second "--"
        // included.
        if (!options_end && word == "--") {
            options_end = true;
            continue;
        }
        if (options_end || !is_option) {
            positional.push_back(word);
            continue;
        }
        // This option takes no value, so it must be passed over before the value is read, or it
        // would swallow the word after it.
        if (word == "--quiet") continue;
        std::string value;
        // Both spellings are read: "--trees=50" is split at its first equals sign, "--trees 50"
        // takes the next word.
        const size_t equals = word.find('=');
        if (equals != std::string::npos) {
            // The value is copied out before the word is cut back to the option's name; the other
            // way round it would be lost.
            value = word.substr(equals + 1);
            word.resize(equals);
        } else if (i + 1 < words.size()) {
            // Advancing i here keeps the value from being read again as a positional word. An
            // option that ends the line is left with an empty value.
            value = words[++i];
        }
        // Noted for each option that reaches this point, before the branches below leave the
        // iteration with continue.
        differences = differences || word == "--differences";
        trees = trees || word == "--trees";
        if (word == "--search") {
            if (value != "drawn" && value != "searched") {
                Unplanned("its command line gives --search as " + value);
            }
            o.search = value == "drawn" ? Search::kDrawn : Search::kSearched;
            continue;
        }
        if (word == "--lengths") {
            if (!ParseLengths(value, &o.lengths)) {
                Unplanned("its command line gives --lengths as " + value);
            }
            continue;
        }
        if (word == "--representations") {
            representations = true;
            if (!ParseRepresentations(value, &o.representations)) {
                Unplanned("its command line gives --representations as " + value);
            }
            continue;
        }
        const Named* option = nullptr;
        // The names in the table are distinct, so at most one entry matches.
        for (const Named& n : named)
            if (word == n.name) option = &n;
        // Unplanned does not return, so option is not null from here on.
        if (option == nullptr) Unplanned("its command line has the option " + word);
        if (option->whole != nullptr) {
            *option->whole = WholeWord(value, word);
        } else if (!ParseNumberToken(value.data(), value.size(), option->share)) {
            Unplanned("its command line gives " + word + " as " + value);
        }
    }
    // Asked after the loop, so the two are refused together in whichever order they were given.
    if (differences && representations) {
        Unplanned("its command line gives both --differences and --representations");
    }
    // The default depends on the search, and --search may follow anywhere on the line, so it can
    // be chosen only now.
    if (!trees) o.trees = DefaultTrees(o.search);
    // The first positional word is not looked at here, the next four are the numbers, and a sixth
    // is allowed and left unread.
    if (positional.size() < 5 || positional.size() > 6) {
        Unplanned("its command line does not give the training problem's four numbers");
    }
    o.num_class = WholeWord(positional[1], "Number_of_Class");
    o.num_instance = WholeWord(positional[2], "Number_of_Instance");
    o.max_len = WholeWord(positional[3], "Max_Length");
    o.min_len = WholeWord(positional[4], "Min_Length");
    // A command line that asks for another number of trees than the forest holds cannot be the
    // plan of these trees.
    if (o.trees != static_cast<int>(forest.Trees().size())) {
        Unplanned("its command line asks for " + std::to_string(o.trees) + " trees, it holds " +
                  std::to_string(forest.Trees().size()));
    }
    // The channels are taken from the forest itself; the loop above knows no option for their
    // number.
    o.channels = forest.ChannelCount();
    try {
        // This runs last, when each option has its final value. Its error is caught to be told
        // again as a fault of the forest file, not of the options of the running program.
        CheckForestOptions(o);
    } catch (const Error& e) {
        std::string why = e.what();
        // The eight characters of the prefix go, since Unplanned writes its own; otherwise the
        // message would carry it twice.
        if (why.compare(0, 8, "Error!! ") == 0) why.erase(0, 8);
        // The final period and newline go too, for Unplanned adds them again.
        while (!why.empty() && (why.back() == '\n' || why.back() == '.'))
            why.pop_back();
        Unplanned("by its command line, " + why);
    }
    return o;
}

// Each tree is planned anew from the forest's seed and its own index, and the plan is compared
// with what the tree records. This regains the sample each tree drew, which the out-of-bag
// estimate and the pictures need, and refuses a forest whose plans would tell a different story
// from its trees.
std::vector<TreePlan> ForestPlans(const Forest& forest, const ForestOptions& options) {
    std::vector<TreePlan> plans;
    for (const ForestTree& t : forest.Trees()) {
        TreePlan plan = PlanTree(forest.Seed(), t.index, options);
        const bool searched = t.search == Search::kSearched;
        // A searched tree must also agree word for word with the command its plan would give. A
        // drawn tree is held to the first four fields alone.
        if (plan.seed != t.seed || plan.search != t.search ||
            plan.representation != t.representation || plan.offset != t.offset ||
            (searched && Words(t.tree.Command()) != TreeCommand(options, plan))) {
            Unplanned("its command line plans tree " + std::to_string(t.index) +
                      " otherwise than the tree was grown");
        }
        plans.push_back(std::move(plan));
    }
    return plans;
}

// This name stands for the training set in a tree's picture, to show that the tree was grown on
// its draws and not on the whole file.
std::string DrawsName(int tree, const std::string& train_name) {
    return "the draws of tree " + std::to_string(tree) + " from " + train_name;
}

// The picture of one tree is described from the series it drew. A searched tree gets copies of its
// draws in the representation of its plan; a drawn tree gets the training series themselves with
// the sample beside them.
TreePicture DescribeForestTree(const Forest& forest, const TreePlan& plan,
                               const std::vector<int>& labels,
                               const std::vector<SeriesChannels>& series,
                               const std::string& train_name, std::vector<std::string>* notes) {
    // The sign is asked before the cast, which would turn a negative index into a huge one.
    if (plan.index < 0 || static_cast<size_t>(plan.index) >= forest.Trees().size()) {
        throw Error(1, "Error!! The forest has no tree " + std::to_string(plan.index) + ".\n");
    }
    const ForestTree& tree = forest.Trees()[plan.index];
    std::vector<SeriesChannels> drawn;
    std::vector<int> drawn_labels;
    // A series that stands twice in the sample is added twice, and labels and series are added
    // together so that they keep the same index.
    for (int i : plan.sample) {
        // The sample counts from 0, the message from 1. The index must lie within both the series
        // and the labels, as either may be the shorter.
        if (i < 0 || static_cast<size_t>(i) >= series.size() ||
            static_cast<size_t>(i) >= labels.size()) {
            throw Error(1, "Error!! Train file  does not match the forest: tree " +
                               std::to_string(plan.index) + " drew series " +
                               std::to_string(i + 1) + ", which it does not hold.\n");
        }
        // Skipped only after the check above, so the sample of a drawn tree is held to the same
        // bounds although nothing is copied for it.
        if (tree.search == Search::kDrawn) continue;
        drawn.push_back(InRepresentation(series[i], plan.representation));
        drawn_labels.push_back(labels[i]);
    }
    if (tree.search == Search::kDrawn) {
        // A drawn test's source indexes the training series: the tree is
        // drawn over them all, routing the draws alone.
        const std::string name = DrawsName(plan.index, train_name);
        // With equal counts the vectors are handed on as they are, which spares a copy of the
        // whole training set.
        if (series.size() == labels.size()) {
            return DescribeDrawnTree(tree.drawn, labels, series, train_name, notes, &plan.sample,
                                     name);
        }
        // Cutting both to the shorter count keeps them parallel. The draws stay valid, for each
        // was found to lie within both.
        const size_t n = std::min(series.size(), labels.size());
        return DescribeDrawnTree(tree.drawn, std::vector<int>(labels.begin(), labels.begin() + n),
                                 std::vector<SeriesChannels>(series.begin(), series.begin() + n),
                                 train_name, notes, &plan.sample, name);
    }
    return DescribeTree(tree.tree, drawn_labels, drawn, DrawsName(plan.index, train_name), notes);
}

namespace {

// The summary, drawn band by band into body.
class Summary {
  public:
    // The constructor does all checking and measuring, so Draw only lays out finished figures. The
    // order matters: Measure reads names, plans, truth_ and series_ after they are checked and
    // filled. The forest and the plans are kept by reference and must outlive the object.
    Summary(const Forest& forest, const std::vector<TreePlan>& plans,
            const std::vector<int>& labels, const std::vector<SeriesChannels>& series,
            const std::string& train_name, const std::vector<std::string>& names)
        : forest_(forest), plans_(plans), train_name_(train_name) {
        const std::vector<int>& classes = forest.Classes();
        // Names are optional: none at all means that the labels themselves are shown, otherwise
        // there must be one for each class, in the order of the classes.
        if (!names.empty() && names.size() != classes.size()) {
            throw Error(1, "Error!! The forest's classes are given " +
                               std::to_string(names.size()) + " names for " +
                               std::to_string(classes.size()) + " classes.\n");
        }
        for (size_t c = 0; c < classes.size(); c++)
            names_.push_back(names.empty() ? std::to_string(classes[c]) : names[c]);
        // Measure takes the plan of tree t by position, so the two lists must have the same
        // length.
        if (plans.size() != forest.Trees().size()) {
            throw Error(1, "Error!! The forest's plans are not one per tree.\n");
        }
        // Only the part that has both a series and a label is read; what either holds beyond it
        // plays no part in the summary.
        for (size_t i = 0; i < series.size() && i < labels.size(); i++) {
            const int id = ClassIdOf(classes, labels[i]);
            if (id < 0) {
                throw Error(1,
                            "Error!! Train file  does not match the forest: the label " +
                                std::to_string(labels[i]) + " of line " + std::to_string(i + 1) +
                                " is none of its classes.\n",
                            static_cast<long long>(i + 1));
            }
            // What is kept is the position of the label among the classes, not the label.
            // Predictions are turned into the same ids before they are compared.
            truth_.push_back(id);
        }
        for (const TreePlan& plan : plans) {
            // The draws are checked before any tree is measured, so that a wrong training file
            // ends in this message and not in a bad index.
            for (int i : plan.sample) {
                if (i < 0 || static_cast<size_t>(i) >= truth_.size()) {
                    throw Error(1, "Error!! Train file  does not match the forest: it holds " +
                                       std::to_string(truth_.size()) + " series, the trees drew " +
                                       "from " + std::to_string(plan.sample.size()) + ".\n");
                }
            }
        }
        // Cut to the labelled series, so that series_[i] and truth_[i] speak of the same series.
        series_.assign(series.begin(), series.begin() + truth_.size());
        for (const SeriesChannels& s : series_) {
            // The longest channel sets the number of points of the position strips. It stays 0
            // when there are no series.
            for (const std::vector<double>& channel : s)
                longest_ = std::max(longest_, static_cast<int>(channel.size()));
        }
        Measure(series_);
    }

    // The bands run from the top down, each appending to body_ and moving y to its end. The header
    // is put together last because the height is known only then. As body_ is only ever appended
    // to, this is meant to be called once per object.
    std::string Draw() {
        double y = kMargin;
        Head(&y);
        Tiles(&y);
        Charts(&y);
        TopTests(&y);
        const std::string width = Decimals(kWidth + 2 * kMargin, 0);
        // Rounded up to a whole unit, so the lowest band keeps at least its full margin.
        const std::string height = Decimals(std::ceil(y + kMargin), 0);
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
               width + "\" height=\"" + height + "\" viewBox=\"0 0 " + width + " " + height +
               "\" font-family=\"DejaVu Sans Mono, Menlo, Consolas, monospace\" "
               "font-size=\"12\">\n<title>" +
               SvgText(forest_.Command()) + "</title>\n<rect width=\"" + width + "\" height=\"" +
               height + "\" fill=\"#ffffff\"/>\n" + body_ + "</svg>\n";
    }

  private:
    // Routes every series through every tree: the tests, the trees' figures
    // and the out-of-bag estimate.
    void Measure(const std::vector<SeriesChannels>& series) {
        // The votes of each tree are kept until the end, since the estimate of the forest needs
        // them all together.
        std::vector<std::vector<int>> votes;
        // What the trees see of each series, each representation made once.
        std::vector<SeenSeries> seen;
        for (const SeriesChannels& s : series)
            seen.emplace_back(s);
        std::vector<Representation> dilated;
        for (size_t t = 0; t < forest_.Trees().size(); t++) {
            const ForestTree& tree = forest_.Trees()[t];
            TreeFigures figures;
            // For a drawn tree the figures come from MeasureDrawn, without the out-of-bag
            // estimate, which is filled in below for both kinds of tree.
            if (tree.search == Search::kDrawn) {
                figures = MeasureDrawn(static_cast<int>(t), seen);
                drawn_++;
            }
            // From a node's number to its place in tests_. Places are kept rather than pointers,
            // because tests_ still grows and may move its elements.
            std::map<long long, size_t> at;
            for (const auto& entry : tree.tree.Nodes()) {
                if (entry.second.leaf) continue;
                at[entry.first] = tests_.size();
                tests_.push_back({static_cast<int>(t), entry.first, &entry.second, nullptr, 0, 0,
                                  tree.representation, entry.second.pos, entry.second.len});
                figures.tests++;
                // The depth of a node counts the steps from the root, and one is added to count
                // tests: the root's test alone makes a depth of 1.
                figures.depth = std::max(figures.depth, DepthOf(entry.first) + 1);
            }
            for (size_t i = 0; i < series.size() && tree.search == Search::kSearched; i++) {
                // The way lists the nodes from the root to the leaf. A way of a single node means
                // that the tree is just a leaf, so no test decides anything.
                const std::vector<long long> way = tree.tree.Route(seen[i].In(tree.representation));
                if (way.size() < 2) continue;
                // The last node is the leaf and the one before it the deciding test: on the way 1,
                // 3, 6 the series is credited to node 3. The lookup holds because the loop above
                // entered each node that is not a leaf.
                Test& test = tests_[at[way[way.size() - 2]]];
                test.decided++;
                // The comparison adds 1 when the class predicted is the true one and 0 otherwise,
                // so right cannot exceed decided.
                test.right += ClassIdOf(forest_.Classes(), tree.tree.LabelOfWay(way)) == truth_[i];
            }
            votes.push_back(OutOfBagVotes(tree, plans_[t], forest_.Classes(), series));
            // The estimate of a single tree rests on its own votes, the ones just added.
            figures.oob = TreeOutOfBag(votes.back(), truth_);
            trees_.push_back(figures);
            if (tree.representation == Representation::kDifferences) differences_++;
            if (IsDilated(tree.representation)) dilated.push_back(tree.representation);
        }
        // The dilated trees are grouped by representation here. The legend, the header and the
        // strips below all read this list, and an empty one hides what concerns dilation.
        dilated_ = CountRepresentations(dilated);
        // This must wait until the loop is over, when votes holds one entry for each tree.
        oob_ = ForestOutOfBag(votes, truth_, static_cast<int>(forest_.Classes().size()));
    }

    // The tests of drawn tree t and the series each decides, every series
    // routed as the tree routes it; its figures but the estimate.
    TreeFigures MeasureDrawn(int t, std::vector<SeenSeries>& seen) {
        const DrawnTree& tree = forest_.Trees()[t].drawn;
        const std::vector<DrawnNode>& nodes = tree.Nodes();
        // The numbers run parallel to nodes, one for each place, so heap[n] is the number shown
        // for nodes[n].
        const std::vector<long long> heap = DrawnHeapIds(tree);
        TreeFigures figures;
        // A child's depth is written when its parent is visited. As children stand later in the
        // list, a single pass from the front finds each depth ready.
        std::vector<int> depth(nodes.size(), 0);
        // The entry of a leaf stays 0 and is not used, since the node before the last on a way is
        // a test.
        std::vector<size_t> at(nodes.size(), 0);
        for (size_t n = 0; n < nodes.size(); n++) {
            const DrawnNode& node = nodes[n];
            if (node.leaf) continue;
            // Children come after their parent.
            for (int child : {node.low, node.high}) {
                // A child index that does not come after its parent or lies beyond the list is
                // passed over, so nothing is written outside depth.
                if (child > static_cast<int>(n) && static_cast<size_t>(child) < nodes.size()) {
                    depth[child] = depth[n] + 1;
                }
            }
            const DrawnTest& test = node.test;
            at[n] = tests_.size();
            // Nine values 4 apart span 8 x 4 + 1 = 33 points. The product is taken in 64 bits and
            // capped to an int only when it is stored.
            const long long span =
                static_cast<long long>(test.shapelet.size() - 1) * test.dilation + 1;
            // The position and the span count points of the raw series or of its differences,
            // whichever this test reads, since the tests of one drawn tree may mix the two.
            tests_.push_back(
                {t, heap[n], nullptr, &test, 0, 0,
                 test.differences ? Representation::kDifferences : Representation::kRaw, test.start,
                 static_cast<int>(std::min<long long>(span, INT32_MAX))});
            figures.tests++;
            // The flag counts as 0 or 1, so this is the number of tests on differences, and the
            // raw ones are what remains of tests.
            figures.differences += test.differences;
            figures.depth = std::max(figures.depth, depth[n] + 1);
        }
        for (size_t i = 0; i < series_.size(); i++) {
            // The series is handed over in both views, raw and differences, because each test on
            // the way may ask for either.
            const std::vector<int> way =
                tree.Route(SeriesViews{&series_[i], &seen[i].In(Representation::kDifferences)});
            if (way.size() < 2) continue;
            Test& test = tests_[at[way[way.size() - 2]]];
            test.decided++;
            // The label is that of the leaf at the end of the way, turned into a class id as
            // truth_ holds them.
            test.right += ClassIdOf(forest_.Classes(), nodes[way.back()].label) == truth_[i];
        }
        return figures;
    }

    void Head(double* y) {
        const std::string title = forest_.Command();
        // The command wrapped at blanks, at most the width.
        const size_t per_line = static_cast<size_t>(kWidth / (0.6 * 15));
        std::string line;
        for (const std::string& word : Words(title)) {
            // The 1 is the blank before the word. A word longer than a whole line is not cut; it
            // gets a line to itself, and the test for an empty line keeps a blank one from being
            // written before it.
            if (!line.empty() && line.size() + 1 + word.size() > per_line) {
                *y += 19;
                body_ += TextAt(kMargin, *y, line,
                                "class=\"title\" font-size=\"15\" font-weight=\"bold\"");
                line.clear();
            }
            line += (line.empty() ? "" : " ") + word;
        }
        *y += 19;
        // The loop writes a line only when the next word overflows it, so the last line is still
        // waiting here.
        body_ += TextAt(kMargin, *y, line, "class=\"title\" font-size=\"15\" font-weight=\"bold\"");
        const int trees = static_cast<int>(forest_.Trees().size());
        // The raw trees are what is left after the others: of 10 trees with 3 on differences and 2
        // dilated, 5 remain. The drawn trees are taken off when kinds is put together.
        int raw = trees - differences_;
        std::string dilated;
        for (const auto& d : dilated_) {
            raw -= d.second;
            dilated += ", " + std::to_string(d.second) + " " + RepresentationName(d.first);
        }
        std::string classes;
        for (const std::string& n : names_)
            classes += (classes.empty() ? "" : ", ") + n;
        std::string kinds = std::to_string(raw - drawn_) + " raw, " + std::to_string(differences_) +
                            " differences" + dilated;
        if (drawn_ > 0) {
            // A drawn tree's tests see raw series or their differences, each its own.
            int tests = 0, on_differences = 0;
            for (const TreeFigures& f : trees_)
                tests += f.tests, on_differences += f.differences;
            // When all the trees are drawn, the counts by representation would say nothing and are
            // left out. Otherwise the drawn trees follow them, with their tests split into raw and
            // differences.
            kinds = (drawn_ == trees ? "" : kinds + ", ") + std::to_string(drawn_) + " drawn (" +
                    std::to_string(tests) + (tests == 1 ? " test: " : " tests: ") +
                    std::to_string(tests - on_differences) + " raw, " +
                    std::to_string(on_differences) + " differences)";
        }
        *y += 24;
        body_ += "<g class=\"figures\">\n";
        body_ += TextAt(kMargin, *y,
                        std::to_string(trees) + (trees == 1 ? " tree: " : " trees: ") + kinds +
                            " · " + std::to_string(names_.size()) + " classes: " + classes +
                            " · seed " + std::to_string(forest_.Seed()));
        *y += 18;
        body_ += TextAt(kMargin, *y,
                        "out-of-bag accuracy " + EstimateText(oob_) + " over " + train_name_ +
                            " (each series judged by the trees that did not draw it)",
                        "class=\"oob\" font-weight=\"bold\"");
        body_ += "</g>\n";
        *y += 16;
    }

    void Tiles(double* y) {
        constexpr double kTileWidth = 118, kTileHeight = 48, kTileGap = 6;
        constexpr int kMostTiles = 200;  // trees beyond are counted, not drawn
        *y += 18;
        body_ += TextAt(kMargin, *y, "The trees", "font-size=\"13\" font-weight=\"bold\"");
        // Each square of the legend starts 9 units above the baseline and is 10 high, so it sits
        // level with the words beside it.
        body_ += Rect(kMargin + 100, *y - 9, 10, 10, std::string("fill=\"") + kRawColour + "\"");
        body_ += TextAt(kMargin + 114, *y, "raw", "font-size=\"11\"");
        body_ +=
            Rect(kMargin + 150, *y - 9, 10, 10, std::string("fill=\"") + kDifferencesColour + "\"");
        body_ += TextAt(kMargin + 164, *y, "differences (x[t+1] - x[t])", "font-size=\"11\"");
        // The entry appears only when a tree uses a dilation, so the legend names no colour that
        // is missing from the tiles.
        if (!dilated_.empty()) {
            body_ +=
                Rect(kMargin + 360, *y - 9, 10, 10, std::string("fill=\"") + kDilatedColour + "\"");
            body_ += TextAt(kMargin + 374, *y, "dilated (x[p + d j], dilation d, phase p)",
                            "font-size=\"11\"");
        }
        if (drawn_ > 0) {
            // The entry for drawn trees moves right to 660 when the dilated one already takes the
            // place at 360.
            const double x = kMargin + (dilated_.empty() ? 360 : 660);
            body_ += Rect(x, *y - 9, 10, 10, std::string("fill=\"") + kDrawnColour + "\"");
            body_ += TextAt(x + 14, *y, "drawn (random dilated shapelets)", "font-size=\"11\"");
        }
        *y += 8;
        // The last tile of a row needs no gap after it, so one gap is added to the width first:
        // 1006 / 124 gives 8 tiles, which take 986 units.
        const int per_row = static_cast<int>((kWidth + kTileGap) / (kTileWidth + kTileGap));
        const int shown = std::min<int>(kMostTiles, static_cast<int>(trees_.size()));
        body_ += "<g class=\"trees\">\n";
        for (int t = 0; t < shown; t++) {
            const ForestTree& tree = forest_.Trees()[t];
            // Tiles fill the rows from the left: with 8 to a row, tree 10 stands in the third
            // column of the second row.
            const double x = kMargin + (t % per_row) * (kTileWidth + kTileGap);
            const double top = *y + (t / per_row) * (kTileHeight + kTileGap);
            const TreeFigures& f = trees_[t];
            const bool drawn = tree.search == Search::kDrawn;
            const std::string rep = drawn ? "drawn" : RepresentationName(tree.representation);
            const char* colour = drawn ? kDrawnColour : ColourOf(tree.representation);
            // Only a drawn tree mixes representations among its tests, so only its tooltip gives
            // the split.
            const std::string split = drawn ? " (" + std::to_string(f.tests - f.differences) +
                                                  " raw, " + std::to_string(f.differences) +
                                                  " differences)"
                                            : "";
            // Viewers commonly show an SVG title as a tooltip, so the full estimate and the split
            // stand here while the tile keeps to the short form.
            body_ += "<g class=\"tree\"><title>tree " + std::to_string(t) + ": " + rep + ", " +
                     std::to_string(f.tests) + " tests" + split + ", depth " +
                     std::to_string(f.depth) + ", out-of-bag accuracy " + EstimateText(f.oob) +
                     "</title>\n";
            body_ += Rect(x, top, kTileWidth, kTileHeight,
                          std::string("fill=\"#ffffff\" stroke=\"") + colour +
                              "\" stroke-width=\"2\" rx=\"4\"");
            body_ += Rect(x, top, 6, kTileHeight, std::string("fill=\"") + colour + "\"");
            // A tree may have no series to be judged by, and then a dash stands in place of a
            // division by zero.
            const std::string oob =
                f.oob.counted == 0
                    ? "oob -"
                    : "oob " + Decimals(static_cast<double>(f.oob.correct) / f.oob.counted, 2);
            body_ += TextAt(x + 11, top + 14, "tree " + std::to_string(t),
                            "font-size=\"11\" font-weight=\"bold\"");
            if (drawn) {
                // Beside "drawn", clear of a number of three digits and more.
                body_ += TextAt(x + 11, top + 28, rep + " · " + oob,
                                "font-size=\"10\" fill=\"#333333\"");
            } else {
                body_ += TextAt(x + kTileWidth - 5, top + 14, oob,
                                "font-size=\"10\" fill=\"#333333\" text-anchor=\"end\"");
                body_ += TextAt(x + 11, top + 28, rep, "font-size=\"10\" fill=\"#333333\"");
            }
            body_ += TextAt(x + 11, top + 41,
                            std::to_string(f.tests) + (f.tests == 1 ? " test" : " tests") +
                                " · depth " + std::to_string(f.depth),
                            "font-size=\"10\" fill=\"#333333\"");
            body_ += "</g>\n";
        }
        body_ += "</g>\n";
        // Rounded up, so a row that is partly filled takes its full height: 10 tiles make 2 rows,
        // and no tiles make none.
        const int rows = (shown + per_row - 1) / per_row;
        *y += rows * (kTileHeight + kTileGap);
        // With 250 trees the line reads "trees 200 to 249 are not drawn". The header still counts
        // them, as does everything in the charts.
        if (shown < static_cast<int>(trees_.size())) {
            *y += 12;
            body_ += TextAt(kMargin, *y,
                            "trees " + std::to_string(shown) + " to " +
                                std::to_string(trees_.size() - 1) + " are not drawn",
                            "font-size=\"11\" fill=\"#444444\"");
        }
        *y += 10;
    }

    // The histogram of the tests' lengths, stacked by representation, and
    // beside it a strip per representation: how many tests cover each point.
    void Charts(double* y) {
        constexpr double kChartWidth = 460, kChartHeight = 110, kStripHeight = 22;
        constexpr int kMostBins = 40;
        *y += 20;
        // The right chart ends flush with the content and starts at 560, which leaves 80 units
        // between it and the histogram, ending at 480.
        const double right = kMargin + kWidth - kChartWidth;
        // A drawn test is binned by its span: the points of the series its
        // window covers.
        bool spans = false;
        // A single drawn test changes the wording for the whole chart. The searched tests still
        // fit under it, as the span of points without gaps is just their length.
        for (const Test& t : tests_)
            spans = spans || t.drawn != nullptr;
        const std::string length = spans ? "span" : "length";
        body_ += TextAt(kMargin, *y,
                        spans ? "Shapelet spans ((l - 1) d + 1 points; tests per span)"
                              : "Shapelet lengths (tests per length)",
                        "font-size=\"13\" font-weight=\"bold\"");
        body_ += TextAt(right, *y, "Shapelet positions (tests covering each point)",
                        "font-size=\"13\" font-weight=\"bold\"");
        const double top = *y + 12;
        body_ += "<g class=\"lengths\">\n";
        if (tests_.empty()) {
            body_ += TextAt(kMargin, top + 20, "no tree has a test", "font-size=\"11\"");
        } else {
            int lo = tests_[0].length, hi = lo;
            for (const Test& t : tests_)
                lo = std::min(lo, t.length), hi = std::max(hi, t.length);
            // Both divisions round up, so there are at most 40 bins and they reach hi. Lengths 10
            // to 109 are 100 values: bins of 3, and 34 of them. A single length gives one bin of
            // width 1.
            const int span = hi - lo + 1;
            const int bin = (span + kMostBins - 1) / kMostBins;
            const int bins = (span + bin - 1) / bin;
            std::vector<int> raw(bins, 0), diff(bins, 0), dilated(bins, 0);
            for (const Test& t : tests_) {
                // The representation picks the vector and the distance from the shortest length
                // picks the bin: with lo 10 and bins of 3, length 109 falls in 99 / 3 = 33, the
                // last of 34.
                const Representation& r = t.representation;
                (IsDilated(r)                        ? dilated
                 : r == Representation::kDifferences ? diff
                                                     : raw)[(t.length - lo) / bin]++;
            }
            int most = 1;
            // The scale follows the tallest stack, not the tallest single colour, so a stack of
            // all three stays within the chart.
            for (int b = 0; b < bins; b++)
                most = std::max(most, raw[b] + diff[b] + dilated[b]);
            const double w = kChartWidth / bins;
            for (int b = 0; b < bins; b++) {
                const double x = kMargin + b * w;
                const double hr = kChartHeight * raw[b] / most, hd = kChartHeight * diff[b] / most;
                // The last bin is cut at hi so that its title names no length beyond the longest:
                // in the example above it reads "length 109" and not "109 to 111".
                const int first = lo + b * bin, last = std::min(hi, first + bin - 1);
                const std::string lengths = first == last ? length + " " + std::to_string(first)
                                                          : length + "s " + std::to_string(first) +
                                                                " to " + std::to_string(last);
                body_ += "<g><title>" + lengths + ": " + std::to_string(raw[b]) + " raw, " +
                         std::to_string(diff[b]) + " differences" +
                         (dilated_.empty() ? "" : ", " + std::to_string(dilated[b]) + " dilated") +
                         "</title>\n";
                if (raw[b] > 0) {
                    // In SVG y grows downwards, so a bar starts at the base line less its height.
                    // Half a unit on each side leaves a gap between neighbours.
                    body_ += Rect(x + 0.5, top + kChartHeight - hr, std::max(1.0, w - 1), hr,
                                  std::string("fill=\"") + kRawColour + "\"");
                }
                if (diff[b] > 0) {
                    // The stack goes up from raw through differences to dilated, each bar starting
                    // where the heights below it end.
                    body_ += Rect(x + 0.5, top + kChartHeight - hr - hd, std::max(1.0, w - 1), hd,
                                  std::string("fill=\"") + kDifferencesColour + "\"");
                }
                if (dilated[b] > 0) {
                    const double hl = kChartHeight * dilated[b] / most;
                    body_ += Rect(x + 0.5, top + kChartHeight - hr - hd - hl, std::max(1.0, w - 1),
                                  hl, std::string("fill=\"") + kDilatedColour + "\"");
                }
                body_ += "</g>\n";
            }
            body_ += "<path d=\"M" + SvgNumber(kMargin) + " " + SvgNumber(top + kChartHeight) +
                     "h" + SvgNumber(kChartWidth) + "\" stroke=\"#444444\"/>\n";
            body_ += TextAt(kMargin, top + kChartHeight + 14, std::to_string(lo),
                            "font-size=\"10\" fill=\"#666666\"");
            body_ += TextAt(kMargin + kChartWidth, top + kChartHeight + 14, std::to_string(hi),
                            "font-size=\"10\" fill=\"#666666\" text-anchor=\"end\"");
            body_ += TextAt(kMargin + kChartWidth / 2, top + kChartHeight + 14, length,
                            "font-size=\"10\" fill=\"#666666\" text-anchor=\"middle\"");
            // The number beside the top of the chart is the count of the tallest stack, the scale
            // by which the others are read.
            body_ += TextAt(kMargin - 4, top + 8, std::to_string(most),
                            "font-size=\"10\" fill=\"#666666\" text-anchor=\"end\"");
        }
        body_ += "</g>\n<g class=\"positions\">\n";
        double strip_y = top + 6;
        // Raw and differences always, then each dilated representation the
        // trees use; a test's position counts the points of its own.
        std::vector<Representation> strips = {Representation::kRaw, Representation::kDifferences};
        for (const auto& d : dilated_)
            strips.push_back(d.first);
        for (const Representation& r : strips) {
            // The strip is as long as the longest series is in this representation, which need not
            // be its raw length.
            const int points =
                static_cast<int>(LengthIn(r, static_cast<size_t>(std::max(longest_, 0))));
            std::vector<int> cover(static_cast<size_t>(points), 0);
            for (const Test& t : tests_) {
                if (t.representation != r) continue;
                // The end is exclusive and cut to the strip, and it is summed in 64 bits because a
                // capped span plus a position could overflow an int. A test at 5 of length 3
                // covers points 5, 6 and 7.
                const long long end =
                    std::min<long long>(static_cast<long long>(t.position) + t.length, points);
                for (long long p = std::max(t.position, 0); p < end; p++)
                    cover[p]++;
            }
            // An empty vector has no greatest element to read, so it gives 0, and then the loop
            // over the cells does not run and nothing is divided by zero.
            const int most = cover.empty() ? 0 : *std::max_element(cover.begin(), cover.end());
            if (IsDilated(r)) {
                // Two lines, to fit beside the strip.
                body_ += TextAt(right, strip_y + 9, "dilation" + std::to_string(r.dilation),
                                "font-size=\"10\"");
                body_ += TextAt(right, strip_y + 20, "phase" + std::to_string(r.phase),
                                "font-size=\"10\"");
            } else {
                body_ += TextAt(right, strip_y + 15, RepresentationName(r), "font-size=\"11\"");
            }
            // The first 90 units hold the strip's name, which leaves 370 for the points.
            const double left = right + 90, w = kChartWidth - 90;
            body_ += Rect(left, strip_y, w, kStripHeight, "fill=\"#f4f4f4\" stroke=\"#bbbbbb\"");
            // One cell per pixel column at most: the most of the points it
            // covers.
            const int cells = std::min(points, static_cast<int>(w));
            for (int c = 0; c < cells && most > 0; c++) {
                // Neighbouring cells share their bounds, so each point falls in exactly one: 1000
                // points in 370 cells give the first cell points 0 and 1, the second 2 to 4. As
                // there are no more cells than points, no cell is empty. The product needs 64
                // bits.
                const int from = static_cast<int>(static_cast<long long>(c) * points / cells);
                const int to = static_cast<int>(static_cast<long long>(c + 1) * points / cells);
                int m = 0;
                for (int p = from; p < to; p++)
                    m = std::max(m, cover[p]);
                // Where no test looks, the grey ground of the strip shows through.
                if (m == 0) continue;
                // The opacity starts at 0.1, so that even one test among many remains visible; 3
                // tests where the most is 6 give 0.55. Each strip is scaled by its own most, so
                // shades do not compare between strips, and the figure below it gives the scale.
                body_ += Rect(left + c * w / cells, strip_y, w / cells, kStripHeight,
                              std::string("fill=\"") + ColourOf(r) + "\" fill-opacity=\"" +
                                  Decimals(0.1 + 0.9 * m / most, 2) + "\"");
            }
            body_ += TextAt(left + w, strip_y + kStripHeight + 12,
                            std::to_string(points) + " points · most " + std::to_string(most),
                            "font-size=\"10\" fill=\"#666666\" text-anchor=\"end\"");
            body_ +=
                TextAt(left, strip_y + kStripHeight + 12, "0", "font-size=\"10\" fill=\"#666666\"");
            // A strip and the line of figures under it take 48 units. The band then ends below the
            // lower of the histogram and the last strip, however many dilations there are.
            strip_y += kStripHeight + 26;
        }
        body_ += "</g>\n";
        *y = std::max(top + kChartHeight + 20, strip_y) + 6;
    }

    void TopTests(double* y) {
        constexpr double kRowHeight = 44, kSparkWidth = 140, kSparkHeight = 32;
        // Pointers are enough for sorting, as tests_ no longer changes once Measure is done.
        std::vector<const Test*> order;
        for (const Test& t : tests_)
            order.push_back(&t);
        // Tests that decide equally many series keep the order in which they were found, tree by
        // tree. An unstable sort could order them differently between libraries and so change the
        // bytes.
        std::stable_sort(order.begin(), order.end(),
                         [](const Test* a, const Test* b) { return a->decided > b->decided; });
        if (order.size() > static_cast<size_t>(kTopTests)) order.resize(kTopTests);
        *y += 20;
        body_ += TextAt(kMargin, *y,
                        "The tests that decide the most training series (the last test on a "
                        "series' way through its tree)",
                        "font-size=\"13\" font-weight=\"bold\"");
        *y += 8;
        body_ += "<g class=\"top-tests\">\n";
        if (order.empty()) {
            *y += 16;
            body_ += TextAt(kMargin, *y, "no tree has a test", "font-size=\"11\"");
        }
        // With a single channel its number would tell nothing, so it is named only when there are
        // more.
        const bool channels = forest_.ChannelCount() > 1;
        for (size_t k = 0; k < order.size(); k++) {
            const Test& t = *order[k];
            const ForestTree& tree = forest_.Trees()[t.tree];
            const double top = *y + k * kRowHeight;
            body_ += "<g class=\"top-test\">\n";
            body_ += Rect(kMargin, top + 4, kSparkWidth, kSparkHeight,
                          "fill=\"#f8f8f8\" stroke=\"#dddddd\"");
            // DrawnRow writes the rest of the row and also closes the group opened above, which is
            // why the loop goes on at once.
            if (t.drawn != nullptr) {
                DrawnRow(t, k, top, kSparkWidth, kSparkHeight);
                continue;
            }
            // The line is inset by 2 units on each side of its frame, 136 by 28 within 140 by 32.
            body_ +=
                SvgSeriesLine(t.row->ts, kMargin + 2, top + 6, kSparkWidth - 4, kSparkHeight - 4,
                              std::string("stroke=\"") + ColourOf(tree.representation) +
                                  "\" stroke-width=\"1.5\"");
            const double x = kMargin + kSparkWidth + 12;
            // The rank counts from 1, but the tree keeps its number from 0, as on its tile.
            std::string what = "#" + std::to_string(k + 1) + "  tree " + std::to_string(t.tree) +
                               " node " + std::to_string(t.node) + " (" +
                               RepresentationName(tree.representation) + ")";
            body_ += TextAt(x, top + 17, what, "class=\"test\" font-weight=\"bold\"");
            std::string detail =
                "length " + std::to_string(t.row->len) + " at " + std::to_string(t.row->pos);
            if (channels) detail += " · channel " + std::to_string(t.row->channel);
            // The threshold changes its format at a million as in DrawnQuestion, so rows of both
            // kinds read alike.
            detail += " · threshold " +
                      Decimals(t.row->dist_th, 4, std::fabs(t.row->dist_th) >= 1e6) +
                      " · decides " + std::to_string(t.decided) + " series, " +
                      std::to_string(t.right) + " labelled right";
            body_ += TextAt(x, top + 33, detail, "font-size=\"11\" fill=\"#333333\"");
            body_ += "</g>\n";
        }
        body_ += "</g>\n";
        *y += order.size() * kRowHeight;
    }

    // The rest of the row of drawn test t, the k-th listed, from top: the
    // window it was drawn from on its source, its points d apart marked,
    // and the test in words.
    void DrawnRow(const Test& t, size_t k, double top, double spark_width, double spark_height) {
        const DrawnTest& test = *t.drawn;
        // The colour tells what this test looks at, raw or differences. The colour for drawn trees
        // is kept for their tiles.
        const char* colour = ColourOf(t.representation);
        // It stays empty when the source, the channel or the points are not among the training
        // series. The frame is then left blank, but the words of the row are still written.
        std::vector<double> window;  // the source's points from the start, the span of them
        if (test.source >= 0 && static_cast<size_t>(test.source) < series_.size()) {
            const SeriesChannels& source = series_[test.source];
            // The differences are held in an object of their own so that the reference below can
            // name either them or the source without copying the series.
            const SeriesChannels measured =
                test.differences ? ChannelDifferences(source) : SeriesChannels();
            const SeriesChannels& from = test.differences ? measured : source;
            if (test.channel >= 0 && static_cast<size_t>(test.channel) < from.size()) {
                const std::vector<double>& x = from[test.channel];
                // The window must lie wholly within the channel; one that runs over the end is not
                // drawn in part. The sum is made in 64 bits, as a span may be as large as an int
                // can hold.
                const long long end = static_cast<long long>(test.start) + t.length;
                if (test.start >= 0 && end > test.start &&
                    end <= static_cast<long long>(x.size())) {
                    window.assign(x.begin() + test.start, x.begin() + end);
                }
            }
        }
        const double left = kMargin + 2, high = top + 6, w = spark_width - 4, h = spark_height - 4;
        if (!window.empty()) {
            // The grey line runs through all points of the span, the coloured one drawn over it
            // joins only those the test compares.
            body_ +=
                SvgSeriesLine(window, left, high, w, h, "stroke=\"#aaaaaa\" stroke-width=\"1\"");
            const double lo = *std::min_element(window.begin(), window.end());
            const double hi = *std::max_element(window.begin(), window.end());
            std::string d, dots;
            for (size_t j = 0; j < test.shapelet.size(); j++) {
                // With a dilation of 4 the marked points are 0, 4, 8 and so on, counted from the
                // start of the window.
                const size_t i = j * static_cast<size_t>(test.dilation);
                if (i >= window.size()) break;
                // Each point stands in the middle of its slot, the width being shared equally: of
                // 33 points on 136 units, the first lies about 2.06 from the left.
                const double px = left + (static_cast<double>(i) + 0.5) * w / window.size();
                // The greatest value lies at the top of the frame and the least at the bottom. A
                // flat window has no range to divide by and is drawn at half height.
                const double py =
                    hi > lo ? high + h - (window[i] - lo) / (hi - lo) * h : high + h / 2;
                d += (j == 0 ? "M" : " L") + SvgNumber(px) + " " + SvgNumber(py);
                dots +=
                    "<circle cx=\"" + SvgNumber(px) + "\" cy=\"" + SvgNumber(py) + "\" r=\"1.6\"/>";
            }
            body_ += "<path d=\"" + d + "\" fill=\"none\" stroke=\"" + colour +
                     "\" stroke-width=\"1.3\"/>\n<g fill=\"" + colour + "\">" + dots + "</g>\n";
        }
        const double x = kMargin + spark_width + 12;
        // Heap numbers double with each level, so a node far enough down has none that fits in 64
        // bits; a number that is not positive stands for this.
        const std::string node =
            t.node > 0 ? "node " + std::to_string(t.node) : "a node too deep to number";
        body_ += TextAt(x, top + 17,
                        "#" + std::to_string(k + 1) + "  tree " + std::to_string(t.tree) + " " +
                            node + " (drawn, " + RepresentationName(t.representation) + ")",
                        "class=\"test\" font-weight=\"bold\"");
        // The source counts from 0 and the line of the training file from 1. It is widened before
        // the addition so that the greatest int does not overflow.
        std::string detail = DrawnShape(test) + " at " + std::to_string(test.start) + " of line " +
                             std::to_string(static_cast<long long>(test.source) + 1);
        if (forest_.ChannelCount() > 1) detail += " · channel " + std::to_string(test.channel);
        detail += " · " + DrawnQuestion(test) + " · decides " + std::to_string(t.decided) +
                  " series, " + std::to_string(t.right) + " labelled right";
        body_ += TextAt(x, top + 33, detail, "font-size=\"11\" fill=\"#333333\"");
        body_ += "</g>\n";
    }

    const Forest& forest_;
    const std::vector<TreePlan>& plans_;
    // Unlike the forest and the plans this is a copy, so the caller's string need not outlive the
    // object.
    const std::string train_name_;
    std::vector<std::string> names_;
    // Parallel to series_: the class id of each training series, in the same order.
    std::vector<int> truth_;
    std::vector<SeriesChannels> series_;  // the training series the trees drew from
    int longest_ = 0;
    // In the order of the trees, and each tree's tests together. The stable sort of the top tests
    // relies on this order for ties.
    std::vector<Test> tests_;
    std::vector<TreeFigures> trees_;
    // Counts trees whose own representation is differences; the tests on differences within drawn
    // trees are counted in their TreeFigures.
    int differences_ = 0;
    int drawn_ = 0;
    // The dilated representations of the trees, in order of first use, and
    // their trees.
    std::vector<std::pair<Representation, int>> dilated_;
    OutOfBag oob_;
    std::string body_;
};

}  // namespace

// The summary lives only for this expression, so its references to the arguments stay valid
// throughout. A mismatch between the forest, the plans, the names and the series throws from the
// constructor, before anything is drawn.
std::string RenderForestPicture(const Forest& forest, const std::vector<TreePlan>& plans,
                                const std::vector<int>& labels,
                                const std::vector<SeriesChannels>& series,
                                const std::string& train_name,
                                const std::vector<std::string>& names) {
    return Summary(forest, plans, labels, series, train_name, names).Draw();
}

}  // namespace kestrane
