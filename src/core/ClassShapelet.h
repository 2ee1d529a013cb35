// The Shapelet record: one candidate test of a tree node (a subsequence of a
// series of the node plus a distance threshold), the figures by which
// candidates are ranked, and the class counts of the two sides.
#ifndef KESTRANE_CORE_CLASS_SHAPELET_H
#define KESTRANE_CORE_CLASS_SHAPELET_H

#include <vector>

namespace kestrane {
// The figures of the "no candidate" record: a gain and gap below every
// evaluated candidate's, and a threshold no test uses.
constexpr double kNoRecordGain = -100000000.0;
constexpr double kNoRecordGap = -100000000.0;
constexpr double kNoRecordThreshold = 100000000.0;

// counts[k], or 0 for a class id k beyond them: the tables by class hold
// the classes found, and a file or report lists every class asked for.
inline int CountOf(const std::vector<int>& counts, int k) {
    return k >= 0 && k < static_cast<int>(counts.size()) ? counts[k] : 0;
}

class Shapelet {
  public:
    double gain;             // information gain of the split
    double gap;              // margin to the nearest far-side distance, over sqrt(len)
    double dist_th;          // a series at most this far away is on the near side
    int obj;                 // node object id of the series the subsequence is cut from
    int pos;                 // start of the subsequence in that series
    int len;                 // length of the subsequence
    int channel = 0;         // the channel it is cut from, and measured in
    int num_diff;            // |far side size - near side size|
    std::vector<int> c_in;   // per class id, series on the near side
    std::vector<int> c_out;  // per class id, series on the far side
    std::vector<double> ts;  // the subsequence values, once chosen

    // The "no candidate" state: every evaluated candidate ranks above it.
    Shapelet();
    Shapelet(double gain, double gap, double dist_th, int obj, int pos, int len, int num_diff);

    void setValueFew(double gain, double gap, double dist_th);
    void setValueAll(double gain, double gap, double dist_th, int obj, int pos, int len,
                     int num_diff, const std::vector<int>& c_in, const std::vector<int>& c_out);
    void setValueTree(int obj, int pos, int len, double dist_th);
    void setTS(std::vector<double> ts);

    // a < b when b is the better test: higher gain; at equal gain the
    // smaller num_diff; then the larger gap. A NaN gain ranks with nothing.
    bool operator<(const Shapelet& other) const;
    bool operator>(const Shapelet& other) const;

    // The record's report; its counts of classes classes (those beyond its
    // tables as 0), and its channel when with_channel.
    void printLong(int classes, bool with_channel = false) const;
    void printShort() const;
};

}  // namespace kestrane

#endif
