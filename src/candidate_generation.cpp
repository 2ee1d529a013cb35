// Candidate generation: the SAX words of every window of the node for one
// length, random masking with collision counting, and the class-separation
// score by which the words are ranked.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "Kestrane.h"

// ---- SAX word index ----------------------------------------------------------------

SAX_word_type CreateSAXWord(const double* sum_segment, const int* elm_segment, double mean,
                            double std, int sax_len) {
    unsigned word = 0;
    for (int i = 0; i < sax_len; i++) {
        double v = (sum_segment[i] / elm_segment[i] - mean) / std;
        // The symbol is the number of breakpoints at or below v; NaN passes
        // no test and takes the top symbol.
        unsigned symbol = 3;
        if (v < kestrane::kSaxBreakpoints[0])
            symbol = 0;
        else if (v < kestrane::kSaxBreakpoints[1])
            symbol = 1;
        else if (v < kestrane::kSaxBreakpoints[2])
            symbol = 2;
        word = (word << 2) | symbol;
    }
    return static_cast<SAX_word_type>(word);
}

void CreateSAXList(int subseq_len, int sax_len, int w) {
    std::vector<double> sum_segment(sax_len);
    std::vector<int> elm_segment(sax_len, w);
    elm_segment[sax_len - 1] = subseq_len - (sax_len - 1) * w;

    const int num_series = static_cast<int>(Data.size());
    for (int obj_id = 0; obj_id < num_series; obj_id++) {
        const std::vector<double>& s = kestrane::SearchSeries(obj_id);
        const int n = static_cast<int>(s.size());
        // A series shorter than the window has no complete window.
        if (n < subseq_len) continue;

        std::fill(sum_segment.begin(), sum_segment.end(), 0.0);
        double ex = 0, ex2 = 0;
        for (int j = 0; j < subseq_len; j++) {
            double d = s[j];
            ex += d;
            ex2 += d * d;
            sum_segment[j / w] += d;
        }

        SAX_word_type prev_word = -1;
        for (int j = subseq_len; j <= n; j++) {
            const int j_st = j - subseq_len;
            double mean = ex / subseq_len;
            double std = std::sqrt(ex2 / subseq_len - mean * mean);
            SAX_word_type word =
                CreateSAXWord(sum_segment.data(), elm_segment.data(), mean, std, sax_len);
            if (word != prev_word) {
                USAX_elm_type& elm = USAX_Map[word];
                elm.obj_set.insert(obj_id);
                elm.sax_id.push_back(std::make_pair(obj_id, j_st));
            }
            prev_word = word;

            if (j < n) {
                double out = s[j_st];
                double in = s[j];
                ex = (ex - out) + in;
                ex2 = (ex2 - out * out) + in * in;
                for (int k = 0; k < sax_len; k++) {
                    const int first = j_st + k * w;
                    sum_segment[k] = (sum_segment[k] - s[first]) + s[first + elm_segment[k]];
                }
            }
        }
    }
}

// ---- Random masking ------------------------------------------------------------------

SAX_word_type CreateMaskWord(int num_mask, int word_len) {
    unsigned a = 0;
    if (word_len <= 0) return 0;
    for (int i = 0; i < num_mask; i++) {
        int p = kestrane::NextDraw() % word_len;
        a |= 1u << p;
    }
    return static_cast<SAX_word_type>(a);
}

namespace {

// The masked-word table of one round: masked word -> group of the words that
// share it. Open addressing over flat arrays sized once per call, so rounds
// allocate nothing; clear() empties it between rounds.
class MaskTable {
  public:
    explicit MaskTable(size_t words) {
        while (size_ < 2 * words) {
            size_ <<= 1;
            bits_++;
        }
        keys_.assign(size_, -1);
        groups_.assign(size_, 0);
    }
    void clear() {
        std::fill(keys_.begin(), keys_.end(), -1);
        count_ = 0;
    }
    // The group of key, a new one if the key is new this round.
    int group(int key) {
        size_t h = (static_cast<unsigned>(key) * 2654435769u) >> (32 - bits_);
        while (keys_[h] != -1 && keys_[h] != key)
            h = (h + 1) & (size_ - 1);
        if (keys_[h] == -1) {
            keys_[h] = key;
            groups_[h] = count_++;
        }
        return groups_[h];
    }
    int count() const { return count_; }

