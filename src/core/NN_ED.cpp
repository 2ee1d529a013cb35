// Subsequence distance search: the smallest z-normalised Euclidean distance
// between a query and any window of a series, with early abandoning.
#include "core/NN_ED.h"

#include <algorithm>
#include <cmath>
#include <limits>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace kestrane {

namespace {

// Magnitude of a normalised value in whole units; NaN and huge values sort
// first, as the largest key.
int IndexKey(double value) {
    double a = std::fabs(value);
    if (!(a < 2147483647.0)) return 2147483647;
    return static_cast<int>(a);
}

// Normalises query into Q and orders its points by decreasing magnitude, so
// the points most likely to abandon a window are compared first. A query
// whose offset would cancel its statistics is normalised from its
// deviations.
void PrepareQuery(const std::vector<double>& query, double* Q, int* order) {
    const int m = static_cast<int>(query.size());
    double shift = 0;
    const bool centered = OffsetCancels(query, &shift);
    double ex = 0, ex2 = 0;
    for (int i = 0; i < m; i++) {
        Q[i] = centered ? query[i] - shift : query[i];
        ex += Q[i];
        ex2 += Q[i] * Q[i];
    }
    double mean = ex / m;
    double std = std::sqrt(ex2 / m - mean * mean);
    for (int i = 0; i < m; i++)
        Q[i] = (Q[i] - mean) / std;

    std::vector<Index> Q_tmp(m);
    for (int i = 0; i < m; i++) {
        Q_tmp[i].value = Q[i];
        Q_tmp[i].index = i;
    }
    std::stable_sort(Q_tmp.begin(), Q_tmp.end(),
                     [](const Index& a, const Index& b) { return comp(a, b) < 0; });
    for (int i = 0; i < m; i++) {
        Q[i] = Q_tmp[i].value;
        order[i] = Q_tmp[i].index;
    }
}

constexpr double kUnitRoundoff = 1.1102230246251565e-16;  // 2^-53

// A bound on the rounding of a running sum of j terms, relative to the sum
// of their magnitudes.
inline double RunningSumError(long long j) {
    return 1.03 * static_cast<double>(j + 3) * kUnitRoundoff;
}

// Scratch of the searches of one thread, reused from call to call.
thread_local std::vector<double> tls_mean, tls_std;

// Exact distances of four neighbouring windows w0 .. w0 + 3 at once, each
// lane in the arithmetic and order of distance(): the same operations on the
// same values, so a lane that adds all m terms holds the very sum distance()
// would. Lanes stop counting once their sum reaches bsf2 (as distance()
// abandons); returns the lanes that added every term below bsf2, their sums
// in sums.
typedef int (*Block4Fn)(const double* Q, const int* order, int m, const double* data,
                        const double* mean, const double* std, int w0, double bsf2, double* sums);

int Block4Plain(const double* Q, const int* order, int m, const double* data, const double* mean,
                const double* std, int w0, double bsf2, double* sums) {
    int lanes = 0;
    for (int l = 0; l < 4; l++) {
        const int w = w0 + l;
        double sum = 0;
        int k = 0;
        for (; k < m && sum < bsf2; k++) {
            double x = (data[w + order[k]] - mean[w]) / std[w];
            sum += (x - Q[k]) * (x - Q[k]);
        }
        if (k == m && sum < bsf2) {
            sums[l] = sum;
            lanes |= 1 << l;
        }
    }
    return lanes;
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) int Block4Avx2(const double* Q, const int* order, int m,
                                               const double* data, const double* mean,
                                               const double* std, int w0, double bsf2,
                                               double* sums) {
    const __m256d mu = _mm256_loadu_pd(mean + w0);
    const __m256d sd = _mm256_loadu_pd(std + w0);
    const __m256d limit = _mm256_set1_pd(bsf2);
    const double* base = data + w0;
    __m256d sum = _mm256_setzero_pd();
    for (int k = 0; k < m; k++) {
        const __m256d x = _mm256_div_pd(_mm256_sub_pd(_mm256_loadu_pd(base + order[k]), mu), sd);
        const __m256d d = _mm256_sub_pd(x, _mm256_set1_pd(Q[k]));
        sum = _mm256_add_pd(sum, _mm256_mul_pd(d, d));
        // Sums only grow (NaN compares false), so a lane at or above the
        // limit stays there: once all four are, the block is done.
        if ((k & 3) == 3 && _mm256_movemask_pd(_mm256_cmp_pd(sum, limit, _CMP_LT_OQ)) == 0) {
            return 0;
        }
    }
    _mm256_storeu_pd(sums, sum);
    return _mm256_movemask_pd(_mm256_cmp_pd(sum, limit, _CMP_LT_OQ));
}

// SSE2 is part of every x86-64 processor: two lanes at a time.
int Block4Sse2(const double* Q, const int* order, int m, const double* data, const double* mean,
               const double* std, int w0, double bsf2, double* sums) {
    const __m128d limit = _mm_set1_pd(bsf2);
    int lanes = 0;
    for (int half = 0; half < 4; half += 2) {
        const __m128d mu = _mm_loadu_pd(mean + w0 + half);
        const __m128d sd = _mm_loadu_pd(std + w0 + half);
        const double* base = data + w0 + half;
        __m128d sum = _mm_setzero_pd();
        int k = 0;
        for (; k < m; k++) {
            const __m128d x = _mm_div_pd(_mm_sub_pd(_mm_loadu_pd(base + order[k]), mu), sd);
            const __m128d d = _mm_sub_pd(x, _mm_set1_pd(Q[k]));
            sum = _mm_add_pd(sum, _mm_mul_pd(d, d));
            if ((k & 3) == 3 && _mm_movemask_pd(_mm_cmplt_pd(sum, limit)) == 0) break;
        }
        if (k == m) {
            _mm_storeu_pd(sums + half, sum);
            lanes |= _mm_movemask_pd(_mm_cmplt_pd(sum, limit)) << half;
        }
    }
    return lanes;
}

#endif

Block4Fn KernelOf(SearchKernel kernel) {
    switch (kernel) {
#if defined(__x86_64__)
        case SearchKernel::kAvx2:
            return ProcessorHasAvx2() ? Block4Avx2 : nullptr;
        case SearchKernel::kSse2:
            return Block4Sse2;
        case SearchKernel::kBest:
            return ProcessorHasAvx2() ? Block4Avx2 : Block4Sse2;
#else
        case SearchKernel::kBest:
#endif
        case SearchKernel::kPlain:
            return Block4Plain;
        default:
            return nullptr;
    }
}

Block4Fn kBlock4 = KernelOf(SearchKernel::kBest);

// The search itself, on a prepared query of m points.
double Search(const double* Q, const int* order, int m, const std::vector<double>& data) {
    if (m == 0) return kNoMatchDistance;
    const int n = static_cast<int>(data.size());
    if (n < m) return kNoMatchDistance;
    tls_mean.resize(n - m + 1);
    tls_std.resize(n - m + 1);
    WindowStatistics(data.data(), n, m, tls_mean.data(), tls_std.data());
    return SearchWindows(Q, order, m, data.data(), n, tls_mean.data(), tls_std.data(), -1);
}

}  // namespace

