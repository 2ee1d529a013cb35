// The forest: the plan of every tree from the forest seed, the trees grown by
// the trainer's own code on their resamples, the vote, the forest file and
// the out-of-bag estimate.
#include "model/forest.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "core/memory.h"
#include "util/splitmix.h"
#include "util/text.h"

namespace kestrane {

namespace {

// The code of the errors of the forest's own checks.
constexpr int kForestError = 41;

// Being marked as never returning, it lets the checks below call it in place of a return. Checks
// with an error code of their own use RaiseError or throw Error directly instead.
[[noreturn]] void Refuse(const std::string& text) {
    throw Error(kForestError, text);
}

bool InOptionRange(int v) {
    return v >= 1 && v <= kMaxForestOption;
}

}  // namespace

// The lengths come from the plan, not from the options, so the command shows the range this tree
// searches after its representation and offset were applied. The longest length stands before the
// shortest.
std::vector<std::string> TreeCommand(const ForestOptions& options, const TreePlan& plan) {
    return {"kestrane-forest-tree",
            std::to_string(plan.index),
            RepresentationName(plan.representation),
            std::to_string(options.num_class),
            std::to_string(options.num_instance),
            std::to_string(plan.max_len),
            std::to_string(plan.min_len),
            std::to_string(options.step),
            std::to_string(options.rounds),
            std::to_string(options.top_k)};
}

const char* SearchName(Search search) {
    return search == Search::kDrawn ? "drawn" : "searched";
}

int DefaultTrees(Search search) {
    return search == Search::kDrawn ? 200 : 50;
}

// Raw and differences must carry dilation 1 and phase 0, so that a representation has one form and
// comparing two of them is enough to find a match. A phase below the dilation does the same for
// dilations: with dilation 4, phase 4 would be phase 0 without its first point.
bool ValidRepresentation(const Representation& r) {
    switch (r.kind) {
        case Representation::Kind::kRaw:
        case Representation::Kind::kDifferences:
            return r.dilation == 1 && r.phase == 0;
        case Representation::Kind::kDilation:
            return r.dilation >= 2 && r.dilation <= kMaxDilation && r.phase >= 0 &&
                   r.phase < r.dilation;
    }
    return false;
}

std::string RepresentationName(const Representation& r) {
    switch (r.kind) {
        case Representation::Kind::kRaw:
            return "raw";
        case Representation::Kind::kDifferences:
            return "differences";
        case Representation::Kind::kDilation:
            break;
    }
    // ParseRepresentation reads this spelling back, as in "dilation3-phase2", so the forest file
    // depends on the two staying in step.
    return "dilation" + std::to_string(r.dilation) + "-phase" + std::to_string(r.phase);
}

namespace {

// The whole number of text[*at ...] up to the first non-digit, with no
// leading zero (but 0 itself) and at most kMaxDilation; false otherwise.
bool Decimal(const std::string& text, size_t* at, int* out) {
    // The position moves past the digits even when the number is then refused; the caller gives up
    // at that point and does not use it.
    const size_t begin = *at;
    long long v = 0;
    // The test on v stops the loop once the limit is passed, so a long run of digits cannot
    // overflow the sum.
    while (*at < text.size() && text[*at] >= '0' && text[*at] <= '9' && v <= kMaxDilation)
        v = v * 10 + (text[(*at)++] - '0');
    const size_t digits = *at - begin;
    // No digits, a leading zero as in "07", and a value over the limit are all refused. A number
    // therefore has one spelling, and a name that is accepted is the one RepresentationName
    // writes.
    if (digits == 0 || (digits > 1 && text[begin] == '0') || v > kMaxDilation) return false;
    *out = static_cast<int>(v);
    return true;
}

}  // namespace

// The output is written only once the whole name has been accepted, so a caller keeps its old
// value on failure.
bool ParseRepresentation(const std::string& name, Representation* representation) {
    if (name == "raw" || name == "differences") {
        *representation = name == "raw" ? Representation::kRaw : Representation::kDifferences;
        return true;
    }
    const std::string dilation = "dilation", phase = "-phase";
    if (name.compare(0, dilation.size(), dilation) != 0) return false;
    size_t at = dilation.size();
    int d = 0, p = 0;
    if (!Decimal(name, &at, &d) || name.compare(at, phase.size(), phase) != 0) return false;
    at += phase.size();
    // Ending exactly at the end of the name refuses trailing text, such as "dilation3-phase1x".
    if (!Decimal(name, &at, &p) || at != name.size()) return false;
    const Representation r = Representation::Dilated(d, p);
    // Decimal bounds the two numbers separately; this check relates them, refusing
    // "dilation3-phase3" and "dilation1-phase0".
    if (!ValidRepresentation(r)) return false;
    *representation = r;
    return true;
}

// Items are gathered in a local list and moved out at the end, so one bad item leaves the caller's
// list as it was. Repeats are kept, and they give a representation a larger share of the trees in
// TreeRepresentation.
bool ParseRepresentations(const std::string& list, std::vector<Representation>* representations) {
    std::vector<Representation> out;
    for (const std::string& item : CommaItems(list)) {
        Representation r;
        if (!ParseRepresentation(item, &r)) return false;
        out.push_back(r);
    }
    *representations = std::move(out);
    return true;
}

bool ParseLengths(const std::string& list, std::vector<int>* lengths) {
    std::vector<int> out;
    for (const std::string& item : CommaItems(list)) {
        long long v = 0;
        // The bounds are those CheckForestOptions applies to lengths, so a list accepted here also
        // passes there.
        if (!ParseWholeNumber(item, 2, kMaxDrawnLength, &v)) return false;
        out.push_back(static_cast<int>(v));
    }
    *lengths = std::move(out);
    return true;
}

// The pairs stand in the order of first appearance: raw, differences, raw gives (raw, 2),
// (differences, 1).
std::vector<std::pair<Representation, int>> CountRepresentations(
    const std::vector<Representation>& list) {
    std::vector<std::pair<Representation, int>> counts;
    for (const Representation& r : list) {
        auto it =
            std::find_if(counts.begin(), counts.end(),
                         [&](const std::pair<Representation, int>& c) { return c.first == r; });
        // The iterator is taken anew from insert, because growing the vector can invalidate the
        // one find_if returned.
        if (it == counts.end()) it = counts.insert(counts.end(), {r, 0});
        it->second++;
    }
    return counts;
}

// This has to agree with the number of points InRepresentation produces, since lengths are planned
// and memory reserved from it without converting a series.
size_t LengthIn(const Representation& r, size_t points) {
    switch (r.kind) {
        case Representation::Kind::kRaw:
            return points;
        case Representation::Kind::kDifferences:
            // An empty series is tested first, as points is unsigned and 0 - 1 would wrap round to
            // a huge length.
            return points > 0 ? points - 1 : 0;
        case Representation::Kind::kDilation:
            break;
    }
    const size_t d = static_cast<size_t>(r.dilation), p = static_cast<size_t>(r.phase);
    // The division rounds up, counting a last step that is not full. With 10 points, dilation 3
    // and phase 1 it gives (10 - 1 + 2) / 3 = 3, the points 1, 4 and 7. A phase at or past the end
    // gives 0 and avoids an unsigned wrap.
    return points > p ? (points - p + d - 1) / d : 0;
}

std::vector<double> InRepresentation(const std::vector<double>& series,
                                     const Representation& representation) {
    if (representation.kind == Representation::Kind::kRaw) return series;
    std::vector<double> out;
    out.reserve(LengthIn(representation, series.size()));
    if (representation.kind == Representation::Kind::kDifferences) {
        // The loop starts at the second point, so a series of one point or none gives an empty
        // result.
        for (size_t t = 1; t < series.size(); t++)
            out.push_back(series[t] - series[t - 1]);
        return out;
    }
    const size_t d = static_cast<size_t>(representation.dilation);
    for (size_t t = static_cast<size_t>(representation.phase); t < series.size(); t += d)
        out.push_back(series[t]);
    return out;
}

SeriesChannels InRepresentation(const SeriesChannels& series,
                                const Representation& representation) {
    if (representation.kind == Representation::Kind::kRaw) return series;
    SeriesChannels out;
    for (const std::vector<double>& channel : series)
        out.push_back(InRepresentation(channel, representation));
    return out;
}

// Raw is answered with the series itself, without a copy. Another representation is converted at
// its first request and found again by a linear search through those made before.
const SeriesChannels& SeenSeries::In(const Representation& representation) {
    if (representation.kind == Representation::Kind::kRaw) return series_;
    for (const auto& made : made_) {
        if (made.first == representation) return made.second;
    }
    made_.emplace_back(representation, InRepresentation(series_, representation));
    return made_.back().second;
}

std::string ForestOptionText(const std::string& name) {
    if (name == "--representations") {
        return "Error!! --representations must be a comma-separated list of raw, differences "
               "and dilationD-phaseP (D from 2 to " +
               std::to_string(kMaxDilation) + ", P from 0 to D - 1).\n";
    }
    if (name == "--differences") return "Error!! --differences must be a number from 0 to 1.\n";
    if (name == "--lengths") {
        return "Error!! --lengths must be a comma-separated list of whole numbers from 2 to " +
               std::to_string(kMaxDrawnLength) + ".\n";
    }
    if (name == "--search") return "Error!! --search must be drawn or searched.\n";
    if (name == "--channels") {
        return "Error!! --channels must be a number above 0 and at most 1.\n";
    }
    // The remaining options, --trees, --step, --rounds, --top-k and --candidates, share one range
    // and so one text. A new option with another range needs a branch above.
    return "Error!! " + name + " must be a whole number from 1 to " +
           std::to_string(kMaxForestOption) + ".\n";
}

// PlanTree and GrowForestTree both start with this, so their arithmetic can count on positive
// counts and min_len <= max_len. The first rule broken decides which error is raised.
void CheckForestOptions(const ForestOptions& o) {
    const std::pair<const char*, int> counts[] = {
        {"--trees", o.trees}, {"--step", o.step}, {"--rounds", o.rounds}, {"--top-k", o.top_k}};
    for (const auto& c : counts) {
        if (!InOptionRange(c.second)) Refuse(ForestOptionText(c.first));
    }
    // Written as the negation of the accepted range so that NaN, for which both comparisons are
    // false, is refused as well. The channel share below is tested the same way.
    if (!(o.differences >= 0 && o.differences <= 1)) Refuse(ForestOptionText("--differences"));
    for (const Representation& r : o.representations) {
        if (!ValidRepresentation(r)) Refuse(ForestOptionText("--representations"));
    }
    if (!(o.channel_share > 0 && o.channel_share <= 1)) Refuse(ForestOptionText("--channels"));
    if (!InOptionRange(o.candidates)) Refuse(ForestOptionText("--candidates"));
    if (o.lengths.empty()) Refuse(ForestOptionText("--lengths"));
    for (int l : o.lengths) {
        if (l < 2 || l > kMaxDrawnLength) Refuse(ForestOptionText("--lengths"));
    }
    if (o.channels < 1) Refuse("Error!! A forest's series have at least one channel.\n");
    if (o.num_class < 1) Refuse("Error!! Number_of_Class must be at least 1.\n");
    if (o.num_instance < 1) RaiseError(ERR_NUM_INSTANCE);
    if (o.min_len < 1) Refuse("Error!! Min_Length must be at least 1.\n");
    if (o.max_len < 1) Refuse("Error!! Max_Length must be at least 1.\n");
    // The two lengths are compared after each has been checked alone, so a length below 1 gets its
    // own message first.
    if (o.max_len < o.min_len) RaiseError(ERR_MAX_BELOW_MIN);
}

// A tree takes differences when the running total index * share passes a whole number, which
// spreads them evenly. With share 0.5, tree 0 goes from 0 to 0.5 and stays raw, while tree 1 goes
// from 0.5 to 1 and takes differences. Share 0 gives none and share 1 gives all.
bool IsDifferencesTree(int index, double share) {
    return std::floor((index + 1.0) * share) > std::floor(index * share);
}

// A list of representations overrides the share of differences and is dealt out in turn: with
// three entries, tree 4 gets entry 1. The number of trees plays no part, so a larger forest keeps
// the representations of its first trees.
Representation TreeRepresentation(int index, const ForestOptions& options) {
    const std::vector<Representation>& list = options.representations;
    if (!list.empty()) return list[static_cast<size_t>(index) % list.size()];
    return IsDifferencesTree(index, options.differences) ? Representation::kDifferences
                                                         : Representation::kRaw;
}

// The longest length is converted as a series of that many points would be: 100 becomes 99 for
// differences, and (100 - 1 + 2) / 3 = 33 for dilation 3 with phase 1.
int TreeMaxLength(const ForestOptions& options, const Representation& representation) {
    if (representation.kind == Representation::Kind::kRaw) return options.max_len;
    const size_t points =
        LengthIn(representation, static_cast<size_t>(std::max(options.max_len, 0)));
    // Raising the result to min_len keeps the range from being empty, and PlanTree needs that for
    // the upper bound of its offset.
    return std::max(static_cast<int>(points), options.min_len);
}

// A plan follows from the forest seed, the index and the options alone, so trees can be planned in
// any order or side by side. The order of the draws below is part of the result: moving one
// changes the draws after it.
TreePlan PlanTree(int forest_seed, int index, const ForestOptions& options) {
    CheckForestOptions(options);
    TreePlan plan;
    plan.index = index;
    // The forest seed fills the high 32 bits and the index the low ones, so different pairs give
    // different keys. The casts through uint32_t keep a negative number from spreading its sign
    // bits into the other half.
    Random keyed((static_cast<uint64_t>(static_cast<uint32_t>(forest_seed)) << 32) |
                 static_cast<uint32_t>(index));
    // The shift by 33 leaves 31 bits, which fit a non-negative int. Forest::Read accepts tree
    // seeds in just that range.
    plan.seed = static_cast<int>(keyed.next() >> 33);
    plan.search = options.search;
    // The offset, sample and channels come from a stream started from the tree's own seed, the
    // number the forest file records.
    Random draws(static_cast<uint64_t>(plan.seed));
    if (options.search == Search::kDrawn) {
        // A drawn tree draws its tests' lengths and representations itself.
        plan.min_len = options.min_len;
        plan.max_len = options.max_len;
    } else {
        plan.representation = TreeRepresentation(index, options);
        plan.max_len = TreeMaxLength(options, plan.representation);
        // The offset stays below the step and within the room between the lengths. With step 5,
        // min_len 10 and a longest length of 12 it is drawn from 0 to 2, so plan.min_len never
        // passes plan.max_len.
        plan.offset = draws.between(0, std::min(options.step - 1, plan.max_len - options.min_len));
        plan.min_len = options.min_len + plan.offset;
    }
    plan.sample.resize(options.num_instance);
    for (int& s : plan.sample)
        s = draws.between(0, options.num_instance - 1);
    // Sorting happens after the draws, so it leaves the random stream alone. Repeats stay in the
    // sample, now side by side.
    std::sort(plan.sample.begin(), plan.sample.end());
    // With one channel or a share of 1 no draw is made and plan.channels stays empty, which stands
    // for all channels. Coming last, the channel draws do not disturb the offset or the sample.
    if (options.channels > 1 && options.channel_share < 1) {
        // The count is rounded to the nearest whole number but is at least 1: a share of 0.5 of 5
        // channels is 2.5 and gives 3, and 0.1 of 3 gives 1.
        const int want =
            std::max(1, static_cast<int>(std::lround(options.channel_share * options.channels)));
        std::vector<int> all(options.channels);
        for (int c = 0; c < options.channels; c++)
            all[c] = c;
        // The first want of a partial shuffle.
        for (int k = 0; k < want; k++)
            std::swap(all[k], all[draws.between(k, options.channels - 1)]);
        // The swaps have put distinct channels in the first places. They are sorted because a
        // drawn tree takes its channels in ascending order.
        plan.channels.assign(all.begin(), all.begin() + want);
        std::sort(plan.channels.begin(), plan.channels.end());
    }
    return plan;
}

// Two values can each be within the limit while their difference is not, so the differences are
// tested apart from the values themselves.
void CheckDifferences(const std::vector<SeriesChannels>& series) {
    for (size_t i = 0; i < series.size(); i++) {
        for (const std::vector<double>& channel : series[i]) {
            for (double d : InRepresentation(channel, Representation::kDifferences)) {
                // The negated comparison also catches a NaN, which would pass a plain test for
                // being too large.
                if (!(std::fabs(d) < kLargestMagnitude)) {
                    throw Error(ERR_BAD_VALUE,
                                "Error!! Train file  has a difference too large at line " +
                                    std::to_string(i + 1) + ".\n",
                                static_cast<long long>(i + 1));
                }
            }
        }
    }
}

// The resample is built as a training set of its own, with a series drawn twice copied twice, and
// then goes through GrowTree like any other. The labels are gathered in the same loop so that they
// stay matched to the copies.
GrownTree GrowForestTree(const std::vector<SeriesChannels>& series, const std::vector<int>& labels,
                         const ForestOptions& options, const TreePlan& plan) {
    CheckForestOptions(options);
    const size_t n = static_cast<size_t>(options.num_instance);
    // Series past num_instance are allowed but not used, because the sample draws its ids below
    // that number.
    if (series.size() < n || labels.size() < n) {
        Refuse("Error!! The forest needs Number_of_Instance labelled series.\n");
    }
    std::vector<SeriesChannels> drawn;
    std::vector<int> drawn_labels;
    drawn.reserve(plan.sample.size());
    for (int i : plan.sample) {
        // The plan is passed in separately from the series, so its ids are checked before they are
        // used as indices.
        if (i < 0 || static_cast<size_t>(i) >= n) Refuse("Error!! A tree draws no such series.\n");
        drawn.push_back(InRepresentation(series[i], plan.representation));
        drawn_labels.push_back(labels[i]);
    }
    RunParams p;
    // The plan's min_len already includes the offset, which must not be added again here.
    p.min_len = plan.min_len;
    p.max_len = plan.max_len;
    p.step = options.step;
    p.R = options.rounds;
    p.top_k = options.top_k;
    p.seed = plan.seed;
    // Each tree is grown with one thread; the parallel work is whole trees growing side by side,
    // as many as TreesTheBudgetHolds allows.
    p.threads = 1;
    p.channels = plan.channels;
    return GrowTree(drawn, drawn_labels, options.num_class, p, TreeCommand(options, plan), true);
}

GrownTree GrowForestTree(const std::vector<std::vector<double>>& series,
                         const std::vector<int>& labels, const ForestOptions& options,
                         const TreePlan& plan) {
    return GrowForestTree(OneChannelEach(series), labels, options, plan);
}

namespace {

// What a drawn tree takes: the differences of the drawn series, the node's
// member lists and the features of a candidate.
size_t DrawnTreeBytes(const std::vector<SeriesChannels>& series, const ForestOptions& options) {
    size_t bytes = 0;
    // The differences hold no more points than the series they come from, so the size of the
    // series bounds them.
    for (const SeriesChannels& s : series)
        bytes += SeriesBytes(s);
    const size_t n = static_cast<size_t>(std::max(options.num_instance, 0));
    // To the series come 64 bytes per draw and a fixed 1 MiB.
    return bytes + n * 64 + (size_t{1} << 20);
}

}  // namespace

// The estimate is made before any plan exists, from the raw lengths. No representation makes a
// series longer, so these cover the trees of the other representations too.
size_t ForestTreeBytes(const std::vector<SeriesChannels>& series, const ForestOptions& options) {
    if (options.search == Search::kDrawn) return DrawnTreeBytes(series, options);
    // The channels are searched one after the other: the search takes what
    // the longest takes, the copies what they all do.
    size_t longest = 0, channels = 1;
    for (const SeriesChannels& s : series) {
        channels = std::max(channels, s.size());
        for (const std::vector<double>& channel : s)
            longest = std::max(longest, channel.size());
    }
    const size_t n = static_cast<size_t>(std::max(options.num_instance, 0));
    const size_t shortest_len = static_cast<size_t>(std::max(options.min_len, 1));
    // The shortest length has the most windows, so it sets the amount: 10 series of 100 points and
    // min_len 5 give 10 * 96 = 960. When no series is that long the count is 0, which also avoids
    // an unsigned wrap.
    const size_t windows = longest >= shortest_len ? n * (longest - shortest_len + 1) : 0;
    // The drawn series, in the tree's representation, and the trainer's
    // copies of them (its training set, a node's working set and their
    // centred forms), with the transform filter's spectra.
    const size_t copies = n * channels * (longest * sizeof(double) * 5 + 64 * longest + 128);
    // There cannot be more classes present than series, so a large num_class does not inflate the
    // estimate.
    const int classes = std::min(options.num_class, static_cast<int>(std::min(n, series.size())));
    return copies +
           LengthSearchBytes(windows, windows, longest, n, classes, options.rounds, options.top_k);
}

// Returns how many trees may grow at once, at most want. The note is cleared first and filled only
// when the budget lowers that number, so an empty note means there is nothing to tell.
int TreesTheBudgetHolds(const std::vector<SeriesChannels>& series, const ForestOptions& options,
                        size_t budget, int want, std::string* note) {
    note->clear();
    if (budget == kNoMemoryBudget) return want;
    const size_t each = ForestTreeBytes(series, options);
    // The fixed part, counted once however many trees grow, is 32 MiB and the series they share.
    size_t fixed = size_t{32} << 20;
    for (const SeriesChannels& s : series)
        fixed += SeriesBytes(s);
    const int held = ThreadsThatFit(budget, fixed, each, want);
    // A budget too small for even one tree is an error, not a slower run.
    if (held < 1) RaiseBudgetError("a tree", each, fixed, budget);
    if (held < want) {
        *note = "the memory budget of " + MemoryText(budget) + " holds " + std::to_string(held) +
                " of the " + std::to_string(want) + " trees at once (about " + MemoryText(each) +
                " each, beside " + MemoryText(fixed) + " of series): " + std::to_string(held) +
                " grow side by side.\n";
    }
    return held;
}

// A drawn tree is given the raw channels, since its tests choose between raw and differences
// themselves. A searched tree needs the series converted first, which is done anew on each call;
// Forest::Votes shares the conversions instead.
int ForestTree::Classify(const SeriesChannels& series, bool* shorter) const {
    if (search == Search::kDrawn) return drawn.Classify(series, shorter);
    return tree.Classify(InRepresentation(series, representation), shorter);
}

int ForestTree::Classify(const std::vector<double>& series, bool* shorter) const {
    return Classify(SeriesChannels{series}, shorter);
}

namespace {

// The forest tree's header of plan.
ForestTree PlannedTree(const TreePlan& plan) {
    // The sample, the lengths and the channels of the plan are not carried over, so the plan must
    // be kept as long as out-of-bag votes are needed.
    ForestTree t;
    t.index = plan.index;
    t.seed = plan.seed;
    t.representation = plan.representation;
    t.offset = plan.offset;
    t.search = plan.search;
    return t;
}

}  // namespace

// The full series go to GrowDrawnTree with the sample as ids, where GrowForestTree makes copies of
// the drawn series.
ForestTree GrowDrawnForestTree(const std::vector<SeriesChannels>& series,
                               const std::vector<int>& labels, const ForestOptions& options,
                               const TreePlan& plan) {
    DrawnOptions drawn;
    drawn.candidates = options.candidates;
    drawn.lengths = options.lengths;
    drawn.differences = options.differences;
    drawn.min_len = plan.min_len;
    drawn.max_len = plan.max_len;
    drawn.channels = plan.channels;
    ForestTree t = PlannedTree(plan);
    // The tests' draws come from a stream of their own, apart from the plan's.
    const uint64_t seed =
        (static_cast<uint64_t>(static_cast<uint32_t>(plan.seed)) << 32) ^ 0xD1B54A32D192ED03ull;
    // The classes are taken from all the labels, not from the sample's, so a class id means the
    // same in every tree of the forest and ties fall the same way.
    t.drawn = GrowDrawnTree(series, labels, ClassesOf(labels), plan.sample, drawn, seed);
    t.text = t.drawn.Text();
    return t;
}

// The plan decides the kind of tree, as it does in ForestTreeOfText, so a tree grown and a tree
// restored from its text take matching paths.
ForestTree GrowPlannedTree(const std::vector<SeriesChannels>& series,
                           const std::vector<int>& labels, const ForestOptions& options,
                           const TreePlan& plan) {
    if (plan.search == Search::kDrawn) return GrowDrawnForestTree(series, labels, options, plan);
    return MakeForestTree(plan, GrowForestTree(series, labels, options, plan));
}

// Restores a tree from its plan and text without growing it. A searched tree's text goes through
// MakeForestTree again, which leaves a text with an already shortened time line unchanged.
ForestTree ForestTreeOfText(const TreePlan& plan, const std::string& text) {
    if (plan.search == Search::kSearched) {
        GrownTree grown;
        grown.text = text;
        return MakeForestTree(plan, grown);
    }
    ForestTree t = PlannedTree(plan);
    std::istringstream in(text);
    TextLines lines(in);
    int line = 0;
    std::string expected;
    if (!t.drawn.Read(lines, &line, &expected)) {
        Refuse("Error!! A drawn tree does not read back at line " + std::to_string(line) + ".\n");
    }
    // The text is written afresh from the tree that was read, so it has the form
    // GrowDrawnForestTree gives.
    t.text = t.drawn.Text();
    return t;
}

ForestTree MakeForestTree(const TreePlan& plan, const GrownTree& grown) {
    ForestTree t = PlannedTree(plan);
    // The time line keeps its words but not the time, which differs from run
    // to run.
    const size_t time_line = grown.text.rfind("\n; time =>");
    // The search runs from the end and asks for a line that begins with the mark, so the same
    // words inside an earlier line, such as the command, are not taken for it.
    if (time_line == std::string::npos) Refuse("Error!! A grown tree has no time line.\n");
    // The + 1 keeps the newline before the time line. Whatever follows the mark is dropped, so
    // equal trees have equal text whatever time they took.
    t.text = grown.text.substr(0, time_line + 1) + "; time =>\n";
    std::istringstream in(t.text);
    int line = 0;
    std::string expected;
    // The tree is read back from the shortened text, so the one held in memory is the one a forest
    // file would give.
    if (!t.tree.Read(in, &line, &expected)) {
        Refuse("Error!! A grown tree does not read back at line " + std::to_string(line) + ".\n");
    }
    return t;
}

// A class id is the place of a label's first appearance: labels 3, 1, 3, 2 give classes 3, 1, 2
// with ids 0, 1, 2. Reordering the training series can thus change the ids, and with them how ties
// are settled.
std::vector<int> ClassesOf(const std::vector<int>& labels) {
    std::vector<int> classes;
    for (int label : labels) {
        if (ClassIdOf(classes, label) < 0) classes.push_back(label);
    }
    return classes;
}

int ClassIdOf(const std::vector<int>& classes, int label) {
    auto it = std::find(classes.begin(), classes.end(), label);
    return it == classes.end() ? -1 : static_cast<int>(it - classes.begin());
}

// ---- The forest ----------------------------------------------------------------

Forest::Forest(std::vector<int> classes, std::string command, int seed)
    : classes_(std::move(classes)), command_(std::move(command)), seed_(seed) {
    // Classify falls back to classes_[0], so the list must not be empty.
    if (classes_.empty()) Refuse("Error!! A forest needs at least one class.\n");
}

// A tree's index must equal its place in the list, because Read expects the trees numbered 0, 1, 2
// and so on. Trees grown side by side have to be added in that order, not as they finish.
void Forest::Add(ForestTree tree) {
    if (tree.index != static_cast<int>(trees_.size())) {
        Refuse("Error!! Forest trees must be added in the order of their index.\n");
    }
    trees_.push_back(std::move(tree));
}

std::vector<int> Forest::Votes(const std::vector<double>& series, bool* shorter) const {
    return Votes(SeriesChannels{series}, shorter);
}

int Forest::Classify(const std::vector<double>& series, bool* shorter) const {
    return Classify(SeriesChannels{series}, shorter);
}

std::vector<double> Forest::VoteShares(const std::vector<double>& series, bool* shorter) const {
    return VoteShares(SeriesChannels{series}, shorter);
}

// The first tree speaks for the whole forest, and an empty forest answers 1.
int Forest::ChannelCount() const {
    if (trees_.empty()) return 1;
    const ForestTree& t = trees_[0];
    return t.search == Search::kDrawn ? t.drawn.ChannelCount() : t.tree.ChannelCount();
}

std::vector<int> Forest::Votes(const SeriesChannels& series, bool* shorter) const {
    std::vector<int> votes(classes_.size(), 0);
    // Each representation is made once for all the trees that see it.
    SeenSeries seen(series);
    for (const ForestTree& t : trees_) {
        const int label =
            t.search == Search::kDrawn
                ? t.drawn.Classify(SeriesViews{&series, &seen.In(Representation::kDifferences)},
                                   shorter)
                : t.tree.Classify(seen.In(t.representation), shorter);
        const int id = ClassIdOf(classes_, label);
        // A label outside the forest's classes casts no vote, so the votes can add up to less than
        // the number of trees.
        if (id >= 0) votes[id]++;
    }
    return votes;
}

int Forest::Classify(const SeriesChannels& series, bool* shorter) const {
    const int id = MajorityClass(Votes(series, shorter), static_cast<int>(classes_.size()));
    // A negative id from MajorityClass falls back to the first class, so a label is returned in
    // any case.
    return classes_[id < 0 ? 0 : id];
}

std::vector<double> Forest::VoteShares(const SeriesChannels& series, bool* shorter) const {
    const std::vector<int> votes = Votes(series, shorter);
    std::vector<double> shares(votes.size(), 0);
    // The shares are of the number of trees, not of the votes cast: 3 votes among 4 trees are 0.75
    // even when the fourth gave none. Without trees the loop does not run and the shares stay 0.
    for (size_t c = 0; c < votes.size() && !trees_.empty(); c++)
        shares[c] = static_cast<double>(votes[c]) / static_cast<double>(trees_.size());
    return shares;
}

namespace {

// The widest raw lengths that give a series seen.shortest to seen.longest
// points long in the representation (see Forest::TrainingLengths).
SeriesLengths RawLengths(const Representation& r, const SeriesLengths& seen) {
    // Raw trees, the drawn ones included, keep their lengths as they are. The branches below turn
    // LengthIn round for the others.
    SeriesLengths raw = seen;
    if (r.kind == Representation::Kind::kDifferences) {
        raw.shortest = seen.shortest + 1;
        raw.longest = seen.longest + 1;
    } else if (r.kind == Representation::Kind::kDilation) {
        const size_t d = static_cast<size_t>(r.dilation), p = static_cast<size_t>(r.phase);
        // The shortest raw series that still gives this many points ends right on the last one
        // taken: with dilation 3, phase 1 and 3 points it is 3 * 2 + 1 + 1 = 8. Zero is kept
        // apart, since seen.shortest - 1 would wrap.
        raw.shortest = seen.shortest == 0 ? 0 : d * (seen.shortest - 1) + p + 1;
        // The longest one stops just before a further point would be taken. In the same example it
        // is 3 * 3 + 1 = 10, as 11 raw points would give 4.
        raw.longest = d * seen.longest + p;
    }
    return raw;
}

}  // namespace

// Trees see different resamples, so the range is the union of theirs, put back into raw lengths
// first so that they can be compared.
SeriesLengths Forest::TrainingLengths() const {
    SeriesLengths all;
    for (size_t i = 0; i < trees_.size(); i++) {
        const ForestTree& t = trees_[i];
        const SeriesLengths& seen =
            t.search == Search::kDrawn ? t.drawn.TrainingLengths() : t.tree.TrainingLengths();
        // One tree without recorded lengths makes the whole range unknown, as the others could not
        // vouch for it.
        if (seen.count == 0) return SeriesLengths();
        const SeriesLengths raw = RawLengths(t.representation, seen);
        all.count = std::max(all.count, raw.count);
        // The first tree sets the minimum, because the starting value of all.shortest is not a
        // length that was seen.
        all.shortest = i == 0 ? raw.shortest : std::min(all.shortest, raw.shortest);
        all.longest = std::max(all.longest, raw.longest);
    }
    return all;
}

// ---- The forest file -------------------------------------------------------------

const char kForestFileTitle[] = ";Kestrane forest";

namespace {

// Version 1 holds searched raw and differences trees alone; version 2 any
// representation, and drawn trees.
constexpr int kFirstVersion = 1, kLastVersion = 2;
// Read splits the title line at the first place this stands, so the command after it may hold any
// words, even the mark itself.
const char kCommandMark[] = "  command =";

// A line that is not what the format holds there.
struct Malformed {
    // Fail throws this from deep inside Forest::Read, which catches it and turns it into its false
    // result; it does not reach the callers.
    int line;
    std::string expected;
};

[[noreturn]] void Fail(int line, const std::string& expected) {
    throw Malformed{line, expected};
}

// The bounds must themselves fit an int, which is what makes the narrowing below exact. On failure
// the output is left alone.
bool WholeNumber(const std::string& text, long long lo, long long hi, int* out) {
    long long v = 0;
    if (!ParseWholeNumber(text, lo, hi, &v)) return false;
    *out = static_cast<int>(v);
    return true;
}

// Where each line of text starts, and the end of the text last.
std::vector<size_t> LineStarts(const std::string& text) {
    std::vector<size_t> starts = {0};
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] == '\n') starts.push_back(i + 1);
    }
    // A text that ends in a newline already has its end as the last start, so it is not added
    // twice: "ab\nc" gives 0, 3, 4 and "ab\n" gives 0, 3. Line k, counted from 1, runs from
    // starts[k - 1] to starts[k].
    if (starts.back() != text.size()) starts.push_back(text.size());
    return starts;
}

}  // namespace

