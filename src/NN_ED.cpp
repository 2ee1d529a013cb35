// Subsequence distance search: the smallest z-normalised Euclidean distance
// between a query and any window of a series, with early abandoning.
#include "NN_ED.h"

#include <algorithm>
#include <cmath>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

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
    const bool centered = kestrane::OffsetCancels(query, &shift);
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

bool HasAvx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}
#endif

Block4Fn KernelOf(kestrane::SearchKernel kernel) {
    switch (kernel) {
#if defined(__x86_64__)
        case kestrane::SearchKernel::kAvx2:
            return HasAvx2() ? Block4Avx2 : nullptr;
        case kestrane::SearchKernel::kSse2:
            return Block4Sse2;
        case kestrane::SearchKernel::kBest:
            return HasAvx2() ? Block4Avx2 : Block4Sse2;
#else
        case kestrane::SearchKernel::kBest:
#endif
        case kestrane::SearchKernel::kPlain:
            return Block4Plain;
        default:
            return nullptr;
    }
}

Block4Fn kBlock4 = KernelOf(kestrane::SearchKernel::kBest);

// The search itself, on a prepared query of m points.
double Search(const double* Q, const int* order, int m, const std::vector<double>& data) {
    if (m == 0) return kestrane::kNoMatchDistance;
    const int n = static_cast<int>(data.size());
    if (n < m) return kestrane::kNoMatchDistance;
    tls_mean.resize(n - m + 1);
    tls_std.resize(n - m + 1);
    kestrane::WindowStatistics(data.data(), n, m, tls_mean.data(), tls_std.data());
    return kestrane::SearchWindows(Q, order, m, data.data(), n, tls_mean.data(), tls_std.data(),
                                   -1);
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
    if (m == 0) return kestrane::kNoMatchDistance;
    if (obj_id == 0) PrepareQuery(query, Q, order);
    return Search(Q, order, m, data);
}

namespace kestrane {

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

bool UseSearchKernel(SearchKernel kernel) {
    const Block4Fn chosen = KernelOf(kernel);
    if (chosen == nullptr) return false;
    kBlock4 = chosen;
    return true;
}

void WindowStatistics(const double* data, int n, int m, double* mean, double* std) {
    // The running sums of the search: each point is added as it comes, and
    // the window's first point taken out after its window.
    double ex = 0, ex2 = 0;
    for (int i = 0; i < n; i++) {
        const double d = data[i];
        ex += d;
        ex2 += d * d;
        if (i >= m - 1) {
            const int j = i - m + 1;
            mean[j] = ex / m;
            std[j] = std::sqrt(ex2 / m - mean[j] * mean[j]);
            ex -= data[j];
            ex2 -= data[j] * data[j];
        }
    }
}

double SearchWindows(const double* Q, const int* order, int m, const double* data, int n,
                     const double* mean, const double* std, int first) {
    // The result is the smallest distance of any window: a window whose sum
    // is abandoned at bsf * bsf has a distance of at least bsf (sqrt of a
    // rounded square gives the number back), and a window below bsf is never
    // abandoned. So the windows may be visited in any order, and the first
    // one given (the candidate's own start) sets a close bound at once.
    double bsf = kNoMatchDistance;
    const int windows = n - m + 1;
    if (m == 0 || windows <= 0) return bsf;
    if (first >= 0 && first < windows) {
        const double dist = distance(Q, order, data, first, m, mean[first], std[first], bsf);
        if (dist < bsf) bsf = dist;
    }
    // Blocks of four windows, every fourth block first: a distance changes
    // little from one window to the next, so a sparse first pass comes close
    // to the smallest one, and the dense pass then abandons its windows early.
    const int blocks = windows / 4;
    double sums[4];
    for (int pass = 0; pass < 2; pass++) {
        for (int b = 0; b < blocks; b++) {
            if ((b % 4 == 0) != (pass == 0)) continue;
            int lanes = kBlock4(Q, order, m, data, mean, std, 4 * b, bsf * bsf, sums);
            while (lanes != 0) {
                const int lane = __builtin_ctz(static_cast<unsigned>(lanes));
                lanes &= lanes - 1;
                const double dist = std::sqrt(sums[lane]);
                if (dist < bsf) bsf = dist;
            }
        }
    }
    for (int w = 4 * blocks; w < windows; w++) {
        const double dist = distance(Q, order, data, w, m, mean[w], std[w], bsf);
        if (dist < bsf) bsf = dist;
    }
    return bsf;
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