int comp(const Index& a, const Index& b) {
    return IndexKey(b.value) - IndexKey(a.value);
}

double distance(const double* Q, const int* order, const double* T, int j, int m, double mean,
                double std, double best_so_far) {
    double sum = 0;
    const double bsf2 = best_so_far * best_so_far;
    for (int k = 0; k < m && sum < bsf2; k++) {
        double x = (T[order[k] + j] - mean) / std;
        sum += (x - Q[k]) * (x - Q[k]);
    }
    return std::sqrt(sum);
}

double NearestNeighborSearch(const std::vector<double>& query, const std::vector<double>& data,
                             int obj_id, double* Q, int* order) {
    const int m = static_cast<int>(query.size());
    if (m == 0) return kNoMatchDistance;
    if (obj_id == 0) PrepareQuery(query, Q, order);
    return Search(Q, order, m, data);
}

bool OffsetCancels(const std::vector<double>& s, double* mean) {
    if (s.empty()) return false;
    const double n = static_cast<double>(s.size());
    double sum = 0;
    for (double v : s)
        sum += v;
    const double mu = sum / n;
    double squares = 0;
    for (double v : s)
        squares += (v - mu) * (v - mu);
    const double sd = std::sqrt(squares / n);
    if (!(sd > 0 && std::fabs(mu) > kOffsetRatio * sd)) return false;
    *mean = mu;
    return true;
}

std::vector<double> CenteredCopy(const std::vector<double>& s) {
    double mean = 0;
    if (!OffsetCancels(s, &mean)) return {};
    std::vector<double> out(s.size());
    for (size_t i = 0; i < s.size(); i++)
        out[i] = s[i] - mean;
    return out;
}

#if defined(__x86_64__)
namespace {
// The divisions and roots of WindowStatistics for the first windows in
// fours, the same correctly rounded operations four at a time; returns how
// many windows it did.
__attribute__((target("avx2"))) int MomentsAvx2(int windows, int m, double* mean, double* std) {
    const __m256d size = _mm256_set1_pd(m);
    int w = 0;
    for (; w + 4 <= windows; w += 4) {
        const __m256d mu = _mm256_div_pd(_mm256_loadu_pd(mean + w), size);
        const __m256d ex2 = _mm256_div_pd(_mm256_loadu_pd(std + w), size);
        _mm256_storeu_pd(mean + w, mu);
        _mm256_storeu_pd(std + w, _mm256_sqrt_pd(_mm256_sub_pd(ex2, _mm256_mul_pd(mu, mu))));
    }
    return w;
}
}  // namespace
#endif

void WindowStatistics(const double* data, int n, int m, double* mean, double* std) {
    // The running sums of the search: each point is added as it comes, and
    // the window's first point taken out after its window. The sums first,
    // then the divisions and roots (four at a time with the AVX2 kernel), so
    // that they do not wait on one another.
    double ex = 0, ex2 = 0;
    for (int i = 0; i < n; i++) {
        const double d = data[i];
        ex += d;
        ex2 += d * d;
        if (i >= m - 1) {
            const int j = i - m + 1;
            mean[j] = ex;
            std[j] = ex2;
            ex -= data[j];
            ex2 -= data[j] * data[j];
        }
    }
    const int windows = n - m + 1;
    int w = 0;
#if defined(__x86_64__)
    if (kBlock4 == Block4Avx2) w = MomentsAvx2(windows, m, mean, std);
#endif
    for (; w < windows; w++) {
        mean[w] = mean[w] / m;
        std[w] = std::sqrt(std[w] / m - mean[w] * mean[w]);
    }
}

