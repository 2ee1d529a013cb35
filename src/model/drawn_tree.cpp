// Drawn trees: the dilated window distances, the growth of a tree from drawn
// candidates, routing, and the tree's text.
#include "model/drawn_tree.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <sstream>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "core/thread_state.h"
#include "core/trainer.h"
#include "util/errors.h"
#include "util/kernel_choice.h"
#include "util/numbers.h"
#include "util/splitmix.h"
#include "util/text.h"

namespace kestrane {

namespace {

// Measures how closely the spaced points of a series resemble a short z-normalised pattern, and
// builds and applies decision trees on those measurements. Growing draws patterns from the sampled
// series, measures them against a node's members and keeps the cut with the best information gain.
// Growing and routing share the same feature code and send a value at or below the threshold low,
// so a training series follows the way it was grown on. Children get higher numbers than their
// parent, both when grown and when read back, which is what makes routing end. Text and Read are
// two halves of one format and have to change together.
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// A window (or a drawn shapelet) is flat when its spread is lost in the
// rounding of its mean: z-normalised, it is all zeros.
bool IsFlat(double variance, double mean) {
    // The limit scales with the mean: at a mean of 1000 a variance up to 1e-18 is flat. At mean 0
    // just a zero variance is. The negated comparison also makes a NaN variance flat.
    return !(variance > 1e-24 * mean * mean);
}

double SumOfSquares(const std::vector<double>& v) {
    double s = 0;
    for (double x : v)
        s += x * x;
    return s;
}

// The distances of windows t = 0 .. count - 1 (count at most kBlock) of
// x to the shapelet s of l values, ss the sum of its squares: each window's
// sum, mean, centred sum of squares and centred dot product in this order of
// operations, so that every window's distance is the same however many
// windows a vector instruction takes at once.
constexpr size_t kBlock = 64;

// A window's distance from its centred sums: a flat window (its spread
// lost in the rounding of its mean) is all zeros z-normalised, at distance
// ss.
inline double FinishedDistance(double sq, double dot, double mean, double n, double ss) {
    // Z-normalised, the window has a sum of squares of n, and its dot product with the shapelet is
    // dot / sqrt(variance), so the squared distance expands to ss + n - 2 * dot / sqrt(variance).
    // For shapelet (-1, 1) and window (3, 5): mean 4, sq 2, dot 2, variance 1, distance 2 + 2 - 4
    // = 0. Window (5, 3) has dot -2 and distance 8.
    const double variance = sq / n;
    const double distance = ss + n - 2 * dot / std::sqrt(variance);
    const bool flat = !(variance > 1e-24 * mean * mean);
    // A zero variance makes the division above give NaN or infinity, so flatness is decided first
    // and that result dropped. Rounding can push a near-perfect match slightly below 0, hence the
    // clamp.
    return flat ? ss : distance < 0 ? 0 : distance;
}

using FinishFn = void (*)(const double* sq, const double* dot, const double* mean, size_t count,
                          double n, double ss, double* out);

void FinishPlain(const double* sq, const double* dot, const double* mean, size_t count, double n,
                 double ss, double* out) {
    for (size_t b = 0; b < count; b++)
        out[b] = FinishedDistance(sq[b], dot[b], mean[b], n, ss);
}

#if defined(__x86_64__)
// FinishedDistance four windows at a time, in the same operations (the
// compiler leaves the loop above scalar: its square root may set errno).
__attribute__((target("avx2"))) void FinishAvx2(const double* sq, const double* dot,
                                                const double* mean, size_t count, double n,
                                                double ss, double* out) {
    const __m256d vn = _mm256_set1_pd(n);
    const __m256d vss = _mm256_set1_pd(ss);
    const __m256d base = _mm256_add_pd(vss, vn);
    const __m256d two = _mm256_set1_pd(2);
    const __m256d tiny = _mm256_set1_pd(1e-24);
    const __m256d zero = _mm256_setzero_pd();
    size_t b = 0;
    for (; b + 4 <= count; b += 4) {
        // The grouping of the operations follows FinishedDistance: 2 * dot before the division, ss
        // + n before the subtraction, 1e-24 * mean before the second mean. Regrouping here alone
        // could round differently from the plain version.
        const __m256d variance = _mm256_div_pd(_mm256_loadu_pd(sq + b), vn);
        const __m256d scaled =
            _mm256_div_pd(_mm256_mul_pd(two, _mm256_loadu_pd(dot + b)), _mm256_sqrt_pd(variance));
        __m256d distance = _mm256_sub_pd(base, scaled);
        // The ordered comparison is false for NaN, so a NaN from a flat window passes through here
        // and is replaced by ss in the blend below.
        distance = _mm256_blendv_pd(distance, zero, _mm256_cmp_pd(distance, zero, _CMP_LT_OQ));
        const __m256d m = _mm256_loadu_pd(mean + b);
        // The mask is set where the window has spread. A NaN variance leaves it unset, which
        // matches the negated test in FinishedDistance.
        const __m256d spread =
            _mm256_cmp_pd(variance, _mm256_mul_pd(_mm256_mul_pd(tiny, m), m), _CMP_GT_OQ);
        _mm256_storeu_pd(out + b, _mm256_blendv_pd(vss, distance, spread));
    }
    // The one to three windows left over go through the plain version; with count below 4 that is
    // the whole block.
    FinishPlain(sq + b, dot + b, mean + b, count - b, n, ss, out + b);
}
#endif

// The plain function comes first and the vector one second; the second is null on platforms that
// have none.
const Kernels<FinishFn> kFinish = {FinishPlain,
#if defined(__x86_64__)
                                   FinishAvx2
#else
                                   nullptr
#endif
};

// The function in use for this whole source file, replaced by UseDrawnDistanceKernel. It is an
// ordinary global, so it must not be switched while another thread is measuring.
FinishFn g_finish = kFinish.Best();

__attribute__((target_clones("arch=x86-64-v3", "default"), KESTRANE_VECTORIZE)) void BlockDistances(
    const double* x, size_t count, const double* s, size_t l, size_t d, double ss, FinishFn finish,
    double* out) {
    // These arrays hold kBlock entries, so a larger count would write past them. The caller must
    // also make sure that x is readable up to index count - 1 + (l - 1) * d.
    double mean[kBlock];
    double sq[kBlock];
    double dot[kBlock];
    const double n = static_cast<double>(l);
    for (size_t b = 0; b < count; b++)
        mean[b] = 0;
    // The outer loop goes over the shapelet's points and the inner one over neighbouring windows.
    // The inner loop thus reads consecutive values whatever the dilation, which is what lets it be
    // vectorised.
    for (size_t j = 0; j < l; j++) {
        const double* w = x + j * d;
        for (size_t b = 0; b < count; b++)
            mean[b] += w[b];
    }
    for (size_t b = 0; b < count; b++) {
        mean[b] /= n;
        sq[b] = 0;
        dot[b] = 0;
    }
    // A second pass is needed because the deviations require the finished means. Summing squares
    // of deviations keeps more precision than subtracting n * mean * mean from a raw sum of
    // squares when the mean is large.
    for (size_t j = 0; j < l; j++) {
        const double* w = x + j * d;
        const double sj = s[j];
        for (size_t b = 0; b < count; b++) {
            const double v = w[b] - mean[b];
            sq[b] += v * v;
            dot[b] += sj * v;
        }
    }
    finish(sq, dot, mean, count, n, ss, out);
}

// Calls each(t, distance) for every window of values in order.
template <typename Each>
void ForEachDistance(const double* x, size_t size, const std::vector<double>& shapelet,
                     int dilation, Each each) {
    const size_t l = shapelet.size();
    const size_t d = static_cast<size_t>(dilation);
    // Without this test the subtraction below would wrap round to a huge unsigned count for a
    // series shorter than the shapelet's span. In that case each is not called at all.
    if (l == 0 || size == 0 || (l - 1) * d >= size) return;
    // A window start is valid while its last point, (l - 1) * d further on, is inside the series.
    // With size 10, 3 points and dilation 4 the starts are 0 and 1, so 2 windows.
    const size_t windows = size - (l - 1) * d;
    const double ss = SumOfSquares(shapelet);
    // Read once, so that one series is finished by the same function from its first block to its
    // last.
    const FinishFn finish = g_finish;
    double out[kBlock];
    // For 150 windows the blocks hold 64, 64 and 22.
    for (size_t t0 = 0; t0 < windows; t0 += kBlock) {
        const size_t count = std::min(kBlock, windows - t0);
        BlockDistances(x + t0, count, shapelet.data(), l, d, ss, finish, out);
        for (size_t b = 0; b < count; b++)
            each(t0 + b, out[b]);
    }
}

const std::vector<double>& ChannelOf(const SeriesViews& series, const DrawnTest& test) {
    return MeasuredChannel(series, test.channel, test.differences);
}

}  // namespace

// Returns a reference into the caller's views, so the result lives no longer than they do. A
// missing view or a channel out of range gives an empty series, which has no windows, instead of
// an error.
const std::vector<double>& MeasuredChannel(const SeriesViews& series, int channel,
                                           bool differences) {
    // Static, so that the reference returned for a missing channel stays valid after the call.
    static const std::vector<double> kNone;
    const SeriesChannels* views = differences ? series.differences : series.raw;
    if (views == nullptr || channel < 0 || static_cast<size_t>(channel) >= views->size()) {
        return kNone;
    }
    return (*views)[channel];
}

bool UseDrawnDistanceKernel(SearchKernel kernel) {
    return kFinish.Use(kernel, &g_finish);
}

// A channel of n values gives n - 1 differences, and one of 0 or 1 values gives none. A window
// starting at t in the differences therefore begins with the step from x[t] to x[t + 1].
SeriesChannels ChannelDifferences(const SeriesChannels& series) {
    SeriesChannels out(series.size());
    for (size_t c = 0; c < series.size(); c++) {
        const std::vector<double>& x = series[c];
        for (size_t t = 1; t < x.size(); t++)
            out[c].push_back(x[t] - x[t - 1]);
    }
    return out;
}

// Leaves out empty when the series has no window of the shapelet's span; otherwise out[t] is the
// distance of the window starting at t.
void DilatedDistances(const double* values, size_t size, const std::vector<double>& shapelet,
                      int dilation, std::vector<double>* out) {
    out->clear();
    ForEachDistance(values, size, shapelet, dilation,
                    [out](size_t, double distance) { out->push_back(distance); });
}

// Takes both features from one pass over the distances, since measuring is the costly part.
// Without a window the smallest distance is infinity and the count 0. A distance equal to the
// radius counts as within it.
void DilatedFeatures(const double* values, size_t size, const std::vector<double>& shapelet,
                     int dilation, double radius, double* smallest, int* within) {
    double best = kInfinity;
    int count = 0;
    ForEachDistance(values, size, shapelet, dilation, [&](size_t, double distance) {
        if (distance < best) best = distance;
        count += distance <= radius;
    });
    *smallest = best;
    *within = count;
}

size_t DrawnTest::Windows(size_t size) const {
    // With an empty shapelet this unsigned subtraction wraps round, but the next line tests for
    // emptiness before it uses the span. Three points at dilation 4 span 9 values, which leaves 2
    // windows in a series of 10.
    const size_t span = (shapelet.size() - 1) * static_cast<size_t>(dilation) + 1;
    return shapelet.empty() || size < span ? 0 : size - span + 1;
}

// A series too short for the shapelet has the distance infinity, which goes high at any finite
// threshold, or the count 0, which goes low at any threshold of at least 0. Routing needs no
// special case for it.
double DrawnTest::Feature(const SeriesViews& series) const {
    const std::vector<double>& x = ChannelOf(series, *this);
    double smallest = kInfinity;
    int within = 0;
    DilatedFeatures(x.data(), x.size(), shapelet, dilation, radius, &smallest, &within);
    return feature == DrawnFeature::kDistance ? smallest : within;
}

// Returns the node numbers from the root to the leaf reached, both included; a tree without nodes
// gives an empty way. The comparison must stay <=, as in GrowDrawnTree, or series equal to a
// threshold would change sides.
std::vector<int> DrawnTree::Route(const SeriesViews& series) const {
    std::vector<int> way;
    int at = 0;
    while (at >= 0 && static_cast<size_t>(at) < nodes_.size()) {
        way.push_back(at);
        const DrawnNode& node = nodes_[at];
        if (node.leaf) break;
        at = node.test.Feature(series) <= node.test.threshold ? node.low : node.high;
    }
    return way;
}

int DrawnTree::Classify(const SeriesViews& series, bool* shorter) const {
    const std::vector<int> way = Route(series);
    // The last node of the way is the leaf and has no test, so it is left out. The flag is set to
    // true but not cleared, so the caller initialises it and can gather it over several calls.
    if (shorter != nullptr) {
        for (size_t k = 0; k + 1 < way.size(); k++) {
            const DrawnTest& test = nodes_[way[k]].test;
            if (test.Windows(ChannelOf(series, test).size()) == 0) *shorter = true;
        }
    }
    return way.empty() ? -1 : nodes_[way.back()].label;
}

// Computes the differences of the whole series for this one call. A caller with several trees can
// compute them once and use the other overload.
int DrawnTree::Classify(const SeriesChannels& series, bool* shorter) const {
    const SeriesChannels differences = ChannelDifferences(series);
    return Classify(SeriesViews{&series, &differences}, shorter);
}

// ---- Growing ---------------------------------------------------------------------

namespace {

// Entropy in bits: counts 3 and 1 of 4 give about 0.811. Zero counts are skipped because 0 *
// log2(0) would be NaN, which also means that total is not divided by when the counts are all
// zero.
double Entropy(const std::vector<int>& counts, int total) {
    double h = 0;
    for (int c : counts) {
        if (c == 0) continue;
        const double p = static_cast<double>(c) / total;
        h -= p * std::log2(p);
    }
    return h;
}

struct Split {
    double gain = 0;
    double threshold = 0;
};

// The best cut of the members' values (one per member) by information gain:
// between two distinct values, at their midpoint; the lowest cut on ties.
// Its gain is 0 when no cut has a positive gain.
Split BestCut(const std::vector<double>& values, const std::vector<int>& classes, int class_count,
              double parent_entropy, std::vector<int>* order) {
    const int n = static_cast<int>(values.size());
    order->resize(n);
    for (int i = 0; i < n; i++)
        (*order)[i] = i;
    // Equal values are ordered by member index, so the order is fully determined and does not
    // depend on the sort's implementation.
    std::sort(order->begin(), order->end(), [&](int a, int b) {
        return values[a] < values[b] || (values[a] == values[b] && a < b);
    });
    std::vector<int> low(class_count, 0);
    std::vector<int> high(class_count, 0);
    for (int i = 0; i < n; i++)
        high[classes[i]]++;
    // The sweep moves one member at a time from high to low, so the class counts are updated and
    // not recounted. For values 1, 2, 3, 4 with classes 0, 0, 1, 1 the cut after the first gains
    // about 0.311 and the cut after the second gains 1, with threshold 2.5.
    Split best;
    for (int p = 0; p + 1 < n; p++) {
        const int member = (*order)[p];
        low[classes[member]]++;
        high[classes[member]]--;
        const double lo = values[member];
        const double hi = values[(*order)[p + 1]];
        // No threshold can part equal values, so a run of them is passed through to its end; the
        // counts above are still updated along the way.
        if (!(lo < hi)) continue;
        const int left = p + 1;
        const double gain =
            parent_entropy - (left * Entropy(low, left) + (n - left) * Entropy(high, n - left)) / n;
        // The margin keeps rounding noise from replacing an equally good earlier cut or from
        // making a gain out of nothing.
        if (gain > best.gain + 1e-12) {
            best.gain = gain;
            double mid = lo + (hi - lo) / 2;
            // The midpoint may round up to hi when the two are neighbouring doubles, and is
            // infinite when hi is the infinity of a series without a window. Taking lo keeps the
            // threshold finite there and hi strictly above it.
            if (!(mid < hi) || !std::isfinite(mid)) mid = lo;
            best.threshold = mid;
        }
    }
    return best;
}

// A drawn tree's view of its training series: each drawn series raw and as
// its differences, and its class id.
struct GrowingSet {
    // Borrowed from the caller of GrowDrawnTree and not copied; the entries of both vectors below
    // match it by index.
    const std::vector<SeriesChannels>* series;
    std::vector<SeriesChannels> differences;  // by series id; filled for the drawn ones
    std::vector<int> class_of;                // by series id