// The lowest version that can hold the forest is chosen, so one of searched raw and differences
// trees alone is written as version 1.
int Forest::FileVersion() const {
    for (const ForestTree& t : trees_) {
        if (t.representation.kind == Representation::Kind::kDilation) return 2;
        if (t.search == Search::kDrawn) return 2;
    }
    return 1;
}

// Read checks this layout word by word, spaces between the words aside, so a change here needs the
// same change there and perhaps a new version.
std::string Forest::Text() const {
    std::string text = std::string(kForestFileTitle) + " version " + std::to_string(FileVersion()) +
                       "  seed: " + std::to_string(seed_) + kCommandMark + " " + command_ +
                       "\n;Classes:";
    for (int c : classes_)
        text += " " + std::to_string(c);
    text += "\n;Trees: " + std::to_string(trees_.size()) + "\n\n";
    for (const ForestTree& t : trees_) {
        text += ";Tree " + std::to_string(t.index) + "  seed: " + std::to_string(t.seed);
        // A drawn tree has neither a representation nor an offset to record, and Read tells the
        // two kinds of line apart by their 6 or 8 words.
        if (t.search == Search::kDrawn) {
            text += "  search: drawn";
        } else {
            text += "  representation: " + RepresentationName(t.representation) +
                    "  offset: " + std::to_string(t.offset);
        }
        // The newline after the tree's text makes the empty line that Read asks for between trees.
        text += "\n" + t.text + "\n";
    }
    return text;
}