// ---- The segment bound --------------------------------------------------------------
//
// Its argument. Take the data T, the window's mean mu and deviation sd and
// the prepared query q (natural order) as exact numbers, as the exact search
// uses them. For segment s of window w (points I_s, g of them, disjoint
// segments, the points after the last whole segment left out)
//   sum_(i in I_s) (x_i - q_i)^2 >= r_s^2 / (g sd^2),
//   r_s = G_s - g mu - sd Sq_s,
// with x_i = (T_(w+i) - mu) / sd, G_s and Sq_s the sums of T and q over the
// segment; so the real squared distance D^2 >= sum_s r_s^2 / (g sd^2).
//
// Its rounding. G_s is a recursive sum of g terms, within 1.01 (g - 1) u g
// max|T| of the real one; Sq_s within 1.01 (g - 1) u QA, QA the largest sum
// of |q| over a segment; g mu, sd Sq_s and the two subtractions add u of
// their operands each. So the computed r_s is within
//   E = u ((g + 2) g max|T| + 4 g |mu| + (g + 3) sd QA)
// of r_s; alpha and beta use g + 3, 5 g and g + 4 to cover the rounding of E
// itself. Then a_s = max(|r_s| - E, 0) <= |r_s| (NaN gives 0), and
// z_s = a_s (1 / sd) and the sum of the z_s^2 are each rounded upwards by
// at most (nseg + 6) u in all: D^2 >= S / (g (1 + 1.01 (nseg + 6) u)) for the
// computed sum S. A window whose deviation is outside [1e-300, 1e300] or whose
// mean is not finite gets 1 / sd = 0, and so a sum of 0 (or NaN from an
// infinite segment), which is never at or above a threshold.
//
// From D^2 to the exact search's sum: that sum is at least D^2 (1 - (m + 48)
// u) - 8 u q2 (see the transform filter below), so it is at least bsf2 when
// D^2 >= (bsf2 + 8 u q2) / (1 - (m + 48) u), which holds when S reaches
//   g (bsf2 + 9 u q2) (1 + (1.02 (m + nseg) + 70) u) + 1e-280,
// the last factor covering the two relative bounds, the rounding of this
// threshold and underflow in the squares. A window at or above it has an
// exact sum of at least bsf2, so the search would not take it (it abandons
// at bsf2): skipping it changes nothing.

namespace {

constexpr int kSegmentFrom = 16;  // shorter queries abandon early enough alone

// The bound's sum of squared scaled segments of window w, stopping early
// once it reaches limit (the sum only grows).
inline double SegmentBound(const SegmentTerms& t, const SegmentQuery& q, int w, double limit) {
    const double sd = t.sd[w], gm = t.scaled_mean[w], inv_sd = t.inv_sd[w];
    const double e = t.alpha[w] + sd * q.beta;
    double sum = 0;
    for (int s = 0; s < t.segments && !(sum >= limit); s++) {
        const double r = (t.sums[w + s * t.g] - gm) - sd * q.sums[s];
        double a = std::fabs(r) - e;
        a = a > 0 ? a : 0.0;
        const double z = a * inv_sd;
        sum += z * z;
    }
    return sum;
}

// True when windows w0 .. w0 + 3 all reach threshold.
typedef bool (*Skip4Fn)(const SegmentTerms& t, const SegmentQuery& q, int w0, double threshold);

bool Skip4Plain(const SegmentTerms& t, const SegmentQuery& q, int w0, double threshold) {
    for (int l = 0; l < 4; l++) {
        if (!(SegmentBound(t, q, w0 + l, threshold) >= threshold)) return false;
    }
    return true;
}

#if defined(__x86_64__)
// The four windows' sums, as SegmentBound computes each (the rounding bound
// holds for either); stops once all four reach limit.
__attribute__((target("avx2"))) __m256d Bounds4Avx2(const SegmentTerms& t, const SegmentQuery& q,
                                                    int w0, double limit) {
    const __m256d sd = _mm256_loadu_pd(t.sd + w0);
    const __m256d gm = _mm256_loadu_pd(t.scaled_mean.data() + w0);
    const __m256d inv_sd = _mm256_loadu_pd(t.inv_sd.data() + w0);
    const __m256d e = _mm256_add_pd(_mm256_loadu_pd(t.alpha.data() + w0),
                                    _mm256_mul_pd(sd, _mm256_set1_pd(q.beta)));
    const __m256d sign = _mm256_set1_pd(-0.0), zero = _mm256_setzero_pd();
    const __m256d bound = _mm256_set1_pd(limit);
    const double* sums = t.sums.data() + w0;
    __m256d sum = zero;
    for (int s = 0; s < t.segments; s++) {
        const __m256d r = _mm256_sub_pd(_mm256_sub_pd(_mm256_loadu_pd(sums + s * t.g), gm),
                                        _mm256_mul_pd(sd, _mm256_set1_pd(q.sums[s])));
        // max returns its second operand, 0, for a NaN difference.
        const __m256d a = _mm256_max_pd(_mm256_sub_pd(_mm256_andnot_pd(sign, r), e), zero);
        const __m256d z = _mm256_mul_pd(a, inv_sd);
        sum = _mm256_add_pd(sum, _mm256_mul_pd(z, z));
        if ((s & 3) == 3 && _mm256_movemask_pd(_mm256_cmp_pd(sum, bound, _CMP_GE_OQ)) == 15) break;
    }
    return sum;
}

__attribute__((target("avx2"))) void BoundsOut4Avx2(const SegmentTerms& t, const SegmentQuery& q,
                                                    int w0, double limit, double* out) {
    _mm256_storeu_pd(out, Bounds4Avx2(t, q, w0, limit));
}

__attribute__((target("avx2"))) bool Skip4Avx2(const SegmentTerms& t, const SegmentQuery& q, int w0,
                                               double threshold) {
    const __m256d sum = Bounds4Avx2(t, q, w0, threshold);
    return _mm256_movemask_pd(_mm256_cmp_pd(sum, _mm256_set1_pd(threshold), _CMP_GE_OQ)) == 15;
}
#endif

// The segment kernel that goes with each search kernel: AVX2 with AVX2.
Skip4Fn SkipOf(SearchKernel kernel) {
#if defined(__x86_64__)
    if (kernel == SearchKernel::kAvx2 || (kernel == SearchKernel::kBest && ProcessorHasAvx2())) {
        return Skip4Avx2;
    }
#endif
    return Skip4Plain;
}

Skip4Fn kSkip4 = SkipOf(SearchKernel::kBest);

}  // namespace

