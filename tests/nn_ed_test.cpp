// The subsequence distance search against a plain recomputation.
#include <cmath>
#include <random>

#include "test_util.h"

using testutil::Walk;

namespace {

// Smallest z-normalised distance over all windows, each from fresh
// statistics, without abandoning; windows with zero or NaN deviation are
// never best; 1e20 when there is none.
double BruteForce(const std::vector<double>& q, const std::vector<double>& s) {
    // The query must have at least one point, since m divides below. A series shorter than the
    // query gives no pass of the loop over windows, and the sentinel comes back.
    const int m = static_cast<int>(q.size());
    // The deviation is the root of the mean square less the squared mean. For nearly constant
    // values rounding can make that difference slightly negative, and the root is then NaN.
    auto stats = [m](const double* p, double* mean, double* sd) {
        double ex = 0, ex2 = 0;
        for (int i = 0; i < m; i++) {
            ex += p[i];
            ex2 += p[i] * p[i];
        }
        *mean = ex / m;
        *sd = std::sqrt(ex2 / m - *mean * *mean);
    };
    double qm, qs;
    stats(q.data(), &qm, &qs);
    double best = 1e20;
    for (int st = 0; st + m <= static_cast<int>(s.size()); st++) {
        double wm, ws;
        stats(s.data() + st, &wm, &ws);
        double sum = 0;
        for (int i = 0; i < m; i++) {
            // A window with zero deviation divides by zero here, which makes the sum infinite or
            // NaN instead of stopping the loop.
            double d = (s[st + i] - wm) / ws - (q[i] - qm) / qs;
            sum += d * d;
        }
        double dist = std::sqrt(sum);
        // A comparison with NaN is false and infinity is not below 1e20, so windows without a
        // usable deviation drop out here with no test of their own.
        if (dist < best) best = dist;
    }
    return best;
}

// Searches every series for one query, preparing it on the first.
class Searcher {
  public:
    // The query is copied, so a temporary such as a braced list may be passed. Q_ and order_ get
    // their full length here because the search receives bare pointers to them.
    explicit Searcher(const std::vector<double>& query)
        : query_(query), Q_(query.size()), order_(query.size()) {}
    double operator()(const std::vector<double>& data) {
        // The third argument is 0 on the first call, which fills Q_ and order_, and 1 on later
        // calls, which reuse them. Both buffers must therefore stay untouched between calls.
        return NearestNeighborSearch(query_, data, calls_++ == 0 ? 0 : 1, Q_.data(), order_.data());
    }

