// Candidate evaluation: entropy and information gain, and the exact
// evaluation of the best-scored words of one length.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Kestrane.h"

double EntropyArray(const std::vector<int>& A, int total) {
    double en = 0;
    const int n = std::min(num_class, static_cast<int>(A.size()));
    for (int c = 0; c < n; c++) {
        double a = static_cast<double>(A[c]) / total;
        if (a > 0) en = en - a * std::log(a);
    }
    return en;
}

double CalInfoGain2(const std::vector<int>& c_in, const std::vector<int>& c_out, int total_c_in,
                    int total_c_out) {
    double near_term = (static_cast<double>(total_c_in) / num_obj) * EntropyArray(c_in, total_c_in);
    double far_term =
        (static_cast<double>(total_c_out) / num_obj) * EntropyArray(c_out, total_c_out);
    return class_entropy - (near_term + far_term);
}

int sortDist(const Pair_dist_type& a, const Pair_dist_type& b) {
    return a.second < b.second;
}

namespace kestrane {

bool DistListOrder(const Pair_dist_type& a, const Pair_dist_type& b) {
    if (sortDist(a, b)) return true;
    if (sortDist(b, a)) return false;
    return a.first < b.first;
}

void ScanSplitPoints(const Dist_List_type& Dist, int q_obj, int q_pos, Shapelet* bsf_sh) {
    const int n_obj = static_cast<int>(Dist.size());
    const int nc = ClassCount();
    std::vector<int> c_in(nc, 0), c_out(Class_Freq.begin(), Class_Freq.begin() + nc);
    Shapelet sh;
    const double root_len = std::sqrt(static_cast<double>(subseq_len));
    for (int i = 0; i + 1 < n_obj; i++) {
        const double dist_th = (Dist[i].second + Dist[i + 1].second) * 0.5;
        const double gap = (Dist[i + 1].second - dist_th) / root_len;
        const int label = Label[Dist[i].first];
        c_in[label] += 1;
        c_out[label] -= 1;
        // Routing sends a series near when its distance is at most the
        // threshold, so only a threshold below the next distance sends exactly
        // the first i + 1 near. Between equal distances (the 1e20 of series
        // without a window among them) the order is the file's, not the data's.
        if (!(dist_th < Dist[i + 1].second)) continue;
        const int num_diff = std::abs(n_obj - 2 * (i + 1));
        const double gain = CalInfoGain2(c_in, c_out, i + 1, n_obj - (i + 1));
        sh.setValueFew(gain, gap, dist_th);
        sh.num_diff = num_diff;
        if (*bsf_sh < sh) {
            bsf_sh->setValueAll(gain, gap, dist_th, q_obj, q_pos, subseq_len, num_diff, c_in,
                                c_out);
        }
    }
}

}  // namespace kestrane

Shapelet FindBestSAX(int top_k) {
    using namespace kestrane;
    const int n_obj = std::min(num_obj, static_cast<int>(Data.size()));
    Dist_List_type Dist(n_obj > 0 ? n_obj : 0);
    Shapelet bsf_sh;

    if (top_k > 0) std::sort(Score_List.begin(), Score_List.end(), ScoreListOrder);
    const long long wanted = top_k < 0 ? -static_cast<long long>(top_k) : top_k;
    const long long n = std::min(wanted, static_cast<long long>(Score_List.size()));

    PreparedQuery query;
    for (long long k = 0; k < n; k++) {
        auto it = USAX_Map.find(Score_List[k].first);
        if (it == USAX_Map.end() || it->second.sax_id.empty()) continue;
        const int q_obj = it->second.sax_id[0].first;
        const int q_pos = it->second.sax_id[0].second;

        query.Prepare(Subsequence(Data[q_obj], q_pos, subseq_len));
        for (int obj = 0; obj < n_obj; obj++) {
            Dist[obj] = Pair_dist_type(obj, NearestNeighborSearch(query, SearchSeries(obj)));
        }

        std::sort(Dist.begin(), Dist.end(), DistListOrder);

        ScanSplitPoints(Dist, q_obj, q_pos, &bsf_sh);
    }

    PrintLengthDot(subseq_len);
    return bsf_sh;
}