bool UseSearchKernel(SearchKernel kernel) {
    const Block4Fn chosen = KernelOf(kernel);
    if (chosen == nullptr) return false;
    kBlock4 = chosen;
    kSkip4 = SkipOf(kernel);
    return true;
}

int SegmentWidth(int m) {
    // Eight segments: measured fastest of 4, 8 and 16 and of widths 2, 4
    // and 8 on GunPoint; below 16 points the bound costs more than it saves.
    if (m < kSegmentFrom) return 0;
    return m / 8;
}

void SegmentTerms::Compute(const double* data, int n, int m, int width, const double* mean,
                           const double* deviation) {
    g = width;
    windows = n - m + 1;
    segments = g > 0 && windows > 0 ? m / g : 0;
    sd = deviation;
    if (segments == 0) return;
    sums.resize(n - g + 1);
    double largest = 0;
    for (int i = 0; i < n; i++)
        largest = std::max(largest, std::fabs(data[i]));
    for (int p = 0; p + g <= n; p++) {
        double sum = 0;
        for (int i = 0; i < g; i++)
            sum += data[p + i];
        sums[p] = sum;
    }
    scaled_mean.resize(windows);
    inv_sd.resize(windows);
    alpha.resize(windows);
    const double u = kUnitRoundoff;
    const double fixed = u * (g + 3) * g * largest;
    for (int w = 0; w < windows; w++) {
        const double d = deviation[w];
        const bool usable = d >= 1e-300 && d <= 1e300 && std::isfinite(mean[w]);
        scaled_mean[w] = g * mean[w];
        inv_sd[w] = usable ? 1 / d : 0.0;
        alpha[w] = fixed + u * 5 * g * std::fabs(mean[w]);
    }
}

void SegmentQuery::Compute(const double* Q, const int* order, int m, int width) {
    g = width;
    sums.clear();
    beta = q2 = 0;
    if (g <= 0 || m < g) return;
    natural.resize(m);
    for (int k = 0; k < m; k++)
        natural[order[k]] = Q[k];
    double largest = 0;
    for (int s = 0; s + g <= m; s += g) {
        double sum = 0, magnitude = 0;
        for (int i = s; i < s + g; i++) {
            sum += natural[i];
            magnitude += std::fabs(natural[i]);
        }
        sums.push_back(sum);
        largest = std::max(largest, magnitude);
    }
    beta = kUnitRoundoff * (g + 4) * largest * (1 + RunningSumError(g));
    for (int k = 0; k < m; k++)
        q2 += Q[k] * Q[k];
    q2 *= 1 + RunningSumError(m);
}

double SegmentQuery::Threshold(int m, int segments, double bsf2) const {
    const double u = kUnitRoundoff;
    const double factor = 1 + (1.02 * (m + segments) + 70) * u;
    return g * (bsf2 + 9 * u * q2) * factor + 1e-280;
}

void SegmentBounds4(const SegmentTerms& terms, const SegmentQuery& query, int w, double* out) {
    const double all = std::numeric_limits<double>::infinity();
#if defined(__x86_64__)
    if (kSkip4 == Skip4Avx2) {
        BoundsOut4Avx2(terms, query, w, all, out);
        return;
    }
#endif
    for (int l = 0; l < 4; l++)
        out[l] = SegmentBound(terms, query, w + l, all);
}