  private:
    std::vector<double> query_;
    std::vector<double> Q_;
    std::vector<int> order_;
    int calls_ = 0;
};

TEST(DistanceSearch, MatchesBruteForceOnRandomSeries) {
    std::mt19937 gen(17);
    for (int m : {2, 5, 13, 40}) {
        std::vector<double> source = Walk(gen, 60);
        // The query is cut from a walk that is not itself searched, so the minimum is normally
        // above zero. The longest one ends at point 47 of 60.
        std::vector<double> query(source.begin() + 7, source.begin() + 7 + m);
        Searcher search(query);
        for (int k = 0; k < 8; k++) {
            std::vector<double> s = Walk(gen, 50 + 20 * k);
            double want = BruteForce(query, s);
            // The two sides add in different orders and so differ by rounding. The tolerance grows
            // with the distance but keeps a floor of 1e-8 for distances near zero.
            EXPECT_NEAR(search(s), want, 1e-8 * (1 + want)) << "m=" << m << " series " << k;
        }
    }
}

TEST(DistanceSearch, ContainedQueryUnderScaleAndOffsetIsZero) {
    std::mt19937 gen(3);
    std::vector<double> s = Walk(gen, 200);
    std::vector<double> query(s.begin() + 50, s.begin() + 80);
    Searcher search(query);
    EXPECT_NEAR(search(s), 0.0, 1e-6);
    std::vector<double> moved = s;
    // A positive scale and an offset cancel in z-normalisation. A negative scale would mirror the
    // shape, and the match would be lost.
    for (double& v : moved)
        v = 3.5 * v - 20.0;
    EXPECT_NEAR(search(moved), 0.0, 1e-6);
}

TEST(DistanceSearch, OffsetAndPositiveScaleOfTheSeriesChangeNothing) {
    std::mt19937 gen(5);
    std::vector<double> query = Walk(gen, 20);
    std::vector<double> s = Walk(gen, 300);
    Searcher search(query);
    double base = search(s);
    // Each pair is a scale and an offset: one only shifts, one only shrinks, and the last does
    // both.
    for (auto f :
         {std::make_pair(1.0, 100.0), std::make_pair(0.01, 0.0), std::make_pair(250.0, -3.0)}) {
        std::vector<double> t = s;
        for (double& v : t)
            v = f.first * v + f.second;
        EXPECT_NEAR(search(t), base, 1e-7);
    }
}

TEST(DistanceSearch, SeriesOfExactlyTheQueryLengthHasOneWindow) {
    std::vector<double> query = {1, 3, 2, 5, 4};
    std::vector<double> s = {2, 1, 4, 4, 0};
    Searcher search(query);
    EXPECT_NEAR(search(s), BruteForce(query, s), 1e-12);
}

TEST(DistanceSearch, NoCompleteWindowOrNoDeviationGivesTheSentinel) {
    // The very first search has no complete window, yet it must still prepare the query, because
    // the later calls on this object rely on that.
    Searcher search({1, 2, 3, 4});
    EXPECT_EQ(search({1, 2, 3}), 1e20);
    EXPECT_EQ(search({}), 1e20);
    EXPECT_EQ(search({7, 7, 7, 7, 7, 7}), 1e20);  // every window constant
    // A query of one point has no deviation, and neither has any window of one point. The repeated
    // call checks that reusing the prepared query gives the sentinel too, not just the first call.
    Searcher one({5});
    EXPECT_EQ(one({1, 2, 3}), 1e20);
    EXPECT_EQ(one({1, 2, 3}), 1e20);
    // Here the query is constant while the series varies, so the sentinel has to come from the
    // query's own missing deviation.
    Searcher flat({2, 2, 2});
    EXPECT_EQ(flat({1, 5, 2, 8}), 1e20);
}

TEST(DistanceSearch, ConstantStretchIsNeverTheBestWindow) {
    std::vector<double> query = {0, 1, 0, 1, 0};
    // The seven leading fours make the windows at 0, 1 and 2 constant. The other five of the eight
    // windows have a deviation, so a real distance must come out.
    std::vector<double> s = {4, 4, 4, 4, 4, 4, 4, 0, 2, 1, 3, 0};
    Searcher search(query);
    double d = search(s);
    EXPECT_LT(d, 1e20);
    EXPECT_NEAR(d, BruteForce(query, s), 1e-12);
}

TEST(DistanceSearch, EachSeriesGetsItsOwnMinimum) {
    std::mt19937 gen(9);
    std::vector<double> query = Walk(gen, 15);
    std::vector<double> a = Walk(gen, 100), b = Walk(gen, 100);
    Searcher search(query);
    double first = search(a);
    // The result is dropped on purpose: this search only stands between two searches of the same
    // series. If the best so far or the running sums carried over, the exact comparison below
    // would fail.
    search(b);
    EXPECT_EQ(search(a), first);
}

TEST(DistanceSearch, AbandonedWindowsNeverBeatTheBest) {
    const double Q[] = {1.5, -1.0, 0.5};
    const int order[] = {0, 1, 2};
    const double T[] = {3, 0, 1, 3, 0, 1};
    // With mean 1 and deviation 1 the window 3, 0, 1 becomes 2, -1, 0. Its differences from Q are
    // 0.5, 0 and -0.5, so the distance is the root of 0.5, about 0.707. The limit of 1e20 is too
    // large to stop the sum early.
    double full = distance(Q, order, T, 0, 3, 1.0, 1.0, 1e20);
    EXPECT_NEAR(full, std::sqrt(0.25 + 0 + 0.25), 1e-12);
    // Against a limit of 0.1 the sum may stop early, so the result need not be the true distance.
    // All a caller may rely on is that it does not come out below the limit.
    EXPECT_GE(distance(Q, order, T, 0, 3, 1.0, 1.0, 0.1), 0.1);
}

TEST(DistanceSearch, QueryPointsOrderedByWholeMagnitude) {
    struct Case {
        double a, b;
        int sign;  // of comp(a, b)
    };
    // Only the whole part of the magnitude counts, and the larger goes first: -2.5 against 1.9
    // compares 2 with 1 and gives a negative result. 1.0 and 1.99 both have whole part 1 and tie.
    const std::vector<Case> cases = {{0.2, 1.5, 1},  {1.5, 0.2, -1}, {-2.5, 1.9, -1},
                                     {0.1, -0.9, 0}, {1.0, 1.99, 0}, {-3.2, 3.9, 0}};
    for (const auto& c : cases) {
        int r = comp(Index{c.a, 0}, Index{c.b, 1});
        // This reduces the result to -1, 0 or 1, since a comparison function for sorting promises
        // only a sign and not a size.
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
    }
}

}  // namespace

namespace {

// One series and whether its offset should be removed. The same flag is the expected answer of
// OffsetCancels and decides whether CenteredCopy returns anything.
struct OffsetCase {
    const char* name;
    std::vector<double> series;
    bool cancels;
};

TEST(OffsetStatistics, OnlyAnOffsetOfOverAThousandDeviationsIsRemoved) {
    // Mean 1000.5 and deviation 0.5: a ratio of 2001; shifted down, 1.
    const std::vector<OffsetCase> cases = {
        {"ordinary values", {1, 2, 3, 4}, false},
        {"empty", {}, false},
        {"constant", {1e8, 1e8, 1e8}, false},
        {"large offset", {1000, 1001, 1000, 1001}, true},
        {"ratio just under the bound", {499, 500, 499, 500}, false},  // 999
        {"ratio just over the bound", {500, 501, 500, 501}, true},    // 1001
        {"negative offset", {-1e8, -1e8 + 1, -1e8 - 1}, true},
        {"deviation overflows", {-1e153, 1e153}, false},
    };
    for (const auto& c : cases) {
        double mean = 0;
        EXPECT_EQ(OffsetCancels(c.series, &mean), c.cancels) << c.name;
        // An empty copy means that nothing was removed and the original series is to be searched.
        // This also covers the empty series, which needs no copy.
        EXPECT_EQ(CenteredCopy(c.series).empty(), !c.cancels) << c.name;
    }
    const std::vector<double> centered = CenteredCopy({1000, 1001, 1000, 1001});
    // The mean 1000.5 and all four differences are exact in binary, so the values can be compared
    // without a tolerance.
    EXPECT_EQ(centered, (std::vector<double>{-0.5, 0.5, -0.5, 0.5}));
}

TEST(OffsetStatistics, AnExactMatchFarFromZeroIsFound) {
    std::mt19937 gen(31);
    const std::vector<double> walk = Walk(gen, 300);
    for (double offset : {1e6, 1e8, -1e12}) {
        std::vector<double> series = walk;
        for (double& v : series)
            v += offset;
        // The query is cut from the shifted series and is not centred, so its own preparation has
        // to cope with the offset. Normalising makes it comparable with the centred series, where
        // the match is at point 120.
        const std::vector<double> query(series.begin() + 120, series.begin() + 160);
        const std::vector<double> searched = CenteredCopy(series);
        ASSERT_FALSE(searched.empty()) << offset;
        // From the raw values the running statistics cancel: 5e-3 at 1e6,
        // 4.1 at 1e8.
        EXPECT_LT(Searcher(query)(searched), 1e-9) << offset;
    }
}

}  // namespace