  private:
    size_t size_ = 16;
    int bits_ = 4;
    std::vector<int> keys_;  // -1 marks a free slot; masked words are never negative
    std::vector<int> groups_;
    int count_ = 0;
};

}  // namespace

namespace kestrane {

int MaskCount(double percent_mask, int sax_len) {
    return static_cast<int>(std::ceil(percent_mask * sax_len));
}

void SkipMaskDraws(int R, double percent_mask, int sax_len) {
    const int num_mask = MaskCount(percent_mask, sax_len);
    for (int r = 0; r < R; r++)
        CreateMaskWord(num_mask, sax_len);
}

}  // namespace kestrane

void RandomProjection(int R, double percent_mask, int sax_len) {
    const int num_mask = kestrane::MaskCount(percent_mask, sax_len);

    // The words and their objects, flat, once per call.
    std::vector<int> words;
    std::vector<USAX_elm_type*> elms;
    std::vector<size_t> obj_begin(1, 0);
    std::vector<int> objs;
    words.reserve(USAX_Map.size());
    elms.reserve(USAX_Map.size());
    for (auto& entry : USAX_Map) {
        words.push_back(entry.first);
        elms.push_back(&entry.second);
        objs.insert(objs.end(), entry.second.obj_set.begin(), entry.second.obj_set.end());
        obj_begin.push_back(objs.size());
    }
    const size_t nw = words.size();

    MaskTable Hash_Mark(nw);
    std::vector<int> word_group(nw);
    std::vector<size_t> group_begin, group_end, fill;
    std::vector<int> group_objs(objs.size());
    for (int r = 0; r < R; r++) {
        const SAX_word_type mask_word = CreateMaskWord(num_mask, sax_len);

        // First pass: every word joins the group of its masked form, and
        // each group gathers the objects of its words, each object once.
        for (size_t w = 0; w < nw; w++)
            word_group[w] = Hash_Mark.group(words[w] | mask_word);
        const int groups = Hash_Mark.count();
        group_begin.assign(groups + 1, 0);
        for (size_t w = 0; w < nw; w++)
            group_begin[word_group[w] + 1] += obj_begin[w + 1] - obj_begin[w];
        for (int g = 0; g < groups; g++)
            group_begin[g + 1] += group_begin[g];
        fill.assign(group_begin.begin(), group_begin.end() - 1);
        for (size_t w = 0; w < nw; w++) {
            size_t& at = fill[word_group[w]];
            for (size_t k = obj_begin[w]; k < obj_begin[w + 1]; k++)
                group_objs[at++] = objs[k];
        }
        group_end.resize(groups);
        for (int g = 0; g < groups; g++) {
            auto first = group_objs.begin() + group_begin[g];
            auto last = group_objs.begin() + group_begin[g + 1];
            if (last - first > 1) {
                std::sort(first, last);
                last = std::unique(first, last);
            }
            group_end[g] = static_cast<size_t>(last - group_objs.begin());
        }

        // Second pass: every object of a word's group collided with the word.
        for (size_t w = 0; w < nw; w++) {
            const int g = word_group[w];
            Obj_count_type& counts = elms[w]->obj_count;
            for (size_t k = group_begin[g]; k < group_end[g]; k++)
                counts[group_objs[k]]++;
        }
        Hash_Mark.clear();
    }
}

// ---- Scoring -------------------------------------------------------------------------

// Where the scan for the largest and smallest difference starts.
constexpr double kDiffScanStart = 100000000;

double CalScoreFromObjCount(std::vector<double> c_in, std::vector<double> c_out) {
    double sum = 0;
    double max_val = -kDiffScanStart;
    double min_val = kDiffScanStart;
    for (int i = 0; i < num_class; i++) {
        double diff = c_in[i] - c_out[i];
        if (diff > max_val) max_val = diff;
        if (diff < min_val) min_val = diff;
        sum += std::fabs(diff);
    }
    return (sum - std::fabs(max_val) - std::fabs(min_val)) + std::fabs(max_val - min_val);
}

double CalScore(const USAX_elm_type& usax, int R) {
    std::vector<double> c_in(kestrane::ClassCount(), 0.0);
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

namespace kestrane {

bool ScoreListOrder(const Pair_score_type& a, const Pair_score_type& b) {
    if (sortScore(a, b)) return true;
    if (sortScore(b, a)) return false;
    return a.first < b.first;
}

}  // namespace kestrane