double SearchWindows(const double* Q, const int* order, int m, const double* data, int n,
                     const double* mean, const double* std, int first, const SegmentTerms* terms,
                     const SegmentQuery* query) {
    // The result is the smallest distance of any window: a window whose sum
    // is abandoned at bsf * bsf has a distance of at least bsf (sqrt of a
    // rounded square gives the number back), and a window below bsf is never
    // abandoned. So the windows may be visited in any order, and the first
    // one given (the candidate's own start) sets a close bound at once.
    double bsf = kNoMatchDistance;
    const int windows = n - m + 1;
    if (m == 0 || windows <= 0) return bsf;
    const bool bounded = terms != nullptr && query != nullptr && terms->segments > 0 &&
                         terms->g == query->g && terms->windows == windows;
    double threshold = 0, threshold_of = -1;  // the bound's threshold, and the bsf2 it is for
    double sums[4];
    // The exact distances of windows w0 .. w0 + 3 that are below bsf, unless
    // the bound shows that none is.
    auto block = [&](int w0) {
        const double bsf2 = bsf * bsf;
        if (bounded) {
            if (bsf2 != threshold_of) {
                threshold = query->Threshold(m, terms->segments, bsf2);
                threshold_of = bsf2;
            }
            if (kSkip4(*terms, *query, w0, threshold)) return;
        }
        int lanes = kBlock4(Q, order, m, data, mean, std, w0, bsf2, sums);
        while (lanes != 0) {
            const int lane = __builtin_ctz(static_cast<unsigned>(lanes));
            lanes &= lanes - 1;
            const double dist = std::sqrt(sums[lane]);
            if (dist < bsf) bsf = dist;
        }
    };
    // Blocks of four windows: first the one holding the candidate's own
    // start, then every fourth block, then the rest. A distance changes
    // little from one window to the next, so a sparse first pass comes close
    // to the smallest one, and the dense pass then abandons its windows early.
    // The windows after the last whole block are the last four windows (some
    // seen twice, which changes nothing).
    const int blocks = windows / 4;
    int first_block = -1;
    if (first >= 0 && first < windows) {
        if (first < 4 * blocks) {
            first_block = first / 4;
            block(4 * first_block);
        } else {
            const double dist = distance(Q, order, data, first, m, mean[first], std[first], bsf);
            if (dist < bsf) bsf = dist;
        }
    }
    for (int pass = 0; pass < 2; pass++) {
        for (int b = 0; b < blocks; b++) {
            if ((b % 4 == 0) != (pass == 0) || b == first_block) continue;
            block(4 * b);
        }
    }
    if (windows % 4 != 0) {
        if (blocks > 0) {
            block(windows - 4);
        } else {
            for (int w = 0; w < windows; w++) {
                const double dist = distance(Q, order, data, w, m, mean[w], std[w], bsf);
                if (dist < bsf) bsf = dist;
            }
        }
    }
    return bsf;
}

// ---- The transform filter --------------------------------------------------------
//
// What it computes. For window w of m points with the search's own mean mu
// and deviation sd (taken as exact numbers), x_i = T_i - c for the series'
// centre c, delta = mu - c, and the prepared query q in natural order, the
// real squared distance is
//   D2(w) = A(w) - 2 (corr(w) - delta q1) / sd + q2,
//   A(w) = (S2 - 2 delta S1 + m delta^2) / sd^2,
// with S1, S2 the window's sums of x and x^2 (from running sums), corr(w) =
// sum x_(w+i) q_i (one inverse transform of X conj(F)), q1 and q2 the query's
// sum and sum of squares.
//
// Its error. The transforms: Higham's bound for radix-2 (Accuracy and
// Stability of Numerical Algorithms, theorem 24.2) gives each computed
// transform within e_F times its 2-norm (Fft::ErrorBound); with Parseval, the
// 2-norm of the centred series Nx and of the query Nq, every computed
// correlation is within Nq (Nx_a + Nx_b) [e_F (2 sqrt m + sqrt P) + 4.4 u
// sqrt m] of the real one (the two series share one inverse transform; the
// pointwise products and the packing add the last term). A running sum of j
// terms is within 1.03 (j + 3) u of the sum of the magnitudes of its terms,
// which bounds S1, S2 and q1; each operation after them adds a relative u of
// its result. PairBound doubles the sum of all of it.
//
// From D2 to the search's own sum. The exact search sums the rounded terms
// of distance(): within [D^2 (1 - (m + 14) u) - 15 u D sqrt(q2), D^2 (1 +
// (m + 14) u) + 15 u D sqrt(q2)] of the real D^2 (see the segment bounds of
// the earlier searches); the constants used are (m + 32) and 16. So every
// window gets a range its exact sum lies in; the smallest upper end bounds
// the least exact sum, and only the windows whose lower end lies below it are
// summed exactly, least lower end first, until the next lower end reaches the
// best exact sum found. A window whose mean or deviation is out of the range
// where the bounds hold ([1e-300, 1e300] for the deviation), or whose range
// is not finite, is always summed exactly.

void SeriesSpectrum::Compute(const std::vector<double>& series, const Fft& fft) {
    const int n = static_cast<int>(series.size());
    const int size = fft.size();
    double sum = 0;
    for (double v : series)
        sum += v;
    centre = n > 0 ? sum / n : 0;
    X.assign(size, std::complex<double>(0, 0));
    double squares = 0;  // the running sum WindowTerms keeps, at its end
    for (int i = 0; i < n; i++) {
        const double x = series[i] - centre;
        X[i] = std::complex<double>(x, 0);
        squares = squares + x * x;
    }
    norm = std::sqrt(squares * (1 + RunningSumError(n))) * (1 + 2 * kUnitRoundoff);
    fft.Forward(X.data());
}

