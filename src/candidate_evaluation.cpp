// Candidate evaluation: entropy and information gain, and the exact
// evaluation of the best-scored words of one length.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Kestrane.h"

namespace kestrane {

// Turns a chosen set of words into the best shapelet of one length. FindBestSAX takes a window for
// each selected word, and EvaluateCandidates measures every such window against the node's series,
// through the transform filter or a plain window search. Each candidate's distances are then
// sorted, and ScanSplitPoints tries the thresholds between neighbours, scoring them with InfoGain
// and Entropy. One running best shapelet is passed through all candidates, so a later one replaces
// it only by comparing greater. Logarithms are natural throughout.
double Entropy(const int* A, int size, int total, int classes) {
    double en = 0;
    const int n = std::min(classes, size);
    for (int c = 0; c < n; c++) {
        double a = static_cast<double>(A[c]) / total;
        // A class with no members is skipped because log(0) is not finite. With total 0 the ratio
        // 0/0 is NaN, which also fails the test, so an empty side has entropy 0.
        if (a > 0) en = en - a * std::log(a);
    }
    return en;
}

// The node's entropy less the size-weighted entropy of the two sides. With four series, two per
// class, and class_entropy 0.693, a clean split into {2,0} and {0,2} gains the full 0.693, while
// {1,1} and {1,1} gains 0.
double InfoGain(const NodeView& node, const std::vector<int>& c_in, const std::vector<int>& c_out,
                int total_c_in, int total_c_out) {
    const int nin = static_cast<int>(c_in.size()), nout = static_cast<int>(c_out.size());
    double near_term = (static_cast<double>(total_c_in) / node.num_obj) *
                       Entropy(c_in.data(), nin, total_c_in, node.num_class);
    double far_term = (static_cast<double>(total_c_out) / node.num_obj) *
                      Entropy(c_out.data(), nout, total_c_out, node.num_class);
    return node.class_entropy - (near_term + far_term);
}

}  // namespace kestrane

double EntropyArray(const std::vector<int>& A, int total) {
    return kestrane::Entropy(A.data(), static_cast<int>(A.size()), total, num_class);
}

double CalInfoGain2(const std::vector<int>& c_in, const std::vector<int>& c_out, int total_c_in,
                    int total_c_out) {
    return kestrane::InfoGain(kestrane::CurrentNode(), c_in, c_out, total_c_in, total_c_out);
}

// A less-than test returned as int, not a three-way comparison: 1 when a is nearer, else 0.
int sortDist(const Pair_dist_type& a, const Pair_dist_type& b) {
    return a.second < b.second;
}

