// Candidate evaluation: entropy and information gain, and the exact
// evaluation of the best-scored words of one length.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "core/Kestrane.h"
#include "util/scratch.h"

namespace kestrane {

double Entropy(const int* A, int size, int total, int classes) {
    double en = 0;
    const int n = std::min(classes, size);
    for (int c = 0; c < n; c++) {
        double a = static_cast<double>(A[c]) / total;
        if (a > 0) en = en - a * std::log(a);
    }
    return en;
}

double InfoGain(const NodeView& node, const std::vector<int>& c_in, const std::vector<int>& c_out,
                int total_c_in, int total_c_out) {
    const int nin = static_cast<int>(c_in.size()), nout = static_cast<int>(c_out.size());
    double near_term = (static_cast<double>(total_c_in) / node.num_obj) *
                       Entropy(c_in.data(), nin, total_c_in, node.num_class);
    double far_term = (static_cast<double>(total_c_out) / node.num_obj) *
                      Entropy(c_out.data(), nout, total_c_out, node.num_class);
    return node.class_entropy - (near_term + far_term);
}

double EntropyArray(const std::vector<int>& A, int total) {
    return Entropy(A.data(), static_cast<int>(A.size()), total, num_class);
}

double CalInfoGain2(const std::vector<int>& c_in, const std::vector<int>& c_out, int total_c_in,
                    int total_c_out) {
    return InfoGain(CurrentNode(), c_in, c_out, total_c_in, total_c_out);
}

int sortDist(const Pair_dist_type& a, const Pair_dist_type& b) {
    return a.second < b.second;
}

bool DistListOrder(const Pair_dist_type& a, const Pair_dist_type& b) {
    if (sortDist(a, b)) return true;
    if (sortDist(b, a)) return false;
    return a.first < b.first;
}

void ScanSplitPoints(const NodeView& node, const Dist_List_type& Dist, int q_obj, int q_pos,
                     int len, Shapelet* bsf_sh) {
    const int n_obj = static_cast<int>(Dist.size());
    const int nc = node.classes;
    std::vector<int> c_in(nc, 0), c_out(node.class_freq->begin(), node.class_freq->begin() + nc);
    Shapelet sh;
    const double root_len = std::sqrt(static_cast<double>(len));
    for (int i = 0; i + 1 < n_obj; i++) {
        const double dist_th = (Dist[i].second + Dist[i + 1].second) * 0.5;
        const double gap = (Dist[i + 1].second - dist_th) / root_len;
        const int label = (*node.label)[Dist[i].first];
        c_in[label] += 1;
        c_out[label] -= 1;
        // Routing sends a series near when its distance is at most the
        // threshold, so only a threshold below the next distance sends exactly
        // the first i + 1 near. Between equal distances (the 1e20 of series
        // without a window among them) the order is the file's, not the data's.
        if (!(dist_th < Dist[i + 1].second)) continue;
        const int num_diff = std::abs(n_obj - 2 * (i + 1));
        const double gain = InfoGain(node, c_in, c_out, i + 1, n_obj - (i + 1));
        sh.setValueFew(gain, gap, dist_th);
        sh.num_diff = num_diff;
        if (*bsf_sh < sh) {
            bsf_sh->setValueAll(gain, gap, dist_th, q_obj, q_pos, len, num_diff, c_in, c_out);
        }
    }
}

// ---- The gain bound ---------------------------------------------------------------
//
// Its argument. With near counts a per class and far counts F - a (F the
// node's class counts, N_o its series), a split's gain in real numbers is
//   G(a) = H - (W(a) + W(F - a)) / N_o,   W(x) = X ln X - sum_c x_c ln x_c,
// X the sum of x, which is what InfoGain computes: (X / N_o) Entropy(x) is
// W(x) / N_o. W is X times the entropy of x / X, the perspective of a concave
// function, so concave and of degree 1. Once some series are measured (class
// counts K) and the others are not (U, with K + U = F), a split point of the
// candidate puts a prefix of the measured series in distance order near, k_j
// for j = 0 .. k, and some part s of the others, 0 <= s <= U: a = k_j + s.
// - Corners: for each j, G(k_j + s) is convex in s (W concave), so its
//   largest value over the box 0 <= s <= U is at a corner, where each
//   class's others are all near or all far. With at most 4 classes among
//   the others the bound is the largest gain over every j and corner.
// - Superadditivity, for more classes: a concave W of degree 1 has W(x + y)
//   >= W(x) + W(y), so
//     W(a) + W(F - a) >= W(k_j) + W(K - k_j) + W(s) + W(U - s)
//                     >= min_j [W(k_j) + W(K - k_j)] + M_U,
//   M_U the least W(s) + W(U - s) over the box, a concave function, so taken
//   at a corner; more than 12 classes among the others: M_U = 0, as W >= 0.
//
// Its rounding, in gain units (u = 2^-53, L = ln(N + C + 2) + 2 for N series
// and C classes). A table entry x ln x is within 3.01 u x ln x of the real
// (log within an ulp, one product), so sums of entries are within 6.1 u N L /
// N_o of the real over N_o; the running sums over k <= N steps add at most
// u j L at step j, together u N L / 2 over N_o for each of the two; the
// differences, the minimum's sum and the division a few u N L more. The
// gains it is compared with come from InfoGain: per side at most C + 4
// roundings of terms whose magnitudes sum to at most L, and the weights and
// the subtraction a few u more. All of it is below 8 u (N + 2C + 8) L, the
// margin.

double GainBoundMargin(int series, int classes) {
    const double u = 1.1102230246251565e-16;  // 2^-53
    const double n = static_cast<double>(series), c = static_cast<double>(classes);
    return 8 * u * (n + 2 * c + 8) * (std::log(n + c + 2) + 2);
}

namespace {

constexpr int kCornerClasses = 4;  // the most classes of others for the corners
constexpr int kSplitClasses = 12;  // the most for M_U

// The least W(a) + W(F - a) over every prefix of the measured series known[0
// .. k - 1] and every corner of the np classes in present, where the others
// of those classes (others[c] of class c) are all near or all far; without
// others (null), over the prefixes of the measured series alone: the least
// W(k_j) + W(K - k_j).
double LeastSplitSum(const NodeView& node, const Pair_dist_type* known, int k,
                     const std::vector<int>& known_count, const int* others, const double* xl,
                     const int* present, int np, std::vector<int>* scratch) {
    const int nc = node.classes;
    auto other = [&](int c) { return others != nullptr ? others[c] : 0; };
    scratch->assign(2 * static_cast<size_t>(nc), 0);
    int* left = scratch->data();  // measured series near, per class
    int* bit = left + nc;         // the class's bit in a corner, 0 for none
    for (int i = 0; i < np; i++)
        bit[present[i]] = 1 << i;
    int total = 0;
    for (int c = 0; c < nc; c++)
        total += known_count[c] + other(c);
    // Per corner: the others near, and the sums of x ln x of the near and far
    // class counts, moved one measured series at a time.
    const int corners = 1 << np;
    int near_others[1 << kCornerClasses];
    double near_terms[1 << kCornerClasses], far_terms[1 << kCornerClasses];
    for (int v = 0; v < corners; v++) {
        near_others[v] = 0;
        near_terms[v] = 0;
        far_terms[v] = 0;
        for (int c = 0; c < nc; c++) {
            const int s = (bit[c] & v) != 0 ? other(c) : 0;
            near_others[v] += s;
            near_terms[v] += xl[s];
            far_terms[v] += xl[known_count[c] + other(c) - s];
        }
    }
    double least = std::numeric_limits<double>::infinity();
    auto visit = [&](int j) {
        for (int v = 0; v < corners; v++) {
            const int near = j + near_others[v];
            const double w = (xl[near] - near_terms[v]) + (xl[total - near] - far_terms[v]);
            if (w < least) least = w;
        }
    };
    visit(0);
    for (int j = 1; j <= k; j++) {
        const int c = (*node.label)[known[j - 1].first];
        const int f = known_count[c] + other(c);
        for (int v = 0; v < corners; v++) {
            const int a = left[c] + ((bit[c] & v) != 0 ? other(c) : 0);
            near_terms[v] += xl[a + 1] - xl[a];
            far_terms[v] += xl[f - a - 1] - xl[f - a];
        }
        left[c]++;
        visit(j);
    }
    return least;
}

}  // namespace

double GainBound(const NodeView& node, const Pair_dist_type* known, int k,
                 const std::vector<int>& known_count, const std::vector<int>& unknown_count,
                 const std::vector<double>& xlogx, std::vector<int>* left) {
    const int nc = node.classes;
    const double* xl = xlogx.data();
    int present[kSplitClasses];
    int np = 0;
    bool many = false;
    for (int c = 0; c < nc && !many; c++) {
        if (unknown_count[c] <= 0) continue;
        if (np == kSplitClasses) {
            many = true;
        } else {
            present[np++] = c;
        }
    }
    if (!many && np <= kCornerClasses) {
        const double least =
            LeastSplitSum(node, known, k, known_count, unknown_count.data(), xl, present, np, left);
        return node.class_entropy - least / node.num_obj;
    }
    const double least = LeastSplitSum(node, known, k, known_count, nullptr, xl, present, 0, left);
    // M_U over the corners; a corner and its mirror give the same sum, so the
    // last class stays far.
    double unknown_least = 0;
    if (!many) {
        int total = 0;
        double all_terms = 0;
        for (int i = 0; i < np; i++) {
            total += unknown_count[present[i]];
            all_terms += xl[unknown_count[present[i]]];
        }
        unknown_least = xl[total] - all_terms;  // every other series far
        for (unsigned corner = 1; corner < (1u << (np - 1)); corner++) {
            int near = 0;
            double terms = 0;
            for (int i = 0; i + 1 < np; i++) {
                if ((corner >> i) & 1u) {
                    near += unknown_count[present[i]];
                    terms += xl[unknown_count[present[i]]];
                }
            }
            const double w = (xl[near] - terms) + (xl[total - near] - (all_terms - terms));
            if (w < unknown_least) unknown_least = w;
        }
    }
    return node.class_entropy - (least + unknown_least) / node.num_obj;
}

void XLogXTable(int n, std::vector<double>* table) {
    table->resize(static_cast<size_t>(n) + 1);
    (*table)[0] = 0;
    for (int x = 1; x <= n; x++)
        (*table)[x] = x * std::log(static_cast<double>(x));
}

bool PrepareGainBound(const NodeView& node, GainBoundTables* tables) {
    const int nc = node.classes;
    if (nc <= 0 || node.data == nullptr || node.label == nullptr || node.class_freq == nullptr ||
        static_cast<int>(node.class_freq->size()) < nc || node.num_obj <= 0) {
        return false;
    }
    const int n_obj = std::min(node.num_obj, static_cast<int>(node.data->size()));
    if (static_cast<int>(node.label->size()) < n_obj) return false;
    std::vector<int> count(nc, 0);
    for (int i = 0; i < n_obj; i++) {
        const int c = (*node.label)[i];
        if (c < 0 || c >= nc) return false;
        count[c]++;
    }
    for (int c = 0; c < nc; c++) {
        if (count[c] != (*node.class_freq)[c]) return false;
    }
    // Round-robin over the classes, each in file order.
    std::vector<int> start(nc + 1, 0);
    for (int c = 0; c < nc; c++)
        start[c + 1] = start[c] + count[c];
    std::vector<int> by_class(n_obj);
    std::vector<int> next(start.begin(), start.end() - 1);
    for (int i = 0; i < n_obj; i++)
        by_class[next[(*node.label)[i]]++] = i;
    tables->order.clear();
    for (int round = 0; static_cast<int>(tables->order.size()) < n_obj; round++) {
        for (int c = 0; c < nc; c++) {
            if (round < count[c]) tables->order.push_back(by_class[start[c] + round]);
        }
    }
    XLogXTable(n_obj, &tables->xlogx);
    return true;
}

namespace {

// Drops the candidates that cannot reach floor, once order[0 .. measured -
// 1] are measured; false when none is left.
bool DropHopeless(const NodeView& node, const std::vector<int>& order, int measured, double floor,
                  size_t N, EvaluationWork* work) {
    const int nc = node.classes;
    std::vector<int>& known = work->known_count;
    known.assign(nc, 0);
    for (int i = 0; i < measured; i++)
        known[(*node.label)[order[i]]]++;
    std::vector<int>& unknown = work->unknown_count;
    unknown.resize(nc);
    for (int c = 0; c < nc; c++)
        unknown[c] = (*node.class_freq)[c] - known[c];
    const double margin = GainBoundMargin(node.num_obj, nc);
    Dist_List_type& list = work->list;
    list.resize(measured);
    bool any = false;
    for (size_t c = 0; c < work->alive.size(); c++) {
        if (!work->alive[c]) continue;
        for (int i = 0; i < measured; i++) {
            const int obj = order[i];
            list[i] = Pair_dist_type(obj, work->dist[c * N + obj]);
        }
        std::sort(list.begin(), list.end(), DistListOrder);
        const double bound =
            GainBound(node, list.data(), measured, known, unknown, node.bound->xlogx, &work->left);
        if (bound + margin < floor) {
            work->alive[c] = 0;
        } else {
            any = true;
        }
    }
    return any;
}

}  // namespace

namespace {

// The series measured a member's item at a time, so that taking an item
// costs little beside measuring it.
constexpr int kSeriesPerItem = 8;

}  // namespace

void EvaluateCandidates(const NodeView& node, int len, const std::vector<int>& q_obj,
                        const std::vector<int>& q_pos, EvaluationWork* work, Shapelet* bsf_sh,
                        const std::atomic<double>* floor, const ThreadTeam* team) {
    const size_t n = q_obj.size();
    const int n_obj = std::min(node.num_obj, static_cast<int>(node.data->size()));
    if (n == 0 || n_obj <= 0) return;
    // What measuring a series takes of a member's own, a point: the window
    // statistics and segment terms, or through the transform filter those of
    // two series and the transforms' scratch.
    const bool transform =
        node.spectra != nullptr &&
        TransformPays(len, node.longest, node.fft->size(), node.fft->log2_size());
    const long long per_point = transform ? 256 : 64;
    const ThreadTeam members =
        (team != nullptr ? *team : ThreadTeam())
            .AtMost(kTeamScratch / std::max<long long>(1, per_point * node.longest));
    work->queries.resize(n);
    for (size_t c = 0; c < n; c++)
        work->queries[c].Prepare(Subsequence((*node.data)[q_obj[c]], q_pos[c], len));
    work->scratch.resize(static_cast<size_t>(members.members()));

    const size_t N = static_cast<size_t>(n_obj);
    work->dist.assign(n * N, kNoMatchDistance);
    work->alive.assign(n, 1);
    // The series in the bound's order when the node has its tables, else in
    // file order.
    const bool ordered = node.bound != nullptr && node.bound->order.size() == N;
    auto series_at = [&](int i) { return ordered ? node.bound->order[i] : i; };
    // The bound is tried at 4/16, 5/16, ... 15/16 of the series measured
    // (measured: about as fast as every eighth or every series from a
    // quarter on, on GunPoint and on 30 series of 470 points).
    const bool bounded = floor != nullptr && ordered && n_obj >= 8;
    constexpr int kParts = 16;
    int check = 4;
    // True when the candidates left are worth measuring further.
    auto still_worth = [&](int measured) {
        const long long part = static_cast<long long>(kParts) * measured;
        if (!bounded || check >= kParts || part < static_cast<long long>(check) * n_obj) {
            return true;
        }
        while (check < kParts && part >= static_cast<long long>(check) * n_obj)
            check++;
        const double f = floor->load(std::memory_order_relaxed);
        if (!(f > -std::numeric_limits<double>::infinity())) return true;
        return DropHopeless(node, node.bound->order, measured, f, N, work);
    };
    // Measures the series in steps of step (measure(i, c0, c1, scratch) the
    // step from i against the candidates from c0 up to c1), asking
    // still_worth after each step that reaches the next check, as a loop that
    // asks after every step would: the steps between two checks are measured
    // side by side on the team, each member on its own scratch; where they
    // are fewer than twice the members, the candidates are split in groups,
    // each step measured against each group apart.
    auto measure_all = [&](int step, const auto& measure) {
        for (int i = 0; i < n_obj;) {
            int end = n_obj;
            if (bounded && check < kParts) {
                const long long due = (static_cast<long long>(check) * n_obj + kParts - 1) / kParts;
                end = static_cast<int>(std::min<long long>(
                    n_obj, std::max<long long>(i + step, (due + step - 1) / step * step)));
            }
            const int steps = (end - i + step - 1) / step;
            const int team = members.members();
            const int per_item = team > 1 && steps < 2 * team * kSeriesPerItem / step
                                     ? 1
                                     : std::max(1, kSeriesPerItem / step);
            const int groups =
                team > 1 && steps < 2 * team
                    ? std::min<int>(static_cast<int>(n), (2 * team + steps - 1) / steps)
                    : 1;
            const int pieces = (steps + per_item - 1) / per_item;
            members.ForEach(static_cast<size_t>(pieces) * static_cast<size_t>(groups),
                            [&](size_t item, int member) {
                                SeriesScratch& scratch = work->scratch[static_cast<size_t>(member)];
                                const int piece = static_cast<int>(item) / groups;
                                const int group = static_cast<int>(item) % groups;
                                const size_t c0 = n * static_cast<size_t>(group) / groups;
                                const size_t c1 = n * static_cast<size_t>(group + 1) / groups;
                                const int first = i + piece * per_item * step;
                                const int last = std::min(end, first + per_item * step);
                                for (int j = first; j < last; j += step)
                                    measure(j, c0, c1, &scratch);
                            });
            if (!still_worth(end)) break;
            i = end;
        }
    };
    if (transform) {
        // Through the transform filter: series two at a time, each series'
        // window statistics once, every candidate's spectrum once.
        work->spectra.resize(n);
        for (size_t c = 0; c < n; c++) {
            const PreparedQuery& q = work->queries[c];
            work->spectra[c].Compute(q.Q.data(), q.order.data(), len, *node.fft);
        }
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
        measure_all(2, [&](int i, size_t c0, size_t c1, SeriesScratch* scratch) {
            const int obj = series_at(i);
            const bool pair = i + 1 < n_obj;
            const int obj_b = pair ? series_at(i + 1) : -1;
            const SeriesForSearch a =
                prepare(obj, &scratch->mean, &scratch->std, &scratch->terms_a);
            SeriesForSearch b;
            if (pair) b = prepare(obj_b, &scratch->mean_b, &scratch->std_b, &scratch->terms_b);
            if (a.n >= len || (pair && b.n >= len)) {
                for (size_t c = c0; c < c1; c++) {
                    if (!work->alive[c]) continue;
                    const PreparedQuery& q = work->queries[c];
                    double da = kNoMatchDistance, db = kNoMatchDistance;
                    SearchPair(*node.fft, work->spectra[c], q.Q.data(), q.order.data(), len, a,
                               pair ? &b : nullptr, &da, &db, &scratch->pair);
                    work->dist[c * N + obj] = da;
                    if (pair) work->dist[c * N + obj_b] = db;
                }
            }
        });
    } else {
        // Series by series: each series' window statistics and segment terms
        // once, for every candidate; each search visits the candidate's own
        // start first.
        const int g = SegmentWidth(len);
        work->segment_queries.resize(n);
        for (size_t c = 0; c < n; c++) {
            const PreparedQuery& q = work->queries[c];
            work->segment_queries[c].Compute(q.Q.data(), q.order.data(), len, g);
        }
        measure_all(1, [&](int i, size_t c0, size_t c1, SeriesScratch* scratch) {
            const int obj = series_at(i);
            const std::vector<double>& s = node.Search(obj);
            const int size = static_cast<int>(s.size());
            if (size < len) return;  // no window: the no-match distance
            scratch->mean.resize(size - len + 1);
            scratch->std.resize(size - len + 1);
            WindowStatistics(s.data(), size, len, scratch->mean.data(), scratch->std.data());
            scratch->segments.Compute(s.data(), size, len, g, scratch->mean.data(),
                                      scratch->std.data());
            for (size_t c = c0; c < c1; c++) {
                if (!work->alive[c]) continue;
                const PreparedQuery& q = work->queries[c];
                work->dist[c * N + obj] = SearchWindows(
                    q.Q.data(), q.order.data(), len, s.data(), size, scratch->mean.data(),
                    scratch->std.data(), q_pos[c], &scratch->segments, &work->segment_queries[c]);
            }
        });
    }

    Dist_List_type& Dist = work->list;
    Dist.resize(N);
    for (size_t c = 0; c < n; c++) {
        if (!work->alive[c]) continue;
        for (int obj = 0; obj < n_obj; obj++)
            Dist[obj] = Pair_dist_type(obj, work->dist[c * N + obj]);
        std::sort(Dist.begin(), Dist.end(), DistListOrder);
        ScanSplitPoints(node, Dist, q_obj[c], q_pos[c], len, bsf_sh);
    }
}

void ReleaseLargeScratch(EvaluationWork* work) {
    for (SeriesScratch& s : work->scratch) {
        ReleaseIfLarge(&s.mean, &s.std, &s.mean_b, &s.std_b);
        for (WindowTerms* t : {&s.terms_a, &s.terms_b})
            ReleaseIfLarge(&t->a, &t->a_error, &t->inv_sd, &t->delta, &t->delta_error, &t->valid,
                           &t->p1, &t->p2, &t->a1);
        ReleaseIfLarge(&s.pair.low, &s.pair.high, &s.pair.corrs);
        ReleaseIfLarge(&s.pair.Z, &s.pair.visits);
        ReleaseIfLarge(&s.segments.sums, &s.segments.scaled_mean, &s.segments.inv_sd,
                       &s.segments.alpha);
    }
    ReleaseIfLarge(&work->dist, &work->list);
}

Shapelet FindBestSAX(int top_k) {
    Shapelet bsf_sh;
    // The words to evaluate, at the front of the score list (all of it
    // sorted), each standing for its first window.
    const long long n = SelectCandidates(&Score_List, top_k, true);
    std::vector<int> q_obj, q_pos;
    for (long long k = 0; k < n; k++) {
        auto it = USAX_Map.find(Score_List[k].first);
        if (it == USAX_Map.end() || it->second.sax_id.empty()) continue;
        q_obj.push_back(it->second.sax_id[0].first);
        q_pos.push_back(it->second.sax_id[0].second);
    }
    EvaluationWork work;
    EvaluateCandidates(CurrentNode(), subseq_len, q_obj, q_pos, &work, &bsf_sh);
    PrintLengthDot(subseq_len);
    return bsf_sh;
}

}  // namespace kestrane