void QuerySpectrum::Compute(const double* Q, const int* order, int m, const Fft& fft) {
    F.assign(fft.size(), std::complex<double>(0, 0));
    for (int k = 0; k < m; k++)
        F[order[k]] = std::complex<double>(Q[k], 0);
    q1 = q2 = 0;
    double magnitude = 0;
    for (int i = 0; i < m; i++) {
        const double q = F[i].real();
        q1 += q;
        q2 += q * q;
        magnitude += std::fabs(q);
    }
    q1_error = RunningSumError(m) * magnitude;
    q2 *= 1 + RunningSumError(m);  // an upper bound, as the bounds want it
    fft.Forward(F.data());
}

namespace {

// Each window's range for its exact sum into low (-1: out of the bounds'
// range, to be summed exactly) and its upper end into high (infinite for
// those); WindowRanges returns the least upper end.
struct RangeInputs {
    const WindowTerms* terms;
    const double* corrs;
    int windows;
    double q1, q2, q1_error, corr_error, fixed, down, up;
};

// One window's range.
inline void OneRange(const RangeInputs& in, int w, double* low, double* high) {
    const double u = kUnitRoundoff;
    const WindowTerms& terms = *in.terms;
    const double corr = in.corrs[w];
    const double delta = terms.delta[w], inv_sd = terms.inv_sd[w], a = terms.a[w];
    const double t = 2 * (corr - delta * in.q1) * inv_sd;
    const double estimate = a - t + in.q2;
    const double inner = in.corr_error + std::fabs(delta) * in.q1_error +
                         std::fabs(in.q1) * terms.delta_error[w] +
                         3 * u * (std::fabs(corr) + std::fabs(delta * in.q1));
    const double t_error = 2 * inner * inv_sd + 3 * u * std::fabs(t);
    const double error =
        2 * (terms.a_error[w] + t_error + in.fixed + 2 * u * (std::fabs(a) + std::fabs(t)));
    const double lo = (estimate - error) * in.down - 8 * u * in.q2;
    const double hi = (estimate + error) * in.up + 8 * u * in.q2;
    // A range that is not finite, or a window out of range, is summed
    // exactly (NaN fails every comparison).
    const bool usable = terms.valid[w] > 0.5 && lo > -1e300 && hi < 1e300;
    low[w] = usable ? (lo > 0 ? lo : 0.0) : -1.0;
    high[w] = usable ? hi : std::numeric_limits<double>::infinity();
}

#if defined(__x86_64__)
// OneRange four windows at a time: the same formulas (the rounding need not
// be the same; the error terms bound it either way).
__attribute__((target("avx2"))) int RangesAvx2(const RangeInputs& in, double* low, double* high) {
    const WindowTerms& terms = *in.terms;
    const double u = kUnitRoundoff;
    const __m256d sign = _mm256_set1_pd(-0.0);
    const __m256d two = _mm256_set1_pd(2), q1 = _mm256_set1_pd(in.q1);
    const __m256d q2 = _mm256_set1_pd(in.q2), q1e = _mm256_set1_pd(in.q1_error);
    const __m256d abs_q1 = _mm256_set1_pd(std::fabs(in.q1)), ce = _mm256_set1_pd(in.corr_error);
    const __m256d u3 = _mm256_set1_pd(3 * u), u2 = _mm256_set1_pd(2 * u);
    const __m256d fixed = _mm256_set1_pd(in.fixed), down = _mm256_set1_pd(in.down);
    const __m256d up = _mm256_set1_pd(in.up), tail = _mm256_set1_pd(8 * u * in.q2);
    const __m256d zero = _mm256_setzero_pd(), minus_one = _mm256_set1_pd(-1);
    const __m256d half = _mm256_set1_pd(0.5), lo_bound = _mm256_set1_pd(-1e300);
    const __m256d hi_bound = _mm256_set1_pd(1e300);
    const __m256d inf = _mm256_set1_pd(std::numeric_limits<double>::infinity());
    int w = 0;
    for (; w + 4 <= in.windows; w += 4) {
        const __m256d corr = _mm256_loadu_pd(in.corrs + w);
        const __m256d delta = _mm256_loadu_pd(terms.delta.data() + w);
        const __m256d inv_sd = _mm256_loadu_pd(terms.inv_sd.data() + w);
        const __m256d a = _mm256_loadu_pd(terms.a.data() + w);
        const __m256d dq = _mm256_mul_pd(delta, q1);
        const __m256d t = _mm256_mul_pd(_mm256_mul_pd(two, _mm256_sub_pd(corr, dq)), inv_sd);
        const __m256d estimate = _mm256_add_pd(_mm256_sub_pd(a, t), q2);
        __m256d inner = _mm256_add_pd(ce, _mm256_mul_pd(_mm256_andnot_pd(sign, delta), q1e));
        inner = _mm256_add_pd(inner,
                              _mm256_mul_pd(abs_q1, _mm256_loadu_pd(terms.delta_error.data() + w)));
        inner = _mm256_add_pd(inner, _mm256_mul_pd(u3, _mm256_add_pd(_mm256_andnot_pd(sign, corr),
                                                                     _mm256_andnot_pd(sign, dq))));
        const __m256d abs_t = _mm256_andnot_pd(sign, t);
        const __m256d t_error = _mm256_add_pd(_mm256_mul_pd(_mm256_mul_pd(two, inner), inv_sd),
                                              _mm256_mul_pd(u3, abs_t));
        __m256d error = _mm256_add_pd(_mm256_loadu_pd(terms.a_error.data() + w), t_error);
        error = _mm256_add_pd(error, fixed);
        error = _mm256_add_pd(error,
                              _mm256_mul_pd(u2, _mm256_add_pd(_mm256_andnot_pd(sign, a), abs_t)));
        error = _mm256_mul_pd(two, error);
        const __m256d lo = _mm256_sub_pd(_mm256_mul_pd(_mm256_sub_pd(estimate, error), down), tail);
        const __m256d hi = _mm256_add_pd(_mm256_mul_pd(_mm256_add_pd(estimate, error), up), tail);
        const __m256d usable =
            _mm256_and_pd(_mm256_cmp_pd(_mm256_loadu_pd(terms.valid.data() + w), half, _CMP_GT_OQ),
                          _mm256_and_pd(_mm256_cmp_pd(lo, lo_bound, _CMP_GT_OQ),
                                        _mm256_cmp_pd(hi, hi_bound, _CMP_LT_OQ)));
        const __m256d floor = _mm256_blendv_pd(zero, lo, _mm256_cmp_pd(lo, zero, _CMP_GT_OQ));
        _mm256_storeu_pd(low + w, _mm256_blendv_pd(minus_one, floor, usable));
        _mm256_storeu_pd(high + w, _mm256_blendv_pd(inf, hi, usable));
    }
    return w;
}
#endif

double WindowRanges(const RangeInputs& in, double* low, double* high) {
    int w = 0;
#if defined(__x86_64__)
    static const bool avx2 = ProcessorHasAvx2();
    if (avx2) w = RangesAvx2(in, low, high);
#endif
    for (; w < in.windows; w++)
        OneRange(in, w, low, high);
    double least_high = std::numeric_limits<double>::infinity();
    for (w = 0; w < in.windows; w++)
        least_high = high[w] < least_high ? high[w] : least_high;
    return least_high;
}

// A bound on the error of every computed correlation of a query with series
// whose centred 2-norms add up to nx (see above).
double CorrelationError(const Fft& fft, const QuerySpectrum& query, int m, double nx) {
    const double u = kUnitRoundoff;
    const double nq = std::sqrt(query.q2) * (1 + 2 * u);
    return 2 * nq * nx *
           (fft.ErrorBound() * (2 * std::sqrt(static_cast<double>(m)) +
                                std::sqrt(static_cast<double>(fft.size()))) +
            4.4 * u * std::sqrt(static_cast<double>(m)));
}

// The exact distance of one series from the filtered windows.
double FinishSearch(const double* Q, const int* order, int m, const SeriesForSearch& s,
                    const std::complex<double>* z, bool imaginary, double corr_error, double scale,
                    const QuerySpectrum& query, PairWork* work) {
    double bsf = kNoMatchDistance;
    const int windows = s.n - m + 1;
    if (windows <= 0) return bsf;
    const WindowTerms& terms = *s.terms;
    const double u = kUnitRoundoff;
    const double q1 = query.q1, q2 = query.q2;
    // The parts of the error that do not depend on the window.
    const double fixed = RunningSumError(m) * q2 + 2 * u * q2;
    // Sums of the exact search lie within [L (1 - (m + 48) u) - 8 u q2, H (1 +
    // (m + 48) u) + 8 u (H + q2)] for a real squared distance in [L, H]: the
    // range above, with sqrt(x q2) <= (x + q2) / 2.
    const double down = 1 - (m + 48) * u, up = 1 + (m + 56) * u;
    std::vector<double>& low = work->low;
    low.resize(windows);
    work->high.resize(windows);
    work->corrs.resize(windows);
    for (int w = 0; w < windows; w++)
        work->corrs[w] = (imaginary ? z[w].imag() : z[w].real()) * scale;
    const RangeInputs inputs{&terms,         work->corrs.data(), windows, q1,   q2,
                             query.q1_error, corr_error,         fixed,   down, up};
    const double least_high = WindowRanges(inputs, low.data(), work->high.data());
    // The windows that may hold the least sum, least lower end first.
    std::vector<std::pair<double, int>>& visits = work->visits;
    visits.clear();
    for (int w = 0; w < windows; w++) {
        if (low[w] < 0 || low[w] <= least_high) visits.push_back({low[w], w});
    }
    std::sort(visits.begin(), visits.end());
    work->searches++;
    for (const auto& v : visits) {
        if (v.first >= 0 && v.first >= bsf * bsf) break;
        const int w = v.second;
        work->exact_sums++;
        const double dist = distance(Q, order, s.data, w, m, s.mean[w], s.std[w], bsf);
        if (dist < bsf) bsf = dist;
    }
    return bsf;
}

}  // namespace