namespace kestrane {

// Equal distances fall back to the series number, since std::sort does not keep the order of ties.
bool DistListOrder(const Pair_dist_type& a, const Pair_dist_type& b) {
    if (sortDist(a, b)) return true;
    if (sortDist(b, a)) return false;
    return a.first < b.first;
}

// Dist must already be sorted by distance. The split moves one series at a time from far to near,
// so the class counts are updated rather than recounted.
void ScanSplitPoints(const NodeView& node, const Dist_List_type& Dist, int q_obj, int q_pos,
                     int len, Shapelet* bsf_sh) {
    const int n_obj = static_cast<int>(Dist.size());
    const int nc = node.classes;
    std::vector<int> c_in(nc, 0), c_out(node.class_freq->begin(), node.class_freq->begin() + nc);
    Shapelet sh;
    const double root_len = std::sqrt(static_cast<double>(len));
    for (int i = 0; i + 1 < n_obj; i++) {
        // The threshold lies midway between neighbours, and the gap is scaled by the root of the
        // length. Distances 1 and 3 at length 4 give threshold 2 and gap (3 - 2) / 2 = 0.5.
        const double dist_th = (Dist[i].second + Dist[i + 1].second) * 0.5;
        const double gap = (Dist[i + 1].second - dist_th) / root_len;
        const int label = (*node.label)[Dist[i].first];
        // The counts move before the tie test below, because a skipped position must still be
        // counted in the later splits.
        c_in[label] += 1;
        c_out[label] -= 1;
        // Routing sends a series near when its distance is at most the
        // threshold, so only a threshold below the next distance sends exactly
        // the first i + 1 near. Between equal distances (the 1e20 of series
        // without a window among them) the order is the file's, not the data's.
        if (!(dist_th < Dist[i + 1].second)) continue;
        // The difference in size between the two sides: 10 series with 3 near give |10 - 6| = 4.
        const int num_diff = std::abs(n_obj - 2 * (i + 1));
        const double gain = InfoGain(node, c_in, c_out, i + 1, n_obj - (i + 1));
        sh.setValueFew(gain, gap, dist_th);
        sh.num_diff = num_diff;
        // The scratch shapelet carries just the values set above; the class counts are copied for
        // a new best alone.
        if (*bsf_sh < sh) {
            bsf_sh->setValueAll(gain, gap, dist_th, q_obj, q_pos, len, num_diff, c_in, c_out);
        }
    }
}

// q_obj and q_pos run in parallel, one window start per candidate, and each window must lie inside
// its series. work holds buffers that are overwritten on each call; bsf_sh is improved in place
// and left alone when there is nothing to evaluate.
void EvaluateCandidates(const NodeView& node, int len, const std::vector<int>& q_obj,
                        const std::vector<int>& q_pos, EvaluationWork* work, Shapelet* bsf_sh) {
    const size_t n = q_obj.size();
    const int n_obj = std::min(node.num_obj, static_cast<int>(node.data->size()));
    if (n == 0 || n_obj <= 0) return;
    work->queries.resize(n);
    for (size_t c = 0; c < n; c++)
        work->queries[c].Prepare(Subsequence((*node.data)[q_obj[c]], q_pos[c], len));

    const size_t N = static_cast<size_t>(n_obj);
    // One row of N distances per candidate: with N = 5, candidate 2 and series 3 use entry 13. The
    // fill matters because both branches skip series that are too short.
    work->dist.assign(n * N, kNoMatchDistance);
    if (node.spectra != nullptr &&
        TransformPays(len, node.longest, node.fft->size(), node.fft->log2_size())) {
        // Through the transform filter: series two at a time, each series'
        // window statistics once, every candidate's spectrum once.
        work->spectra.resize(n);
        for (size_t c = 0; c < n; c++) {
            const PreparedQuery& q = work->queries[c];
            work->spectra[c].Compute(q.Q.data(), q.order.data(), len, *node.fft);
        }
        // The returned view points into the buffers passed in, so it holds until they are next
        // refilled, and the two series of a pair need separate sets.
        auto prepare = [&](int obj, std::vector<double>* mean, std::vector<double>* sd,
                           WindowTerms* terms) {
            const std::vector<double>& s = node.Search(obj);
            const int size = static_cast<int>(s.size());
            SeriesForSearch view;
            view.spectrum = &(*node.spectra)[obj];
            view.data = s.data();
            view.n = size;
            if (size >= len) {
                mean->resize(size - len + 1);
                sd->resize(size - len + 1);
                WindowStatistics(s.data(), size, len, mean->data(), sd->data());
                terms->Compute(*view.spectrum, s.data(), mean->data(), sd->data(), size, len);
                view.mean = mean->data();
                view.std = sd->data();
                view.terms = terms;
            }
            return view;
        };
        for (int obj = 0; obj < n_obj; obj += 2) {
            const SeriesForSearch a = prepare(obj, &work->mean, &work->std, &work->terms_a);
            // With an odd number of series the last one is searched alone.
            const bool pair = obj + 1 < n_obj;
            SeriesForSearch b;
            if (pair) b = prepare(obj + 1, &work->mean_b, &work->std_b, &work->terms_b);
            if (a.n < len && (!pair || b.n < len)) continue;  // no window in either
            for (size_t c = 0; c < n; c++) {
                const PreparedQuery& q = work->queries[c];
                double da = kNoMatchDistance, db = kNoMatchDistance;
                SearchPair(*node.fft, work->spectra[c], q.Q.data(), q.order.data(), len, a,
                           pair ? &b : nullptr, &da, &db, &work->pair);
                work->dist[c * N + obj] = da;
                if (pair) work->dist[c * N + obj + 1] = db;
            }
        }
    } else {
        // Series by series: each series' window statistics and segment terms
        // once, for every candidate; each search visits the candidate's own
        // start first.
        const int g = SegmentWidth(len);
        work->segment_queries.resize(n);
        for (size_t c = 0; c < n; c++) {
            const PreparedQuery& q = work->queries[c];
            // The query's segments use the same width g as the series' segments below; the two are
            // used together in one search.
            work->segment_queries[c].Compute(q.Q.data(), q.order.data(), len, g);
        }
        for (int obj = 0; obj < n_obj; obj++) {
            const std::vector<double>& s = node.Search(obj);
            const int size = static_cast<int>(s.size());
            if (size < len) continue;  // no window: the no-match distance
            work->mean.resize(size - len + 1);
            work->std.resize(size - len + 1);
            WindowStatistics(s.data(), size, len, work->mean.data(), work->std.data());
            work->segments.Compute(s.data(), size, len, g, work->mean.data(), work->std.data());
            for (size_t c = 0; c < n; c++) {
                const PreparedQuery& q = work->queries[c];
                // In the candidate's own series, the window at q_pos[c] is the one the query was
                // cut from, so a small distance is found at once and other windows can be
                // abandoned early.
                work->dist[c * N + obj] = SearchWindows(
                    q.Q.data(), q.order.data(), len, s.data(), size, work->mean.data(),
                    work->std.data(), q_pos[c], &work->segments, &work->segment_queries[c]);
            }
        }
    }

    Dist_List_type& Dist = work->list;
    Dist.resize(N);
    for (size_t c = 0; c < n; c++) {
        // Series numbers are written afresh for each candidate, since the sort has reordered the
        // list.
        for (int obj = 0; obj < n_obj; obj++)
            Dist[obj] = Pair_dist_type(obj, work->dist[c * N + obj]);
        std::sort(Dist.begin(), Dist.end(), DistListOrder);
        ScanSplitPoints(node, Dist, q_obj[c], q_pos[c], len, bsf_sh);
    }
}

}  // namespace kestrane

// Score_List and USAX_Map must already be filled for subseq_len. Score_List is reordered in place,
// and the sign of top_k picks the best-scored or the lowest words.
Shapelet FindBestSAX(int top_k) {
    using namespace kestrane;
    Shapelet bsf_sh;
    // The words to evaluate, at the front of the score list (all of it
    // sorted), each standing for its first window.
    const long long n = SelectCandidates(&Score_List, top_k, true);
    std::vector<int> q_obj, q_pos;
    for (long long k = 0; k < n; k++) {
        auto it = USAX_Map.find(Score_List[k].first);
        // A word without a recorded window is passed over, so fewer than n candidates may be
        // evaluated; find keeps the lookup from adding entries to the map.
        if (it == USAX_Map.end() || it->second.sax_id.empty()) continue;
        q_obj.push_back(it->second.sax_id[0].first);
        q_pos.push_back(it->second.sax_id[0].second);
    }
    EvaluationWork work;
    EvaluateCandidates(CurrentNode(), subseq_len, q_obj, q_pos, &work, &bsf_sh);
    PrintLengthDot(subseq_len);
    // Still the default Shapelet when no candidate gave a better split.
    return bsf_sh;
}