    // The views point into this set, so it must outlive them and its vectors must not be resized
    // while they are in use. For a series that was not drawn the differences are empty.
    SeriesViews Views(int id) const { return {&(*series)[id], &differences[id]}; }
};

class Grower {
  public:
    // Set, options and channels are kept by reference and must outlive the grower. One random
    // stream serves the nodes in turn, so adding, removing or reordering a draw changes the tree
    // grown from a given seed.
    Grower(const GrowingSet& set, const DrawnOptions& options, int class_count, uint64_t seed,
           const std::vector<int>& channels)
        : set_(set),
          options_(options),
          class_count_(class_count),
          random_(seed),
          channels_(channels),
          slot_of_(set.series->size(), -1) {}

    // The best test of the members (series ids), by drawing, and the
    // members' features under it (the feature routing computes); false when
    // no candidate splits them with a positive gain.
    bool BestTest(const std::vector<int>& members, DrawnTest* best,
                  std::vector<double>* best_values) {
        const int n = static_cast<int>(members.size());
        // Each distinct series is measured once per candidate.
        std::vector<int> distinct;
        // Maps each member to its place among the distinct series. Members 7, 3, 7 give distinct
        // 7, 3 and slots 0, 1, 0, so a repeated draw weighs in the counts without being measured
        // again.
        std::vector<int> slots(n);
        for (int i = 0; i < n; i++) {
            int& slot = slot_of_[members[i]];
            if (slot < 0) {
                slot = static_cast<int>(distinct.size());
                distinct.push_back(members[i]);
            }
            slots[i] = slot;
        }
        // Resets just the entries touched above, so that the next node starts with -1 throughout
        // without clearing a table as long as the training set.
        for (int id : distinct)
            slot_of_[id] = -1;
        std::vector<int> classes(n);
        std::vector<int> counts(class_count_, 0);
        for (int i = 0; i < n; i++) {
            classes[i] = set_.class_of[members[i]];
            counts[classes[i]]++;
        }
        const double parent = Entropy(counts, n);

        double best_gain = 0;
        std::vector<double> smallest(distinct.size());
        std::vector<int> within(distinct.size());
        std::vector<double> values(n);
        std::vector<int> order;
        std::vector<double> profile;
        for (int k = 0; k < options_.candidates; k++) {
            DrawnTest test;
            // Drawn from the members with their repeats, so a series sampled twice is twice as
            // likely to be the source.
            const int source = members[random_.between(0, n - 1)];
            // A failed draw uses up one of the candidates; it is not tried again.
            if (!Draw(source, &test)) continue;
            test.radius = Radius(members, source, test, &profile);
            for (size_t s = 0; s < distinct.size(); s++) {
                const std::vector<double>& x = ChannelOf(set_.Views(distinct[s]), test);
                DilatedFeatures(x.data(), x.size(), test.shapelet, test.dilation, test.radius,
                                &smallest[s], &within[s]);
            }
            // One measurement serves both features. The distance is tried first, so on equal gain
            // it is kept over the occurrences.
            for (DrawnFeature feature : {DrawnFeature::kDistance, DrawnFeature::kOccurrences}) {
                for (int i = 0; i < n; i++) {
                    values[i] =
                        feature == DrawnFeature::kDistance ? smallest[slots[i]] : within[slots[i]];
                }
                const Split split = BestCut(values, classes, class_count_, parent, &order);
                // A later candidate has to be better by more than the margin, so the earliest one
                // wins ties. The values are copied along with the test so that the caller can part
                // the members without measuring again.
                if (split.gain > best_gain + 1e-12) {
                    best_gain = split.gain;
                    *best = test;
                    best->feature = feature;
                    best->threshold = split.threshold;
                    *best_values = values;
                }
            }
        }
        // When this is false, best and best_values have not been written.
        return best_gain > 0;
    }