// The whole stream is read first, because the parser goes through it line by line while the text
// of searched trees is cut from the original. The first line that does not fit ends the reading
// through Fail.
bool Forest::Read(std::istream& in, int* line, std::string* expected) {
    std::stringstream whole;
    whole << in.rdbuf();
    const std::string content = whole.str();
    const std::vector<size_t> starts = LineStarts(content);
    std::istringstream text(content);
    TextLines lines(text);
    classes_.clear();
    trees_.clear();
    try {
        // The title, the version, the seed and the command.
        const std::string title_what = std::string("the title \"") + kForestFileTitle +
                                       " version " + std::to_string(kFirstVersion) + " or " +
                                       std::to_string(kLastVersion) + "  seed: N  command = ...\"";
        if (!lines.next()) Fail(lines.number(), title_what);
        const size_t mark = lines.text().find(kCommandMark);
        if (mark == std::string::npos) Fail(lines.number(), title_what);
        const std::vector<std::string> head = Words(lines.text().substr(0, mark));
        int version = 0;
        for (int v = kFirstVersion; v <= kLastVersion; v++) {
            // Versions are compared as text, so "01" is not taken for 1. No match leaves version
            // at 0, which the next check refuses.
            if (head.size() == 6 && head[3] == std::to_string(v)) version = v;
        }
        if (head.size() != 6 || head[0] + " " + head[1] != kForestFileTitle ||
            head[2] != "version" || version == 0 || head[4] != "seed:" ||
            !WholeNumber(head[5], INT_MIN, INT_MAX, &seed_)) {
            Fail(lines.number(), title_what);
        }
        // The size of the mark includes its closing zero character, hence the - 1.
        command_ = lines.text().substr(mark + sizeof kCommandMark - 1);
        // One space is removed, the one Text puts after the mark; further spaces belong to the
        // command.
        if (!command_.empty() && command_[0] == ' ') command_.erase(0, 1);

        const char* classes_what = "\";Classes:\" and the labels of the class ids, each once";
        if (!lines.next()) Fail(lines.number(), classes_what);
        std::vector<std::string> words = Words(lines.text());
        if (words.size() < 2 || words[0] != ";Classes:") Fail(lines.number(), classes_what);
        for (size_t w = 1; w < words.size(); w++) {
            int label = 0;
            // A repeated label is refused because a class id is a place in this list, and a second
            // place for the same label would never be found.
            if (!WholeNumber(words[w], INT_MIN, INT_MAX, &label) ||
                ClassIdOf(classes_, label) >= 0) {
                Fail(lines.number(), classes_what);
            }
            classes_.push_back(label);
        }

        const std::string trees_what =
            "\";Trees:\" and their number, 1 to " + std::to_string(kMaxForestOption);
        int count = 0;
        if (!lines.next()) Fail(lines.number(), trees_what);
        words = Words(lines.text());
        if (words.size() != 2 || words[0] != ";Trees:" ||
            !WholeNumber(words[1], 1, kMaxForestOption, &count)) {
            Fail(lines.number(), trees_what);
        }
        if (!lines.next() || !lines.text().empty()) Fail(lines.number(), "an empty line");

        const std::string representations =
            version == 1 ? "raw or differences" : "raw, differences or dilationD-phaseP";
        for (int i = 0; i < count; i++) {
            const std::string tree_what =
                ";Tree " + std::to_string(i) + "  seed: N  representation: " + representations +
                "  offset: N" +
                (version >= 2 ? "\" or \";Tree " + std::to_string(i) + "  seed: N  search: drawn"
                              : "");
            ForestTree t;
            t.index = i;
            if (!lines.next()) Fail(lines.number(), tree_what);
            words = Words(lines.text());
            // In version 1 this form is not accepted, so a drawn tree there falls through to the
            // check below and is refused with the expected text of that version.
            if (version >= 2 && words.size() == 6 && words[0] == ";Tree" &&
                words[1] == std::to_string(i) && words[2] == "seed:" &&
                WholeNumber(words[3], 0, INT_MAX, &t.seed) && words[4] == "search:" &&
                words[5] == "drawn") {
                t.search = Search::kDrawn;
                const int first = lines.number() + 1;
                int at = 0;
                std::string what;
                if (!t.drawn.Read(lines, &at, &what)) Fail(at, what);
                // The tree's head line is at first, so its nodes start one line further on. The
                // count goes along with the nodes to name the exact line of a wrong label.
                int row = first + 1;
                for (const DrawnNode& node : t.drawn.Nodes()) {
                    // The labels of inner nodes are checked here as well as those of leaves,
                    // unlike those of a searched tree.
                    if (ClassIdOf(classes_, node.label) < 0) {
                        Fail(row, "a node whose label is one of the forest's classes");
                    }
                    row++;
                }
                t.text = t.drawn.Text();
                trees_.push_back(std::move(t));
                if (i + 1 < count && (!lines.next() || !lines.text().empty())) {
                    Fail(lines.number(), "an empty line");
                }
                continue;
            }
            // The number of words is tested first, so the later tests can index them. A dilation
            // is refused in version 1 even though its name parses.
            if (words.size() != 8 || words[0] != ";Tree" || words[1] != std::to_string(i) ||
                words[2] != "seed:" || !WholeNumber(words[3], 0, INT_MAX, &t.seed) ||
                words[4] != "representation:" ||
                !ParseRepresentation(words[5], &t.representation) ||
                (version == 1 && t.representation.kind == Representation::Kind::kDilation) ||
                words[6] != "offset:" || !WholeNumber(words[7], 0, INT_MAX, &t.offset)) {
                Fail(lines.number(), "\"" + tree_what + "\"");
            }

            const int first = lines.number() + 1;
            int at = 0;
            std::string what;
            if (!t.tree.Read(lines, &at, &what)) Fail(at, what);
            // The rows of a tree file stand at fixed lines: its class labels
            // on its seventh, its node rows from its eleventh.
            for (int label : t.tree.Labels()) {
                // The label -1 may stand in the tree's list without being a class of the forest; a
                // leaf is not allowed it below unless it is one.
                if (label != -1 && ClassIdOf(classes_, label) < 0) {
                    Fail(first + 6, "the tree's labels, each one of the forest's classes or -1");
                }
            }
            int row = first + 10;
            for (const auto& node : t.tree.Nodes()) {
                if (node.second.leaf && ClassIdOf(classes_, node.second.label) < 0) {
                    Fail(row, "a leaf whose label is one of the forest's classes");
                }
                row++;
            }
            const size_t begin = starts[first - 1];
            const size_t end =
                starts[std::min(static_cast<size_t>(lines.number()), starts.size() - 1)];
            t.text = content.substr(begin, end - begin);
            // When the file ends without a newline one is added, so that Text can put its empty
            // line after this tree too.
            if (t.text.back() != '\n') t.text += '\n';  // the last line of the file
            trees_.push_back(std::move(t));

            // The empty line is required between trees but not after the last one, where the loop
            // below accepts any number of empty lines.
            if (i + 1 < count && (!lines.next() || !lines.text().empty())) {
                Fail(lines.number(), "an empty line");
            }
        }
        while (lines.next()) {
            if (!lines.text().empty()) Fail(lines.number(), "the end of the file");
        }
    } catch (const Malformed& m) {
        *line = m.line;
        *expected = m.expected;
        // Classes and trees read before the bad line are dropped, so a failed read does not leave
        // part of a forest behind.
        classes_.clear();
        trees_.clear();
        return false;
    }
    return true;
}

