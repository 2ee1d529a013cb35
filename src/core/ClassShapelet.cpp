/*
 * Fills, ranks and prints the record of a candidate split. A default record ranks below evaluated
 * candidates, so a search can start from one and keep whatever compares greater. The setters each
 * overwrite a different group of fields and leave the rest, so a reused record carries older
 * values in the fields its setter skips. Both print methods write through Progress.
 */
#include "core/ClassShapelet.h"

#include <cstdio>
#include <utility>

#include "core/thread_state.h"

namespace kestrane {

Shapelet::Shapelet() : Shapelet(kNoRecordGain, kNoRecordGap, kNoRecordThreshold, -1, -1, -1, -1) {}

Shapelet::Shapelet(double gain, double gap, double dist_th, int obj, int pos, int len, int num_diff)
    : gain(gain), gap(gap), dist_th(dist_th), obj(obj), pos(pos), len(len), num_diff(num_diff) {}

void Shapelet::setValueFew(double gain_, double gap_, double dist_th_) {
    gain = gain_;
    gap = gap_;
    dist_th = dist_th_;
}

// Leaves channel and ts as they were; a caller that needs them sets them separately.
void Shapelet::setValueAll(double gain_, double gap_, double dist_th_, int obj_, int pos_, int len_,
                           int num_diff_, const std::vector<int>& c_in_,
                           const std::vector<int>& c_out_) {
    setValueFew(gain_, gap_, dist_th_);
    obj = obj_;
    pos = pos_;
    len = len_;
    num_diff = num_diff_;
    c_in = c_in_;
    c_out = c_out_;
}

// Gain, gap, num_diff and the class counts keep their former values.
void Shapelet::setValueTree(int obj_, int pos_, int len_, double dist_th_) {
    obj = obj_;
    pos = pos_;
    len = len_;
    dist_th = dist_th_;
}

void Shapelet::setTS(std::vector<double> ts_) {
    ts = std::move(ts_);
}

bool Shapelet::operator<(const Shapelet& other) const {
    if (gain > other.gain) return false;
    if (gain < other.gain) return true;
    if (!(gain == other.gain)) return false;  // a NaN gain
    // The test is reversed because a smaller difference is better: at equal gain, a record with
    // num_diff 4 is less than one with 2. Records equal in all three figures are not less either
    // way.
    if (num_diff > other.num_diff) return true;
    if (num_diff < other.num_diff) return false;
    return gap < other.gap;
}

bool Shapelet::operator>(const Shapelet& other) const {
    return other < *this;
}

void Shapelet::printLong(int classes, bool with_channel) const {
    Progress("\nLen=%-3d  @[%3d,%3d]  d_th=%5.2f gap=%.6f gain=%8.5f (%-3d)", len, obj, pos,
             dist_th, gap, gain, num_diff);
    if (with_channel) Progress(" channel=%d ", channel);
    Progress("==> ");
    for (int k = 0; k < classes; k++)
        Progress("%3d ", CountOf(c_in, k));
    Progress(" / ");
    for (int k = 0; k < classes; k++)
        Progress("%3d ", CountOf(c_out, k));
    Progress("\n");
}

void Shapelet::printShort() const {
    Progress("\n");
    Progress("obj pos len dist_th   gain\n");
    Progress("%3d %3d %3d %7.4f %6.4f\n", obj, pos, len, dist_th, gain);
}

}  // namespace kestrane
