// Subsequence distance search: the smallest z-normalised Euclidean distance
// between a query and any window of a series, with early abandoning.
#include "NN_ED.h"

#include <algorithm>
#include <cmath>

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

// The search itself, on a prepared query of m points.
double Search(const double* Q, const int* order, int m, const std::vector<double>& data) {
    double bsf = kestrane::kNoMatchDistance;  // best window distance found so far
    if (m == 0) return bsf;
    const int M = static_cast<int>(data.size());
    // Point i goes to T[i % m] and T[i % m + m], so the window ending at
    // point i is the contiguous stretch starting at T[(i + 1) % m].
    std::vector<double> T(2 * static_cast<size_t>(m));
    double ex = 0, ex2 = 0;
    int slot = 0;  // i % m, kept without a division per point
    for (int i = 0; i < M; i++) {
        double d = data[i];
        ex += d;
        ex2 += d * d;
        T[slot] = d;
        T[slot + m] = d;
        slot = slot + 1 == m ? 0 : slot + 1;
        if (i >= m - 1) {
            double mean = ex / m;
            double std = std::sqrt(ex2 / m - mean * mean);
            const int j = slot;  // (i + 1) % m: the window's first point
            double dist = distance(Q, order, T.data(), j, m, mean, std, bsf);
            if (dist < bsf) bsf = dist;
            ex -= T[j];
            ex2 -= T[j] * T[j];
        }
    }
    return bsf;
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

void PreparedQuery::Prepare(const std::vector<double>& query) {
    Q.resize(query.size());
    order.resize(query.size());
    if (!query.empty()) PrepareQuery(query, Q.data(), order.data());
}

double NearestNeighborSearch(const PreparedQuery& query, const std::vector<double>& data) {
    return Search(query.Q.data(), query.order.data(), static_cast<int>(query.Q.size()), data);
}

}  // namespace kestrane