// ---- The out-of-bag estimate -------------------------------------------------------

std::vector<int> OutOfBagVotes(const ForestTree& tree, const TreePlan& plan,
                               const std::vector<int>& classes,
                               const std::vector<SeriesChannels>& series) {
    // A place in the result is a series: kInBag where the tree trained on it, otherwise the class
    // id of the tree's vote. The plan must be the one the tree was grown from, or series it has
    // seen would be counted as unseen.
    std::vector<int> votes(series.size(), 0);
    for (int i : plan.sample) {
        if (i >= 0 && static_cast<size_t>(i) < votes.size()) votes[i] = kInBag;
    }
    for (size_t i = 0; i < series.size(); i++) {
        // Series in the bag are skipped before classifying, which saves the work as well as
        // keeping their mark.
        if (votes[i] != kInBag) votes[i] = ClassIdOf(classes, tree.Classify(series[i]));
    }
    return votes;
}

std::string EstimateText(const OutOfBag& oob) {
    // With nothing counted there is no share to give, and the division below is not reached.
    // Otherwise 17 right of 20 reads "0.8500 (17/20)".
    if (oob.counted == 0) return "- (0/0)";
    char text[64];
    snprintf(text, sizeof text, "%.4f (%d/%d)", static_cast<double>(oob.correct) / oob.counted,
             oob.correct, oob.counted);
    return text;
}