namespace {

// The search as a plain loop: windows left to right, each from the running
// sums and abandoned at the best so far. Every faster path must give exactly
// its values.
double InOrderSearch(const std::vector<double>& query, const std::vector<double>& data) {
    // The running sums carry their rounding errors from window to window, so adding or removing
    // points in another order would change the last bits. The tests compare against this result
    // with exact equality, which makes the order of operations here part of the expected value.
    const int m = static_cast<int>(query.size());
    const int n = static_cast<int>(data.size());
    std::vector<double> Q(m);
    std::vector<int> order(m);
    // The query is searched in itself just to fill Q and order, and the distance is dropped.
    NearestNeighborSearch(query, query, 0, Q.data(), order.data());  // prepares Q and order
    double bsf = 1e20;
    double ex = 0, ex2 = 0;
    for (int i = 0; i < n; i++) {
        ex += data[i];
        ex2 += data[i] * data[i];
        // The first complete window ends at i = m - 1. With m = 3 that is i = 2, which gives j =
        // 0.
        if (i >= m - 1) {
            const int j = i - m + 1;
            const double mean = ex / m;
            const double sd = std::sqrt(ex2 / m - mean * mean);
            double sum = 0;
            // Once the sum reaches the squared best, further terms can only enlarge it, so the
            // window cannot win. A NaN sum ends the loop as well, and the comparison after it
            // rejects it.
            for (int k = 0; k < m && sum < bsf * bsf; k++) {
                // Q is stored in visiting order, so its k-th value belongs to point order[k] of
                // the window. Indexing both with k, or both with order[k], would pair the wrong
                // points.
                const double x = (data[j + order[k]] - mean) / sd;
                sum += (x - Q[k]) * (x - Q[k]);
            }
            const double dist = std::sqrt(sum);
            if (dist < bsf) bsf = dist;
            // The oldest point leaves only after its window has been measured. Removing it earlier
            // would give the statistics of m - 1 points.
            ex -= data[j];
            ex2 -= data[j] * data[j];
        }
    }
    return bsf;
}

// Series of every hard kind: walks, flat stretches, repeated values, spikes,
// offsets, steps placed so that windows are nearly constant.
std::vector<std::vector<double>> HardSeries() {
    // The seed is fixed and the generator local, so every call returns the same series, and the
    // tests that share them see identical data.
    std::mt19937 gen(99);
    std::vector<std::vector<double>> out;
    for (int i = 0; i < 6; i++)
        out.push_back(Walk(gen, 37 + 29 * i));
    // Ten points in the middle rise by about 4e-8 to 5e-8. Squares near 9 leave few digits for
    // such a deviation, so the computed one may be rounding noise, zero or NaN.
    std::vector<double> flat(90, 3.0);
    for (int i = 40; i < 50; i++)
        flat[i] = 3.0 + 1e-9 * i;
    out.push_back(flat);
    std::vector<double> spikes(120, 0.0);
    // The spikes stand 17 apart with 16 zeros between them, so short windows can be constant while
    // longer ones are ruled by a single point.
    for (int i = 5; i < 120; i += 17)
        spikes[i] = 1e6;
    out.push_back(spikes);
    std::vector<double> offset = Walk(gen, 80);
    for (double& v : offset)
        v += 1e8;
    out.push_back(offset);
    std::vector<double> steps(100);
    // The sign changes every seven points. Windows of up to seven points can be constant, and the
    // pattern repeats after 14, so many windows tie exactly.
    for (int i = 0; i < 100; i++)
        steps[i] = (i / 7) % 2 ? 1.0 : -1.0;
    out.push_back(steps);
    return out;
}

TEST(SearchKernels, EveryKernelAndVisitOrderGiveTheInOrderSearchExactly) {
    const auto series = HardSeries();
    std::vector<SearchKernel> kernels = {SearchKernel::kPlain};
    for (SearchKernel k : {SearchKernel::kSse2, SearchKernel::kAvx2}) {
        // The call both asks and selects: it returns false when the kernel cannot be used. Probing
        // therefore changes the active kernel, and the loop below selects each one again before
        // use.
        if (UseSearchKernel(k)) kernels.push_back(k);
    }
    for (SearchKernel kernel : kernels) {
        ASSERT_TRUE(UseSearchKernel(kernel));
        for (int m : {1, 2, 3, 5, 8, 17, 40, 100}) {
            for (const auto& source : series) {
                if (static_cast<int>(source.size()) < m) continue;
                // The first and the last possible window serve as queries, so both edges of a
                // series are tried. When a query meets its own source the distance is at or near
                // zero, where abandoning is sharpest.
                for (int start : {0, static_cast<int>(source.size()) - m}) {
                    const std::vector<double> query(source.begin() + start,
                                                    source.begin() + start + m);
                    const PreparedQuery prepared(query);
                    for (const auto& data : series) {
                        const double expected = InOrderSearch(query, data);
                        // This comparison comes before the length check, so a series too short for
                        // the query is covered here and must give 1e20.
                        EXPECT_EQ(NearestNeighborSearch(prepared, data), expected);
                        const int n = static_cast<int>(data.size());
                        if (n < m) continue;
                        // One entry for each window: n points hold n - m + 1 windows of m points,
                        // and the check above ensures at least one.
                        std::vector<double> mean(n - m + 1), sd(n - m + 1);
                        WindowStatistics(data.data(), n, m, mean.data(), sd.data());
                        // The window tried first decides how soon a good best is known, and so
                        // which windows are abandoned, but not the minimum itself. -1 is no
                        // window's index; the others are the first, a middle and the last window.
                        for (int first : {-1, 0, n / 2 - m / 2, n - m}) {
                            EXPECT_EQ(SearchWindows(prepared.Q.data(), prepared.order.data(), m,
                                                    data.data(), n, mean.data(), sd.data(), first),
                                      expected)
                                << "kernel " << static_cast<int>(kernel) << " m " << m << " first "
                                << first;
                        }
                    }
                }
            }
        }
    }
    // The selected kernel is shared by the whole program, so it is put back for the tests that run
    // later.
    UseSearchKernel(SearchKernel::kBest);
}

}  // namespace