  private:
    // Draws a candidate from the series source: its channel, representation,
    // length, dilation and start; false for a flat or impossible draw.
    bool Draw(int source, DrawnTest* test) {
        test->channel = channels_[random_.between(0, static_cast<int>(channels_.size()) - 1)];
        test->differences = random_.uniform() < options_.differences;
        const std::vector<double>& x = ChannelOf(set_.Views(source), *test);
        // Positions and lengths are ints from here on, so a longer series is used up to INT_MAX
        // values.
        const int m = static_cast<int>(std::min<size_t>(x.size(), INT_MAX));
        const int drawn =
            options_.lengths[random_.between(0, static_cast<int>(options_.lengths.size()) - 1)];
        const int span = std::min(m, options_.max_len);
        // The series' own length and max_len override min_len, so a short series gives a shorter
        // shapelet than min_len asks for.
        const int l = std::min(std::max(drawn, options_.min_len), span);
        const double u = random_.uniform();
        // One point has no shape, and l - 1 would be zero in the division below. An empty channel
        // also ends here.
        if (l < 2) return false;
        // The largest dilation at which l points still fit in span: 9 points in a span of 65 allow
        // up to 64 / 8 = 8.
        const int most = (span - 1) / (l - 1);
        // Uniform on a logarithmic scale, so that small dilations are as well represented as large
        // ones. With most = 8 and u = 0.5 this is 2 to the power 1.5, about 2.83, so dilation 2.
        // The clamp below catches rounding at either end.
        int d = static_cast<int>(std::floor(std::exp2(u * std::log2(static_cast<double>(most)))));
        d = std::max(1, std::min(d, most));
        // The last start that keeps the final point inside the series, included. It is taken from
        // m and not from span, so the window may lie anywhere in the series.
        const int start = random_.between(0, m - 1 - (l - 1) * d);
        test->dilation = d;
        test->source = source;
        test->start = start;
        std::vector<double>& s = test->shapelet;
        s.assign(l, 0);
        double sum = 0;
        for (int j = 0; j < l; j++) {
            s[j] = x[start + static_cast<size_t>(j) * d];
            sum += s[j];
        }
        // Z-normalises with the variance divided by l, as the window distances do. Values 3 and 5
        // become -1 and 1. Using l - 1 here would leave even a window's distance to itself above
        // 0.
        const double mean = sum / l;
        double sq = 0;
        for (double& v : s) {
            v -= mean;
            sq += v * v;
        }
        const double variance = sq / l;
        // Checked before the division below, which would otherwise divide by zero or blow rounding
        // noise up into a shape.
        if (IsFlat(variance, mean)) return false;
        const double sd = std::sqrt(variance);
        for (double& v : s)
            v /= sd;
        return true;
    }