void WindowTerms::Compute(const SeriesSpectrum& spectrum, const double* data, const double* mean,
                          const double* std, int n, int m) {
    const int windows = n - m + 1;
    if (windows <= 0) return;
    p1.resize(n + 1);
    p2.resize(n + 1);
    a1.resize(n + 1);
    p1[0] = p2[0] = a1[0] = 0;
    for (int i = 0; i < n; i++) {
        const double x = data[i] - spectrum.centre;
        p1[i + 1] = p1[i] + x;
        p2[i + 1] = p2[i] + x * x;
        a1[i + 1] = a1[i] + std::fabs(x);
    }
    a.resize(windows);
    a_error.resize(windows);
    inv_sd.resize(windows);
    delta.resize(windows);
    delta_error.resize(windows);
    valid.resize(windows);
    const double u = kUnitRoundoff;
    for (int w = 0; w < windows; w++) {
        const double mu = mean[w], sd = std[w];
        valid[w] = sd >= 1e-300 && sd <= 1e300 && std::isfinite(mu) ? 1.0 : 0.0;
        if (valid[w] == 0) continue;
        const int end = w + m;
        const double d = mu - spectrum.centre;
        const double s1 = p1[end] - p1[w];
        const double s2 = p2[end] - p2[w];
        const double e1 = 2 * RunningSumError(end) * a1[end] + u * std::fabs(s1);
        const double e2 = 2 * RunningSumError(end) * p2[end] + u * std::fabs(s2);
        const double ed = u * std::fabs(d);
        const double num = s2 - 2 * d * s1 + m * d * d;
        const double num_error = e2 + 2 * std::fabs(d) * e1 + 2 * std::fabs(s1) * ed +
                                 2 * m * std::fabs(d) * ed +
                                 4 * u * (std::fabs(s2) + 2 * std::fabs(d * s1) + m * d * d);
        const double sd2 = sd * sd;
        a[w] = num / sd2;
        a_error[w] = num_error / sd2 + 3 * u * std::fabs(a[w]);
        inv_sd[w] = 1 / sd;
        delta[w] = d;
        delta_error[w] = ed;
        valid[w] = std::isfinite(a[w]) && std::isfinite(a_error[w]) ? 1.0 : 0.0;
    }
}

