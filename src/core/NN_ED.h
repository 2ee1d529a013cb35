// NN_ED: the subsequence distance search. The smallest z-normalised
// Euclidean distance between a query and any window of a series of the
// query's length, with early abandoning.
#ifndef KESTRANE_CORE_NN_ED_H
#define KESTRANE_CORE_NN_ED_H

#include <complex>
#include <utility>
#include <vector>

#include "core/fft.h"
#include "util/kernel_choice.h"

namespace kestrane {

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

// ---- The segment bound --------------------------------------------------------------
//
// A lower bound on a window's distance from the sums of its points in
// segments of g: for each segment the sum of squared differences is at least
// the squared difference of the sums over g (Cauchy-Schwarz), so a window
// whose segments already add up to the best sum so far need not be summed
// exactly. It costs a g-th of the exact sum.

// The segment width used for queries of m points; 0 when the bound does not
// pay for that length.
int SegmentWidth(int m);

// The parts of the bound that depend on the series and the length only.
struct SegmentTerms {
    int g = 0, segments = 0, windows = 0;
    std::vector<double> sums;         // sums[p]: points p .. p + g - 1, in that order
    std::vector<double> scaled_mean;  // g * mean, per window
    std::vector<double> inv_sd;       // 1 / std; 0 where the bound is not used
    std::vector<double> alpha;        // the query-free part of a segment's rounding bound
    const double* sd = nullptr;       // the windows' deviations
    void Compute(const double* data, int n, int m, int g, const double* mean, const double* std);
};

// The parts of the bound that depend on the query only.
struct SegmentQuery {
    int g = 0;
    std::vector<double> sums;     // the query's segment sums, in natural order
    double beta = 0;              // the query's part of a segment's rounding bound, per unit of std
    double q2 = 0;                // its sum of squares, rounded up
    std::vector<double> natural;  // scratch: the query in natural order
    void Compute(const double* Q, const int* order, int m, int g);
    // The sum of squared scaled segments at or above which a window's exact
    // sum of m points is sure to be at least bsf2.
    double Threshold(int m, int segments, double bsf2) const;
};

// The bound's sums of squared scaled segments of windows w .. w + 3, for
// tests: a window can be skipped against bsf2 when its value is at least
// Threshold(m, segments, bsf2).
void SegmentBounds4(const SegmentTerms& terms, const SegmentQuery& query, int w, double* out);

// The smallest distance between a prepared query (Q, order, m points) and any
// window of data (n points), given the windows' statistics; window first, when
// it is one (-1: none), is visited before the others. The no-match distance
// when there is no window. The same value as NearestNeighborSearch. With
// segment terms of the series and the query (both or neither), windows the
// segment bound rules out are not summed.
double SearchWindows(const double* Q, const int* order, int m, const double* data, int n,
                     const double* mean, const double* std, int first,
                     const SegmentTerms* terms = nullptr, const SegmentQuery* query = nullptr);

// The arithmetic of SearchWindows several windows at a time: every kernel
// gives the same results, bit for bit; the best one the processor has is
// used. UseSearchKernel (for tests) picks another and says whether it can.
bool UseSearchKernel(SearchKernel kernel);

// ---- The transform filter --------------------------------------------------------
//
// For long queries the distances of all windows of a series come, nearly
// exact, from one correlation by the Fourier transform, whatever the length;
// a proven bound on their error then leaves, as a rule, one window for the
// exact sum (see SearchPair).

// A series for the filter: less a centre (its mean), zero-padded to the
// transform's size and transformed, with the running sums the bounds need.
struct SeriesSpectrum {
    double centre = 0;
    double norm = 0;  // the 2-norm of the centred series, rounded up
    std::vector<std::complex<double>> X;
    void Compute(const std::vector<double>& series, const Fft& fft);
};

// A prepared query for the filter: in natural order, transformed.
struct QuerySpectrum {
    std::vector<std::complex<double>> F;
    double q1 = 0, q2 = 0, q1_error = 0;  // sum, sum of squares, a bound on sum's rounding
    void Compute(const double* Q, const int* order, int m, const Fft& fft);
};

// The parts of the filter's estimate and its error that depend on the window
// only (not the candidate): computed once per series and length.
struct WindowTerms {
    std::vector<double> a, a_error, inv_sd, delta, delta_error;
    std::vector<double> valid;       // 1 when in the bounds' range, else 0
    std::vector<double> p1, p2, a1;  // running sums of x, x^2 and |x|, x = data - centre
    // From the series (n points of data) and its spectrum.
    void Compute(const SeriesSpectrum& spectrum, const double* data, const double* mean,
                 const double* std, int n, int m);
};

// Scratch of SearchPair, kept by a thread.
struct PairWork {
    std::vector<std::complex<double>> Z;
    std::vector<double> low, high, corrs;
    std::vector<std::pair<double, int>> visits;
    long long searches = 0, exact_sums = 0;  // series searched, windows summed exactly
};

// The search of SearchWindows for one query over two series at once (b may
// be absent): the same results, bit for bit. Each series comes with its
// spectrum and window statistics.
struct SeriesForSearch {
    const SeriesSpectrum* spectrum = nullptr;
    const WindowTerms* terms = nullptr;
    const double* data = nullptr;
    int n = 0;
    const double* mean = nullptr;
    const double* std = nullptr;
};
void SearchPair(const Fft& fft, const QuerySpectrum& query, const double* Q, const int* order,
                int m, const SeriesForSearch& a, const SeriesForSearch* b, double* dist_a,
                double* dist_b, PairWork* work);

// The ranges SearchPair finds for the exact search's sums of the windows of
// one series (low -1: out of the bounds' range); for tests.
void TransformRanges(const Fft& fft, const QuerySpectrum& query, int m, const SeriesForSearch& s,
                     std::vector<double>* low, std::vector<double>* high);

// NearestNeighborSearch on a prepared query, which it does not change.
double NearestNeighborSearch(const PreparedQuery& query, const std::vector<double>& data);

}  // namespace kestrane

#endif
