// Candidate generation: the SAX words of every window of the node for one
// length, random masking with collision counting, and the class-separation
// score by which the words are ranked.
//
// The search works on flat tables: the word index (word_index.cpp), the
// masking rounds on bit sets of series (masking.cpp) and the scores below.
// The functions on the word map (CreateSAXList, RandomProjection,
// ScoreAllSAX) run the same code and give the map its entries.
#include <algorithm>
#include <cmath>

#include "core/Kestrane.h"

namespace kestrane {

// ---- SAX word index ----------------------------------------------------------------

void CreateSAXList(int subseq_len, int sax_len, int w) {
    WordIndex index;
    std::vector<double> sums;
    BuildWordIndex(CurrentNode(), subseq_len, sax_len, w, &index, &sums);
    for (size_t r = 0; r < index.run_word.size(); r++) {
        USAX_elm_type& elm = USAX_Map[index.words[index.run_word[r]]];
        elm.obj_set.insert(index.run_obj[r]);
        elm.sax_id.push_back(std::make_pair(index.run_obj[r], index.run_pos[r]));
    }
}

// ---- Random masking ------------------------------------------------------------------

void RandomProjection(int R, double percent_mask, int sax_len) {
    // The map's words in a flat index, their series as bit sets.
    int series = 0;
    for (const auto& entry : USAX_Map) {
        for (int obj : entry.second.obj_set)
            series = std::max(series, obj + 1);
    }
    WordIndex index;
    index.Reset(series, USAX_Map.size(), false);  // bit sets, for MaskRound
    std::vector<USAX_elm_type*> elms;
    for (auto& entry : USAX_Map) {
        const int id = index.Enter(entry.first, 0, 0);
        for (int obj : entry.second.obj_set)
            index.Mark(id, obj);
        elms.push_back(&entry.second);
    }
    std::vector<int> masks;
    DrawMasks(R, percent_mask, sax_len, &masks);
    MaskWork work;
    const size_t bw = static_cast<size_t>(index.bit_words);
    for (int mask_word : masks) {
        MaskRound(index, mask_word, &work);
        // Every object of a word's group collided with the word.
        for (size_t w = 0; w < elms.size(); w++) {
            const uint64_t* u = &work.unions[work.word_group[w] * bw];
            for (size_t b = 0; b < bw; b++) {
                for (uint64_t bits = u[b]; bits != 0; bits &= bits - 1)
                    elms[w]->obj_count[static_cast<int>(b * 64) + __builtin_ctzll(bits)]++;
            }
        }
    }
}

// ---- Scoring -------------------------------------------------------------------------

// Where the scan for the largest and smallest difference starts.
constexpr double kDiffScanStart = 100000000;

namespace {

inline double Magnitude(double v) {
    return std::fabs(v);
}
inline long long Magnitude(long long v) {
    return v < 0 ? -v : v;
}

// The class-separation score of the differences diff(0), ..., diff(classes -
// 1) in T (double, or long long where every step is exact): the sum of their
// magnitudes less those of the largest and the smallest, plus their spread.
template <class T, class Diff>
inline T ScoreOfDifferences(int classes, Diff diff) {
    T sum = 0;
    T max_val = -static_cast<T>(kDiffScanStart);
    T min_val = static_cast<T>(kDiffScanStart);
    for (int i = 0; i < classes; i++) {
        const T d = diff(i);
        if (d > max_val) max_val = d;
        if (d < min_val) min_val = d;
        sum += Magnitude(d);
    }
    return (sum - Magnitude(max_val) - Magnitude(min_val)) + Magnitude(max_val - min_val);
}

}  // namespace

double ScoreOfClassCounts(const double* c_in, const double* c_out, int classes) {
    return ScoreOfDifferences<double>(classes, [&](int i) { return c_in[i] - c_out[i]; });
}

__attribute__((target_clones("arch=x86-64-v3", "default"))) void ScoreWords(
    const WordIndex& index, const CollisionCounts& counts, int classes, int R,
    Score_List_type* scores) {
    // c_in of a class is the rounds its series collided with the word; c_out
    // is R less that for every series of the class that ever collided. All
    // are whole numbers below 2^53, so their sums are exact in any order.
    const size_t nw = index.words.size();
    const size_t nc = static_cast<size_t>(classes);
    scores->resize(nw);
    // Each difference c_in - c_out lies within 2 |R| times the node's series,
    // and the score's sums within (classes + 2) times that. Below 2^53 every
    // step of ScoreOfClassCounts is exact, so the same steps on integers give
    // the same score.
    const double reach =
        2.0 * std::fabs(static_cast<double>(R)) * index.series * (static_cast<double>(nc) + 2) * 2;
    if (reach < 9007199254740992.0) {
        const long long r = R;
        for (size_t w = 0; w < nw; w++) {
            const long long* in = &counts.rounds[w * nc];
            const long long* collided = &counts.collided[w * nc];
            const long long score = ScoreOfDifferences<long long>(
                classes, [&](int c) { return in[c] - (collided[c] * r - in[c]); });
            (*scores)[w] = Pair_score_type(index.words[counts.word[w]], static_cast<double>(score));
        }
        return;
    }
    std::vector<double> c_in(nc), c_out(nc);
    for (size_t w = 0; w < nw; w++) {
        for (size_t c = 0; c < nc; c++) {
            const long long collided = counts.collided[w * nc + c];
            const long long in = counts.rounds[w * nc + c];
            c_in[c] = static_cast<double>(in);
            c_out[c] = static_cast<double>(collided * R - in);
        }
        (*scores)[w] = Pair_score_type(index.words[counts.word[w]],
                                       ScoreOfClassCounts(c_in.data(), c_out.data(), classes));
    }
}

double CalScoreFromObjCount(std::vector<double> c_in, std::vector<double> c_out) {
    return ScoreOfClassCounts(c_in.data(), c_out.data(), num_class);
}

double CalScore(const USAX_elm_type& usax, int R) {
    std::vector<double> c_in(ClassCount(), 0.0);
    std::vector<double> c_out(c_in.size(), 0.0);
    for (const auto& entry : usax.obj_count) {
        const int cid = Label[entry.first];
        c_in[cid] += entry.second;
        c_out[cid] += R - entry.second;
    }
    return CalScoreFromObjCount(std::move(c_in), std::move(c_out));
}

void ScoreAllSAX(int R) {
    Score_List.reserve(Score_List.size() + USAX_Map.size());
    for (const auto& entry : USAX_Map) {
        Score_List.push_back(Pair_score_type(entry.first, CalScore(entry.second, R)));
    }
}

int sortScore(const Pair_score_type& a, const Pair_score_type& b) {
    return a.second > b.second;
}

bool ScoreListOrder(const Pair_score_type& a, const Pair_score_type& b) {
    if (sortScore(a, b)) return true;
    if (sortScore(b, a)) return false;
    return a.first < b.first;
}

long long SelectCandidates(Score_List_type* list, int top_k, bool whole_list) {
    const long long wanted = top_k < 0 ? -static_cast<long long>(top_k) : top_k;
    const long long n = std::min(wanted, static_cast<long long>(list->size()));
    // A positive top_k takes the best-scored words, a negative one the
    // lowest words, each in a total order, so that nothing depends on the
    // order in which the words were found.
    auto by_word = [](const Pair_score_type& a, const Pair_score_type& b) {
        return a.first < b.first;
    };
    auto last = whole_list ? list->end() : list->begin() + n;
    if (top_k > 0) {
        std::partial_sort(list->begin(), last, list->end(), ScoreListOrder);
    } else if (top_k < 0) {
        std::partial_sort(list->begin(), last, list->end(), by_word);
    }
    return n;
}

}  // namespace kestrane