void SearchPair(const Fft& fft, const QuerySpectrum& query, const double* Q, const int* order,
                int m, const SeriesForSearch& a, const SeriesForSearch* b, double* dist_a,
                double* dist_b, PairWork* work) {
    const int size = fft.size();
    std::vector<std::complex<double>>& Z = work->Z;
    Z.resize(size);
    const std::complex<double>* xa = a.spectrum->X.data();
    const std::complex<double>* xb = b != nullptr ? b->spectrum->X.data() : nullptr;
    for (int k = 0; k < size; k++) {
        // (X_a + i X_b) conj(F), written out: the real part of its inverse
        // transform is a's correlation, the imaginary part b's.
        const std::complex<double> y =
            xb == nullptr
                ? xa[k]
                : std::complex<double>(xa[k].real() - xb[k].imag(), xa[k].imag() + xb[k].real());
        const std::complex<double> f = query.F[k];
        Z[k] = std::complex<double>(y.real() * f.real() + y.imag() * f.imag(),
                                    y.imag() * f.real() - y.real() * f.imag());
    }
    fft.Inverse(Z.data());
    const double corr_error = CorrelationError(
        fft, query, m, a.spectrum->norm + (b != nullptr ? b->spectrum->norm : 0.0));
    const double scale = 1.0 / size;  // a power of two: exact
    *dist_a = FinishSearch(Q, order, m, a, Z.data(), false, corr_error, scale, query, work);
    if (b != nullptr) {
        *dist_b = FinishSearch(Q, order, m, *b, Z.data(), true, corr_error, scale, query, work);
    }
}

void TransformRanges(const Fft& fft, const QuerySpectrum& query, int m, const SeriesForSearch& s,
                     std::vector<double>* low, std::vector<double>* high) {
    const int size = fft.size();
    const int windows = s.n - m + 1;
    low->clear();
    high->clear();
    if (windows <= 0) return;
    std::vector<std::complex<double>> Z(size);
    for (int k = 0; k < size; k++) {
        const std::complex<double> y = s.spectrum->X[k], f = query.F[k];
        Z[k] = std::complex<double>(y.real() * f.real() + y.imag() * f.imag(),
                                    y.imag() * f.real() - y.real() * f.imag());
    }
    fft.Inverse(Z.data());
    std::vector<double> corrs(windows);
    for (int w = 0; w < windows; w++)
        corrs[w] = Z[w].real() / size;
    const double u = kUnitRoundoff;
    const double corr_error = CorrelationError(fft, query, m, s.spectrum->norm);
    const RangeInputs in{s.terms,          corrs.data(),
                         windows,          query.q1,
                         query.q2,         query.q1_error,
                         corr_error,       RunningSumError(m) * query.q2 + 2 * u * query.q2,
                         1 - (m + 48) * u, 1 + (m + 56) * u};
    low->resize(windows);
    high->resize(windows);
    WindowRanges(in, low->data(), high->data());
}

void PreparedQuery::Prepare(const std::vector<double>& query) {
    Q.resize(query.size());
    order.resize(query.size());
    if (!query.empty()) PrepareQuery(query, Q.data(), order.data());
}

double NearestNeighborSearch(const PreparedQuery& query, const std::vector<double>& data) {
    return Search(query.Q.data(), query.order.data(), static_cast<int>(query.Q.size()), data);
}

}  // namespace kestrane