    // The candidate's radius: a low quantile (5 to 10 %, drawn) of its
    // distances to the windows of another member of the source's class (the
    // source itself when there is none, or when that one has no window).
    double Radius(const std::vector<int>& members, int source, const DrawnTest& test,
                  std::vector<double>* profile) {
        // Leaves out every copy of the source, whose own window would be at distance about 0.
        // Other members keep their repeats and are drawn in proportion to them.
        std::vector<int> others;
        for (int id : members) {
            if (id != source && set_.class_of[id] == set_.class_of[source]) others.push_back(id);
        }
        int other = source;
        if (!others.empty())
            other = others[random_.between(0, static_cast<int>(others.size()) - 1)];
        const double q = 0.05 + 0.05 * random_.uniform();
        const std::vector<double>* x = &ChannelOf(set_.Views(other), test);
        // The other series may be too short for this span. The source has at least the window the
        // shapelet was cut from.
        if (test.Windows(x->size()) == 0) x = &ChannelOf(set_.Views(source), test);
        DilatedDistances(x->data(), x->size(), test.shapelet, test.dilation, profile);
        if (profile->empty()) return 0;
        // With 101 windows and q = 0.075 this is index 7, the eighth smallest distance. With 10
        // windows or fewer it is index 0, so the radius is the smallest distance.
        const size_t at = static_cast<size_t>(q * static_cast<double>(profile->size() - 1));
        // Puts the wanted distance in its place without a full sort. It shuffles the profile,
        // which is scratch space refilled for the next candidate.
        std::nth_element(profile->begin(), profile->begin() + at, profile->end());
        return (*profile)[at];
    }

