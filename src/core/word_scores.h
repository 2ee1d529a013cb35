// The class-separation score of a word from its collision counts, inline for
// the masking rounds that make the counts and score them at once.
#ifndef KESTRANE_CORE_WORD_SCORES_H
#define KESTRANE_CORE_WORD_SCORES_H

#include <cmath>

namespace kestrane {

// Where the scan for the largest and smallest difference starts.
constexpr double kDiffScanStart = 100000000;

inline double Magnitude(double v) {
    return std::fabs(v);
}
inline long long Magnitude(long long v) {
    return v < 0 ? -v : v;
}

// The class-separation score of differences added one by one, in T (double,
// or long long where every step is exact): the sum of their magnitudes less
// those of the largest and the smallest, plus their spread. The largest and
// smallest start from the scan's start values.
template <class T>
struct DifferenceScore {
    T sum = 0;
    T max_val = -static_cast<T>(kDiffScanStart);
    T min_val = static_cast<T>(kDiffScanStart);
    void Add(T d) {
        if (d > max_val) max_val = d;
        if (d < min_val) min_val = d;
        sum += Magnitude(d);
    }
    T Score() const {
        return (sum - Magnitude(max_val) - Magnitude(min_val)) + Magnitude(max_val - min_val);
    }
};

// True when every step of the scores of a node of series series, classes
// classes and R rounds is exact in whole numbers (below 2^53), so that the
// scores may be made in them: each difference c_in - c_out lies within 2 |R|
// times the node's series, and the score's sums within (classes + 2) times
// that.
inline bool WholeNumberScores(int series, int classes, int R) {
    const double reach = 2.0 * std::fabs(static_cast<double>(R)) * series *
                         (static_cast<double>(classes > 0 ? classes : 0) + 2) * 2;
    return reach < 9007199254740992.0;
}

// The score of one word's counts, as CalScore gives it: the rounds and the
// series collided of the n classes it met, in ascending class order (read
// through at(k, &rounds, &collided)), of classes classes. c_in of a class is
// the rounds its series collided with the word; c_out is R less that for
// every series of the class that ever collided; a class not met has a
// difference of 0. Adding a 0 leaves the sum as it is and counts for the
// largest and smallest once, wherever it stands, so the classes met alone,
// in ascending order, give the score of all of them. In whole numbers where
// WholeNumberScores says so, which give the same score.
template <class At>
inline __attribute__((always_inline)) double ScoreOfWordCounts(int n, int classes, int R,
                                                               bool whole, At at) {
    const long long r = R;
    long long rounds = 0, collided = 0;
    if (whole) {
        DifferenceScore<long long> score;
        if (n < classes) score.Add(0);
        for (int k = 0; k < n; k++) {
            at(k, &rounds, &collided);
            score.Add(rounds - (collided * r - rounds));
        }
        return static_cast<double>(score.Score());
    }
    DifferenceScore<double> score;
    if (n < classes) score.Add(0);
    for (int k = 0; k < n; k++) {
        at(k, &rounds, &collided);
        score.Add(static_cast<double>(rounds) - static_cast<double>(collided * r - rounds));
    }
    return score.Score();
}

}  // namespace kestrane

#endif
