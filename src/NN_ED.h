// NN_ED: the subsequence distance search. The smallest z-normalised
// Euclidean distance between a query and any window of a series of the
// query's length, with early abandoning.
#ifndef KESTRANE_NN_ED_H
#define KESTRANE_NN_ED_H

#include <vector>

// One query point and its position, for reordering the query.
struct Index {
    double value;
    int index;
};

// Orders query points by decreasing magnitude in whole units (b before a
// when the result is positive); NaN and huge values come first.
int comp(const Index& a, const Index& b);

// The distance of window j of the doubled window buffer T to the prepared
// query, abandoned once its square reaches best_so_far squared.
double distance(const double* Q, const int* order, const double* T, int j, int m, double mean,
                double std, double best_so_far);

// Smallest distance between query and any window of data; the no-match
// distance when there is none. With obj_id 0 the query is first normalised
// and reordered into Q and order (m entries each, owned by the caller);
// other ids reuse them.
double NearestNeighborSearch(const std::vector<double>& query, const std::vector<double>& data,
                             int obj_id, double* Q, int* order);

namespace kestrane {

// The distance of a series with no window of the query's length.
constexpr double kNoMatchDistance = 1e20;

// A series whose mean exceeds this many standard deviations is searched as
// its deviations from the mean: with such an offset the running window
// statistics E[x^2] - mean^2 would cancel to noise.
constexpr double kOffsetRatio = 1000;

// True when the offset of s would cancel its window statistics: its mean (the
// mean first, then the mean of squared deviations) is more than kOffsetRatio
// standard deviations from 0, and the deviation is not 0. *mean is then set.
bool OffsetCancels(const std::vector<double>& s, double* mean);
// s less its mean when OffsetCancels(s), else an empty vector.
std::vector<double> CenteredCopy(const std::vector<double>& s);

// A query normalised and reordered once, for searching many series.
struct PreparedQuery {
    PreparedQuery() = default;
    explicit PreparedQuery(const std::vector<double>& query) { Prepare(query); }
    void Prepare(const std::vector<double>& query);

    std::vector<double> Q;   // normalised values, largest magnitude first
    std::vector<int> order;  // their positions in the query
};

// The mean and deviation of every window of m points of data (n points), by
// the running sums of the search: window w (from 0 to n - m) at mean[w],
// std[w]. They depend only on the series and the length.
void WindowStatistics(const double* data, int n, int m, double* mean, double* std);

// The smallest distance between a prepared query (Q, order, m points) and any
// window of data (n points), given the windows' statistics; window first, when
// it is one (-1: none), is visited before the others. The no-match distance
// when there is no window. The same value as NearestNeighborSearch.
double SearchWindows(const double* Q, const int* order, int m, const double* data, int n,
                     const double* mean, const double* std, int first);

// The arithmetic of SearchWindows several windows at a time: every kernel
// gives the same results, bit for bit; the best one the processor has is
// used. UseSearchKernel (for tests) picks another and says whether it can.
enum class SearchKernel { kBest, kPlain, kSse2, kAvx2 };
bool UseSearchKernel(SearchKernel kernel);

// NearestNeighborSearch on a prepared query, which it does not change.
double NearestNeighborSearch(const PreparedQuery& query, const std::vector<double>& data);

}  // namespace kestrane

#endif