    const GrowingSet& set_;
    const DrawnOptions& options_;
    const int class_count_;
    Random random_;
    const std::vector<int>& channels_;
    // Scratch space for BestTest, by series id: the place in its distinct list, and -1 between
    // calls.
    std::vector<int> slot_of_;
};

}  // namespace

// Grows the tree on the sample's draws, repeats included. labels is indexed by series id and must
// have an entry for each id sampled. The same input and seed give the same tree, as nodes are
// handled in a fixed order from one random stream.
DrawnTree GrowDrawnTree(const std::vector<SeriesChannels>& series, const std::vector<int>& labels,
                        const std::vector<int>& classes, const std::vector<int>& sample,
                        const DrawnOptions& options, uint64_t seed) {
    if (options.candidates < 1 || options.lengths.empty()) {
        throw Error(41, "Error!! A drawn tree needs at least one candidate and one length.\n");
    }
    DrawnTree tree;
    GrowingSet set;
    set.series = &series;
    set.differences.resize(series.size());
    set.class_of.assign(series.size(), 0);
    tree.channels_ = series.empty() ? 1 : static_cast<int>(series[0].size());
    std::vector<bool> seen(series.size(), false);
    for (int id : sample) {
        if (id < 0 || static_cast<size_t>(id) >= series.size()) {
            throw Error(41, "Error!! A drawn tree's sample names a series it was not given.\n");
        }
        // A repeated id is prepared once. Series outside the sample get no differences and keep
        // class 0, neither of which is used.
        if (seen[id]) continue;
        seen[id] = true;
        set.differences[id] = ChannelDifferences(series[id]);
        const auto c = std::find(classes.begin(), classes.end(), labels[id]);
        if (c == classes.end()) {
            throw Error(41, "Error!! A drawn tree's series has a label of no class.\n");
        }
        set.class_of[id] = static_cast<int>(c - classes.begin());
    }
    // Counts draws and not distinct series. A series' length is that of its longest channel, and
    // the first draw sets the shortest, since starting from 0 would keep it at 0.
    SeriesLengths& lengths = tree.lengths_;
    lengths.count = sample.size();
    for (size_t i = 0; i < sample.size(); i++) {
        size_t longest = 0;
        for (const std::vector<double>& channel : series[sample[i]])
            longest = std::max(longest, channel.size());
        lengths.shortest = i == 0 ? longest : std::min(lengths.shortest, longest);
        lengths.longest = std::max(lengths.longest, longest);
    }
    std::vector<int> channels = options.channels;
    if (channels.empty()) {
        for (int c = 0; c < tree.channels_; c++)
            channels.push_back(c);
    }
    // At least 1, so that the counts below are not empty. With no classes and an empty sample the
    // result is a single leaf labelled -1.
    const int class_count = static_cast<int>(std::max<size_t>(classes.size(), 1));
    Grower grower(set, options, class_count, seed, channels);

    // Nodes are grown breadth first and numbered in that order.
    std::vector<std::vector<int>> members_of = {sample};
    // members_of is both the queue and the numbering: entry at becomes node at. It grows inside
    // the loop, so its size has to be read anew at each step.
    for (size_t at = 0; at < members_of.size(); at++) {
        if (CancelRequested()) RaiseError(ERR_CANCELLED);
        // Moved out and not referenced, because the push_back calls below may reallocate
        // members_of. It also releases the member lists of nodes already done.
        const std::vector<int> members = std::move(members_of[at]);
        DrawnNode node;
        node.series = static_cast<int>(members.size());
        std::vector<int> counts(class_count, 0);
        for (int id : members)
            counts[set.class_of[id]]++;
        const int majority = MajorityClass(counts, class_count);
        node.label = classes.empty() ? -1 : classes[majority < 0 ? 0 : majority];
        // Pure when at most one class has members: counts 5, 0, 0 have two zeros of three classes.
        // A node without members passes as well and becomes a leaf.
        const bool pure = std::count(counts.begin(), counts.end(), 0) >= class_count - 1;
        DrawnTest test;
        std::vector<double> values;
        // A node of two draws or fewer stays a leaf even when their classes differ.
        if (!pure && members.size() > 2 && grower.BestTest(members, &test, &values)) {
            std::vector<int> low;
            std::vector<int> high;
            // Uses the values BestTest measured, which are in member order. Its threshold lies
            // between two of them, so neither side is empty, children are smaller than their
            // parent and growth ends.
            for (size_t i = 0; i < members.size(); i++)
                (values[i] <= test.threshold ? low : high).push_back(members[i]);
            node.leaf = false;
            node.test = test;
            // The child's number is the place its members are about to take in the queue, so it
            // must be read before the push. The root's children are 1 and 2; if node 1 splits, its
            // children are 3 and 4.
            node.low = static_cast<int>(members_of.size());
            members_of.push_back(std::move(low));
            node.high = static_cast<int>(members_of.size());
            members_of.push_back(std::move(high));
        }
        tree.nodes_.push_back(node);
    }
    return tree;
}

// ---- The text --------------------------------------------------------------------

namespace {

// Holds a space, so Read sees it as two words and joins them again to compare.
const char kDrawnHead[] = ";Drawn tree";

// Thrown and caught inside Read alone, so that the nested helpers can give up from any depth; it
// leaves Read as a false result.
struct Bad {
    int line;
    std::string expected;
};

bool Whole(const std::string& text, long long lo, long long hi, long long* out) {
    return ParseWholeNumber(text, lo, hi, out);
}

bool Number(const std::string& text, double* out) {
    return ParseNumberToken(text.data(), text.size(), out);
}

}  // namespace

// One header line and then one line per node, in node order. A leaf has six words, as in "3  leaf
// label 2  series 14"; a split goes on with its children and test, and the shapelet comes last
// because its length varies.
std::string DrawnTree::Text() const {
    std::string text = std::string(kDrawnHead) + "  nodes: " + std::to_string(nodes_.size()) +
                       "  channels: " + std::to_string(channels_) +
                       "  series: " + std::to_string(lengths_.count) +
                       "  lengths: " + std::to_string(lengths_.shortest) + " " +
                       std::to_string(lengths_.longest) + "\n";
    for (size_t i = 0; i < nodes_.size(); i++) {
        const DrawnNode& n = nodes_[i];
        text += std::to_string(i) + (n.leaf ? "  leaf" : "  split") + "  label " +
                std::to_string(n.label) + "  series " + std::to_string(n.series);
        if (!n.leaf) {
            const DrawnTest& t = n.test;
            text += "  low " + std::to_string(n.low) + "  high " + std::to_string(n.high) +
                    "  channel " + std::to_string(t.channel) +
                    (t.differences ? "  differences" : "  raw") + "  dilation " +
                    std::to_string(t.dilation) + "  from " + std::to_string(t.source) + " " +
                    std::to_string(t.start);
            // The radius is written for an occurrence test alone, as a distance test does not use
            // it. A distance test read back has the default radius and not the one it was grown
            // with.
            if (t.feature == DrawnFeature::kDistance) {
                text += "  distance " + ShortestText(t.threshold);
            } else {
                text += "  occurrences " + ShortestText(t.threshold) + "  radius " +
                        ShortestText(t.radius);
            }
            text += "  shapelet";
            for (double v : t.shapelet)
                text += " " + ShortestText(v);
        }
        text += "\n";
    }
    return text;
}

// Replaces this tree by the one in the text. On failure it returns false with the line and the
// expected form filled in and leaves no nodes; on success those two outputs are untouched.
bool DrawnTree::Read(TextLines& lines, int* line, std::string* expected) {
    nodes_.clear();
    try {
        const std::string head_what =
            std::string("\"") + kDrawnHead + "  nodes: N  channels: C  series: S  lengths: A B\"";
        if (!lines.next()) throw Bad{lines.number(), head_what};
        std::vector<std::string> w = Words(lines.text());
        long long count = 0;
        long long channels = 0;
        long long series = 0;
        long long shortest = 0;
        long long longest = 0;
        // The word count is tested first, so the indexing after it stays in range. The shortest
        // length is parsed before it serves as the lower bound of the longest.
        if (w.size() != 11 || w[0] + " " + w[1] != kDrawnHead || w[2] != "nodes:" ||
            !Whole(w[3], 1, INT_MAX, &count) || w[4] != "channels:" ||
            !Whole(w[5], 1, INT_MAX, &channels) || w[6] != "series:" ||
            !Whole(w[7], 0, LLONG_MAX, &series) || w[8] != "lengths:" ||
            !Whole(w[9], 0, LLONG_MAX, &shortest) || !Whole(w[10], shortest, LLONG_MAX, &longest)) {
            throw Bad{lines.number(), head_what};
        }
        channels_ = static_cast<int>(channels);
        lengths_.count = static_cast<size_t>(series);
        lengths_.shortest = static_cast<size_t>(shortest);
        lengths_.longest = static_cast<size_t>(longest);
        for (long long i = 0; i < count; i++) {
            const std::string what =
                "node " + std::to_string(i) + ": \"" + std::to_string(i) +
                "  leaf  label L  series S\" or \"... split ...  low A  high B  channel C  raw or "
                "differences  dilation D  from I S  distance T or occurrences T  radius R  "
                "shapelet V ...\","
                " its children later nodes";
            if (!lines.next()) throw Bad{lines.number(), what};
            w = Words(lines.text());
            DrawnNode n;
            long long v = 0;
            // The line must carry its own node number, which catches lines missing or out of
            // order.
            if (w.size() < 6 || w[0] != std::to_string(i) || (w[1] != "leaf" && w[1] != "split") ||
                w[2] != "label" || !Whole(w[3], INT_MIN, INT_MAX, &v) || w[4] != "series") {
                throw Bad{lines.number(), what};
            }
            n.label = static_cast<int>(v);
            if (!Whole(w[5], 0, INT_MAX, &v)) throw Bad{lines.number(), what};
            n.series = static_cast<int>(v);
            n.leaf = w[1] == "leaf";
            if (n.leaf) {
                if (w.size() != 6) throw Bad{lines.number(), what};
                nodes_.push_back(n);
                continue;
            }
            DrawnTest& t = n.test;
            size_t k = 6;
            // The three helpers share the position k: each checks the word there, moves on by one,
            // and throws Bad on a mismatch or at the end of the line. The calls below must
            // therefore follow the order in which Text writes.
            auto take = [&](const char* word) {
                if (k >= w.size() || w[k] != word) throw Bad{lines.number(), what};
                k++;
            };
            auto whole = [&](long long lo, long long hi) {
                long long x = 0;
                if (k >= w.size() || !Whole(w[k], lo, hi, &x)) throw Bad{lines.number(), what};
                k++;
                return static_cast<int>(x);
            };
            auto number = [&]() {
                double x = 0;
                if (k >= w.size() || !Number(w[k], &x)) throw Bad{lines.number(), what};
                k++;
                return x;
            };
            take("low");
            // A child must come after its parent, so following children always moves forward and
            // cannot loop. In a tree of 3 nodes, node 0 may name 1 and 2, while node 2 has no
            // number left to name and must be a leaf.
            n.low = whole(i + 1, count - 1);
            take("high");
            n.high = whole(i + 1, count - 1);
            take("channel");
            t.channel = whole(0, channels - 1);
            if (k >= w.size() || (w[k] != "raw" && w[k] != "differences")) {
                throw Bad{lines.number(), what};
            }
            t.differences = w[k++] == "differences";
            take("dilation");
            t.dilation = whole(1, INT_MAX);
            take("from");
            t.source = whole(0, INT_MAX);
            t.start = whole(0, INT_MAX);
            if (k < w.size() && w[k] == "distance") {
                k++;
                t.feature = DrawnFeature::kDistance;
                t.threshold = number();
            } else {
                // Also reports a line with neither word, since take throws when this one is
                // missing.
                take("occurrences");
                t.feature = DrawnFeature::kOccurrences;
                t.threshold = number();
                take("radius");
                t.radius = number();
            }
            take("shapelet");
            // The rest of the line is the shapelet, so an unexpected trailing word fails as a bad
            // number.
            while (k < w.size())
                t.shapelet.push_back(number());
            // Keeps (points - 1) * dilation within an int. At dilation 1073741824 the quotient is
            // 1, so two points pass and three are refused.
            if (t.shapelet.size() < 2 || n.low == n.high ||
                (t.shapelet.size() - 1) > static_cast<size_t>(INT_MAX / t.dilation)) {
                throw Bad{lines.number(), what};
            }
            nodes_.push_back(n);
        }
        // Every node but the root is the child of exactly one split.
        std::vector<int> parents(nodes_.size(), 0);
        for (const DrawnNode& n : nodes_) {
            if (n.leaf) continue;
            parents[n.low]++;
            parents[n.high]++;
        }
        // Together with children coming after their parents, one parent each means that every node
        // hangs from the root, with none shared or cut off. The root needs no check, as no child
        // number can be 0.
        for (size_t i = 1; i < nodes_.size(); i++) {
            if (parents[i] != 1) {
                throw Bad{lines.number(), "a tree whose every node but the first has one parent"};
            }
        }
    } catch (const Bad& bad) {
        *line = bad.line;
        *expected = bad.expected;
        // Drops the nodes read before the error, so that a half-read tree cannot route; Classify
        // then returns -1.
        nodes_.clear();
        return false;
    }
    return true;
}

}  // namespace kestrane