namespace {

// Returns the smallest k of at least 1 with 2^k not below n: 311 gives 9, and so does 512 itself.
// n must not exceed 2^30, or the shift would overflow an int.
int Log2Above(int n) {
    int k = 1;
    while ((1 << k) < n)
        k++;
    return k;
}

// The transform against the sum that defines it, in long double, forward
// and inverse, sizes 2 to 1024, on random values, on values of very
// different magnitudes and on a single spike: every error within the bound
// the filter relies on (relative, in the 2-norm), and every kernel of the
// butterfly stages bit for bit the plain one.
TEST(Transform, StaysWithinItsErrorBound) {
    std::mt19937 gen(31);
    std::uniform_real_distribution<double> uniform(-1, 1);
    const long double pi = 3.141592653589793238462643383279502884L;
    for (int log2_size = 1; log2_size <= 10; log2_size++) {
        const Fft fft(log2_size);
        const int size = fft.size();
        for (int kind = 0; kind < 3; kind++) {
            std::vector<std::complex<double>> x(size);
            for (int j = 0; j < size; j++) {
                if (kind == 0) x[j] = {uniform(gen), uniform(gen)};
                // Factors from 1 to 1e8 on the real parts mix magnitudes, so large terms can swamp
                // small ones. That is why the error is bounded over the whole result and not value
                // by value.
                if (kind == 1) x[j] = {uniform(gen) * std::pow(10.0, j % 9), uniform(gen)};
                if (kind == 2) x[j] = {j == size / 3 ? 1.0 : 0.0, 0.0};
            }
            for (bool inverse : {false, true}) {
                // Every kernel of the stages gives the plain one's values.
                std::vector<std::vector<std::complex<double>>> by_kernel;
                for (SearchKernel kernel : {SearchKernel::kPlain, SearchKernel::kAvx2}) {
                    // A kernel that cannot be used is skipped. The plain one is tried first, so
                    // by_kernel[0] holds its values.
                    if (!UseTransformKernel(kernel)) continue;
                    // The transform works in place, so each kernel gets its own copy and x stays
                    // intact for the reference sum below.
                    by_kernel.push_back(x);
                    if (inverse)
                        fft.Inverse(by_kernel.back().data());
                    else
                        fft.Forward(by_kernel.back().data());
                }
                // The best kernel is restored before the assertions, because a failing ASSERT
                // leaves the test at once and would otherwise leave another kernel selected.
                UseTransformKernel(SearchKernel::kBest);
                const std::vector<std::complex<double>>& y = by_kernel[0];
                for (const auto& other : by_kernel) {
                    for (int k = 0; k < size; k++) {
                        ASSERT_EQ(other[k].real(), y[k].real()) << "size " << size << " at " << k;
                        ASSERT_EQ(other[k].imag(), y[k].imag()) << "size " << size << " at " << k;
                    }
                }
                // cos and sin of 2 pi t / size.
                std::vector<long double> cosine(size), sine(size);
                for (int t = 0; t < size; t++) {
                    cosine[t] = std::cos(2 * pi * t / size);
                    // The forward sum turns with a negative sign and the inverse with a positive
                    // one. Neither is divided by the size, so Inverse is expected to return
                    // unscaled values.
                    sine[t] = (inverse ? 1 : -1) * std::sin(2 * pi * t / size);
                }
                long double error = 0, norm = 0;
                for (int k = 0; k < size; k++) {
                    long double re = 0, im = 0;
                    for (int j = 0; j < size; j++) {
                        // The angle repeats after size steps, so j * k is reduced to a table
                        // index: for size 8, j = 3 and k = 5, 15 becomes 7. This also keeps the
                        // cosine and sine arguments small and accurate.
                        const int t = static_cast<int>((1LL * j * k) % size);
                        re += x[j].real() * cosine[t] - x[j].imag() * sine[t];
                        im += x[j].real() * sine[t] + x[j].imag() * cosine[t];
                    }
                    // Squared errors and squared exact values are summed over the whole output,
                    // since the bound is relative to the norm of the result and promises nothing
                    // about a single small value.
                    error += (y[k].real() - re) * (y[k].real() - re) +
                             (y[k].imag() - im) * (y[k].imag() - im);
                    norm += re * re + im * im;
                }
                EXPECT_LE(std::sqrt(error), fft.ErrorBound() * std::sqrt(norm))
                    << "size " << size << " kind " << kind << " inverse " << inverse;
                // Far below it, as a rule: the bound is a worst case.
                EXPECT_LT(std::sqrt(error), 1e-13L * std::sqrt(norm));
            }
        }
    }
}

TEST(TransformFilter, GivesTheInOrderSearchExactly) {
    auto series = HardSeries();
    std::mt19937 gen(5);
    for (int i = 0; i < 4; i++) {
        // Walks far from zero and walks of tiny steps, beside the hard ones.
        std::vector<double> w = Walk(gen, 200 + 37 * i);
        for (double& v : w)
            v = i % 2 == 0 ? v * 1e-6 : v + 5e3;
        series.push_back(w);
    }
    size_t longest = 0;
    for (const auto& s : series)
        longest = std::max(longest, s.size());
    // The transform must hold the longest series. That is the last walk with 311 points, so the
    // size is 512.
    const Fft fft(Log2Above(static_cast<int>(longest)));
    std::vector<SeriesSpectrum> spectra(series.size());
    for (size_t i = 0; i < series.size(); i++)
        spectra[i].Compute(series[i], fft);
    // One work object serves all calls, through changing query lengths and series, so nothing left
    // in it by one search may affect the next.
    PairWork work;
    long long checked = 0;
    for (int m : {2, 5, 24, 40, 100, 150}) {
        for (const auto& source : series) {
            if (static_cast<int>(source.size()) < m) continue;
            const int start = static_cast<int>(source.size() - m) / 3;
            const std::vector<double> query(source.begin() + start, source.begin() + start + m);
            const PreparedQuery prepared(query);
            QuerySpectrum qs;
            qs.Compute(prepared.Q.data(), prepared.order.data(), m, fft);
            // The views below hold bare pointers into these vectors. Each outer vector has its
            // final length from the start, so the pointers stay valid while the searches run.
            std::vector<std::vector<double>> means(series.size()), sds(series.size());
            std::vector<WindowTerms> terms(series.size());
            std::vector<SeriesForSearch> views(series.size());
            for (size_t i = 0; i < series.size(); i++) {
                const int n = static_cast<int>(series[i].size());
                // A series shorter than the query gets no statistics or terms, but it still gets a
                // view. SearchPair must then return 1e20 for it, also when its partner is long
                // enough.
                if (n >= m) {
                    means[i].resize(n - m + 1);
                    sds[i].resize(n - m + 1);
                    WindowStatistics(series[i].data(), n, m, means[i].data(), sds[i].data());
                    terms[i].Compute(spectra[i], series[i].data(), means[i].data(), sds[i].data(),
                                     n, m);
                }
                views[i] = {&spectra[i], &terms[i],       series[i].data(),
                            n,           means[i].data(), sds[i].data()};
            }
            for (size_t i = 0; i < series.size(); i++) {
                // The partner is three places further on, wrapping at the end: with 14 series, 12
                // is paired with 1. This brings together series of different kinds and lengths,
                // whose results must not mix.
                const size_t j = (i + 3) % series.size();
                // No distance is negative, so -1 shows a result that was never written.
                double da = -1, db = -1;
                SearchPair(fft, qs, prepared.Q.data(), prepared.order.data(), m, views[i],
                           &views[j], &da, &db, &work);
                EXPECT_EQ(da, InOrderSearch(query, series[i])) << "m " << m << " series " << i;
                EXPECT_EQ(db, InOrderSearch(query, series[j])) << "m " << m << " series " << j;
                double alone = -1;
                SearchPair(fft, qs, prepared.Q.data(), prepared.order.data(), m, views[i], nullptr,
                           &alone, nullptr, &work);
                // Searching alone must give the same bits as searching with a partner, so callers
                // may pair series freely or leave one over.
                EXPECT_EQ(alone, da);
                checked += 3;
            }
        }
    }
    // This guards against a test that passes by skipping its work. The query length 2 alone gives
    // 14 queries on 14 series, 588 checks.
    EXPECT_GT(checked, 300);
}

TEST(TransformFilter, LeavesOneWindowASeriesForTheExactSum) {
    std::mt19937 gen(5);
    std::vector<std::vector<double>> series;
    // These are ordinary walks and not the hard series, where repeated windows tie and a filter
    // could not settle on one of them.
    for (int i = 0; i < 12; i++)
        series.push_back(Walk(gen, 470));
    const Fft fft(9);
    std::vector<SeriesSpectrum> spectra(series.size());
    for (size_t i = 0; i < series.size(); i++)
        spectra[i].Compute(series[i], fft);
    for (int m : {10, 50, 200, 400}) {
        // A fresh object for each query length starts the counters anew, so the totals below
        // belong to this length alone.
        PairWork work;
        const std::vector<double> query(series[0].begin() + 30, series[0].begin() + 30 + m);
        const PreparedQuery prepared(query);
        QuerySpectrum qs;
        qs.Compute(prepared.Q.data(), prepared.order.data(), m, fft);
        for (size_t i = 0; i < series.size(); i++) {
            const int n = static_cast<int>(series[i].size());
            std::vector<double> mean(n - m + 1), sd(n - m + 1);
            WindowStatistics(series[i].data(), n, m, mean.data(), sd.data());
            WindowTerms terms;
            terms.Compute(spectra[i], series[i].data(), mean.data(), sd.data(), n, m);
            const SeriesForSearch view{&spectra[i], &terms,      series[i].data(),
                                       n,           mean.data(), sd.data()};
            double dist = -1;
            SearchPair(fft, qs, prepared.Q.data(), prepared.order.data(), m, view, nullptr, &dist,
                       nullptr, &work);
            EXPECT_EQ(dist, InOrderSearch(query, series[i]));
        }
        // The filter may pass on only its best candidate: with equal totals, a search costs one
        // exact sum on average. The distances above would still be right if it passed on more, so
        // only this line notices a filter grown too loose.
        EXPECT_EQ(work.exact_sums, work.searches) << "m " << m;
    }
}

}  // namespace

