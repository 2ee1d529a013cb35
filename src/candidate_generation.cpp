// Candidate generation: the SAX words of every window of the node for one
// length, random masking with collision counting, and the class-separation
// score by which the words are ranked.
//
// The search works on flat tables (WordIndex, bit sets of series, counts per
// class); the functions on the word map (CreateSAXList, RandomProjection,
// ScoreAllSAX) run the same code and give the map its entries.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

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

namespace kestrane {

namespace {

#if defined(__x86_64__)
// CreateSAXWord four segments at a time: the same divisions and comparisons
// lane by lane, so the same symbols. A symbol is 3 less the breakpoints it
// lies below (NaN lies below none, as in CreateSAXWord).
// The bits of a four-lane mask as four two-bit fields, lane 0 the highest.
constexpr unsigned kLaneFields[16] = {0x00, 0x40, 0x10, 0x50, 0x04, 0x44, 0x14, 0x54,
                                      0x01, 0x41, 0x11, 0x51, 0x05, 0x45, 0x15, 0x55};

__attribute__((target("avx2"))) SAX_word_type SaxWordAvx2(const double* sum_segment,
                                                          const double* elm_segment, double mean,
                                                          double std, int sax_len) {
    const __m256d mu = _mm256_set1_pd(mean);
    const __m256d sd = _mm256_set1_pd(std);
    const __m256d b0 = _mm256_set1_pd(kSaxBreakpoints[0]);
    const __m256d b1 = _mm256_set1_pd(kSaxBreakpoints[1]);
    const __m256d b2 = _mm256_set1_pd(kSaxBreakpoints[2]);
    unsigned word = 0;
    int i = 0;
    for (; i + 4 <= sax_len; i += 4) {
        const __m256d v = _mm256_div_pd(
            _mm256_sub_pd(
                _mm256_div_pd(_mm256_loadu_pd(sum_segment + i), _mm256_loadu_pd(elm_segment + i)),
                mu),
            sd);
        const int below0 = _mm256_movemask_pd(_mm256_cmp_pd(v, b0, _CMP_LT_OQ));
        const int below1 = _mm256_movemask_pd(_mm256_cmp_pd(v, b1, _CMP_LT_OQ));
        const int below2 = _mm256_movemask_pd(_mm256_cmp_pd(v, b2, _CMP_LT_OQ));
        // Four symbols at once: 3 less the breakpoints above each value, lane
        // 0 in the highest two bits (no field borrows: each is at least 0).
        word =
            (word << 8) | (0xFFu - kLaneFields[below0] - kLaneFields[below1] - kLaneFields[below2]);
    }
    for (; i < sax_len; i++) {
        double v = (sum_segment[i] / elm_segment[i] - mean) / std;
        const unsigned symbol =
            3u - (v < kSaxBreakpoints[0]) - (v < kSaxBreakpoints[1]) - (v < kSaxBreakpoints[2]);
        word = (word << 2) | symbol;
    }
    return static_cast<SAX_word_type>(word);
}
#endif

// CreateSAXWord on segment sizes given as doubles.
SAX_word_type SaxWordPlain(const double* sum_segment, const double* elm_segment, double mean,
                           double std, int sax_len) {
    int sizes[kMaxSaxSymbols];
    for (int i = 0; i < sax_len; i++)
        sizes[i] = static_cast<int>(elm_segment[i]);
    return CreateSAXWord(sum_segment, sizes, mean, std, sax_len);
}

typedef SAX_word_type (*SaxWordFn)(const double*, const double*, double, double, int);

SaxWordFn ChooseSaxWord() {
#if defined(__x86_64__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) return SaxWordAvx2;
#endif
    return SaxWordPlain;
}

SaxWordFn g_sax_word = ChooseSaxWord();

}  // namespace

SAX_word_type SaxWord(const double* sum_segment, const double* elm_segment, double mean, double std,
                      int sax_len) {
    return g_sax_word(sum_segment, elm_segment, mean, std, sax_len);
}

bool UseSaxWordKernel(SearchKernel kernel) {
    switch (kernel) {
        case SearchKernel::kPlain:
            g_sax_word = SaxWordPlain;
            return true;
        case SearchKernel::kBest:
            g_sax_word = ChooseSaxWord();
            return true;
#if defined(__x86_64__)
        case SearchKernel::kAvx2:
            __builtin_cpu_init();
            if (!__builtin_cpu_supports("avx2")) return false;
            g_sax_word = SaxWordAvx2;
            return true;
#endif
        default:
            return false;
    }
}

void IdTable::Reset(size_t keys) {
    size_t size = 16;
    bits_ = 4;
    while (size < 2 * keys) {
        size <<= 1;
        bits_++;
    }
    slots_.assign(size, Entry{-1, 0});
    count_ = 0;
}

void IdTable::Grow() {
    std::vector<Entry> old(slots_.size() * 2, Entry{-1, 0});
    old.swap(slots_);
    bits_++;
    const size_t mask = slots_.size() - 1;
    for (const Entry& e : old) {
        if (e.key == -1) continue;
        size_t h = Slot(e.key);
        while (slots_[h].key != -1)
            h = (h + 1) & mask;
        slots_[h] = e;
    }
}

void IdTable::Ids(const int* keys, size_t n, int* ids) {
    // Id's loop with the table's state in locals: room for every key first,
    // so that nothing grows on the way.
    while (2 * (static_cast<size_t>(count_) + n) > slots_.size())
        Grow();
    Entry* slots = slots_.data();
    const size_t mask = slots_.size() - 1;
    int count = count_;
    for (size_t i = 0; i < n; i++) {
        const int key = keys[i];
        size_t h = Slot(key);
        while (slots[h].key != -1 && slots[h].key != key)
            h = (h + 1) & mask;
        if (slots[h].key == -1) slots[h] = {key, count++};
        ids[i] = slots[h].id;
    }
    count_ = count;
}

int IdTable::Find(int key) const {
    if (slots_.empty()) return -1;
    const size_t mask = slots_.size() - 1;
    size_t h = Slot(key);
    while (slots_[h].key != -1 && slots_[h].key != key)
        h = (h + 1) & mask;
    return slots_[h].key == -1 ? -1 : slots_[h].id;
}

void WordIndex::Reset(int series_count, size_t expected_words, bool allow_lists) {
    series = series_count;
    bit_words = (series_count + 63) / 64;
    dense = !allow_lists || bit_words <= kDenseBitWords;
    words.clear();
    first_obj.clear();
    first_pos.clear();
    objects.clear();
    series_start.clear();
    series_ids.clear();
    mark_word.clear();
    mark_obj.clear();
    run_word.clear();
    run_obj.clear();
    run_pos.clear();
    table.Reset(expected_words);
}

int WordIndex::Enter(SAX_word_type word, int obj, int pos) {
    const int before = table.count();
    const int id = table.Id(word);
    if (id == before) {
        words.push_back(word);
        first_obj.push_back(obj);
        first_pos.push_back(pos);
        if (dense) objects.resize(objects.size() + bit_words, 0);
    }
    return id;
}

void WordIndex::Mark(int id, int obj) {
    if (dense) {
        objects[static_cast<size_t>(id) * bit_words + obj / 64] |= uint64_t{1} << (obj % 64);
    } else {
        mark_word.push_back(id);
        mark_obj.push_back(obj);
    }
}

void WordIndex::Add(SAX_word_type word, int obj, int pos) {
    const int id = Enter(word, obj, pos);
    if (dense) Mark(id, obj);  // lists read the runs themselves
    run_word.push_back(id);
    run_obj.push_back(obj);
    run_pos.push_back(pos);
}

void WordIndex::Finish() {
    if (dense) return;
    // Each word's series from the runs and the marks, by a counting sort on
    // the word, then sorted and made distinct in place.
    const size_t nw = words.size();
    series_start.assign(nw + 1, 0);
    for (int w : run_word)
        series_start[w + 1]++;
    for (int w : mark_word)
        series_start[w + 1]++;
    for (size_t w = 0; w < nw; w++)
        series_start[w + 1] += series_start[w];
    series_ids.resize(series_start[nw]);
    std::vector<int> next(series_start.begin(), series_start.end() - 1);
    for (size_t r = 0; r < run_word.size(); r++)
        series_ids[next[run_word[r]]++] = run_obj[r];
    for (size_t r = 0; r < mark_word.size(); r++)
        series_ids[next[mark_word[r]]++] = mark_obj[r];
    int write = 0;
    for (size_t w = 0; w < nw; w++) {
        int* first = series_ids.data() + series_start[w];
        int* last = series_ids.data() + series_start[w + 1];
        if (!std::is_sorted(first, last)) std::sort(first, last);
        last = std::unique(first, last);
        series_start[w] = write;
        for (const int* p = first; p != last; p++)
            series_ids[write++] = *p;
    }
    series_start[nw] = write;
    series_ids.resize(write);
}

void BuildWordIndex(const NodeView& node, int subseq_len, int sax_len, int w, WordIndex* index,
                    std::vector<double>* sum_buffer) {
    const int num_series = static_cast<int>(node.data->size());
    size_t windows = 0;
    for (int obj_id = 0; obj_id < num_series; obj_id++) {
        const int n = static_cast<int>(node.Search(obj_id).size());
        if (n >= subseq_len) windows += n - subseq_len + 1;
    }
    // Sized as the last length's words were; it grows as it must.
    index->Reset(num_series, std::min(windows, std::max<size_t>(index->words.size(), 64)));
    std::vector<double>& sum_segment = *sum_buffer;
    sum_segment.resize(sax_len);
    int elm_segment[kMaxSaxSymbols];
    double elm_size[kMaxSaxSymbols];
    for (int k = 0; k < sax_len; k++)
        elm_segment[k] = w;
    elm_segment[sax_len - 1] = subseq_len - (sax_len - 1) * w;
    for (int k = 0; k < sax_len; k++)
        elm_size[k] = elm_segment[k];
    const SaxWordFn sax_word = g_sax_word;

    for (int obj_id = 0; obj_id < num_series; obj_id++) {
        const std::vector<double>& s = node.Search(obj_id);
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
            SAX_word_type word = sax_word(sum_segment.data(), elm_size, mean, std, sax_len);
            // A run of windows with the same word counts once.
            if (word != prev_word) index->Add(word, obj_id, j_st);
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
    index->Finish();
}

}  // namespace kestrane

void CreateSAXList(int subseq_len, int sax_len, int w) {
    kestrane::WordIndex index;
    std::vector<double> sums;
    kestrane::BuildWordIndex(kestrane::CurrentNode(), subseq_len, sax_len, w, &index, &sums);
    for (size_t r = 0; r < index.run_word.size(); r++) {
        USAX_elm_type& elm = USAX_Map[index.words[index.run_word[r]]];
        elm.obj_set.insert(index.run_obj[r]);
        elm.sax_id.push_back(std::make_pair(index.run_obj[r], index.run_pos[r]));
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

namespace kestrane {

int MaskCount(double percent_mask, int sax_len) {
    return static_cast<int>(std::ceil(percent_mask * sax_len));
}

void DrawMasks(int R, double percent_mask, int sax_len, std::vector<int>* masks) {
    const int num_mask = MaskCount(percent_mask, sax_len);
    masks->clear();
    for (int r = 0; r < R; r++)
        masks->push_back(CreateMaskWord(num_mask, sax_len));
}

void SkipMaskDraws(int R, double percent_mask, int sax_len) {
    const int num_mask = MaskCount(percent_mask, sax_len);
    for (int r = 0; r < R; r++)
        CreateMaskWord(num_mask, sax_len);
}

namespace {

// Every word joins the group of its masked form: word_group, ids from 0 in
// order of first appearance.
void GroupIds(const WordIndex& index, int mask_word, MaskWork* work) {
    const size_t nw = index.words.size();
    work->word_group.resize(nw);
    work->masked.resize(nw);
    for (size_t w = 0; w < nw; w++)
        work->masked[w] = index.words[w] | mask_word;
    work->groups.Reset(nw);
    work->groups.Ids(work->masked.data(), nw, work->word_group.data());
}

// One masking round on bit sets: every word joins the group of its masked
// form, and a group holds the series of all its words, each once (their
// union).
inline __attribute__((always_inline)) void GroupRound(const WordIndex& index, int mask_word,
                                                      MaskWork* work) {
    const size_t nw = index.words.size();
    const size_t bw = static_cast<size_t>(index.bit_words);
    GroupIds(index, mask_word, work);
    const size_t groups = static_cast<size_t>(work->groups.count());
    work->unions.assign(groups * bw, 0);
    for (size_t w = 0; w < nw; w++) {
        uint64_t* group = &work->unions[work->word_group[w] * bw];
        const uint64_t* own = &index.objects[w * bw];
        for (size_t b = 0; b < bw; b++)
            group[b] |= own[b];
    }
}

// ClassCollisions on series lists. A round's groups are found by their
// masked form; a word alone in its group collided with its own series only,
// so only the rounds alone are counted for it, and its own class counts
// times those rounds added at the end. A shared group's union is made once
// (each series once, by a stamp per visit), its class counts go to each of
// its words, and the group's words are kept; a word's series that collided
// at least once are its own and those of the words of every group it
// shared, counted at the end (keeping the words, not the unions' series,
// keeps the memory to one entry per shared word and round).
void ListCollisions(const WordIndex& index, const std::vector<int>& masks,
                    const std::vector<uint64_t>& class_bits, int classes, MaskWork* work,
                    CollisionCounts* counts) {
    const size_t nw = index.words.size();
    const size_t nc = static_cast<size_t>(classes);
    const size_t bw = static_cast<size_t>(index.bit_words);
    const int* start = index.series_start.data();
    const int* ids = index.series_ids.data();
    std::vector<int>& label = work->label;
    label.assign(index.series, -1);  // -1: a series of no class counts nowhere
    for (size_t c = 0; c < nc; c++) {
        for (size_t b = 0; b < bw; b++) {
            for (uint64_t bits = class_bits[c * bw + b]; bits != 0; bits &= bits - 1) {
                const size_t obj = b * 64 + static_cast<size_t>(__builtin_ctzll(bits));
                if (obj < label.size()) label[obj] = static_cast<int>(c);
            }
        }
    }
    std::vector<int>& own = work->own;
    own.assign(nw * nc, 0);
    for (size_t w = 0; w < nw; w++) {
        for (int k = start[w]; k < start[w + 1]; k++) {
            if (label[ids[k]] >= 0) own[w * nc + label[ids[k]]]++;
        }
    }
    counts->rounds.assign(nw * nc, 0);
    work->alone.assign(nw, 0);
    work->stamp.assign(index.series, -1);
    work->union_start.clear();
    work->shared_word.clear();
    long long visit = 0;
    std::vector<long long> group_counts(nc);
    for (int mask_word : masks) {
        GroupIds(index, mask_word, work);
        const size_t groups = static_cast<size_t>(work->groups.count());
        // The words of each group, by a counting sort on the group.
        std::vector<int>& group_start = work->group_start;
        group_start.assign(groups + 1, 0);
        for (size_t w = 0; w < nw; w++)
            group_start[work->word_group[w] + 1]++;
        for (size_t g = 0; g < groups; g++)
            group_start[g + 1] += group_start[g];
        std::vector<int>& members = work->members;
        std::vector<int>& next = work->cursor;
        members.resize(nw);
        next.assign(group_start.begin(), group_start.end() - 1);
        for (size_t w = 0; w < nw; w++)
            members[next[work->word_group[w]]++] = static_cast<int>(w);
        for (size_t g = 0; g < groups; g++) {
            const int first = group_start[g], last = group_start[g + 1];
            if (last - first == 1) {
                work->alone[members[first]]++;
                continue;
            }
            visit++;
            // Shared group u's words: shared_word[union_start[u] .. union_start[u + 1]).
            work->union_start.push_back(static_cast<int>(work->shared_word.size()));
            std::fill(group_counts.begin(), group_counts.end(), 0);
            for (int m = first; m < last; m++) {
                const int w = members[m];
                for (int k = start[w]; k < start[w + 1]; k++) {
                    const int obj = ids[k];
                    if (work->stamp[obj] == visit) continue;
                    work->stamp[obj] = visit;
                    if (label[obj] >= 0) group_counts[label[obj]]++;
                }
            }
            for (int m = first; m < last; m++) {
                const int w = members[m];
                for (size_t c = 0; c < nc; c++)
                    counts->rounds[w * nc + c] += group_counts[c];
                work->shared_word.push_back(w);
            }
        }
    }
    work->union_start.push_back(static_cast<int>(work->shared_word.size()));
    for (size_t w = 0; w < nw; w++) {
        for (size_t c = 0; c < nc; c++)
            counts->rounds[w * nc + c] += static_cast<long long>(work->alone[w]) * own[w * nc + c];
    }
    // The series that ever collided: a word's own, and those of the words of
    // the groups it shared.
    counts->collided.assign(own.begin(), own.end());
    std::vector<int>& share_start = work->share_start;
    share_start.assign(nw + 1, 0);
    for (int w : work->shared_word)
        share_start[w + 1]++;
    for (size_t w = 0; w < nw; w++)
        share_start[w + 1] += share_start[w];
    std::vector<int>& shares = work->shares;
    shares.resize(work->shared_word.size());
    std::vector<int>& next = work->cursor;
    next.assign(share_start.begin(), share_start.end() - 1);
    const int unions = static_cast<int>(work->union_start.size()) - 1;
    for (int u = 0; u < unions; u++) {
        for (int i = work->union_start[u]; i < work->union_start[u + 1]; i++)
            shares[next[work->shared_word[i]]++] = u;
    }
    // Each word met once a word (a word shares groups with the same words in
    // many rounds), by a stamp of its own.
    std::vector<long long>& met = work->met;
    met.assign(nw, -1);
    for (size_t w = 0; w < nw; w++) {
        if (share_start[w] == share_start[w + 1]) continue;
        visit++;
        for (int k = start[w]; k < start[w + 1]; k++)
            work->stamp[ids[k]] = visit;
        met[w] = visit;
        for (int i = share_start[w]; i < share_start[w + 1]; i++) {
            const int u = shares[i];
            for (int m = work->union_start[u]; m < work->union_start[u + 1]; m++) {
                const int other = work->shared_word[m];
                if (met[other] == visit) continue;
                met[other] = visit;
                for (int k = start[other]; k < start[other + 1]; k++) {
                    const int obj = ids[k];
                    if (work->stamp[obj] == visit) continue;
                    work->stamp[obj] = visit;
                    if (label[obj] >= 0) counts->collided[w * nc + label[obj]]++;
                }
            }
        }
    }
}

}  // namespace

void MaskRound(const WordIndex& index, int mask_word, MaskWork* work) {
    GroupRound(index, mask_word, work);
}

// Compiled for the baseline processor and for one with popcnt and AVX2 (the
// integer work gains most); the loader picks the one the processor runs.
//
// Each word keeps, per series, the number of rounds the series collided with
// it, as bit-sliced counters: plane p of a word holds bit p of every series'
// count, and a round adds its union of series to them with a ripple carry. A
// class's total is then the sum over planes of 2^p times the plane's series
// of the class, counted once at the end instead of once a round.
__attribute__((target_clones("arch=x86-64-v3", "default"))) void ClassCollisions(
    const WordIndex& index, const std::vector<int>& masks, const std::vector<uint64_t>& class_bits,
    int classes, MaskWork* work, CollisionCounts* counts) {
    if (!index.dense) {
        ListCollisions(index, masks, class_bits, classes, work, counts);
        return;
    }
    const size_t nw = index.words.size();
    const size_t bw = static_cast<size_t>(index.bit_words);
    const size_t nc = static_cast<size_t>(classes);
    size_t planes = 1;  // enough bits for a count of every round
    while (planes < 63 && (1ull << planes) <= masks.size())
        planes++;
    std::vector<uint64_t>& counters = work->counters;  // word, bit word, plane
    counters.assign(nw * bw * planes, 0);
    for (int mask_word : masks) {
        GroupRound(index, mask_word, work);
        const uint64_t* unions = work->unions.data();
        for (size_t w = 0; w < nw; w++) {
            const uint64_t* u = &unions[static_cast<size_t>(work->word_group[w]) * bw];
            uint64_t* counter = &counters[w * bw * planes];
            for (size_t b = 0; b < bw; b++, counter += planes) {
                uint64_t carry = u[b];
                for (size_t p = 0; carry != 0; p++) {
                    const uint64_t next = counter[p] & carry;
                    counter[p] ^= carry;
                    carry = next;
                }
            }
        }
    }
    counts->rounds.assign(nw * nc, 0);
    counts->collided.assign(nw * nc, 0);
    for (size_t w = 0; w < nw; w++) {
        long long* rounds = &counts->rounds[w * nc];
        long long* collided = &counts->collided[w * nc];
        for (size_t b = 0; b < bw; b++) {
            const uint64_t* counter = &counters[(w * bw + b) * planes];
            uint64_t ever = 0;
            for (size_t p = 0; p < planes; p++)
                ever |= counter[p];
            if (ever == 0) continue;
            for (size_t c = 0; c < nc; c++) {
                const uint64_t cls = class_bits[c * bw + b];
                long long n = 0;
                for (size_t p = 0; p < planes; p++)
                    n += static_cast<long long>(__builtin_popcountll(counter[p] & cls)) << p;
                rounds[c] += n;
                collided[c] += __builtin_popcountll(ever & cls);
            }
        }
    }
}

}  // namespace kestrane

void RandomProjection(int R, double percent_mask, int sax_len) {
    // The map's words in a flat index, their series as bit sets.
    int series = 0;
    for (const auto& entry : USAX_Map) {
        for (int obj : entry.second.obj_set)
            series = std::max(series, obj + 1);
    }
    kestrane::WordIndex index;
    index.Reset(series, USAX_Map.size(), false);  // bit sets, for MaskRound
    std::vector<USAX_elm_type*> elms;
    for (auto& entry : USAX_Map) {
        const int id = index.Enter(entry.first, 0, 0);
        for (int obj : entry.second.obj_set)
            index.Mark(id, obj);
        elms.push_back(&entry.second);
    }
    std::vector<int> masks;
    kestrane::DrawMasks(R, percent_mask, sax_len, &masks);
    kestrane::MaskWork work;
    const size_t bw = static_cast<size_t>(index.bit_words);
    for (int mask_word : masks) {
        kestrane::MaskRound(index, mask_word, &work);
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

namespace kestrane {

double ScoreOfClassCounts(const double* c_in, const double* c_out, int classes) {
    double sum = 0;
    double max_val = -kDiffScanStart;
    double min_val = kDiffScanStart;
    for (int i = 0; i < classes; i++) {
        double diff = c_in[i] - c_out[i];
        if (diff > max_val) max_val = diff;
        if (diff < min_val) min_val = diff;
        sum += std::fabs(diff);
    }
    return (sum - std::fabs(max_val) - std::fabs(min_val)) + std::fabs(max_val - min_val);
}

__attribute__((target_clones("arch=x86-64-v3", "default"))) void ScoreWords(
    const WordIndex& index, const CollisionCounts& counts, int classes, int R,
    Score_List_type* scores) {
    // c_in of a class is the rounds its series collided with the word; c_out
    // is R less that for every series of the class that ever collided. All
    // are whole numbers below 2^53, so their sums are exact in any order.
    const size_t nw = index.words.size();
    const size_t nc = static_cast<size_t>(classes);
    std::vector<double> c_in(nc), c_out(nc);
    scores->resize(nw);
    for (size_t w = 0; w < nw; w++) {
        for (size_t c = 0; c < nc; c++) {
            const long long collided = counts.collided[w * nc + c];
            const long long in = counts.rounds[w * nc + c];
            c_in[c] = static_cast<double>(in);
            c_out[c] = static_cast<double>(collided * R - in);
        }
        (*scores)[w] =
            Pair_score_type(index.words[w], ScoreOfClassCounts(c_in.data(), c_out.data(), classes));
    }
}

}  // namespace kestrane

double CalScoreFromObjCount(std::vector<double> c_in, std::vector<double> c_out) {
    return kestrane::ScoreOfClassCounts(c_in.data(), c_out.data(), num_class);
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
