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
#include "core/word_scores.h"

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

double ScoreOfClassCounts(const double* c_in, const double* c_out, int classes) {
    DifferenceScore<double> score;
    for (int i = 0; i < classes; i++)
        score.Add(c_in[i] - c_out[i]);
    return score.Score();
}

void ScoreWords(const WordIndex& index, const CollisionCounts& counts, int classes, int R,
                Score_List_type* scores) {
    const bool whole = WholeNumberScores(index.series, classes, R);
    scores->resize(counts.entries());
    for (size_t e = 0; e < counts.entries(); e++) {
        const int first = counts.start[e];
        const double score = ScoreOfWordCounts(counts.start[e + 1] - first, classes, R, whole,
                                               [&](int k, long long* rounds, long long* collided) {
                                                   *rounds = counts.rounds[first + k];
                                                   *collided = counts.collided[first + k];
                                               });
        (*scores)[e] = Pair_score_type(index.words[counts.word[e]], score);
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

namespace {

bool WordOrder(const Pair_score_type& a, const Pair_score_type& b) {
    return a.first < b.first;
}

// The words top_k takes and their order: a positive top_k takes the
// best-scored words, a negative one the lowest words, each in a total order,
// so that nothing depends on the order in which the words were found.
long long Wanted(int top_k) {
    return top_k < 0 ? -static_cast<long long>(top_k) : top_k;
}
bool (*OrderOf(int top_k))(const Pair_score_type&, const Pair_score_type&) {
    return top_k < 0 ? WordOrder : ScoreListOrder;
}

}  // namespace

long long SelectCandidates(Score_List_type* list, int top_k, bool whole_list) {
    const long long n = std::min(Wanted(top_k), static_cast<long long>(list->size()));
    auto last = whole_list ? list->end() : list->begin() + n;
    if (top_k != 0) std::partial_sort(list->begin(), last, list->end(), OrderOf(top_k));
    return n;
}

CandidateChoice::CandidateChoice(int top_k, Score_List_type* chosen)
    : wanted_(Wanted(top_k)), before_(OrderOf(top_k)), chosen_(chosen) {
    chosen_->clear();
}

}  // namespace kestrane