namespace {

// A window's exact sum, all m terms, as the search computes it.
double ExactSum(const PreparedQuery& q, const std::vector<double>& data, int w, double mean,
                double sd) {
    // The terms are added in visiting order, like the search does, because another order could
    // round differently and fall outside a very narrow range. The result is the squared distance.
    // With zero deviation it is infinite or NaN.
    double sum = 0;
    for (size_t k = 0; k < q.Q.size(); k++) {
        const double x = (data[w + q.order[k]] - mean) / sd;
        sum += (x - q.Q[k]) * (x - q.Q[k]);
    }
    return sum;
}

TEST(TransformFilter, EveryExactSumLiesInItsRange) {
    auto series = HardSeries();
    std::mt19937 gen(8);
    std::vector<double> far = Walk(gen, 300);
    for (double& v : far)
        v = 1e7 + v * 1e-3;  // a large offset: statistics that nearly cancel
    series.push_back(far);
    const Fft fft(9);
    long long checked = 0, ranged = 0;
    double widest = 0;
    for (int m : {8, 24, 60, 120}) {
        for (const auto& source : series) {
            if (static_cast<int>(source.size()) < m) continue;
            const std::vector<double> query(source.begin(), source.begin() + m);
            const PreparedQuery q(query);
            QuerySpectrum qs;
            qs.Compute(q.Q.data(), q.order.data(), m, fft);
            for (const auto& data : series) {
                const int n = static_cast<int>(data.size());
                // Both the window count and the transform need this: at least one window, and no
                // more points than the transform's size of 512.
                if (n < m || n > fft.size()) continue;
                SeriesSpectrum spectrum;
                spectrum.Compute(data, fft);
                std::vector<double> mean(n - m + 1), sd(n - m + 1);
                WindowStatistics(data.data(), n, m, mean.data(), sd.data());
                WindowTerms terms;
                terms.Compute(spectrum, data.data(), mean.data(), sd.data(), n, m);
                const SeriesForSearch view{&spectrum, &terms,      data.data(),
                                           n,         mean.data(), sd.data()};
                std::vector<double> low, high;
                TransformRanges(fft, qs, m, view, &low, &high);
                // The counter sits in the loop header, so it also counts the windows skipped by
                // continue. checked is therefore the number of windows and ranged the number that
                // had a range.
                for (int w = 0; w + m <= n; w++, checked++) {
                    // A negative lower end marks a window without a range. Windows whose exact sum
                    // is NaN have to be marked this way, since NaN would fail both assertions
                    // below.
                    if (low[w] < 0) continue;  // summed exactly in any case
                    const double sum = ExactSum(q, data, w, mean[w], sd[w]);
                    ranged++;
                    // Both ends matter. A lower end above the sum could discard the true best
                    // window, and an upper end below it could set a limit that discards every
                    // window.
                    ASSERT_LE(low[w], sum) << "m " << m << " window " << w;
                    ASSERT_GE(high[w], sum) << "m " << m << " window " << w;
                    // An exact match can have the sum 0, for which a relative width has no
                    // meaning.
                    if (sum > 0) widest = std::max(widest, (high[w] - low[w]) / sum);
                }
            }
        }
    }
    // Without this, marking every window as having no range would pass the test.
    EXPECT_GT(ranged, checked / 2);
    // Tight enough to leave one window, as a rule (the relative width).
    EXPECT_LT(widest, 1e-3) << widest;
}

}  // namespace