// The truth holds class ids in the same numbering as the votes, not labels. Where the two lists
// differ in length, the shorter one sets how many series are looked at.
OutOfBag TreeOutOfBag(const std::vector<int>& votes, const std::vector<int>& truth) {
    OutOfBag oob;
    for (size_t i = 0; i < votes.size() && i < truth.size(); i++) {
        if (votes[i] == kInBag) continue;
        oob.counted++;
        oob.correct += votes[i] == truth[i];
    }
    return oob;
}

// A series is judged by just those trees that did not train on it, so the number of votes behind
// it varies from one series to the next.
OutOfBag ForestOutOfBag(const std::vector<std::vector<int>>& votes, const std::vector<int>& truth,
                        int classes) {
    OutOfBag oob;
    for (size_t i = 0; i < truth.size(); i++) {
        std::vector<int> tally(classes > 0 ? classes : 0, 0);
        bool counted = false;
        for (const std::vector<int>& tree : votes) {
            if (i >= tree.size() || tree[i] == kInBag) continue;
            counted = true;
            // A vote outside the classes adds nothing to the tally, yet the series still counts as
            // judged.
            if (tree[i] >= 0 && tree[i] < classes) tally[tree[i]]++;
        }
        // A series that was in the bag of every tree has no vote to judge and is left out of both
        // numbers, rather than counted as wrong.
        if (!counted) continue;
        oob.counted++;
        // The majority is found by the same function as in Forest::Classify, so ties fall the same
        // way in the estimate as in use. A tally of 2 and 1 with truth 0 counts as correct.
        oob.correct += MajorityClass(tally, classes) == truth[i];
    }
    return oob;
}

}  // namespace kestrane