namespace {

// The kernels a test can run: the plain one and those the processor has.
std::vector<SearchKernel> AvailableKernels() {
    std::vector<SearchKernel> kernels = {SearchKernel::kPlain};
    for (SearchKernel k : {SearchKernel::kSse2, SearchKernel::kAvx2}) {
        if (UseSearchKernel(k)) kernels.push_back(k);
    }
    // Probing has changed the active kernel, so the best one is restored. Callers must select each
    // returned kernel themselves.
    UseSearchKernel(SearchKernel::kBest);
    return kernels;
}

// The hard series and series whose windows are hard for the bound: a large
// offset with tiny steps, a tiny scale, and long constant stretches.
std::vector<std::vector<double>> BoundSeries() {
    auto series = HardSeries();
    std::mt19937 gen(21);
    std::vector<double> far = Walk(gen, 160);
    // Near 1e8 neighbouring doubles are about 1.5e-8 apart, so a step scaled by 1e-4 keeps only a
    // few digits, and its square vanishes beside 1e16.
    for (double& v : far)
        v = 1e8 + v * 1e-4;
    series.push_back(far);
    std::vector<double> tiny = Walk(gen, 130);
    // The squares fall near 1e-400, below the smallest double, and become zero. The computed
    // deviation is lost although the values do vary.
    for (double& v : tiny)
        v *= 1e-200;
    series.push_back(tiny);
    std::vector<double> plateaus(140, 2.0);
    // Points 0 to 59 are exactly 2, points 60 to 99 differ from it by at most 2e-12, and the rest
    // are -5. Windows across the drop have a clear deviation, those beside it almost none.
    for (int i = 60; i < 140; i++)
        plateaus[i] = i < 100 ? 2.0 + 1e-12 * (i % 3) : -5.0;
    series.push_back(plateaus);
    return series;
}

// A query of m points from source at start, prepared for the search and for
// the segment bound of width g.
struct BoundQuery {
    // Members are initialised in the order of their declaration, so values must stay declared
    // before q, which is built from it. The source needs at least start + m points.
    BoundQuery(const std::vector<double>& source, int start, int m, int g)
        : values(source.begin() + start, source.begin() + start + m), q(values) {
        sq.Compute(q.Q.data(), q.order.data(), m, g);
    }
    std::vector<double> values;
    PreparedQuery q;
    SegmentQuery sq;
};

// A series' window statistics and segment terms for queries of m points.
struct SeriesTerms {
    // data must have at least m points, or the window count n - m + 1 is not positive; the callers
    // skip shorter series. The statistics come first because the segment terms are computed from
    // them.
    SeriesTerms(const std::vector<double>& data, int m, int g) {
        const int n = static_cast<int>(data.size());
        mean.resize(n - m + 1);
        sd.resize(n - m + 1);
        WindowStatistics(data.data(), n, m, mean.data(), sd.data());
        terms.Compute(data.data(), n, m, g, mean.data(), sd.data());
    }
    std::vector<double> mean, sd;
    SegmentTerms terms;
};

// No window is ever ruled out against a best sum just above its own exact
// sum: the bound with its rounding margin stays below every exact sum. Width
// 1 makes the bound as tight as it gets (each segment one point), where only
// the margin keeps it below; a bound that is too loose is caught by its
// closeness at that width.
TEST(SegmentBound, NeverRulesOutAWindowBelowTheBest) {
    const auto series = BoundSeries();
    for (SearchKernel kernel : AvailableKernels()) {
        ASSERT_TRUE(UseSearchKernel(kernel));
        // The counters start anew for each kernel, so one kernel that checks nothing cannot hide
        // behind another.
        long long checked = 0, close = 0, tight = 0;
        for (int m : {4, 9, 16, 40, 100}) {
            // For m = 4 the quotient m / 8 is 0 and is raised to 1, because a segment needs at
            // least one point. For m = 100 it is 12.
            for (int g : {1, 2, 4, std::max(1, m / 8)}) {
                for (const auto& source : series) {
                    if (static_cast<int>(source.size()) < m) continue;
                    const BoundQuery bq(source, static_cast<int>(source.size() - m) / 2, m, g);
                    const PreparedQuery& q = bq.q;
                    const SegmentQuery& sq = bq.sq;
                    for (const auto& data : series) {
                        const int n = static_cast<int>(data.size());
                        // Bounds are computed for four windows at a time, so at least four must
                        // exist: n - m + 1 is 4 when n is m + 3.
                        if (n < m + 3) continue;
                        const SeriesTerms st(data, m, g);
                        const std::vector<double>&mean = st.mean, &sd = st.sd;
                        const SegmentTerms& terms = st.terms;
                        // Only whole segments count: 9 points at width 4 make 2 segments and leave
                        // one point out. That keeps the bound valid, since a missing term can only
                        // lower it.
                        ASSERT_EQ(terms.segments, m / g);
                        // The start moves by one window, not by four, so bounds[0] is checked at
                        // every position where a group of four fits.
                        for (int w = 0; w + 4 <= n - m + 1; w++) {
                            double bounds[4];
                            SegmentBounds4(terms, sq, w, bounds);
                            const double sum = ExactSum(q, data, w, mean[w], sd[w]);
                            if (!std::isfinite(sum)) continue;
                            // The next double above the sum is the hardest best value that this
                            // window still beats. Ruling the window out against it would lose the
                            // true minimum.
                            const double above = std::nextafter(sum, 1e300);
                            // The condition is the negated comparison and not a plain less-than: a
                            // NaN bound rules nothing out and has to pass.
                            ASSERT_FALSE(bounds[0] >= sq.Threshold(m, terms.segments, above))
                                << "m " << m << " g " << g << " window " << w << " sum " << sum
                                << " bound " << bounds[0];
                            checked++;
                            // Closeness is judged only at width 1, where no detail is averaged
                            // away, and not for tiny sums, where rounding outweighs the value.
                            if (g == 1 && sum > 1e-3) {
                                tight++;
                                if (bounds[0] >= 0.999999 * sum) close++;
                            }
                        }
                    }
                }
            }
        }
        EXPECT_GT(checked, 20000);
        // At width 1 the bound is the distance itself but for rounding.
        EXPECT_GT(close, tight * 9 / 10) << close << " of " << tight;
    }
    UseSearchKernel(SearchKernel::kBest);
}

// The computed bound never exceeds its real value (in long double, from the
// same data, statistics and query) by more than the relative rounding the
// threshold allows for: the margin for the segment sums' own rounding holds,
// also where large values make those sums inexact.
TEST(SegmentBound, NeverExceedsItsRealValue) {
    auto series = BoundSeries();
    std::mt19937 gen(31);
    std::vector<double> moderate = Walk(gen, 150);
    for (double& v : moderate)
        v = 1e4 + v * 1e-2;  // inexact segment sums, still sound statistics
    series.push_back(moderate);
    // This is 2^-53, the largest relative error of one rounded double operation.
    const long double u = 1.1102230246251565e-16L;
    for (SearchKernel kernel : AvailableKernels()) {
        ASSERT_TRUE(UseSearchKernel(kernel));
        long long checked = 0;
        for (int m : {16, 40, 100}) {
            for (int g : {2, 5, m / 8}) {
                for (const auto& source : series) {
                    // The query starts at point 3, so the source needs three points more than the
                    // query.
                    if (static_cast<int>(source.size()) < m + 3) continue;
                    const BoundQuery bq(source, 3, m, g);
                    const PreparedQuery& q = bq.q;
                    const SegmentQuery& sq = bq.sq;
                    std::vector<double> natural(m);
                    // This undoes the visiting order: with order 2, 0, 1 the first value of Q goes
                    // to place 2. Segments are runs of neighbouring points, so the query is needed
                    // in its natural order.
                    for (int k = 0; k < m; k++)
                        natural[q.order[k]] = q.Q[k];
                    for (const auto& data : series) {
                        const int n = static_cast<int>(data.size());
                        if (n < m + 3) continue;
                        const SeriesTerms st(data, m, g);
                        const std::vector<double>&mean = st.mean, &sd = st.sd;
                        const SegmentTerms& terms = st.terms;
                        for (int w = 0; w + 4 <= n - m + 1; w++) {
                            // Written as a negation so that a NaN deviation is skipped along with
                            // zero and extreme ones.
                            if (!(sd[w] >= 1e-300 && sd[w] <= 1e300)) continue;
                            long double real = 0;
                            for (int s = 0; s < m / g; s++) {
                                long double sum_t = 0, sum_q = 0;
                                for (int i = s * g; i < (s + 1) * g; i++) {
                                    sum_t += data[w + i];
                                    sum_q += natural[i];
                                }
                                // Divided by sd, r is the segment's sum of normalised differences.
                                // Its square is not divided by g, so the total can exceed the
                                // exact sum: two differences of 1 give 4 against 2. The threshold
                                // therefore has to carry that factor, not the bound.
                                const long double r =
                                    sum_t - g * (long double)mean[w] - (long double)sd[w] * sum_q;
                                real += r * r;
                            }
                            real /= (long double)sd[w] * sd[w];
                            if (!std::isfinite(real)) continue;  // a constant query
                            double bounds[4];
                            SegmentBounds4(terms, sq, w, bounds);
                            // The allowance grows with the number of segments: for m = 100 and g =
                            // 2 it is 58 roundings, about 6.4e-15 relative. The tiny absolute term
                            // covers a real value of zero.
                            ASSERT_LE(bounds[0], real * (1 + (m / g + 8) * u) + 1e-300L)
                                << "m " << m << " g " << g << " window " << w;
                            checked++;
                        }
                    }
                }
            }
        }
        EXPECT_GT(checked, 10000);
    }
    UseSearchKernel(SearchKernel::kBest);
}

// With the bound the search finds exactly the in-order minimum, and the
// bound does rule windows out on these series (it is not idle).
TEST(SegmentBound, SearchGivesTheInOrderSearchExactly) {
    const auto series = BoundSeries();
    for (SearchKernel kernel : AvailableKernels()) {
        ASSERT_TRUE(UseSearchKernel(kernel));
        long long ruled_out = 0;
        for (int m : {16, 24, 40, 100}) {
            const int g = SegmentWidth(m);
            // A width of zero would leave no segments to compute with, so each of these query
            // lengths must get a positive one.
            ASSERT_GT(g, 0);
            for (const auto& source : series) {
                if (static_cast<int>(source.size()) < m) continue;
                for (int start : {0, static_cast<int>(source.size()) - m}) {
                    const BoundQuery bq(source, start, m, g);
                    const PreparedQuery& q = bq.q;
                    const SegmentQuery& sq = bq.sq;
                    const std::vector<double>& query = bq.values;
                    for (const auto& data : series) {
                        const int n = static_cast<int>(data.size());
                        if (n < m) continue;
                        const SeriesTerms st(data, m, g);
                        const std::vector<double>&mean = st.mean, &sd = st.sd;
                        const SegmentTerms& terms = st.terms;
                        const double expected = InOrderSearch(query, data);
                        // start is a place in the source and can lie beyond the last window of
                        // data: a source of 182 points with m = 16 gives 166, while a series of 37
                        // points ends at window 21. The result must be the same even then.
                        for (int first : {-1, start}) {
                            // The last two arguments switch the segment bound on; the calls in the
                            // kernel test leave them out. Equality must be exact, so the bound may
                            // save work but not change a bit.
                            EXPECT_EQ(SearchWindows(q.Q.data(), q.order.data(), m, data.data(), n,
                                                    mean.data(), sd.data(), first, &terms, &sq),
                                      expected)
                                << "m " << m << " first " << first;
                        }
                        // The threshold takes a squared distance. Using the final minimum shows
                        // what the bound can exclude once the best is known, not how many windows
                        // the search above really skipped.
                        const double limit = sq.Threshold(m, terms.segments, expected * expected);
                        for (int w = 0; w + 4 <= n - m + 1; w += 4) {
                            double bounds[4];
                            SegmentBounds4(terms, sq, w, bounds);
                            // Each comparison adds 0 or 1, and a NaN bound adds nothing. Up to
                            // three windows at the end, too few for a group of four, are not
                            // counted.
                            for (double b : bounds)
                                ruled_out += b >= limit;
                        }
                    }
                }
            }
        }
        EXPECT_GT(ruled_out, 1000);
    }
    UseSearchKernel(SearchKernel::kBest);
}

}  // namespace
